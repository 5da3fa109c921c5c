#include <openssl/bio.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/signing_key.h"
#include "pgm/ruroze/keys/signing_key_internal.h"

// The key object keeps OpenSSL's EC_KEY calls on purpose (see signing_key.cpp).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// The three kinds of key block that a key file may hold, and the state of each while a file is read.
enum PEM_KIND { EC_PRIVATE, ENCRYPTED_PRIVATE, PUBLIC, PEM_KIND_COUNT };
enum PEM_STATE { NOT_SEEN, BEGUN, ENDED };

struct PEM_MARKERS {
    const char* begin;
    const char* end;
    const char* kind_name;  // in the failure text when another kind meets this one
};

constexpr std::array<PEM_MARKERS, PEM_KIND_COUNT> PEM_MARKER_TABLE = {{
    {"-----BEGIN EC PRIVATE KEY-----", "-----END EC PRIVATE KEY-----", "EC Private Key"},
    {"-----BEGIN ENCRYPTED PRIVATE KEY-----", "-----END ENCRYPTED PRIVATE KEY-----", "Encrypted Private Key"},
    {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----", "Public Key"},
}};

// Every other kind must still be unseen when a marker of `kind` comes.
void require_others_unseen(const std::array<PEM_STATE, PEM_KIND_COUNT>& states, int kind, const std::string& pem) {
    for (int other = 0; other < PEM_KIND_COUNT; other++) {
        if (other == kind || states[other] == NOT_SEEN) continue;
        RUROZE_FAILF("Basic checking on %s failed. %s is already detected", pem.c_str(),
                     PEM_MARKER_TABLE[other].kind_name);
    }
}

void fail_twice(const std::string& pem, const char* marker) {
    RUROZE_FAILF("Basic checking on %s failed. Keyword \"%s\" is detected twice", pem.c_str(), marker);
}

// Whether a line of the file is the marker, CR bytes left out wherever they stand.
bool is_marker_line(std::string_view line, std::string_view marker) {
    size_t matched = 0;
    for (const char c : line) {
        if (c == '\r') continue;
        if (matched == marker.size() || c != marker[matched]) return false;
        ++matched;
    }
    return matched == marker.size();
}

// Runs the tests of one marker line; false when the line is no marker.
bool take_marker(std::string_view line, std::array<PEM_STATE, PEM_KIND_COUNT>& states, const std::string& pem) {
    for (int kind = 0; kind < PEM_KIND_COUNT; kind++) {
        const PEM_MARKERS& markers = PEM_MARKER_TABLE[kind];
        if (is_marker_line(line, markers.begin)) {
            if (states[kind] != NOT_SEEN) fail_twice(pem, markers.begin);
            require_others_unseen(states, kind, pem);
            states[kind] = BEGUN;
            return true;
        }
        if (is_marker_line(line, markers.end)) {
            require_others_unseen(states, kind, pem);
            RUROZE_CHECKF(states[kind] != NOT_SEEN,
                          "Basic checking on %s failed. Keyword \"%s\" is not detected before keyword \"%s\"",
                          pem.c_str(), markers.begin, markers.end);
            if (states[kind] != BEGUN) fail_twice(pem, markers.end);
            states[kind] = ENDED;
            return true;
        }
    }
    return false;
}

struct BIO_FREE {
    void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct ECDSA_SIG_FREE {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
using RUROZE_ECDSA_SIG = std::unique_ptr<ECDSA_SIG, ECDSA_SIG_FREE>;

// Reads the EC key of an opened key file; null when there is none.
EC_KEY* read_pem_key(BIO* bio, bool public_file, bool expect_private, const char* pass_phrase, const std::string& pem) {
    if (!public_file) return PEM_read_bio_ECPrivateKey(bio, nullptr, nullptr, const_cast<char*>(pass_phrase));
    RUROZE_CHECKF(!expect_private, "Expect PEM file %s to be private key, but found public key", pem.c_str());
    EVP_PKEY* envelope = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    RUROZE_CHECKF(envelope != nullptr, "Fail to read Public Key from PEM file %s", pem.c_str());
    EC_KEY* key = EVP_PKEY_get1_EC_KEY(envelope);
    EVP_PKEY_free(envelope);
    return key;
}

// The whole key file. Its text may be a private key, so it is held where it is wiped and is read
// from there alone: no line of it is copied.
RUROZE_SECRET read_pem_text(const std::string& pem) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(pem), "FIO_FILE_SYSTEM::exists(pem.c_str())");
    uint32_t size = 0;
    uint8_t* bytes = PGM_COMMON::pgm_open_input_bin_file(pem, size);
    RUROZE_CHECK(bytes != nullptr, "PGM_COMMON::pgm_open_input_file(pem, lines, 0, false, true)");
    // The host hands one byte more than the file holds, a zero.
    return RUROZE_SECRET::adopt(bytes, size_t(size) + 1);
}

std::string_view text_of(const RUROZE_SECRET& text) {
    return {reinterpret_cast<const char*>(text.data()), text.size() - 1};
}

// Tells whether the text holds a public key, after the tests of its markers.
bool check_pem_text(std::string_view text, const std::string& pem) {
    std::array<PEM_STATE, PEM_KIND_COUNT> states{NOT_SEEN, NOT_SEEN, NOT_SEEN};
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        take_marker(text.substr(start, end - start), states, pem);
        start = end + 1;
    }

    int ended = 0;
    int unseen = 0;
    for (const PEM_STATE state : states) {
        ended += state == ENDED ? 1 : 0;
        unseen += state == NOT_SEEN ? 1 : 0;
    }
    RUROZE_CHECKF(ended == 1 && unseen == PEM_KIND_COUNT - 1,
                  "Basic checking on %s failed. Problem in detected EC Private, Encrypted Private, or Public Key",
                  pem.c_str());
    return states[PUBLIC] == ENDED;
}

}  // namespace

