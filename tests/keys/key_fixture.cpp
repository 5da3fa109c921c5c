#include "keys/key_fixture.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "host/common/digest.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/zky_format.h"
#include "support/support.h"

namespace ruroze_test {

namespace {

TempDir& key_folder() {
    static TempDir folder;
    return folder;
}

void put(BYTES& bytes, uint32_t value) {
    unsigned char word[4];
    put_dword(word, value);
    bytes.insert(bytes.end(), word, word + 4);
}

void append(BYTES& bytes, const unsigned char* data, size_t size) { bytes.insert(bytes.end(), data, data + size); }

uint32_t digest_size(uint32_t hash_magic_num) {
    switch (hash_magic_num) {
        case hash_magic::SHA256: return 32;
        case hash_magic::SHA384: return 48;
        default: return 64;
    }
}

}  // namespace

bool run_openssl(const std::string& arguments) {
    return std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string key_folder_file(const std::string& name) { return key_folder().file(name); }

const KEY_FILES& key_files(const std::string& curve, int number) {
    static std::map<std::string, KEY_FILES> made;
    const std::string stem = key_folder().file(curve + "_" + std::to_string(number));
    auto found = made.find(stem);
    if (found != made.end()) return found->second;
    const KEY_FILES files{stem + "_private.pem", stem + "_public.pem", stem + "_encrypted.pem"};
    const bool ok =
        run_openssl("ecparam -name " + curve + " -genkey -noout -out '" + files.private_pem + "'") &&
        run_openssl("ec -in '" + files.private_pem + "' -pubout -out '" + files.public_pem + "'") &&
        run_openssl("pkcs8 -topk8 -v2 aes-256-cbc -in '" + files.private_pem + "' -out '" + files.encrypted_pem +
                    "' -passout pass:" + ENCRYPTED_PASS_PHRASE);
    if (!ok) throw std::runtime_error("the openssl tool could not make keys on " + curve);
    return made.emplace(stem, files).first->second;
}

std::unique_ptr<RUROZE_PRIVATE_SIGNING_KEY> private_key(const std::string& curve, int number) {
    return std::make_unique<RUROZE_PRIVATE_SIGNING_KEY>(key_files(curve, number).private_pem, nullptr, 0);
}

BYTES digest_of(const BYTES& data, uint32_t hash_magic_num) {
    const uint32_t size = digest_size(hash_magic_num);
    const std::unique_ptr<unsigned char[]> sha(PGM_COMMON::get_block_sha(data.data(), data.size(), size));
    return BYTES(sha.get(), sha.get() + size);
}

BYTES patterned_block(unsigned seed) {
    BYTES block(4096);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 131 + seed);
    return block;
}

CHAIN_BUILDER::CHAIN_BUILDER(const RUROZE_SIGNING_KEY& root) : m_multi_root(false) {
    const BYTES key = key_structure(root, zky_format::ALL_PERMISSIONS, zky_format::NOT_CANCELLABLE, true);
    const BYTES xy(key.begin() + zky_format::KEY_HEAD_SIZE, key.end());
    BYTES data;
    put(data, get_dword(digest_of(xy, root.get_hash_magic_num()).data()));
    put(data, 0);
    append(data, key.data(), key.size());
    add_entry(zky_format::SINGLE_ROOT_ENTRY_MAGIC, data, {});
}

CHAIN_BUILDER::CHAIN_BUILDER(const std::vector<const RUROZE_SIGNING_KEY*>& roots, uint32_t selection)
    : m_multi_root(true) {
    BYTES area;
    for (const RUROZE_SIGNING_KEY* root : roots) {
        const BYTES key = key_structure(*root, zky_format::ALL_PERMISSIONS, zky_format::NOT_CANCELLABLE, true);
        append(area, key.data(), key.size());
    }
    BYTES data;
    put(data, get_dword(digest_of(area, hash_magic::SHA384).data()));
    put(data, selection);
    append(data, area.data(), area.size());
    add_entry(zky_format::MULTI_ROOT_ENTRY_MAGIC, data, {});
}

CHAIN_BUILDER& CHAIN_BUILDER::public_key(const RUROZE_PRIVATE_SIGNING_KEY& signer, const RUROZE_SIGNING_KEY& key,
                                         uint32_t permission, uint32_t cancel_id) {
    const BYTES data = key_structure(key, permission, cancel_id, false);
    add_entry(zky_format::PUBLIC_KEY_ENTRY_MAGIC, data, signature(signer, data));
    return *this;
}

CHAIN_BUILDER& CHAIN_BUILDER::block0(const RUROZE_PRIVATE_SIGNING_KEY& signer, const BYTES& block) {
    add_entry(zky_format::BLOCK0_ENTRY_MAGIC, {}, signature(signer, block));
    return *this;
}

BYTES CHAIN_BUILDER::key_structure(const RUROZE_SIGNING_KEY& key, uint32_t permission, uint32_t cancel_id,
                                   bool root) const {
    const uint32_t n = key.get_byte_size();
    BYTES data;
    put(data, m_multi_root ? zky_format::MULTI_ROOT_KEY_MAGIC : zky_format::SINGLE_ROOT_KEY_MAGIC);
    if (m_multi_root) {
        put(data, 0);
        put(data, root ? 0xFFFFFFFF : 0);
    } else {
        put(data, n);
        put(data, n);
    }
    put(data, key.get_magic_num());
    put(data, permission);
    put(data, cancel_id);
    append(data, key.get_x(), 2 * size_t(n));
    return data;
}

BYTES CHAIN_BUILDER::signature(const RUROZE_PRIVATE_SIGNING_KEY& signer, const BYTES& signed_bytes) const {
    const uint32_t n = signer.get_byte_size();
    const BYTES digest = digest_of(signed_bytes, signer.get_hash_magic_num());
    BYTES rs(2 * size_t(n));
    signer.sign(digest.data(), static_cast<uint32_t>(digest.size()), rs.data());
    BYTES data;
    put(data, zky_format::SIGNATURE_MAGIC_VALUE);
    put(data, m_multi_root ? 0 : n);
    put(data, m_multi_root ? 0 : n);
    put(data, signer.get_hash_magic_num());
    append(data, rs.data(), rs.size());
    return data;
}

void CHAIN_BUILDER::add_entry(uint32_t magic, const BYTES& data, const BYTES& signature, uint32_t root_hash_select) {
    m_entries.push_back(m_bytes.size());
    const auto length = static_cast<uint32_t>(zky_format::HEADER_SIZE + data.size() + signature.size());
    for (const uint32_t word : {magic, length, static_cast<uint32_t>(data.size()),
                                static_cast<uint32_t>(signature.size()), 0U, root_hash_select})
        put(m_bytes, word);
    append(m_bytes, data.data(), data.size());
    append(m_bytes, signature.data(), signature.size());
}

}  // namespace ruroze_test
