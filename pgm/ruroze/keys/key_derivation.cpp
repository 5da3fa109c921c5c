#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include "host/common/pgm_common_system.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"
#include "pgm/ruroze/keys/hmac256.h"

namespace {

constexpr uint32_t MIN_PASSWORD_SIZE = 13;
constexpr uint32_t MACHINE_INFO_BYTES = 8;

void copy_text(RUROZE_BYTE& input, uint32_t offset, const std::string& text) {
    if (!text.empty())
        input.copy_in(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()), offset);
}

}  // namespace

unsigned char* RUROZE_COMMON_ENCRYPTION::get_random_key(bool untracked, uint32_t size) {
    RUROZE_SECRET key = RUROZE_SECRET::zeroed(size);
    RUROZE_CHECK(RAND_bytes(key.data(), static_cast<int>(size)) == 1,
                 "Fail to call openssl RAND_bytes() to get cryptographically strong random data");
    return ruroze_hand_over(std::move(key), untracked);
}

unsigned char* RUROZE_COMMON_ENCRYPTION::get_hmac256_key(const unsigned char* data, uint32_t size, bool untracked,
                                                         const unsigned char* base_key, uint32_t base_key_size) {
    const RUROZE_HMAC256 hmac(base_key, base_key_size);
    return ruroze_hand_over(hmac.digest(data, size), untracked);
}

unsigned char* RUROZE_COMMON_ENCRYPTION::get_key(bool untracked, const RUROZE_BYTE* kd_input,
                                                 const unsigned char* base_key, uint32_t base_key_size) {
    if (kd_input == nullptr) return get_random_key(untracked, aes_sizes::KEY);
    RUROZE_CHECK(kd_input->is_valid(), "kd_input->is_valid()");
    return get_hmac256_key(kd_input->data, kd_input->size, untracked, base_key, base_key_size);
}

unsigned char* RUROZE_COMMON_ENCRYPTION::get_pbkdf2_key(const unsigned char* password, uint32_t password_size,
                                                        uint32_t iteration, const unsigned char* salt,
                                                        uint32_t salt_size, bool untracked) {
    RUROZE_CHECK(password != nullptr && password_size > 0, "password != NULL && password_size > 0");
    RUROZE_CHECK(salt != nullptr && salt_size > 0, "salt != NULL && salt_size > 0");
    RUROZE_CHECKF(password_size >= MIN_PASSWORD_SIZE,
                  "Password size must be at least 13 characters for PKCS5_PBKDF2_HMAC(), but found %d characters",
                  password_size);
    RUROZE_CHECK(iteration > 0, "iteration > 0");
    RUROZE_SECRET key = RUROZE_SECRET::zeroed(aes_sizes::KEY);
    const int status = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), static_cast<int>(password_size), salt,
                                         static_cast<int>(salt_size), static_cast<int>(iteration), EVP_sha256(),
                                         static_cast<int>(key.size()), key.data());
    RUROZE_CHECKF(status == 1, "Fail to call PKCS5_PBKDF2_HMAC(), return status %d", status);
    return ruroze_hand_over(std::move(key), untracked);
}

RUROZE_BYTE* RUROZE_COMMON_ENCRYPTION::get_kd_input(const std::string& type, const std::string& section_context,
                                                    uint32_t index, const std::string& type_context,
                                                    const std::string& extra_context, uint32_t output_bit_size,
                                                    bool tracked) {
    RUROZE_CHECK(!type.empty() && type.size() < 32, "type.size() > 0 && type.size() < 32");
    RUROZE_CHECK(!section_context.empty() && section_context.size() <= 4,
                 "section_context.size() > 0 && section_context.size() <= 4");
    RUROZE_CHECK(type_context.size() < 8, "type_context.size() < 8");
    RUROZE_CHECK(extra_context.size() <= 32, "extra_context.size() <= 32");
    RUROZE_CHECK(output_bit_size == 256, "output_bit_size == 256");
    auto input = std::make_unique<RUROZE_BYTE>(aes_sizes::KD_INPUT, 0, tracked);
    copy_text(*input, kd_input_layout::TYPE, type);
    copy_text(*input, kd_input_layout::SECTION_CONTEXT, section_context);
    put_dword(input->data + kd_input_layout::INDEX, index);
    copy_text(*input, kd_input_layout::TYPE_CONTEXT, type_context);
    copy_text(*input, kd_input_layout::EXTRA_CONTEXT, extra_context);
    put_dword(input->data + kd_input_layout::ONE, 1);
    ruroze_track_object(input.get());
    return input.release();
}

void RUROZE_COMMON_ENCRYPTION::update_kd_input_counter(RUROZE_BYTE& kd_input) {
    RUROZE_CHECK(kd_input.is_valid() && kd_input.size == aes_sizes::KD_INPUT,
                 "kd_input.is_valid() && kd_input.size == 116");
    unsigned char* counter = kd_input.data + kd_input_layout::COUNTER;
    update_iv(counter, aes_sizes::KD_COUNTER);
}

uint64_t RUROZE_COMMON_ENCRYPTION::get_machine_info(bool per_user) {
    uint64_t info = 0;
    const std::unique_ptr<uint8_t[]> identity(PGM_COMMON::get_unique_info(per_user));
    if (identity) std::memcpy(&info, identity.get(), MACHINE_INFO_BYTES);
    return info;
}

unsigned char* RUROZE_COMMON_ENCRYPTION::get_iv(bool untracked) {
    RUROZE_SECRET iv = RUROZE_SECRET::zeroed(aes_sizes::IV);
    const uint64_t time = get_unique_nano_time();
    const uint64_t machine = get_machine_info(false);
    std::memcpy(iv.data(), &machine, MACHINE_INFO_BYTES);
    put_qword(iv.data() + MACHINE_INFO_BYTES, time);
    return ruroze_hand_over(std::move(iv), untracked);
}

uint64_t RUROZE_COMMON_ENCRYPTION::get_unique_nano_time() {
    static uint64_t last_time = PGM_COMMON::get_nano_time();
    // The library calls this from one thread at a time; the lock keeps host callers apart as well.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    const uint64_t now = PGM_COMMON::get_nano_time();
    last_time = last_time >= now ? last_time + 1 : now;
    return last_time;
}
