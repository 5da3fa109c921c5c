#include <cstring>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/keys/common_encryption.h"

namespace {

unsigned char* zeroed_array(uint32_t size) {
    return new unsigned char[size]();
}

void copy_into(unsigned char* dest, uint32_t dest_size, uint32_t offset, const unsigned char* src, uint32_t src_size) {
    RUROZE_CHECK(offset < dest_size, "offset < dest_size");
    RUROZE_CHECK(uint64_t(offset) + src_size <= dest_size, "(offset + src_size) <= dest_size");
    RUROZE_CHECK(memcpy_s(&dest[offset], dest_size - offset, src, src_size) == 0,
                 "memcpy_s(&dest[offset], dest_size - offset, src, src_size) == 0");
}

void wipe_and_free(unsigned char*& data, uint32_t size) {
    if (data == nullptr) return;
    ruroze_wipe(data, size);
    delete[] data;
    data = nullptr;
}

}  // namespace

RUROZE_KEY::RUROZE_KEY(unsigned char* key_bytes, unsigned char* iv_bytes, unsigned char* kdf_bytes)
    : key(key_bytes),
      iv(iv_bytes),
      kdf(kdf_bytes),
      key_size(aes_sizes::KEY),
      iv_size(aes_sizes::IV),
      kdf_size(aes_sizes::KD_INPUT) {
    RUROZE_CHECK(key != nullptr, "key != NULL");
    RUROZE_CHECK(iv != nullptr, "iv != NULL");
    RUROZE_CHECK(kdf != nullptr, "kdf != NULL");
}

RUROZE_KEY::RUROZE_KEY(unsigned char* key_bytes, unsigned char* iv_bytes)
    : key(key_bytes), iv(iv_bytes), key_size(aes_sizes::KEY), iv_size(aes_sizes::IV) {
    RUROZE_CHECK(iv != nullptr, "iv != NULL");
}

RUROZE_KEY::RUROZE_KEY()
    : key(zeroed_array(aes_sizes::KEY)),
      iv(zeroed_array(aes_sizes::IV)),
      kdf(zeroed_array(aes_sizes::KD_INPUT)),
      key_size(aes_sizes::KEY),
      iv_size(aes_sizes::IV),
      kdf_size(aes_sizes::KD_INPUT) {}

RUROZE_KEY::~RUROZE_KEY() {
    wipe_and_free(key, key_size);
    wipe_and_free(iv, iv_size);
    wipe_and_free(kdf, kdf_size);
}

void RUROZE_KEY::set_key(const unsigned char* source, uint32_t size, uint32_t offset) {
    RUROZE_CHECK(source != nullptr && size > 0, "k != NULL && size > 0");
    copy_into(key, key_size, offset, source, size);
}

void RUROZE_KEY::set_iv(const unsigned char* source, uint32_t size, uint32_t offset) {
    RUROZE_CHECK(source != nullptr && size > 0, "i != NULL && size > 0");
    copy_into(iv, iv_size, offset, source, size);
}

void RUROZE_KEY::set_kdf(const unsigned char* source, uint32_t size, uint32_t offset) {
    RUROZE_CHECK(source != nullptr && size > 0, "k != NULL && size > 0");
    copy_into(kdf, kdf_size, offset, source, size);
}

void RUROZE_KEY_DISPOSER::operator()(RUROZE_KEY* record) const {
    ruroze_untrack_object_if_known(record);
    delete record;
}

RUROZE_KEY_OWNER ruroze_tracked_key(RUROZE_KEY* record, const RUROZE_WHERE& where) {
    ruroze_track_object(record, where);
    return RUROZE_KEY_OWNER(record);
}

std::vector<RUROZE_KEY*> ruroze_release_chain(RUROZE_KEY_CHAIN&& chain) {
    std::vector<RUROZE_KEY*> records;
    records.reserve(chain.size());
    for (RUROZE_KEY_OWNER& owner : chain) records.push_back(owner.release());
    chain.clear();
    return records;
}

RUROZE_KEY_CHAIN ruroze_adopt_chain(std::vector<RUROZE_KEY*>&& chain) {
    RUROZE_KEY_CHAIN owners;
    owners.reserve(chain.size());
    for (RUROZE_KEY* record : chain) owners.emplace_back(record);
    chain.clear();
    return owners;
}

unsigned char* ruroze_hand_over(RUROZE_SECRET&& secret, bool untracked, const RUROZE_WHERE& where) {
    const size_t size = secret.size();
    unsigned char* data = secret.release();
    if (!untracked)
        ruroze_track_block(typeid(unsigned char).name(), true, data, size, ruroze_release::wiped_bytes, where);
    return data;
}

RUROZE_SECRET ruroze_take_back(unsigned char* data, size_t size, bool untracked, const RUROZE_WHERE& where) {
    if (data != nullptr && !untracked) ruroze_untrack_block(data, true, where);
    return RUROZE_SECRET::adopt(data, size, where);
}

void print_plaintex_and_ciphertext(const unsigned char* /*plaintext*/, unsigned char* /*ciphertext*/,
                                   bool& /*printed*/) {}
