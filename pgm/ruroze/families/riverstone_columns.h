#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/database.h"

// The second family's search for the sectors that share a CNOC of a group: a primary sector from a
// column that the group has not used yet and, where one fits, a secondary sector from the same
// column or from another one. Sector lists belong to the caller, the records to the database; a
// search removes the sector that it returns and keeps the order of the others.

using RUROZE_SECTOR_LIST = std::vector<const RUROZE_SECTOR_INFO*>;
using RUROZE_COLUMN_LIST = std::vector<std::vector<uint32_t>>;

// No PR CNT group chosen yet; the only index allowed without PR grouping.
constexpr uint32_t RUROZE_NO_PR_CNT_GROUP = 0xFFFFFFFF;

// (y << 16) | x.
inline uint32_t ruroze_sector_position(const RUROZE_SECTOR_INFO& sector) {
    return uint32_t(sector.y) << 16 | sector.x;
}

// The PR CNT group of a sector type: PR sectors of different groups never share a sector group.
// The index of the first group that names the type, else the number of groups.
uint32_t get_pr_cnt_group_index(const std::string& sector_type_name);

// Columns in the order of their x's first occurrence, each in list order.
RUROZE_COLUMN_LIST divide_group_per_columns(const std::vector<uint32_t>& positions);
// Largest first, ties in input order; empty columns are dropped.
RUROZE_COLUMN_LIST reorder_columns_by_size(RUROZE_COLUMN_LIST columns);

// The first listed sector of the largest column not in used_columns (whose list it joins), or null.
// With pr the first candidate fixes pr_index, and only sectors of that PR CNT group are candidates.
const RUROZE_SECTOR_INFO* search_unique_column_sector(RUROZE_SECTOR_LIST& sectors, std::vector<uint16_t>& used_columns,
                                                      bool pr, uint32_t& pr_index);
// The first sector of the primary's column, of the primary's type where there is one, or null.
const RUROZE_SECTOR_INFO* search_secondary_column_sector(RUROZE_SECTOR_LIST& sectors, const RUROZE_SECTOR_INFO* primary,
                                                         bool same_type, bool pr, uint32_t pr_index);
// The first sector of an unused column, preferring columns with an odd number of listed sectors and
// then sectors of the primary's type, or null.
const RUROZE_SECTOR_INFO* search_secondary_unique_column_sector(RUROZE_SECTOR_LIST& sectors,
                                                                const std::vector<uint16_t>& used_columns,
                                                                const RUROZE_SECTOR_INFO* primary, bool odd_column,
                                                                bool same_type, bool pr, uint32_t pr_index);

// The index of the position's first occurrence in the group.
uint32_t find_sector_position_in_group(const std::vector<uint32_t>& group, uint32_t position);

// The positions of the first count CNOCs, CNOC by CNOC, appended to positions and, where indices is
// given, each one's CNOC index to indices. A used CNOC holds one or two positions and the lists after
// the used ones are empty; anything else is an internal error.
void append_cnoc_positions(const std::vector<uint32_t> (&cnoc)[4], uint32_t count, std::vector<uint32_t>& positions,
                           std::vector<uint32_t>* indices);

// The column styles: false for any other style; else the CNOCs a group may use and whether the
// sectors of one group share a PR CNT group.
bool ruroze_column_style(RUROZE_GROUP_STYLE style, uint32_t& max_cnoc, bool& pr_cnt_groups);
