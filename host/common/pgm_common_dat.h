#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

namespace PGM_COMMON {

// Writes bytes as a DAT file, the text that convert_dat_to_rbf reads back: one number a line, each of
// word_size bytes (1 to 8) taken little-endian, in hexadecimal, with "0x" in front when hex_prefix is
// set. A non-empty comment comes first as a "#" line. A last word shorter than word_size is written
// with its own bytes only. False when word_size is out of range or the file cannot be written.
HOST_EXPORT bool print_dat_file(const std::string& path, const uint8_t* data, uint32_t size, uint32_t word_size,
                                const std::string& comment, bool hex_prefix);

}  // namespace PGM_COMMON
