#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/keys/common_encryption.h"

namespace ruroze_test {

using CRYPTO_BYTES = std::vector<unsigned char>;

CRYPTO_BYTES from_hex(const std::string& text);
std::string to_hex(const CRYPTO_BYTES& bytes);
CRYPTO_BYTES reversed(CRYPTO_BYTES bytes);
// The standard output of a shell command; throws when it fails.
std::string command_output(const std::string& command);
// The bytes that `openssl enc <arguments>` makes of input, run through files.
CRYPTO_BYTES openssl_enc(const std::string& arguments, const CRYPTO_BYTES& input);

// Takes over an array that the library handed out registered with the memory tracker.
CRYPTO_BYTES take_tracked(unsigned char* data, uint32_t size);

// A registered key record with the given key and IV and a key-derivation input of its own.
RUROZE_KEY_OWNER key_record(const CRYPTO_BYTES& key, const CRYPTO_BYTES& iv, const CRYPTO_BYTES& kdf);

// Fresh settings, memory tracking on, a PBKDF2 count that keeps the tests quick; host settings of
// the test undone at the end.
class CryptoTest : public FreshSettings {
public:
    static constexpr uint32_t ITERATIONS = 1000;

protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace ruroze_test
