#pragma once

#include <cstdint>
#include <string>

#include "host/fbgen/fbgen.h"
#include "ruroze/export.h"

// The data types that carry names; the others are known only as the low byte of a block type.
enum RUROZE_BISTREAM_DATA_TYPE : uint32_t {
    RUROZE_BITSTREAM_CONFIG_DATA = 0x0D,
    RUROZE_BITSTREAM_SETUP_DATA = 0x0E,
    RUROZE_BITSTREAM_HPS_DATA = 0x0F,
    RUROZE_BITSTREAM_INVALID_DATA = 0x11,
};

// A block type: data type in bits 0-7, hashable in bit 8, routing in bits 16-19.
enum RUROZE_BISTREAM_BLOCK_TYPE : uint32_t {
    RUROZE_CPU_BISTREAM_CMF_BLOCK = 0x00020000,
    RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK = 0x00020001,
    RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK = 0x00020002,
    RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK = 0x00020004,
    RUROZE_CPU_BISTREAM_CERT_BLOCK = 0x00020010,
    RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK = 0x00020103,
    RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK = 0x00020105,
    RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK = 0x00020106,
    RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK = 0x00020107,
    RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK = 0x00020109,
    RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK = 0x0002000B,  // the first hash block of a section
    RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK = 0x0002010B,    // every later one
    RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK = 0x0002010C,
    RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK = 0x00000004,
    RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK = 0x00010004,
    RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK = 0x0000010A,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK = 0x0000010D,
    RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK = 0x0001010D,
    RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK = 0x0000010E,
    RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK = 0x0001010E,
    RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK = 0x0000010F,
    RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK = 0x00030108,
    // Never a record: a marker in the encryption's data lists (with size 0 it starts a new section).
    RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK = 0x00020011,
    RUROZE_INVALID_BITSTREAM_BLOCK = 0xFFFFFFFF,
};

// The fields of a block type code.
namespace block_type_bits {
constexpr uint32_t DATA_TYPE_MASK = 0xFF;
constexpr uint32_t HASHABLE = 0x100;
constexpr uint32_t ROUTING_SHIFT = 16;
constexpr uint32_t ROUTING_MASK = 0xF;
constexpr uint32_t DC1_ROUTING = 0x10000;
}  // namespace block_type_bits

// One block of a bitstream under construction. The record is plain, as the host sees it: it frees
// nothing, and copying it copies the pointers, not the bytes. `data` is an array (array new) registered
// with the memory tracker as an array of unsigned char; whoever discards a block for good unregisters
// it (RUROZE_SETTING_MGR::delete_mem_ptr, is_array true) and frees it with delete[], and frees a
// `hash_data` still held with delete[]. A caller that hands a buffer over sets `size` and `data` itself
// and calls set_type.
struct RUROZE_BITSTREAM_BLOCK {
    RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_INVALID_BITSTREAM_BLOCK;
    uint32_t size = 0;
    unsigned char* data = nullptr;
    bool pause_point = false;
    uint32_t data_type = 0;
    uint32_t routing = FBGEN_BLOCK_ROUTING_UNKNOWN;
    std::string name;
    bool hashable = false;
    // The block's digest while hashing is under way: 32 or 48 bytes from the host's digest service,
    // freed with delete[] by whoever takes it over.
    unsigned char* hash_data = nullptr;
    // Asks a digest worker for SHA-384 rather than SHA-256.
    bool sha384 = false;

    // A record without bytes, for callers that set size and data themselves.
    RUROZE_BITSTREAM_BLOCK() = default;
    // Copies size bytes of data into a new registered buffer.
    RUROZE_EXPORT RUROZE_BITSTREAM_BLOCK(RUROZE_BISTREAM_BLOCK_TYPE type, const unsigned char* data, unsigned int size);

    // Stores the type and derives data type, routing and hashable from it.
    RUROZE_EXPORT void set_type(RUROZE_BISTREAM_BLOCK_TYPE type);

    bool is_hash_block() const {
        return (type & ~block_type_bits::HASHABLE) == RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK;
    }
    bool is_fixed_data_block() const {
        return type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK ||
               (type & ~block_type_bits::DC1_ROUTING) == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK;
    }
};
