#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_export.h"

// The programmer's view of a device's core sectors, for data captured from a device (writeback).
// Sectors are keyed by their location byte, column x in the high nibble and row y in the low one;
// sector types by their unique-sector id, the type's number in the family's list of sector types.
// Places are packed words, low field first, as named with each map.

struct PGM_SECTOR_INFO {
    uint8_t unique_id = 0;
    uint32_t base = 0;  // bit-column base in bits 16-31, bit-row base in bits 0-15
};

struct PGM_UNIQUE_SECTOR_INFO {
    std::string name;
    uint32_t bcol_extent = 0;
    uint32_t brow_extent = 0;
    uint32_t regscan_dword_size = 0;  // 32-bit words of the register scan
    uint32_t cram_col = 0;            // the CRAM bit matrix: bits of a frame
    uint32_t cram_row = 0;            // frames
    uint32_t eram_col = 0;            // the ERAM bit matrix; 0 without ERAM
    uint32_t eram_row = 0;
};

struct HOST_EXPORT PGM_DEV_INFO {
    uint32_t sector_x_count = 0;
    uint32_t sector_y_count = 0;
    std::map<uint8_t, PGM_SECTOR_INFO> sectors;
    std::map<uint8_t, PGM_UNIQUE_SECTOR_INFO> unique_sectors;
    // Bit id to place: word index in bits 0-15, bit index in bits 16-31.
    std::map<uint8_t, std::map<uint32_t, uint32_t>> regscan_bits;
    // Block index to place: CRAM column, CRAM row, ERAM column, ERAM row, 16 bits each from bit 0.
    std::map<uint8_t, std::map<uint16_t, uint64_t>> m20k_places;
    // LUTRAM index to place: CRAM column in bits 0-15, CRAM row in bits 16-31.
    std::map<uint8_t, std::map<uint16_t, uint32_t>> lutram_places;
    // 32 entries a word selector group: bit offset in bits 0-15, address offset in bits 16-31.
    std::vector<uint32_t> lutram_bits;
    // Cells by name (column offset in bits 0-15, row offset in bits 16-31); "LUTRAM" is one LUTRAM's.
    std::map<std::string, std::vector<uint32_t>> masks;
};

// The sample devices' rules for what the descriptions do not say, shared with whoever makes data
// for them.
namespace pgm_dev_rule {
constexpr uint32_t REGSCAN_BITS_A_WORD = 31;  // bit 31 of a register-scan word carries no bit id
constexpr uint32_t M20K_COLUMNS = 40;
constexpr uint32_t M20K_ROWS = 512;
constexpr uint32_t M20K_CRAM_STRIDE = 8;  // the CRAM column of block k is k times this
constexpr uint32_t LUTRAM_STRIDE = 16;    // LUTRAMs sit every 16 CRAM columns of row 0
constexpr uint32_t LUTRAM_FIRST_BIT = 4;  // a LUTRAM's cells are columns 4-11 of its place ...
constexpr uint32_t LUTRAM_BIT_COUNT = 8;
constexpr uint32_t LUTRAM_ROWS = 96;  // ... and its first 96 rows
constexpr uint32_t LUTRAM_GROUPS = 20;
constexpr uint32_t LUTRAM_WORD_BITS = 32;
constexpr uint32_t BCOL_UNIT = 32;  // CRAM columns a bit column
constexpr uint32_t BROW_UNIT = 4;   // frames a bit row
}  // namespace pgm_dev_rule
