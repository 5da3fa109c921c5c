// The expansion of the description's sections, one BITSTREAM child at a time, before any block is
// built: the child is named as a section, its IF actions are flattened, CNOC delays for other devices
// are dropped and its data put into the family's order.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <memory>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// The kinds of section, each at most once in one walk of the BITSTREAM element. The counts live for
// the process, so one walk at a time is the rule.
struct SECTION_KIND {
    PGM_COMMON_XML_ENUM kind;
    const char* type_name;
    const char* counter_name;
    bool collects_attributes;
};

const SECTION_KIND SECTION_KINDS[] = {
    {PGM_COMMON_XML_ENUM_CMF_SECTION, "CMF", "cmf_section", false},
    {PGM_COMMON_XML_ENUM_IO_MAIN_SECTION, "IO", "io_main_section", true},
    {PGM_COMMON_XML_ENUM_FPGA_MAIN_SECTION, "CORE", "fpga_main_section", true},
    {PGM_COMMON_XML_ENUM_PR_MAIN_SECTION, "PR", "pr_main_section", true},
    {PGM_COMMON_XML_ENUM_ASIC_MAIN_SECTION, "ASIC", "asic_main_section", false},
    {PGM_COMMON_XML_ENUM_HPIO_MAIN_SECTION, "HPIO", "hpio_main_section", true},
    {PGM_COMMON_XML_ENUM_DCIO_MAIN_SECTION, "DCIO", "dcio_main_section", true},
    {PGM_COMMON_XML_ENUM_HPS_MAIN_SECTION, "HPS", "hps_main_section", true},
    {PGM_COMMON_XML_ENUM_TEST_MAIN_SECTION, "TEST", "test_main_section", true},
};
constexpr size_t SECTION_KIND_COUNT = std::size(SECTION_KINDS);

unsigned int section_counters[SECTION_KIND_COUNT] = {};

const SECTION_KIND* section_kind_of(PGM_COMMON_XML_ENUM kind, size_t& index) {
    for (index = 0; index < SECTION_KIND_COUNT; ++index)
        if (SECTION_KINDS[index].kind == kind) return &SECTION_KINDS[index];
    return nullptr;
}

bool is_kind(const PGM_COMMON_XML_ELEMENT* element, PGM_COMMON_XML_ENUM kind) {
    return element->info.sub_class_type == kind;
}

}  // namespace

bool RUROZE_FAMILY_VAR1::get_xml_childs(PGM_COMMON_XML_ELEMENT*& child, RUROZE_ELEMENT_ITERATOR& first,
                                        RUROZE_ELEMENT_ITERATOR& last,
                                        std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes, bool restart,
                                        bool pr_sector_group, bool mix_sector_group) {
    if (restart)
        for (unsigned int& counter : section_counters) counter = 0;
    // Entry 0, the empty filter, stands for no restriction.
    m_pr_firmware_mcast_filter.assign(1, {});
    if (is_kind(child, PGM_COMMON_XML_ENUM_FW_FILE)) {
        // The firmware-file form's track: named first, so that the name comment follows its FIXED action.
        RUROZE_CHECK(m_tracker != nullptr, "m_tracker != NULL");
        m_tracker->bitstream_type_name = "FW";
        auto* fw_file = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE*>(child);
        include_fw_name(fw_file);
        linearize_if_action(child);
        auto& track = const_cast<RUROZE_ELEMENT_LIST&>(child->get_childs());
        first = track.begin();
        last = track.end();
        return true;
    }
    linearize_if_action(child);
    filter_actions(child);

    size_t index = 0;
    const SECTION_KIND* section = section_kind_of(child->info.sub_class_type, index);
    if (section == nullptr) return false;
    RUROZE_CHECK(m_tracker != nullptr, "m_tracker != NULL");
    RUROZE_CHECKF(section_counters[index] == 0, "%s == 0", section->counter_name);
    m_tracker->bitstream_type_name = section->type_name;
    if (section->kind == PGM_COMMON_XML_ENUM_CMF_SECTION) {
        section_counters[index] = 1;
        return true;
    }

    auto* main_section = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(child);
    const bool pr_kind =
        section->kind == PGM_COMMON_XML_ENUM_PR_MAIN_SECTION || section->kind == PGM_COMMON_XML_ENUM_ASIC_MAIN_SECTION;
    // The first family can be asked to group PR sectors like ordinary ones.
    const bool pr = pr_kind && !(m_argument->family_pcf == "tolven" && pr_sector_group);
    reorder_section_data_info(main_section, pr);
    // Templates that name data by kind become explicit elements.
    if (section->kind == PGM_COMMON_XML_ENUM_TEST_MAIN_SECTION) {
        auto_create_test_data(main_section);
    } else if (section->kind == PGM_COMMON_XML_ENUM_PR_MAIN_SECTION) {
        auto_create_pr_core_data(main_section, pr_sector_group, mix_sector_group);
    } else if (section->kind == PGM_COMMON_XML_ENUM_ASIC_MAIN_SECTION) {
        auto_create_asic_core_data(main_section, pr_sector_group, mix_sector_group);
    } else {
        auto_create_core_data(main_section, mix_sector_group);
    }
    if (pr_kind) auto_create_pr_firmware_mcast_filter(main_section);

    // The walk builds the section from its children in place.
    auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(child->get_childs());
    first = childs.begin();
    last = childs.end();
    ++section_counters[index];
    if (section->collects_attributes) {
        for (const PGM_COMMON_XML_ATTRIBUTE_INFO& attribute : child->attribute_info)
            if (!attribute.value.empty()) attributes.push_back(attribute);
    }
    return true;
}

