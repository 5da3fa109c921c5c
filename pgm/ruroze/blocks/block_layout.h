#pragma once

#include <cstdint>

#include "h/npcf_ob_data_type.h"

// Byte layouts of a main section's hash blocks, chain fields and encryption fields, named once for
// writers, readers and dumps; the actions' own layouts are in pgm/h/ruroze_action_format.h and
// pgm/h/ruroze_action_layouts.h.
// All words are little-endian.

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

// What a main descriptor carries of its section's hash chain, named and placed by the field table.
namespace main_descriptor_chain {
// The first hash block's own route (bits 1:0), then routes from bit 2.
constexpr uint32_t ROUTE_WORD = npcf_ob::byte_of("ROUTE_WORD");
constexpr uint32_t FIRST_HASH_BLOCK_DIGEST = npcf_ob::byte_of("FIRST_HASH_BLOCK_DIGEST");
constexpr uint32_t FIRST_HASH_BLOCK_ROUTE = 2;
constexpr uint32_t MAX_ROUTES = 15;  // what fits beside the first hash block's route in the word
}  // namespace main_descriptor_chain

// The limits of a section's hash chain: the SDM keeps at most ROUTE_STORE routes waiting, a hash block
// carries at most MAX_ROUTES_PER_BLOCK, and a count cut to fit the store is whole granules. Every place
// that builds a chain (assembly, encryption and decryption, the firmware update, the repair) places
// hash blocks by these, and the analyser refuses a chain beyond them.
namespace hash_chain {
constexpr uint32_t PRE_ROUTES = main_descriptor_chain::MAX_ROUTES;  // routes the main descriptor carries
constexpr uint32_t MAX_ROUTES_PER_BLOCK = 192;
constexpr uint32_t ROUTE_STORE = 240;
constexpr uint32_t ROUTE_GRANULE = 16;
}  // namespace hash_chain

// Byte offsets of the main descriptor that the encryption writes and reads; every main section of
// one encryption gets the same key select, update ratio and CNOC scrambling, and an unencrypted
// section has all three 0. The two words are named and placed by the field table; the key area's
// layout is the encryption's own.
namespace encryption_descriptor {
constexpr uint32_t ENCRYPTION_MODE = npcf_ob::byte_of("ENCRYPTION_MODE");              // the key update ratio
constexpr uint32_t ENCRYPTION_KEY_OFFSET = npcf_ob::byte_of("ENCRYPTION_KEY_OFFSET");  // the CNOC scrambling
constexpr uint32_t KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR = 0xFC0;
constexpr uint32_t KX_MAIN_DESCRIPTOR_SECTION_KEY = 0xFD0;
constexpr uint32_t KEY_SELECT = 0xFF0;
constexpr uint32_t KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET = 0xFF4;  // u16
constexpr uint32_t INTERMEDIATE_KEY_COUNT = 0xFF6;                          // u16
constexpr uint32_t KEY_ENTRY = 48;                                          // IV, then the key field
constexpr uint32_t KEY_AREA_END = 0xFF0;
constexpr uint32_t DIRECT_KEY_SELECT = 0x80000000;  // the section key stands in the clear
constexpr uint32_t MAX_INTERMEDIATE_KEYS = 20;
constexpr uint32_t KEY_SELECT_FORM = 0xFF;  // the low byte of a root-form word
// A root-form word of this low byte passes the first key entry over: the root key opens the second
// one, or with no intermediate entry is the section key itself.
constexpr uint32_t PASS_FIRST_ENTRY_FORM = 5;
constexpr bool passes_first_entry(uint32_t word) {
    return (word & KEY_SELECT_FORM) == PASS_FIRST_ENTRY_FORM;
}
}  // namespace encryption_descriptor
