#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "pgm/ruroze/ruroze.h"
#include "ruroze/common_encryption.h"

// AES in counter mode with rolling keys, key swizzling, HMAC and PBKDF2 key derivation, random keys,
// unique IVs and the resolution of a section's key string.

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
