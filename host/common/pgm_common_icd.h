#pragma once

#include <cstdint>
#include <string>

#include "host/host_export.h"

// Sector data files: the files that stand in for a sector's data from the design, and the text
// dumps of sector data for golden comparisons.
namespace PGM_COMMON {

// The data of a sector data file in a new array (freed with array delete) and its length in bits.
// A binary file is its bytes as they stand; a text file is read as a DAT file (convert_dat_to_rbf),
// comments skipped. Null when the file cannot be read, holds no data or has 2^32 bits or more.
HOST_EXPORT uint8_t* parse_icd_file(const std::string& path, uint32_t& bit_count, bool binary);

// Writes `rows` lines of `bits_per_row` characters "0" and "1", the data's bits in order (bit n is
// bit n % 8 of byte n / 8). False when the data is shorter than that or the file cannot be written.
HOST_EXPORT bool print_bin_text_file(const std::string& path, const uint8_t* data, uint32_t size, uint32_t rows,
                                     uint32_t bits_per_row);

}  // namespace PGM_COMMON
