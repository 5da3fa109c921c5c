/*
 * Turns the children of a parsed bitstream element, or its single firmware file, into finished
 * sections, each a block list paired with a tracker. The walk takes the children in order, expands
 * each one, merges its settings and then either merges CMF data or builds the section. While a
 * child is being worked on, the assembler's m_section_bitstream and m_tracker point at a pair that
 * a guard object owns, and later steps reach the section through those members. Only a section
 * that got through its steps is pushed onto the caller's two lists; otherwise the guard frees it.
 */
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr size_t MOST_MAIN_SECTIONS = 4;

constexpr const char* CMF_NOT_FIRST_WARNING =
    "You must always define CMF section as first child of bitstream element.\n"
    "If you do not intend to load CMF into bitstream, you can use attribute \"include_in_bitstream=OFF\"\n"
    "For example: <cmf_section source=\"???\" filepath=\"???\" include_in_bitstream=\"OFF\"/>";

// The section being walked: freed when it ends unless it was handed to the caller's lists.
class PENDING_SECTION {
public:
    // The pair is also published in the assembler's members, because finalize_track and the test
    // of bitstream_type_name read the section there and not from this object.
    explicit PENDING_SECTION(RUROZE_FAMILY_VAR1& assembler)
        : m_assembler(assembler), m_blocks(ruroze_new_section_blocks()), m_tracker(ruroze_new_section_tracker()) {
        m_assembler.m_section_bitstream = m_blocks;
        m_assembler.m_tracker = m_tracker;
    }
    // After keep() both pointers are null and this returns at once, which leaves the assembler's
    // members on the section the caller now holds. Otherwise the members are cleared, so that they
    // do not go on pointing at freed objects. Destructors are noexcept by default, so
    // noexcept(false) is needed for an exception from the release to get out.
    ~PENDING_SECTION() noexcept(false) {
        if (m_blocks == nullptr && m_tracker == nullptr) return;
        ruroze_free_section(m_blocks, m_tracker);
        m_assembler.m_section_bitstream = nullptr;
        m_assembler.m_tracker = nullptr;
    }
    PENDING_SECTION(const PENDING_SECTION&) = delete;
    PENDING_SECTION& operator=(const PENDING_SECTION&) = delete;

    // Each pointer is nulled only after its push_back has succeeded. If the second push_back
    // throws, the blocks already belong to the caller's list and the destructor frees the tracker
    // alone.
    void keep(std::vector<RUROZE_BLOCK_LIST*>& bitstreams, std::vector<RUROZE_TRACKER*>& trackers) {
        bitstreams.push_back(m_blocks);
        m_blocks = nullptr;
        trackers.push_back(m_tracker);
        m_tracker = nullptr;
    }

private:
    RUROZE_FAMILY_VAR1& m_assembler;
    RUROZE_BLOCK_LIST* m_blocks;
    RUROZE_TRACKER* m_tracker;
};

void warn(const char* text) {
    print_external_info(nullptr, 1, 0, "%s", text);
}

// The limit counts main_section entries, not children: four main sections beside other children
// pass, a fifth fails. The list is returned as a copy.
std::vector<PGM_COMMON_XML_ELEMENT*> bitstream_sections(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen) {
    RUROZE_CHECK(fbgen != nullptr && fbgen->bitstream.size() == 1, "fbgen != NULL && fbgen->bitstream.size() == 1");
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM* bitstream = fbgen->bitstream.front();
    const size_t main_sections = bitstream->main_section.size();
    RUROZE_CHECK(main_sections >= 1 && main_sections <= MOST_MAIN_SECTIONS,
                 "Incorrect main section for RBF generation");
    const std::vector<PGM_COMMON_XML_ELEMENT*>& children = bitstream->get_childs();
    // The order is only warned about, and the walk goes on with the children as they stand.
    if (!children.empty() && children.front()->info.sub_class_type != PGM_COMMON_XML_ENUM_CMF_SECTION)
        warn(CMF_NOT_FIRST_WARNING);
    return children;
}

