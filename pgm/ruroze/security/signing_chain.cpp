// Signing-key chains: the entry builders and the three operations that make and extend ZKY files.

#include <openssl/objects.h>

#include <cstring>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "pgm/ruroze/keys/zky_format.h"
#include "pgm/ruroze/security/signing.h"
#include "pgm/ruroze/security/signing_internal.h"

using namespace zky_format;

namespace {

constexpr uint32_t SHA384_SIZE = 48;
constexpr uint32_t ROOT_KEY_EXTRA = ROOT_KEY_AREA;  // hash word and selection before a root key
constexpr uint32_t CODE_SIGN_BIT = signing_permission::SIGN_CODE;
constexpr uint32_t MAX_CANCEL_ID = 63;

bool single_root_family(const std::string& family) {
    return PGM_COMMON::compare_strings(family, {"tolven"}, false);
}

// Writes the words at position, in order.
void put_words(unsigned char* position, std::initializer_list<uint32_t> words) {
    for (const uint32_t word : words) {
        put_dword(position, word);
        position += 4;
    }
}

void put_xy(unsigned char* position, const RUROZE_SIGNING_KEY& key) {
    std::memcpy(position, key.get_x(), 2 * size_t(key.get_byte_size()));
}

// A multi-root root key structure at position; returns its size.
uint32_t put_multi_root_key(unsigned char* position, const RUROZE_SIGNING_KEY& key) {
    put_words(position,
              {MULTI_ROOT_KEY_MAGIC, 0, ALL_PERMISSIONS, key.get_magic_num(), ALL_PERMISSIONS, NOT_CANCELLABLE});
    put_xy(position + KEY_HEAD_SIZE, key);
    return KEY_HEAD_SIZE + 2 * key.get_byte_size();
}

uint32_t hash_word(const unsigned char* data, uint32_t size, uint32_t width) {
    return get_dword(signing_detail::digest(data, size, width).data());
}

struct WORKING_BUFFER {
    RUROZE_BUFFER bytes = RUROZE_BUFFER::zeroed(4096);
};

}  // namespace

void RUROZE_BITSTREAM_SIGNING::sign_entry_header(unsigned char*& position, uint32_t& offset, uint32_t magic_num,
                                                 uint32_t data_length, uint32_t signature_length,
                                                 uint32_t root_hash_select, uint32_t level, uint32_t MIN,
                                                 uint32_t MAX) const {
    RUROZE_CHECK(offset >= MIN && uint64_t(offset) + HEADER_SIZE <= MAX, "offset >= MIN && (offset + 0x18) <= MAX");
    signing_detail::info(level, "Header");
    if (magic_num == SINGLE_ROOT_ENTRY_MAGIC || magic_num == MULTI_ROOT_ENTRY_MAGIC)
        RUROZE_CHECKF(root_hash_select <= MAX_ROOT_HASH_SELECT, "Valid root hash select is 0 - 5, but found %d",
                      root_hash_select);
    else
        RUROZE_CHECK(root_hash_select == 0, "root_hash_select == 0");
    put_words(position, {magic_num, HEADER_SIZE + data_length + signature_length, data_length, signature_length, 0,
                         root_hash_select});
    position += HEADER_SIZE;
    offset += HEADER_SIZE;
}

