#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "pgm/ruroze/keys/signing_key.h"

// A public key that is registered with the memory tracker while it lives.
struct RUROZE_TRACKED_KEY_DELETE {
    void operator()(RUROZE_PUBLIC_SIGNING_KEY* key) const;
};
using RUROZE_TRACKED_KEY = std::unique_ptr<RUROZE_PUBLIC_SIGNING_KEY, RUROZE_TRACKED_KEY_DELETE>;

// The summary of a signing-key chain.
struct ZKY_INFO {
    uint32_t permission = 0xFFFFFFFF;  // the AND of every key's permission
    uint32_t curve_magic_num = 0;      // of the root key in use
    uint32_t curve_size = 0;
    uint32_t nid = 0;
    uint32_t root_public_key_hash = 0;
    uint32_t root_hash_select = 0;
    uint32_t public_key_selection = 0;
    // The root digest, its 4-byte groups read as little-endian words, "%08X" each, blank-separated.
    std::string public_key_hash;
    std::string cancel_id_string;  // the cancel IDs other than "not cancellable", ", "-separated
    bool multi_root = false;
    uint32_t entries = 0;  // the root and block0 entries included
    std::vector<uint32_t> cancel_ids;
    std::vector<uint32_t> multiroot_addresses;  // key-area offsets of the root keys
};

// What the kind of a chain fixes.
struct ZKY_PARAM {
    uint32_t public_key_magic_num = 0;
    std::vector<uint32_t> curve_magic_nums;
};

// Reads one signing-key chain, from a ZKY file or from a signature descriptor, and verifies every
// signature in it with the key before it. All the work is done by the constructors.
class RUROZE_ZKY_READER {
public:
    struct ENTRY_INFO_AND_LENGTH {
        uint32_t magic_num = 0;
        uint32_t length = 0;
        uint32_t data_length = 0;
        uint32_t signature_length = 0;
        uint32_t sha_length = 0;
        uint32_t root_hash_select = 0;
    };

    // A file that cannot be read or whose size cannot be a chain is no error: the reader holds no key.
    RUROZE_ZKY_READER(std::string filename, bool print, uint32_t info_offset);
    // Chain bytes read in place; block0 (4096 bytes) is what a block0 entry signs.
    RUROZE_ZKY_READER(const unsigned char* data, uint32_t size, const unsigned char* block0, bool print,
                      uint32_t info_offset);
    RUROZE_ZKY_READER(const RUROZE_ZKY_READER&) = delete;
    RUROZE_ZKY_READER& operator=(const RUROZE_ZKY_READER&) = delete;
    ~RUROZE_ZKY_READER() = default;

    // A chain read from a file that ends with a key, so that it can be extended or used to sign.
    bool check_partial_zky() const { return m_key != nullptr && !m_data.empty() && m_data_size != 0; }
    // No key left: for descriptor data, the chain ended with a verified block0 entry.
    bool check_zky() const { return m_key == nullptr; }
    std::string get_filename() const { return m_filename; }
    const ZKY_INFO* get_info() const { return &m_info; }
    const unsigned char* get_data() const { return m_data.data(); }
    uint32_t get_data_size() const { return m_data_size; }
    RUROZE_PUBLIC_SIGNING_KEY* get_public_key() const { return m_key.get(); }

    // The length from the root entry to the end of the block0 entry (entries -1: the first one; else
    // entry number `entries`, which must be one). It reads headers only, and may exceed size.
    static uint32_t get_key_chain_size(const unsigned char* data, uint32_t size, int32_t entries);

    void analyze_zky(const unsigned char* data, uint32_t size, bool print, uint32_t level,
                     const unsigned char* block0);
    static void get_entry_info_and_length(const unsigned char* data, uint32_t& offset, uint32_t size,
                                          ENTRY_INFO_AND_LENGTH& entry_info);
    void check_entry_length(bool first, bool last, const ENTRY_INFO_AND_LENGTH& entry_info) const;
    void initialize_param(uint32_t magic);
    RUROZE_TRACKED_KEY analyze_root_data(const unsigned char* data, uint32_t& offset, uint32_t data_length, bool print,
                                         uint32_t level);
    RUROZE_TRACKED_KEY analyze_data(const unsigned char* data, uint32_t& offset, uint32_t data_length, bool print,
                                    uint32_t level);
    void signature_verification(const unsigned char* data, uint32_t& offset, const RUROZE_SIGNING_KEY* key,
                                uint32_t signature_length, uint32_t signed_size, const unsigned char* signed_data,
                                uint32_t level) const;

private:
    void check_start_values() const;
    void add_cancel_id(uint32_t cancel_id);
    void store_root_digest(const unsigned char* root_data, uint32_t data_length);
    void walk_root_keys(const unsigned char* root_data, uint32_t data_length, bool print, uint32_t level);
    RUROZE_TRACKED_KEY make_key(const unsigned char* xy, uint32_t size, uint32_t nid, bool print,
                                uint32_t level) const;

    std::string m_filename;
    RUROZE_TRACKED_KEY m_key;
    RUROZE_BUFFER m_data;
    uint32_t m_data_size = 0;
    ZKY_INFO m_info;
    ZKY_PARAM m_param;
};
