#pragma once

#include <cstdint>

// Byte layouts of the blocks of a main section, named once for writers, readers and dumps. All words
// are little-endian.

// Every action: an 8-byte header, then its payload. A code of 0 where an action would begin ends the
// block's actions; the rest of the block is zero.
namespace action_header {
constexpr uint32_t CODE = 0;
constexpr uint32_t SIZE = 4;
constexpr uint32_t PAYLOAD = 8;
constexpr uint32_t PADDING_CODE = 0;
constexpr uint32_t ALIGNMENT = 4;  // every action size is a multiple of it
}  // namespace action_header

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

// Payload words of the actions that the block reader interprets.
namespace action_fields {
// SETUP_DECOMP_ACTION, HPS_DOWNLOAD_ACTION and SECTOR_GROUP_ACTION
constexpr uint32_t BLOCK_COUNT = 8;
constexpr uint32_t ADDRESS_COUNT = 16;  // HPS_DOWNLOAD_ACTION
constexpr uint32_t AES_KEY_SELECT = 20;
constexpr uint32_t BODY = 24;  // the vector, the address ranges or the sector-group sides begin here
constexpr uint32_t IV_SIZE = 16;
constexpr uint32_t HPS_RANGE_SIZE = 8;
// Sector-group side: thread count, template word (user count in byte 0, test count in byte 1), a word.
constexpr uint32_t SIDE_HEADER = 12;
constexpr uint32_t SIDE_TEMPLATES = 4;
constexpr uint32_t THREAD_SETUP_SIZE = 68;
constexpr uint32_t TEMPLATE_SIZE = 24;
constexpr uint32_t ROUTING_TABLE_BLOCKS_PER_WORD = 32;
// FIXED_ACTION
constexpr uint32_t FIXED_DIGEST_COUNT = 12;
constexpr uint32_t FIXED_DIGESTS = 24;
// UPGRADE_ACTION
constexpr uint32_t UPGRADE_BLOCK_COUNT = 8;
// KEYS_ACTION and KEY_CHALLENGE_ACTION
constexpr uint32_t KEY_ACTION_SIZE = 32;
}  // namespace action_fields
