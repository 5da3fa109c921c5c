#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "ruroze/bitstream_block.h"
#include "ruroze/common.h"
#include "ruroze/export.h"

// An action of a CPU action block that announces data blocks of its own, as the encryption needs it.
struct RUROZE_BITSTREAM_AES_INFO {
    uint32_t data_type;  // RUROZE_BITSTREAM_CONFIG_DATA, _SETUP_DATA or _HPS_DATA
    bool encrypted;      // the action's AES key select is 1: its vector is already present
    uint32_t block_count;
    unsigned char* pointer;  // the action's first byte inside the block; borrowed
    // Offsets inside the action where a 16-byte vector stands or is to be inserted; a sector group
    // has two (DC0, DC1; 0 for a side without templates), the other kinds one.
    std::vector<uint32_t> offset;
    uint32_t action_code;
};

// The operations on bitstream blocks: formats, packing, digests, routes and output. Each group of
// members is one job; every member is static and works on the caller's block vectors, whose records
// and buffers stay the caller's (see RUROZE_BITSTREAM_BLOCK for how they are freed). A failure ends in
// assertion (ruroze/frame.h): with assertion mode off a std::runtime_error whose text says why, else
// the host's internal-error report.
class RUROZE_BITSTREAM_FORMAT {
public:
    // ---- Packing, hash chains, routes, output and block reading ----

    // Packs a main section's action records into shared 4096-byte CPU action blocks, keeping room in
    // each for what its actions grow under encryption; whole blocks pass through in order.
    RUROZE_EXPORT static void bitstream_resize_and_repack_data(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                               bool optimize, uint32_t BLOCK_SIZE, bool skip_reserve);

    // Inserts and fills the section's hash blocks; returns the routes that the main descriptor carries.
    RUROZE_EXPORT static std::vector<FBGEN_KX_BLOCK_ROUTING> hash_and_route_data(
        std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, PGM_COMMON_XML_ENUM hash, uint32_t thread_count,
        uint32_t FIRST_HASH_INSERTION_INDEX, uint32_t ROUTES_COUNT_TO_SKIP, uint32_t BLOCK_SIZE,
        uint32_t MAX_ROUTE_PER_BLOCK, uint32_t MAX_SDM_ROUTE_STORE_COUNT, uint32_t ROUTE_ALIGNEMENT, bool test);
    // Writes the header words and routes of every hash block already in place.
    RUROZE_EXPORT static void hash_data_update_route(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, uint32_t HASH_BYTE,
                                                     uint32_t ROUTES_COUNT_TO_SKIP, uint32_t MAX_ROUTE_PER_BLOCK,
                                                     uint32_t MAX_SDM_ROUTE_STORE_COUNT, uint32_t ROUTE_ALIGNEMENT,
                                                     bool test);
    // Computes the digests and writes them into the hash blocks, from the last block to the first.
    RUROZE_EXPORT static void hash_data_update_hash(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                    PGM_COMMON_XML_ENUM hash, uint32_t thread_count,
                                                    uint32_t HASH_COUNT_PER_BLOCK, bool several_hash_blocks, bool test);
    // Gives every hashable block but the later hash blocks its digest, on worker threads over ranges.
    RUROZE_EXPORT static void multithread_hash_calculation(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                           PGM_COMMON_XML_ENUM hash, uint32_t thread_count);
    RUROZE_EXPORT static uint32_t get_hashasble_count(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, uint32_t start);

    // Writes the digest of the first hash block and the route word into the main descriptor.
    RUROZE_EXPORT static void insert_main_descriptor_hash_and_route(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                                    PGM_COMMON_XML_ENUM hash,
                                                                    std::vector<FBGEN_KX_BLOCK_ROUTING> routes,
                                                                    uint32_t main_descriptor_index,
                                                                    uint32_t hash_block_index, uint32_t hash_offset,
                                                                    uint32_t route_offset);

    // Writes the blocks' bytes back to back.
    RUROZE_EXPORT static void write_rbf(std::string path, std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream, bool append);
    // The section identifier: the first four bytes, little-endian, of the SHA-256 of blocks start on.
    RUROZE_EXPORT static uint32_t get_section_hash(const std::vector<RUROZE_BITSTREAM_BLOCK>* bitstream,
                                                   uint32_t start);

    // Walks one CPU action block for the actions that announce data blocks; returns the bytes its
    // actions grow under encryption.
    RUROZE_EXPORT static uint32_t analyze_aes_info(RUROZE_BITSTREAM_BLOCK& block, bool routing_growth,
                                                   std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info);
    // Classifies a block of a finished bitstream by its first action and counts the blocks that belong to it.
    RUROZE_EXPORT static RUROZE_BISTREAM_BLOCK_TYPE retrieve_next_block_info(
        const unsigned char* data, uint32_t BLOCK_SIZE, std::vector<unsigned char*>& fixed_digests, uint32_t HASH_BYTE,
        uint32_t& firmware_blocks, uint32_t& upgrade_blocks, uint32_t& key_blocks, uint32_t& key_challenge_blocks,
        std::vector<RUROZE_BITSTREAM_AES_INFO>& aes_info);

