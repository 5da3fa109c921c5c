/*
 * Checks how a block record gets its classification and its bytes, and how those bytes are
 * released. A type code is split into data type, routing and hashable flag, and codes that name no
 * block are refused. Buffers come from the constructor, from the allocation helpers or from a
 * RUROZE_BUFFER that is handed over. Copies of a record share one buffer, so it is freed by an
 * explicit call or by a guard over the list, not by the record's own destruction.
 */
#include "pgm/ruroze/blocks/bitstream_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/frame/check.h"
#include "support/allocations.h"
#include "support/support.h"

using ruroze_test::error_of;

namespace {

class BitstreamBlock : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        // Freeing a buffer that was never registered is then a failed check.
        RUROZE_SETTING_MGR::set_memory_track(true);
    }
};

// The low byte of the code is the data type, bit 8 the hashable flag and the upper half the
// routing. 0x0002010B thus gives 0x0B, hashable and routing 2, while 0x0002000B differs just in
// the flag. 0x00050000 shows a routing number being stored as it is.
TEST_F(BitstreamBlock, DerivesDataTypeRoutingAndHashableFromTheCode) {
    const struct {
        uint32_t code;
        uint32_t data_type;
        uint32_t routing;
        bool hashable;
    } cases[] = {
        {0x0002010B, 0x0B, FBGEN_BLOCK_ROUTING_TYPE1, true},  {0x0002000B, 0x0B, FBGEN_BLOCK_ROUTING_TYPE1, false},
        {0x00030108, 0x08, FBGEN_BLOCK_ROUTING_TYPE2, true},  {0x0001010D, 0x0D, FBGEN_BLOCK_ROUTING_FIFO1, true},
        {0x00000004, 0x04, FBGEN_BLOCK_ROUTING_FIFO0, false}, {0x00050000, 0x00, 5, false},
    };
    const unsigned char byte = 7;
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK block(static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(c.code), &byte, 1);
        EXPECT_EQ(block.type, c.code);
        EXPECT_EQ(block.data_type, c.data_type) << std::hex << c.code;
        EXPECT_EQ(block.routing, c.routing) << std::hex << c.code;
        EXPECT_EQ(block.hashable, c.hashable) << std::hex << c.code;
        EXPECT_FALSE(block.pause_point || block.sha384);
        EXPECT_EQ(block.hash_data, nullptr);
        EXPECT_TRUE(block.name.empty());
        // The constructor made a buffer for this record and going out of scope does not release
        // it, so every pass frees its own.
        ruroze_free_block_data(block);
    }
}

TEST_F(BitstreamBlock, RefusesCodesThatNameNoBlockAndMissingBytes) {
    // Each row spoils a different part: the whole code, the low byte with 0x11, or the upper half
    // with 4.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0xFFFFFFFF, "type != RUROZE_INVALID_BITSTREAM_BLOCK"},
        {0x00020011, "data_type != RUROZE_BITSTREAM_INVALID_DATA"},
        {0x00040000, "routing != FBGEN_BLOCK_ROUTING_UNKNOWN"},
    };
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK block;
        EXPECT_EQ(error_of([&] { block.set_type(static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(c.code)); }), c.text);
        EXPECT_EQ(block.type, RUROZE_INVALID_BITSTREAM_BLOCK) << "nothing stored after a refusal";
    }
    const unsigned char byte = 0;
    // The data check comes before any type check.
    EXPECT_EQ(error_of([] { RUROZE_BITSTREAM_BLOCK(RUROZE_INVALID_BITSTREAM_BLOCK, nullptr, 1); }),
              "t2 != NULL && size > 0");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_BLOCK(RUROZE_INVALID_BITSTREAM_BLOCK, &byte, 0); }),
              "t2 != NULL && size > 0");
    // A record's buffer made from fewer bytes is zero-filled after them; more bytes than it holds are refused.
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(error_of([&] { ruroze_new_block_data_of(bytes, 8, 7); }), "count <= size");
    RUROZE_BITSTREAM_BLOCK made;
    // The helper returns just the buffer, so the size is set by hand and must match the 8 bytes
    // asked for.
    made.size = 8;
    made.data = ruroze_new_block_data_of(bytes, 3, 8);
    EXPECT_EQ(std::vector<unsigned char>(made.data, made.data + 8),
              (std::vector<unsigned char>{1, 2, 3, 0, 0, 0, 0, 0}));
    ruroze_free_block_data(made);
}