bool RUROZE_SIGNING_KEY::check_pem_file(const std::string& pem) {
    return check_pem_text(text_of(read_pem_text(pem)), pem);
}

RUROZE_SIGNING_KEY::RUROZE_SIGNING_KEY(std::string pem, const char* pass_phrase, bool expect_private,
                                       uint32_t info_offset)
    : m_filename(std::move(pem)), m_is_private(expect_private) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        ruroze_print_info_line(info_offset, "Read PEM file: %s", m_filename.c_str());
    const RUROZE_SECRET text = read_pem_text(m_filename);
    const bool public_file = check_pem_text(text_of(text), m_filename);

    // OpenSSL reads the bytes already held, not the file again through a buffer of its own.
    const std::string_view bytes = text_of(text);
    const std::unique_ptr<BIO, BIO_FREE> bio(
        bytes.size() <= INT_MAX ? BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())) : nullptr);
    RUROZE_CHECKF(bio != nullptr, "Fail to read %s", m_filename.c_str());
    m_ec_key_ptr.reset(read_pem_key(bio.get(), public_file, m_is_private, pass_phrase, m_filename));
    // A wrong pass phrase or a damaged body leaves OpenSSL's reasons behind; the text below says it.
    ERR_clear_error();
    RUROZE_CHECKF(m_ec_key_ptr != nullptr, "Fail to read EC Key from PEM file %s", m_filename.c_str());

    m_nid = static_cast<uint32_t>(EC_GROUP_get_curve_name(EC_KEY_get0_group(m_ec_key_ptr.get())));
    RUROZE_CHECKF(ruroze_supported_nid(m_nid), "Curve %s of PEM file %s is not supported",
                  ruroze_curve_long_name(m_nid).c_str(), m_filename.c_str());
    initialize_signing_key();
}

