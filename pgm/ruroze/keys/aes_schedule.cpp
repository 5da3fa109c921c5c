// The exported calls that take a caller's AES_KEY schedule keep OpenSSL's low-level AES functions,
// deprecated in OpenSSL 3; this unit alone uses them.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <openssl/aes.h>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"

void RUROZE_COMMON_ENCRYPTION::RUROZE_AES_set_encrypt_key(const unsigned char* key, uint32_t size, void* aes_key,
                                                          bool decrypt, unsigned char swizzle, bool& swizzled) {
    RUROZE_CHECK(size == 128 || size == 192 || size == 256, "size == 128 || size == 192 || size == 256");
    RUROZE_CHECK(aes_key != nullptr, "aes_key != NULL");
    RUROZE_SECRET scratch = RUROZE_SECRET::copy_of(key, size / 8);
    swizzle_key(scratch.data(), size / 8, swizzle, swizzled);
    auto* schedule = static_cast<AES_KEY*>(aes_key);
    if (decrypt) {
        AES_set_decrypt_key(scratch.data(), static_cast<int>(size), schedule);
    } else {
        AES_set_encrypt_key(scratch.data(), static_cast<int>(size), schedule);
    }
}

void RUROZE_COMMON_ENCRYPTION::encrypt_128bits_in_ctr_mode(void* aes_key, const unsigned char* indata,
                                                           unsigned char* outdata, unsigned char*& iv, bool reverse) {
    RUROZE_CHECK(aes_key != nullptr && indata != nullptr && outdata != nullptr && iv != nullptr,
                 "aes_key != NULL && indata != NULL && outdata != NULL && iv != NULL");
    unsigned char block[aes_sizes::BLOCK];
    copy_iv(block, iv, reverse);
    AES_ecb_encrypt(block, block, static_cast<const AES_KEY*>(aes_key), AES_ENCRYPT);
    for (uint32_t i = 0; i < aes_sizes::BLOCK; ++i) outdata[i] = indata[i] ^ block[i];
    ruroze_wipe(block, sizeof(block));
    update_iv(iv, aes_sizes::BLOCK);
}
