/*
 * Tests how the second family's assembler spreads sectors over CNOCs and narrows IO data during
 * the HPS-first phases. Short XML descriptions are written to a temporary directory, parsed into
 * element trees and handed to the assembler's check and reorder methods. Results are read back
 * from the same elements, from a recording block group and from the text of the refusal. The
 * multicast tests drive the assembler with options read from a generated SOF, which are edited
 * between cases. The assembler holds plain pointers to generators and readers, so each of these
 * must be replaced or cleared before its owner goes away.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "families/riverstone_fixture.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/fbgen/fbgen.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A block group that records the data channel of every sub-block and counts the PR frame ranges;
// nothing else is asked of it.
class RECORDING_GROUP : public FBGEN_IMBLOCK_GROUP {
public:
    // Sides are appended in call order, which is what lets a test read the load order from them.
    void add_group_block(FBGEN_IBLOCK* /*block*/, uint32_t side) override { sides.push_back(side); }
    void initialize(const std::string&, const std::string&) override { refuse(); }
    unsigned char* get_param() override { refuse(); }
    void set_interleave(bool) override { refuse(); }
    void set_group_name(const std::string&, uint32_t) override { refuse(); }
    void set_group_mode(uint32_t) override { refuse(); }
    void add_pr_frame_range(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const std::string&, bool) override {
        ++pr_ranges;
    }
    uint32_t get_descriptor_size() override { refuse(); }
    uint32_t get_stream_size(uint32_t) override { refuse(); }
    void copy_stream_data(unsigned char*, uint32_t, uint32_t, uint32_t) override { refuse(); }
    void copy_descriptor(unsigned char*, uint32_t) override { refuse(); }
    void collect_data(bool) override { refuse(); }
    void release_data() override { refuse(); }
    uint32_t get_2d_setup_data_size(uint32_t) override { refuse(); }
    uint32_t get_2d_setup_data(unsigned char*, uint32_t) override { refuse(); }

    std::vector<uint32_t> sides;
    uint32_t pr_ranges = 0;

private:
    // The noreturn mark lets the overrides that return a value consist of this call alone. A
    // method that the assembler newly starts to use shows up as a logic_error instead of a silent
    // default value.
    [[noreturn]] static void refuse() { throw std::logic_error("only the channels are recorded"); }
};

// A description of one section, parsed; the section is the tree's first section.
class DESCRIPTION {
public:
    // The section name becomes the tag, so it decides which section class the parser builds. The
    // body is inserted as it stands and must already be well-formed XML.
    DESCRIPTION(const std::string& section, const std::string& body) {
        // The path comes from m_dir, which is declared before m_tree and therefore exists first
        // and is destroyed last.
        const std::string path = m_dir.file("description.xml");
        // The stream is a temporary that closes at the end of this statement. A named stream would
        // still be open, perhaps with unwritten text, when the parser reads the file.
        std::ofstream(path) << "<fbgen><bitstream><" << section << ">" << body << "</" << section
                            << "></bitstream></fbgen>";
        // The tree is owned here, and every element handed out points into it, so none may be used
        // after this object is gone. A null result means the parse failed; parsed() has to be
        // asked before section() or childs(), which dereference the tree.
        m_tree.reset(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
    }
    PGM_COMMON_XML_ELEMENT* section() const { return m_tree->get_childs().at(0)->get_childs().at(0); }
    // Gives the tree's own list without its const, because check() needs a mutable iterator into
    // it; a copy would yield iterators that belong to another list.
    RUROZE_ELEMENT_LIST& childs() const { return const_cast<RUROZE_ELEMENT_LIST&>(section()->get_childs()); }
    bool parsed() const { return m_tree != nullptr; }

private:
    ruroze_test::TempDir m_dir;
    std::unique_ptr<PGM_COMMON_XML_ELEMENT> m_tree;
};

// Pattern and value are the same for every sector, so cases built from this differ only in
// position and number of sectors.
std::string info(int x, int y) {
    return "<info x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" data_pattern=\"FIX\" value=\"5\"/>";
}

// (x, y) of every INFO of a DATA element, in its order.
std::vector<std::pair<uint32_t, uint32_t>> sectors_of(const PGM_COMMON_XML_ELEMENT* element) {
    std::vector<std::pair<uint32_t, uint32_t>> sectors;
    for (const auto* child : element->get_childs()) {
        // The cast is not tested, so the element passed in may have INFO children only; an element
        // without children gives an empty result.
        const auto* i = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*>(child);
        sectors.emplace_back(i->attribute.xy_address.x, i->attribute.xy_address.y);
    }
    return sectors;
}

// The second family's assembler of rq6 with the host's generator, checking one DATA element as the
// data reader hands it over: its CNT kind current, its names set.
class RiverstoneChecks : public RiverstoneAssembler {
protected:
    // The base must run first because it creates the assembler whose database is replaced here. A
    // fatal failure in this method keeps the test body from running.
    void SetUp() override {
        RiverstoneAssembler::SetUp();
        argument.thread_count = 1;
        FBGEN_IGEN* host = sample_generator("riverstone_family", "rq6");
        ASSERT_NE(host, nullptr);
        // Deletes the database built over the fixture's own layouts and makes a new one over the
        // host generator, so that sector lookups and get_block() work from the same source.
        use_generator(host, "rq6");
        assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
    }

