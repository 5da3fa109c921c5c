/*
 * Checks how sectors are divided into groups, by giving fixed layouts, hand-built sector lists and
 * seeded random layouts to the assembler and to the free column searches and comparing whole
 * results. A position travels as one 32-bit number, with the column x in the low 16 bits and the
 * row y in the high 16. Automatic grouping picks a style, and the column styles then place sectors
 * in CNOCs of one or two. A group fixed by the caller goes through a separate check that refuses
 * what does not fit. Errors are compared by their text, and an empty text means that the call
 * succeeded.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "device/random_layouts.h"
#include "families/riverstone_fixture.h"
#include "host/fbgen/fbgen_layout.h"
#include "pgm/ruroze/families/riverstone_columns.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using GROUPS = RUROZE_SECTOR_GROUPS;
using RiverstoneGrouping = RiverstoneAssembler;

// The comparison is of nested vectors, so the order of the groups and of the sectors inside a
// group is part of what is fixed here, not just the membership. The long lists cover 7 columns by
// 3 rows: the CRAM row holds 8 + 8 + 5 = 21 sectors, and the BBUS and CRAM_HIPI rows hold the same
// 21 in other orders.
TEST_F(RiverstoneGrouping, GroupsRq6ByEachStyle) {
    const struct {
        const char* what;
        PGM_COMMON_XML_ENUM kind;
        bool pr;
        // False in each of these rows; the random layouts pass true in the same place to get the
        // CNOC test order of BBUS.
        bool cnoc4;
        // NOT_GIVEN leaves the choice to the kind and to pr. A given style wins over both, which
        // is how BBUS comes out as one sector a group in one row and as a single group in another.
        RUROZE_GROUP_STYLE style;
        // Traced for CRAM, whose group has room for four CNOCs of two: columns 0 and 1 give rows 0
        // and 1, columns 2 and 3 give rows 0 and 2, and the first group is full. The second takes
        // pairs of columns 4, 5 and 6, then joins the leftovers (2, 1) and (3, 1) across columns.
        // Five sectors remain for the third, so not all of its CNOCs hold two.
        GROUPS groups;
    } cases[] = {
        {"CRAM: same-column pairs first, a split pair spreading over spare CNOCs",
         PGM_COMMON_XML_ENUM_CRAM,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         {{at(0, 0), at(0, 1), at(1, 0), at(1, 1), at(2, 0), at(2, 2), at(3, 0), at(3, 2)},
          {at(4, 0), at(4, 1), at(5, 0), at(5, 1), at(6, 0), at(6, 1), at(2, 1), at(3, 1)},
          {at(0, 2), at(5, 2), at(1, 2), at(4, 2), at(6, 2)}}},
        {"IO_CSR: one CNOC a group, a column's pair",
         PGM_COMMON_XML_ENUM_IO_CSR,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         {{at(0, 0), at(0, 1)}, {at(1, 0), at(1, 1)}, {at(2, 0), at(2, 1)}, {at(3, 0), at(3, 1)}}},
        {"ESRAM_BBUS: a sector a group",
         PGM_COMMON_XML_ENUM_ESRAM_BBUS,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         {{at(0, 0)}, {at(1, 0)}}},
        {"an explicit style 1 for BBUS, row by row",
         PGM_COMMON_XML_ENUM_BBUS,
         false,
         false,
         RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE,
         {{at(0, 0)}, {at(1, 0)}, {at(2, 0)}, {at(3, 0)}, {at(4, 0)}, {at(5, 0)}, {at(6, 0)},
          {at(0, 1)}, {at(1, 1)}, {at(2, 1)}, {at(3, 1)}, {at(4, 1)}, {at(5, 1)}, {at(6, 1)},
          {at(0, 2)}, {at(1, 2)}, {at(2, 2)}, {at(3, 2)}, {at(4, 2)}, {at(5, 2)}, {at(6, 2)}}},
        {"BBUS: one group, type by type, column by column",
         PGM_COMMON_XML_ENUM_BBUS,
         true,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         {{at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(4, 0), at(4, 1), at(5, 0), at(5, 1), at(5, 2), at(2, 0),
           at(2, 2), at(2, 1), at(3, 1), at(6, 0), at(6, 1), at(6, 2), at(1, 2), at(3, 0), at(3, 2), at(4, 2)}}},
        {"PR CRAM_HIPI: one CNOC and one PR CNT group a group, fixed by its first candidate",
         PGM_COMMON_XML_ENUM_CRAM_HIPI,
         true,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         {{at(0, 0), at(0, 1)},
          {at(1, 0), at(1, 1)},
          {at(2, 0), at(2, 2)},
          {at(4, 0), at(4, 1)},
          {at(5, 0), at(5, 1)},
          {at(3, 0), at(3, 2)},
          {at(6, 0), at(6, 1)},
          {at(2, 1), at(3, 1)},
          {at(0, 2), at(5, 2)},
          {at(1, 2), at(4, 2)},
          {at(6, 2)}}},
    };
    // The empty filter in the call means no restriction, so the whole layout is grouped. A
    // mismatch does not end the loop, hence the row's text in the message.
    for (const auto& c : cases)
        EXPECT_EQ(assembler->get_sector_group(c.kind, c.pr, true, false, c.cnoc4, c.style, {}, 2, false), c.groups)
            << c.what;
}

// Style 1 is asked for explicitly, so the result does not depend on the choice of a style. What is
// tested is that a record must carry the same coordinates as the place it is stored at.
TEST_F(RiverstoneGrouping, RefusesALayoutWhoseSectorsAreOutOfPlace) {
    // This points at the database's own record for (1, 0), not at a copy: what is written through
    // it is seen by the next grouping.
    RUROZE_SECTOR_INFO* sector = assembler->m_database->get_sector_info("SECTOR", 1, 0);
    // Groups anew on each call, so the same helper reports the state of the record after each edit
    // below.
    const auto error = [&] {
        return error_of([&] {
            assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, false, false, false,
                                        RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE, {}, 2, false);
        });
    };
    sector->x = 2;
    EXPECT_EQ(error(), "cnt_sector_info->sectors[index].x == x");
    // Putting x back before y is changed leaves one wrong coordinate at a time, so the message
    // shows which of the two checks refused the record.
    sector->x = 1;
    sector->y = 1;
    EXPECT_EQ(error(), "cnt_sector_info->sectors[index].y == y");
    // With both coordinates back in place the same call succeeds, which shows that the two edits
    // alone caused the errors.
    sector->y = 0;
    EXPECT_EQ(error(), "");
}

// With no style given, CRAM, ERAM and CRAM_HIPI move to the pair form of their style under PR,
// while the two bus kinds get their single style. The last row shows that a given style is
// returned as it is, even one that the grouping itself then refuses.
TEST_F(RiverstoneGrouping, ChoosesAStyleByKindAndPr) {
    const struct {
        PGM_COMMON_XML_ENUM kind;
        bool pr;
        // The style asked for; the field after it is the one that must come back.
        RUROZE_GROUP_STYLE style;
        RUROZE_GROUP_STYLE chosen;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_CRAM, false, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_COLUMN_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM, true, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_COLUMN_PAIR_STYLE},
        {PGM_COMMON_XML_ENUM_REGSCAN, false, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_COLUMN_STYLE},
        {PGM_COMMON_XML_ENUM_ERAM, true, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_COLUMN_PAIR_STYLE},
        {PGM_COMMON_XML_ENUM_BBUS, true, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE},
        {PGM_COMMON_XML_ENUM_ESRAM_BBUS, true, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM_HIPI, false, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_CNOC_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM_HIPI, true, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_CNOC_PAIR_STYLE},
        {PGM_COMMON_XML_ENUM_SALTO_CSR, false, RUROZE_GROUP_STYLE_NOT_GIVEN, RUROZE_GROUP_CNOC_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM, false, RUROZE_GROUP_PER_DIRECTION_STYLE, RUROZE_GROUP_PER_DIRECTION_STYLE},
    };
    // Both values of the last argument must give the same answer for these rows. The random
    // layouts rely on this when they ask for a style once with false and once with true.
    for (const auto& c : cases)
        for (const bool mix : {false, true})
            EXPECT_EQ(assembler->get_sector_grouping_style(c.kind, c.pr, c.style, mix), c.chosen)
                << PGM_COMMON_XML_ENUM_STRING[c.kind] << " pr " << c.pr;

    // Choosing a style does not check that groups can be built with it: the per-direction style
    // passes the selection above and fails here, where the groups would be made. The message gives
    // the style by its number, 3.
    EXPECT_THAT(error_of([&] {
                    assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false,
                                                RUROZE_GROUP_PER_DIRECTION_STYLE, {}, 2, false);
                }),
                HasSubstr("Unsupported CRAM data grouping style 3 for auto-creation"));
}

// The filter lists (5, 2) first, yet the result begins with (1, 0) and (1, 1), because the filter
// selects from the family's order and does not set one. The unknown position (9, 9) is passed over
// without an error.
TEST_F(RiverstoneGrouping, FiltersAndTestDirections) {
    // A filter keeps its sectors in the family's order; positions of no sector change nothing.
    EXPECT_EQ(
        assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false, RUROZE_GROUP_STYLE_NOT_GIVEN,
                                    {at(5, 2), at(1, 0), at(1, 1), at(9, 9)}, 2, false),
        (GROUPS{{at(1, 0), at(1, 1), at(5, 2)}}));
    // A filter that matches no sector gives no groups at all. It is neither a list holding one
    // empty group nor the same as an empty filter, which lets the whole layout through.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_IO_CSR, false, true, false, false,
                                          RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {at(9, 9)}, 2, false),
              GROUPS{});
    // PR asked of style 2 changes nothing.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_IO_CSR, true, true, false, false,
                                          RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, 2, false),
              assembler->get_sector_group(PGM_COMMON_XML_ENUM_IO_CSR, false, true, false, false,
                                          RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, 2, false));
}

// Tile kinds group the AIB sectors that carry a tile, whatever was asked before: every style stamps
// the tiles first.
TEST_F(RiverstoneGrouping, TileKindsStampTheirSectorsFirst) {
    // Five of the six AIB positions get a tile and (1, 2) does not, so (1, 2) must be absent
    // below. Column 0 has three tiles: two make a pair and (0, 2) is left with a group of its own.
    for (const auto& [x, y] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}})
        set_tile(x, y, 3);
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_SALTO_CSR, false, true, true, false,
                                          RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false),
              (GROUPS{{at(0, 0), at(0, 1)}, {at(1, 0), at(1, 1)}, {at(0, 2)}}));
    // After a reset only the tiles known again are stamped, for every style.
    assembler->m_database->reset_salto_info();
    // From here on (1, 2) is the one sector with a tile. If marks of the five earlier tiles
    // outlived the reset, they would show up as further sectors in the two results below.
    set_tile(1, 2, 4);
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_KRMM2, false, true, true, false,
                                          RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE, {}, 2, false),
              (GROUPS{{at(1, 2)}}));
    // The style that puts all sectors in one group is tested apart from style 1, since both have
    // to refresh the tile marks before they pick sectors.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_HIP_KRMM, false, true, true, false,
                                          RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, 2, false),
              (GROUPS{{at(1, 2)}}));
    // Without the tile condition every AIB sector is grouped.
    EXPECT_EQ(assembler
                  ->get_sector_group(PGM_COMMON_XML_ENUM_AIB_CSR, false, true, false, false,
                                     RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false)
                  .size(),
              3u);
}

// Sector records of the column searches: (x, y, type index, type name).
struct SECTORS {
    // Owns the records. They are held by pointer, so their addresses stay the same while the
    // vector grows and after a search has taken an entry out of the list.
    std::vector<std::unique_ptr<RUROZE_SECTOR_INFO>> records;
    // Points into records without owning them. The searches shorten this list, and the records
    // stay alive for the comparisons that follow.
    RUROZE_SECTOR_LIST list;

    SECTORS(std::initializer_list<std::tuple<uint16_t, uint16_t, uint8_t, const char*>> sectors) {
        for (const auto& [x, y, type, name] : sectors) {
            auto record = std::make_unique<RUROZE_SECTOR_INFO>();
            record->x = x;
            record->y = y;
            record->sector_type = type;
            record->type_name = name;
            record->dir = RUROZE_DIRECTION_WEST;
            // The raw pointer has to be taken before the move in the next statement, which leaves
            // record empty.
            list.push_back(record.get());
            records.push_back(std::move(record));
        }
    }
    // Counts in the order of construction, whatever has left the list since: s[6] stays the
    // seventh sector written down.
    const RUROZE_SECTOR_INFO* operator[](size_t i) const { return records[i].get(); }
};

// The calls build on one another: used, the PR group index and the lists carry over from one
// search to the next unless the test resets them.
TEST(RiverstoneColumns, SplitsOrdersAndSearchesColumns) {
    // 0x10003 is column 3, row 1 and 0x20001 is column 1, row 2, so these five positions make
    // three columns.
    const std::vector<uint32_t> positions = {3, 1, 0x10003, 2, 0x20001};
    const RUROZE_COLUMN_LIST columns = divide_group_per_columns(positions);
    // Larger columns come first. Columns 3 and 1 both hold two positions and keep the order in
    // which they first appear, and column 2 with its single position comes last.
    EXPECT_EQ(columns, (RUROZE_COLUMN_LIST{{3, 0x10003}, {1, 0x20001}, {2}}));
    // Reordering drops the empty column and, as above, leaves columns of equal size in their given
    // order.
    EXPECT_EQ(reorder_columns_by_size({{2}, {}, {3, 0x10003}, {1, 0x20001}}),
              (RUROZE_COLUMN_LIST{{3, 0x10003}, {1, 0x20001}, {2}}));
    // Two PR CNT groups are told apart by type name: apls and afs share group 0, pls is group 1.
    // The empty name falls into group 1 as well and is not an error.
    EXPECT_EQ(get_pr_cnt_group_index("apls"), 0u);
    EXPECT_EQ(get_pr_cnt_group_index("afs"), 0u);
    EXPECT_EQ(get_pr_cnt_group_index("pls"), 1u);
    EXPECT_EQ(get_pr_cnt_group_index(""), 1u);
    // The value 5 stands at indices 0 and 2, and the first of them is returned.
    EXPECT_EQ(find_sector_position_in_group({5, 7, 5}, 5), 0u);
    // A position that is not in the group is an error, not a special index, so a caller needs no
    // test for "not found".
    EXPECT_THAT(error_of([] { find_sector_position_in_group({5}, 6); }), HasSubstr("iter != group.end()"));

    // The primary is the first listed sector of the largest column.
    SECTORS s = {{0, 0, 1, "fs"}, {0, 1, 1, "fs"}, {0, 2, 1, "fs"}, {1, 0, 1, "fs"}, {1, 1, 1, "fs"},
                 {1, 2, 1, "fs"}, {2, 1, 1, "fs"}, {2, 0, 1, "fs"}, {2, 2, 1, "fs"}, {2, 3, 1, "fs"}};
    std::vector<uint16_t> used;
    // Searches without PR must be given the no-group value; a real group index belongs to PR
    // searches alone.
    uint32_t none = RUROZE_NO_PR_CNT_GROUP;
    // Columns 0 and 1 hold three sectors and column 2 holds four, so column 2 wins. Its first
    // listed sector is (2, 1), which is s[6]; the lower row of (2, 0) does not matter.
    EXPECT_EQ(search_unique_column_sector(s.list, used, false, none), s[6]);
    // The search itself records the column it took from, which keeps the next search away from it.
    EXPECT_THAT(used, ElementsAre(2));
    // Every column used: nothing, and nothing changes.
    used = {0, 1, 2};
    EXPECT_EQ(search_unique_column_sector(s.list, used, false, none), nullptr);
    // Ten sectors less the one taken by the first search. The search that returned null removed
    // none.
    EXPECT_EQ(s.list.size(), 9u);

    // Secondaries: the primary's type first, then any type of its column.
    SECTORS t = {{4, 0, 1, "fs"},   {4, 1, 2, "apls"}, {5, 0, 2, "apls"}, {5, 1, 2, "apls"},
                 {6, 0, 2, "apls"}, {6, 1, 2, "apls"}, {6, 2, 2, "apls"}};
    // The primary has already been taken when a secondary is looked for, so it must not be in the
    // list. t[0] can still be passed, as its record lives on.
    t.list.erase(t.list.begin());
    // The primary is of type 1 and what is left of column 4 is of type 2, so the second step, any
    // type of the column, finds t[1]. In the searches of other columns below, "odd" is about how
    // many sectors a column holds: column 6 has three and is preferred to column 5, which has two.
    EXPECT_EQ(search_secondary_column_sector(t.list, t[0], true, false, none), t[1]);
    // Another column: an odd one before an earlier even one.
    EXPECT_EQ(search_secondary_unique_column_sector(t.list, {4}, t[0], true, true, false, none), t[4]);
    // Without an odd column of the type, any column of the type.
    EXPECT_EQ(search_secondary_unique_column_sector(t.list, {4, 6}, t[0], true, true, false, none), t[2]);
    EXPECT_THAT(error_of([&] { search_secondary_column_sector(t.list, t[0], true, true, none); }),
                HasSubstr("(pr && pr_index != DWORD(-1)) || (!pr && pr_index == DWORD(-1))"));

    // PR: the first candidate fixes the PR CNT group.
    SECTORS p = {{0, 0, 3, "afs"}, {1, 0, 4, "pls"}, {1, 1, 4, "pls"}, {2, 0, 2, "apls"}};
    // Starts without a group; the first PR search writes the group it settles on into this
    // variable, and later searches are bound to it.
    uint32_t index = RUROZE_NO_PR_CNT_GROUP;
    used.clear();
    // Column 1 is the largest with two pls sectors, but the first listed sector is afs and fixes
    // group 0. That rules column 1 out, and p[0] comes back.
    EXPECT_EQ(search_unique_column_sector(p.list, used, true, index), p[0]);
    EXPECT_EQ(index, 0u);
    // The next one is p[3]: apls belongs to group 0 too, while the pls sectors are still passed
    // over.
    EXPECT_EQ(search_unique_column_sector(p.list, used, true, index), p[3]);
    SECTORS q = {{1, 0, 4, "pls"}, {0, 0, 3, "afs"}, {0, 1, 3, "afs"}};
    // Both the index and the used columns have to be reset, or the second list would be searched
    // under the group and columns of the first.
    index = RUROZE_NO_PR_CNT_GROUP;
    used.clear();
    EXPECT_EQ(search_unique_column_sector(q.list, used, true, index), q[0]);
    EXPECT_EQ(index, 1u);
    // What is left is afs, of group 0, while the index is 1. Column 0 is unused, so it is the PR
    // group that makes this search come back empty.
    EXPECT_EQ(search_unique_column_sector(q.list, used, true, index), nullptr);
}

TEST(RiverstoneColumns, ColumnStylesTakeFourOrOneCnocsAndPrGroupsForTheirPairForms) {
    const struct {
        RUROZE_GROUP_STYLE style;
        // The expected return value, telling whether the style places sectors by columns. The two
        // values after it are output arguments.
        bool columns;
        uint32_t max_cnoc;
        bool pr_cnt_groups;
    } cases[] = {
        {RUROZE_GROUP_COLUMN_STYLE, true, 4, false},
        {RUROZE_GROUP_COLUMN_PAIR_STYLE, true, 4, true},
        {RUROZE_GROUP_CNOC_STYLE, true, 1, false},
        {RUROZE_GROUP_CNOC_PAIR_STYLE, true, 1, true},
        {RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE, false, 0, false},
        {RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, false, 0, false},
    };
    for (const auto& c : cases) {
        // Fresh outputs for each row, so a value left by the row before cannot pass for a result.
        uint32_t max_cnoc = 0;
        bool pr_cnt_groups = false;
        EXPECT_EQ(ruroze_column_style(c.style, max_cnoc, pr_cnt_groups), c.columns) << c.style;
        // For the two styles that do not go by columns the outputs are not compared; the 0 and
        // false in their rows just fill the fields.
        if (!c.columns) continue;
        EXPECT_EQ(max_cnoc, c.max_cnoc) << c.style;
        EXPECT_EQ(pr_cnt_groups, c.pr_cnt_groups) << c.style;
    }
}

using RiverstoneCnocs = RiverstoneAssembler;

// A CNOC takes at most two sectors. Two sectors of different columns share one when there is a
// single CNOC, and take one each when four are allowed.
TEST_F(RiverstoneCnocs, SpreadsSectorsOverTheCnocs) {
    using CNOCS = std::vector<std::vector<uint32_t>>;
    const struct {
        const char* what;
        uint32_t max_cnoc;
        // Given in list order. The eight sectors of the fourth case come row by row, and the
        // expected result still pairs them by column.
        std::vector<std::tuple<uint16_t, uint16_t>> sectors;
        // Expected contents of the CNOCs in use. In the last case column 0 has three sectors for
        // one CNOC: two are taken and (0, 2) appears in no result.
        CNOCS cnocs;
    } cases[] = {
        {"one CNOC: a cross-column pair", 1, {{0, 0}, {1, 0}}, {{at(0, 0), at(1, 0)}}},
        {"four CNOCs: the pair split", 4, {{0, 0}, {1, 0}}, {{at(0, 0)}, {at(1, 0)}}},
        {"three columns: a split pair and a single", 4, {{0, 0}, {1, 0}, {2, 0}}, {{at(0, 0)}, {at(1, 0)}, {at(2, 0)}}},
        {"four columns of two",
         4,
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}},
         {{at(0, 0), at(0, 1)}, {at(1, 0), at(1, 1)}, {at(2, 0), at(2, 1)}, {at(3, 0), at(3, 1)}}},
        {"one column of three in one CNOC", 1, {{0, 0}, {0, 1}, {0, 2}}, {{at(0, 0), at(0, 1)}}},
    };
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<RUROZE_SECTOR_INFO>> records;
        RUROZE_SECTOR_LIST list;
        for (const auto& [x, y] : c.sectors) {
            records.push_back(std::make_unique<RUROZE_SECTOR_INFO>());
            records.back()->x = x;
            records.back()->y = y;
            records.back()->type_name = "fs";
            list.push_back(records.back().get());
        }
        // Four slots whatever the limit is, and empty at the start, since the conversion refuses
        // slots that already hold something.
        std::vector<uint32_t> cnoc[4];
        const uint32_t count =
            assembler->convert_sectors_into_cnocs(list, c.max_cnoc, PGM_COMMON_XML_ENUM_CRAM, cnoc, false);
        EXPECT_EQ(count, c.cnocs.size()) << c.what;
        EXPECT_EQ(CNOCS(cnoc, cnoc + count), c.cnocs) << c.what;
        // Slots from the count upwards must be untouched, as append_cnoc_positions refuses a
        // filled slot above its count.
        for (uint32_t i = count; i < 4; ++i) EXPECT_TRUE(cnoc[i].empty()) << c.what;
    }
}

// The expected texts are the failed conditions themselves, so a changed condition in the searches
// changes these strings too. Refused calls must leave one.list as it was: a later call has to get
// past the check for an empty list.
TEST_F(RiverstoneCnocs, RefusesInputsOutsideTheSearchesLimits) {
    SECTORS one = {{0, 0, 1, "fs"}};
    RUROZE_SECTOR_LIST none;
    std::vector<uint16_t> used;
    uint32_t index = RUROZE_NO_PR_CNT_GROUP;
    const std::string entry = "MAX_CNOC >= 1 && MAX_CNOC <= 4 && sectors.size() > 0";
    const std::string group_entry =
        "MAX_CNOC >= 1 && MAX_CNOC <= 4 && group.size() > 0 && DWORD(group.size()) <= DWORD(MAX_CNOC * 2)";
    // The slots are passed as a reference to an array of four, so that the size stays part of the
    // type.
    const auto convert = [&](RUROZE_SECTOR_LIST& list, uint32_t max_cnoc, std::vector<uint32_t>(&cnoc)[4]) {
        return error_of(
            [&] { assembler->convert_sectors_into_cnocs(list, max_cnoc, PGM_COMMON_XML_ENUM_CRAM, cnoc, false); });
    };
    const auto order = [&](const std::vector<uint32_t>& group, uint32_t max_cnoc) {
        return error_of(
            [&] { assembler->get_group_order_and_direction(group, max_cnoc, PGM_COMMON_XML_ENUM_CRAM, false); });
    };
    std::vector<uint32_t> empty[4], used_cnoc[4], positions, indices;
    // The last slot is filled, far above what a single sector needs, to show that the whole array
    // is checked.
    used_cnoc[3] = {at(1, 0)};
    EXPECT_EQ(error_of([&] { search_unique_column_sector(none, used, false, index); }), "sectors.size() > 0");
    EXPECT_EQ(error_of([&] { search_secondary_column_sector(none, one[0], true, false, index); }),
              "sectors.size() > 0 && primary != NULL");
    EXPECT_EQ(error_of([&] { search_secondary_column_sector(one.list, nullptr, true, false, index); }),
              "sectors.size() > 0 && primary != NULL");
    // A null entry in the list is refused, not followed.
    RUROZE_SECTOR_LIST holes = {nullptr};
    EXPECT_EQ(error_of([&] { search_unique_column_sector(holes, used, false, index); }), "primary != NULL");
    EXPECT_EQ(error_of([&] { search_secondary_column_sector(holes, one[0], true, false, index); }),
              "secondary != NULL");
    EXPECT_EQ(error_of([&] { search_secondary_unique_column_sector(holes, used, one[0], true, true, false, index); }),
              "secondary != NULL");
    EXPECT_EQ(convert(none, 4, empty), entry);
    EXPECT_EQ(convert(one.list, 0, empty), entry);
    EXPECT_EQ(convert(one.list, 5, empty), entry);
    // The list and the limit are valid here, so the entry check passes and the filled slot 3 is
    // what gets refused.
    EXPECT_EQ(convert(one.list, 4, used_cnoc), "cnoc[i].size() == 0");
    EXPECT_EQ(order({}, 4), group_entry);
    EXPECT_EQ(order({at(0, 0)}, 0), group_entry);
    EXPECT_EQ(order({at(0, 0)}, 5), group_entry);
    // The upper bound is included: one CNOC takes 1 * 2 = 2 sectors.
    EXPECT_EQ(order({at(0, 0), at(1, 0)}, 1), "");
    // The CNOCs below the count hold one or two sectors, the others none.
    std::vector<uint32_t> three[4] = {{1, 2, 3}};
    EXPECT_EQ(error_of([&] { append_cnoc_positions(empty, 1, positions, &indices); }),
              "cnoc[i].size() >= 1 && cnoc[i].size() <= 2");
    EXPECT_EQ(error_of([&] { append_cnoc_positions(three, 1, positions, &indices); }),
              "cnoc[i].size() >= 1 && cnoc[i].size() <= 2");
    // Slot 0 now holds one sector and is valid for a count of 1. That leaves slot 3, which lies
    // above the count, as the reason for the error.
    used_cnoc[0] = {at(0, 0)};
    EXPECT_EQ(error_of([&] { append_cnoc_positions(used_cnoc, 1, positions, &indices); }), "cnoc[i].size() == 0");
}

// Unlike automatic grouping, which can open another group, a fixed group fails as soon as one
// sector finds no place. The last check shows the two lists returned on success: the pair of
// column 0 moves to the front on CNOC 0, then (3, 0) and (1, 0) follow in their given order on
// CNOCs 1 and 2.
TEST_F(RiverstoneCnocs, AFixedGroupMustFitWhole) {
    // Three sectors of column 4 fail even with four CNOCs, because two fill the column's CNOC and
    // the third may not open another for the same column. The PR rows differ in type alone: afs
    // with pls crosses the PR groups, apls with afs does not, and without PR the first mix is
    // accepted.
    const struct {
        const char* what;
        std::vector<uint32_t> group;
        uint32_t max_cnoc;
        bool pr;
        const char* error;
    } cases[] = {
        {"three of one column",
         {at(4, 0), at(4, 1), at(4, 2)},
         4,
         false,
         "Not enough CNOC to group sector(s) [x4y2] for data CRAM"},
        {"too many for one CNOC",
         {at(0, 0), at(1, 0), at(2, 0)},
         1,
         false,
         "MAX_CNOC >= 1 && MAX_CNOC <= 4 && group.size() > 0 && DWORD(group.size()) <= DWORD(MAX_CNOC * 2)"},
        {"nine",
         {at(0, 0), at(1, 0), at(2, 0), at(3, 0), at(4, 0), at(5, 0), at(6, 0), at(0, 1), at(1, 1)},
         4,
         false,
         "DWORD(group.size()) <= DWORD(MAX_CNOC * 2)"},
        {"a sector twice",
         {at(1, 1), at(2, 2), at(1, 1)},
         4,
         false,
         "Duplicated sector x1y1 per sector group is detected"},
        {"PR groups apart: afs and pls",
         {at(2, 1), at(3, 0)},
         4,
         true,
         "Not enough CNOC to group sector(s) [x3y0] for data CRAM"},
        {"PR groups together: apls and afs", {at(2, 0), at(6, 1)}, 4, true, ""},
        {"no PR grouping: afs and pls", {at(2, 1), at(3, 0)}, 4, false, ""},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(
            [&] { assembler->get_group_order_and_direction(c.group, c.max_cnoc, PGM_COMMON_XML_ENUM_CRAM, c.pr); });
        // An expected success needs an exact comparison: the empty text is a substring of any
        // message, so HasSubstr would accept every error.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
    // Load order and CNOC of each sector.
    EXPECT_EQ(assembler->get_group_order_and_direction({at(3, 0), at(0, 0), at(0, 1), at(1, 0)}, 4,
                                                       PGM_COMMON_XML_ENUM_CRAM, false),
              (std::vector<std::vector<uint32_t>>{{at(0, 0), at(0, 1), at(3, 0), at(1, 0)}, {0, 0, 1, 2}}));
}

// Random layouts of the second family: a sector layout of up to 8 x 5, an AIB array of 2 x 3 and an
// IO array of up to 4 x 2.
class RIVERSTONE_LAYOUTS : public ruroze_test::RANDOM_LAYOUTS {
public:
    // The same seed goes into the text of the failures, so the layout that failed can be picked
    // out.
    explicit RIVERSTONE_LAYOUTS(uint32_t seed) : ruroze_test::RANDOM_LAYOUTS(seed) {
        add("SECTOR", 8, 5, 7, 2, 2, true);
        add_exact("AIB", 2, 3, 5, 40, 20, false);
        add("IO", 4, 2, 3, 20, 10, false);
    }
};

// On random layouts every eligible sector is grouped once, and every automatic group is one that the
// family's own data-group check accepts, in any order.
TEST_F(RiverstoneGrouping, RandomLayoutsGroupEverySectorOnceInGroupsThatPassTheCheck) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        RIVERSTONE_LAYOUTS layouts(seed);
        use_generator(&layouts, "rq_random");
        // The assembler must not keep a generator that ends with this round.
        auto* self = this;
        // A local struct has no access to the test's this, hence the pointer handed in. Its
        // destructor also runs when an ASSERT leaves the test early, and it runs before layouts is
        // destroyed because it is declared later.
        struct RESTORE {
            decltype(self) test;
            ~RESTORE() { test->use_generator(&test->generator, "rq6"); }
        } restore{self};
        for (const PGM_COMMON_XML_ENUM kind :
             {PGM_COMMON_XML_ENUM_CRAM, PGM_COMMON_XML_ENUM_ERAM, PGM_COMMON_XML_ENUM_CRAM_HIPI,
              PGM_COMMON_XML_ENUM_BBUS, PGM_COMMON_XML_ENUM_IO_CSR}) {
            const char* name = PGM_COMMON_XML_ENUM_STRING[kind];
            const RUROZE_CNT_SECTOR_INFO* layout = assembler->m_database->get_data_cnt_sector_info(name);
            for (const bool pr : {false, true}) {
                for (const bool delay_only : {false, true}) {
                    const std::string what = "seed " + std::to_string(seed) + " " + name + (pr ? " PR" : "") +
                                             (delay_only ? " with delay" : "");
                    // A multiset keeps repeats, so the comparison catches a sector grouped twice
                    // as well as one left out.
                    const std::multiset<uint32_t> eligible = ruroze_test::eligible_sectors(*layout, delay_only);
                    const GROUPS groups = assembler->get_sector_group(kind, pr, delay_only, false, false,
                                                                      RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false);
                    std::multiset<uint32_t> grouped;
                    for (const auto& group : groups) grouped.insert(group.begin(), group.end());
                    ASSERT_EQ(grouped, eligible) << what;

                    if (kind == PGM_COMMON_XML_ENUM_BBUS) {
                        // In CNOC test mode the sectors of a test direction come after all others.
                        const GROUPS tested = assembler->get_sector_group(kind, pr, delay_only, false, true,
                                                                          RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false);
                        // One flag for each sector in the order of the groups. False sorts before
                        // true, so false, false, true passes and true, false does not.
                        std::vector<bool> test_direction;
                        for (const auto& group : tested)
                            for (const uint32_t p : group)
                                test_direction.push_back(
                                    assembler->m_database
                                        ->get_sector_info(layout->cnt_info->key, uint16_t(p), uint16_t(p >> 16))
                                        ->test_dir == RUROZE_DIRECTION_TEST_WEST);
                        EXPECT_EQ(test_direction.size(), eligible.size()) << what;
                        EXPECT_TRUE(std::is_sorted(test_direction.begin(), test_direction.end())) << what;
                    }
                    const RUROZE_GROUP_STYLE style =
                        assembler->get_sector_grouping_style(kind, pr, RUROZE_GROUP_STYLE_NOT_GIVEN, false);
                    uint32_t max_cnoc = 0;
                    bool pr_cnt = false;
                    // BBUS goes into one group without regard to CNOCs, so the checks of fit below
                    // do not apply to it.
                    if (!ruroze_column_style(style, max_cnoc, pr_cnt)) continue;
                    // The check asks for the style without PR.
                    const RUROZE_GROUP_STYLE checked =
                        assembler->get_sector_grouping_style(kind, false, RUROZE_GROUP_STYLE_NOT_GIVEN, true);
                    // For CRAM under PR the style in use is the column pair style and the checked
                    // one the plain column style; both allow four CNOCs. CRAM_HIPI allows one in
                    // both forms.
                    uint32_t check_cnoc = 0;
                    bool check_pr = false;
                    ASSERT_TRUE(ruroze_column_style(checked, check_cnoc, check_pr));
                    for (const auto& group : groups) {
                        if (pr_cnt) {
                            // Collects the PR CNT group of each sector; a size of 1 means that the
                            // group does not mix them.
                            std::set<uint32_t> kinds;
                            for (const uint32_t p : group)
                                kinds.insert(get_pr_cnt_group_index(
                                    assembler->m_database->get_sector_info(uint16_t(p), uint16_t(p >> 16))->type_name));
                            EXPECT_EQ(kinds.size(), 1u) << what;
                        }
                        // Filled from inside the lambda and declared outside it, so the result can
                        // still be read once the call is known to have succeeded.
                        std::vector<std::vector<uint32_t>> order;
                        ASSERT_EQ(error_of([&] {
                                      order = assembler->get_group_order_and_direction(group, check_cnoc, kind, false);
                                  }),
                                  "")
                            << what;
                        // The check may put the sectors in another load order, so the two are
                        // compared without regard to order.
                        EXPECT_EQ(std::multiset<uint32_t>(order.at(0).begin(), order.at(0).end()),
                                  std::multiset<uint32_t>(group.begin(), group.end()))
                            << what;
                        // The same group must also pass under the limits it was built with,
                        // including the PR rule where the style has one.
                        EXPECT_EQ(
                            error_of([&] { assembler->get_group_order_and_direction(group, max_cnoc, kind, pr_cnt); }),
                            "")
                            << what;
                    }
                }
            }
        }
    }
}

}  // namespace
