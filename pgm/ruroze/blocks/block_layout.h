#pragma once

#include <cstdint>

// Byte layouts of a main section's hash blocks and chain fields, named once for writers, readers and
// dumps; the actions' own layouts are in action_format.h and action_layouts.h. All words are
// little-endian.

// A hash block holds one HASHES_ACTION: the digests of the hashable blocks that follow it (the last
// one the digest of the next hash block), then the routes of blocks further on, 2 bits each, the first
// in bits 1:0 of its byte. In the test layout a digest is 2 bytes and a route a byte.
namespace hash_block {
constexpr uint32_t CODE = 0;
constexpr uint32_t ACTION_SIZE = 4;
constexpr uint32_t HASH_COUNT = 8;
constexpr uint32_t ROUTE_COUNT = 12;
constexpr uint32_t DIGESTS = 16;  // the header's size too
constexpr uint32_t ROUTE_BITS = 2;
constexpr uint32_t ROUTES_PER_BYTE = 4;
constexpr uint32_t ROUTES_PER_WORD = 16;  // the route area of an action is whole words
constexpr uint32_t TEST_DIGEST_SIZE = 2;
constexpr unsigned char TEST_HASH_BLOCK_ROUTE = 0x55;  // what a later hash block routes as, in the test layout
constexpr unsigned char TEST_HASH_BLOCK_DIGEST = 0xAA;
}  // namespace hash_block

// What a main descriptor carries of its section's hash chain.
namespace main_descriptor_chain {
constexpr uint32_t ROUTE_WORD = 188;  // the first hash block's own route (bits 1:0), then routes from bit 2
constexpr uint32_t HASH = 192;        // digest of the section's first hash block
constexpr uint32_t FIRST_HASH_BLOCK_ROUTE = 2;
constexpr uint32_t MAX_ROUTES = 15;  // what fits beside the first hash block's route in the word
}  // namespace main_descriptor_chain