TEST_F(BitstreamBlock, ConstructorCopiesAndCopiesShareTheBytes) {
    std::vector<unsigned char> source = {1, 2, 3, 4, 5};
    RUROZE_BITSTREAM_BLOCK block(RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, source.data(), 5);
    source[0] = 9;
    ASSERT_NE(block.data, source.data());
    EXPECT_EQ(block.data[0], 1);
    EXPECT_EQ(block.size, 5u);

    // Discarding a copy of the record (not its bytes) leaves the first record's bytes intact.
    { const std::vector<RUROZE_BITSTREAM_BLOCK> copies = {block, block}; }
    EXPECT_EQ(block.data[4], 5);
    // Freeing through one record releases the buffer for all its copies, so it must happen once.
    // The call also clears the pointer and size of the record it is given.
    ruroze_free_block_data(block);
    EXPECT_EQ(block.data, nullptr);
    EXPECT_EQ(block.size, 0u);
}

TEST_F(BitstreamBlock, HandedOverBuffersAreRegisteredAndTheGuardFreesThem) {
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks(2);
    blocks[0].size = 4096;
    blocks[0].data = ruroze_new_block_data(4096);
    blocks[0].set_type(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    RUROZE_BUFFER owned = RUROZE_BUFFER::zeroed(16);
    owned[3] = 0x5A;
    blocks[1].size = 16;
    // Ownership moves with the buffer, so owned must not be used afterwards. The 0x5A written
    // before the move has to arrive unchanged.
    blocks[1].data = ruroze_keep_block_data(std::move(owned));
    blocks[1].set_type(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK);
    EXPECT_EQ(blocks[0].data[4095], 0);
    EXPECT_EQ(blocks[1].data[3], 0x5A);
    EXPECT_TRUE(blocks[1].is_fixed_data_block());
    EXPECT_FALSE(blocks[0].is_hash_block());

    // A failure while the list is held frees every buffer; none is left to the leak check.
    EXPECT_EQ(error_of([&] {
                  // Unwinding from the failure destroys the guard, which works on the caller's
                  // vector and not on a copy of it; that is why both pointers read null
                  // afterwards.
                  RUROZE_BLOCK_LIST_GUARD guard(blocks);
                  RUROZE_FAIL("stop");
              }),
              "stop");
    EXPECT_EQ(blocks[0].data, nullptr);
    EXPECT_EQ(blocks[1].data, nullptr);
}

// The open keys of a section being encrypted and a main descriptor, which can carry a section key,
// leave nothing behind when they are freed, alone or by a guard after a failure.
TEST_F(BitstreamBlock, BlocksThatHoldKeysAreWipedWhenFreed) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "freed memory is not watched under the sanitizers";
    const std::string key = "an open section key, not to be left in freed memory";
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const auto size = static_cast<unsigned int>(key.size());
    for (const auto type : {RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK, RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK}) {
        // Created before the blocks, so that the freeing of their buffers is observed.
        const ruroze_test::FreedMemoryWatch watch(key);
        RUROZE_BITSTREAM_BLOCK block(type, bytes, size);
        ruroze_free_block_data(block);
        // Building the vector copies the record, not its bytes, so its element refers to the
        // single buffer that the guard frees.
        std::vector<RUROZE_BITSTREAM_BLOCK> section{RUROZE_BITSTREAM_BLOCK(type, bytes, size)};
        EXPECT_EQ(error_of([&] {
                      RUROZE_BLOCK_LIST_GUARD guard(section);
                      RUROZE_FAIL("stop");
                  }),
                  "stop");
        // One count covers both ways of freeing, the direct call and the guard.
        EXPECT_EQ(watch.blocks_holding_text(), 0u) << type;
    }
}

TEST_F(BitstreamBlock, RecognisesHashAndFixedDataBlocksByTheirCodes) {
    RUROZE_BITSTREAM_BLOCK block;
    const struct {
        RUROZE_BISTREAM_BLOCK_TYPE type;
        bool hash;
        bool fixed_data;
    } cases[] = {
        {RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, true, false},
        {RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, true, false},
        {RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, false},
        {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, false, true},
        {RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, false, true},
        {RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, false, true},
        {RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK, false, false},
    };
    for (const auto& c : cases) {
        // One record serves all rows, since set_type replaces the former classification and no
        // bytes are needed to ask for it.
        block.set_type(c.type);
        EXPECT_EQ(block.is_hash_block(), c.hash) << std::hex << c.type;
        EXPECT_EQ(block.is_fixed_data_block(), c.fixed_data) << std::hex << c.type;
    }
}

}  // namespace
