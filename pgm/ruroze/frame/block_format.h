#pragma once

#include <cstdint>

// A 4 KB block that carries its own check: its contents, then the complement of the CRC-32
// (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit first) of those contents,
// stored little-endian. Main descriptors and signature descriptors are such blocks. The encryption
// comment block holds the same CRC at the same place, but as computed, not complemented (its format
// is data_info_block's).
namespace block_4k {
constexpr uint32_t _4K_SIZE_ = 4096;
constexpr uint32_t CRC = 0xFFC;  // the check word; the contents are the bytes before it
constexpr uint32_t CRC_BITS = CRC * 8;
constexpr uint32_t CRC_INITIAL = 0xFFFFFFFF;
constexpr uint32_t CRC_POLYNOMIAL = 0x04C11DB7;

// The check word that a block with these contents holds at CRC.
uint32_t compute_crc(const unsigned char* block);
// Stores the check word of the block's contents at CRC.
void seal(unsigned char* block);
bool is_sealed(const unsigned char* block);
}  // namespace block_4k

// Layout of the 4 KB block that follows a main descriptor.
namespace signature_descriptor {
constexpr uint32_t DIGEST = 0x000;  // SHA-384 of the whole main descriptor, its CRC included
constexpr uint32_t DIGEST_SIZE = 48;
constexpr uint32_t ADDRESS_COUNT = 0xF00;  // section addresses handed to the main descriptor
}  // namespace signature_descriptor
