#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::LAYOUT_GENERATOR;
using ruroze_test::SAMPLE_FOLDER;
using testing::HasSubstr;

namespace {

struct SAMPLE {
    const char* family;
    const char* device;
    uint32_t sectors;
};

constexpr SAMPLE SAMPLES[] = {
    {"tolven", "kx5", 16 + 6 + 2 + 2 + 1},
    {"tolven", "kx1", 16 + 6 + 2 + 2 + 1},
    {"tolven", "kx7", 200 + 2},
    {"riverstone", "rq6", 21 + 6 + 8 + 1 + 2},
};

std::unique_ptr<RUROZE_DATABASE> database_of(LAYOUT_GENERATOR& generator, const SAMPLE& s) {
    EXPECT_TRUE(generator.load(s.family, s.device)) << generator.layout().get_error();
    return std::make_unique<RUROZE_DATABASE>(&generator, s.family, s.device);
}

void free_lists(std::vector<uint32_t>* lists[4]) {
    for (int i = 0; i < 4; ++i) {
        RUROZE_SETTING_MGR::delete_mem_ptr(lists[i], true, __FILE__, __LINE__);
        delete[] lists[i];
    }
}

}  // namespace

TEST(DeviceDatabase, EverySampleSectorResolvesByPositionIndexAndAddress) {
    const SAMPLE_FOLDER folder;
    for (const auto& s : SAMPLES) {
        LAYOUT_GENERATOR generator;
        auto db = database_of(generator, s);
        ASSERT_EQ(db->get_sector_info_size(), s.sectors) << s.device;
        std::set<std::pair<int, int>> addresses;
        uint32_t visited = 0;
        std::vector<std::string> keys;
        db->reset_cnt_loop();
        while (db->get_possible_cnt_in_loop("")) keys.push_back(db->get_cnt_sector_info()->cnt_info->key);
        for (const auto& key : keys) {
            const auto* layout = db->get_cnt_sector_info(key);
            for (uint16_t y = 0; y < layout->max_y; ++y) {
                for (uint16_t x = 0; x < layout->max_x; ++x) {
                    db->get_cnt_sector_info(key);
                    RUROZE_SECTOR_INFO* by_position = db->get_sector_info(x, y);
                    ++visited;
                    if (by_position->dir == RUROZE_DIRECTION_SDM) continue;
                    EXPECT_EQ(db->get_linear_sector_info(by_position->linear_index), by_position);
                    EXPECT_EQ(db->get_sector_info_from_cnoc(by_position->cnoc_x, by_position->cnoc_y), by_position);
                    EXPECT_TRUE(addresses.insert({by_position->cnoc_x, by_position->cnoc_y}).second) << s.device;
                    EXPECT_LE(by_position->cnoc_x, 62) << s.device;

                    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS by_xy{};
                    by_xy.x = x;
                    by_xy.y = y;
                    EXPECT_EQ(db->get_xy_address_info(true, by_xy, key), key);
                    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS by_cnoc{};
                    by_cnoc.cnoc_x = by_position->cnoc_x;
                    by_cnoc.cnoc_y = by_position->cnoc_y;
                    EXPECT_EQ(db->get_xy_address_info(false, by_cnoc, ""), key);
                    EXPECT_EQ(by_cnoc.linear_index, by_position->linear_index);
                    EXPECT_EQ(by_cnoc.type, by_xy.type);
                    EXPECT_EQ(by_cnoc.x, x);
                    EXPECT_EQ(by_cnoc.y, y);
                }
            }
        }
        EXPECT_EQ(visited, s.sectors) << s.device;
    }
}

TEST(DeviceDatabase, Kx5HasItsDirectionsDelaysAndSdmNode) {
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    auto db = database_of(generator, SAMPLES[0]);
    EXPECT_EQ(db->get_sector_possible_direction("LSM", false, false), 3u);
    EXPECT_EQ(db->get_sector_possible_direction("LSM", false, true), 1u | 2u | 4u | 8u);
    auto* sdm = db->get_sector_info_from_cnoc(63, 63);
    ASSERT_NE(sdm, nullptr);
    EXPECT_EQ(sdm->dir, RUROZE_DIRECTION_SDM);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS node{};
    node.cnoc_x = 63;
    node.cnoc_y = 63;
    EXPECT_THAT(error_of([&] { db->get_xy_address_info(false, node, ""); }),
                HasSubstr("CNOC x,y (63, 63) out of range"));

    std::vector<uint32_t>* lists[4] = {};
    uint32_t types = 0;
    db->get_data_direction_list("CRAM", lists[0], lists[1], lists[2], lists[3], types, true, false, false, {});
    EXPECT_EQ(types, 26u);
    size_t west = 0, east = 0;
    for (uint32_t t = 0; t < types; ++t) {
        west += lists[0][t].size();
        east += lists[2][t].size();
    }
    // West: eight places less the SDM node and the sector without a delay.
    EXPECT_EQ(west, 6u);
    EXPECT_EQ(east, 8u);
    EXPECT_EQ(lists[2][6], (std::vector<uint32_t>{3 << 16 | 2, 3 << 16 | 3}));  // the two jl sectors
    free_lists(lists);

    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
    address.x = 3;
    address.y = 7;
    EXPECT_EQ(RUROZE_DATABASE::get_sof_data_name_from_cnt_info("tolven", "SECTOR", "CRAM", address),
              "cnt_core_data_cram_x3_y7");
    EXPECT_EQ(RUROZE_DATABASE::get_sof_data_name_from_cnt_info("riverstone", "IO", "IO_CSR", address),
              "cnt_pio_data_cff_x3_y7");
    EXPECT_EQ(db->get_max_lsm_seu_sectors_count(), 8u);
}

