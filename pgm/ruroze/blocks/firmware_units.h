#pragma once

#include <cstdint>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/blocks/bitstream_block.h"

// Sizes of firmware units and their digest-table entries, in normal and in test mode.
namespace firmware_unit {
constexpr uint32_t NORMAL_BLOCK_SIZE = 4096;
constexpr uint32_t TEST_BLOCK_SIZE = 64;
constexpr uint32_t TEST_DIGEST_SIZE = 8;
constexpr uint32_t SHA_256_SIZE = 32;
constexpr uint32_t SHA_384_SIZE = 48;

// The width of a digest-table entry: a digest of the kind asked for (SHA-384 for any kind but SHA-256),
// or a marker in test mode.
inline uint32_t digest_entry_size(PGM_COMMON_XML_ENUM hash, bool test) {
    if (test) return TEST_DIGEST_SIZE;
    return hash == PGM_COMMON_XML_ENUM_SHA_256 ? SHA_256_SIZE : SHA_384_SIZE;
}

// CPU records are packed into units; every other record is a unit of its own.
inline bool is_cpu(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.routing == FBGEN_BLOCK_ROUTING_TYPE1;
}
}  // namespace firmware_unit

// The code of an action name, looked up once per process and per name.
uint32_t ruroze_fixed_action_code();
uint32_t ruroze_if_action_code();
