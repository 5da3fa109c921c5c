#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ruroze/export.h"

// OpenSSL's key type, as <openssl/types.h> declares it; a host that signs needs no OpenSSL header.
typedef struct ec_key_st EC_KEY;  // NOLINT(modernize-use-using)

// The ECDSA keys: a key on one of the supported curves (prime256v1, secp384r1, brainpoolP384r1), read
// from a PEM file or made from the coordinates of a public point, with verification, and signing for a
// private key. A failure (an unreadable or refused file, a curve not supported, a signature that does
// not verify) ends in assertion (ruroze/frame.h): with assertion mode off a std::runtime_error whose
// text says why, else the host's internal-error report. A host owns the key objects it makes and
// deletes them as usual; every buffer passed in stays the caller's.

// One ECDSA key on a supported curve, with its public point as big-endian X then Y, each filled with
// leading zero bytes to the coordinate size. A key never changes after construction.
class RUROZE_EXPORT RUROZE_SIGNING_KEY {
public:
    // A key without an EC key: the first step of the other constructors.
    RUROZE_SIGNING_KEY(std::string name, uint32_t nid);
    // The key of a PEM file; with expect_private a public-key file is refused. pass_phrase (null for
    // none) opens an encrypted private key; info_offset indents the information lines.
    RUROZE_SIGNING_KEY(std::string pem, const char* pass_phrase, bool expect_private, uint32_t info_offset);
    RUROZE_SIGNING_KEY(const RUROZE_SIGNING_KEY&) = delete;
    RUROZE_SIGNING_KEY& operator=(const RUROZE_SIGNING_KEY&) = delete;
    virtual ~RUROZE_SIGNING_KEY();

    // Borrowed; the key keeps it and frees it.
    EC_KEY* get_ec_key() const;
    std::string get_filename() const { return m_filename; }
    uint32_t get_nid() const { return m_nid; }
    uint32_t get_byte_size() const { return m_byte_size; }
    uint32_t get_magic_num() const { return m_magic_num; }
    uint32_t get_hash_magic_num() const { return m_hash_magic_num; }
    std::vector<std::string> get_families() const { return m_families; }
    // Into the key's own buffer; null for a bare key.
    const unsigned char* get_x() const { return m_xy.data(); }
    const unsigned char* get_y() const { return m_xy.empty() ? nullptr : m_xy.data() + m_byte_size; }

    // Returns when both keys hold the same curve and point. filename names the other key in
    // messages; empty, the other key's own name.
    void match_key(const RUROZE_SIGNING_KEY& other, uint32_t info_offset, std::string filename) const;
    // Returns when rs (r then s, rs_size bytes: twice the coordinate size) is a valid signature of the
    // sha_size-byte SHA-2 digest (32, 48 or 64) of the size bytes at data; fails otherwise.
    void verify(const unsigned char* data, uint32_t size, uint32_t sha_size, const unsigned char* rs, uint32_t rs_size,
                uint32_t info_offset) const;
    // True when the file holds a public key, false for a private key of either kind.
    static bool check_pem_file(const std::string& pem);

    // Fills the table fields and the X||Y buffer from the EC key.
    void initialize_signing_key();

    // Curve lookups: every output that is not null receives the row's value.
    static void get_curve_info_from_name(const std::string& name, uint32_t* nid, uint32_t* byte_size,
                                         uint32_t* magic_num, uint32_t* hash_magic_num,
                                         std::vector<std::string>* families);
    static void get_curve_info_from_magic_num(uint32_t magic_num, std::string* name, uint32_t* nid, uint32_t* byte_size,
                                              uint32_t* hash_magic_num, std::vector<std::string>* families);
    static void get_curve_info_from_nid(uint32_t nid, std::string* name, uint32_t* byte_size, uint32_t* magic_num,
                                        uint32_t* hash_magic_num, std::vector<std::string>* families);

protected:
    struct RUROZE_HIDDEN EC_KEY_FREE {
        void operator()(EC_KEY* key) const;
    };

    std::string m_filename;
    std::unique_ptr<EC_KEY, EC_KEY_FREE> m_ec_key_ptr;
    uint32_t m_nid = 0;
    uint32_t m_byte_size = 0;
    uint32_t m_magic_num = 0;
    uint32_t m_hash_magic_num = 0;
    std::vector<std::string> m_families;
    // X then Y; wiped when the key goes.
    std::vector<unsigned char> m_xy;
    bool m_is_private = false;
};

class RUROZE_EXPORT RUROZE_PUBLIC_SIGNING_KEY : public RUROZE_SIGNING_KEY {
public:
    // From size-byte big-endian X then Y (data holds 2 x size bytes) on the curve of nid; with print
    // the coordinates are shown.
    RUROZE_PUBLIC_SIGNING_KEY(std::string name, const unsigned char* data, uint32_t size, uint32_t nid, bool print,
                              uint32_t info_offset);
    // A private-key file is accepted: its public point is the key.
    RUROZE_PUBLIC_SIGNING_KEY(std::string pem, uint32_t info_offset);
    ~RUROZE_PUBLIC_SIGNING_KEY() override;
};

class RUROZE_EXPORT RUROZE_PRIVATE_SIGNING_KEY : public RUROZE_SIGNING_KEY {
public:
    RUROZE_PRIVATE_SIGNING_KEY(std::string pem, const char* pass_phrase, uint32_t info_offset);
    ~RUROZE_PRIVATE_SIGNING_KEY() override;

    // Signs the size-byte digest at data (not the data: hash it first); rs, the caller's, receives r
    // then s, 2 x the coordinate size bytes. Signatures are random by nature.
    void sign(const unsigned char* data, uint32_t size, unsigned char* rs) const;
};
