#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/keys/signing_key.h"

namespace ruroze_test {

using BYTES = std::vector<unsigned char>;

// Runs the openssl tool with the arguments; true when it succeeds. Its output is thrown away.
bool run_openssl(const std::string& arguments);

// Key files made by the openssl tool, once per test run: an EC private key (SEC 1 form), its public
// key, and the same private key as encrypted PKCS #8 under ENCRYPTED_PASS_PHRASE.
struct KEY_FILES {
    std::string private_pem;
    std::string public_pem;
    std::string encrypted_pem;
};
constexpr const char* ENCRYPTED_PASS_PHRASE = "blue-kettle";
// number tells several keys on one curve apart.
const KEY_FILES& key_files(const std::string& curve, int number = 0);
// A file of the test run's key folder, for texts the tests write themselves.
std::string key_folder_file(const std::string& name);

std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> private_key(const std::string& curve, int number = 0);

// The SHA-2 digest of a signature's hash magic.
BYTES digest_of(const BYTES& data, uint32_t hash_magic_num);

// Builds signing-key chains entry by entry, signing with real keys, so that damaged copies can be made.
class CHAIN_BUILDER {
public:
    // A single-root chain on the root key's curve.
    explicit CHAIN_BUILDER(const RUROZE_SIGNING_KEY& root);
    // A multi-root chain over the root keys, with the selection word as stored.
    CHAIN_BUILDER(const std::vector<const RUROZE_SIGNING_KEY*>& roots, uint32_t selection);

    CHAIN_BUILDER& public_key(const RUROZE_PRIVATE_SIGNING_KEY& signer, const RUROZE_SIGNING_KEY& key,
                              uint32_t permission = 0xFFFFFFFF, uint32_t cancel_id = 0xFFFFFFFF);
    CHAIN_BUILDER& block0(const RUROZE_PRIVATE_SIGNING_KEY& signer, const BYTES& block);

    const BYTES& bytes() const { return m_bytes; }
    // Where each entry starts.
    const std::vector<size_t>& entries() const { return m_entries; }

private:
    BYTES key_structure(const RUROZE_SIGNING_KEY& key, uint32_t permission, uint32_t cancel_id, bool root) const;
    BYTES signature(const RUROZE_PRIVATE_SIGNING_KEY& signer, const BYTES& signed_bytes) const;
    void add_entry(uint32_t magic, const BYTES& data, const BYTES& signature, uint32_t root_hash_select = 0);

    bool m_multi_root;
    BYTES m_bytes;
    std::vector<size_t> m_entries;
};

// A 4 KB block with a pattern that depends on seed.
BYTES patterned_block(unsigned seed);

}  // namespace ruroze_test
