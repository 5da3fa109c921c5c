#pragma once

#include <cstdint>

// Layout of a ZEK encryption-key file; every word little-endian. The library writes, reads and updates
// these files; the host reads their root key for key-fuse data. The three encrypted fields are each
// AES-256 counter mode from the root IV, the counter block being the IV with its bytes reversed, under
// the PBKDF2-HMAC-SHA256 key of the password and the salt, swizzled by the key swizzle format.
namespace zek_format {
constexpr uint32_t MAGIC = 0x00;
constexpr uint32_t FILE_LENGTH = 0x04;
constexpr uint32_t INFO_LENGTH = 0x08;
constexpr uint32_t KEY_LENGTH = 0x0C;
constexpr uint32_t CHALLENGE_LENGTH = 0x10;
constexpr uint32_t RESERVED = 0x14;
constexpr uint32_t KEY_TYPE = 0x18;
constexpr uint32_t MAX_KEY_USE = 0x1C;
constexpr uint32_t INTERMEDIATE_KEYS = 0x20;
constexpr uint32_t STEP = 0x24;
constexpr uint32_t USE_COUNTER = 0x28;  // 8 bytes: N + 1 packed fields, the root's highest
constexpr uint32_t SALT = 0x30;
constexpr uint32_t ROOT_IV = 0x40;
constexpr uint32_t ROOT_KEY = 0x50;
constexpr uint32_t KDK = 0x70;
constexpr uint32_t CHALLENGE = 0x90;
// An update changes only the intermediate key count and the use counter, the words from 0x20 to 0x2F.
constexpr uint32_t UPDATED_WORDS = INTERMEDIATE_KEYS;
constexpr uint32_t UPDATED_WORDS_SIZE = SALT - INTERMEDIATE_KEYS;

constexpr uint32_t MAGIC_VALUE = 0x367336E4;
constexpr uint32_t KEY_TYPE_VALUE = 0x08602139;
constexpr uint32_t INFO_LENGTH_VALUE = 24;
constexpr uint32_t KEY_LENGTH_VALUE = 96;
constexpr uint32_t CHALLENGE_SIZE = 32;
constexpr uint32_t SIZE_WITHOUT_CHALLENGE = 144;
constexpr uint32_t SIZE_WITH_CHALLENGE = 176;
constexpr uint32_t SALT_SIZE = 16;
constexpr uint32_t USE_COUNTER_SIZE = 8;
constexpr uint32_t COUNTER_BITS = 64;

constexpr uint32_t MIN_INTERMEDIATE_KEYS = 2;
constexpr uint32_t MAX_INTERMEDIATE_KEYS = 20;
constexpr uint32_t MIN_MAX_KEY_USE = 4;
constexpr uint32_t MAX_MAX_KEY_USE = 256;
constexpr uint32_t MIN_PASSWORD_SIZE = 13;
constexpr uint32_t KEY_SIZE = 32;
// Used when the host's settings name no PBKDF2 iteration count or key swizzle format.
constexpr uint32_t DEFAULT_ITERATIONS = 2000000;
constexpr uint32_t DEFAULT_SWIZZLE = 2;
// The challenge digest covers the salt, the root IV, the root key and the KDK, in that order.
constexpr uint32_t CHALLENGE_INPUT_SIZE = 96;
// Byte 8 of a chain record's IV holds its counter field.
constexpr uint32_t IV_FIELD_BYTE = 8;
}  // namespace zek_format

// The 72-byte message from which a key is derived with HMAC-SHA256.
namespace zek_derivation {
constexpr uint32_t COUNTER = 0x00;  // the chosen counter bits, moved down to bit 0
constexpr uint32_t LABEL = 0x20;    // 1 to 31 characters
constexpr uint32_t CONTEXT = 0x40;
constexpr uint32_t LENGTH = 0x44;  // 256, the derived key's bits
constexpr uint32_t SIZE = 0x48;
constexpr uint32_t MAX_LABEL = 31;
}  // namespace zek_derivation
