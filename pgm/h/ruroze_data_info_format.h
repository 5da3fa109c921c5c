#pragma once

#include <cstdint>

// The data-info COMMENT block: one 4096-byte CPU action block holding one COMMENT action of size 4096
// that lists the real length of each data stream of its main section, for key rolling. Words are
// little-endian. The assembly pipeline writes it, the encryption reads it and the analyser passes
// over it.
namespace data_info_block {
// Exactly 64 characters; compared byte for byte.
inline constexpr char MARKER[] = "RUROZE encryption data info: stream sizes of this main section:1";
constexpr uint32_t MARKER_SIZE = sizeof(MARKER) - 1;
static_assert(MARKER_SIZE == 64, "the data-info marker is 64 characters");
constexpr uint32_t ACTION_SIZE = 4096;
constexpr uint32_t MARKER_OFFSET = 8;
constexpr uint32_t BLOCK_INDEX = MARKER_OFFSET + ((MARKER_SIZE + 3) & ~3U);  // 0, 1, 2, ... within a section
constexpr uint32_t ENTRIES = BLOCK_INDEX + 4;                                // until a zero word
constexpr uint32_t CRC = 4092;  // CRC-32 of the bytes before it, stored as computed (not complemented)
// An entry word: the type byte in bits 0-7, the stream's size in bytes in bits 8-31.
constexpr uint32_t TYPE_MASK = 0xFF;
constexpr uint32_t SIZE_SHIFT = 8;
}  // namespace data_info_block
