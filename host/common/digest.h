#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host_export.h"

// Digests and check sums of byte runs.
namespace PGM_COMMON {

// SHA-2 of the bytes, as a new array that the caller frees with delete[]. The width names the digest
// by its length in bytes: 32 SHA-256, 48 SHA-384, 64 SHA-512; any other width gives null.
HOST_EXPORT unsigned char* get_block_sha(const unsigned char* data, size_t size, uint32_t width);
HOST_EXPORT unsigned char* get_block_sha256(const unsigned char* data, size_t size);
HOST_EXPORT unsigned char* get_block_sha384(const unsigned char* data, size_t size);
HOST_EXPORT unsigned char* get_block_sha512(const unsigned char* data, size_t size);

// CRC-32 of a run of bits, shifted in most significant bit of the register first, with no final
// complement: the register itself is returned, and callers that store a check complement it.
// Bit n of the run is bit n of the data from start_bit on. With msb_first a byte's bits are taken from
// bit 7 down (bit n is bit 7 - n % 8 of byte n / 8); otherwise from bit 0 up (bit n % 8 of byte n / 8).
// Over whole bytes with msb_first, initial 0xFFFFFFFF and polynomial 0x04C11DB7, "123456789" gives
// 0x0376E6E7.
HOST_EXPORT uint32_t msb_calculate_crc32(const unsigned char* data, uint32_t start_bit, uint32_t bit_count,
                                         uint32_t initial, uint32_t polynomial, bool msb_first);

// The CRC-16 of SOF files: CRC-16/X-25, polynomial 0x1021 taken least significant bit first (0x8408
// reflected), so the register runs from the start value over the bytes, each from bit 0 up. With
// final the result is the register's complement; from 0xFFFF with final, "123456789" gives 0x906E.
// Runs chain: the register after A, used as the start over B, equals the register after A then B.
// A table, when given, holds the 256 register updates of one byte for another reflected polynomial;
// null uses the built-in one.
HOST_EXPORT uint16_t calculate_sof_crc16(const unsigned char* bytes, uint32_t count, uint16_t start, bool final,
                                         const uint16_t* table = nullptr);
// The same register, of the built-in polynomial, taken in runs on up to `threads` threads and joined:
// for a large file, whose check would otherwise hold up the read.
HOST_EXPORT uint16_t calculate_sof_crc16_in_runs(const unsigned char* bytes, uint64_t count, uint16_t start, bool final,
                                                 uint32_t threads);
// The same over the bytes of several pieces, taken one after the other, as if they were one run.
struct BYTE_PIECE {
    const unsigned char* bytes;
    uint64_t count;
};
HOST_EXPORT uint16_t calculate_sof_crc16_of_pieces(const std::vector<BYTE_PIECE>& pieces, uint16_t start, bool final,
                                                   uint32_t threads);

}  // namespace PGM_COMMON
