#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "pgm/ruroze/ruroze.h"

// AES in counter mode with rolling keys, key swizzling, HMAC and PBKDF2 key derivation, random keys,
// unique IVs and the resolution of a section's key specification.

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

// Layout of the 116-byte key-derivation input of a generated key.
namespace kd_input_layout {
constexpr uint32_t COUNTER = 0x00;
constexpr uint32_t TYPE = 0x20;             // 1 to 31 characters
constexpr uint32_t SECTION_CONTEXT = 0x40;  // 1 to 4 characters
constexpr uint32_t INDEX = 0x44;
constexpr uint32_t TYPE_CONTEXT = 0x48;   // 0 to 7 characters
constexpr uint32_t EXTRA_CONTEXT = 0x50;  // 0 to 32 characters
constexpr uint32_t ONE = 0x70;            // the word 1
}  // namespace kd_input_layout

// Layout of the key-derivation input of a user key.
namespace user_kd_input_layout {
constexpr uint32_t EXTRA_INFO = 32;
constexpr uint32_t EXTRA_INFO_MAX = 52;
constexpr uint32_t KEY = 84;
}  // namespace user_kd_input_layout

// One AES key with its IV and key-derivation input. The record owns the three arrays (array new) and
// wipes them when it is destroyed; the bytes of `key` are never swizzled.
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

// Inside the library a key record registered with the memory tracker is held by this owner, which
// unregisters and destroys it; release() hands it on to an exported signature.
struct RUROZE_KEY_DISPOSER {
    void operator()(RUROZE_KEY* record) const;
};
using RUROZE_KEY_OWNER = std::unique_ptr<RUROZE_KEY, RUROZE_KEY_DISPOSER>;
using RUROZE_KEY_CHAIN = std::vector<RUROZE_KEY_OWNER>;

// Registers a new record and takes it into an owner.
RUROZE_KEY_OWNER ruroze_tracked_key(RUROZE_KEY* record, const RUROZE_WHERE& where = RUROZE_WHERE::current());
// The chain as exported signatures pass it: the records stay registered and belong to the receiver.
std::vector<RUROZE_KEY*> ruroze_release_chain(RUROZE_KEY_CHAIN&& chain);
// Takes a chain handed out back into owners.
RUROZE_KEY_CHAIN ruroze_adopt_chain(std::vector<RUROZE_KEY*>&& chain);

// Hands a secret over to an exported signature: registered with the memory tracker as an array of
// unsigned char unless untracked; the receiver frees it with array delete.
unsigned char* ruroze_hand_over(RUROZE_SECRET&& secret, bool untracked,
                                const RUROZE_WHERE& where = RUROZE_WHERE::current());
// Takes an array that the library handed out (registered unless untracked) back into a secret.
RUROZE_SECRET ruroze_take_back(unsigned char* data, size_t size, bool untracked,
                               const RUROZE_WHERE& where = RUROZE_WHERE::current());

// Debugging hook; does nothing.
void print_plaintex_and_ciphertext(const unsigned char* plaintext, unsigned char* ciphertext, bool& printed);

// Every operation is static. Arrays returned are made with array new; "untracked" clear means that the
// array is registered with the memory tracker and the caller unregisters it before freeing it.
class RUROZE_EXPORT RUROZE_COMMON_ENCRYPTION {
public:
    RUROZE_COMMON_ENCRYPTION() = delete;

    // The AES engine. With a nonzero update ratio a key derived from the record's key-derivation input
    // (whose counter advances) is embedded after every update_ratio data blocks, never after the last.
    static unsigned char* encrypt(RUROZE_COMMON_AES_MODE mode, const unsigned char* indata, uint32_t indata_size,
                                  const RUROZE_KEY* key, uint32_t& outdata_size, uint32_t update_ratio, bool reverse,
                                  unsigned char first_swizzle, unsigned char update_swizzle,
                                  const unsigned char* base_key, uint32_t base_key_size);
    // key_size in bits. Reads every later key from the stream.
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

    // Key specifications. A generated record from a key-derivation input and a base key:
    static RUROZE_KEY* get_ruroze_key(const std::string& type, const std::string& section_context, uint32_t index,
                                      const std::string& type_context, const std::string& extra_context,
                                      uint32_t output_bit_size, const unsigned char* base_key, uint32_t base_key_size);
    // A user key: "file.key:name", "file.key:name:auto" (name#index) or the key as 64 hexadecimal digits.
    static RUROZE_KEY* get_ruroze_key(const std::string& key_spec, std::string extra_info, uint32_t index);
    // The 32-byte first key of a specification: random for "RANDOM", the root key of a ".zek" file.
    static unsigned char* get_key_for_decryption(const std::string& key_spec, const std::string& password,
                                                 uint32_t index);
};