    // Copies of what a check left behind, since the elements themselves die with the description.
    // The two lists have different orders: with sectors listed E, W, W, TW and sequence numbers 2,
    // 0, 1, 3, the sides come out in the order W, W, E, TW.
    struct LOADED {
        std::string error;
        // Per INFO in list order: cnoc_dir, group_sector_sequence.
        std::vector<std::pair<PGM_COMMON_XML_ENUM, uint32_t>> infos;
        std::vector<uint32_t> sides;  // in load order
    };

    // Parses the data as the section's only content, sets the assembler up for it, runs
    // check_data_group() and collects the outcome. The section name passed first is the tracker's
    // type, such as PR or CORE, and is independent of the XML tag in the second argument.
    LOADED check(const std::string& section_name, const std::string& section, const std::string& data) {
        tracker.bitstream_type_name = section_name;
        const DESCRIPTION description(section, data);
        LOADED loaded;
        if (!description.parsed()) {
            // Reported as an error text so that a case with broken XML fails its comparison
            // instead of dereferencing a null tree.
            loaded.error = "not parsed";
            return loaded;
        }
        auto* element = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(description.childs().at(0));
        // The base class has to be named because the DATA class has its own member called info,
        // the list of INFO elements read further down, which hides the base's.
        const std::string name = PGM_COMMON_XML_ENUM_STRING[element->PGM_COMMON_XML_ELEMENT::info.sub_class_type];
        assembler->m_uppercase_data_name = name;
        RUROZE_CNT_SECTOR_INFO* cnt = assembler->m_database->get_data_cnt_sector_info(name);
        // The key has to be in place before the next line, which appends _ARRAY to it to find the
        // top block.
        assembler->m_cnt_name = cnt->cnt_info->key;
        FBGEN_IBLOCK* top = assembler->m_generator->get_block(assembler->m_cnt_name + "_ARRAY", 0);
        PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
        RECORDING_GROUP group;
        // Points at the same element as the variable element, so both arguments of the check
        // describe one DATA entry.
        RUROZE_ELEMENT_ITERATOR child = description.childs().begin();
        // A refusal comes back as text, and an empty text means acceptance. The steps below
        // therefore run in both cases, including the clearing of the block records.
        loaded.error = error_of([&] { assembler->check_data_group(cnt, element, top, &settings, &group, child); });
        ruroze_clear_block_records();
        // The check writes direction and sequence into the INFO elements themselves, so they are
        // read only after it has returned.
        for (const auto* i : element->info)
            loaded.infos.emplace_back(i->attribute.cnoc_dir, i->attribute.group_sector_sequence);
        loaded.sides = group.sides;
        // Holds after refusals as well: a suffix left behind would carry over into the next check,
        // because one assembler serves all cases of a test.
        EXPECT_EQ(assembler->m_data_creation_suffix, "");
        return loaded;
    }
};

constexpr PGM_COMMON_XML_ENUM W = PGM_COMMON_XML_ENUM_WEST;
constexpr PGM_COMMON_XML_ENUM E = PGM_COMMON_XML_ENUM_EAST;
constexpr PGM_COMMON_XML_ENUM TW = PGM_COMMON_XML_ENUM_TEST_WEST;
constexpr PGM_COMMON_XML_ENUM TE = PGM_COMMON_XML_ENUM_TEST_EAST;

TEST_F(RiverstoneChecks, ChoosesTheLoadOrderAndTheChannelOfEverySector) {
    using INFOS = std::vector<std::pair<PGM_COMMON_XML_ENUM, uint32_t>>;
    // WEST and TEST_WEST load on side 0, EAST and TEST_EAST on side 1. In the out-of-order case
    // column 0 has two sectors and takes WEST with numbers 0 and 1; x3 and x1, one sector each,
    // follow in listed order as EAST 2 and TEST_WEST 3. Sorted by number that is W, W, E, TW,
    // hence the sides 0, 0, 1, 0.
    const struct {
        const char* what;
        std::string data;
        INFOS infos;
        std::vector<uint32_t> sides;
    } cases[] = {
        {"two columns: the pair split over two CNOCs",
         "<cram>" + info(0, 0) + info(1, 0) + "</cram>",
         INFOS{{W, 0}, {E, 1}},
         {0, 1}},
        {"one column: one CNOC", "<cram>" + info(0, 0) + info(0, 1) + "</cram>", INFOS{{W, 0}, {W, 1}}, {0, 0}},
        {"listed out of CNOC order",
         "<cram>" + info(3, 0) + info(0, 0) + info(0, 1) + info(1, 0) + "</cram>",
         INFOS{{E, 2}, {W, 0}, {W, 1}, {TW, 3}},
         {0, 0, 1, 0}},
        {"four columns of two",
         "<cram>" + info(0, 0) + info(1, 0) + info(4, 0) + info(5, 0) + info(0, 1) + info(1, 1) + info(4, 1) +
             info(5, 1) + "</cram>",
         INFOS{{W, 0}, {E, 2}, {TW, 4}, {TE, 6}, {W, 1}, {E, 3}, {TW, 5}, {TE, 7}},
         {0, 0, 1, 1, 0, 0, 1, 1}},
        {"BBUS in list order",
         "<bbus>" + info(3, 0) + info(0, 0) + info(0, 1) + "</bbus>",
         INFOS{{W, 0}, {W, 1}, {W, 2}},
         {0, 0, 0}},
        {"IO_CSR: one CNOC", "<io_csr>" + info(2, 0) + info(2, 1) + "</io_csr>", INFOS{{W, 0}, {W, 1}}, {0, 0}},
    };
    for (const auto& c : cases) {
        const LOADED loaded = check("CORE", "fpga_main_section", c.data);
        EXPECT_EQ(loaded.error, "") << c.what;
        EXPECT_EQ(loaded.infos, c.infos) << c.what;
        EXPECT_EQ(loaded.sides, c.sides) << c.what;
    }
    // The type name is the last loaded sector's, whatever the first one's.
    EXPECT_EQ(check("CORE", "fpga_main_section", "<bbus>" + info(0, 0) + info(2, 0) + "</bbus>").error, "");
    // In the fixture's map x0y0 is fs and x2y0 is apls, so the two sectors would leave different
    // names.
    EXPECT_EQ(assembler->m_sector_type_name, "apls");
}

TEST_F(RiverstoneChecks, RefusesWhatTheCnocsOrFramesCannotCarry) {
    // Seven sectors of row 0 plus x0y1 and x1y1 make nine, one more than four CNOCs with two
    // sectors each can take.
    std::string nine;
    for (int x = 0; x < 7; ++x) nine += info(x, 0);
    nine += info(0, 1) + info(1, 1);
    // Each limit is approached from its own side. Three IO sectors exceed MAX_CNOC * 2 only if
    // MAX_CNOC is 1. Three CRAM sectors of column 4 are well below eight, yet x4y2 is refused
    // because y0 and y1 already fill that column's CNOC. A pr_mode of DENSE or SPARSE on CRAM
    // requires active frame ranges, while NONE loads the sector whole and needs none.
    const struct {
        const char* what;
        const char* section_name;
        const char* section;
        std::string data;
        const char* error;  // empty: accepted
    } cases[] = {
        {"nine CRAM sectors", "CORE", "fpga_main_section", "<cram>" + nine + "</cram>",
         "DWORD(group.size()) <= DWORD(MAX_CNOC * 2)"},
        {"three IO sectors", "IO", "io_main_section", "<io_csr>" + info(0, 0) + info(0, 1) + info(1, 0) + "</io_csr>",
         "DWORD(group.size()) <= DWORD(MAX_CNOC * 2)"},
        {"three of one column", "CORE", "fpga_main_section",
         "<cram>" + info(4, 0) + info(4, 1) + info(4, 2) + "</cram>",
         "Not enough CNOC to group sector(s) [x4y2] for data CRAM"},
        {"PR whole sectors", "PR", "pr_main_section", "<cram pr_mode=\"NONE\">" + info(0, 0) + "</cram>", ""},
        {"PR frames without ranges", "PR", "pr_main_section",
         "<cram pr_mode=\"DENSE\" bitline_opcode=\"LUT2_A\">" + info(0, 0) + "</cram>", "info->active.size() > 0"},
        {"PR frames", "PR", "pr_main_section",
         "<cram pr_mode=\"DENSE\" bitline_opcode=\"LUT2_A\"><info x=\"0\" y=\"0\" data_pattern=\"FIX\"><active "
         "start_frame=\"0\" end_frame=\"3\"/></info></cram>",
         ""},
        {"PR frames of a kind without them", "PR", "pr_main_section",
         "<cram_hipi pr_mode=\"DENSE\">" + info(0, 0) + "</cram_hipi>",
         "Unknown main section type PR + data type CRAM_HIPI"},
        {"ASIC sector-level CRAM loads whole", "ASIC", "asic_main_section",
         "<cram pr_mode=\"NONE\">" + info(0, 0) + "</cram>", ""},
        {"ASIC frames without ranges", "ASIC", "asic_main_section",
         "<cram pr_mode=\"SPARSE\" bitline_opcode=\"LUT2_A\">" + info(0, 0) + "</cram>", "info->active.size() > 0"},
        {"ASIC register scans load whole", "ASIC", "asic_main_section",
         "<regscan><info x=\"0\" y=\"1\" data_pattern=\"FIX\" data_size=\"4\"/></regscan>", ""},
        {"a bit-line operation outside PR", "CORE", "fpga_main_section",
         "<cram bitline_opcode=\"LUT2_A\">" + info(0, 0) + "</cram>",
         "data->attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__"},
    };
    for (const auto& c : cases) {
        const std::string error = check(c.section_name, c.section, c.data).error;
        // Acceptance needs its own branch: every string contains the empty string, so HasSubstr
        // would pass for whatever error came back.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }

    // Index 0 counts the WEST sectors and index 1 the EAST ones. Four is the last accepted value
    // for each direction on its own, so 4 and 4 pass although they add up to eight.
    uint32_t counts[2] = {4, 4};
    EXPECT_EQ(error_of([&] { assembler->check_pr_group_direction(counts); }), "");
    counts[1] = 5;
    EXPECT_THAT(error_of([&] { assembler->check_pr_group_direction(counts); }),
                HasSubstr("Invalid grouping of PR CRAM/ERAM sectors, each direction can only have maximum of 4 "
                          "sectors, but detected 4 (WEST) sectors + 5 (EAST) sectors"));
}

using RiverstoneOrder = RiverstoneAssembler;

TEST_F(RiverstoneOrder, ListsCramAndEramSectorsCnocByCnoc) {
    const std::string out_of_order = info(3, 0) + info(0, 0) + info(0, 1) + info(1, 0);
    // The comment element between the data elements and the empty CRAM at the end check that the
    // reordering copes with a child that is no data and with data that has no sectors. The
    // positions are 0 CRAM, 1 comment, 2 ERAM, 3 BBUS and 4 the empty CRAM.
    const DESCRIPTION description("fpga_main_section",
                                  "<cram>" + out_of_order + "</cram><comment_action>kept</comment_action><eram>" +
                                      out_of_order + "</eram><bbus>" + out_of_order + "</bbus><cram/>");
    ASSERT_TRUE(description.parsed());
    auto* section = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(description.section());
    ASSERT_NE(section, nullptr);
    // Copies the list of element pointers, not the elements. It can thus prove that the section's
    // own children keep their places and still give access to the reordered sectors below them.
    const RUROZE_ELEMENT_LIST before = section->get_childs();
    // Both sectors of column 0 come first, then x3 and x1 in the order listed, which matches the
    // sequence numbers that check_data_group() gives the same four sectors.
    const std::vector<std::pair<uint32_t, uint32_t>> by_cnoc = {{0, 0}, {0, 1}, {3, 0}, {1, 0}};
    const std::vector<std::pair<uint32_t, uint32_t>> as_listed = {{3, 0}, {0, 0}, {0, 1}, {1, 0}};
    // The second run starts from the already ordered list and must leave it alone, so calling the
    // method repeatedly does no harm.
    for (int run = 0; run < 2; ++run) {
        assembler->reorder_section_data_info(section, false);
        EXPECT_EQ(section->get_childs(), before);
        EXPECT_EQ(sectors_of(before[0]), by_cnoc);
        EXPECT_EQ(sectors_of(before[2]), by_cnoc);
        EXPECT_EQ(sectors_of(before[3]), as_listed);
        EXPECT_EQ(before[4]->get_child_count(), 0u);
        // A DATA element holds its sectors twice, as generic children and in the typed info list.
        // Both have to be reordered together, or code that reads one would disagree with code that
        // reads the other.
        const auto* cram = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(before[0]);
        ASSERT_EQ(cram->info.size(), 4u);
        EXPECT_EQ(cram->info[2]->attribute.xy_address.x, 3u);
    }

    // The PR flag reaches the CNOC assignment; a refused element stays as it was.
    const DESCRIPTION pr("pr_main_section", "<cram>" + info(2, 1) + info(3, 0) + "</cram>");
    auto* pr_section = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(pr.section());
    EXPECT_THAT(error_of([&] { assembler->reorder_section_data_info(pr_section, true); }),
                HasSubstr("Not enough CNOC to group sector(s) [x3y0] for data CRAM"));
    // Has to be looked at before the accepted call that follows, since that one is free to change
    // the order.
    EXPECT_EQ(sectors_of(pr_section->get_childs()[0]), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 1}, {3, 0}}));
    EXPECT_EQ(error_of([&] { assembler->reorder_section_data_info(pr_section, false); }), "");

    // Four CNOCs carry at most eight sectors; a ninth is refused before any is placed.
    std::string nine;
    // Counts along the rows of seven columns: k = 6 gives x6y0, k = 7 gives x0y1 and k = 8 gives
    // x1y1, so no position occurs twice.
    for (int k = 0; k < 9; ++k) nine += info(k % 7, k / 7);
    const DESCRIPTION crowded("fpga_main_section", "<cram>" + nine + "</cram>");
    auto* crowded_section = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(crowded.section());
    EXPECT_EQ(error_of([&] { assembler->reorder_section_data_info(crowded_section, false); }),
              "MAX_CNOC >= 1 && MAX_CNOC <= 4 && group.size() > 0 && DWORD(group.size()) <= DWORD(MAX_CNOC * 2)");
    EXPECT_EQ(sectors_of(crowded_section->get_childs()[0]).size(), 9u);

    // The first family keeps the order as written.
    RUROZE_TOLVEN_ARG tolven_argument;
    tolven_argument.device_pcf = "kx5";
    RUROZE_TOLVEN tolven(&tolven_argument, false, false);
    const DESCRIPTION written("fpga_main_section", "<cram>" + out_of_order + "</cram>");
    PGM_COMMON_XML_ELEMENT* cram = written.childs().at(0);
    // Called on the data element directly, and with no generator or database assigned to this
    // assembler by the test.
    tolven.reorder_data_info(cram, false);
    EXPECT_EQ(sectors_of(cram), as_listed);
}

