#pragma once

#include <openssl/ec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"

// Curve magic numbers: how the key structures of signing-key chains name a curve.
namespace curve_magic {
constexpr uint32_t PRIME256V1 = 0x21339360;
constexpr uint32_t SECP384R1 = 0x54326648;
constexpr uint32_t BRAINPOOLP384R1 = 0x38183011;
// Admitted by multi-root chains, but no key can be made on it.
constexpr uint32_t SM2 = 0x94912983;
}  // namespace curve_magic

// Digest magic numbers of signatures: the digest that was signed.
namespace hash_magic {
constexpr uint32_t SHA256 = 0x00113305;
constexpr uint32_t SHA384 = 0x30548820;
constexpr uint32_t SHA512 = 0x46652138;
}  // namespace hash_magic

// One supported curve.
struct RUROZE_CURVE_INFO {
    std::string name;  // OpenSSL short name
    uint32_t nid;
    uint32_t byte_size;  // of a coordinate, and of each signature half
    uint32_t magic_num;
    uint32_t hash_magic_num;  // digest of the signatures made on the curve
    std::vector<std::string> families;
};

// The supported curves, in lookup order.
extern const std::vector<RUROZE_CURVE_INFO> M_RUROZE_CURVE_INFO;

// The long name of a curve for messages; empty when OpenSSL has none.
std::string ruroze_curve_long_name(uint32_t nid);

// One ECDSA key on a supported curve, with its public point as big-endian X then Y, each filled with
// leading zero bytes to the coordinate size. A key never changes after construction.
class RUROZE_EXPORT RUROZE_SIGNING_KEY {
public:
    // A key without an EC key: the first step of the other constructors.
    RUROZE_SIGNING_KEY(std::string name, uint32_t nid);
    // The key of a PEM file; with expect_private a public-key file is refused.
    RUROZE_SIGNING_KEY(std::string pem, const char* pass_phrase, bool expect_private, uint32_t info_offset);
    RUROZE_SIGNING_KEY(const RUROZE_SIGNING_KEY&) = delete;
    RUROZE_SIGNING_KEY& operator=(const RUROZE_SIGNING_KEY&) = delete;
    virtual ~RUROZE_SIGNING_KEY();

    // Borrowed; the key keeps it.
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
    // Returns when rs (r then s) is a valid signature of the sha_size-byte SHA-2 digest of data.
    void verify(const unsigned char* data, uint32_t size, uint32_t sha_size, const unsigned char* rs,
                uint32_t rs_size, uint32_t info_offset) const;
    // True when the file holds a public key, false for a private key of either kind.
    static bool check_pem_file(std::string pem);

    // Fills the table fields and the X||Y buffer from the EC key.
    void initialize_signing_key();

    // Curve lookups: every output that is not null receives the row's value.
    static void get_curve_info_from_name(const std::string& name, uint32_t* nid, uint32_t* byte_size,
                                         uint32_t* magic_num, uint32_t* hash_magic_num,
                                         std::vector<std::string>* families);
    static void get_curve_info_from_magic_num(uint32_t magic_num, std::string* name, uint32_t* nid,
                                              uint32_t* byte_size, uint32_t* hash_magic_num,
                                              std::vector<std::string>* families);
    static void get_curve_info_from_nid(uint32_t nid, std::string* name, uint32_t* byte_size, uint32_t* magic_num,
                                        uint32_t* hash_magic_num, std::vector<std::string>* families);

protected:
    struct EC_KEY_FREE {
        void operator()(EC_KEY* key) const;
    };

    std::string m_filename;
    std::unique_ptr<EC_KEY, EC_KEY_FREE> m_ec_key_ptr;
    uint32_t m_nid = 0;
    uint32_t m_byte_size = 0;
    uint32_t m_magic_num = 0;
    uint32_t m_hash_magic_num = 0;
    std::vector<std::string> m_families;
    // Wiped when the key goes.
    RUROZE_SECRET m_xy;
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

    // Signs the size-byte digest at data; rs receives r then s, 2 x the coordinate size bytes.
    void sign(const unsigned char* data, uint32_t size, unsigned char* rs) const;
};
