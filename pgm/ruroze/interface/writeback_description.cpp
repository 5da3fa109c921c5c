// The description of an ASIC writeback run. xml/<family>_family_asic_writeback.xml holds the same
// tree as text; a change here belongs there too.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/interface/writeback_description.h"

#include <memory>
#include <string>
#include <utility>

#include "h/pgm_common_xml_fbgen_assembler.h"

namespace {

// One name and value pair, used both for XML attributes and for the label table below. It only
// borrows its two C strings, so they have to outlive the call that reads them; the pairs in this
// unit all come from string literals.
struct ATTRIBUTE {
    const char* name;
    const char* value;
};

// Writes the attributes in list order. ELEMENT cannot be deduced, so the caller names it and has
// to pick the class that goes with kind; DATA, for one, serves REGSCAN, CRAM and ERAM. The
// unique_ptr owns the element while the attributes are written. After release the caller holds a
// raw owning pointer, which belongs in a tree at once.
template <class ELEMENT>
ELEMENT* element(PGM_COMMON_XML_ENUM kind, std::initializer_list<ATTRIBUTE> attributes) {
    auto made = std::make_unique<ELEMENT>(kind);
    for (const ATTRIBUTE& a : attributes) made->write_attribute_string(a.name, a.value);
    return made.release();
}

// The writeback buffers as SOFs of the writeback reader, under the labels that the section reads.
constexpr ATTRIBUTE WRITEBACK_LABELS[] = {
    {"regscan", "@regscan=writeback:regscan"},
    {"lutram", "@cram=writeback:cram"},
    {"lutram_clear", "@cram=writeback:cram_clear"},
    {"r_nram", "@cram=writeback:region_mask_lutram"},
    {"m20k", "@eram=writeback:eram"},
    {"m20k_mask", "@eram=writeback:region_mask_eram"},
};

// The file name comes first as the text of its own child, followed by one SOF_OPERATION per row of
// WRITEBACK_LABELS. The lutram row, for example, becomes an operation whose label attribute is
// lutram and whose text is @cram=writeback:cram.
PGM_COMMON_XML_ELEMENT* input_file(const std::string& writeback_file) {
    auto* input = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE>(PGM_COMMON_XML_ENUM_INPUT_FILE, {});
    auto* file = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_WRITEBACK_FILE>(PGM_COMMON_XML_ENUM_WRITEBACK_FILE, {});
    input->add_child(file);
    file->write_string(writeback_file);
    // These labels tie a buffer to its use: asic_section repeats the same names in sof_label and
    // mask_label. They are plain strings that the compiler does not compare, so a renamed row has
    // to be renamed there too.
    for (const ATTRIBUTE& label : WRITEBACK_LABELS) {
        auto* operation = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_SOF_OPERATION>(PGM_COMMON_XML_ENUM_SOF_OPERATION,
                                                                                {{"label", label.name}});
        input->add_child(operation);
        operation->write_string(label.value);
    }
    return input;
}

using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;

// The region mask of the LUTRAMs is first set where it will be written, and cleared again last.
PGM_COMMON_XML_ELEMENT* region_mask(const char* opcode) {
    // Both passes read the same r_nram buffer with the same settings; only the opcode differs.
    return element<DATA>(PGM_COMMON_XML_ENUM_CRAM, {{"sof_label", "r_nram"},
                                                    {"pr_mode", "SPARSE"},
                                                    {"bitline_opcode", opcode},
                                                    {"two_d_compression", "OFF"},
                                                    {"enable_s4", "OFF"}});
}

// The label is a parameter because the clearing pass and the data pass read two different buffers.
PGM_COMMON_XML_ELEMENT* lutram(const char* label, const char* opcode) {
    return element<DATA>(PGM_COMMON_XML_ENUM_CRAM, {{"sof_label", label},
                                                    {"pr_mode", "DENSE"},
                                                    {"bitline_opcode", opcode},
                                                    {"two_d_compression", "CRAM_ONLY_ON"},
                                                    {"enable_s4", "OFF"}});
}

// The order of the add_child calls is the order of the section, and the LUTRAM steps depend on it:
// mask set, old content cleared, new content written, mask cleared.
PGM_COMMON_XML_ELEMENT* asic_section() {
    auto* section = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION>(PGM_COMMON_XML_ENUM_ASIC_MAIN_SECTION, {});
    section->add_child(
        element<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR, {}));
    section->add_child(element<DATA>(PGM_COMMON_XML_ENUM_REGSCAN, {{"sof_label", "regscan"}}));
    section->add_child(
        element<PGM_COMMON_XML_FBGEN_ASSEMBLER_NEW_CNT_MCAST_FILTER>(PGM_COMMON_XML_ENUM_NEW_CNT_MCAST_FILTER, {}));
    section->add_child(element<PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_FIRMWARE>(
        PGM_COMMON_XML_ENUM_PR_FIRMWARE,
        {{"mcast_filter_index", "1"}, {"mode", "LOAD_ALL_IF_ANY_ACTIVE"}, {"source", "PROD"}, {"filepath", "lsm_pr"}}));
    section->add_child(region_mask("LUT2_OR"));
    // The clearing pass has to precede the data pass. The data go in with an OR, which can turn
    // bits on but not off, so a bit left over from before would otherwise survive.
    section->add_child(lutram("lutram_clear", "LUT2_ANDINVA"));
    section->add_child(lutram("lutram", "LUT2_OR"));
    // This one element names both its data and its mask buffer, so there are no separate mask
    // passes around it as there are for the LUTRAMs.
    section->add_child(element<DATA>(
        PGM_COMMON_XML_ENUM_ERAM,
        {{"sof_label", "m20k"}, {"mask_label", "m20k_mask"}, {"two_d_compression", "OFF"}, {"interleave", "OFF"}}));
    section->add_child(region_mask("LUT2_ANDINVA"));
    return section;
}

}  // namespace

// The run takes the file's name by value, as the host hands it over.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* get_hardcoded_writeback_xml(std::string writeback_file) {
    auto root = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
    root->add_child(input_file(writeback_file));
    // The CRAM and ERAM elements of asic_section carry their own two_d_compression, and ERAM its
    // own interleave, with values that differ from these. A change here does not edit those.
    root->add_child(
        element<PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS>(PGM_COMMON_XML_ENUM_SETTINGS, {{"compression", "ON"},
                                                                                        {"two_d_compression", "ON"},
                                                                                        {"gzip_store_mode", "OFF"},
                                                                                        {"bitstream_format", "SDM"},
                                                                                        {"group_descriptor", "ON"},
                                                                                        {"hash", "SHA_256"},
                                                                                        {"dump_golden", "OFF"},
                                                                                        {"interleave", "ON"},
                                                                                        {"enable_s4", "OFF"},
                                                                                        {"dummy_s4", "OFF"},
                                                                                        {"swizzle_sof", "BA_ON"},
                                                                                        {"sdm_feature", "AUTO"}}));
    root->add_child(element<PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVELOPER>(PGM_COMMON_XML_ENUM_DEVELOPER,
                                                                      {{"optimize_bitstream_action", "ON"}}));
    auto* bitstream = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM>(PGM_COMMON_XML_ENUM_BITSTREAM, {});
    root->add_child(bitstream);
    bitstream->add_child(element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CMF_SECTION>(
        PGM_COMMON_XML_ENUM_CMF_SECTION, {{"source", "PROD"}, {"filepath", "main"}, {"include_in_bitstream", "OFF"}}));
    bitstream->add_child(asic_section());
    return root.release();
}
