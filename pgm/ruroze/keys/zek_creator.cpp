#include <string>

#include "host/common/digest.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/keys/encryption_key.h"

namespace {

using namespace zek_format;

constexpr const char* RANDOM_BASE = "RANDOM";
constexpr uint32_t MIN_BASE_KEY_FILE = 32;

struct ROOT_MATERIAL {
    RUROZE_SECRET root_key;
    RUROZE_SECRET kdk;
};

void check_arguments(const std::string& output, const std::string& password, uint32_t intermediate_keys,
                     uint32_t max_key_use, uint32_t step) {
    zek::check_intermediate_keys(intermediate_keys);
    zek::check_max_key_use(max_key_use);
    zek::check_step(step, max_key_use);
    zek::check_password(password);
    RUROZE_CHECK(PGM_COMMON::match_extension(output, {".zek"}) != 0,
                 "PGM_COMMON::match_extension(output, { \".zek\" })");
    const uint32_t bits = RUROZE_ENCRYPTION_KEY::get_key_counter_size(max_key_use);
    const uint32_t total = (intermediate_keys + 1) * bits;
    RUROZE_CHECKF(total <= COUNTER_BITS,
                  "Total uses counter is 64 bits. However the maximum key use count (%d) needs %d bits per key, and "
                  "there are total of %d immediate key and a section key, which needs %d, exceeding supported "
                  "maximum bit count",
                  max_key_use, bits, intermediate_keys, total);
}

// 32 bytes from which root key and KDK are derived: the SHA-256 of a base key file, else random.
RUROZE_SECRET base_secret(const std::string& base_key) {
    if (!base_key.empty() && FIO_FILE_SYSTEM::exists(base_key)) {
        uint32_t size = 0;
        uint8_t* bytes = PGM_COMMON::pgm_open_input_bin_file(base_key, size);
        const RUROZE_SECRET content =
            bytes == nullptr ? RUROZE_SECRET() : RUROZE_SECRET::adopt(bytes, size_t(size) + 1);
        RUROZE_CHECKF(bytes != nullptr && size != 0, "Fail to read base key file %s", base_key.c_str());
        RUROZE_CHECKF(size >= MIN_BASE_KEY_FILE,
                      "Base key file %s must have binary content of at least 32 Bytes size, but found %d",
                      base_key.c_str(), size);
        return RUROZE_SECRET::adopt(PGM_COMMON::get_block_sha256(content.data(), size), aes_sizes::KEY);
    }
    return ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_random_key(true, aes_sizes::KEY), aes_sizes::KEY, true);
}

ROOT_MATERIAL root_material(const std::string& base_key) {
    if (base_key.empty() || PGM_COMMON::compare_string(base_key, RANDOM_BASE, false) ||
        FIO_FILE_SYSTEM::exists(base_key)) {
        const RUROZE_SECRET secret = base_secret(base_key);
        return {ruroze_take_back(gen_key_with_hmac(secret.data(), 0, 0, 1, "ROOT", 0, false), aes_sizes::KEY, false),
                ruroze_take_back(gen_key_with_hmac(secret.data(), 0, 0, 1, "KDK", 0, true), aes_sizes::KEY, true)};
    }
    uint8_t* bytes =
        PGM_COMMON::convert_standard_hex_string_to_byte_array(base_key, aes_sizes::KEY, nullptr, false, nullptr);
    RUROZE_CHECK(bytes != nullptr, "k != NULL && size > 0");
    RUROZE_SECRET root_key = RUROZE_SECRET::adopt(bytes, aes_sizes::KEY);
    RUROZE_SECRET kdk = RUROZE_SECRET::copy_of(root_key.data(), aes_sizes::KEY);
    return {std::move(root_key), std::move(kdk)};
}

void write_header(unsigned char* image, uint32_t intermediate_keys, uint32_t max_key_use, uint32_t step) {
    put_dword(image + MAGIC, MAGIC_VALUE);
    put_dword(image + FILE_LENGTH, SIZE_WITH_CHALLENGE);
    put_dword(image + INFO_LENGTH, INFO_LENGTH_VALUE);
    put_dword(image + KEY_LENGTH, KEY_LENGTH_VALUE);
    put_dword(image + CHALLENGE_LENGTH, CHALLENGE_SIZE);
    put_dword(image + KEY_TYPE, KEY_TYPE_VALUE);
    put_dword(image + MAX_KEY_USE, max_key_use);
    put_dword(image + INTERMEDIATE_KEYS, intermediate_keys);
    put_dword(image + STEP, step);
}

void place(unsigned char* image, uint32_t offset, const RUROZE_SECRET& value, uint32_t size, const char* text) {
    RUROZE_CHECK(!value.empty() && memcpy_s(image + offset, size, value.data(), size) == 0, text);
}

}  // namespace

RUROZE_ENCRYPTION_KEY::RUROZE_ENCRYPTION_KEY(const std::string& output, const std::string& base_key,
                                             const std::string& password, uint32_t intermediate_keys,
                                             uint32_t max_key_use, uint32_t step)
    : m_swizzle(zek::swizzle_format()) {
    check_arguments(output, password, intermediate_keys, max_key_use, step);
    ruroze_refuse_output_over(output, "Output file", base_key, "base key file");
    RUROZE_SECRET image = RUROZE_SECRET::zeroed(SIZE_WITH_CHALLENGE);
    write_header(image.data(), intermediate_keys, max_key_use, step);
    const RUROZE_SECRET root_iv = ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_iv(true), aes_sizes::IV, true);
    const ROOT_MATERIAL material = root_material(base_key);

    const RUROZE_SECRET salt =
        ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_random_key(false, SALT_SIZE), SALT_SIZE, false);
    const RUROZE_SECRET final_password = ruroze_take_back(
        RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(
            reinterpret_cast<const unsigned char*>(password.data()), static_cast<uint32_t>(password.size()),
            zek::iteration_count(zek::DEFAULT_ITERATIONS), salt.data(), SALT_SIZE, true),
        aes_sizes::KEY, true);
    RUROZE_CHECK(!final_password.empty(), "final_password != NULL");
    place(image.data(), SALT, salt, SALT_SIZE, "memcpy_s(&data[0x30], 16, salt, 16) == 0");
    place(image.data(), ROOT_IV, root_iv, aes_sizes::IV, "memcpy_s(&data[0x40], 16, root_iv, 16) == 0");

    // One keystream covers the three fields: each starts from the root IV.
    place(image.data(), ROOT_KEY, zek::wrap(material.root_key.data(), final_password.data(), root_iv.data(), m_swizzle),
          aes_sizes::KEY, "memcpy_s(&data[0x50], 32, temp, 32) == 0");
    place(image.data(), KDK, zek::wrap(material.kdk.data(), final_password.data(), root_iv.data(), m_swizzle),
          aes_sizes::KEY, "memcpy_s(&data[0x70], 32, temp, 32) == 0");
    const RUROZE_SECRET challenge = RUROZE_SECRET::adopt(
        get_challenge_data(salt.data(), root_iv.data(), material.root_key.data(), material.kdk.data()), CHALLENGE_SIZE);
    place(image.data(), CHALLENGE, zek::wrap(challenge.data(), final_password.data(), root_iv.data(), m_swizzle),
          CHALLENGE_SIZE, "memcpy_s(&data[0x90], 32, temp, 32) == 0");

    // Written beside the path and renamed over it, so that a failure leaves an earlier file whole;
    // readable by its owner alone.
    RUROZE_CHECKF(write_whole_file(output, image.data(), image.size(), RUROZE_WRITE_MODE::SECRET).empty(),
                  "Fail to open file %s for writing", output.c_str());
}
