#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "pgm/ruroze/keys/signing_key.h"
#include "pgm/ruroze/keys/zky_reader.h"

// Host setting ("config" section) that holds the engineering root-key hash (96 hexadecimal digits) that ENGINEERING
// certificates of the tolven family carry; the certificate table's "TOLVEN" row uses the same value.
constexpr const char* ENGINEERING_ROOT_KEY_HASH_KEY = "engineering_root_key_hash";
constexpr uint32_t ENGINEERING_ROOT_KEY_HASH_SIZE = 48;
// The configured hash, or the built-in default when the setting is missing, malformed or zero.
std::vector<unsigned char> ruroze_engineering_root_key_hash();

// Layout of an unsigned 8 KB certificate; the analyser's certificate fields are in section_format.h.
namespace certificate_layout {
constexpr uint32_t OPTION = 0x04;
constexpr uint32_t OPTION_SET = 0x80000000;
constexpr uint32_t SIZE_WORD = 0x08;
constexpr uint32_t TAG = 0x0C;
constexpr uint32_t TAG_VALUE = 0x54524543;  // "CERT"
constexpr uint32_t DEVICE_ID_COUNT = 0x28;
constexpr uint32_t CHALLENGE = 0xD0;
constexpr uint32_t CHALLENGE_SIZE = 48;
constexpr uint32_t SIGNATURE_BLOCK = 0x1000;
}  // namespace certificate_layout

// Which sections each permission bit lets a chain sign.
namespace signing_permission {
constexpr uint32_t SIGN_CODE = 1U << 0;
constexpr uint32_t SIGN_CORE = 1U << 1;
constexpr uint32_t SIGN_HPS = 1U << 2;
constexpr uint32_t SIGN_DEBUG_ENABLE = 1U << 3;
constexpr uint32_t SIGN_CERT = 1U << 16;
constexpr uint32_t SIGN_UNLOCK = 1U << 20;
}  // namespace signing_permission

// One signing-related operation: key-fuse data, certificates, key pairs, chains and signed files.
// The job lives for one operation on the caller's thread.
class RUROZE_BITSTREAM_SIGNING {
public:
    // Reads the pass phrase of pass_phrase_file at once and makes the folder of output_file.
    RUROZE_BITSTREAM_SIGNING(std::string output_file, const std::string& pass_phrase_file, uint32_t info_offset);
    ~RUROZE_BITSTREAM_SIGNING();
    RUROZE_BITSTREAM_SIGNING(const RUROZE_BITSTREAM_SIGNING&) = delete;
    RUROZE_BITSTREAM_SIGNING& operator=(const RUROZE_BITSTREAM_SIGNING&) = delete;

    // Replaces the pass phrase by the first line of file after "Pass phrase: "; empty file name: none.
    void get_pem_password(const std::string& file);
    const char* pass_phrase() const;

    // The chain's root digest as key-fuse data (fuse receives a new[] array that the caller frees),
    // and the fuse text file when the job has an output path.
    void fuse_info(const std::string& zky, unsigned char** fuse, uint32_t* size);

    void make_cert(const unsigned char* uid, uint32_t uid_size, uint32_t flag, const unsigned char* challenge,
                   std::vector<const unsigned char*> device_ids, uint32_t device_id_size, bool option,
                   const std::string& family);

    void make_private_pem(const std::string& curve);
    void make_public_pem(const std::string& private_pem);
    static EC_GROUP* generate_group(uint32_t nid);
    static EC_KEY* generate_key(EC_GROUP* ec_group);

    void make_root(const std::string& family, const std::string& pem, uint32_t root_hash_select);
    void append_root(const std::string& zky, const std::string& pem, uint32_t index);
    void append_key(const std::string& zky, const std::string& private_pem, const std::string& public_pem,
                    uint32_t permission, uint32_t cancel_id);

    // Entry builders: each writes at position, moves it and offset past what it wrote, and keeps
    // offset within [MIN, MAX].
    void sign_entry_header(unsigned char*& position, uint32_t& offset, uint32_t magic_num, uint32_t data_length,
                           uint32_t signature_length, uint32_t root_hash_select, uint32_t level, uint32_t MIN,
                           uint32_t MAX) const;
    void sign_entry_key(unsigned char*& position, uint32_t& offset, bool root_key,
                        const RUROZE_PUBLIC_SIGNING_KEY& public_key, bool multi_root, uint32_t MIN, uint32_t MAX) const;
    void sign_root_entry(const std::string& family, unsigned char*& position, const RUROZE_PUBLIC_SIGNING_KEY& key,
                         uint32_t& offset, uint32_t root_hash_select, uint32_t level, uint32_t MIN, uint32_t MAX) const;
    static void sign_multi_root_entry_key(unsigned char*& position, uint32_t& offset,
                                          const RUROZE_PUBLIC_SIGNING_KEY& key);
    void sign_entry_signature(unsigned char*& position, uint32_t& offset, const RUROZE_PRIVATE_SIGNING_KEY& key,
                              const unsigned char* data, uint32_t size, bool multi_root, uint32_t level, uint32_t MIN,
                              uint32_t MAX) const;
    void sign_public_key_entry(unsigned char*& position, const RUROZE_PRIVATE_SIGNING_KEY& signer,
                               const RUROZE_PUBLIC_SIGNING_KEY& key, uint32_t& offset, bool multi_root, uint32_t level,
                               uint32_t MIN, uint32_t MAX) const;
    void sign_block0_entry(unsigned char*& position, uint32_t& offset, const RUROZE_PRIVATE_SIGNING_KEY& key,
                           const unsigned char* block0, bool multi_root, uint32_t level, uint32_t MIN,
                           uint32_t MAX) const;

    // A new key, registered with the memory tracker as one object; the caller unregisters and deletes it.
    RUROZE_PRIVATE_SIGNING_KEY* read_private_key_and_match_zky(const RUROZE_ZKY_READER& zky_reader,
                                                               const std::string& private_pem, uint32_t info_offset);
    // Adds the signer's chain to a signature descriptor; false when its permission does not cover name.
    bool sign_descriptor(unsigned char*& data, const std::string& name, unsigned char*& block0,
                         const RUROZE_ZKY_READER& zky_reader, const RUROZE_PRIVATE_SIGNING_KEY& key,
                         const std::string& cert_type, bool cert_has_root_hash);

    // Signs a ".rbf", ".cmf", ".zip" or ".cert" input into m_output_file of the same kind.
    void sign(const std::string& input, const std::string& zky, const std::string& private_pem);
    void sign_bitstream(const std::string& input, const std::string& zky, const std::string& private_pem);

    std::string m_output_file;
    RUROZE_SECRET m_pass_phrase;  // NUL-terminated, empty when there is none
    uint32_t m_info_offset;
    uint32_t m_permission = 0xFFFFFFFF;
    uint32_t m_cancel_id = 0xFFFFFFFF;
    uint8_t m_file_type = 0;

private:
    // Refuses an output that is one of the operation's inputs of another kind, each named with its kind,
    // or the pass-phrase file: writing the output would destroy it. An input of the output's own kind (a
    // chain that gains an entry, a file that is signed) may be rewritten in place.
    void refuse_output_over(std::initializer_list<std::pair<const char*, std::string>> inputs) const;
    void sign_archive(const std::string& input, const std::string& zky, const std::string& private_pem);
    // Writes a new chain (the working buffer's first size bytes) to m_output_file.
    void write_chain(const unsigned char* data, uint32_t size) const;

    // A pass-phrase file that was named but could not be read; key files are then not written.
    std::string m_unreadable_pass_phrase_file;
    std::string m_pass_phrase_file;
};