void RUROZE_SIGNING_KEY::match_key(const RUROZE_SIGNING_KEY& other, uint32_t info_offset, std::string filename) const {
    if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(info_offset, "Match two keys");
    if (filename.empty()) filename = other.get_filename();
    RUROZE_CHECK(!filename.empty(), "filename.size()");
    const char* mine = m_filename.c_str();
    const char* theirs = filename.c_str();
    RUROZE_CHECKF(m_nid == other.m_nid, "File %s with curve %s does not match with file %s with curve %s", mine,
                  ruroze_curve_long_name(m_nid).c_str(), theirs, ruroze_curve_long_name(other.m_nid).c_str());
    RUROZE_CHECKF(m_byte_size == other.m_byte_size,
                  "File %s with byte size %d does not match with file %s with byte size %d", mine,
                  static_cast<int>(m_byte_size), theirs, static_cast<int>(other.m_byte_size));
    RUROZE_CHECKF(m_magic_num == other.m_magic_num,
                  "File %s with magic num 0x%08X does not match with file %s with magic num 0x%08X", mine, m_magic_num,
                  theirs, other.m_magic_num);
    RUROZE_CHECKF(m_hash_magic_num == other.m_hash_magic_num,
                  "File %s with hash magic num 0x%08X does not match with file %s with hash magic num 0x%08X", mine,
                  m_hash_magic_num, theirs, other.m_hash_magic_num);
    RUROZE_CHECKF(std::memcmp(m_xy.data(), other.m_xy.data(), 2 * size_t(m_byte_size)) == 0,
                  "File %s XY does not match with file %s XY", mine, theirs);
}

void RUROZE_SIGNING_KEY::verify(const unsigned char* data, uint32_t size, uint32_t sha_size, const unsigned char* rs,
                                uint32_t rs_size, uint32_t info_offset) const {
    RUROZE_CHECK(rs_size == 2 * m_byte_size, "rs_size == (2 * m_byte_size)");
    RUROZE_CHECK(sha_size == 32 || sha_size == 48 || sha_size == 64,
                 "sha_size == 32 || sha_size == 48 || sha_size == 64");
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        ruroze_print_info_line(info_offset, "Digest with sha%d", static_cast<int>(sha_size * 8));
    RUROZE_CHECK(m_ec_key_ptr != nullptr, "ec_key != NULL");

    const RUROZE_BIGNUM r = ruroze_big_endian_number(rs, m_byte_size);
    const RUROZE_BIGNUM s = ruroze_big_endian_number(rs + m_byte_size, m_byte_size);
    const std::unique_ptr<unsigned char[]> sha(PGM_COMMON::get_block_sha(data, size, sha_size));
    RUROZE_CHECK(sha != nullptr && r != nullptr && s != nullptr, "sha != NULL && r != NULL && s != NULL");

    const RUROZE_ECDSA_SIG signature(ECDSA_SIG_new());
    RUROZE_BIGNUM r_copy(BN_dup(r.get()));
    RUROZE_CHECK(signature != nullptr && r_copy != nullptr, "Failed to copy signature R");
    RUROZE_BIGNUM s_copy(BN_dup(s.get()));
    RUROZE_CHECK(s_copy != nullptr, "Failed to copy signature S");
    // The signature takes both numbers over.
    ECDSA_SIG_set0(signature.get(), r_copy.release(), s_copy.release());

    const int verified = ECDSA_do_verify(sha.get(), static_cast<int>(sha_size), signature.get(), m_ec_key_ptr.get());
    ERR_clear_error();
    RUROZE_CHECK(verified == 1, "Failed to verify signature");
}

void RUROZE_PRIVATE_SIGNING_KEY::sign(const unsigned char* data, uint32_t size, unsigned char* rs) const {
    RUROZE_CHECK(m_ec_key_ptr != nullptr, "ec_key != NULL");
    const RUROZE_ECDSA_SIG signature(ECDSA_do_sign(data, static_cast<int>(size), m_ec_key_ptr.get()));
    RUROZE_CHECK(signature != nullptr, "signature != NULL");
    // An error (-1) is as much a failure as a signature that does not verify.
    RUROZE_CHECK(ECDSA_do_verify(data, static_cast<int>(size), signature.get(), m_ec_key_ptr.get()) == 1,
                 "ECDSA_do_verify(data, size, signature, ec_key)");

    std::memset(rs, 0, 2 * size_t(m_byte_size));
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(signature.get(), &r, &s);
    ruroze_put_big_endian(r, rs, m_byte_size, "DWORD(BN_bn2bin(signature->r, &rs[m_byte_size - temp])) == temp");
    ruroze_put_big_endian(s, rs + m_byte_size, m_byte_size,
                          "DWORD(BN_bn2bin(signature->s, &rs[2 * m_byte_size - temp])) == temp");
}

#pragma GCC diagnostic pop
