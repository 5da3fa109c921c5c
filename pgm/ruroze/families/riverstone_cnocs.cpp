// How the second family spreads the sectors of one group over its CNOCs: at most four, each
// carrying a primary sector and maybe a secondary one.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/riverstone_columns.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t CNOC_COUNT = 4;
constexpr uint32_t MOST_SECTORS_PER_CNOC = 2;

using CNOC_LISTS = std::vector<uint32_t>[CNOC_COUNT];

// The two sectors of one CNOC while the pairs are being sorted; the pointers are borrowed from the
// sector list and not owned.
struct SECTOR_PAIR {
    const RUROZE_SECTOR_INFO* primary;
    const RUROZE_SECTOR_INFO* secondary;
};

void check_cnoc_count(uint32_t count, uint32_t max_cnoc, PGM_COMMON_XML_ENUM kind) {
    RUROZE_CHECKF(count >= 1 && count <= max_cnoc,
                  "Rivarstone valid CNOC count per sector group for data %s is between 1 and %d, but found %d",
                  PGM_COMMON_XML_ENUM_STRING[kind], max_cnoc, count);
}

// Two sectors per CNOC bound the group: with max_cnoc 4 it may hold 1 to 8 positions, with
// max_cnoc 1 just 1 or 2.
void check_group_entry(const std::vector<uint32_t>& group, uint32_t max_cnoc) {
    RUROZE_CHECK(max_cnoc >= 1 && max_cnoc <= CNOC_COUNT && !group.empty() &&
                     group.size() <= size_t(max_cnoc) * MOST_SECTORS_PER_CNOC,
                 "MAX_CNOC >= 1 && MAX_CNOC <= 4 && group.size() > 0 && DWORD(group.size()) <= DWORD(MAX_CNOC * 2)");
}

}  // namespace

// Translates a column style into its CNOC limit and PR grouping flag;
// RUROZE_GROUP_CNOC_PAIR_STYLE, for instance, gives 1 and true. For other styles it returns false
// and leaves both outputs as they were, so callers must set them beforehand.
bool ruroze_column_style(RUROZE_GROUP_STYLE style, uint32_t& max_cnoc, bool& pr_cnt_groups) {
    const struct {
        RUROZE_GROUP_STYLE style;
        uint32_t max_cnoc;
        bool pr_cnt_groups;
    } styles[] = {{RUROZE_GROUP_COLUMN_STYLE, 4, false},
                  {RUROZE_GROUP_COLUMN_PAIR_STYLE, 4, true},
                  {RUROZE_GROUP_CNOC_STYLE, 1, false},
                  {RUROZE_GROUP_CNOC_PAIR_STYLE, 1, true}};
    for (const auto& row : styles) {
        if (row.style != style) continue;
        max_cnoc = row.max_cnoc;
        pr_cnt_groups = row.pr_cnt_groups;
        return true;
    }
    return false;
}

// Flattens the CNOC lists into load order. With count 2 and lists {a, b} and {c}, positions gains
// a, b, c and indices gains 0, 0, 1, so the two stay parallel. Both are appended to, not cleared.
void append_cnoc_positions(const std::vector<uint32_t> (&cnoc)[4], uint32_t count, std::vector<uint32_t>& positions,
                           std::vector<uint32_t>* indices) {
    for (uint32_t i = 0; i < CNOC_COUNT; ++i) {
        // Lists are used from the first without gaps; anything found beyond count means that the
        // count and the lists disagree.
        if (i >= count) {
            RUROZE_CHECK(cnoc[i].empty(), "cnoc[i].size() == 0");
            continue;
        }
        RUROZE_CHECK(!cnoc[i].empty() && cnoc[i].size() <= MOST_SECTORS_PER_CNOC,
                     "cnoc[i].size() >= 1 && cnoc[i].size() <= 2");
        for (const uint32_t position : cnoc[i]) {
            positions.push_back(position);
            if (indices != nullptr) indices->push_back(i);
        }
    }
}