void RUROZE_BITSTREAM_SIGNING::sign_entry_key(unsigned char*& position, uint32_t& offset, bool root_key,
                                              const RUROZE_PUBLIC_SIGNING_KEY& public_key, bool multi_root,
                                              uint32_t MIN, uint32_t MAX) const {
    const uint32_t n = public_key.get_byte_size();
    const uint32_t extra = root_key ? ROOT_KEY_EXTRA : 0;
    RUROZE_CHECK(offset >= MIN && uint64_t(offset) + KEY_HEAD_SIZE + extra + 2 * n <= MAX,
                 "offset >= MIN && (offset + (0x18 + extra_size + 2 * public_key.get_byte_size())) <= MAX");
    if (root_key) {
        RUROZE_CHECK(n == 32 || n == 48, "public_key.get_byte_size() == 32 || public_key.get_byte_size() == 48");
        put_words(position, {hash_word(public_key.get_x(), 2 * n, n), 0});
    }
    unsigned char* key = position + extra;
    if (!root_key)
        RUROZE_CHECKF(m_cancel_id == NOT_CANCELLABLE || m_cancel_id <= MAX_CANCEL_ID,
                      "Cancel ID can only be -1 or 0 - 63, but found 0x%08X", m_cancel_id);
    const uint32_t permission = root_key ? ALL_PERMISSIONS : m_permission;
    const uint32_t cancel_id = root_key ? NOT_CANCELLABLE : m_cancel_id;
    if (multi_root && !root_key)
        put_words(key, {MULTI_ROOT_KEY_MAGIC, 0, 0, public_key.get_magic_num(), permission, cancel_id});
    else
        put_words(key, {SINGLE_ROOT_KEY_MAGIC, n, n, public_key.get_magic_num(), permission, cancel_id});
    put_xy(key + KEY_HEAD_SIZE, public_key);
    position += extra + KEY_HEAD_SIZE + 2 * n;
    offset += extra + KEY_HEAD_SIZE + 2 * n;
}

void RUROZE_BITSTREAM_SIGNING::sign_root_entry(const std::string& family, unsigned char*& position,
                                               const RUROZE_PUBLIC_SIGNING_KEY& key, uint32_t& offset,
                                               uint32_t root_hash_select, uint32_t level, uint32_t MIN,
                                               uint32_t MAX) const {
    signing_detail::info(level, "Root entry");
    const bool single = single_root_family(family);
    const uint32_t n = key.get_byte_size();
    sign_entry_header(position, offset, single ? SINGLE_ROOT_ENTRY_MAGIC : MULTI_ROOT_ENTRY_MAGIC,
                      ROOT_KEY_EXTRA + KEY_HEAD_SIZE + 2 * n, 0, root_hash_select, level + 1, MIN, MAX);
    if (single)
        sign_entry_key(position, offset, true, key, false, MIN, MAX);
    else
        sign_multi_root_entry_key(position, offset, key);
}

void RUROZE_BITSTREAM_SIGNING::sign_multi_root_entry_key(unsigned char*& position, uint32_t& offset,
                                                         const RUROZE_PUBLIC_SIGNING_KEY& key) {
    const uint32_t size = put_multi_root_key(position + ROOT_KEY_AREA, key);
    put_dword(position + ROOT_PUBLIC_KEY_HASH, hash_word(position + ROOT_KEY_AREA, size, SHA384_SIZE));
    position += ROOT_KEY_AREA + size;
    offset += ROOT_KEY_AREA + size;
}

void RUROZE_BITSTREAM_SIGNING::sign_entry_signature(unsigned char*& position, uint32_t& offset,
                                                    const RUROZE_PRIVATE_SIGNING_KEY& key, const unsigned char* data,
                                                    uint32_t size, bool multi_root, uint32_t level, uint32_t MIN,
                                                    uint32_t MAX) const {
    signing_detail::info(level, "Signature");
    const uint32_t n = key.get_byte_size();
    RUROZE_CHECK(offset >= MIN && uint64_t(offset) + SIGNATURE_HEAD_SIZE + 2 * n <= MAX,
                 "offset >= MIN && (offset + (0x10 + 2 * private_key.get_byte_size())) <= MAX");
    RUROZE_CHECK(n == 32 || n == 48, "private_key.get_byte_size() == 32 || private_key.get_byte_size() == 48");
    const std::vector<unsigned char> digest = signing_detail::digest(data, size, n);
    const uint32_t half = multi_root ? 0 : n;
    put_words(position, {SIGNATURE_MAGIC_VALUE, half, half, key.get_hash_magic_num()});
    key.sign(digest.data(), n, position + SIGNATURE_HEAD_SIZE);
    position += SIGNATURE_HEAD_SIZE + 2 * n;
    offset += SIGNATURE_HEAD_SIZE + 2 * n;
}

