#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pgm/h/ruroze_zek_format.h"
#include "pgm/ruroze/keys/common_encryption.h"

// A ZEK encryption-key file: under a password it holds an AES root key, a key-derivation key (KDK)
// and a use counter, and yields a chain of keys in which every key but the last carries the next one
// encrypted under itself. Constructing the object makes a new file.
class RUROZE_ENCRYPTION_KEY {
public:
    // Writes a new 176-byte file with a use counter of 0. The base key is empty or "RANDOM" for random
    // material, the path of a file whose content is hashed, or the root key as hexadecimal text.
    RUROZE_ENCRYPTION_KEY(const std::string& output, const std::string& base_key, const std::string& password,
                          uint32_t intermediate_keys, uint32_t max_key_use, uint32_t step);
    RUROZE_ENCRYPTION_KEY(const RUROZE_ENCRYPTION_KEY&) = delete;
    RUROZE_ENCRYPTION_KEY& operator=(const RUROZE_ENCRYPTION_KEY&) = delete;
    ~RUROZE_ENCRYPTION_KEY() = default;

    // The key chain of the file: the root key and the intermediate keys, registered records that the
    // caller disposes of. With update the use counter advances by the step (the file is extended by
    // one intermediate key when its root counter is used up) and is written back in place, under a
    // lock that makes the uses of one file take turns; the chain returned is that of the counter as
    // read. Update messages go to log when given.
    static std::vector<RUROZE_KEY*> extract_zek_info(const std::string& file, const std::string& password, bool update,
                                                     std::ofstream* log, uint32_t default_iteration);
    // Bits per counter field: log2 of the maximum key uses.
    static uint32_t get_key_counter_size(uint32_t max_key_use);
    // SHA-256 of salt (16), root IV (16), root key (32) and KDK (32); array new, not registered.
    static unsigned char* get_challenge_data(const unsigned char* salt, const unsigned char* root_iv,
                                             const unsigned char* root_key, const unsigned char* kdk);

private:
    unsigned char m_swizzle;
};

// HMAC-SHA256 under a 32-byte key of the derivation message: counter bits [start, end_plus_one), the
// label, the context and the length 256.
unsigned char* gen_key_with_hmac(const unsigned char* key, uint64_t counter, uint32_t start, uint32_t end_plus_one,
                                 const std::string& data_label, uint32_t context, bool untracked);

// ZEK work shared by the reader and the creator.
namespace zek {
constexpr uint32_t DEFAULT_SWIZZLE = zek_format::DEFAULT_SWIZZLE;
constexpr uint32_t DEFAULT_ITERATIONS = zek_format::DEFAULT_ITERATIONS;

// The key swizzle format of every AES operation on ZEK material (host setting, default 2).
unsigned char swizzle_format();
// The PBKDF2 iteration count (host setting, default the caller's).
uint32_t iteration_count(uint32_t fallback);
// How long a use of a file waits for another process's use of it to end before it is refused. The
// default lets a few users with the default iteration count take turns; tests that hold a file on
// purpose shorten it.
std::chrono::milliseconds in_use_wait();
void set_in_use_wait(std::chrono::milliseconds wait);
// The checks that reader and creator share, in their order.
void check_intermediate_keys(uint32_t count);
void check_max_key_use(uint32_t max_key_use);
void check_step(uint32_t step, uint32_t max_key_use);
void check_password(const std::string& password);
// The AES-256 counter-mode transform of a 32-byte value under the wrap key from the root IV.
RUROZE_SECRET wrap(const unsigned char* value, const unsigned char* final_password, const unsigned char* root_iv,
                   unsigned char swizzle);
}  // namespace zek