uint32_t RUROZE_RIVERSTONE::convert_sectors_into_cnocs(std::vector<const RUROZE_SECTOR_INFO*>& sectors,
                                                       uint32_t max_cnoc, PGM_COMMON_XML_ENUM kind,
                                                       std::vector<uint32_t> (&cnoc)[4], bool pr) {
    // The lists must arrive empty because sectors are appended to them, and leftovers would be
    // counted as part of this group.
    RUROZE_CHECK(max_cnoc >= 1 && max_cnoc <= CNOC_COUNT && !sectors.empty(),
                 "MAX_CNOC >= 1 && MAX_CNOC <= 4 && sectors.size() > 0");
    for (const auto& list : cnoc) RUROZE_CHECK(list.empty(), "cnoc[i].size() == 0");

    // The used columns and the PR group index live across the rounds, so that later searches take
    // account of the sectors already picked.
    std::vector<uint16_t> used_columns;
    // Starts as no group, yet with pr set it must match the first primary's group right after the
    // first search, which therefore has to fill it in.
    uint32_t pr_index = RUROZE_NO_PR_CNT_GROUP;
    std::vector<SECTOR_PAIR> same_column;
    std::vector<SECTOR_PAIR> cross_column;
    std::vector<const RUROZE_SECTOR_INFO*> singles;
    std::vector<const RUROZE_SECTOR_INFO*> split_singles;
    uint32_t count = 0;
    while (!sectors.empty() && count < max_cnoc) {
        const RUROZE_SECTOR_INFO* primary = search_unique_column_sector(sectors, used_columns, pr, pr_index);
        // Sectors may be left in the list here, and that is no failure by itself: the caller sees
        // what remains. If the very first round finds nothing, count stays 0 and the check after
        // the loop fails.
        if (primary == nullptr) break;
        RUROZE_CHECK(!pr || get_pr_cnt_group_index(primary->type_name) == pr_index,
                     "!pr || primary == NULL || get_pr_cnt_group_index(primary->sector_type_name) == "
                     "PR_CNT_GROUPS_INDEX");
        // A secondary from the primary's column, else from another one; the last sector stays alone.
        const RUROZE_SECTOR_INFO* secondary = nullptr;
        bool same = false;
        // The primary has already left the list, so an empty list means that there is nothing to
        // pair it with.
        if (!sectors.empty()) {
            secondary = search_secondary_column_sector(sectors, primary, true, pr, pr_index);
            same = secondary != nullptr;
            if (!same)
                secondary =
                    search_secondary_unique_column_sector(sectors, used_columns, primary, true, true, pr, pr_index);
        }
        if (secondary == nullptr) {
            // Pairs are kept by kind because only cross-column ones may be split later.
            singles.push_back(primary);
        } else {
            (same ? same_column : cross_column).push_back({primary, secondary});
        }
        RUROZE_CHECK(!pr || secondary == nullptr || get_pr_cnt_group_index(secondary->type_name) == pr_index,
                     "!pr || secondary == NULL || get_pr_cnt_group_index(secondary->sector_type_name) == "
                     "PR_CNT_GROUPS_INDEX");
        ++count;
    }
    check_cnoc_count(count, max_cnoc, kind);

    // Spare CNOCs take the two sectors of a cross-column pair apart; a same-column pair stays whole.
    const auto needed = [&] {
        return same_column.size() + cross_column.size() + singles.size() + split_singles.size();
    };
    // Each split replaces one pair by two lone sectors and so adds exactly one CNOC, which keeps
    // the total within max_cnoc. With max_cnoc 4, two cross-column pairs and one single need 3;
    // splitting the last pair gives 4 and the other pair stays whole.
    while (needed() < max_cnoc && !cross_column.empty()) {
        split_singles.push_back(cross_column.back().primary);
        split_singles.push_back(cross_column.back().secondary);
        cross_column.pop_back();
    }

    uint32_t filled = 0;
    const auto fill = [&](std::initializer_list<const RUROZE_SECTOR_INFO*> members) {
        // Checked before the write: max_cnoc is at most 4, so filled cannot run past the array.
        check_cnoc_count(filled + 1, max_cnoc, kind);
        for (const RUROZE_SECTOR_INFO* sector : members) cnoc[filled].push_back(ruroze_sector_position(*sector));
        ++filled;
    };
    // This order puts CNOCs with two sectors ahead of those with one. The index given here is what
    // callers later see as the sector's CNOC, so reordering these loops changes where sectors
    // load.
    for (const SECTOR_PAIR& pair : same_column) fill({pair.primary, pair.secondary});
    for (const SECTOR_PAIR& pair : cross_column) fill({pair.primary, pair.secondary});
    for (const RUROZE_SECTOR_INFO* sector : split_singles) fill({sector});
    for (const RUROZE_SECTOR_INFO* sector : singles) fill({sector});
    check_cnoc_count(filled, max_cnoc, kind);
    // May exceed the number of rounds above, since each split pair takes a second CNOC.
    return filled;
}