void RUROZE_BITSTREAM_SIGNING::sign_public_key_entry(unsigned char*& position, const RUROZE_PRIVATE_SIGNING_KEY& signer,
                                                     const RUROZE_PUBLIC_SIGNING_KEY& key, uint32_t& offset,
                                                     bool multi_root, uint32_t level, uint32_t MIN,
                                                     uint32_t MAX) const {
    signing_detail::info(level, "Public key entry");
    const uint32_t n = key.get_byte_size();
    const uint32_t structure = KEY_HEAD_SIZE + 2 * n;
    sign_entry_header(position, offset, PUBLIC_KEY_ENTRY_MAGIC, structure, SIGNATURE_HEAD_SIZE + 2 * n, 0, level + 1,
                      MIN, MAX);
    sign_entry_key(position, offset, false, key, multi_root, MIN, MAX);
    sign_entry_signature(position, offset, signer, position - structure, structure, multi_root, level + 1, MIN, MAX);
}

void RUROZE_BITSTREAM_SIGNING::sign_block0_entry(unsigned char*& position, uint32_t& offset,
                                                 const RUROZE_PRIVATE_SIGNING_KEY& key, const unsigned char* block0,
                                                 bool multi_root, uint32_t level, uint32_t MIN, uint32_t MAX) const {
    signing_detail::info(level, "Block0 entry");
    const uint32_t n = key.get_byte_size();
    sign_entry_header(position, offset, BLOCK0_ENTRY_MAGIC, 0, SIGNATURE_HEAD_SIZE + 2 * n, 0, level + 1, MIN, MAX);
    sign_entry_signature(position, offset, key, block0, BLOCK0_SIZE, multi_root, level + 1, MIN, MAX);
}

void RUROZE_BITSTREAM_SIGNING::write_chain(const unsigned char* data, uint32_t size) const {
    const std::string error = write_whole_file(m_output_file, data, size, RUROZE_WRITE_MODE::REPLACE);
    RUROZE_CHECKF(error.empty(), "Fail to open %s for writing", m_output_file.c_str());
}

void RUROZE_BITSTREAM_SIGNING::make_root(const std::string& family, const std::string& pem, uint32_t root_hash_select) {
    refuse_output_over({{"public key file", pem}});
    signing_detail::info(0, "\nZKY output: %s", m_output_file.c_str());
    WORKING_BUFFER buffer;
    const RUROZE_PUBLIC_SIGNING_KEY key(pem, 1);
    const std::vector<std::string> families = key.get_families();
    RUROZE_CHECK(!families.empty(), "Fail to query any supported family from PEM curve info");
    RUROZE_CHECKF(PGM_COMMON::compare_strings(family, families, false), "Family %s does not support curve %s",
                  family.c_str(), ruroze_curve_long_name(key.get_nid()).c_str());
    unsigned char* position = buffer.bytes.data();
    uint32_t offset = 0;
    sign_root_entry(family, position, key, offset, root_hash_select, 1, 0, MAX_CHAIN_SIZE);
    write_chain(buffer.bytes.data(), offset);
}