void RUROZE_FAMILY_VAR1::linearize_if_action(PGM_COMMON_XML_ELEMENT*& element) {
    const RUROZE_ELEMENT_LIST& childs = element->get_childs();
    // End markers come only from here: a section that holds one is flat already (a second walk over
    // the same description).
    if (element->get_child_count(PGM_COMMON_XML_ENUM_IF_ACTION_END) != 0) return;
    bool has_if = false;
    // Checked before anything moves, so that a refused description keeps its tree whole.
    for (const PGM_COMMON_XML_ELEMENT* item : childs) {
        if (!is_kind(item, PGM_COMMON_XML_ENUM_IF_ACTION)) continue;
        has_if = true;
        for (const PGM_COMMON_XML_ELEMENT* nested : item->get_childs())
            RUROZE_CHECK(!is_kind(nested, PGM_COMMON_XML_ENUM_IF_ACTION), "IF_ACTION cannot be nested in IF_ACTION");
    }
    if (!has_if) return;

    RUROZE_ELEMENT_LIST linear;
    linear.reserve(childs.size());
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> ends;
    for (PGM_COMMON_XML_ELEMENT* item : childs)
        if (is_kind(item, PGM_COMMON_XML_ENUM_IF_ACTION))
            ends.push_back(
                std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION_END>(PGM_COMMON_XML_ENUM_IF_ACTION_END));

    auto end = ends.begin();
    for (PGM_COMMON_XML_ELEMENT* item : childs) {
        linear.push_back(item);
        if (!is_kind(item, PGM_COMMON_XML_ENUM_IF_ACTION)) continue;
        // The IF keeps its condition; the actions it guards follow it up to its end marker.
        const RUROZE_ELEMENT_LIST nested = item->get_childs();
        item->ungroup_all_child();
        linear.insert(linear.end(), nested.begin(), nested.end());
        linear.push_back((end++)->release());
    }
    element->ungroup_all_child();
    element->set_childs(linear);
}

void RUROZE_FAMILY_VAR1::filter_actions(PGM_COMMON_XML_ELEMENT*& element) {
    const RUROZE_ELEMENT_LIST& childs = element->get_childs();
    if (childs.empty()) return;

    // Every filter is tried before the tree changes, so that a failed one leaves it as it was.
    std::vector<bool> keep(childs.size(), true);
    size_t kept = 0;
    for (size_t i = 0; i < childs.size(); ++i) {
        const PGM_COMMON_XML_ELEMENT* item = childs[i];
        if (is_kind(item, PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION) && !item->is_attribute_empty("type")) {
            const auto* delay = static_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION*>(item);
            std::vector<uint32_t> mcast_filter;
            std::string cnt_name;
            keep[i] = set_database_type(delay->attribute.type, mcast_filter, cnt_name);
            if (!keep[i]) RUROZE_CHECK(mcast_filter.size() == 0, "mcast_filter.size() == 0");
        }
        if (keep[i]) ++kept;
    }
    RUROZE_CHECK(kept != 0, "element->get_child_count() == 0 && new_childs.size() != 0");
    if (kept == childs.size()) return;

    const RUROZE_ELEMENT_LIST old_childs = childs;
    RUROZE_ELEMENT_LIST new_childs;
    new_childs.reserve(kept);
    element->ungroup_all_child();
    for (size_t i = 0; i < old_childs.size(); ++i) {
        if (keep[i]) {
            new_childs.push_back(old_childs[i]);
        } else {
            delete old_childs[i];
        }
    }
    element->set_childs(new_childs);
}
