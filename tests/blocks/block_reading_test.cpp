#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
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
using ::testing::HasSubstr;

namespace {

constexpr uint32_t KEYS = 2, FIXED = 17, UPGRADE = 16, SETUP_DECOMP = 21, SECTOR_GROUP = 23, DELAY = 24,
                   KEY_CHALLENGE = 32, HPS_DOWNLOAD = 43;

using WORDS = std::vector<std::pair<uint32_t, uint32_t>>;  // offset, value

// An action's bytes: its header, then the given words. A size that claims more than the action's
// bytes keeps them at 12.
std::vector<unsigned char> action(uint32_t code, uint32_t size, const WORDS& words = {}) {
    std::vector<unsigned char> bytes(std::min(size, BLOCK), 0);
    if (bytes.size() < 8) bytes.resize(12);
    if (size > BLOCK) bytes.resize(12);
    put_dword(bytes.data(), code);
    put_dword(bytes.data() + 4, size);
    for (const auto& [offset, value] : words) put_dword(bytes.data() + offset, value);
    return bytes;
}

// A sector group of B blocks: DC0 with one thread and one user template, DC1 empty.
std::vector<unsigned char> sector_group(uint32_t blocks, uint32_t aes) {
    const uint32_t dc0_end = 24 + 12 + 68 + 24 + (aes == 1 ? 16 : 0);
    const uint32_t size = dc0_end + 12 + (blocks + 31) / 32 * 4;
    return action(SECTOR_GROUP, size, {{8, blocks}, {20, aes}, {24, 1}, {28, 1}});
}

std::vector<unsigned char> concat(std::vector<std::vector<unsigned char>> parts, uint32_t size) {
    std::vector<unsigned char> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    bytes.resize(size, 0);
    return bytes;
}

class BlockReading : public BlocksTest {
protected:
    RUROZE_BITSTREAM_BLOCK& action_block(const std::vector<unsigned char>& bytes) {
        BLOCKS& blocks = own({RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(),
                                                     static_cast<unsigned>(bytes.size()))});
        return blocks[0];
    }
};

TEST_F(BlockReading, FindsTheActionsThatAnnounceDataAndTheirGrowth) {
    RUROZE_BITSTREAM_BLOCK& block = action_block(concat(
        {action(SETUP_DECOMP, 24, {{8, 3}}), action(DELAY, 12), action(HPS_DOWNLOAD, 40, {{8, 5}, {16, 2}})}, BLOCK));
    std::vector<RUROZE_BITSTREAM_AES_INFO> info;
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, &info), 32u);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].data_type, RUROZE_BITSTREAM_SETUP_DATA);
    EXPECT_EQ(info[0].block_count, 3u);
    EXPECT_EQ(info[0].pointer, block.data);
    EXPECT_THAT(info[0].offset, ElementsAre(24));
    EXPECT_EQ(info[1].data_type, RUROZE_BITSTREAM_HPS_DATA);
    EXPECT_EQ(info[1].pointer, block.data + 36);
    EXPECT_EQ(info[1].action_code, HPS_DOWNLOAD);
    EXPECT_FALSE(info[1].encrypted);
}

TEST_F(BlockReading, SectorGroupSidesAndRoutingTableGrowth) {
    const struct {
        uint32_t aes;
        bool routing_growth;
        uint32_t growth;
    } cases[] = {{0, false, 16}, {0, true, 20}, {1, false, 0}, {1, true, 0}};
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK& block = action_block(sector_group(33, c.aes));
        std::vector<RUROZE_BITSTREAM_AES_INFO> info;
        EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, c.routing_growth, &info), c.growth) << c.aes;
        ASSERT_EQ(info.size(), 1u);
        EXPECT_THAT(info[0].offset, ElementsAre(24 + 12 + 68 + 24, 0));
        EXPECT_EQ(info[0].encrypted, c.aes == 1);
    }
}

