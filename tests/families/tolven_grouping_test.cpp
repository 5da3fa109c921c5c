/*
 * Checks how sectors are split into groups, on the fixed sample layout and then on random ones.
 * The tests set the device, family, section, data name and compression parameters on the fixture's
 * objects, call the assembler, and compare whole group lists or error texts. Those settings are
 * shared state, so a value set in one step stays in force for the later calls of that test. The
 * random test swaps the assembler's database and generator for each layout and must put the
 * fixture's own back before the layout ends.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assembler/sample_assembler.h"
#include "device/random_layouts.h"
#include "pgm/ruroze/assembler/sector_group_restriction.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using GROUPS = RUROZE_SECTOR_GROUPS;

// kx5's sector layout, the sectors that the SDM reaches with a delay (x, y):
//          west            east
//   y 0:  cl*  cl         cl*  f1        * in the CNOC test direction
//   y 1:  cl   f1         f1   f1
//   y 2:  ir   -          ir   pr
//   y 3:  pr   -          jl   jl
using TolvenGrouping = SampleAssembler;

TEST_F(TolvenGrouping, GroupsEachStyleInTheFamilysOrder) {
    const uint32_t w00 = at(0, 0), w01 = at(0, 1), w10 = at(1, 0), w11 = at(1, 1), w02 = at(0, 2), w03 = at(0, 3);
    const uint32_t e20 = at(2, 0), e21 = at(2, 1), e30 = at(3, 0), e31 = at(3, 1), e22 = at(2, 2), e23 = at(2, 3),
                   e33 = at(3, 3), e32 = at(3, 2);
    // Worked case for the limit of 2 a direction: the cl sectors are w00, w01 and w10 in the west
    // and e20 in the east, so the first group takes w00, w01 and e20, and w10 is left for a group
    // of its own. With mixing, types share a group: w02 goes first as an ir sector, w00 fills the
    // west, and e22 and e20 fill the east. The pr sectors stay alone there, but without mixing w03
    // and e32 share a group, one from each direction.
    const struct {
        const char* what;
        PGM_COMMON_XML_ENUM kind;
        bool pr;
        // With per-direction grouping, w00 and e20 drop out when this is set; with all sectors in
        // one group they move to its end instead.
        bool cnoc4;
        RUROZE_GROUP_STYLE style;
        // Mixing comes from this flag or from the style itself: the last case leaves the flag
        // false and names the mixed style.
        bool mix;
        const char* device;  // whose restrictions apply
        GROUPS groups;
    } cases[] = {
        {"PR: a sector a group, west and east in turn",
         PGM_COMMON_XML_ENUM_CRAM,
         true,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         true,
         "kx5",
         {{w00}, {e20}, {w01}, {e21}, {w10}, {e30}, {w11}, {e31}, {w02}, {e22}, {w03}, {e23}, {e33}, {e32}}},
        {"BBUS: one group, west first",
         PGM_COMMON_XML_ENUM_BBUS,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         true,
         "kx5",
         {{w00, w01, w10, w11, w02, w03, e20, e21, e30, e31, e22, e23, e33, e32}}},
        {"one group, test directions last",
         PGM_COMMON_XML_ENUM_CRAM,
         false,
         true,
         RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE,
         false,
         "kx5",
         {{w01, w10, w11, w02, w03, e21, e30, e31, e22, e23, e33, e32, w00, e20}}},
        {"CRAM: two a direction within a type",
         PGM_COMMON_XML_ENUM_CRAM,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         false,
         "kx5",
         {{w00, w01, e20}, {w10}, {w11, e21, e30}, {e31}, {w02, e22}, {e23, e33}, {w03, e32}}},
        {"CRAM with CNOC test: test sectors in no group",
         PGM_COMMON_XML_ENUM_CRAM,
         false,
         true,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         false,
         "kx5",
         {{w01, w10}, {w11, e21, e30}, {e31}, {w02, e22}, {e23, e33}, {w03, e32}}},
        {"mixed types, ir first and every pr alone",
         PGM_COMMON_XML_ENUM_CRAM,
         false,
         false,
         RUROZE_GROUP_STYLE_NOT_GIVEN,
         true,
         "kx5",
         {{w02, w00, e22, e20}, {w01, w10, e21, e30}, {w11, e31, e23}, {e33}, {w03}, {e32}}},
        {"mixed types without restrictions",
         PGM_COMMON_XML_ENUM_ERAM,
         false,
         false,
         RUROZE_GROUP_MIX_PER_DIRECTION_STYLE,
         false,
         "kx7",
         {{w00, w01, e20, e21}, {w10, w11, e30, e31}, {w02, w03, e22, e23}, {e33, e32}}},
    };
    for (const auto& c : cases) {
        // The restrictions depend on this name, so it has to be set before the call. The last case
        // leaves kx7 in force for the filter check below.
        argument.device_pcf = c.device;
        EXPECT_EQ(assembler->get_sector_group(c.kind, c.pr, true, false, c.cnoc4, c.style, {}, 2, c.mix), c.groups)
            << c.what;
    }

    // A filter keeps its sectors only, in the family's order.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false,
                                          RUROZE_GROUP_STYLE_NOT_GIVEN, {e32, w00, w03}, 2, false),
              (GROUPS{{w00}, {w03, e32}}));
    // A standalone type stays alone when only one direction has it.
    argument.device_pcf = "kx5";
    // The ir sector w02 comes first, and the east has room for e20 and e21 beside it, which pushes
    // e30 into a second group. w03 ends alone although the west side of that second group is
    // empty.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false,
                                          RUROZE_GROUP_STYLE_NOT_GIVEN, {w03, w02, e20, e21, e30}, 2, true),
              (GROUPS{{w02, e20, e21}, {e30}, {w03}}));
    // Without the delay condition the sector without a delay is grouped too.
    EXPECT_EQ(assembler
                  ->get_sector_group(PGM_COMMON_XML_ENUM_BBUS, false, false, false, false, RUROZE_GROUP_STYLE_NOT_GIVEN,
                                     {}, 2, false)
                  .at(0)
                  .size(),
              15u);
    // A kind of a single sector type.
    EXPECT_EQ(assembler->get_sector_group(PGM_COMMON_XML_ENUM_DIB_BBUS, false, false, false, false,
                                          RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false),
              (GROUPS{{at(0, 0)}}));
}

// A style that the caller names comes back unchanged in the first case. Without one, PR gives one
// sector a group, BBUS one group for all even with mix set, and for the other kinds here mix
// decides between the two per-direction styles.
TEST_F(TolvenGrouping, ChoosesAStyleOrRefusesTheKind) {
    const struct {
        PGM_COMMON_XML_ENUM kind;
        bool pr;
        RUROZE_GROUP_STYLE style;
        bool mix;
        RUROZE_GROUP_STYLE chosen;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_ESRAM_BBUS, false, RUROZE_GROUP_CNOC_STYLE, false, RUROZE_GROUP_CNOC_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM, true, RUROZE_GROUP_STYLE_NOT_GIVEN, true, RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE},
        {PGM_COMMON_XML_ENUM_BBUS, false, RUROZE_GROUP_STYLE_NOT_GIVEN, true, RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE},
        {PGM_COMMON_XML_ENUM_CRAM_HIPI, false, RUROZE_GROUP_STYLE_NOT_GIVEN, false, RUROZE_GROUP_PER_DIRECTION_STYLE},
        {PGM_COMMON_XML_ENUM_IO_CSR, false, RUROZE_GROUP_STYLE_NOT_GIVEN, true, RUROZE_GROUP_MIX_PER_DIRECTION_STYLE},
        {PGM_COMMON_XML_ENUM_DIB_BBUS, false, RUROZE_GROUP_STYLE_NOT_GIVEN, false, RUROZE_GROUP_PER_DIRECTION_STYLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assembler->get_sector_grouping_style(c.kind, c.pr, c.style, c.mix), c.chosen)
            << PGM_COMMON_XML_ENUM_STRING[c.kind];

    // The same kind passes in the table above because it names the CNOC style; it has no default,
    // so the call throws rather than pick one.
    EXPECT_THAT(error_of([&] {
                    assembler->get_sector_grouping_style(PGM_COMMON_XML_ENUM_ESRAM_BBUS, false,
                                                         RUROZE_GROUP_STYLE_NOT_GIVEN, false);
                }),
                HasSubstr("Unsupported ESRAM_BBUS data for auto-creation"));
    // The failed groupings release the lists that the database made for them (the fixture checks).
    EXPECT_THAT(error_of([&] {
                    assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false,
                                                RUROZE_GROUP_COLUMN_STYLE, {}, 2, false);
                }),
                HasSubstr("Unsupported CRAM data grouping style 5 for auto-creation"));
    EXPECT_THAT(error_of([&] {
                    assembler->get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, true, false, false,
                                                RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 0, false);
                }),
                HasSubstr("max_sector_per_direction > 0"));
}

TEST_F(TolvenGrouping, RestrictionsByDeviceAndTypeNames) {
    const auto* rules = assembler->get_sector_group_restriction();
    // Both asserts stop the test here, since the lines below dereference the pointer and index the
    // list.
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->size(), 2u);
    EXPECT_EQ(rules->at(0).type, RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP);
    EXPECT_THAT(rules->at(0).sectors, ElementsAre("ir"));
    EXPECT_EQ(rules->at(1).type, RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE);
    EXPECT_THAT(rules->at(1).sectors, ElementsAre("pr"));
    // Neither this device nor the family has an entry at this point, and the answer is null, not
    // an empty list, so callers have to test for it.
    argument.device_pcf = "kx7";
    EXPECT_EQ(assembler->get_sector_group_restriction(), nullptr);
    // Keys are exact: the family's name is looked up as it stands.
    argument.family_pcf = "kx5";
    // The device is still kx7, so this hit comes from the family key. Comparing pointers shows
    // that both keys lead to the same stored list and not to a copy.
    EXPECT_EQ(assembler->get_sector_group_restriction(), rules);

    std::vector<uint32_t> none;
    std::vector<uint32_t> west = {at(0, 2)};
    std::vector<uint32_t> east = {at(2, 3)};
    // The two vectors are the west and the east part of one group. With both filled the name is
    // that of the east sector, jl and not ir; with an empty west the name is empty, even though
    // the east has a sector.
    EXPECT_EQ(assembler->get_sector_type_name(PGM_COMMON_XML_ENUM_CRAM, west, none), "ir");
    EXPECT_EQ(assembler->get_sector_type_name(PGM_COMMON_XML_ENUM_CRAM, west, east), "jl");
    EXPECT_EQ(assembler->get_sector_type_name(PGM_COMMON_XML_ENUM_CRAM, none, east), "");
    std::vector<uint32_t> unset = {0xFFFFFFFF};
    EXPECT_THAT(error_of([&] { assembler->get_sector_type_name(PGM_COMMON_XML_ENUM_CRAM, unset, none); }),
                HasSubstr("current_type != DWORD(-1)"));

    // Builds a restriction just to have its constructor's checks run, and gives the error text.
    // The cast lets a plain number reach the type check. One argument is wrong in each call below,
    // so the message tells which check refused it.
    const auto make = [](uint32_t type, std::vector<std::string> datas, std::vector<std::string> sectors) {
        return error_of(
            [&] { RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_TYPE(type), datas, sectors); });
    };
    EXPECT_THAT(make(0, {"CRAM"}, {"ir"}), HasSubstr("type == RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE"));
    EXPECT_THAT(make(1, {}, {"ir"}), HasSubstr("datas.size()"));
    EXPECT_THAT(make(2, {"CRAM"}, {}), HasSubstr("sectors.size()"));
}

// Feeds hand-picked groups sector by sector to track_group_direction, then lets
// check_group_direction judge the four counts. The limit depends on the section, the data name,
// the CNOC test mode and the 2D setting, not on the counts alone.
TEST_F(TolvenGrouping, LimitsTheSectorsOfAGroupPerDirection) {
    const struct {
        const char* what;
        const char* section;
        const char* data;
        // At 0 a test sector counts with its own side, so w00 and w01 make 2 west. At 1 it has a
        // count of its own, and w00, w01, w10 and w11 give 3 west and 1 test west.
        uint32_t cnoc_test_mode;
        // For ERAM in CNOC test mode, 1 keeps the limit of 2 and 2 lowers it to 1: the sectors
        // w00, w01 and w10, which are 2 west and 1 test west, pass with the one and fail with the
        // other.
        uint32_t two_d;
        std::vector<uint32_t> sectors;
        const char* error;  // empty: the group passes
    } cases[] = {
        {"three west",
         "CORE",
         "CRAM",
         0,
         0,
         {at(0, 1), at(1, 0), at(1, 1)},
         "Invalid grouping of CRAM/ERAM/CRAM_HIPI sectors, each direction can only have maximum of 2 sectors, but "
         "detected 3 (WEST) sectors + 0 (EAST) sectors"},
        {"two and two", "CORE", "CRAM", 0, 0, {at(0, 1), at(1, 0), at(2, 1), at(3, 0)}, ""},
        {"test sectors count as west",
         "IO",
         "ERAM",
         0,
         0,
         {at(0, 0), at(0, 1), at(3, 0), at(3, 1), at(2, 1)},
         "detected 2 (WEST) sectors + 3 (EAST) sectors"},
        {"TEST sections have no limit", "TEST", "CRAM_HIPI", 0, 0, {at(0, 1), at(1, 0), at(1, 1)}, ""},
        {"BBUS has no limit", "CORE", "BBUS", 0, 0, {at(0, 1), at(1, 0), at(1, 1)}, ""},
        {"CNOC test mode counts test directions",
         "CORE",
         "CRAM",
         1,
         0,
         {at(0, 0), at(0, 1), at(1, 0), at(1, 1)},
         "Invalid grouping of CRAM/ERAM(non-2d)/CRAM_HIPI sectors in CNOC test mode, each direction can only have "
         "maximum of 2 sectors,\n but detected 3 (WEST), 0 (EAST), 1 (TEST_WEST) and 0 (TEST_EAST)"},
        {"CNOC test mode, ERAM without 2D", "CORE", "ERAM", 1, 1, {at(0, 0), at(0, 1), at(1, 0)}, ""},
        {"CNOC test mode, 2D ERAM",
         "CORE",
         "ERAM",
         1,
         2,
         {at(0, 0), at(0, 1), at(1, 0)},
         "Invalid grouping of ERAM(2d) sectors in CNOC test mode, each direction can only have maximum of 1 "
         "sectors,\n but detected 2 (WEST), 0 (EAST), 1 (TEST_WEST) and 0 (TEST_EAST)"},
        {"CNOC test mode, 2D ERAM one a direction", "TEST", "ERAM", 1, 3, {at(0, 0), at(0, 1), at(2, 0), at(3, 0)}, ""},
        {"CNOC test mode, BBUS", "CORE", "BBUS", 1, 0, {at(0, 1), at(1, 0), at(1, 1)}, ""},
    };
    for (const auto& c : cases) {
        tracker.bitstream_type_name = c.section;
        assembler->m_uppercase_data_name = c.data;
        generator.get_mgr_param()->kx_cnoc_test_mode = c.cnoc_test_mode;
        generator.get_mgr_param()->kx_2d_compression = c.two_d;
        // The tracking adds to these counts, so each row has to start from zero and pass them in
        // the same order to both calls.
        unsigned int counts[4] = {};
        for (uint32_t sector : c.sectors) {
            // A sector number packs x in the low 16 bits and y in the high 16: at(2, 1) is
            // 0x00010002.
            const RUROZE_SECTOR_INFO* info =
                assembler->m_database->get_sector_info("SECTOR", uint16_t(sector & 0xFFFF), uint16_t(sector >> 16));
            assembler->track_group_direction(info, counts[0], counts[1], counts[2], counts[3]);
        }
        const std::string error =
            error_of([&] { assembler->check_group_direction(counts[0], counts[1], counts[2], counts[3]); });
        // An empty text needs its own branch: every string contains the empty string, so HasSubstr
        // would pass a row that should have no error.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }

    // The settings of the last row are still in force here, CNOC test mode with BBUS, and the PR
    // limit of 2 holds regardless.
    uint32_t pr[2] = {3, 0};
    EXPECT_THAT(error_of([&] { assembler->check_pr_group_direction(pr); }),
                HasSubstr("Invalid grouping of PR CRAM/ERAM sectors, each direction can only have maximum of 2 "
                          "sectors, but detected 3 (WEST) sectors + 0 (EAST) sectors"));
    pr[0] = 2;
    pr[1] = 2;
    EXPECT_EQ(error_of([&] { assembler->check_pr_group_direction(pr); }), "");
}

// On random layouts every eligible sector is grouped once, and no automatic CRAM group holds more
// sectors of a direction than the family's own check lets through.
TEST_F(TolvenGrouping, RandomLayoutsGroupEverySectorOnceWithinTheDirectionLimit) {
    // Points the assembler at another generator by building a new database over it. The old
    // database is untracked before it is deleted and the new one tracked once it exists, so no
    // tracked pointer outlives its object.
    const auto use = [&](FBGEN_IGEN* layouts, const std::string& device) {
        ruroze_untrack_object(assembler->m_database);
        delete assembler->m_database;
        assembler->m_database = new RUROZE_DATABASE(layouts, "tolven", device);
        ruroze_track_object(assembler->m_database);
        assembler->m_generator = layouts;
    };
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        ruroze_test::RANDOM_LAYOUTS layouts(seed);
        // Columns from CNOC x 26 on: wide layouts reach east of the SDM.
        layouts.add("SECTOR", 8, 5, 6, 26, 2, true);
        layouts.add("IO", 4, 2, 2, 20, 10, false);
        use(&layouts, "kx_random");
        // The assembler must not keep a generator that ends with this round.
        struct RESTORE {
            // The restore object is declared after layouts and therefore destroyed first: the
            // fixture's database is back before the layout goes. As a destructor it also runs when
            // an ASSERT leaves the test in the middle of a round.
            std::function<void()> undo;
            ~RESTORE() { undo(); }
        } restore{[&] { use(&generator, m_device); }};
        for (const PGM_COMMON_XML_ENUM kind :
             {PGM_COMMON_XML_ENUM_CRAM, PGM_COMMON_XML_ENUM_BBUS, PGM_COMMON_XML_ENUM_IO_CSR}) {
            const char* name = PGM_COMMON_XML_ENUM_STRING[kind];
            const RUROZE_CNT_SECTOR_INFO* layout = assembler->m_database->get_data_cnt_sector_info(name);
            for (const bool pr : {false, true}) {
                for (const bool delay_only : {false, true}) {
                    const std::string what = "seed " + std::to_string(seed) + " " + name + (pr ? " PR" : "") +
                                             (delay_only ? " with delay" : "");
                    const std::multiset<uint32_t> eligible = ruroze_test::eligible_sectors(*layout, delay_only);
                    GROUPS groups;
                    // An ASSERT, because groups stays empty after a throw and the checks below
                    // would then report the wrong cause.
                    ASSERT_EQ(error_of([&] {
                                  groups = assembler->get_sector_group(kind, pr, delay_only, false, false,
                                                                       RUROZE_GROUP_STYLE_NOT_GIVEN, {}, 2, false);
                              }),
                              "")
                        << what;
                    // A multiset keeps duplicates: a sector placed in two groups raises its count
                    // and the comparison fails, where a set would hide it.
                    std::multiset<uint32_t> grouped;
                    for (const auto& group : groups) {
                        grouped.insert(group.begin(), group.end());
                        // The limit is the CRAM's; other kinds may load all their sectors at once.
                        if (kind != PGM_COMMON_XML_ENUM_CRAM) continue;
                        uint32_t counts[2] = {0, 0};
                        for (const uint32_t p : group) {
                            const RUROZE_SECTOR_INFO* s = assembler->m_database->get_sector_info(
                                layout->cnt_info->key, uint16_t(p), uint16_t(p >> 16));
                            ++counts[s->dir == RUROZE_DIRECTION_EAST || s->dir == RUROZE_DIRECTION_TEST_EAST ? 1 : 0];
                        }
                        // The PR check serves for the groups without PR as well: it takes the two
                        // counts alone and holds them to the same 2 that was asked for.
                        EXPECT_EQ(error_of([&] { assembler->check_pr_group_direction(counts); }), "") << what;
                    }
                    ASSERT_EQ(grouped, eligible) << what;
                }
            }
        }
    }
}

}  // namespace
