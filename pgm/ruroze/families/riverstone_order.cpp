// The order of the sectors that a CRAM or ERAM element of the second family lists: CNOC by CNOC, as
// the group's CNOC assignment loads them.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/riverstone_columns.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t MOST_CNOCS = 4;

}  // namespace

void RUROZE_RIVERSTONE::reorder_data_info(PGM_COMMON_XML_ELEMENT*& element, bool pr) {
    RUROZE_CHECK(element != nullptr, "data != NULL");
    const PGM_COMMON_XML_ENUM kind = element->info.sub_class_type;
    if ((kind != PGM_COMMON_XML_ENUM_CRAM && kind != PGM_COMMON_XML_ENUM_ERAM) || element->get_child_count() == 0)
        return;
    auto* data = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(element);
    RUROZE_CHECK(data != nullptr, "data != NULL");
    const RUROZE_ELEMENT_LIST kept = element->get_childs();
    RUROZE_CHECK(!kept.empty() && kept.size() == data->info.size(),
                 "childs.size() > 0 && childs.size() == data->info.size()");

    // Everything that can fail is settled before the tree changes, so that a refused element stays whole.
    std::vector<uint32_t> group;
    for (PGM_COMMON_XML_ELEMENT* child : kept) {
        auto* info = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*>(child);
        RUROZE_CHECK(child->info.sub_class_type == PGM_COMMON_XML_ENUM_INFO && info != nullptr,
                     "childs.front()->info.sub_class_type == PGM_COMMON_XML_ENUM_INFO");
        PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address = info->attribute.xy_address;
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(info, __FILE__, __LINE__);
        m_database->get_xy_address_info(by_xy, address, "SECTOR");
        group.push_back(uint32_t(address.y) << 16 | (address.x & 0xFFFF));
    }
    std::vector<uint32_t> cnoc[MOST_CNOCS];
    convert_group_into_cnocs(group, MOST_CNOCS, kind, cnoc, pr);
    std::vector<PGM_COMMON_XML_ELEMENT*> ordered;
    for (const auto& list : cnoc) {
        for (const uint32_t position : list) {
            const uint32_t index = find_sector_position_in_group(group, position);
            RUROZE_CHECK(index < kept.size(), "sector_index < DWORD(backup_childs.size())");
            ordered.push_back(kept[index]);
        }
    }
    RUROZE_CHECK(ordered.size() == kept.size(),
                 "element->get_childs().size() == backup_childs.size() && element->get_childs().size() == "
                 "data->info.size()");

    element->ungroup_all_child();
    RUROZE_CHECK(element->get_childs().empty() && data->info.empty(),
                 "element->get_childs().size() == 0 && data->info.size() == 0");
    element->set_childs(ordered);
    RUROZE_CHECK(element->get_childs().size() == kept.size() && element->get_childs().size() == data->info.size(),
                 "element->get_childs().size() == backup_childs.size() && element->get_childs().size() == "
                 "data->info.size()");
}
