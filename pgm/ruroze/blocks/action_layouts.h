#pragma once

#include <cstdint>

// Payload layout of the IF action, after the 8-byte action header.

// IF: the counts of what the condition governs, then its prefix byte code, zero-padded to a word.
namespace if_action {
constexpr uint32_t ACTION_COUNT = 8;  // u16: action records after the IF that belong to it
constexpr uint32_t DATA_COUNT = 10;   // u16: 4 KB fixed data blocks that belong to it
constexpr uint32_t CONDITION = 12;
constexpr uint32_t COUNT_LIMIT = 0xFFFF;
}  // namespace if_action

// Nodes of a compiled condition, each a tag byte and what follows it; there is no terminator.
namespace if_condition_tag {
constexpr uint8_t INTEGER = 0;   // u16 value
constexpr uint8_t VARIABLE = 1;  // u16 code of an IF_VARIABLE
constexpr uint8_t NOT = 2;       // one node
constexpr uint8_t AND = 3;       // two nodes
constexpr uint8_t OR = 4;
constexpr uint8_t EQ = 5;
}  // namespace if_condition_tag