    // ---- Firmware images: tracks, units, digest table and finalisation ----
    // A firmware is a FIXED action record followed by CPU action records and 4 KB data records; it
    // is read as BLOCK_SIZE units (CPU records packed whole, each data record a unit of its own), and
    // the FIXED action carries the digest of every unit but the first. In test mode units are 64 bytes
    // and digests 8.

    RUROZE_EXPORT static void check_fixed_action_in_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                             uint32_t BLOCK_SIZE, bool test);
    // The number of the last track: CPU tracks are even, data tracks odd.
    RUROZE_EXPORT static uint32_t get_firmware_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t BLOCK_SIZE,
                                                     bool test);
    // The number of units, with extra bytes counted in the first.
    RUROZE_EXPORT static uint32_t calculate_firmware_4k_block(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                              uint32_t extra, uint32_t BLOCK_SIZE);
    // Writes the table entry of one unit.
    RUROZE_EXPORT static void firmware_update_fixed_action(const unsigned char* block, unsigned char* hash_data,
                                                           PGM_COMMON_XML_ENUM hash, bool test, uint32_t block_index);
    // Grows the FIXED action by its digest table and fills it.
    RUROZE_EXPORT static void firmware_update_fixed_action(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                           PGM_COMMON_XML_ENUM hash, uint32_t indent,
                                                           uint32_t BLOCK_SIZE, uint32_t hash_size, bool test);
    // Rewrites the records into whole units.
    RUROZE_EXPORT static void firmware_resize_and_repack_data(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                              uint32_t BLOCK_SIZE);
    // Merges IF groups, moves CPU records forward into the CPU stream's units and writes the digest table.
    RUROZE_EXPORT static void finalize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t indent,
                                                PGM_COMMON_XML_ENUM hash, bool test);
    RUROZE_EXPORT static void manager_if_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware, uint32_t BLOCK_SIZE);
    RUROZE_EXPORT static uint32_t static_optimize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                           uint32_t BLOCK_SIZE, uint32_t hash_size, bool test);
    RUROZE_EXPORT static bool dynamic_optimize_firmware(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                        uint32_t BLOCK_SIZE, uint32_t hash_size, bool test);
    RUROZE_EXPORT static uint32_t copy_first_two_firmware_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                                RUROZE_BITSTREAM_BLOCK* source, bool* marks,
                                                                uint32_t count);
    RUROZE_EXPORT static uint32_t copy_first_bitstream_track(std::vector<RUROZE_BITSTREAM_BLOCK>& firmware,
                                                             RUROZE_BITSTREAM_BLOCK* source, bool* marks,
                                                             uint32_t count, uint32_t extra, uint32_t BLOCK_SIZE,
                                                             uint32_t& data_size);
    RUROZE_EXPORT static bool make_sure_all_previous_cpu_is_marked(const bool* marks, uint32_t count);

    // ---- Annotated dump (analysis/dump_*.cpp) ----
    // Writes a finished block as text, a line a word with the names of its fields; block_number
    // counts the 4 KB units written. The callback (may be null) names network addresses.
    RUROZE_EXPORT static void debug_bitstream(std::ostream* output, RUROZE_BITSTREAM_BLOCK& block,
                                              uint32_t& block_number, uint32_t hash_byte_size,
                                              const std::string& family, RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback,
                                              void* user);
    // A new 32768-entry comment array naming the main descriptor's fields of the family, bit by bit.
    RUROZE_EXPORT static std::string* get_pcf_main_descriptor(const std::string& family);
    // Walks and checks the signature chains of a 4 KB signature descriptor; returns a new comment array.
    RUROZE_EXPORT static std::string* debug_signature_bitstream(const unsigned char* data, const std::string& name,
                                                                const std::string& family);

    // ---- Sector-data swizzling ----
    // Rearranges size bits of *data in place by the family's swizzle database of the sector type.
    RUROZE_EXPORT static void apply_swizzle_data(unsigned char** data, uint32_t size, bool direction,
                                                 uint32_t swizzle_id, const std::string& type_name,
                                                 const std::string& family, const std::string& device);
    // Exchanges two bits below max_bit.
    RUROZE_EXPORT static void swizzle_data(unsigned char** data, uint32_t bit0, uint32_t bit1, uint32_t max_bit);
    // Copies count bits forward, bit by bit.
    RUROZE_EXPORT static void copy_data(unsigned char** data, uint32_t src, uint32_t dest, uint32_t count,
                                        uint32_t max_bit);
};
