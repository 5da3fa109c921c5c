#pragma once

#include <cstdint>

// The two tables of the IO main descriptor that the SDM reads before it configures the device.

// QSPI flash table: little-endian words, 8 + 48 x D bytes for D device-settings entries.
namespace qspi_table {
constexpr uint32_t CONTROL = 0;    // word 0
constexpr uint32_t FLASH_MAP = 4;  // word 1: two bits a flash, the device-settings entry it uses
constexpr uint32_t SETTINGS = 8;   // the entries, twelve words each
constexpr uint32_t SETTINGS_WORDS = 12;
constexpr uint32_t SETTINGS_SIZE = SETTINGS_WORDS * 4;
constexpr uint32_t MOST_SETTINGS = 4;
constexpr uint32_t FLASH_COUNT = 16;
constexpr uint32_t FLASH_MAP_BITS = 2;
constexpr uint32_t MOST_SIZE = 208;  // what the main descriptor leaves for the table
// Word 0.
constexpr uint32_t CONTROL_INACTIVE = 1U << 0;
constexpr uint32_t CONTROL_HIGH = 1U << 1;
constexpr uint32_t CONTROL_EXTERNALLY_DECODE = 1U << 2;
constexpr uint32_t CONTROL_COUNT_SHIFT = 16;  // flash count minus one, bits 16-19
// Width codes of a device-settings entry.
constexpr uint32_t WIDTH_SINGLE = 0;
constexpr uint32_t WIDTH_DUAL = 1;
constexpr uint32_t WIDTH_QUAD = 2;
}  // namespace qspi_table

// Power table: single bytes unless marked; bytes 32 to 39 are not written.
namespace power_table {
constexpr uint32_t VERSION = 0;
constexpr uint32_t MODE = 1;
constexpr uint32_t VOLT_STABLE_DELAY = 2;
constexpr uint32_t FPGA_RELEASE_DELAY = 3;
constexpr uint32_t INITIAL_DELAY = 4;
constexpr uint32_t BUS_SPEED_MODE = 5;
constexpr uint32_t SLAVE_DEVICE_TYPE = 6;
constexpr uint32_t VID_ENABLE = 7;
constexpr uint32_t SLAVE_ADDRESSES = 8;  // eight u16
constexpr uint32_t SLAVE_ADDRESS_COUNT = 8;
constexpr uint32_t COEFFICIENT_M = 24;  // u16
constexpr uint32_t COEFFICIENT_B = 26;  // u16
constexpr uint32_t COEFFICIENT_R = 28;
constexpr uint32_t VOUT_FORMAT = 29;
constexpr uint32_t LINEAR_FORMAT = 30;
constexpr uint32_t VOUT_UNIT = 31;
constexpr uint32_t PAGE_COMMAND_SUPPORT = 40;
constexpr uint32_t FEEDBACK_READ_ERROR_MARGIN = 41;
constexpr uint32_t SIZE = 42;
}  // namespace power_table
