#pragma once

#include <cstdint>

// Numbers of the description files' parameters and arguments, and the programmer folder's names.
// The sample-device program writes these files and the host's description service reads them.
namespace npcf_group {
constexpr uint32_t FAMILY = 1;        // the family description
constexpr uint32_t MAIN_DESCR = 47;   // in the family description: a parameter a descriptor field
constexpr uint32_t SECTOR_DB = 37;    // a sector database file
constexpr uint32_t SECTOR_GRID = 41;  // the SECTOR layout of a device
constexpr uint32_t AIB_GRID = 42;
constexpr uint32_t IO_GRID = 43;
constexpr uint32_t UIB_GRID = 44;
constexpr uint32_t DIB_GRID = 45;
constexpr uint32_t ESRAM_GRID = 46;
constexpr uint32_t TILE_VECTOR = 54;  // generator tile type - 1 of every tile place
constexpr uint32_t UIB_VECTOR = 77;   // interface-bus dies

struct GRID {
    const char* cnt;
    uint32_t group;
};
// The grid group of every CNT kind.
inline constexpr GRID GRIDS[] = {{"SECTOR", SECTOR_GRID}, {"AIB", AIB_GRID}, {"IO", IO_GRID},
                                 {"UIB", UIB_GRID},       {"DIB", DIB_GRID}, {"ESRAM", ESRAM_GRID}};
}  // namespace npcf_group

namespace npcf_number {
// In the grid and vector groups.
constexpr uint32_t COUNT = 55;  // columns, rows
constexpr uint32_t TYPE = 56;   // one value a position, row by row
// Arguments of the grid groups: one list a position, row by row.
constexpr uint32_t CNOC = 30;    // cnoc_x, cnoc_y (63 first: no sector there)
constexpr uint32_t TIMING = 31;  // test flag, CNOC delay in picoseconds
// In the family description.
constexpr uint32_t FBGEN_FORMAT = 1;
constexpr uint32_t CSR_OFFSETS = 2;  // bits of each register range of a sector outside the core
// In the MAIN_DESCR group each parameter is numbered by its field kind and holds {first bit, width}.
// In a sector database file.
constexpr uint32_t FRAME_COUNT = 5;
constexpr uint32_t FRAME_BITS = 6;
constexpr uint32_t ERAM_SIZE = 7;  // rows, columns; absent when the type has no ERAM
constexpr uint32_t DR_SPLIT = 20;  // bits of data register 0, of data register 1
constexpr uint32_t FRAME_MAP = 8;  // argument: position within a frame of each frame bit
}  // namespace npcf_number

// The bit reordering of a sector type's data in its sector database file. The group is the data's
// swizzle identifier; it holds REPEAT_COUNT repetitions of UNIT_WIDTH bits and the rules applied to
// each repetition.
namespace npcf_swizzle {
constexpr uint32_t CRAM = npcf_group::SECTOR_DB;  // the CRAM frames themselves
constexpr uint32_t CRAM_HIPI = 65;
constexpr uint32_t REPEAT_COUNT = npcf_number::FRAME_COUNT;
constexpr uint32_t UNIT_WIDTH = npcf_number::FRAME_BITS;
constexpr uint32_t RULES = 32;  // argument: one (bit offset, swizzle type) list a rule, in order
constexpr uint32_t RULE_WIDTH = 2;
}  // namespace npcf_swizzle

// File names inside the programmer folder.
namespace npcf_file {
constexpr const char* PART_LIST = "pgm_parts.txt";
constexpr const char* PART_DATABASE = "pgm_devices.txtpb";
constexpr const char* DESCRIPTION_EXTENSION = ".npcf";
constexpr const char* SECTOR_DB_EXTENSION = ".ddb";
// The folder of the design templates.
constexpr const char* DEVICE_DB_FOLDER = "device_db";
}  // namespace npcf_file
