/*
 * Builds the key material of an encrypted bitstream section: the section key in the main
 * descriptor, and the keys of single actions in a chain of key blocks. create_key_info opens a key
 * block, update_key_block and create_key_challenge fill its slots, and possible_create_key_info
 * replaces a block too small for the coming keys. update_and_encrypt_key_block closes a block,
 * with the next block's key in slot 0, so the next key must exist before the current block is
 * closed. The caller holds the write pointer, the count of free slots and the key of the open
 * block, and these three must move together.
 */
#include <cstring>

#include "host/common/digest.h"
#include "host/common/pgm_common_system.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "pgm/ruroze/security/section_walk.h"

namespace {

using block_4k::_4K_SIZE_;
namespace md = encryption_descriptor;

constexpr uint32_t KEY_BYTES = 32;
constexpr uint32_t IV_BYTES = 16;
// The bounds hold for a real chain; encrypt_section_key also lets a chain of exactly one key
// through.
constexpr uint32_t MIN_ZEK_KEYS = 3;
constexpr uint32_t MAX_ZEK_KEYS = 21;
constexpr uint32_t MAX_KEYS_PER_ACTION_BLOCK = 32;
constexpr uint32_t UPDATE_RATIO_LIMIT = 1U << 16;
constexpr uint32_t KEY_INFO_LEVEL = 3;  // below the section's own lines

// The enum name is looked up on the first call only; the static keeps the code for later calls.
uint32_t keys_action_code() {
    static const uint32_t CODE = get_enum_from_string("ACTION", "KEYS_ACTION", false, nullptr);
    return CODE;
}

uint32_t key_challenge_action_code() {
    static const uint32_t CODE = get_enum_from_string("ACTION", "KEY_CHALLENGE_ACTION", false, nullptr);
    return CODE;
}

// Appends a block that takes a zeroed buffer of its own, without a copy; returns its bytes.
unsigned char* append_block(std::vector<RUROZE_BITSTREAM_BLOCK>& section, RUROZE_BISTREAM_BLOCK_TYPE type) {
    RUROZE_BITSTREAM_BLOCK block;
    block.size = _4K_SIZE_;
    block.data = ruroze_new_block_data(_4K_SIZE_);
    block.set_type(type);
    // The returned pointer is to the block's buffer and not to the vector element, so callers can
    // go on writing through it after the section has grown.
    section.push_back(block);
    return block.data;
}

// The 32-byte action header that opens a key block or a key challenge.
unsigned char* append_key_action(std::vector<RUROZE_BITSTREAM_BLOCK>& section, RUROZE_BISTREAM_BLOCK_TYPE type,
                                 uint32_t code, const RUROZE_KEY* key) {
    unsigned char* action = append_block(section, type);
    put_dword(action, code);
    put_dword(action + 4, keys_action::SIZE);
    // With a null key the IV field stays zero. create_key_challenge relies on this: its key does
    // not exist yet, and encrypt_data fills in the IV later.
    if (key != nullptr) {
        RUROZE_CHECK(memcpy_s(action + keys_action::AES_IV, IV_BYTES, key->iv, IV_BYTES) == 0,
                     "memcpy_s(action + 16, 16, key->iv, 16) == 0");
    }
    return action;
}

// "#%d" and its kin, formatted with the counter of the moment.
std::string numbered(const std::string& prefix, uint32_t value) {
    return prefix + std::to_string(value);
}

}  // namespace

// The section name, action code, type and extra text together label the key, so callers tell keys
// of the same action apart through the extra text. The 256 bits agree with the KEY_BYTES copied
// out of the result elsewhere.
RUROZE_KEY_OWNER RUROZE_BITSTREAM_ENCRYPTION::action_key(uint32_t code, const std::string& type,
                                                         const std::string& extra) const {
    return RUROZE_KEY_OWNER(RUROZE_COMMON_ENCRYPTION::get_ruroze_key("ACTION", m_section_name, code, type, extra, 256,
                                                                     m_base_key.data(), m_base_key_size));
}

