#include "pgm/ruroze/keys/signing_key.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <cstring>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/signing_key_internal.h"

// The key object is built on OpenSSL's EC_KEY, which it hands out; those calls are deprecated in
// OpenSSL 3 and kept on purpose, here and in the other units of the key object only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

const std::vector<RUROZE_CURVE_INFO> M_RUROZE_CURVE_INFO = {
    {"prime256v1", NID_X9_62_prime256v1, 32, curve_magic::PRIME256V1, hash_magic::SHA256, {"tolven", "riverstone"}},
    {"secp384r1", NID_secp384r1, 48, curve_magic::SECP384R1, hash_magic::SHA384, {"tolven", "riverstone"}},
    {"brainpoolP384r1", NID_brainpoolP384r1, 48, curve_magic::BRAINPOOLP384R1, hash_magic::SHA384, {"riverstone"}},
};

namespace {

template <class KEY>
const RUROZE_CURVE_INFO* find_curve(KEY RUROZE_CURVE_INFO::*field, const KEY& value) {
    for (const auto& row : M_RUROZE_CURVE_INFO)
        if (row.*field == value) return &row;
    return nullptr;
}

template <class T>
void give(T* out, const T& value) {
    if (out != nullptr) *out = value;
}

// Hands the row's values to every output that is wanted.
void give_row(const RUROZE_CURVE_INFO& row, std::string* name, uint32_t* nid, uint32_t* byte_size, uint32_t* magic_num,
              uint32_t* hash_magic_num, std::vector<std::string>* families) {
    give(name, row.name);
    give(nid, row.nid);
    give(byte_size, row.byte_size);
    give(magic_num, row.magic_num);
    give(hash_magic_num, row.hash_magic_num);
    give(families, row.families);
}

}  // namespace

std::string ruroze_curve_long_name(uint32_t nid) {
    const char* name = OBJ_nid2ln(static_cast<int>(nid));
    return name != nullptr ? name : "";
}

bool ruroze_supported_nid(uint32_t nid) {
    return nid == NID_X9_62_prime256v1 || nid == NID_secp384r1 || nid == NID_brainpoolP384r1;
}

void RUROZE_BIGNUM_FREE::operator()(BIGNUM* number) const {
    BN_clear_free(number);
}

void ruroze_put_big_endian(const BIGNUM* number, unsigned char* field, uint32_t size, const char* written_text) {
    const uint32_t temp = (static_cast<uint32_t>(BN_num_bits(number)) + 7) / 8;
    RUROZE_CHECK(temp <= size, "temp <= m_byte_size");
    RUROZE_CHECK(static_cast<uint32_t>(BN_bn2bin(number, field + size - temp)) == temp, written_text);
}

RUROZE_BIGNUM ruroze_big_endian_number(const unsigned char* bytes, uint32_t size) {
    return RUROZE_BIGNUM(BN_bin2bn(bytes, static_cast<int>(size), nullptr));
}

void RUROZE_SIGNING_KEY::EC_KEY_FREE::operator()(EC_KEY* key) const {
    EC_KEY_free(key);
}

RUROZE_SIGNING_KEY::RUROZE_SIGNING_KEY(std::string name, uint32_t nid) : m_filename(std::move(name)), m_nid(nid) {}

RUROZE_SIGNING_KEY::~RUROZE_SIGNING_KEY() {
    m_ec_key_ptr.reset();
    ruroze_wipe(m_xy.data(), m_xy.size());
}

EC_KEY* RUROZE_SIGNING_KEY::get_ec_key() const {
    RUROZE_CHECK(m_ec_key_ptr != nullptr, "m_ec_key_ptr != NULL");
    return m_ec_key_ptr.get();
}

void RUROZE_SIGNING_KEY::get_curve_info_from_name(const std::string& name, uint32_t* nid, uint32_t* byte_size,
                                                  uint32_t* magic_num, uint32_t* hash_magic_num,
                                                  std::vector<std::string>* families) {
    const RUROZE_CURVE_INFO* row = find_curve(&RUROZE_CURVE_INFO::name, name);
    RUROZE_CHECKF(row != nullptr, "Curve %s is not supported", name.c_str());
    give_row(*row, nullptr, nid, byte_size, magic_num, hash_magic_num, families);
}

void RUROZE_SIGNING_KEY::get_curve_info_from_magic_num(uint32_t magic_num, std::string* name, uint32_t* nid,
                                                       uint32_t* byte_size, uint32_t* hash_magic_num,
                                                       std::vector<std::string>* families) {
    const RUROZE_CURVE_INFO* row = find_curve(&RUROZE_CURVE_INFO::magic_num, magic_num);
    RUROZE_CHECKF(row != nullptr, "Curve magic number 0x%08X is not supported", magic_num);
    give_row(*row, name, nid, byte_size, nullptr, hash_magic_num, families);
}

