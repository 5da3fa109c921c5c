#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "assembler/emission_fixture.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;

BYTES counting(size_t size, unsigned char seed) {
    BYTES bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7 + i / 251);
    return bytes;
}

BYTES bytes_of(const RUROZE_BITSTREAM_BLOCK& block) {
    return BYTES(block.data, block.data + block.size);
}

using EmissionBlocks = EmissionFixture;

TEST_F(EmissionBlocks, AddBitstreamRefusesTheTypesOnlyPackingAndKeysMake) {
    const struct {
        RUROZE_BISTREAM_BLOCK_TYPE type;
        const char* error;
    } cases[] = {
        {RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, "Invalid type 00020107 in add_bitstream()"},
        {RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, "Invalid type 00020109 in add_bitstream()"},
        {RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, "Invalid type 0002000B in add_bitstream()"},
        {RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, "Invalid type 0002010B in add_bitstream()"},
        {RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK, "Invalid type 0000010A in add_bitstream()"},
        {RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK, "Invalid type 00030108 in add_bitstream()"},
        {RUROZE_INVALID_BITSTREAM_BLOCK, "type != RUROZE_INVALID_BITSTREAM_BLOCK"},
        {RUROZE_BISTREAM_BLOCK_TYPE(0x20111), "data_type != RUROZE_BITSTREAM_INVALID_DATA"},
        {RUROZE_BISTREAM_BLOCK_TYPE(0x4010C), "routing != FBGEN_BLOCK_ROUTING_UNKNOWN"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(error_of([&] { assembler->add_bitstream(16, ruroze_new_block_data(16), c.type, false, "x"); }),
                    HasSubstr(c.error));
        EXPECT_TRUE(blocks.list.empty());
    }
    // Refused buffers were freed with the refusal: the fixture's leak check finds none.

    unsigned char* data = ruroze_new_block_data(24);
    assembler->add_bitstream(24, data, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, false, "SETUP_DATA");
    ASSERT_EQ(blocks.list.size(), 1u);
    const RUROZE_BITSTREAM_BLOCK& block = blocks.list[0];
    EXPECT_EQ(block.data, data);
    EXPECT_EQ(block.size, 24u);
    EXPECT_EQ(block.data_type, 0x0Cu);
    EXPECT_EQ(block.routing, 2u);
    EXPECT_TRUE(block.hashable);
    EXPECT_FALSE(block.pause_point);
    EXPECT_EQ(block.name, "SETUP_DATA");
}

TEST_F(EmissionBlocks, GroupStreamsBecomeInterleavedChunksWithEveryByteOnce) {
    const struct {
        size_t west, east;
        std::vector<uint32_t> types;
    } cases[] = {
        {10000, 5000, {0x10D, 0x1010D, 0x10D, 0x1010D, 0x10D}},
        {0, 4097, {0x1010D, 0x1010D}},
        {8192, 0, {0x10D, 0x10D}},
        {4096, 100, {0x10D, 0x1010D}},
    };
    for (const auto& c : cases) {
        const BYTES streams[2] = {counting(c.west, 1), counting(c.east, 2)};
        ruroze_test::STREAM_GROUP group({streams[0], streams[1]});
        std::vector<uint8_t*> data;
        std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
        assembler->get_group_data(&group, data, routing, false, true);
        assembler->add_group_to_bitstream(data, routing, "CRAM");
        EXPECT_TRUE(data.empty() && routing.empty());
        std::vector<uint32_t> types;
        BYTES joined[2];
        for (const auto& block : blocks.list) {
            types.push_back(block.type);
            EXPECT_EQ(block.size, 4096u);
            EXPECT_EQ(block.name, "CRAM");
            const BYTES bytes = bytes_of(block);
            joined[block.routing].insert(joined[block.routing].end(), bytes.begin(), bytes.end());
        }
        EXPECT_THAT(types, ElementsAreArray(c.types)) << c.west << "/" << c.east;
        for (int side = 0; side < 2; ++side) {
            // Each stream comes back whole, in order, followed by zeros to its last 4 KB.
            BYTES expected = streams[side];
            expected.resize((expected.size() + 4095) / 4096 * 4096, 0);
            EXPECT_EQ(joined[side], expected) << c.west << "/" << c.east << " side " << side;
        }
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
    }
    EXPECT_TRUE(assembler->m_firmware_data_sizes.empty());

    ruroze_test::STREAM_GROUP empty({BYTES(), BYTES()});
    std::vector<uint8_t*> data;
    std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
    EXPECT_EQ(error_of([&] { assembler->get_group_data(&empty, data, routing, false, true); }),
              "data_size.size() > 0 && largest_thread_size > 0 && thread_data != NULL");
    // A chunk that cannot be read takes the chunks before it along: nothing is left (the fixture
    // checks that nothing leaks).
    ruroze_test::STREAM_GROUP failing({counting(10000, 1), counting(5000, 2)});
    failing.copies_left = 3;
    EXPECT_EQ(error_of([&] { assembler->get_group_data(&failing, data, routing, false, true); }),
              "the stream cannot be read");
    EXPECT_TRUE(data.empty() && routing.empty());
}

TEST_F(EmissionBlocks, HexFirmwareDataIsFixedDataWithoutNames) {
    ruroze_test::STREAM_GROUP group({counting(5000, 3), counting(10, 4)});
    std::vector<uint8_t*> data;
    std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
    assembler->get_group_data(&group, data, routing, true, false);
    assembler->add_group_to_bitstream(data, routing, "HEX_FIRMWARE");
    std::vector<uint32_t> types;
    for (const auto& block : blocks.list) {
        types.push_back(block.type);
        EXPECT_EQ(block.name, "");
        // A pause point would enter the main descriptor's table.
        EXPECT_FALSE(block.pause_point);
    }
    EXPECT_THAT(types, ElementsAre(0x4u, 0x10004u, 0x4u));
    EXPECT_THAT(assembler->m_firmware_data_sizes, ElementsAre(5000u, 10u));
}

// Chunks go in only as a non-empty list with a route each, and every route a data FIFO; a refused
// list is freed (the fixture checks that nothing leaks) and adds nothing.
TEST_F(EmissionBlocks, AddingChunksRefusesMissingAndUnknownRoutes) {
    const std::string counts = "data.size() > 0 && data.size() == routing.size()";
    const struct {
        size_t chunks;
        std::vector<FBGEN_KX_BLOCK_ROUTING> routes;
        std::string error;
        size_t added;
    } cases[] = {
        {0, {}, counts, 0},
        {2, {FBGEN_BLOCK_ROUTING_FIFO0}, counts, 0},
        {2,
         {FBGEN_BLOCK_ROUTING_FIFO1, static_cast<FBGEN_KX_BLOCK_ROUTING>(7)},
         "*j == FBGEN_BLOCK_ROUTING_FIFO0 || *j == FBGEN_BLOCK_ROUTING_FIFO1",
         1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t*> data;
        for (size_t i = 0; i < c.chunks; ++i) data.push_back(ruroze_new_block_data(4096));
        std::vector<FBGEN_KX_BLOCK_ROUTING> routing = c.routes;
        const size_t before = blocks.list.size();
        EXPECT_EQ(error_of([&] { assembler->add_group_to_bitstream(data, routing, "CRAM"); }), c.error) << c.chunks;
        // The chunks that went in stay with the section; those not taken are freed.
        for (uint8_t*& chunk : data) emission_free_data(chunk);
        ASSERT_EQ(blocks.list.size(), before + c.added) << c.chunks;
        for (size_t i = before; i < blocks.list.size(); ++i)
            EXPECT_EQ(blocks.list[i].type, RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK);
    }
}

}  // namespace
