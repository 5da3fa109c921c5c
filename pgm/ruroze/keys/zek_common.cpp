#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "host/common/digest.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/encryption_key.h"

namespace {

constexpr std::chrono::milliseconds DEFAULT_IN_USE_WAIT = std::chrono::seconds(30);

std::atomic<std::chrono::milliseconds::rep> in_use_wait_ms{DEFAULT_IN_USE_WAIT.count()};

}  // namespace

namespace zek {

unsigned char swizzle_format() {
    return static_cast<unsigned char>(
        PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_KEY_SWIZZLE_FORMAT, DEFAULT_SWIZZLE) & 0xFF);
}

uint32_t iteration_count(uint32_t fallback) {
    return static_cast<uint32_t>(
        PGM_COMMON_INI::get_integer(PGM_COMMON_INI_INTEGER_PBKDF2_ITERATION_COUNT, static_cast<int>(fallback)));
}

std::chrono::milliseconds in_use_wait() {
    return std::chrono::milliseconds(in_use_wait_ms.load());
}

void set_in_use_wait(std::chrono::milliseconds wait) {
    in_use_wait_ms = wait.count();
}

void check_intermediate_keys(uint32_t count) {
    RUROZE_CHECKF(count >= zek_format::MIN_INTERMEDIATE_KEYS && count <= zek_format::MAX_INTERMEDIATE_KEYS,
                  "Intermediate keys count should be at least 2 and not more than 20, the specified count is %d",
                  count);
}

void check_max_key_use(uint32_t max_key_use) {
    RUROZE_CHECKF(max_key_use >= zek_format::MIN_MAX_KEY_USE && max_key_use <= zek_format::MAX_MAX_KEY_USE,
                  "Maximum key uses count should be at least 4 and not more than 256, the specified uses is %d",
                  max_key_use);
}

void check_step(uint32_t step, uint32_t max_key_use) {
    RUROZE_CHECKF(step > 0 && step < max_key_use,
                  "Step (%d) should be greater than zero and not greater than maximum key uses count (%d)", step,
                  max_key_use);
}

void check_password(const std::string& password) {
    RUROZE_CHECK(!password.empty(), "Password of ZEK must be specified");
    RUROZE_CHECKF(password.size() >= zek_format::MIN_PASSWORD_SIZE,
                  "ZEK password size must be at least 13 characters, but found %d characters",
                  static_cast<int>(password.size()));
}

RUROZE_SECRET wrap(const unsigned char* value, const unsigned char* final_password, const unsigned char* root_iv,
                   unsigned char swizzle) {
    RUROZE_SECRET key = RUROZE_SECRET::copy_of(final_password, aes_sizes::KEY);
    RUROZE_SECRET iv = RUROZE_SECRET::copy_of(root_iv, aes_sizes::IV);
    const RUROZE_KEY_OWNER record = ruroze_tracked_key(new RUROZE_KEY(key.release(), iv.release()));
    uint32_t size = 0;
    unsigned char* wrapped = RUROZE_COMMON_ENCRYPTION::encrypt(
        RUROZE_COMMON_AES_CTR_MODE, value, aes_sizes::KEY, record.get(), size, 0, true, swizzle, swizzle, nullptr, 0);
    RUROZE_SECRET result = ruroze_take_back(wrapped, size, false);
    RUROZE_CHECK(size == aes_sizes::KEY, "encryption_size == 32");
    return result;
}

}  // namespace zek

uint32_t RUROZE_ENCRYPTION_KEY::get_key_counter_size(uint32_t max_key_use) {
    zek::check_max_key_use(max_key_use);
    RUROZE_CHECKF((max_key_use & (max_key_use - 1)) == 0, "Maximum key uses must be power of 2, but found %d",
                  max_key_use);
    const auto bits = static_cast<uint32_t>(__builtin_ctz(max_key_use));
    RUROZE_CHECK(bits >= 2 && bits <= 8, "bits >= 2 && bits <= 8");
    RUROZE_CHECK((uint32_t(1) << bits) == max_key_use, "(DWORD(1) << bits) == max_key_use");
    return bits;
}

unsigned char* RUROZE_ENCRYPTION_KEY::get_challenge_data(const unsigned char* salt, const unsigned char* root_iv,
                                                         const unsigned char* root_key, const unsigned char* kdk) {
    RUROZE_SECRET data = RUROZE_SECRET::zeroed(zek_format::CHALLENGE_INPUT_SIZE);
    std::memcpy(data.data(), salt, zek_format::SALT_SIZE);
    std::memcpy(data.data() + 16, root_iv, aes_sizes::IV);
    std::memcpy(data.data() + 32, root_key, aes_sizes::KEY);
    std::memcpy(data.data() + 64, kdk, aes_sizes::KEY);
    return PGM_COMMON::get_block_sha256(data.data(), data.size());
}

unsigned char* gen_key_with_hmac(const unsigned char* key, uint64_t counter, uint32_t start, uint32_t end_plus_one,
                                 const std::string& data_label, uint32_t context, bool untracked) {
    RUROZE_CHECK(key != nullptr, "key != NULL");
    RUROZE_CHECK(!data_label.empty() && data_label.size() <= zek_derivation::MAX_LABEL,
                 "data_label.size() > 0 && data_label.size() < 32");
    RUROZE_CHECKF(end_plus_one > start, "Counter start index (%d) must be less than end+1 index (%d)", start,
                  end_plus_one);
    RUROZE_CHECKF(start < zek_format::COUNTER_BITS, "Counter start index (%d) must be less than 64 (QWORD bit size)",
                  start);
    RUROZE_CHECKF(end_plus_one <= zek_format::COUNTER_BITS,
                  "Counter end+1 index (%d) must be less than or equal to 64 (QWORD bit size)", end_plus_one);
    const uint32_t width = end_plus_one - start;
    const uint64_t mask = width == zek_format::COUNTER_BITS ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    unsigned char message[zek_derivation::SIZE] = {};
    put_qword(message + zek_derivation::COUNTER, (counter >> start) & mask);
    std::copy(data_label.begin(), data_label.end(), message + zek_derivation::LABEL);
    put_dword(message + zek_derivation::CONTEXT, context);
    put_dword(message + zek_derivation::LENGTH, 256);
    unsigned char* derived =
        RUROZE_COMMON_ENCRYPTION::get_hmac256_key(message, sizeof(message), untracked, key, aes_sizes::KEY);
    ruroze_wipe(message, sizeof(message));
    return derived;
}