TEST(DeviceDatabase, ALeakCheckFreesDirectionListsAsTheyWereMade) {
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    auto db = database_of(generator, SAMPLES[0]);
    RUROZE_SETTING_MGR::set_memory_track(true);
    std::vector<uint32_t>* lists[4] = {};
    uint32_t types = 0;
    db->get_data_direction_list("CRAM", lists[0], lists[1], lists[2], lists[3], types, true, false, false, {});
    // Arrays of lists keep their count in front of the first list: freed from there, lists and all.
    RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
    RUROZE_SETTING_MGR::set_memory_track(false);
}

// The database and the die model unregister what they registered, and only that: one made before the
// host switched tracking on is deleted without a failed check, in either assertion mode and outside
// stand-alone mode, where a failure would leave its destructor as an exception.
TEST(DeviceDatabaseDeathTest, DeletesWhatWasMadeBeforeTrackingWasSwitchedOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    const auto destroy_tracked = [](auto made, bool assertion) {
        RUROZE_SETTING_MGR::set_assertion(assertion);
        RUROZE_SETTING_MGR::set_memory_track(true);
        const RUROZE_BUFFER held(8);  // the tracker's list exists
        made.reset();
        std::exit(0);
    };
    for (const bool assertion : {true, false}) {
        EXPECT_EXIT(destroy_tracked(database_of(generator, SAMPLES[0]), assertion), ::testing::ExitedWithCode(0), "")
            << assertion;
        EXPECT_EXIT(destroy_tracked(std::make_unique<RUROZE_TOLVEN_DIE_INFO>(), assertion),
                    ::testing::ExitedWithCode(0), "")
            << assertion;
    }
}

// With tracking on throughout, what they registered is gone from the tracker once they are deleted.
TEST(DeviceDatabase, UnregistersWhatItRegistered) {
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    RUROZE_SETTING_MGR::set_memory_track(true);
    const auto registered = [](void* ptr) {
        return error_of([&] {
                   RUROZE_SETTING_MGR::store_mem_ptr("again", false, ptr, __FILE__, __LINE__);
               }).find("already exists") != std::string::npos;
    };
    {
        const auto db = database_of(generator, SAMPLES[0]);
        const RUROZE_TOLVEN_DIE_INFO die;
        EXPECT_TRUE(registered(db->get_cnt_sector_info("SECTOR")));
        EXPECT_TRUE(registered(static_cast<void*>(die.salto_die)));
        EXPECT_TRUE(registered(static_cast<void*>(die.uib_die)));
    }
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::delete_all_mem_ptr(true);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_memory_track(false);
    EXPECT_EQ(sink.texts(), std::vector<std::string>{});
}

TEST(DeviceDatabase, ShowsTileTypesThatTheSetUpGives) {
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    generator.set_array_element_type("AIB_ARRAY", 1, 1, 3);
    auto db = database_of(generator, SAMPLES[0]);
    EXPECT_EQ(db->get_sector_type_name("AIB", 1, 1), "4");
    EXPECT_EQ(db->get_sector_type_name("AIB", 0, 1), "1");
    LAYOUT_GENERATOR outside;
    outside.set_array_element_type("AIB_ARRAY", 2, 0, 1);
    EXPECT_FALSE(outside.load("tolven", "kx5"));
    EXPECT_EQ(outside.layout().get_error(), "AIB_ARRAY has no element x2y0");
}

TEST(DeviceDatabase, RefusesWhatTheTablesDoNotKnow) {
    const SAMPLE_FOLDER folder;
    LAYOUT_GENERATOR generator;
    ASSERT_TRUE(generator.load("riverstone", "rq6"));
    EXPECT_EQ(error_of([&] { RUROZE_DATABASE db(&generator, "other", "rq6"); }), "Unsupported database family other");
    // The first family has no ESRAM kind, so the riverstone layout's block is passed over; its sector
    // type indexes still fit.
    RUROZE_DATABASE as_tolven(&generator, "tolven", "rq6");
    EXPECT_EQ(as_tolven.get_sector_info_size(), 21u + 6 + 8 + 1);
    RUROZE_DATABASE light("tolven", "kx5", "");
    EXPECT_EQ(light.get_sector_type_name("SECTOR", 0), "dummy");
    EXPECT_EQ(light.get_max_lsm_seu_sectors_count(), 0u);
    EXPECT_THAT(error_of([&] { light.get_sector_type_name("SECTOR", 26); }), HasSubstr("type < DWORD"));
}
