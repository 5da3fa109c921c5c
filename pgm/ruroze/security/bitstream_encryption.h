#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/keys/common_encryption.h"

// One entry of a data-info list: the block type of a data stream and its real length in bytes, or
// the new-section marker (RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, size 0).
struct RUROZE_ENCRYPTION_DATA_INFO {
    RUROZE_BISTREAM_BLOCK_TYPE type;
    uint32_t size;
};

// Data-info entry types coded as the type byte of a data-info COMMENT block, and back.
extern const std::map<RUROZE_BISTREAM_BLOCK_TYPE, uint8_t> M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP;
extern const std::map<uint8_t, RUROZE_BISTREAM_BLOCK_TYPE> M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP;

// The encryption job of a bitstream: its constructor encrypts or decrypts every main section, then
// re-hashes and re-routes it. Direction 1 encrypts, 2 decrypts, anything else follows the bitstream.
class RUROZE_BITSTREAM_ENCRYPTION {
public:
    // A bitstream in memory (not changed); `blocks` receives the result and must be empty.
    RUROZE_BITSTREAM_ENCRYPTION(unsigned char* data, uint32_t size, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                const std::string& family, const std::string& key, uint32_t key_select,
                                uint32_t update_ratio, uint32_t thread_count, uint32_t cnoc_scrambling,
                                uint8_t direction, std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info);
    // A bitstream file, written whole to the output file.
    RUROZE_BITSTREAM_ENCRYPTION(const std::string& input, const std::string& output, const std::string& key,
                                const std::string& pass_phrase, const std::string& family, uint32_t key_select,
                                uint32_t update_ratio, uint32_t thread_count, uint32_t cnoc_scrambling,
                                uint8_t direction);
    RUROZE_BITSTREAM_ENCRYPTION(const RUROZE_BITSTREAM_ENCRYPTION&) = delete;
    RUROZE_BITSTREAM_ENCRYPTION& operator=(const RUROZE_BITSTREAM_ENCRYPTION&) = delete;
    ~RUROZE_BITSTREAM_ENCRYPTION();

    using BLOCKS = std::vector<RUROZE_BITSTREAM_BLOCK>;
    using AES_INFOS = std::vector<RUROZE_BITSTREAM_AES_INFO>;
    using KEY_LIST = std::vector<RUROZE_SECRET>;

    // ---- The job and the section walk ----
    void bitstream_encryption(unsigned char* data, uint32_t size, BLOCKS& blocks, const std::string& key,
                              const std::string& pass_phrase, uint32_t thread_count, uint8_t direction);
    void bitstream_encryption(BLOCKS& blocks, BLOCKS& section, PGM_COMMON_XML_ENUM hash, const std::string& key,
                              const std::string& pass_phrase, uint32_t thread_count, bool& is_section_main_descriptor,
                              bool& is_section_signature_descriptor, uint8_t direction);

    // ---- Section state and data-info ----
    void analyze_section_encryption(BLOCKS& section, int& section_key_count, uint8_t direction);
    static void check_encryption_key_ratio(uint32_t ratio, const std::string& name);
    // True when the section holds its data-info block(s) and they read whole; a section without data
    // streams then yields an empty list. False (list empty) when no block is there or one is damaged.
    static bool retrieve_encryption_data_info(const BLOCKS& section,
                                              std::vector<RUROZE_ENCRYPTION_DATA_INFO>& encryption_data_info);

    // ---- Key material ----
    // The ciphertext (registered), or an empty secret when delete_ciphertext is set.
    RUROZE_SECRET encrypt_data(RUROZE_SECRET& plaintext, uint32_t plaintext_size, uint32_t& ciphertext_size,
                               RUROZE_KEY_OWNER& key, unsigned char* plaintext_address,
                               unsigned char* ciphertext_address, unsigned char* key_address, unsigned char* iv_address,
                               bool delete_plaintext, bool delete_ciphertext, bool delete_key,
                               unsigned char first_swizzle, unsigned char update_swizzle);
    void encrypt_section_key(RUROZE_BITSTREAM_BLOCK& block, const RUROZE_KEY_OWNER& key,
                             const RUROZE_KEY_CHAIN& zek_keys);
    unsigned char* create_key_info(BLOCKS& new_section, uint32_t& key_block_remaining_keys, const RUROZE_KEY* key);
    void create_key_challenge(BLOCKS& new_section, unsigned char*& key_block, uint32_t& key_block_remaining_keys);
    unsigned char* possible_create_key_info(BLOCKS& new_section, uint32_t encryption_count, unsigned char*& key_block,
                                            RUROZE_KEY_OWNER& key_block_key, uint32_t& key_block_remaining_keys,
                                            uint32_t section_key_count);
    static void update_key_block(unsigned char*& key_block, uint32_t& key_block_remaining_keys, int& section_key_count,
                                 RUROZE_KEY_OWNER& key);
    void update_and_encrypt_key_block(BLOCKS& new_section, unsigned char*& key_block, uint32_t key_block_remaining_keys,
                                      RUROZE_KEY_OWNER& key_block_key, const RUROZE_KEY* next_key);

