#pragma once

#include <cstdint>

#include "pgm/ruroze/blocks/action_format.h"

// Byte layouts of the blocks of a main section, named once for writers, readers and dumps. All words
// are little-endian.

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

// Payload words of the actions that the block reader interprets. SETUP_DECOMP_ACTION and
// SECTOR_GROUP_ACTION share the HPS download's first words.
namespace action_fields {
constexpr uint32_t PADDING_CODE = 0;  // where an action would begin: the block's actions end
// SETUP_DECOMP_ACTION, HPS_DOWNLOAD_ACTION and SECTOR_GROUP_ACTION
constexpr uint32_t BLOCK_COUNT = hps_download_action::CHUNK_COUNT;
constexpr uint32_t ADDRESS_COUNT = hps_download_action::RANGE_COUNT;  // HPS_DOWNLOAD_ACTION
constexpr uint32_t AES_KEY_SELECT = hps_download_action::KEY_SELECT;
constexpr uint32_t BODY = hps_download_action::RANGES;  // the vector, the address ranges or the sector-group sides
constexpr uint32_t IV_SIZE = hps_download_action::IV_SIZE;
constexpr uint32_t HPS_RANGE_SIZE = hps_download_action::RANGE_SIZE;
// Sector-group side: thread count, template word (user count in byte 0, test count in byte 1), a word.
constexpr uint32_t SIDE_HEADER = 12;
constexpr uint32_t SIDE_TEMPLATES = 4;
constexpr uint32_t THREAD_SETUP_SIZE = 68;
constexpr uint32_t TEMPLATE_SIZE = 24;
constexpr uint32_t ROUTING_TABLE_BLOCKS_PER_WORD = 32;
// FIXED_ACTION
constexpr uint32_t FIXED_DIGEST_COUNT = fixed_action::DIGEST_COUNT;
constexpr uint32_t FIXED_DIGESTS = fixed_action::DIGESTS;
// UPGRADE_ACTION
constexpr uint32_t UPGRADE_BLOCK_COUNT = 8;
// KEYS_ACTION and KEY_CHALLENGE_ACTION
constexpr uint32_t KEY_ACTION_SIZE = 32;
}  // namespace action_fields
