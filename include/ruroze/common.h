#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "ruroze/export.h"

// Names a configuration-network address (cnoc_x, cnoc_y) for the annotated dump; user is the
// caller's own pointer, handed back unchanged.
using RUROZE_CNOC_NAME_CALLBACK = std::string (*)(uint16_t cnoc_x, uint16_t cnoc_y, void* user);

// Static helpers that the library shares and exports to the host. A failed check in any of them ends
// in assertion (ruroze/frame.h): with assertion mode off a std::runtime_error, else the host's
// internal-error report. Nothing here keeps state between calls.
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

    // --- SOF-operation expressions (sof_expression.cpp) ------------------------------------------
    // Tests that the brackets of the text balance and then strips the pairs that enclose the whole
    // text, in place. Returns an error text, empty on success; on an error the text is unchanged.
    static std::string check_bracket_level(std::string& text);

    // --- Annotated dump (analysis/dump_*.cpp) ----------------------------------------------------
    // A comment array: n empty texts (array new), entry i naming the field that starts at byte (or
    // bit) i of a 4 KB unit. It is registered with the memory tracker as an array; whoever receives
    // one, from here or from the dump operations, unregisters it (RUROZE_SETTING_MGR::delete_mem_ptr,
    // is_array true) and frees it with delete[].
    static std::string* create_comment_array(uint32_t n);
    // The library's own way of doing so; not exported.
    RUROZE_HIDDEN static void free_comment_array(std::string* comments);
    // Writes one 4 KB unit, a line a word ("%08X" of the little-endian word), each followed by the
    // comments of its bytes (bits in bit mode, block_size 32768) and the first by the block information.
    static void print_debug_bitstream(std::ostream* output, const std::string* comments, uint32_t block_size,
                                      const unsigned char* data, const std::string& block_info, bool bit_mode);
    // Names the fields of a hash block into a new array at *comments (null on entry); returns its digest count.
    static uint32_t get_hash_block_debug_bitstream(std::string** comments, uint32_t block_size,
                                                   const unsigned char* data, uint32_t hash_byte_size);
    // Walks and checks one 4 KB action block; returns a new comment array of its fields.
    static std::string* get_action_debug_bitstream(const unsigned char* data, uint32_t digest_dwords,
                                                   RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback, void* user,
                                                   bool print);
    // Decodes the action whose code word is at index (a word index); index ends on its last word.
    static void get_action_debug_bitstream(const std::string& action_string, uint32_t& index, const unsigned char* data,
                                           std::string** comments, uint32_t block_size, uint32_t digest_dwords,
                                           RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback, void* user);
    // The firmware that a 4 KB block's name-hash comment names; empty when it has none.
    static std::string search_firmware_name(const unsigned char* data, uint32_t data_size);
    // The IPC target and command that a command word names.
    static void get_ipc_packet_info(uint32_t value, std::string& target, std::string& command);
};