// Encrypts the plaintext and copies the plaintext, ciphertext, key and IV to whichever addresses
// are not null. The delete flags then release the caller's objects; with delete_ciphertext the
// return value is empty, so the bytes survive only at ciphertext_address. That address needs room
// for ciphertext_size bytes, which may exceed plaintext_size when an update ratio is set.
RUROZE_SECRET RUROZE_BITSTREAM_ENCRYPTION::encrypt_data(RUROZE_SECRET& plaintext, uint32_t plaintext_size,
                                                        uint32_t& ciphertext_size, RUROZE_KEY_OWNER& key,
                                                        unsigned char* plaintext_address,
                                                        unsigned char* ciphertext_address, unsigned char* key_address,
                                                        unsigned char* iv_address, bool delete_plaintext,
                                                        bool delete_ciphertext, bool delete_key,
                                                        unsigned char first_swizzle, unsigned char update_swizzle) {
    RUROZE_CHECK(
        !plaintext.empty() && plaintext_size > 0 && (plaintext_size % 16) == 0 && plaintext_size <= plaintext.size(),
        "plaintext != NULL && plaintext_size > 0 && (plaintext_size % 16) == 0");
    RUROZE_CHECK(key != nullptr, "key != NULL");
    ciphertext_size = 0;
    unsigned char* out = RUROZE_COMMON_ENCRYPTION::encrypt(
        RUROZE_COMMON_AES_CTR_MODE, plaintext.data(), plaintext_size, key.get(), ciphertext_size, 2 * m_update_ratio,
        true, first_swizzle, update_swizzle, m_base_key.data(), m_base_key_size);
    RUROZE_SECRET ciphertext = ruroze_take_back(out, ciphertext_size, false);
    // A nonzero update ratio may make the output longer than the input, though still in whole
    // 16-byte AES blocks. With ratio 0 the sizes must match exactly: 192 bytes in, 192 bytes out.
    if (m_update_ratio != 0) {
        RUROZE_CHECK(ciphertext_size >= plaintext_size && (ciphertext_size % 16) == 0,
                     "ciphertext_size >= plaintext_size && (ciphertext_size % 16) == 0");
    } else {
        RUROZE_CHECK(ciphertext_size == plaintext_size, "ciphertext_size == plaintext_size");
    }
    if (plaintext_address != nullptr) std::memcpy(plaintext_address, plaintext.data(), plaintext_size);
    if (ciphertext_address != nullptr) std::memcpy(ciphertext_address, ciphertext.data(), ciphertext_size);
    if (key_address != nullptr) {
        RUROZE_CHECK(memcpy_s(key_address, KEY_BYTES, key->key, KEY_BYTES) == 0,
                     "memcpy_s(key_address, 32, key->key, 32) == 0");
    }
    if (iv_address != nullptr) {
        RUROZE_CHECK(memcpy_s(iv_address, IV_BYTES, key->iv, IV_BYTES) == 0,
                     "memcpy_s(iv_address, 16, key->iv, 16) == 0");
    }
    // The releases come last because the copies above still read the plaintext, the ciphertext and
    // the key.
    if (delete_plaintext) plaintext.reset();
    if (delete_ciphertext) ciphertext.reset();
    if (delete_key) key.reset();
    return ciphertext;
}

