#pragma once

#include <cstdint>
#include <string>

#include "ruroze/export.h"
#include "ruroze/ruroze.h"

// AES in counter mode with rolling keys, key swizzling, HMAC and PBKDF2 key derivation, random keys,
// unique IVs and the resolution of a section's key string. A failure (a refused mode or size,
// a key string that names no key, an unreadable key file) ends in assertion (ruroze/frame.h):
// with assertion mode off a std::runtime_error whose text says why, else the host's internal-error
// report.

enum RUROZE_COMMON_AES_MODE : int {
    RUROZE_COMMON_AES_ECB_MODE = 0,
    RUROZE_COMMON_AES_CBC_MODE = 1,  // refused
    RUROZE_COMMON_AES_CTR_MODE = 2,
};

namespace aes_sizes {
constexpr uint32_t BLOCK = 16;
constexpr uint32_t KEY = 32;
constexpr uint32_t IV = 16;
// The key-derivation input: a 32-byte little-endian counter, then fixed content.
constexpr uint32_t KD_INPUT = 116;
constexpr uint32_t KD_COUNTER = 32;
constexpr uint32_t HMAC = 32;
}  // namespace aes_sizes

// One AES key with its IV and key-derivation input. The record owns the three arrays (array new) and
// wipes them when it is destroyed; the bytes of `key` are never swizzled. A record that an operation
// below returns is the caller's: registered with the memory tracker as one object, so that the caller
// unregisters it (RUROZE_SETTING_MGR::delete_mem_ptr, is_array false) before deleting it.
struct RUROZE_EXPORT RUROZE_KEY {
    // Takes over the three arrays; sizes 32, 16 and 116.
    RUROZE_KEY(unsigned char* key, unsigned char* iv, unsigned char* kdf);
    // Takes over a key and an IV, for encryption without rolling keys.
    RUROZE_KEY(unsigned char* key, unsigned char* iv);
    // Three zeroed arrays of 32, 16 and 116 bytes.
    RUROZE_KEY();
    RUROZE_KEY(const RUROZE_KEY&) = delete;
    RUROZE_KEY& operator=(const RUROZE_KEY&) = delete;
    ~RUROZE_KEY();

    // Copy a source into a field at an offset, within the field.
    void set_key(const unsigned char* source, uint32_t size, uint32_t offset = 0);
    void set_iv(const unsigned char* source, uint32_t size, uint32_t offset = 0);
    void set_kdf(const unsigned char* source, uint32_t size, uint32_t offset = 0);

    unsigned char* key = nullptr;
    unsigned char* iv = nullptr;
    unsigned char* kdf = nullptr;
    uint32_t key_size = 0;
    uint32_t iv_size = 0;
    uint32_t kdf_size = 0;
};

// Every operation is static. Arrays returned are made with array new and are the caller's, who frees
// them with delete[]; "untracked" clear means that the array is registered with the memory tracker and
// the caller unregisters it (RUROZE_SETTING_MGR::delete_mem_ptr, is_array true) before freeing it.
// Arrays that held keys should be wiped before they are freed.
class RUROZE_EXPORT RUROZE_COMMON_ENCRYPTION {
public:
    RUROZE_COMMON_ENCRYPTION() = delete;

