#pragma once

#include <cstdint>

// The tables that a main descriptor carries beside its named fields. Each table starts at the byte
// offset of its own table field, and the descriptor's offset field records where it went. Words are
// little-endian.
namespace main_descriptor_tables {
// Pin roles: one byte a pin, the code of its PIN_ROLE name.
constexpr uint32_t PIN_COUNT = 32;
// The variable area starts at the pause-point table's field: first the pause points, one word each
// (the byte offset, within the section, of the block after the pause point), then the slot tables
// when they are too large for their own fields.
constexpr uint32_t PAUSE_POINT_ENTRY_SIZE = 4;
constexpr uint32_t PAUSE_POINT_AREA_END = 1024;  // the pause points end at or before this byte
constexpr uint32_t VARIABLE_AREA_END = 3072;     // and the slot tables at or before this one
constexpr uint32_t VARIABLE_AREA_ALIGNMENT = 8;
constexpr uint32_t SLOT_TABLE_FIELD_SIZE = 1024;  // the most that a slot table's own field takes
}  // namespace main_descriptor_tables

// One entry of a provided-slot or used-slot table.
namespace slot_entry {
constexpr uint32_t MARK0 = 0;
constexpr uint32_t MARK1 = 1;
constexpr uint8_t MARK = 0x2C;  // both marker bytes
constexpr uint32_t SHIFT = 2;   // the region-id shift of a PR slot, else 0
constexpr uint32_t KIND = 3;    // 0 IO, 1 PR, 2 CVP, 3 HPIO
constexpr uint32_t ID = 4;      // word: the region id of a PR slot
constexpr uint32_t HASH = 8;    // the 32-byte digest
constexpr uint32_t HASH_SIZE = 32;
constexpr uint32_t SIZE = 44;  // the last word is zero
}  // namespace slot_entry