TEST_F(BlockReading, RefusesMalformedActionBlocks) {
    std::vector<unsigned char> tail_dirty = concat({action(DELAY, 12)}, 64);
    tail_dirty[63] = 1;
    std::vector<unsigned char> wrong_group = sector_group(33, 0);
    put_dword(wrong_group.data() + 4, static_cast<uint32_t>(wrong_group.size() + 4));
    wrong_group.resize(wrong_group.size() + 4);
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        const char* text;
    } cases[] = {
        {"zero tail with a stray byte", tail_dirty, "*temp == 0"},
        {"action past the block", concat({action(DELAY, 12), action(DELAY, 0x7FFFFFF0)}, 64),
         "(index + action_size) <= block.size"},
        {"size word past the block", concat({action(DELAY, 60), action(DELAY, 8)}, 64), "(index + 8) <= block.size"},
        {"odd action size", concat({action(DELAY, 10)}, 64), "action_size >= 8 && (action_size % 4) == 0"},
        {"decompression set-up of the wrong size", concat({action(SETUP_DECOMP, 28, {{8, 1}})}, 64),
         "action_size == 24"},
        {"no blocks announced", concat({action(HPS_DOWNLOAD, 24)}, 64), "block_count > 0"},
        {"key select 2", concat({action(SETUP_DECOMP, 24, {{8, 1}, {20, 2}})}, 64), "aes == 0 || aes == 1"},
        {"HPS ranges that wrap", concat({action(HPS_DOWNLOAD, 24, {{8, 1}, {16, 0x20000000}})}, 64),
         "(24 + (address_count * 8)) == action_size"},
        {"sector group with extra bytes", wrong_group, "Sector Group action size: expect 148 but found 152"},
        {"decompression set-up with a vector but no room", concat({action(SETUP_DECOMP, 24, {{8, 1}, {20, 1}})}, 64),
         "action_size == 40"},
        {"HPS download with a vector and one range too few bytes",
         concat({action(HPS_DOWNLOAD, 40, {{8, 1}, {16, 1}, {20, 1}})}, 64),
         "(40 + (address_count * 8)) == action_size"},
        {"HPS download too short for its head", concat({action(HPS_DOWNLOAD, 20, {{8, 1}})}, 64), "action_size >= 24"},
        {"sector group too short for its head", concat({action(SECTOR_GROUP, 20, {{8, 1}})}, 64), "action_size >= 24"},
        {"sector group without blocks", concat({action(SECTOR_GROUP, 64)}, 64), "block_count > 0"},
        {"sector group side head at the action's end", concat({action(SECTOR_GROUP, 36, {{8, 1}})}, 64),
         "(current_index + 12) < action_size"},
        {"DC1 side head at the action's end", concat({action(SECTOR_GROUP, 48, {{8, 1}})}, 64),
         "(current_index + 12) < action_size"},
        {"threads without templates", concat({action(SECTOR_GROUP, 64, {{8, 1}, {24, 1}})}, 64),
         "(templates + test_templates)"},
        {"threads past the action", concat({action(SECTOR_GROUP, 64, {{8, 1}, {24, 2}, {28, 1}})}, 64),
         "(current_index + (decmp_threads * 17 * 4)) < action_size"},
        {"test templates past the action", concat({action(SECTOR_GROUP, 64, {{8, 1}, {28, 0x0300}})}, 64),
         "(current_index + ((templates + test_templates) * 6 * 4)) < action_size"},
        {"vector past the action", concat({action(SECTOR_GROUP, 64, {{8, 1}, {20, 1}, {28, 1}})}, 64),
         "(current_index + 16) < action_size"},
    };
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK& block = action_block(c.bytes);
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, nullptr); }), c.text)
            << c.what;
    }
    // Only a whole hashable action block is read.
    const std::vector<unsigned char> good = concat({action(DELAY, 12)}, 64);
    BLOCKS& others = own({RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, good.data(), 64),
                          RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, good.data(), 62)});
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::analyze_aes_info(others[0], false, nullptr); }),
              "block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FORMAT::analyze_aes_info(others[1], false, nullptr); }),
              "block.size > 0 && (block.size % 4) == 0");
}

struct COUNTERS {
    uint32_t firmware = 0, upgrade = 0, keys = 0, key_challenge = 0;
};

RUROZE_BISTREAM_BLOCK_TYPE classify(const std::vector<unsigned char>& bytes, COUNTERS& counters,
                                    std::vector<unsigned char*>& digests, std::vector<RUROZE_BITSTREAM_AES_INFO>& info,
                                    uint32_t hash_byte = 32) {
    return RUROZE_BITSTREAM_FORMAT::retrieve_next_block_info(bytes.data(), BLOCK, digests, hash_byte, counters.firmware,
                                                             counters.upgrade, counters.keys, counters.key_challenge,
                                                             info);
}

