#include "pgm/ruroze/keys/hmac256.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"

namespace {

constexpr uint32_t RANDOM_BASE_KEY_SIZE = 64;
constexpr const char* HMAC_FAILURE = "hmac_key_size == 32";

}  // namespace

RUROZE_HMAC256::RUROZE_HMAC256(const unsigned char* base_key, uint32_t base_key_size) {
    RUROZE_SECRET random_key;
    if (base_key == nullptr) {
        RUROZE_CHECK(base_key_size == 0, "base_key_size == 0");
        random_key = ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_random_key(true, RANDOM_BASE_KEY_SIZE),
                                      RANDOM_BASE_KEY_SIZE, true);
        base_key = random_key.data();
        base_key_size = RANDOM_BASE_KEY_SIZE;
        RUROZE_CHECK(base_key != nullptr && base_key_size > 0, "base_key != NULL && base_key_size > 0");
    } else {
        RUROZE_CHECK(base_key_size > 0, "base_key_size > 0");
    }
    m_mac.reset(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    RUROZE_CHECK(m_mac != nullptr, HMAC_FAILURE);
    m_ctx.reset(EVP_MAC_CTX_new(m_mac.get()));
    RUROZE_CHECK(m_ctx != nullptr, HMAC_FAILURE);
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                                 OSSL_PARAM_construct_end()};
    RUROZE_CHECK(EVP_MAC_init(m_ctx.get(), base_key, base_key_size, params) == 1, HMAC_FAILURE);
}

RUROZE_SECRET RUROZE_HMAC256::digest(const unsigned char* data, size_t size) const {
    RUROZE_SECRET value = RUROZE_SECRET::zeroed(aes_sizes::HMAC);
    size_t hmac_key_size = 0;
    // A null key restarts the context under the key it was given first.
    const bool ok = EVP_MAC_init(m_ctx.get(), nullptr, 0, nullptr) == 1 &&
                    EVP_MAC_update(m_ctx.get(), data, size) == 1 &&
                    EVP_MAC_final(m_ctx.get(), value.data(), &hmac_key_size, value.size()) == 1;
    RUROZE_CHECK(ok && hmac_key_size == aes_sizes::HMAC, HMAC_FAILURE);
    return value;
}
