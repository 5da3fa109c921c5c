#pragma once

#include <cstdint>

// A byte that is unset, false or true, as the SOF options' optional flags are kept.
constexpr uint8_t RUROZE_BYTE_HAS_NOT_INITIALIZE = 0;
constexpr uint8_t RUROZE_BYTE_BOOLEAN_FALSE = 1;
constexpr uint8_t RUROZE_BYTE_BOOLEAN_TRUE = 2;