void RUROZE_SIGNING_KEY::get_curve_info_from_nid(uint32_t nid, std::string* name, uint32_t* byte_size,
                                                 uint32_t* magic_num, uint32_t* hash_magic_num,
                                                 std::vector<std::string>* families) {
    const RUROZE_CURVE_INFO* row = find_curve(&RUROZE_CURVE_INFO::nid, nid);
    RUROZE_CHECKF(row != nullptr, "Curve NID %d (%s) is not supported", static_cast<int>(nid),
                  ruroze_curve_long_name(nid).c_str());
    give_row(*row, name, nullptr, byte_size, magic_num, hash_magic_num, families);
}

void RUROZE_SIGNING_KEY::initialize_signing_key() {
    RUROZE_CHECK(m_ec_key_ptr != nullptr, "ec_key != NULL");
    get_curve_info_from_nid(m_nid, nullptr, &m_byte_size, &m_magic_num, &m_hash_magic_num, &m_families);
    m_xy.assign(2 * size_t(m_byte_size), 0);

    const EC_KEY* key = m_ec_key_ptr.get();
    const RUROZE_BIGNUM x(BN_new());
    const RUROZE_BIGNUM y(BN_new());
    RUROZE_CHECK(x != nullptr && y != nullptr &&
                     EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), x.get(),
                                                     y.get(), nullptr) == 1,
                 "EC_POINT_get_affine_coordinates_GFp(EC_KEY_get0_group(ec_key), pub, x, y, NULL)");
    ruroze_put_big_endian(x.get(), m_xy.data(), m_byte_size, "DWORD(BN_bn2bin(x, &m_xy[m_byte_size - temp])) == temp");
    ruroze_put_big_endian(y.get(), m_xy.data() + m_byte_size, m_byte_size,
                          "DWORD(BN_bn2bin(y, &m_xy[2 * m_byte_size - temp])) == temp");
}

RUROZE_PUBLIC_SIGNING_KEY::RUROZE_PUBLIC_SIGNING_KEY(std::string name, const unsigned char* data, uint32_t size,
                                                     uint32_t nid, bool print, uint32_t info_offset)
    : RUROZE_SIGNING_KEY(std::move(name), nid) {
    RUROZE_CHECK(ruroze_supported_nid(m_nid),
                 "m_nid == NID_X9_62_prime256v1 || m_nid == NID_secp384r1 || m_nid == NID_brainpoolP384r1");
    RUROZE_CHECK(size == 32 || size == 48, "size == 32 || size == 48");
    const bool shown = print && (RUROZE_SETTING_MGR::is_standalone_exe() || RUROZE_SETTING_MGR::is_print_enabled(0));
    if (shown) ruroze_print_info_line(info_offset, "Generate key ...");

    const RUROZE_BIGNUM x = ruroze_big_endian_number(data, size);
    const RUROZE_BIGNUM y = ruroze_big_endian_number(data + size, size);
    RUROZE_CHECK(x != nullptr && y != nullptr, "x != NULL && y != NULL");
    if (shown) {
        const uint32_t detail = info_offset + 1;
        ruroze_print_info_line(detail, "Curve : %s", ruroze_curve_long_name(m_nid).c_str());
        for (const auto& [label, number] : {std::pair{"X", x.get()}, std::pair{"Y", y.get()}}) {
            char* hex = BN_bn2hex(number);
            if (hex != nullptr) ruroze_print_info_line(detail, "%s     : %s", label, hex);
            OPENSSL_free(hex);
        }
    }

    std::unique_ptr<EC_KEY, EC_KEY_FREE> key(EC_KEY_new_by_curve_name(static_cast<int>(m_nid)));
    RUROZE_CHECK(key != nullptr && EC_KEY_set_public_key_affine_coordinates(key.get(), x.get(), y.get()) == 1 &&
                     EC_KEY_check_key(key.get()) == 1,
                 "Invalid key");
    RUROZE_CHECK(EC_KEY_get0_public_key(key.get()) != nullptr, "EC_KEY_get0_public_key(ec_key) != NULL");
    m_ec_key_ptr = std::move(key);
    initialize_signing_key();
    RUROZE_CHECK(m_byte_size == size, "m_byte_size == size");
    RUROZE_CHECK(std::memcmp(data, m_xy.data(), 2 * size_t(m_byte_size)) == 0,
                 "memcmp(data, m_xy, 2 * m_byte_size) == 0");
}

RUROZE_PUBLIC_SIGNING_KEY::RUROZE_PUBLIC_SIGNING_KEY(std::string pem, uint32_t info_offset)
    : RUROZE_SIGNING_KEY(std::move(pem), nullptr, false, info_offset) {}

RUROZE_PUBLIC_SIGNING_KEY::~RUROZE_PUBLIC_SIGNING_KEY() = default;

RUROZE_PRIVATE_SIGNING_KEY::RUROZE_PRIVATE_SIGNING_KEY(std::string pem, const char* pass_phrase, uint32_t info_offset)
    : RUROZE_SIGNING_KEY(std::move(pem), pass_phrase, true, info_offset) {}

RUROZE_PRIVATE_SIGNING_KEY::~RUROZE_PRIVATE_SIGNING_KEY() = default;

#pragma GCC diagnostic pop