uint32_t RUROZE_RIVERSTONE::convert_group_into_cnocs(const std::vector<uint32_t>& group, uint32_t max_cnoc,
                                                     PGM_COMMON_XML_ENUM kind, std::vector<uint32_t> (&cnoc)[4],
                                                     bool pr) {
    check_group_entry(group, max_cnoc);
    const char* name = PGM_COMMON_XML_ENUM_STRING[kind];
    RUROZE_CHECK(m_database->get_data_cnt_sector_info(name) != nullptr, "cnt_sector_info != NULL");
    std::vector<const RUROZE_SECTOR_INFO*> sectors;
    for (const uint32_t position : group) {
        // A position packs x in the low 16 bits and y in the high 16: 0x00030005 is x5 y3.
        const uint16_t x = position & 0xFFFF;
        const uint16_t y = position >> 16;
        const RUROZE_SECTOR_INFO* sector = m_database->get_sector_info(x, y);
        // Repeats are found by comparing sector pointers. Let through, a repeated sector would be
        // placed twice and load twice in the group.
        RUROZE_CHECKF(std::find(sectors.begin(), sectors.end(), sector) == sectors.end(),
                      "Duplicated sector x%dy%d per sector group is detected", x, y);
        sectors.push_back(sector);
    }

    const uint32_t count = convert_sectors_into_cnocs(sectors, max_cnoc, kind, cnoc, pr);
    check_cnoc_count(count, max_cnoc, kind);
    // Unlike a caller that can put leftovers into a further group, a fixed group has nowhere else
    // to place them, so it fails and names each one.
    if (!sectors.empty()) {
        std::string left;
        for (const RUROZE_SECTOR_INFO* sector : sectors)
            left += (left.empty() ? "x" : ", x") + std::to_string(sector->x) + "y" + std::to_string(sector->y);
        RUROZE_FAILF("Not enough CNOC to group sector(s) [%s] for data %s", left.c_str(), name);
    }
    return count;
}

std::vector<std::vector<uint32_t>> RUROZE_RIVERSTONE::get_group_order_and_direction(const std::vector<uint32_t>& group,
                                                                                    uint32_t max_cnoc,
                                                                                    PGM_COMMON_XML_ENUM kind, bool pr) {
    check_group_entry(group, max_cnoc);
    // A fresh array for each call meets the rule that the lists start out empty.
    CNOC_LISTS cnoc;
    const uint32_t count = convert_group_into_cnocs(group, max_cnoc, kind, cnoc, pr);
    check_cnoc_count(count, max_cnoc, kind);
    std::vector<std::vector<uint32_t>> order_and_direction(2);
    // Every position was placed and duplicates were refused, so both lists end up as long as the
    // group.
    append_cnoc_positions(cnoc, count, order_and_direction[0], &order_and_direction[1]);
    return order_and_direction;
}