// Writes the section key and the way to reach it into the main descriptor. There are three
// outcomes: the key in the clear without a chain, only a zero entry when a passed-over select
// meets a user key, and otherwise the key encrypted under the last key of the chain.
void RUROZE_BITSTREAM_ENCRYPTION::encrypt_section_key(RUROZE_BITSTREAM_BLOCK& block, const RUROZE_KEY_OWNER& key,
                                                      const RUROZE_KEY_CHAIN& zek_keys) {
    RUROZE_CHECK(block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                 "block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK");
    RUROZE_CHECK(m_update_ratio < UPDATE_RATIO_LIMIT, "m_update_ratio < (1 << 16)");
    section_walk::check_cnoc_scrambling(m_cnoc_scrambling);
    unsigned char* data = block.data;
    put_dword(data + md::ENCRYPTION_MODE, m_update_ratio);
    put_dword(data + md::ENCRYPTION_KEY_OFFSET, m_cnoc_scrambling);
    if (zek_keys.empty()) {
        // Without a chain ("RANDOM") the section key stands in the clear.
        put_dword(data + md::KEY_SELECT, m_key_select | md::DIRECT_KEY_SELECT);
        put_word(data + md::KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET,
                 md::KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR);
        put_word(data + md::INTERMEDIATE_KEY_COUNT, 0);
        std::memcpy(data + md::KX_MAIN_DESCRIPTOR_SECTION_KEY, key->key, KEY_BYTES);
        return;
    }
    const auto n = static_cast<uint32_t>(zek_keys.size());
    // A user key is a chain of one: the root key, with no entry below the section key's own.
    RUROZE_CHECK(n == 1 || (n >= MIN_ZEK_KEYS && n <= MAX_ZEK_KEYS), "zek_keys.size() >= 3 && zek_keys.size() <= 21");
    RUROZE_CHECK(m_key_select > 0, "m_key_select > 0");
    // A select that passes the first entry over is given an entry that carries nothing, in front of
    // the chain. A user key, a chain of one, is then itself the section key (the job has made it so)
    // and that entry is the only one.
    const bool passed = md::passes_first_entry(m_key_select);
    const bool user_key_is_section_key = passed && n == 1;
    // One entry is counted for each chain record, the last one standing for the section key's own,
    // plus one if the first entry is passed over. Three records give 3 entries, or 4 with the
    // empty one in front; a passed-over user key gives 1.
    const uint32_t entries = user_key_is_section_key ? 1 : n + (passed ? 1 : 0);
    RUROZE_CHECKF(entries <= md::MAX_INTERMEDIATE_KEYS + 1,
                  "A ZEK chain of %d keys leaves no room for the key entry that key select 0x%X passes over",
                  static_cast<int>(n), m_key_select);
    // The entries are packed against the end of the key area, so a longer chain starts at a lower
    // offset. The count written below leaves out the section key's own entry: 3 entries are stored
    // as 2.
    const uint32_t area = md::KEY_AREA_END - md::KEY_ENTRY * entries;
    put_dword(data + md::KEY_SELECT, m_key_select);
    put_word(data + md::KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET, static_cast<uint16_t>(area));
    put_word(data + md::INTERMEDIATE_KEY_COUNT, static_cast<uint16_t>(entries - 1));
    if (passed) std::memset(data + area, 0, md::KEY_ENTRY);
    if (user_key_is_section_key) return;
    const uint32_t chain = area + (passed ? md::KEY_ENTRY : 0);
    // Stops before the last record, whose key encrypts the section key instead of being stored.
    // With n = 3, records 0 and 1 are written; with n = 1 the loop does nothing.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        std::memcpy(data + chain + md::KEY_ENTRY * i, zek_keys[i]->iv, IV_BYTES);
        std::memcpy(data + chain + md::KEY_ENTRY * i + IV_BYTES, zek_keys[i]->kdf, KEY_BYTES);
    }
    RUROZE_SECRET section_key = RUROZE_SECRET::copy_of(key->key, KEY_BYTES);
    // The last chain record stays with the caller: a copy of it encrypts the section key.
    RUROZE_KEY_OWNER last = ruroze_tracked_key(new RUROZE_KEY());
    last->set_key(zek_keys.back()->key, KEY_BYTES);
    last->set_iv(zek_keys.back()->iv, IV_BYTES);
    uint32_t outdata_size = 0;
    // The ciphertext and the IV go straight into the descriptor. Since delete_ciphertext is set,
    // an empty result is the expected outcome, which the check below confirms.
    const RUROZE_SECRET result = encrypt_data(
        section_key, KEY_BYTES, outdata_size, last, nullptr, data + md::KX_MAIN_DESCRIPTOR_SECTION_KEY, nullptr,
        data + md::KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR, false, true, false, m_swizzle_format, m_swizzle_format);
    RUROZE_CHECK(
        result.empty(),
        "encrypt_data(key, 32, outdata_size, zek_keys.back(), NULL, &block.data[KX_MAIN_DESCRIPTOR_SECTION_KEY], "
        "NULL, &block.data[KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR], false, true, false, m_swizzle_format, "
        "m_swizzle_format) == NULL");
}

