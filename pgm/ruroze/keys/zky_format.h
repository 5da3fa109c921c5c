#pragma once

#include <cstdint>

// Signing-key chains: ZKY files and the chains inside signature descriptors. A chain is entries laid
// end to end, each a header followed by its data part and its signature part; words are little-endian,
// coordinates and signature halves big-endian and n bytes each (n the coordinate size of the chain's
// curve). The root entry comes first; a chain that protects a section ends with a block0 entry.
namespace zky_format {

// Longest chain: the chain area of a signature descriptor.
constexpr uint32_t MAX_CHAIN_SIZE = 3744;
// Chain entries must end before the descriptor's address table.
constexpr uint32_t CHAIN_AREA_END = 0xF00;
constexpr uint32_t ENTRY_ALIGNMENT = 8;
constexpr uint32_t FIELD_ALIGNMENT = 4;
// What a block0 entry signs: the first 4 KB block of the protected section.
constexpr uint32_t BLOCK0_SIZE = 4096;

// Entry header.
constexpr uint32_t MAGIC = 0x00;
constexpr uint32_t LENGTH = 0x04;  // the whole entry, header included
constexpr uint32_t DATA_LENGTH = 0x08;
constexpr uint32_t SIGNATURE_LENGTH = 0x0C;
constexpr uint32_t SHA_LENGTH = 0x10;        // always 0
constexpr uint32_t ROOT_HASH_SELECT = 0x14;  // root entry only, 0 to MAX_ROOT_HASH_SELECT
constexpr uint32_t HEADER_SIZE = 0x18;
constexpr uint32_t MAX_ROOT_HASH_SELECT = 5;

// Entry kinds.
constexpr uint32_t SINGLE_ROOT_ENTRY_MAGIC = 0x89259036;
constexpr uint32_t MULTI_ROOT_ENTRY_MAGIC = 0x36733624;
constexpr uint32_t PUBLIC_KEY_ENTRY_MAGIC = 0x92540917;
constexpr uint32_t BLOCK0_ENTRY_MAGIC = 0x15364367;

// Root data: the data part of a root entry.
constexpr uint32_t ROOT_PUBLIC_KEY_HASH = 0x00;  // the root digest's first four bytes
constexpr uint32_t PUBLIC_KEY_SELECTION = 0x04;  // multi-root: key-area offset of the root key in use
constexpr uint32_t ROOT_KEY_AREA = 0x08;
// Multi-root selection that stands for the first root key.
constexpr uint32_t FIRST_ROOT_KEY = 0xFFFFFFFF;

// Key structure: in the root key area and as the data part of a public-key entry; X then Y follow.
constexpr uint32_t KEY_MAGIC = 0x00;
constexpr uint32_t KEY_X_SIZE = 0x04;  // multi-root: fuse enablement (root keys), reserved otherwise
constexpr uint32_t KEY_Y_SIZE = 0x08;  // multi-root: contribution (root keys), reserved otherwise
constexpr uint32_t KEY_CURVE_MAGIC = 0x0C;
constexpr uint32_t KEY_PERMISSION = 0x10;
constexpr uint32_t KEY_CANCEL_ID = 0x14;
constexpr uint32_t KEY_HEAD_SIZE = 0x18;
constexpr uint32_t SINGLE_ROOT_KEY_MAGIC = 0x58700660;
constexpr uint32_t MULTI_ROOT_KEY_MAGIC = 0x40656643;
constexpr uint32_t ALL_PERMISSIONS = 0xFFFFFFFF;
constexpr uint32_t NOT_CANCELLABLE = 0xFFFFFFFF;

// Signature structure: the signature part of public-key and block0 entries; r then s follow.
constexpr uint32_t SIGNATURE_MAGIC = 0x00;
constexpr uint32_t SIGNATURE_R_SIZE = 0x04;  // n, or 0 in a multi-root chain
constexpr uint32_t SIGNATURE_S_SIZE = 0x08;
constexpr uint32_t SIGNATURE_HASH_MAGIC = 0x0C;
constexpr uint32_t SIGNATURE_HEAD_SIZE = 0x10;
constexpr uint32_t SIGNATURE_MAGIC_VALUE = 0x74881520;

}  // namespace zky_format
