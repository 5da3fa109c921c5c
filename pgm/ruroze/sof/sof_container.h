#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "pgm/ruroze/frame/owned.h"

// The packet container of design files (SOF, PMSF, DMSF), little-endian and unpadded:
//   header    type text (6, zero padded), version (2), packet count (4, the terminator included)
//   packet    tag (2, not 0), size (4, not 0), data (size)
//   last      the terminator: tag 8, size 2, the CRC-16 word of every byte before it, low byte first
namespace sof_container {
constexpr size_t TYPE_SIZE = 6;
constexpr size_t VERSION_OFFSET = 6;
constexpr size_t COUNT_OFFSET = 8;
constexpr size_t HEADER_SIZE = 12;
constexpr size_t TAG_SIZE = 2;
constexpr size_t PACKET_HEADER = 6;
constexpr uint16_t TERMINATOR = 8;
constexpr uint32_t CRC_SIZE = 2;
constexpr uint16_t CRC_START = 0xFFFF;
constexpr uint32_t MIN_PACKETS = 2;
// Packets of the assembler's own.
constexpr uint16_t CREATOR_ID = 1;
constexpr uint16_t COMMENT_TEXT = 3;
constexpr uint16_t RUROZE_VERSION = 60;
constexpr uint16_t RUROZE_BITSTREAM = 61;
constexpr uint16_t BOOTLOADER = 62;
}  // namespace sof_container

// One packet; the record and its data are registered with the memory tracker while they live.
struct RUROZE_POF_PTAG_DATA {
    uint16_t ptag = 0;
    uint32_t size = 0;
    RUROZE_BUFFER data;  // size bytes

    // A registered record holding a copy of the bytes; its owner frees it with destroy().
    static RUROZE_POF_PTAG_DATA* create(uint16_t ptag, const unsigned char* bytes, uint32_t size);
    static void destroy(RUROZE_POF_PTAG_DATA* record);
};

// One container in memory; it owns its packets.
struct RUROZE_POF_DATA {
    char file_type[sof_container::TYPE_SIZE + 1] = {};
    uint16_t version = 0;
    uint32_t ptag_count = 0;
    std::deque<RUROZE_POF_PTAG_DATA*> datas;  // file order

    RUROZE_POF_DATA() = default;
    RUROZE_POF_DATA(const RUROZE_POF_DATA&) = delete;
    RUROZE_POF_DATA& operator=(const RUROZE_POF_DATA&) = delete;
    // Frees the packets that remain, the last first.
    ~RUROZE_POF_DATA();
};

struct RUROZE_PTAG_MAP {
    uint16_t ptag;
    const char* ptag_name;
};