// Opens a key block as a pair, the KEYS action first and its data block right after it;
// update_and_encrypt_key_block checks for this order. The key passed in is the one that will
// encrypt this block, and only its IV is written here. With a maximum of 64 keys, 63 slots remain
// and the returned pointer stands at byte 32.
unsigned char* RUROZE_BITSTREAM_ENCRYPTION::create_key_info(BLOCKS& new_section, uint32_t& key_block_remaining_keys,
                                                            const RUROZE_KEY* key) {
    append_key_action(new_section, RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, keys_action_code(), key);
    unsigned char* key_data = append_block(new_section, RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK);
    // Slot 0 is kept for the key of the next key block.
    key_block_remaining_keys = m_max_key_per_block - 1;
    return key_data + KEY_BYTES;
}

// Appends a challenge action and its encrypted data block, and stores the challenge key in the
// next free slot of the open key block. The slot is taken off the remaining count here, but no
// section key count is touched, unlike in update_key_block.
void RUROZE_BITSTREAM_ENCRYPTION::create_key_challenge(BLOCKS& new_section, unsigned char*& key_block,
                                                       uint32_t& key_block_remaining_keys) {
    RUROZE_CHECK(key_block_remaining_keys > 0 && key_block_remaining_keys <= m_max_key_per_block,
                 "key_block_remaining_keys > 0 && key_block_remaining_keys <= m_max_key_per_block");
    ruroze_standalone_info(KEY_INFO_LEVEL, "Key Challenge ...");
    unsigned char* action = append_key_action(new_section, RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK,
                                              key_challenge_action_code(), nullptr);
    uint32_t count = 0;
    // The plaintext size is worked back from the 4K block, so that the ciphertext still fits in it
    // once the update ratio has made it longer.
    const uint32_t decryption_size =
        RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(_4K_SIZE_, 2 * m_update_ratio, 256, count, true);
    RUROZE_CHECK(decryption_size <= _4K_SIZE_, "decryption_size <= _4K_SIZE_");
    put_dword(action + key_challenge_action::CHALLENGE_SIZE, decryption_size);
    RUROZE_KEY_OWNER key = action_key(key_challenge_action_code(), "", "KEY_CHALLENGE");

    RUROZE_SECRET challenge = RUROZE_SECRET::zeroed(_4K_SIZE_);
    // The last 4 bytes are set aside for the checksum, so the filling stops short of them.
    const uint32_t words_end = decryption_size - 4;
    // Unit tests get a 16-bit counter in place of random data, so the plaintext is predictable:
    // offsets 0, 2 and 4 hold 0, 1 and 2.
    if (RUROZE_SETTING_MGR::is_unit_test()) {
        for (uint32_t at = 0; at + 2 <= words_end; at += 2)
            put_word(challenge.data() + at, static_cast<uint16_t>(at / 2));
    } else {
        for (uint32_t at = 0; at + 4 <= words_end; at += 4)
            put_dword(challenge.data() + at, PGM_COMMON::get_random_dword(false));
    }
    // The CRC length is in bits, hence the factor 8, and covers everything before the last dword.
    // Its complement is stored there, so it has to be computed after the filling and before the
    // encryption.
    const uint32_t crc = PGM_COMMON::msb_calculate_crc32(challenge.data(), 0, words_end * 8, block_4k::CRC_INITIAL,
                                                         block_4k::CRC_POLYNOMIAL, true);
    put_dword(challenge.data() + words_end, ~crc);

    uint32_t outdata_size = 0;
    // One call puts the key into the open slot and the IV into the action header, then releases
    // the plaintext and the key. The slot's copy of the key therefore has to be written before
    // key_block advances.
    const RUROZE_SECRET encrypted = encrypt_data(challenge, decryption_size, outdata_size, key, nullptr, nullptr,
                                                 key_block, action + key_challenge_action::AES_IV, true, false, true,
                                                 m_swizzle_format, m_update_swizzle_format);
    RUROZE_CHECK(outdata_size <= _4K_SIZE_, "outdata_size <= _4K_SIZE_");
    RUROZE_CHECK(!encrypted.empty(), "encrypted_data != NULL");
    unsigned char* data = append_block(new_section, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK);
    std::memcpy(data, encrypted.data(), outdata_size);
    --key_block_remaining_keys;
    key_block += KEY_BYTES;
}