// The HPS-first phases restrict IO data to the HPS's IO sectors (x3y1, and x2y1 for a wide DDR) or
// to all others; rq6's IO sectors are x0..3 by y0..1.
class RiverstoneMulticast : public RiverstoneAssembler {
protected:
    // Builds a design with an HPS, writes it out and reads it back, so the options come from a
    // real SOF file. The final assertion matters because hps() dereferences the option data
    // without a test.
    void SetUp() override {
        RiverstoneAssembler::SetUp();
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "rq6";
        request.hps = true;
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_NE(m_reader->get_option_data(), nullptr);
    }
    void TearDown() override {
        // The assembler is still alive here and only borrows the reader, so its pointer is cleared
        // before the reader is destroyed.
        assembler->m_sof_reader = nullptr;
        m_reader.reset();
        // Comes last because the base lists the blocks still registered; anything the reader had
        // registered would otherwise be counted as a leak.
        RiverstoneAssembler::TearDown();
    }
    // Asking protobuf for the mutable message creates it when it is absent. A case that needs the
    // HPS options to be missing must therefore not call this.
    PB::OPTIONS_HPS& hps() { return *m_reader->get_option_data()->mutable_device()->mutable_hps(); }

    ruroze_test::TempDir m_dir;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
};

TEST_F(RiverstoneMulticast, RestrictsIoDataByHpsPhase) {
    constexpr uint64_t HPS_PHASE = 0x10;
    constexpr uint64_t FPGA_PHASE = 0x20;
    // Sector positions hold y in the upper 16 bits and x in the lower, as at() packs them: 1 << 16
    // | 2 is 0x10002.
    constexpr uint32_t x2y1 = 0x10002;
    constexpr uint32_t x3y1 = 0x10003;
    // The eight IO sectors without x2y1 and x3y1, column by column. The order counts, because the
    // filters are compared as vectors.
    const std::vector<uint32_t> others = {at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(3, 0)};
    // The integers have three states: -1 leaves the option unset, 0 and 1 set it to false or true.
    // The width is the option's raw value and not a number of bits; the cases pair 4 with 32-bit,
    // 16 with 64-bit and 32 with 72-bit.
    struct HPS {
        bool reader;
        int present;  // -1 unset
        int ddr_present;
        int width;  // -1 unset
    };
    const HPS wide = {true, 1, 1, 32};
    // The filter is the list passed in, result the same list afterwards, and kept the return
    // value, where false means that the data is not configured. A phase takes effect only when its
    // bit stands alone, as HPS_PHASE | 0x2 changes nothing. When the HPS information is missing,
    // the HPS phase drops the data, while the FPGA phase keeps it with the filter untouched. Width
    // 16 already counts as wide, since the FPGA phase then leaves out x2y1 too.
    const struct {
        const char* what;
        uint64_t condition;
        HPS hps;
        std::vector<uint32_t> filter;
        bool kept;
        std::vector<uint32_t> result;
        const char* warning;  // empty: none
    } cases[] = {
        {"full: unchanged", 0x2, wide, {at(1, 0)}, true, {at(1, 0)}, ""},
        {"PR with CVP: unchanged", 0x4 | 0x8, wide, {}, true, {}, ""},
        {"HPS phase, 32-bit DDR", HPS_PHASE, {true, 1, 1, 4}, {}, true, {x3y1}, ""},
        {"HPS phase, 72-bit DDR", HPS_PHASE, wide, {}, true, {x3y1, x2y1}, ""},
        {"HPS phase, no width", HPS_PHASE, {true, 1, 1, -1}, {}, true, {x3y1}, ""},
        {"HPS phase, x3y1 already there", HPS_PHASE, {true, 1, 1, 4}, {x3y1}, true, {x3y1}, ""},
        {"FPGA phase, 64-bit DDR", FPGA_PHASE, {true, 1, 1, 16}, {}, true, others, ""},
        {"HPS phase and more", HPS_PHASE | 0x2, wide, {}, true, {}, ""},
        {"HPS phase without a SOF",
         HPS_PHASE,
         {false, 1, 1, 4},
         {},
         false,
         {},
         "Skip configuring IO_CSR in HPS first HPS phase because SOF is not defined"},
        {"HPS phase without HPS options",
         HPS_PHASE,
         {true, -1, -1, -1},
         {},
         false,
         {},
         "Skip configuring IO_CSR in HPS first HPS phase because Option HPS is not found in SOF"},
        {"FPGA phase without DDR",
         FPGA_PHASE,
         {true, 1, 0, 4},
         {at(1, 1)},
         true,
         {at(1, 1)},
         "Skip IO_CSR filtering in HPS first FPGA phase because HPS or HPS DDR not present"},
        {"HPS phase, HPS absent",
         HPS_PHASE,
         {true, 0, 1, 4},
         {},
         false,
         {},
         "Skip configuring IO_CSR in HPS first HPS phase because HPS or HPS DDR not present"},
        {"FPGA phase, presence unset",
         FPGA_PHASE,
         {true, -1, 1, 4},
         {},
         true,
         {},
         "Skip IO_CSR filtering in HPS first FPGA phase because HPS or HPS DDR not present"},
    };
    // A static setting that outlasts the test, so it is put back after the loop. The checks in
    // between are EXPECTs, as a fatal one would return before that.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    for (const auto& c : cases) {
        assembler->m_bitstream_condition = c.condition;
        assembler->m_sof_reader = c.hps.reader ? m_reader.get() : nullptr;
        // Removes the whole message, which is a different case from a message whose presence field
        // is unset.
        if (c.hps.present < 0 && c.hps.ddr_present < 0) {
            m_reader->get_option_data()->mutable_device()->clear_hps();
        } else {
            // The reader serves all cases, so fields set by the previous one have to go before the
            // new ones are written.
            hps().Clear();
            if (c.hps.present >= 0) hps().set_hps_present(c.hps.present == 1);
            if (c.hps.ddr_present >= 0) hps().set_hps_ddr_present(c.hps.ddr_present == 1);
            if (c.hps.width >= 0) hps().set_ddr_width(uint32_t(c.hps.width));
        }
        // The method edits the list in place and the case is const, so it works on a copy.
        std::vector<uint32_t> filter = c.filter;
        // Created anew for each case and before the call, so that it holds the messages of this
        // case alone.
        ruroze_test::MessageSink sink;
        EXPECT_EQ(assembler->get_addition_mcast_filter(PGM_COMMON_XML_ENUM_IO_CSR, filter), c.kept) << c.what;
        EXPECT_EQ(filter, c.result) << c.what;
        // Level and text are joined so that one comparison covers both, as in "0 Skip configuring
        // ...".
        std::vector<std::string> warnings;
        for (const auto& line : sink.lines())
            if (line.type == 1 || line.type == 5) warnings.push_back(std::to_string(line.level) + " " + line.text);
        if (*c.warning == '\0') {
            EXPECT_THAT(warnings, ::testing::IsEmpty()) << c.what;
        } else {
            // Not indented.
            EXPECT_THAT(warnings, ElementsAre(std::string("0 ") + c.warning)) << c.what;
        }
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);

    // Other kinds, and the first family, add nothing.
    std::vector<uint32_t> filter = {at(5, 5)};
    EXPECT_TRUE(assembler->get_addition_mcast_filter(PGM_COMMON_XML_ENUM_CRAM, filter));
    EXPECT_THAT(filter, ElementsAre(at(5, 5)));
    RUROZE_TOLVEN_ARG tolven_argument;
    tolven_argument.device_pcf = "kx5";
    RUROZE_TOLVEN tolven(&tolven_argument, false, false);
    EXPECT_TRUE(tolven.get_addition_mcast_filter(PGM_COMMON_XML_ENUM_IO_CSR, filter));
    EXPECT_THAT(filter, ElementsAre(at(5, 5)));
    // A filter position that is no IO sector is refused in every condition.
    assembler->m_bitstream_condition = 0x2;
    // Condition 0x2 leaves a valid filter unchanged, so this refusal comes from checking the
    // caller's own positions, not from the HPS sectors.
    EXPECT_THAT(error_of([&] { assembler->get_addition_mcast_filter(PGM_COMMON_XML_ENUM_IO_CSR, filter); }),
                HasSubstr("CNT IO Sector x5y5 for IO_CSR is invalid"));
}

