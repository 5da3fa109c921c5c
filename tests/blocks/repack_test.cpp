/*
 * Builds lists of small action records and full data blocks, runs them through the repacker in
 * place, and checks which 4096-byte blocks come out and where each action sits in them. The
 * records are handed to the fixture, which frees whatever the list holds at the end of a test, so
 * a test looks at the repacked list but does not free it. The timing test keeps its lists to
 * itself and frees them as it goes. Refused input is checked by its error text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "support/support.h"

using ruroze_test::BLOCK;
using ruroze_test::BLOCKS;
using ruroze_test::BlocksTest;
using ruroze_test::error_of;
using ruroze_test::patterned_block;
using ::testing::ElementsAre;

namespace {

constexpr uint32_t DELAY = 24, SETUP_DECOMP = 21;

// A short action record of the given size whose payload words carry its seed.
RUROZE_BITSTREAM_BLOCK action_record(uint32_t size, uint32_t seed, uint32_t code = DELAY) {
    // The low byte of the seed fills the record before the header words go in, so size must be at
    // least 8, or 24 for a set-up record, whose last written word is at offset 20.
    std::vector<unsigned char> bytes(size, static_cast<unsigned char>(seed));
    put_dword(bytes.data(), code);
    put_dword(bytes.data() + 4, size);
    if (code == SETUP_DECOMP) {
        put_dword(bytes.data() + 8, 1);
        put_dword(bytes.data() + 20, 0);
    }
    return RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(), size);
}

std::vector<uint32_t> types_of(const BLOCKS& blocks) {
    std::vector<uint32_t> types;
    for (const auto& block : blocks) types.push_back(block.type);
    return types;
}

// The actions of a packed CPU block, as (offset, size), up to its padding.
std::vector<std::pair<uint32_t, uint32_t>> actions_in(const RUROZE_BITSTREAM_BLOCK& block) {
    std::vector<std::pair<uint32_t, uint32_t>> actions;
    // The walk moves by each action's own size word, so that word must not be zero. With actions
    // of 100, 200 and 300 bytes it visits 0, 100 and 300, then stops at 600, where the padding
    // reads as code 0.
    for (uint32_t at = 0; at < block.size && get_dword(block.data + at) != 0; at += get_dword(block.data + at + 4)) {
        actions.emplace_back(at, get_dword(block.data + at + 4));
    }
    return actions;
}

void repack(BLOCKS& blocks, bool optimize, bool skip_reserve = false) {
    RUROZE_BITSTREAM_FORMAT::bitstream_resize_and_repack_data(blocks, optimize, BLOCK, skip_reserve);
}

class Repack : public BlocksTest {};

// The three first actions end at 600. When optimising, the 52-byte action goes back to offset 600
// of the first block, ahead of the data block it followed; otherwise the data block ends the
// packing and the action opens a new CPU block.
TEST_F(Repack, ShortActionsShareCpuBlocksAndDataBlocksCloseThemUnlessOptimising) {
    constexpr auto CPU = RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
    constexpr auto DATA = RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK;
    for (const bool optimize : {false, true}) {
        BLOCKS& blocks = own({action_record(100, 1), action_record(200, 2), action_record(300, 3),
                              patterned_block(DATA, 4), action_record(52, 5)});
        repack(blocks, optimize);
        if (optimize) {
            EXPECT_THAT(types_of(blocks), ElementsAre(CPU, DATA));
            EXPECT_THAT(actions_in(blocks[0]), ElementsAre(std::pair{0u, 100u}, std::pair{100u, 200u},
                                                           std::pair{300u, 300u}, std::pair{600u, 52u}));
        } else {
            EXPECT_THAT(types_of(blocks), ElementsAre(CPU, DATA, CPU));
            EXPECT_THAT(actions_in(blocks[0]),
                        ElementsAre(std::pair{0u, 100u}, std::pair{100u, 200u}, std::pair{300u, 300u}));
            EXPECT_THAT(actions_in(blocks[2]), ElementsAre(std::pair{0u, 52u}));
        }
        for (const auto& block : blocks) EXPECT_EQ(block.size, BLOCK);
        EXPECT_EQ(blocks[0].data[150], 2) << "bytes copied whole";
        EXPECT_TRUE(blocks[0].hashable);
        EXPECT_EQ(blocks[0].routing, FBGEN_BLOCK_ROUTING_TYPE1);
    }
}

TEST_F(Repack, WholeActionBlockPassesAndTheNextActionStartsAnother) {
    BLOCKS& blocks = own({action_record(40, 1), action_record(BLOCK, 2), action_record(40, 3)});
    // The buffer's address is kept to show that a full-size action block goes through as it is,
    // without a new buffer. Unlike a data block, it stops later actions from joining the earlier
    // block even when optimising.
    unsigned char* whole = blocks[1].data;
    repack(blocks, true);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].data, whole);
    EXPECT_THAT(actions_in(blocks[2]), ElementsAre(std::pair{0u, 40u}));
}

TEST_F(Repack, KeepsRoomForEncryptionGrowthUnlessToldToSkipIt) {
    // 4064 bytes of delays, then a 24-byte decompression set-up that grows by 16 under encryption.
    for (const bool skip : {false, true}) {
        // 4064 + 24 = 4088 fits in a block, but with the 16 bytes of growth it is 4104, past 4096.
        // So the set-up moves to a second block unless the reserve is skipped.
        BLOCKS& blocks = own({action_record(2032, 1), action_record(2032, 2), action_record(24, 3, SETUP_DECOMP)});
        repack(blocks, false, skip);
        EXPECT_EQ(blocks.size(), skip ? 1u : 2u) << skip;
    }
}

TEST_F(Repack, RefusesBlocksThatCannotBePacked) {
    // The last text shows the first word of the pattern for seed 9: bytes 09 00 83 8A, read with
    // the lowest byte first.
    const struct {
        const char* what;
        RUROZE_BITSTREAM_BLOCK record;
        const char* text;
    } cases[] = {
        {"short data block", patterned_block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, 1, 4095),
         "Type 00D should be 0x00001000 size, but found 0x00000FFF size"},
        {"key block", patterned_block(RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, 1),
         "Unsupported bistream block type in bitstream_resize_and_repack_data(): 00020107"},
        {"oversized action", patterned_block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, 9, BLOCK + 4),
         "Type: 0x2010C, Size 4100 > 0 and 4100 <= 4096, First data [0x8A830009]"},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = own({action_record(40, 1), c.record});
        EXPECT_EQ(error_of([&] { repack(blocks, false); }), c.text) << c.what;
    }
    RUROZE_BITSTREAM_BLOCK paused = action_record(40, 1);
    paused.pause_point = true;
    BLOCKS& blocks = own({paused});
    EXPECT_EQ(error_of([&] { repack(blocks, false); }), "!temp.front().pause_point");
}

TEST_F(Repack, PackingIsLinearInTheNumberOfRecords) {
    RUROZE_SETTING_MGR::set_memory_track(false);
    auto seconds_for = [&](uint32_t count) {
        BLOCKS blocks;
        blocks.reserve(count);
        for (uint32_t i = 0; i < count; ++i) blocks.push_back(action_record(64, i));
        const auto start = std::chrono::steady_clock::now();
        repack(blocks, true);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        // The span has already been measured, so freeing is not timed. This list was never given
        // to the fixture and has to be freed here.
        RUROZE_BLOCK_LIST_GUARD(blocks).free_all();
        return spent.count();
    };
    seconds_for(1000);
    const double small = std::min(seconds_for(20000), seconds_for(20000));
    const double large = std::min(seconds_for(160000), seconds_for(160000));
    // Eight times the records should take about eight times as long, while quadratic work would
    // take about 64 times. The factor 24 lies between, and taking the lesser of two runs damps
    // noise.
    EXPECT_LT(large, small * 24);
}

}  // namespace