// Makes sure the open key block has room for the encryption_count keys needed next, and returns
// the slot to write to. If there is too little room, it closes the block and opens another,
// updating key_block, key_block_key and the remaining count through the references.
unsigned char* RUROZE_BITSTREAM_ENCRYPTION::possible_create_key_info(BLOCKS& new_section, uint32_t encryption_count,
                                                                     unsigned char*& key_block,
                                                                     RUROZE_KEY_OWNER& key_block_key,
                                                                     uint32_t& key_block_remaining_keys,
                                                                     uint32_t section_key_count) {
    RUROZE_CHECK(key_block != nullptr, "key_block");
    RUROZE_CHECK(encryption_count > 0, "encryption_count > 0");
    RUROZE_CHECK(encryption_count <= section_key_count, "encryption_count <= section_key_count");
    // A block that can take all the keys the section still needs is never replaced. Otherwise only
    // the current need counts: with 3 slots free and 10 keys to come, a need of 2 stays here and a
    // need of 4 opens a new block.
    if (key_block_remaining_keys >= section_key_count) return key_block;
    RUROZE_CHECK(encryption_count < MAX_KEYS_PER_ACTION_BLOCK, "encryption_count < 32");
    if (key_block_remaining_keys >= encryption_count) return key_block;
    if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        const uint32_t level = KEY_INFO_LEVEL;
        ruroze_print_info_line(level, "Create Key Block ...");
        ruroze_print_info_line(level + 1, "Section remaining %d", static_cast<int>(section_key_count));
        ruroze_print_info_line(level + 1, "Key Block remaining %d", static_cast<int>(key_block_remaining_keys));
        ruroze_print_info_line(level + 1, "Current needed %d", static_cast<int>(encryption_count));
    }
    // The next key is made first because its bytes go into slot 0 of the block being closed. Its
    // label also takes m_dummy_key_index before the closing step increments it.
    RUROZE_KEY_OWNER next = action_key(keys_action_code(), "KEY", numbered("#", m_dummy_key_index));
    RUROZE_CHECK(next != nullptr, "key");
    RUROZE_CHECKF(key_block_remaining_keys < m_max_key_per_block && key_block_key != nullptr,
                  "Section key: %d, Remaining Key: %d, Current Key: %d, Block Key: %p",
                  static_cast<int>(section_key_count), static_cast<int>(key_block_remaining_keys),
                  static_cast<int>(encryption_count), static_cast<void*>(key_block_key.get()));
    // Closing releases the old key_block_key, and only then does the new block take over. next
    // keeps ownership until its IV is in the new header, and is moved into key_block_key last.
    update_and_encrypt_key_block(new_section, key_block, key_block_remaining_keys, key_block_key, next.get());
    key_block = create_key_info(new_section, key_block_remaining_keys, next.get());
    key_block_key = std::move(next);
    return key_block;
}

// Stores one action key in the current slot and releases the caller's key object. Both counts fall
// by one, so the remaining slots and the section's outstanding keys stay in step with the pointer.
// Room must already be there, since no new block is opened here.
void RUROZE_BITSTREAM_ENCRYPTION::update_key_block(unsigned char*& key_block, uint32_t& key_block_remaining_keys,
                                                   int& section_key_count, RUROZE_KEY_OWNER& key) {
    RUROZE_CHECK(key_block != nullptr, "key_block != NULL");
    RUROZE_CHECK(key_block_remaining_keys > 0, "key_block_remaining_keys > 0");
    RUROZE_CHECK(section_key_count > 0, "section_key_count > 0");
    std::memcpy(key_block, key->key, KEY_BYTES);
    key.reset();
    key_block += KEY_BYTES;
    --key_block_remaining_keys;
    --section_key_count;
}

