#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/frame/export.h"

// Stateless helpers that the whole library shares.
class RUROZE_EXPORT RUROZE_COMMON {
public:
    // --- Bits and cycles -------------------------------------------------------------------------
    // Moves size bits; bit n of a byte array is bit n % 8 of byte n / 8. Destination bits outside the
    // field keep their values.
    static void copy_bits(const unsigned char* src, uint32_t src_index, unsigned char* dst, uint32_t dst_index,
                          uint32_t size);
    // The same from a 32-bit value, whose bit n has weight 2^n.
    static void copy_bits(uint32_t src, uint32_t src_index, unsigned char* dst, uint32_t dst_index, uint32_t size);
    // Cycles of a clock of clock_mhz in a time, as a 32-bit product (it wraps); rounding is not used.
    static uint32_t calculate_clock_cycle(uint32_t clock_mhz, uint32_t microseconds, uint8_t rounding);
    // Microseconds of a number of cycles. Rounding 0 rounds up, 1 rounds at half the clock rate, any
    // other value truncates.
    static uint32_t calculate_microseconds(uint32_t clock_mhz, uint32_t cycles, uint8_t rounding);

    // --- Block checks and digests ----------------------------------------------------------------
    // SHA-256 of the bytes as 64 hexadecimal digits.
    static std::string get_block_sha256_string(const unsigned char* data, uint32_t size, bool upper_case);
    // Writes the digest of the main descriptor (when given) and the number of section addresses (when
    // there are any) into its signature descriptor, then reseals that. The index only names the block
    // in the stand-alone progress line.
    static void update_signature_block(unsigned char* main_descriptor, unsigned char* signature_block, uint32_t index,
                                       const std::vector<uint32_t>& addresses);
    // Applies the patches (byte offset, length, bytes; by position) in order and reseals the block.
    static void update_block_with_crc(unsigned char*& block, const std::vector<uint32_t>& update_index,
                                      const std::vector<uint32_t>& update_size,
                                      const std::vector<unsigned char*>& update_data);

    // --- Vocabulary words and name lists ---------------------------------------------------------
    // The value whose vocabulary word is exactly this one (the end marker is not searched).
    static PGM_COMMON_XML_ENUM get_string_xml_enum(const std::string& string);
    // Position of a name in a list of at least two non-empty names; the first match wins. Without
    // case_sensitive both sides compare in upper case. file and line are the caller's, for messages.
    static uint32_t find_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                std::string input, const std::vector<std::string>& supported);
    static uint32_t convert_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                   const std::string& input, const std::vector<std::string>& supported);
    // A mask with bit i set for each "|"-separated name found at position i.
    static uint64_t convert_string_to_bit_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                const std::string& input, const std::vector<std::string>& supported);
    // The CNT kind (SECTOR, IO, AIB, UIB or DIB) of a node kind; a sub-kind other than _INVALID__ decides.
    static std::string get_sector_cnt_type_string(PGM_COMMON_XML_ENUM type, PGM_COMMON_XML_ENUM sub_type,
                                                  const std::string& file, uint32_t line);
};