    // ---- Section data encryption ----
    void encrypt_section_bitstream(BLOCKS& section, PGM_COMMON_XML_ENUM hash, RUROZE_KEY_OWNER& key,
                                   int& section_key_count, const RUROZE_KEY_CHAIN& zek_keys);
    void encrypt_dc01_bitstream(BLOCKS& section, BLOCKS& dc0_blocks, BLOCKS& dc1_blocks, AES_INFOS& aes_info,
                                uint32_t action_code, unsigned char* block_pointer,
                                std::vector<RUROZE_KEY_OWNER>& keys);
    void encrypt_dc_bitstream(BLOCKS& blocks, RUROZE_KEY_OWNER& key, uint32_t current_aes_offset,
                              uint32_t& possible_aes_offset_update, unsigned char* block_addr, AES_INFOS& aes_info,
                              bool second_stream, bool is_dc0);
    static void get_dc01_aes_offset_info(const AES_INFOS& aes_info, uint32_t& dc0_aes_offset, uint32_t& dc1_aes_offset,
                                         const BLOCKS& dc0_blocks, const BLOCKS& dc1_blocks);
    static unsigned char* get_action_info(const AES_INFOS& aes_info, unsigned char* block_addr,
                                          uint32_t current_aes_offset, uint32_t& action_size, uint32_t& prev_size,
                                          uint32_t& remaining_size, uint32_t& remaining_action_size);
    RUROZE_SECRET linearize_block_data(BLOCKS& blocks, RUROZE_BISTREAM_DATA_TYPE data_type, uint32_t& size,
                                       RUROZE_BISTREAM_BLOCK_TYPE& type, bool for_encryption, bool is_dc0);
    static void check_remaining_actions(const unsigned char* data, uint32_t data_size);

    // ---- Section decryption ----
    void get_section_key(BLOCKS& section, KEY_LIST& keys, const std::string& key, const std::string& pass_phrase);
    void decrypt_section_bitstream(BLOCKS& section, PGM_COMMON_XML_ENUM hash, KEY_LIST& keys);
    void get_decryption_keys(const unsigned char* data, RUROZE_SECRET& iv, uint32_t fill, uint32_t& number_of_key,
                             KEY_LIST& keys) const;
    void challenge_data(const unsigned char* data, RUROZE_SECRET& iv, uint32_t& number_of_challenge_data,
                        KEY_LIST& keys) const;
    void decrypt_dc01_bitstream(BLOCKS& section, BLOCKS& dc0_blocks, BLOCKS& dc1_blocks, AES_INFOS& aes_info,
                                KEY_LIST& keys, unsigned char* block_pointer);
    void decrypt_dc_bitstream(BLOCKS& blocks, uint32_t current_aes_offset, uint32_t& possible_aes_offset_update,
                              AES_INFOS& aes_info, KEY_LIST& keys, unsigned char* block_addr, bool second_stream,
                              bool is_dc0);
    RUROZE_SECRET decrypt_data(const unsigned char* ciphertext, uint32_t length, const unsigned char* key,
                               const unsigned char* iv, uint32_t& plaintext_length, unsigned char first_swizzle,
                               unsigned char update_swizzle) const;
    uint32_t get_decryption_insize(uint32_t size) const;

private:
    void set_up(const std::string& family, uint32_t key_select, uint32_t update_ratio, uint32_t cnoc_scrambling,
                std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info);
    void set_up_base_key();
    void set_key_data_size();
    void encrypt_path(BLOCKS& section, PGM_COMMON_XML_ENUM hash, const std::string& key, const std::string& pass_phrase,
                      int& section_key_count);
    void decrypt_path(BLOCKS& section, PGM_COMMON_XML_ENUM hash, const std::string& key, const std::string& pass_phrase,
                      int section_key_count);
    void seal_section(BLOCKS& section, PGM_COMMON_XML_ENUM hash, uint32_t thread_count) const;
    RUROZE_KEY_OWNER action_key(uint32_t code, const std::string& type, const std::string& extra) const;
    // The section key, derived from the base key whatever the key string.
    RUROZE_KEY_OWNER section_root_key() const;
    // The chain that encrypts the section key: a ZEK file's, a user key alone, or none for "RANDOM".
    RUROZE_KEY_CHAIN section_key_chain(const std::string& key, const std::string& pass_phrase) const;

    std::string m_family;
    std::string m_section_name;
    uint32_t m_section_index = 0;
    uint32_t m_dummy_key_index = 0;
    uint32_t m_dc0_key_index = 0;
    uint32_t m_dc1_key_index = 0;
    uint32_t m_key_select = 0;
    uint32_t m_update_ratio = 0;
    uint32_t m_cnoc_scrambling = 0;
    uint8_t m_bitstream_encryption = 0;
    uint32_t m_key_data_size = 4096;
    uint32_t m_max_key_per_block = 128;
    uint8_t m_swizzle_format = 2;
    uint8_t m_update_swizzle_format = 3;
    RUROZE_SECRET m_base_key;  // wiped when the job ends, also when its construction fails
    uint32_t m_base_key_size = 0;
    std::vector<RUROZE_ENCRYPTION_DATA_INFO>* m_encryption_data_info = nullptr;  // not owned
};