void RUROZE_BITSTREAM_SIGNING::append_root(const std::string& zky, const std::string& pem, uint32_t index) {
    refuse_output_over({{"public key file", pem}});
    signing_detail::info(0, "%s", "");
    signing_detail::info(0, "ZKY input: %s", zky.c_str());
    signing_detail::info(0, "ZKY output: %s", m_output_file.c_str());
    const RUROZE_ZKY_READER reader(zky, true, 1);
    RUROZE_CHECK(reader.check_partial_zky(), "zky_reader.check_partial_zky()");
    const ZKY_INFO& info = *reader.get_info();
    RUROZE_CHECKF(info.multi_root, "ZKY %s must be from multi-root signing family to support append_root operation",
                  zky.c_str());
    RUROZE_CHECKF(info.entries == 1,
                  "ZKY %s must have only 1 entry to support append_root operation, but found only %d entries",
                  zky.c_str(), info.entries);
    const auto keys = static_cast<uint32_t>(info.multiroot_addresses.size());
    RUROZE_CHECKF(index <= keys,
                  "ZKY %s must have %d root key to support key selection of index %d, but found %d + 1 key",
                  zky.c_str(), index + 1, index, keys);
    const RUROZE_PUBLIC_SIGNING_KEY key(pem, 1);
    WORKING_BUFFER buffer;
    unsigned char* chain = buffer.bytes.data();
    const uint32_t old_size = reader.get_data_size();
    std::memcpy(chain, reader.get_data(), old_size);
    const uint32_t selection = index < keys ? info.multiroot_addresses[index] : old_size - HEADER_SIZE - ROOT_KEY_AREA;
    const uint32_t new_size = old_size + KEY_HEAD_SIZE + 2 * key.get_byte_size();
    RUROZE_CHECK(new_size <= MAX_CHAIN_SIZE, "zky_size <= 3744");
    put_multi_root_key(chain + old_size, key);
    const uint32_t area = HEADER_SIZE + ROOT_KEY_AREA;
    put_dword(chain + LENGTH, new_size);
    put_dword(chain + DATA_LENGTH, new_size - HEADER_SIZE);
    put_dword(chain + HEADER_SIZE + ROOT_PUBLIC_KEY_HASH, hash_word(chain + area, new_size - area, SHA384_SIZE));
    put_dword(chain + HEADER_SIZE + PUBLIC_KEY_SELECTION, selection);
    write_chain(chain, new_size);
}

void RUROZE_BITSTREAM_SIGNING::append_key(const std::string& zky, const std::string& private_pem,
                                          const std::string& public_pem, uint32_t permission, uint32_t cancel_id) {
    refuse_output_over({{"private key file", private_pem}, {"public key file", public_pem}});
    signing_detail::info(0, "%s", "");
    signing_detail::info(0, "ZKY input: %s", zky.c_str());
    signing_detail::info(0, "ZKY output: %s", m_output_file.c_str());
    RUROZE_CHECKF(
        (permission & CODE_SIGN_BIT) == 0 || permission == CODE_SIGN_BIT,
        "The specified permission 0x%08X is not valid, code sign bit cannot be set with other permission bits",
        permission);
    m_permission = permission;
    m_cancel_id = cancel_id;
    const RUROZE_ZKY_READER reader(zky, true, 1);
    RUROZE_CHECK(reader.check_partial_zky(), "zky_reader.check_partial_zky()");
    const ZKY_INFO& info = *reader.get_info();
    RUROZE_CHECKF(info.entries >= 1, "ZKY %s must have at least 1 entries, but found only %d entry", zky.c_str(),
                  info.entries);
    RUROZE_CHECK((info.permission & permission) != 0,
                 "The specified permission results chain permission value of 0. This is invalid to sign any data");
    WORKING_BUFFER buffer;
    const uint32_t old_size = reader.get_data_size();
    std::memcpy(buffer.bytes.data(), reader.get_data(), old_size);
    const RUROZE_PRIVATE_SIGNING_KEY signer(private_pem, pass_phrase(), 1);
    signer.match_key(*reader.get_public_key(), 1, zky);
    const RUROZE_PUBLIC_SIGNING_KEY key(public_pem, 1);
    RUROZE_CHECKF(key.get_nid() == info.nid, "New key curve %s does not match with ZKY curve %s",
                  ruroze_curve_long_name(key.get_nid()).c_str(), ruroze_curve_long_name(info.nid).c_str());
    unsigned char* position = buffer.bytes.data() + old_size;
    uint32_t offset = old_size;
    sign_public_key_entry(position, signer, key, offset, info.multi_root, 1, 0, MAX_CHAIN_SIZE);
    write_chain(buffer.bytes.data(), offset);
}