// A firmware description must have no bitstream element at all, so the walk runs exactly once.
std::vector<PGM_COMMON_XML_ELEMENT*> firmware_track(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen) {
    RUROZE_CHECK(fbgen != nullptr && fbgen->bitstream.empty() && fbgen->fw_file.size() == 1,
                 "fbgen != NULL && fbgen->bitstream.size() == 0 && fbgen->fw_file.size() == 1");
    return {fbgen->fw_file.front()};
}

void finalize_track(RUROZE_FAMILY_VAR1& assembler) {
    // The track's order and its FIXED action's digests are settled here; it is cut into 4 KB units
    // when it is packed, after the walk.
    print_external_info(nullptr, 0, 0, "Finalize and optimize firmware");
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(*assembler.m_section_bitstream, 0, assembler.m_tracker->hash, false);
}

}  // namespace

void RUROZE_FAMILY_VAR1::create_bitstreams(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                           std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                           std::vector<RUROZE_TRACKER*>& trackers, bool is_fw) {
    // The overrides live in the assembler, so those an earlier call left must go before this walk
    // starts.
    m_identity_overrides.clear();
    // The expansion may replace the children it is handed, so the walk keeps its own list.
    const std::vector<PGM_COMMON_XML_ELEMENT*> children = is_fw ? firmware_track(fbgen) : bitstream_sections(fbgen);

    const PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVELOPER* developer =
        fbgen->developer.empty() ? nullptr : fbgen->developer.front();
    const bool pr_sector_group = developer != nullptr && developer->attribute.pr_sector_group;
    const bool mix_sector_group = developer != nullptr && developer->attribute.mix_sector_group;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* description_settings =
        fbgen->settings.empty() ? nullptr : fbgen->settings.front();

    for (size_t i = 0; i < children.size(); ++i) {
        // Declared inside the loop so that each child starts with a fresh pair, and so that a
        // continue or an exception frees it.
        PENDING_SECTION section(*this);
        std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO> attributes;
        RUROZE_ELEMENT_ITERATOR first;
        RUROZE_ELEMENT_ITERATOR last;
        PGM_COMMON_XML_ELEMENT* child = children[i];
        // The first child restarts the expansion's once-per-kind counters.
        if (!get_xml_childs(child, first, last, attributes, i == 0, pr_sector_group, mix_sector_group)) continue;
        write_xml_output(fbgen, false);
        // The section builder reads it until the section is done.
        PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
        initialize_and_checking(settings, description_settings, attributes);

        // CMF data bypasses the section builder and adds no new-section entry to
        // m_encryption_data_info. When merge_cmf_data returns false, the section is dropped.
        if (m_tracker->bitstream_type_name == "CMF") {
            if (merge_cmf_data(fbgen)) section.keep(bitstreams, trackers);
            continue;
        }
        print_external_info(nullptr, 0, 0, "Create %s section", m_tracker->bitstream_type_name.c_str());
        // Each section built here gets its own marker entry. The pointer and index are reset
        // before and after the builder runs, so that no position carries over from one section to
        // another.
        m_encryption_data_info.push_back({RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 0});
        m_encryption_data_info_pointer = nullptr;
        m_encryption_data_info_index = 0;
        {
            const RUROZE_MESSAGE_INDENT indented;
            // An empty range skips the builder, yet the section is still kept, and a firmware
            // track is still finalized.
            if (first != last) {
                if (!is_fw && (*first)->info.sub_class_type != PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR)
                    warn("In bitstream file (.rbf), main section should start with main descriptor");
                create_section_bitstream(is_fw, fbgen, &settings, first, last);
                m_encryption_data_info_pointer = nullptr;
                m_encryption_data_info_index = 0;
            }
            if (is_fw) finalize_track(*this);
        }
        section.keep(bitstreams, trackers);
    }
}
