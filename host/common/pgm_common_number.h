#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

// Hexadecimal texts and numbers. Hexadecimal digits are read in either letter case.
namespace PGM_COMMON {

// The size that lets convert_standard_hex_string_to_byte_array take a text of any even length.
constexpr uint32_t ANY_HEX_SIZE = 0xFFFFFFFF;

// Two digits a byte, in byte order (last byte first when reverse is set), no prefix or blanks.
HOST_EXPORT std::string convert_byte_array_to_standard_hex_string(const uint8_t* bytes, uint32_t count,
                                                                  bool upper_case = true, bool reverse = false);
// The same digits for a message: with prefix they follow "0x".
HOST_EXPORT std::string convert_byte_array_to_hex_string(const uint8_t* bytes, uint32_t count, bool upper_case = true,
                                                         bool prefix = true);
// The bytes that text spells, two digits a byte, in a new array the caller frees with array delete.
// Null unless the text holds exactly 2 x size hexadecimal digits and nothing else; with ANY_HEX_SIZE any
// even, non-zero number of digits is taken and *size_out (when given) receives the byte count. With
// reverse the last pair becomes the first byte. *error (when given) says why a text was refused.
HOST_EXPORT uint8_t* convert_standard_hex_string_to_byte_array(const std::string& text, uint32_t size,
                                                               uint32_t* size_out = nullptr, bool reverse = false,
                                                               std::string* error = nullptr);
// width digits (more when the value needs them), no prefix.
HOST_EXPORT std::string convert_dword_to_hex_string(uint32_t value, uint32_t width = 8, bool upper_case = true);

// Reads an unsigned 32-bit number: decimal digits, or hexadecimal digits after "0x" (or after nothing
// when hex_default is set), either optionally after "-" for the two's complement of the magnitude
// (at most 0x80000000). Blanks and tabs around the number are allowed only with trim.
// A text that is no such number gives 0 with *valid false and *error (when given) saying why; when
// valid is null it is an internal error of the host instead, so a bad number is never read as 0.
HOST_EXPORT uint32_t convert_string_to_dword(const std::string& text, bool trim = false, bool* valid = nullptr,
                                             std::string* error = nullptr, bool hex_default = false);

}  // namespace PGM_COMMON