    // The AES engine (ECB or CTR; CBC is refused): returns the outdata_size bytes of ciphertext of the
    // indata_size bytes at indata, a multiple of 16, under the record's key and IV. With a nonzero
    // update ratio a key derived from the record's key-derivation input (whose counter advances) is
    // embedded after every update_ratio data blocks, never after the last. base_key (null, size 0 for
    // none) keys that derivation; the swizzle formats (0 for none) apply to the first and later keys.
    // The result is registered with the memory tracker.
    static unsigned char* encrypt(RUROZE_COMMON_AES_MODE mode, const unsigned char* indata, uint32_t indata_size,
                                  const RUROZE_KEY* key, uint32_t& outdata_size, uint32_t update_ratio, bool reverse,
                                  unsigned char first_swizzle, unsigned char update_swizzle,
                                  const unsigned char* base_key, uint32_t base_key_size);
    // The inverse of encrypt: key_size in bits, iv_size in bytes; reads every later key from the
    // stream. Returns the plaintext, outdata_size bytes, registered with the memory tracker.
    static unsigned char* decrypt(RUROZE_COMMON_AES_MODE mode, const unsigned char* indata, uint32_t indata_size,
                                  const unsigned char* key, uint32_t key_size, const unsigned char* iv,
                                  uint32_t iv_size, uint32_t& outdata_size, uint32_t update_ratio, bool reverse,
                                  unsigned char first_swizzle, unsigned char update_swizzle);
    // One counter-mode block under a caller's schedule (an AES_KEY); the counter advances by one.
    static void encrypt_128bits_in_ctr_mode(void* aes_key, const unsigned char* indata, unsigned char* outdata,
                                            unsigned char*& iv, bool reverse);
    static void copy_iv(unsigned char* dest, const unsigned char* source, bool reverse);
    // Adds one to the size-byte little-endian number at data.
    static void update_iv(unsigned char*& data, uint32_t size);
    // Fills a caller's AES_KEY from size bits of the key, swizzled on a scratch copy.
    static void RUROZE_AES_set_encrypt_key(const unsigned char* key, uint32_t size, void* aes_key, bool decrypt,
                                           unsigned char swizzle, bool& swizzled);
    static void swizzle_key(unsigned char* key, uint32_t key_size, unsigned char format, bool& swizzled);
    static void swizzle_key_byte(unsigned char*& key, uint32_t first, uint32_t second);
    static uint32_t get_update_mode_encryption_size(uint32_t insize, uint32_t update_ratio, uint32_t key_size,
                                                    uint32_t& extra_key);
    static uint32_t get_update_mode_decryption_size(uint32_t insize, uint32_t update_ratio, uint32_t key_size,
                                                    uint32_t& extra_key, bool allow_possible_error);

    // Key derivation and random material.
    static unsigned char* get_random_key(bool untracked, uint32_t size);
    // Without a base key (null, size 0) a fresh random 64-byte key.
    static unsigned char* get_hmac256_key(const unsigned char* data, uint32_t size, bool untracked,
                                          const unsigned char* base_key, uint32_t base_key_size);
    // Random without an input, else the HMAC of the input.
    static unsigned char* get_key(bool untracked, const RUROZE_BYTE* kd_input, const unsigned char* base_key,
                                  uint32_t base_key_size);
    static unsigned char* get_pbkdf2_key(const unsigned char* password, uint32_t password_size, uint32_t iteration,
                                         const unsigned char* salt, uint32_t salt_size, bool untracked);
    // The object is always registered; its array only when tracked.
    static RUROZE_BYTE* get_kd_input(const std::string& type, const std::string& section_context, uint32_t index,
                                     const std::string& type_context, const std::string& extra_context,
                                     uint32_t output_bit_size, bool tracked);
    static void update_kd_input_counter(RUROZE_BYTE& kd_input);
    static uint64_t get_machine_info(bool per_user);
    // Machine identity in bytes 0-7, a unique nanosecond time in bytes 8-15.
    static unsigned char* get_iv(bool untracked);
    // Greater than every value returned before in the process.
    static uint64_t get_unique_nano_time();

    // Key strings. A generated record from a key-derivation input and a base key:
    static RUROZE_KEY* get_ruroze_key(const std::string& type, const std::string& section_context, uint32_t index,
                                      const std::string& type_context, const std::string& extra_context,
                                      uint32_t output_bit_size, const unsigned char* base_key, uint32_t base_key_size);
    // A user key: "file.key:name", "file.key:name:auto" (name#index) or the key as 64 hexadecimal digits.
    static RUROZE_KEY* get_ruroze_key(const std::string& key_spec, std::string extra_info, uint32_t index);
    // The 32-byte first key of a key string: random for "RANDOM", the root key of a ".zek" file.
    static unsigned char* get_key_for_decryption(const std::string& key_spec, const std::string& password,
                                                 uint32_t index);
};