TEST_F(RiverstoneMulticast, RefusesHpsSectorsThatTheDeviceLacks) {
    // IO sectors x0y0 and x1y0 only: the HPS's x3y1 is not among them.
    ruroze_test::HAND_LAYOUTS small;
    small.add("IO", 2, 1, {{12, 30, 0, 1000, 0}, {14, 30, 0, 1000, 0}});
    use_generator(&small, "rq6");
    // Presence and DDR are set but no width, so x3y1 is the one sector the HPS asks for.
    hps().Clear();
    hps().set_hps_present(true);
    hps().set_hps_ddr_present(true);
    assembler->m_sof_reader = m_reader.get();
    // The FPGA phase only excludes the HPS sector, but it too must refuse a device that lacks it.
    for (const uint64_t condition : {0x10, 0x20}) {
        assembler->m_bitstream_condition = condition;
        // Starts empty, so the refused position can only be the HPS's own.
        std::vector<uint32_t> filter;
        EXPECT_EQ(error_of([&] { assembler->get_addition_mcast_filter(PGM_COMMON_XML_ENUM_IO_CSR, filter); }),
                  "CNT IO Sector x3y1 for IO_CSR is invalid")
            << condition;
    }
    // The assembler outlives this generator.
    use_generator(&generator, "rq6");
}

}  // namespace
