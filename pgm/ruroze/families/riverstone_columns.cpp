// How the second family finds the primary and secondary sectors of a group's CNOCs.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/families/riverstone_columns.h"

#include <algorithm>
#include <map>

#include "pgm/ruroze/frame/check.h"

namespace {

// Sector types whose PR sectors may share a group; every type that no group names is a group of
// its own kind, with the index one past the last.
const std::vector<std::vector<std::string>> PR_CNT_GROUPS = {{"apls", "afs"}};

bool is_used(const std::vector<uint16_t>& used_columns, uint16_t x) {
    return std::find(used_columns.begin(), used_columns.end(), x) != used_columns.end();
}

void check_secondary_search(const RUROZE_SECTOR_LIST& sectors, const RUROZE_SECTOR_INFO* primary, bool pr,
                            uint32_t pr_index) {
    RUROZE_CHECK(!sectors.empty() && primary != nullptr, "sectors.size() > 0 && primary != NULL");
    RUROZE_CHECK((pr && pr_index != RUROZE_NO_PR_CNT_GROUP) || (!pr && pr_index == RUROZE_NO_PR_CNT_GROUP),
                 "(pr && pr_index != DWORD(-1)) || (!pr && pr_index == DWORD(-1))");
}

// Removes the sector at it from the list and hands it back.
const RUROZE_SECTOR_INFO* take(RUROZE_SECTOR_LIST& sectors, RUROZE_SECTOR_LIST::iterator it) {
    const RUROZE_SECTOR_INFO* sector = *it;
    sectors.erase(it);
    return sector;
}

}  // namespace

uint32_t get_pr_cnt_group_index(const std::string& sector_type_name) {
    for (size_t i = 0; i < PR_CNT_GROUPS.size(); ++i) {
        const auto& names = PR_CNT_GROUPS[i];
        if (std::find(names.begin(), names.end(), sector_type_name) != names.end()) return uint32_t(i);
    }
    return uint32_t(PR_CNT_GROUPS.size());
}

// The positions are many when a whole layout is grouped: columns are found through an index.
RUROZE_COLUMN_LIST divide_group_per_columns(const std::vector<uint32_t>& positions) {
    RUROZE_COLUMN_LIST columns;
    std::map<uint16_t, size_t> column_of;
    for (const uint32_t position : positions) {
        const auto [at, added] = column_of.emplace(uint16_t(position & 0xFFFF), columns.size());
        if (added) columns.emplace_back();
        columns[at->second].push_back(position);
    }
    return columns;
}

RUROZE_COLUMN_LIST reorder_columns_by_size(RUROZE_COLUMN_LIST columns) {
    std::erase_if(columns, [](const std::vector<uint32_t>& column) { return column.empty(); });
    std::stable_sort(
        columns.begin(), columns.end(),
        [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) { return a.size() > b.size(); });
    return columns;
}

const RUROZE_SECTOR_INFO* search_unique_column_sector(RUROZE_SECTOR_LIST& sectors, std::vector<uint16_t>& used_columns,
                                                      bool pr, uint32_t& pr_index) {
    RUROZE_CHECK(!sectors.empty(), "sectors.size() > 0");
    std::vector<uint32_t> candidates;
    for (const RUROZE_SECTOR_INFO* sector : sectors) {
        RUROZE_CHECK(sector != nullptr, "primary != NULL");
        if (is_used(used_columns, sector->x)) continue;
        if (pr) {
            const uint32_t index = get_pr_cnt_group_index(sector->type_name);
            if (pr_index == RUROZE_NO_PR_CNT_GROUP) {
                RUROZE_CHECK(candidates.empty(), "groups.size() == 0");
                pr_index = index;
            } else if (index != pr_index) {
                continue;
            }
        }
        candidates.push_back(ruroze_sector_position(*sector));
    }
    if (candidates.empty()) return nullptr;

    const RUROZE_COLUMN_LIST columns = reorder_columns_by_size(divide_group_per_columns(candidates));
    RUROZE_CHECK(!columns.empty() && !columns[0].empty(), "columns.size() > 0 && columns.at(0).size() > 0");
    const uint32_t chosen = columns[0][0];
    const auto at = std::find_if(sectors.begin(), sectors.end(), [chosen](const RUROZE_SECTOR_INFO* sector) {
        return ruroze_sector_position(*sector) == chosen;
    });
    RUROZE_CHECK(at != sectors.end(), "iter != sectors.end()");
    used_columns.push_back((*at)->x);
    return take(sectors, at);
}

const RUROZE_SECTOR_INFO* search_secondary_column_sector(RUROZE_SECTOR_LIST& sectors, const RUROZE_SECTOR_INFO* primary,
                                                         bool same_type, bool pr, uint32_t pr_index) {
    check_secondary_search(sectors, primary, pr, pr_index);
    // A sector of the primary's type first, then any.
    for (const bool typed : {true, false}) {
        if (typed && !same_type) continue;
        for (auto at = sectors.begin(); at != sectors.end(); ++at) {
            const RUROZE_SECTOR_INFO* sector = *at;
            RUROZE_CHECK(sector != nullptr, "secondary != NULL");
            if (sector->x != primary->x) continue;
            if (typed && sector->sector_type != primary->sector_type) continue;
            if (pr && get_pr_cnt_group_index(sector->type_name) != pr_index) continue;
            return take(sectors, at);
        }
    }
    return nullptr;
}

const RUROZE_SECTOR_INFO* search_secondary_unique_column_sector(RUROZE_SECTOR_LIST& sectors,
                                                                const std::vector<uint16_t>& used_columns,
                                                                const RUROZE_SECTOR_INFO* primary, bool odd_column,
                                                                bool same_type, bool pr, uint32_t pr_index) {
    check_secondary_search(sectors, primary, pr, pr_index);
    std::map<uint16_t, uint32_t> column_size;
    for (const RUROZE_SECTOR_INFO* sector : sectors) {
        RUROZE_CHECK(sector != nullptr, "secondary != NULL");
        ++column_size[sector->x];
    }
    // The conditions weaken in this order, starting from the ones asked for.
    const struct {
        bool odd_column;
        bool same_type;
    } passes[] = {{true, true}, {true, false}, {false, true}, {false, false}};
    bool started = false;
    for (const auto& pass : passes) {
        started = started || (pass.odd_column == odd_column && pass.same_type == same_type);
        if (!started) continue;
        for (auto at = sectors.begin(); at != sectors.end(); ++at) {
            const RUROZE_SECTOR_INFO* sector = *at;
            if (is_used(used_columns, sector->x)) continue;
            if (pass.odd_column && column_size[sector->x] % 2 == 0) continue;
            if (pass.same_type && sector->sector_type != primary->sector_type) continue;
            if (pr && get_pr_cnt_group_index(sector->type_name) != pr_index) continue;
            return take(sectors, at);
        }
    }
    return nullptr;
}

uint32_t find_sector_position_in_group(const std::vector<uint32_t>& group, uint32_t position) {
    RUROZE_CHECK(!group.empty(), "group.size()");
    const auto at = std::find(group.begin(), group.end(), position);
    RUROZE_CHECK(at != group.end(), "iter != group.end()");
    return uint32_t(at - group.begin());
}