TEST_F(BlockReading, ClassifiesBlocksByTheirFirstAction) {
    const std::vector<unsigned char> fixed = concat({action(FIXED, 120, {{12, 3}})}, BLOCK);
    const std::vector<unsigned char> keys = concat({action(KEYS, 32)}, BLOCK);
    const std::vector<unsigned char> upgrade = concat({action(UPGRADE, 16, {{8, 2}})}, BLOCK);
    const std::vector<unsigned char> key_challenge = concat({action(KEY_CHALLENGE, 32)}, BLOCK);
    const std::vector<unsigned char> actions = concat({action(SETUP_DECOMP, 24, {{8, 3}})}, BLOCK);
    COUNTERS counters;
    std::vector<unsigned char*> digests = {nullptr};
    std::vector<RUROZE_BITSTREAM_AES_INFO> info;

    EXPECT_EQ(classify(fixed, counters, digests, info), RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
    EXPECT_EQ(counters.firmware, 3u);
    auto* base = const_cast<unsigned char*>(fixed.data());
    EXPECT_THAT(digests, ElementsAre(base + 24, base + 56, base + 88, nullptr));
    counters.firmware = 0;

    EXPECT_EQ(classify(keys, counters, digests, info), RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK);
    EXPECT_EQ(counters.keys, 1u);
    EXPECT_EQ(error_of([&] { classify(keys, counters, digests, info); }), "key_blocks == 0");
    counters.keys = 0;

    EXPECT_EQ(classify(upgrade, counters, digests, info), RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK);
    EXPECT_EQ(counters.upgrade, 2u);
    counters.upgrade = 0;

    EXPECT_EQ(classify(key_challenge, counters, digests, info), RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK);
    EXPECT_EQ(counters.key_challenge, 1u);
    EXPECT_EQ(counters.keys, 0u);
    EXPECT_EQ(error_of([&] { classify(key_challenge, counters, digests, info); }), "key_challenge_blocks == 0");
    counters.key_challenge = 0;

    EXPECT_EQ(classify(actions, counters, digests, info), RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].pointer, actions.data());
    EXPECT_EQ(error_of([&] { classify(actions, counters, digests, info); }), "aes_info.size() == 0");
    info.clear();

    // What an earlier action block announced must be used up first.
    const struct {
        uint32_t COUNTERS::*counter;
        const char* text;
    } leftovers[] = {{&COUNTERS::firmware, "firmware_blocks == 0"},
                     {&COUNTERS::upgrade, "upgrade_blocks == 0"},
                     {&COUNTERS::keys, "key_blocks == 0"},
                     {&COUNTERS::key_challenge, "key_challenge_blocks == 0"}};
    for (const auto& c : leftovers) {
        COUNTERS left;
        left.*c.counter = 1;
        EXPECT_EQ(error_of([&] { classify(actions, left, digests, info); }), c.text);
    }
    EXPECT_TRUE(info.empty());
}

TEST_F(BlockReading, RefusesBlocksWhoseCountsLeadPastThem) {
    std::vector<unsigned char> dirty_keys = concat({action(KEYS, 32)}, BLOCK);
    dirty_keys[BLOCK - 1] = 1;
    std::vector<unsigned char> dirty_upgrade = concat({action(UPGRADE, 16, {{8, 2}})}, BLOCK);
    dirty_upgrade[16] = 1;
    std::vector<unsigned char> dirty_challenge = concat({action(KEY_CHALLENGE, 32)}, BLOCK);
    dirty_challenge[32] = 1;
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        uint32_t hash_byte;
        const char* text;
    } cases[] = {
        {"digest table past the block", concat({action(FIXED, 120, {{12, 128}})}, BLOCK), 32, "size <= BLOCK_SIZE"},
        {"digest count that wraps", concat({action(FIXED, 120, {{12, 0x08000000}})}, BLOCK), 32, "size <= BLOCK_SIZE"},
        {"digest width", concat({action(FIXED, 120, {{12, 1}})}, BLOCK), 2, "HASH_BYTE == 32 || HASH_BYTE == 48"},
        {"first action past the block", concat({action(DELAY, BLOCK + 4)}, BLOCK), 32, "size <= BLOCK_SIZE"},
        {"keys action of the wrong size", concat({action(KEYS, 36)}, BLOCK), 32, "size == 32"},
        {"bytes after the keys action", dirty_keys, 32, "data[size] == 0"},
        {"upgrade without blocks", concat({action(UPGRADE, 16)}, BLOCK), 32, "upgrade_blocks > 0"},
        {"bytes after the upgrade action", dirty_upgrade, 32, "data[size] == 0"},
        {"bytes after the key challenge", dirty_challenge, 32, "data[size] == 0"},
        {"key challenge of the wrong size", concat({action(KEY_CHALLENGE, 28)}, BLOCK), 32, "size == 32"},
        {"announcing action of a wrong size", concat({action(SETUP_DECOMP, 28, {{8, 1}})}, BLOCK), 32,
         "action_size == 24"},
    };
    for (const auto& c : cases) {
        COUNTERS counters;
        std::vector<unsigned char*> digests;
        std::vector<RUROZE_BITSTREAM_AES_INFO> info;
        EXPECT_EQ(error_of([&] { classify(c.bytes, counters, digests, info, c.hash_byte); }), c.text) << c.what;
    }
    // A block is read in whole words.
    {
        COUNTERS counters;
        std::vector<unsigned char*> digests;
        std::vector<RUROZE_BITSTREAM_AES_INFO> info;
        const std::vector<unsigned char> keys = concat({action(KEYS, 32)}, BLOCK);
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::retrieve_next_block_info(keys.data(), BLOCK - 2, digests, 32,
                                                                        counters.firmware, counters.upgrade,
                                                                        counters.keys, counters.key_challenge, info);
                  }),
                  "data != NULL && BLOCK_SIZE >= 0 && (BLOCK_SIZE % 4) == 0");
    }
    // The largest table that fits: 127 digests of 32 bytes after the 24-byte head.
    COUNTERS counters;
    std::vector<unsigned char*> digests;
    std::vector<RUROZE_BITSTREAM_AES_INFO> info;
    EXPECT_EQ(classify(concat({action(FIXED, 120, {{12, 127}})}, BLOCK), counters, digests, info, 32),
              RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
}

}  // namespace
