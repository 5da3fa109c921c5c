// How the second family splits the sectors of a data kind into groups: one sector a group, all in
// one group, or groups of columns spread over the CNOCs of each group.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/family_common.h"
#include "pgm/ruroze/families/riverstone_columns.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// The sectors of the kind's layout that may be grouped, row by row. The sector at the SDM's own
// address never is.
RUROZE_SECTOR_LIST eligible_sectors(RUROZE_DATABASE& database, PGM_COMMON_XML_ENUM kind, bool cnoc_flag_only,
                                    bool salto_only, std::vector<uint32_t> filter) {
    // Tile sectors are known only once stamped, whatever the earlier requests were.
    if (salto_only) ruroze_stamp_tile_sectors(database);
    const RUROZE_CNT_SECTOR_INFO* layout = database.get_data_cnt_sector_info(PGM_COMMON_XML_ENUM_STRING[kind]);
    RUROZE_CHECK(layout != nullptr, "cnt_sector_info != NULL");
    std::sort(filter.begin(), filter.end());
    RUROZE_SECTOR_LIST sectors;
    for (uint16_t y = 0; y < layout->max_y; ++y) {
        for (uint16_t x = 0; x < layout->max_x; ++x) {
            const RUROZE_SECTOR_INFO& sector = layout->sectors[size_t(y) * layout->max_x + x];
            RUROZE_CHECK(sector.x == x, "cnt_sector_info->sectors[index].x == x");
            RUROZE_CHECK(sector.y == y, "cnt_sector_info->sectors[index].y == y");
            if (sector.dir == RUROZE_DIRECTION_SDM) continue;
            if (cnoc_flag_only && sector.cnoc_delay == 0) continue;
            if (salto_only && sector.tile_type == 0) continue;
            if (!filter.empty() && !std::binary_search(filter.begin(), filter.end(), ruroze_sector_position(sector)))
                continue;
            sectors.push_back(&sector);
        }
    }
    return sectors;
}

}  // namespace

RUROZE_GROUP_STYLE RUROZE_RIVERSTONE::get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr,
                                                                RUROZE_GROUP_STYLE style, bool /*mix_sector_group*/) {
    if (style != RUROZE_GROUP_STYLE_NOT_GIVEN) return style;
    if (kind == PGM_COMMON_XML_ENUM_BBUS) return RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE;
    if (kind == PGM_COMMON_XML_ENUM_CRAM || kind == PGM_COMMON_XML_ENUM_ERAM || kind == PGM_COMMON_XML_ENUM_REGSCAN)
        return pr ? RUROZE_GROUP_COLUMN_PAIR_STYLE : RUROZE_GROUP_COLUMN_STYLE;
    if (kind == PGM_COMMON_XML_ENUM_ESRAM_BBUS) return RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE;
    return pr ? RUROZE_GROUP_CNOC_PAIR_STYLE : RUROZE_GROUP_CNOC_STYLE;
}

void RUROZE_RIVERSTONE::get_sector_group(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west,
                                         std::vector<uint32_t>*& test_west, std::vector<uint32_t>*& east,
                                         std::vector<uint32_t>*& test_east, unsigned int& type_count,
                                         bool cnoc_flag_only, bool salto_only, bool cnoc4,
                                         // The family's overload takes the filter by value.
                                         // NOLINTNEXTLINE(performance-unnecessary-value-param)
                                         std::vector<uint32_t> sector_filter) {
    ruroze_get_direction_lists(*m_database, kind, west, test_west, east, test_east, type_count, cnoc_flag_only,
                               salto_only, cnoc4, sector_filter);
}

RUROZE_SECTOR_GROUPS RUROZE_RIVERSTONE::get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only,
                                                         bool salto_only, bool cnoc4, RUROZE_GROUP_STYLE style,
                                                         std::vector<uint32_t> sector_filter,
                                                         uint32_t /*max_sector_per_direction*/, bool mix_sector_group) {
    const RUROZE_GROUP_STYLE resolved = get_sector_grouping_style(kind, pr, style, mix_sector_group);
    RUROZE_SECTOR_GROUPS groups;

    uint32_t max_cnoc = 0;
    bool pr_cnt_groups = false;
    if (ruroze_column_style(resolved, max_cnoc, pr_cnt_groups)) {
        RUROZE_SECTOR_LIST sectors =
            eligible_sectors(*m_database, kind, cnoc_flag_only, salto_only, std::move(sector_filter));
        // Each round makes one group of what fits and leaves the rest for the next.
        while (!sectors.empty()) {
            std::vector<uint32_t> cnoc[4];
            const uint32_t count = convert_sectors_into_cnocs(sectors, max_cnoc, kind, cnoc, pr_cnt_groups);
            RUROZE_CHECKF(count >= 1 && count <= max_cnoc,
                          "Rivarstone valid CNOC count per sector group for data %s is between 1 and %d, but found %d",
                          PGM_COMMON_XML_ENUM_STRING[kind], max_cnoc, count);
            std::vector<uint32_t> group;
            append_cnoc_positions(cnoc, count, group, nullptr);
            groups.push_back(std::move(group));
        }
        return groups;
    }

    if (resolved == RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE) {
        for (const RUROZE_SECTOR_INFO* sector :
             eligible_sectors(*m_database, kind, cnoc_flag_only, salto_only, std::move(sector_filter)))
            groups.push_back({ruroze_sector_position(*sector)});
        return groups;
    }

    if (resolved == RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE) {
        RUROZE_DIRECTION_LISTS lists;
        get_sector_group(kind, lists.west, lists.test_west, lists.east, lists.test_east, lists.type_count,
                         cnoc_flag_only, salto_only, cnoc4, std::move(sector_filter));
        RUROZE_CHECK(lists.west != nullptr && lists.east != nullptr && lists.type_count > 0,
                     "west_data != NULL && east_data != NULL && type_count > 0");
        std::vector<uint32_t> group;
        for (std::vector<uint32_t>* direction : {lists.west, lists.east, lists.test_west, lists.test_east}) {
            if (direction == nullptr) continue;
            for (unsigned int type = 0; type < lists.type_count; ++type) {
                group.insert(group.end(), direction[type].begin(), direction[type].end());
                direction[type].clear();
            }
        }
        if (!group.empty()) groups.push_back(std::move(group));
        for (unsigned int type = 0; type < lists.type_count; ++type)
            RUROZE_CHECK(lists.west[type].empty() && lists.east[type].empty(),
                         "(west_data[type].size() == 0) && (east_data[type].size() == 0)");
        return groups;
    }

    RUROZE_FAILF("Unsupported %s data grouping style %d for auto-creation", PGM_COMMON_XML_ENUM_STRING[kind],
                 int(resolved));
}
