/*
 * Checks how hash blocks are inserted into a section and how digests and routes are spread over
 * them. Most tests build a section from runs of block types, chain it, and let
 * walk_from_reader_side consume the result from the main descriptor on, which finds faults in
 * count, order or content without repeating the placement rules. Others pin exact positions and
 * counts, compare the output of different thread counts, or hand in limits and layouts that must
 * be refused. Chaining has a fixed order: the hash blocks are completed first, then the digest of
 * the first one goes into the main descriptor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "support/support.h"

using ruroze_test::BLOCK;
using ruroze_test::BLOCKS;
using ruroze_test::BlocksTest;
using ruroze_test::DESCRIPTORS;
using ruroze_test::error_of;
using ruroze_test::RUN;
using ruroze_test::section_of;
using ruroze_test::sha_of;
using ::testing::ElementsAre;

namespace {

// A 32-bit word in the main descriptor holds the route of the first hash block and these 15, two
// bits each: 2 + 15 * 2 = 32.
constexpr uint32_t PREROUTES = 15;
// 192 routes of two bits take 48 bytes of a hash block.
constexpr uint32_t PER_BLOCK = 192;
// The number of routes the device can hold at once. What is left in the store and what a hash
// block adds must stay within it.
constexpr uint32_t STORE = 240;
// Sixteen routes fill one dword, so both 192 and 240 are whole numbers of dwords.
constexpr uint32_t ALIGNMENT = 16;
constexpr auto SHA_256 = PGM_COMMON_XML_ENUM_SHA_256;
constexpr auto SHA_384 = PGM_COMMON_XML_ENUM_SHA_384;

// Blocks that each need a digest and have route 0.
constexpr RUN hashable(uint32_t count) {
    return {RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, count};
}
// The FIXED action is itself hashed, unlike the firmware data that follows it.
constexpr RUN fixed_action() {
    return {RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, 1};
}
// Firmware data needs a route but no digest. It goes to the second data channel, so its routes
// differ from those of the hashable runs.
constexpr RUN firmware(uint32_t count) {
    return {RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, count};
}

std::vector<FBGEN_KX_BLOCK_ROUTING> chain(BLOCKS& blocks, PGM_COMMON_XML_ENUM hash, uint32_t threads = 1) {
    // Inserts the hash blocks and returns the routes that do not fit there because they are needed
    // first, those for the main descriptor.
    auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, hash, threads, DESCRIPTORS, PREROUTES, BLOCK,
                                                               PER_BLOCK, STORE, ALIGNMENT, false);
    // Must come second, as it takes the digest of the finished first hash block. The digest goes
    // to offset 192 of block 0 and the route word to offset 188.
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(blocks, hash, routes, 0, DESCRIPTORS, 192, 188);
    return routes;
}

// The four dwords at the start of a hash block. The digests follow at offset 16 and the packed
// routes directly behind the last digest.
struct HASH_FIELDS {
    uint32_t code, size, hashes, routes;
};

HASH_FIELDS fields_of(const RUROZE_BITSTREAM_BLOCK& block) {
    return {get_dword(block.data), get_dword(block.data + 4), get_dword(block.data + 8), get_dword(block.data + 12)};
}

std::vector<uint32_t> route_counts(const BLOCKS& blocks) {
    // One count for each hash block, in section order; data blocks are skipped.
    std::vector<uint32_t> counts;
    for (const auto& block : blocks) {
        if (block.is_hash_block()) counts.push_back(fields_of(block).routes);
    }
    return counts;
}

std::vector<size_t> hash_block_indices(const BLOCKS& blocks) {
    std::vector<size_t> indices;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].is_hash_block()) indices.push_back(i);
    }
    return indices;
}

// Reads a chained section as the device does, from the main descriptor on: every digest recomputed,
// every block served a stored route of its own kind, the store never above its capacity, and no hash
// block between a FIXED action and its firmware data (unless runs may be cut). Returns what is wrong,
// empty when nothing.
std::string walk_from_reader_side(const BLOCKS& blocks, bool sha384, bool firmware_runs_whole = true) {
    // The room for digests is what the header and a full route area leave: 4096 - 16 - 48 = 4032
    // bytes, so 126 digests of 32 bytes or 84 of 48.
    const uint32_t width = sha384 ? 48 : 32;
    const uint32_t capacity = (BLOCK - 16 - PER_BLOCK / 4) / width;
    const unsigned char* descriptor = blocks[0].data;
    const RUROZE_BITSTREAM_BLOCK& first = blocks[DESCRIPTORS];
    // The first hash block is of the unhashable type because no earlier hash block carries its
    // digest; the main descriptor does.
    if (first.type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK) return "no first hash block";
    if (std::vector<unsigned char>(descriptor + 192, descriptor + 192 + width) != sha_of(first.data, BLOCK, sha384))
        return "main descriptor digest";
    // The lowest two bits are the route of the first hash block. The following ones go into the
    // store, lowest first, for the blocks behind it.
    const uint32_t word = get_dword(descriptor + 188);
    if ((word & 3) != 2) return "first hash block route";
    std::deque<uint32_t> store;
    // A short section has fewer than 15 blocks to serve; the unused bits are then not taken as
    // routes.
    for (uint32_t i = 0; i < PREROUTES && i + DESCRIPTORS + 1 < blocks.size(); ++i)
        store.push_back((word >> (2 + 2 * i)) & 3);

    // Digests that have been announced and not yet used, in the order in which the hashable blocks
    // must appear.
    std::deque<std::vector<unsigned char>> expected;
    // Checks the header of a hash block, then adds its digests and routes to the two queues. The
    // order matters: the counts are checked before they are used as offsets into the block.
    // Returns an empty string when all is well.
    auto take_hash_block = [&](const RUROZE_BITSTREAM_BLOCK& block, size_t index) -> std::string {
        const HASH_FIELDS f = fields_of(block);
        const std::string at = " at " + std::to_string(index);
        if (f.code != 1) return "hash action code" + at;
        if (f.hashes > capacity) return "too many digests" + at;
        // The route area is rounded up to whole dwords. With 100 digests and 85 routes: 16 + 3200
        // + 4 * 6 = 3240.
        if (f.size != 16 + f.hashes * width + 4 * ((f.routes + 15) / 16)) return "hash action size" + at;
        if (f.routes > PER_BLOCK) return "too many routes" + at;
        for (uint32_t k = 0; k < f.hashes; ++k) {
            const unsigned char* digest = block.data + 16 + k * width;
            expected.emplace_back(digest, digest + width);
        }
        const unsigned char* area = block.data + 16 + f.hashes * width;
        // Four routes to a byte, lowest bits first: route 5 lies in byte 1, bits 2 and 3.
        for (uint32_t j = 0; j < f.routes; ++j) store.push_back((area[j / 4] >> (2 * (j % 4))) & 3);
        // Checked after adding, when the store is at its fullest.
        if (store.size() > STORE) return "route store above its capacity" + at;
        return {};
    };
    std::string fault = take_hash_block(first, DESCRIPTORS);
    // Ends at the first fault, since later messages would only be consequences of it.
    for (size_t i = DESCRIPTORS + 1; i < blocks.size() && fault.empty(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& block = blocks[i];
        const std::string at = " at " + std::to_string(i);
        // Each block uses up one route, hash blocks and unhashable data included.
        if (store.empty()) return "no stored route" + at;
        if (store.front() != block.routing) return "route" + at;
        store.pop_front();
        // Firmware data may follow other firmware data or the FIXED action. Anything else in front
        // of it means that the run was cut.
        if (firmware_runs_whole && block.is_fixed_data_block() && !blocks[i - 1].is_fixed_data_block() &&
            blocks[i - 1].type != RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK)
            return "firmware data cut off from its FIXED action" + at;
        if (!block.hashable) continue;
        if (expected.empty()) return "no digest for block" + at;
        if (expected.front() != sha_of(block.data, BLOCK, sha384)) return "digest" + at;
        expected.pop_front();
        // The digest of a hash block is the last one its predecessor carries, so the queue must be
        // empty once it has been taken.
        if (block.is_hash_block()) {
            if (!expected.empty()) return "hash block before the digests of its predecessor ran out" + at;
            fault = take_hash_block(block, i);
        }
    }
    // A fault found in the last hash block ends the loop without being returned there, so it is
    // looked at before the queues.
    if (!fault.empty()) return fault;
    // Both queues must end empty: a count that is too high is as wrong as one that is too low.
    if (!expected.empty()) return "digests left over";
    if (!store.empty()) return "routes left over";
    return {};
}

class HashChain : public BlocksTest {};

TEST_F(HashChain, OneHashBlockCarriesTheDigestsAndTheRoutesBeyondThePreroutes) {
    BLOCKS& blocks = own(section_of({hashable(100)}));
    const auto routes = chain(blocks, SHA_256);
    // The 15 routes for the main descriptor; the other 85 of the 100 are in the hash block.
    EXPECT_EQ(routes.size(), 15u);
    EXPECT_THAT(hash_block_indices(blocks), ElementsAre(2));
    const HASH_FIELDS f = fields_of(blocks[2]);
    EXPECT_EQ(f.hashes, 100u);
    EXPECT_EQ(f.routes, 85u);
    EXPECT_EQ(f.size, 3240u);
    EXPECT_EQ(blocks[2].type, RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK);
    // Routes of DC0 blocks are 0: the route word holds only the first hash block's own.
    EXPECT_EQ(get_dword(blocks[0].data + 188), 2u);
    EXPECT_EQ(walk_from_reader_side(blocks, false), "");
}

TEST_F(HashChain, LaterHashBlocksFollowFromDigestCapacity) {
    // Each full hash block serves 125 data blocks and the next hash block, so hash blocks stand
    // 126 apart. After two of them 300 - 250 = 50 digests remain.
    BLOCKS& blocks = own(section_of({hashable(300)}));
    chain(blocks, SHA_256);
    EXPECT_THAT(hash_block_indices(blocks), ElementsAre(2, 128, 254));
    // 300 data blocks and two later hash blocks need 302 routes. Without the 15 in the descriptor
    // that is 287 = 192 + 95, and nothing is left for the third.
    EXPECT_THAT(route_counts(blocks), ElementsAre(192, 95, 0));
    EXPECT_EQ(fields_of(blocks[2]).hashes, 126u);
    EXPECT_EQ(fields_of(blocks[254]).hashes, 50u);
    EXPECT_EQ(walk_from_reader_side(blocks, false), "");
}

TEST_F(HashChain, FirmwareRunsGetTheCountsThatPlacedTheHashBlocks) {
    // 365 blocks and two later hash blocks need 367 routes, less 15 in the descriptor: 352 = 192 +
    // 159 + 1. The second hash block comes 126 blocks after the first, when 207 - 126 = 81 routes
    // are left, and 159 more fill the store to 240.
    BLOCKS& blocks = own(section_of({hashable(238), fixed_action(), firmware(110), hashable(16)}));
    chain(blocks, SHA_256);
    EXPECT_THAT(route_counts(blocks), ElementsAre(192, 159, 1));
    EXPECT_EQ(walk_from_reader_side(blocks, false), "");
}

TEST_F(HashChain, RouteUpdateAloneRewritesWhatTheChainWrote) {
    // Data on both channels, so that the route areas are not all zeros.
    BLOCKS& blocks = own(section_of({hashable(150), firmware(150)}));
    chain(blocks, SHA_256);
    constexpr uint32_t DIGEST = 32;
    std::vector<std::vector<unsigned char>> written;
    for (auto& block : blocks) {
        if (!block.is_hash_block()) continue;
        written.emplace_back(block.data, block.data + block.size);
        // Everything but the digests goes; the pass takes the routes from the blocks that follow.
        const uint32_t digests_end = 16 + fields_of(block).hashes * DIGEST;
        std::fill(block.data, block.data + 16, 0);
        std::fill(block.data + digests_end, block.data + block.size, 0);
    }
    ASSERT_EQ(written.size(), 2u);
    // The header fields are gone too, so the pass must find the digest and route counts again from
    // the positions of the blocks.
    RUROZE_BITSTREAM_FORMAT::hash_data_update_route(blocks, DIGEST, PREROUTES, PER_BLOCK, STORE, ALIGNMENT, false);
    size_t k = 0;
    for (const auto& block : blocks) {
        if (!block.is_hash_block()) continue;
        // The whole block is compared, including the kept digests and the zeros behind the routes.
        // With the second block restored, its digest in the first one matches again as well.
        EXPECT_TRUE(std::equal(written[k].begin(), written[k].end(), block.data)) << "hash block " << k;
        ++k;
    }
}

TEST_F(HashChain, NoHashBlockBetweenAFixedActionAndItsData) {
    // 124 blocks, the FIXED action and the next hash block use all 126 digests. By capacity alone
    // that hash block would stand right behind the FIXED action and cut it off from its data.
    BLOCKS& blocks = own(section_of({hashable(124), fixed_action(), firmware(8), hashable(5)}));
    chain(blocks, SHA_256);
    // Right after the firmware data, before the first of the last five blocks.
    EXPECT_THAT(hash_block_indices(blocks), ElementsAre(2, 2 + 1 + 124 + 1 + 8));
    EXPECT_EQ(fields_of(blocks[2]).hashes, 126u);
    EXPECT_EQ(walk_from_reader_side(blocks, false), "");
}

TEST_F(HashChain, FewUnhashableBlocksNeedNoHashBlock) {
    BLOCKS& blocks = own(section_of({firmware(10)}));
    // Ten blocks need ten routes, which fit in the descriptor's 15, and no digests. The main
    // descriptor is not written here because there is no first hash block to point to.
    const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, SHA_256, 1, DESCRIPTORS, PREROUTES, BLOCK,
                                                                     PER_BLOCK, STORE, ALIGNMENT, false);
    EXPECT_EQ(routes, std::vector<FBGEN_KX_BLOCK_ROUTING>(10, FBGEN_BLOCK_ROUTING_FIFO1));
    // The ten blocks and the two in front of them: nothing was inserted.
    EXPECT_EQ(blocks.size(), 12u);
}

// The hashable blocks from a start position on (the FIXED action block is hashed, the firmware data after
// it is not): none from the end of the section or past it.
TEST_F(HashChain, HashableBlocksAreCountedFromTheirStart) {
    // Positions 2 to 4 are hashable, 5 is the FIXED action, 6 and 7 firmware data and 8 to 11
    // hashable again.
    BLOCKS& blocks = own(section_of({hashable(3), fixed_action(), firmware(2), hashable(4)}));
    const uint32_t size = uint32_t(blocks.size());
    ASSERT_EQ(size, DESCRIPTORS + 10);
    // 3 + 1 + 4: the two blocks in front of the section do not count as hashable.
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, 0), 8u);
    // The start position itself is included: from the FIXED action at 5 there are five, from 6 on
    // only four.
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, DESCRIPTORS + 3), 5u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, DESCRIPTORS + 4), 4u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, size - 1), 1u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, size), 0u);
    EXPECT_EQ(RUROZE_BITSTREAM_FORMAT::get_hashasble_count(blocks, size + 5), 0u);
}

// Around the digest and route limits, with a firmware run at every position near them.
TEST_F(HashChain, ReaderWalkPassesAroundTheLimits) {
    for (const bool sha384 : {false, true}) {
        // Digests in a full hash block; the shapes below are placed just under, at and just over
        // multiples of it.
        const uint32_t capacity = sha384 ? 84 : 126;
        std::vector<std::vector<RUN>> shapes;
        for (const uint32_t total : {capacity - 1, capacity, capacity + 1, 2 * capacity - 1, 2 * capacity + 1, 250u}) {
            shapes.push_back({hashable(total)});
        }
        for (const uint32_t run : {1u, 8u, 110u, 200u}) {
            // Besides the digest limits, 207 is where the 15 + 192 routes of the descriptor and
            // the first hash block run out.
            for (const uint32_t before : {0u, 1u, 12u, capacity - 3, capacity - 2, capacity - 1, capacity, capacity + 1,
                                          200u, 207u, 224u, 2 * capacity - 2}) {
                // With 20 blocks or just one behind the firmware, a hash block that has to wait
                // for the end of the run has many or hardly any blocks left to cover.
                shapes.push_back({hashable(before), fixed_action(), firmware(run), hashable(20)});
                shapes.push_back({hashable(before), fixed_action(), firmware(run), hashable(1)});
            }
        }
        // Several firmware runs that together outlast the store.
        shapes.push_back({hashable(10), fixed_action(), firmware(150), fixed_action(), firmware(150), hashable(3),
                          fixed_action(), firmware(180), hashable(130)});
        for (const auto& shape : shapes) {
            std::string layout = sha384 ? "SHA-384:" : "SHA-256:";
            for (const RUN& run : shape) layout += " " + std::to_string(run.count);
            std::vector<unsigned char> first_output;
            // The single-threaded run must come first, because its bytes are what the run with
            // eight threads is compared with.
            for (const uint32_t threads : {1u, 8u}) {
                BLOCKS blocks = section_of(shape);
                // The error is caught as text, so that a failing shape is reported with its layout
                // and the remaining shapes still run.
                const std::string error = error_of([&] { chain(blocks, sha384 ? SHA_384 : SHA_256, threads); });
                EXPECT_EQ(error, "") << layout << ", threads " << threads;
                // The walk would only report follow-up faults on a section that was not chained
                // completely.
                if (error.empty()) {
                    EXPECT_EQ(walk_from_reader_side(blocks, sha384), "") << layout;
                }
                std::vector<unsigned char> output;
                for (const auto& block : blocks) output.insert(output.end(), block.data, block.data + block.size);
                if (threads == 1)
                    first_output = std::move(output);
                else
                    EXPECT_TRUE(output == first_output) << layout;
                // Frees the section at once, as there are about a hundred shapes for each hash and
                // each is built twice.
                RUROZE_BLOCK_LIST_GUARD(blocks).free_all();
            }
        }
    }
}

// A firmware run longer than the route store can only be served by a hash block inside it.
TEST_F(HashChain, RunLongerThanTheStoreStillGetsEveryRoute) {
    BLOCKS& blocks = own(section_of({hashable(10), fixed_action(), firmware(300), hashable(5)}));
    chain(blocks, SHA_256);
    // The last argument allows the run to be cut; digests, routes and the capacity of the store
    // are still checked.
    EXPECT_EQ(walk_from_reader_side(blocks, false, false), "");
    // The same section fails the strict walk, which proves that a hash block does stand inside the
    // run. Index 242 is the first firmware block behind it.
    EXPECT_EQ(walk_from_reader_side(blocks, false), "firmware data cut off from its FIXED action at 242");
}

TEST_F(HashChain, OutputIsTheSameForAnyThreadCount) {
    const std::vector<RUN> shape = {hashable(140), fixed_action(), firmware(30), hashable(60)};
    std::vector<std::vector<unsigned char>> outputs;
    // Zero threads must work as well and give the same bytes as one.
    for (const uint32_t threads : {0u, 1u, 8u}) {
        BLOCKS& blocks = own(section_of(shape));
        chain(blocks, SHA_384, threads);
        std::vector<unsigned char> bytes;
        for (const auto& block : blocks) {
            bytes.insert(bytes.end(), block.data, block.data + block.size);
            // The working buffers for the digests must be gone from each block when the chain is
            // finished.
            EXPECT_EQ(block.hash_data, nullptr);
        }
        outputs.push_back(std::move(bytes));
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

TEST_F(HashChain, TestLayoutUsesFirstBytesAsDigestsAndRoutes) {
    BLOCKS& blocks = own(section_of({hashable(3)}));
    // A different first byte in each block, so that the layout shows which block an entry was
    // taken from.
    for (uint32_t i = 0; i < 3; ++i) blocks[DESCRIPTORS + i].data[0] = static_cast<unsigned char>(0x10 + i);
    // With only two routes for the main descriptor, the third block's route has to go into the
    // hash block.
    const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, SHA_256, 1, DESCRIPTORS, 2, BLOCK,
                                                                     PER_BLOCK, STORE, ALIGNMENT, true);
    EXPECT_THAT(routes, ElementsAre(0x10, 0x11));
    const unsigned char* hash = blocks[DESCRIPTORS].data;
    // Here a digest is two bytes, the first byte of the block twice, and a route is one byte.
    // Three digests and one route follow the 16-byte header.
    EXPECT_EQ(fields_of(blocks[DESCRIPTORS]).size, 16u + 3 * 2 + 1);
    EXPECT_THAT(std::vector<unsigned char>(hash + 16, hash + 23),
                ElementsAre(0x10, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12));
}

TEST_F(HashChain, RefusesWhatCannotBeChained) {
    const char* const NO_CHAIN_TYPE =
        "block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK && block.type != "
        "RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && block.type != "
        "RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK && block.type != RUROZE_INVALID_BITSTREAM_BLOCK";
    const char* const UNALIGNED =
        "((MAX_ROUTE_PER_BLOCK % ROUTE_ALIGNEMENT) == 0) && ((MAX_SDM_ROUTE_STORE_COUNT % ROUTE_ALIGNEMENT) == 0)";
    // Each case breaks a rule by its numbers. 190 routes take 47.5 bytes; 240 + 15 exceeds the
    // store; index 5 is the end of a section of 2 + 3 blocks. An alignment of 128 does not divide
    // 192, and 64 divides 192 but not 240. 176 routes leave 4036 bytes for digests, which is no
    // multiple of 32.
    const struct {
        const char* what;
        std::vector<RUN> runs;
        uint32_t size;
        uint32_t per_block;
        PGM_COMMON_XML_ENUM hash;
        const char* text;
        uint32_t first = DESCRIPTORS;
        uint32_t store = STORE;
        uint32_t alignment = ALIGNMENT;
    } cases[] = {
        {"short block", {hashable(3)}, 4000, PER_BLOCK, SHA_256, "block.size == BLOCK_SIZE"},
        {"hash block already there",
         {{RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, 1}},
         BLOCK,
         PER_BLOCK,
         SHA_256,
         NO_CHAIN_TYPE},
        {"no digest",
         {hashable(3)},
         BLOCK,
         PER_BLOCK,
         PGM_COMMON_XML_ENUM_SHA_NONE,
         "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384"},
        {"routes not in whole bytes", {hashable(3)}, BLOCK, 190, SHA_256, "((MAX_ROUTE_PER_BLOCK * 2) % 8) == 0"},
        {"routes beyond the store",
         {hashable(3)},
         BLOCK,
         240,
         SHA_256,
         "(MAX_ROUTE_PER_BLOCK + ROUTES_COUNT_TO_SKIP) <= MAX_SDM_ROUTE_STORE_COUNT"},
        {"first hash block past the section",
         {hashable(3)},
         BLOCK,
         PER_BLOCK,
         SHA_256,
         "FIRST_HASH_INSERTION_INDEX < DWORD(bitstream.size())",
         5,
         STORE,
         ALIGNMENT},
        {"more routes a block than the store",
         {hashable(3)},
         BLOCK,
         256,
         SHA_256,
         "MAX_ROUTE_PER_BLOCK <= MAX_SDM_ROUTE_STORE_COUNT",
         DESCRIPTORS,
         STORE,
         ALIGNMENT},
        {"no alignment", {hashable(3)}, BLOCK, PER_BLOCK, SHA_256, UNALIGNED, DESCRIPTORS, STORE, 0},
        {"routes a block out of alignment",
         {hashable(3)},
         BLOCK,
         PER_BLOCK,
         SHA_256,
         UNALIGNED,
         DESCRIPTORS,
         STORE,
         128},
        {"store out of alignment", {hashable(3)}, BLOCK, PER_BLOCK, SHA_256, UNALIGNED, DESCRIPTORS, STORE, 64},
        {"digests that do not fill the rest of a block",
         {hashable(3)},
         BLOCK,
         176,
         SHA_256,
         "(HASH_COUNT_PER_BLOCK % HASH_BYTE) == 0",
         DESCRIPTORS,
         STORE,
         ALIGNMENT},
        {"a CMF block",
         {{RUROZE_CPU_BISTREAM_CMF_BLOCK, 1}},
         BLOCK,
         PER_BLOCK,
         SHA_256,
         NO_CHAIN_TYPE,
         DESCRIPTORS,
         STORE,
         ALIGNMENT},
        {"a first hash block already there",
         {{RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, 1}},
         BLOCK,
         PER_BLOCK,
         SHA_256,
         NO_CHAIN_TYPE,
         DESCRIPTORS,
         STORE,
         ALIGNMENT},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = own(section_of(c.runs));
        // Only the stated size changes, not the memory behind it; the true size is put back after
        // the call.
        if (c.size != BLOCK) blocks.back().size = c.size;
        const size_t before = blocks.size();
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, c.hash, 1, c.first, PREROUTES, BLOCK,
                                                                   c.per_block, c.store, c.alignment, false);
                  }),
                  c.text)
            << c.what;
        // A refusal must come before any hash block is inserted, so the section keeps its length.
        EXPECT_EQ(blocks.size(), before) << c.what;
        if (c.size != BLOCK) blocks.back().size = BLOCK;
    }
    BLOCKS none;
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::hash_and_route_data(none, SHA_256, 1, 0, PREROUTES, BLOCK, PER_BLOCK, STORE,
                                                               ALIGNMENT, false);
              }),
              "bitstream.size()");
    // The alignment is used as a divisor, so zero is refused, here even for an empty section.
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::hash_data_update_route(none, 32, PREROUTES, PER_BLOCK, STORE, 0, false);
              }),
              "ROUTE_ALIGNEMENT > 0");
    // Digests alone take the same two kinds.
    BLOCKS& three = own(section_of({hashable(3)}));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FORMAT::multithread_hash_calculation(three, PGM_COMMON_XML_ENUM_SHA_NONE, 1);
              }),
              "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
}

// The descriptor's routes and one hash block's may fill the store exactly, not more.
TEST_F(HashChain, PreroutesAndOneBlockOfRoutesMayFillTheStore) {
    // 48 + 192 = 240 fills the store exactly; 49 is one route too many.
    for (const auto& [skip, text] :
         {std::pair(STORE - PER_BLOCK, ""), std::pair(STORE - PER_BLOCK + 1,
                                                      "(MAX_ROUTE_PER_BLOCK + ROUTES_COUNT_TO_SKIP) <= "
                                                      "MAX_SDM_ROUTE_STORE_COUNT")}) {
        BLOCKS& blocks = own(section_of({hashable(3)}));
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, SHA_256, 1, DESCRIPTORS, skip, BLOCK,
                                                                   PER_BLOCK, STORE, ALIGNMENT, false);
                  }),
                  text)
            << skip;
    }
}

// A route update takes the hash blocks where they stand; where the rule that sizes each by the routes
// still ahead cannot serve the blocks, it names the rule that fails. Fifteen routes come from the main
// descriptor, at most 192 from a hash block, and the store holds 240.
TEST_F(HashChain, RouteUpdateRefusesHashBlocksThatCannotServeTheirRun) {
    // Hash blocks put in place by the test itself, since this pass does not insert any.
    constexpr RUN FIRST = {RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, 1};
    constexpr RUN LATER = {RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK, 1};
    // In the fourth case the second hash block finds 207 - 101 = 106 routes in the store. That
    // leaves room for 134, of which 128 is the largest multiple of 16, and 192 + 128 = 320 is less
    // than the 336 needed.
    const struct {
        const char* what;
        std::vector<RUN> runs;
        const char* text;
    } cases[] = {
        // 196 routes: the first block gives 192, the second is reached by the last of them.
        {"a hash block with no route ahead but one more after it",
         {FIRST, hashable(195), LATER, hashable(14), LATER},
         "hash_block_datas.size() == 1"},
        // 197 routes, and the second hash block is the 207th block after the first.
        {"a hash block among the routes the descriptor gives",
         {FIRST, hashable(206), LATER, hashable(5)},
         "total_routes >= accumulate_consumed.front()"},
        {"more blocks between two hash blocks than routes stored",
         {FIRST, hashable(300), LATER, hashable(20)},
         "current_sdm_route_count >= block_consumed.front()"},
        // 336 routes: 192 from the first, and the store has room for only 128 more at the second.
        {"routes left over after the last hash block",
         {FIRST, hashable(100), LATER, hashable(250)},
         "routings.size() == 0"},
        // 130 digests of 32 bytes would end at byte 4176, and the routes after them.
        {"more digests than the block has room for",
         {FIRST, hashable(130)},
         "hash_block::DIGESTS + digests + route area <= block.size"},
    };
    for (const auto& c : cases) {
        BLOCKS& blocks = own(section_of(c.runs));
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::hash_data_update_route(blocks, 32, PREROUTES, PER_BLOCK, STORE,
                                                                      ALIGNMENT, false);
                  }),
                  c.text)
            << c.what;
    }
}

// Chaining in the test layout does no digest work, so its time is the placement's and the rebuild's.
// A block takes some 200 bytes of records while it is chained: 3,000 blocks outgrow a core's own
// cache (512 KB) and 24,000 fit in the shared one (32 MB), so that both sizes run from the same level.
TEST_F(HashChain, ChainingIsLinearInTheNumberOfBlocks) {
    constexpr uint32_t SMALL = 3000;
    // Tracking would add its own work for each allocation to the measured time.
    RUROZE_SETTING_MGR::set_memory_track(false);
    // All data blocks point to this one buffer, so memory for their contents plays no part in the
    // timing.
    std::vector<unsigned char> shared(BLOCK, 0);
    // Builds a section of the given size, chains it once and returns the seconds spent in the pass
    // alone; setting up and freeing lie outside the measurement.
    auto seconds_for = [&](uint32_t count) {
        BLOCKS blocks(count + DESCRIPTORS);
        for (uint32_t i = 0; i < blocks.size(); ++i) {
            blocks[i].size = BLOCK;
            blocks[i].data = shared.data();
            // In each 50 positions ten are firmware data and 40 are hashable, so that runs which
            // must not be cut occur at any size.
            blocks[i].set_type(i == 0        ? RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK
                               : i % 50 < 10 ? RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK
                                             : RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK);
        }
        const double spent = ruroze_test::seconds_with_fresh_memory([&] {
            // The first hash block goes to position 1 here, because only block 0 is a descriptor
            // in this section.
            RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, SHA_256, 1, 1, PREROUTES, BLOCK, PER_BLOCK, STORE,
                                                         ALIGNMENT, true);
        });
        // Only the inserted hash blocks have memory of their own. Freeing the others would free
        // the shared buffer, which belongs to the vector.
        for (auto& block : blocks) {
            if (block.is_hash_block()) ruroze_free_block_data(block);
        }
        return spent;
    };
    EXPECT_TRUE(ruroze_test::grows_linearly(seconds_for, SMALL));
}

}  // namespace
