// Firmware of a PR or ASIC section that must reach only the sectors its core data configures: each
// PR_FIRMWARE becomes a multicast filter over one filter list and an ordinary FIRMWARE element.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <memory>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/frame/check.h"

void RUROZE_FAMILY_VAR1::auto_create_pr_firmware_mcast_filter(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section) {
    RUROZE_CHECK(section != nullptr && section->get_child_count() > 0,
                 "section != NULL && section->get_child_count() > 0");

    // Everything is made before the section changes, so that a refused element leaves it whole.
    const RUROZE_ELEMENT_LIST old_childs = section->get_childs();
    std::vector<RUROZE_ELEMENTS> made(old_childs.size());
    for (size_t i = 0; i < old_childs.size(); ++i) {
        if (old_childs[i]->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_FIRMWARE) continue;
        const auto* pr_firmware = static_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_FIRMWARE*>(old_childs[i]);
        const auto& attribute = pr_firmware->attribute;
        RUROZE_CHECK(attribute.mcast_filter_index < uint32_t(m_pr_firmware_mcast_filter.size()),
                     "pr_firmware->attribute.mcast_filter_index < DWORD(m_pr_firmware_mcast_filter.size())");
        const std::vector<uint32_t> active = m_pr_firmware_mcast_filter[attribute.mcast_filter_index];
        made[i] = RUROZE_COMMON_EXPANSION::create_filtered_firmware(
            true, attribute.mode, active, m_database, "SECTOR", attribute.source, attribute.filepath,
            attribute.source_if_fail, attribute.filepath_if_fail, "");
    }

    RUROZE_ELEMENT_LIST new_childs;
    for (size_t i = 0; i < old_childs.size(); ++i) {
        if (old_childs[i]->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_FIRMWARE) {
            new_childs.push_back(old_childs[i]);
            continue;
        }
        for (auto& element : made[i]) new_childs.push_back(element.get());
    }
    RUROZE_CHECK(new_childs.size() != 0, "section->get_child_count() == 0 && new_childs.size() != 0");

    section->ungroup_all_child();
    for (size_t i = 0; i < old_childs.size(); ++i) {
        if (old_childs[i]->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_FIRMWARE) continue;
        for (auto& element : made[i]) static_cast<void>(element.release());
        delete old_childs[i];
    }
    section->set_childs(new_childs);
}