// Closes the open key block: fills slot 0, encrypts the used slots, moves the result to the end of
// the block and completes the KEYS action header. A null next_key marks the end of the chain.
// key_block_key is released, and key_block still points into the closed block afterwards, so it
// must be replaced before another key is written.
void RUROZE_BITSTREAM_ENCRYPTION::update_and_encrypt_key_block(BLOCKS& new_section, unsigned char*& key_block,
                                                               uint32_t key_block_remaining_keys,
                                                               RUROZE_KEY_OWNER& key_block_key,
                                                               const RUROZE_KEY* next_key) {
    RUROZE_CHECK(key_block_remaining_keys < m_max_key_per_block && key_block_key != nullptr,
                 "key_block_remaining_keys < m_max_key_per_block && key_block_key != NULL");
    // Slot 0 is included, because create_key_info already took it off the remaining count. With a
    // maximum of 64 and five keys stored, 58 remain and 6 are used.
    const uint32_t used_key_count = m_max_key_per_block - key_block_remaining_keys;
    // The open key block: the last key-data block, right after its KEYS action.
    RUROZE_BITSTREAM_BLOCK* check_key_block = nullptr;
    RUROZE_BITSTREAM_BLOCK* keys_action_block = nullptr;
    // Walks backwards past later blocks, such as challenges, to the last key data block, then
    // requires the block just before it to be a KEYS action. The saved pointers into the vector
    // stay valid because nothing is appended in this method.
    for (auto s = new_section.rbegin(); s != new_section.rend() && keys_action_block == nullptr; ++s) {
        if (check_key_block == nullptr) {
            RUROZE_CHECK(s->type != RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, "check_key_block != NULL");
            if (s->type == RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK) check_key_block = &*s;
            continue;
        }
        RUROZE_CHECK(s->type == RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, "check_key_block == NULL");
        keys_action_block = &*s;
    }
    RUROZE_CHECK(keys_action_block != nullptr, "found_key_action");
    // Ties the caller's pointer and count to the block that was found: with 6 slots used, the
    // pointer must stand 192 bytes past the start of the data.
    RUROZE_CHECK(check_key_block->data == key_block - used_key_count * KEY_BYTES,
                 "check_key_block == (key_block - (used_key_count * 32))");
    unsigned char* slots = check_key_block->data;
    if (next_key != nullptr) {
        std::memcpy(slots, next_key->key, KEY_BYTES);
    } else {
        // The last block has no successor, so slot 0 gets a filler key made under a label of its
        // own. The slot is filled either way, and the key count means the same in every block.
        const RUROZE_KEY_OWNER random_key =
            action_key(keys_action_code(), "KEY", numbered("RANDOM DUMMY #", m_dummy_key_index));
        RUROZE_CHECK(random_key != nullptr && random_key->key_size == KEY_BYTES,
                     "random_key != NULL && random_key->key_size == 32");
        std::memcpy(slots, random_key->key, KEY_BYTES);
    }
    // Encryption works on a copy taken after slot 0 is filled, so the block itself can be wiped
    // before the ciphertext is written back.
    RUROZE_SECRET plain = RUROZE_SECRET::copy_of(slots, used_key_count * KEY_BYTES);
    uint32_t outdata_size = 0;
    const RUROZE_SECRET encrypted =
        encrypt_data(plain, used_key_count * KEY_BYTES, outdata_size, key_block_key, nullptr, nullptr, nullptr, nullptr,
                     false, false, true, m_swizzle_format, m_swizzle_format);
    RUROZE_CHECK(!encrypted.empty() && outdata_size > 0 && outdata_size <= _4K_SIZE_ && (outdata_size % 32) == 0,
                 "temp_key_block != NULL && outdata_size > 0 && outdata_size <= _4K_SIZE_ && (outdata_size % 32) == 0");
    // No plain key stays in the block.
    ruroze_wipe(slots, _4K_SIZE_);
    // The ciphertext ends flush with the block, and KEY_PADDING records the gap in front of it.
    // With 6 keys and no update ratio, 192 bytes start at offset 3904 of a 4096-byte block.
    std::memcpy(slots + _4K_SIZE_ - outdata_size, encrypted.data(), outdata_size);
    unsigned char* action = keys_action_block->data;
    // Both fields are zero from the block's creation until it is closed, so these checks stop a
    // second closing of the same block.
    RUROZE_CHECK(get_dword(action + keys_action::KEY_PADDING) == 0, "get_dword((*s).data + 8) == 0");
    put_dword(action + keys_action::KEY_PADDING, _4K_SIZE_ - outdata_size);
    RUROZE_CHECK(get_dword(action + keys_action::KEY_COUNT) == 0, "get_dword((*s).data + 12) == 0");
    put_dword(action + keys_action::KEY_COUNT, used_key_count);
    // Moves on only after both possible labels, the next key's and the filler's, have used the
    // current number, so the following block gets a new one.
    ++m_dummy_key_index;
}
