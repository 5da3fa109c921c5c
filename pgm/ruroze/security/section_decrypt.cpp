/*
 * Turns an encrypted section, held as a list of typed blocks, back into a plain one.
 * get_section_key comes first and unwraps the section key from the main descriptor into the key
 * list. decrypt_section_bitstream then walks the blocks once, drops the key and challenge blocks,
 * and passes finished data ranges to decrypt_dc01_bitstream. The key list ties these steps
 * together: keys are used from the front and erased after use, so blocks must be handled in their
 * stored order. Decrypting also edits the action block in place, because taking a vector out of an
 * action moves what follows it.
 */
#include <cstring>

#include "host/common/digest.h"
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
constexpr uint32_t ROUTING_WORD = 4;
constexpr uint32_t KEY_INFO_LEVEL = 3;  // below the section's own lines
constexpr uint32_t _2K_SIZE_ = 2048;
// Bits 16 to 30, which must be clear in a direct key select. The word 0x00010000 has bit 16 set,
// so it is not direct, and it lies above ROOT_FORM_MAX, so get_section_key rejects it.
constexpr uint32_t DIRECT_FORM_MASK = 0x7FFF0000;
// Root selects run from 1 to 0xFFFF. Zero fits neither form and is rejected as well.
constexpr uint32_t ROOT_FORM_MAX = 0xFFFF;
// The order matters: decrypt_section_bitstream compares entry i with block i of the section.
constexpr uint32_t HEAD_TYPES[] = {
    RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,      RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
    RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK,          RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK,
};

// The walk state; the names are those of its diagnostic message.
struct WALK {
    // Ranges of the current action block that are still to be decrypted. The front one is being
    // collected, and its block_count falls to zero as its data blocks arrive.
    std::vector<RUROZE_BITSTREAM_AES_INFO> aes_info;
    // Data blocks of the front range wait here, split by stream, until the range is complete,
    // because a stream is decrypted as one joined buffer.
    std::vector<RUROZE_BITSTREAM_BLOCK> dc0_block;
    std::vector<RUROZE_BITSTREAM_BLOCK> dc1_block;
    // Set by a keys action or a challenge action and reset by the data block that uses it, so it
    // is filled only between those two blocks.
    RUROZE_SECRET iv;
    // Start of the action block whose ranges are open. The block has already gone to the output
    // list by then, so this relies on its buffer staying at the same address.
    unsigned char* block_pointer = nullptr;
    // While this is non-zero the walk accepts nothing but a key data block.
    uint32_t key_to_read = 0;
    // Count of zero bytes in front of the encrypted keys. It keeps its last value after the keys
    // are read, which is why idle() does not look at it.
    uint32_t fill = 0;
    uint32_t data_to_challenge = 0;

    // True when no action is waiting for its data. Blocks that open a new step or stand alone are
    // accepted only in this state.
    bool idle() const {
        return aes_info.empty() && dc0_block.empty() && dc1_block.empty() && iv.empty() && block_pointer == nullptr &&
               key_to_read == 0 && data_to_challenge == 0;
    }
};

// The caller works out the condition; this adds the walk state to the failure message. For the
// vector and the action block it prints addresses, not contents.
void check_state(bool required, const WALK& walk, uint32_t type, size_t keys) {
    RUROZE_CHECKF(required,
                  "type: %08X, aes info: %d, dc0 block: %d, dc1 block: %d, iv: %p, block pointer: %p, key #%d, key to "
                  "read: %d, data to challenge: %d",
                  type, static_cast<int>(walk.aes_info.size()), static_cast<int>(walk.dc0_block.size()),
                  static_cast<int>(walk.dc1_block.size()), static_cast<void*>(walk.iv.data()),
                  static_cast<void*>(walk.block_pointer), static_cast<int>(keys), static_cast<int>(walk.key_to_read),
                  static_cast<int>(walk.data_to_challenge));
}

void info(const char* text) {
    ruroze_standalone_info(KEY_INFO_LEVEL, "%s", text);
}

uint32_t action_code(const char* name) {
    return get_enum_from_string("ACTION", name, false, nullptr);
}

}  // namespace

// Says how many bytes of a ciphertext buffer to hand to decrypt_data. In update mode the size is
// converted to the plaintext it can hold and then back to the ciphertext that this plaintext
// needs, so a tail that belongs to no plaintext is left out. Without update mode the whole buffer
// counts.
uint32_t RUROZE_BITSTREAM_ENCRYPTION::get_decryption_insize(uint32_t size) const {
    if (m_update_ratio == 0) return size;
    uint32_t count = 0;
    const uint32_t plain =
        RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(size, 2 * m_update_ratio, 256, count, true);
    return RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(plain, 2 * m_update_ratio, 256, count);
}

// Needs a 32-byte key and a 16-byte vector. The doubled update ratio is the same value the size
// helpers get, so both must change together or lengths and data no longer agree.
RUROZE_SECRET RUROZE_BITSTREAM_ENCRYPTION::decrypt_data(const unsigned char* ciphertext, uint32_t length,
                                                        const unsigned char* key, const unsigned char* iv,
                                                        uint32_t& plaintext_length, unsigned char first_swizzle,
                                                        unsigned char update_swizzle) const {
    plaintext_length = 0;
    unsigned char* plain =
        RUROZE_COMMON_ENCRYPTION::decrypt(RUROZE_COMMON_AES_CTR_MODE, ciphertext, length, key, 256, iv, IV_BYTES,
                                          plaintext_length, 2 * m_update_ratio, true, first_swizzle, update_swizzle);
    return ruroze_take_back(plain, plaintext_length, false);
}

// Leaves one key in the list on success. A root select with an empty key returns early, with the
// list empty and the descriptor unchanged. decrypt_section_bitstream fails on its first block
// without exactly one key, so a caller has to look at the list before going on.
void RUROZE_BITSTREAM_ENCRYPTION::get_section_key(BLOCKS& section, KEY_LIST& keys, const std::string& key,
                                                  const std::string& pass_phrase) {
    RUROZE_CHECK(section.size() > 2 && section.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                 "section.size() > 2 && section.front().type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK");
    RUROZE_CHECK(keys.empty(), "keys.size() == 0");
    unsigned char* data = section.front().data;
    const uint32_t word = get_dword(data + md::KEY_SELECT);
    const bool direct = (word & md::DIRECT_KEY_SELECT) != 0 && (word & DIRECT_FORM_MASK) == 0;
    const bool root = word >= 1 && word <= ROOT_FORM_MAX;
    RUROZE_CHECKF(direct || root, "Invalid AES root key select: 0x%08X", word);
    if (root && key.empty()) return;
    info(direct ? "Use section key directly" : "Decrypt section key with root key");
    const uint32_t ik_count = get_word(data + md::INTERMEDIATE_KEY_COUNT);
    RUROZE_CHECK(ik_count <= md::MAX_INTERMEDIATE_KEYS, "ik_count <= 20");
    // Key entries are stacked downwards from the vector field, which is itself the start of the
    // last entry. With ik_count 2 the chain starts two entries below the field and has three
    // entries; with 0 it starts at the field. The result must equal the offset stored in the
    // descriptor.
    const uint32_t address = md::KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR - md::KEY_ENTRY * ik_count;
    RUROZE_CHECK(address == get_word(data + md::KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET),
                 "address == DWORD(get_word(data + KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET))");
    RUROZE_SECRET current;
    uint32_t first_entry = address;
    if (direct) {
        // In the direct form the first entry holds a usable key behind its 16 vector bytes, so it
        // is copied as it stands and unwrapping begins one entry later. With ik_count 0 the loop
        // then does not run and this is the section key.
        current = RUROZE_SECRET::copy_of(data + address + IV_BYTES, KEY_BYTES);
        first_entry += md::KEY_ENTRY;
    } else {
        current = ruroze_take_back(RUROZE_COMMON_ENCRYPTION::get_key_for_decryption(key, pass_phrase, m_section_index),
                                   KEY_BYTES, false);
        if (md::passes_first_entry(word)) first_entry += md::KEY_ENTRY;
    }
    // An entry is a 16-byte vector followed by 32 encrypted key bytes, opened with the key found
    // in the step before. The bound is inclusive because the last entry starts at the vector
    // field; stopping earlier would yield an intermediate key.
    for (uint32_t entry = first_entry; entry <= md::KX_MAIN_DESCRIPTOR_INITIALIZATION_VECTOR; entry += md::KEY_ENTRY) {
        uint32_t decryption_data_size = 0;
        RUROZE_SECRET next = decrypt_data(data + entry + IV_BYTES, KEY_BYTES, current.data(), data + entry,
                                          decryption_data_size, m_swizzle_format, m_swizzle_format);
        RUROZE_CHECK(decryption_data_size == KEY_BYTES, "decryption_data_size == 32");
        current = std::move(next);
    }
    RUROZE_CHECK(!current.empty(), direct ? "section_key != NULL" : "root_key != NULL");
    keys.push_back(std::move(current));
    // The key area leaves the descriptor.
    put_dword(data + md::ENCRYPTION_MODE, 0);
    put_dword(data + md::ENCRYPTION_KEY_OFFSET, 0);
    // Starts at the first entry, so intermediate keys are wiped too. This has to come after the
    // loop, which reads its vectors and wrapped keys from the same area.
    std::memset(data + address, 0, md::KEY_AREA_END + 8 - address);
}

// Expects the list to hold just the section key and leaves it empty. The plain section is built in
// a separate list and swapped in at the end, after the final checks have passed.
void RUROZE_BITSTREAM_ENCRYPTION::decrypt_section_bitstream(BLOCKS& section, PGM_COMMON_XML_ENUM /*hash*/,
                                                            KEY_LIST& keys) {
    // Seven means the six head blocks plus at least one block of content.
    bool head = section.size() >= 7;
    for (size_t i = 0; head && i < std::size(HEAD_TYPES); ++i) head = section[i].type == HEAD_TYPES[i];
    RUROZE_CHECK(head,
                 "For an encrypted section bitstream, the first six block of data should be Main Descriptor, "
                 "Signature Descriptor, Keys Action, Key data, Key Challenge Action, Key Challenge Data");
    static const uint32_t KEYS_ACTION = action_code("KEYS_ACTION");
    static const uint32_t KEY_CHALLENGE_ACTION = action_code("KEY_CHALLENGE_ACTION");
    BLOCKS output;
    RUROZE_BLOCK_LIST_GUARD output_guard(output);
    WALK walk;
    // The guards are declared after walk, so they are destroyed before the lists they refer to.
    RUROZE_BLOCK_LIST_GUARD dc0_guard(walk.dc0_block);
    RUROZE_BLOCK_LIST_GUARD dc1_guard(walk.dc1_block);
    section_walk::TAKEN_BLOCKS taken(section);
    uint32_t last_type = 0;
    for (; taken.more(); taken.advance()) {
        RUROZE_BITSTREAM_BLOCK& block = taken.current();
        const unsigned char* data = block.data;
        last_type = block.type;
        switch (block.type) {
            case RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK:
            case RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK:
                check_state(walk.idle() && keys.size() == 1, walk, block.type, keys.size());
                taken.move_current(output);
                break;
            case RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK:
                // The one key left is the key that opens the key data block coming next. More than
                // one would mean that earlier ranges did not use up their keys.
                check_state(walk.idle() && keys.size() == 1, walk, block.type, keys.size());
                RUROZE_CHECK(get_dword(data) == KEYS_ACTION, "get_dword(section.front().data) == KEYS_ACTION");
                RUROZE_CHECK(get_dword(data + 4) == keys_action::SIZE, "get_dword(section.front().data + 4) == 32");
                walk.key_to_read = get_dword(data + keys_action::KEY_COUNT);
                RUROZE_CHECK(walk.key_to_read > 0 && walk.key_to_read <= m_max_key_per_block,
                             "number_of_key > 0 && number_of_key <= m_max_key_per_block");
                walk.fill = get_dword(data + keys_action::KEY_PADDING);
                // Copied, because the block's data is freed right away while the vector is needed
                // for the next block.
                walk.iv = RUROZE_SECRET::copy_of(data + keys_action::AES_IV, IV_BYTES);
                ruroze_free_block_data(block);
                break;
            case RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK:
                check_state(!walk.iv.empty() && walk.key_to_read != 0 && keys.size() == 1 && walk.aes_info.empty() &&
                                walk.dc0_block.empty() && walk.dc1_block.empty() && walk.block_pointer == nullptr &&
                                walk.data_to_challenge == 0,
                            walk, block.type, keys.size());
                // The vector and the key count go in by reference and are cleared by the call,
                // which returns the walk to idle.
                get_decryption_keys(data, walk.iv, walk.fill, walk.key_to_read, keys);
                ruroze_free_block_data(block);
                break;
            case RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK:
                check_state(walk.idle() && !keys.empty(), walk, block.type, keys.size());
                RUROZE_CHECK(get_dword(data) == KEY_CHALLENGE_ACTION,
                             "get_dword(section.front().data) == KEY_CHALLENGE_ACTION");
                RUROZE_CHECK(get_dword(data + 4) == key_challenge_action::SIZE,
                             "get_dword(section.front().data + 4) == 32");
                RUROZE_CHECK(get_dword(data + key_challenge_action::RESERVED) == 0,
                             "get_dword(section.front().data + 8) == 0");
                walk.data_to_challenge = get_dword(data + key_challenge_action::CHALLENGE_SIZE);
                RUROZE_CHECK(walk.data_to_challenge >= _2K_SIZE_ && walk.data_to_challenge <= _4K_SIZE_,
                             "number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_");
                walk.iv = RUROZE_SECRET::copy_of(data + key_challenge_action::AES_IV, IV_BYTES);
                ruroze_free_block_data(block);
                break;
            case RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK:
                check_state(!walk.iv.empty() && walk.data_to_challenge >= _2K_SIZE_ && !keys.empty() &&
                                walk.aes_info.empty() && walk.dc0_block.empty() && walk.dc1_block.empty() &&
                                walk.block_pointer == nullptr && walk.key_to_read == 0,
                            walk, block.type, keys.size());
                challenge_data(data, walk.iv, walk.data_to_challenge, keys);
                ruroze_free_block_data(block);
                break;
            case RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK:
                check_state(walk.idle(), walk, block.type, keys.size());
                RUROZE_CHECK(RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, &walk.aes_info) == 0,
                             "RUROZE_BITSTREAM_FORMAT::analyze_aes_info(section.front(), false, &aes_info) == 0");
                // An action block without encrypted ranges leaves the walk idle and is simply
                // passed on. Otherwise the following blocks must be the data of its ranges.
                if (!walk.aes_info.empty()) {
                    RUROZE_CHECK(!keys.empty(), "keys.size()");
                    walk.block_pointer = block.data;
                }
                taken.move_current(output);
                break;
            default:
                if (section_walk::is_plain_type(block.type)) {
                    check_state(walk.idle(), walk, block.type, keys.size());
                    taken.move_current(output);
                    break;
                }
                RUROZE_CHECKF(!walk.aes_info.empty(), "Block %d: Unknown encryption flow, type %08X",
                              static_cast<int>(taken.index()), block.type);
                RUROZE_CHECKF(
                    walk.block_pointer != nullptr && !keys.empty() && walk.iv.empty() && walk.key_to_read == 0 &&
                        walk.data_to_challenge == 0,
                    "type: %08X, aes info: %d, dc0 block: %d, dc1 block: %d, iv: %p, key #%d, key to read: %d, "
                    "data to challenge: %d",
                    block.type, static_cast<int>(walk.aes_info.size()), static_cast<int>(walk.dc0_block.size()),
                    static_cast<int>(walk.dc1_block.size()), static_cast<void*>(walk.iv.data()),
                    static_cast<int>(keys.size()), static_cast<int>(walk.key_to_read),
                    static_cast<int>(walk.data_to_challenge));
                RUROZE_CHECK(walk.aes_info.front().block_count > 0, "aes_info.front().block_count > 0");
                section_walk::collect_data_block(taken, walk.aes_info.front(), walk.dc0_block, walk.dc1_block);
                // The range is complete, so its streams are decrypted and the range is dropped.
                // With several ranges in one action block, block_pointer stays set until the last
                // of them is done.
                if (walk.aes_info.front().block_count == 0) {
                    decrypt_dc01_bitstream(output, walk.dc0_block, walk.dc1_block, walk.aes_info, keys,
                                           walk.block_pointer);
                    RUROZE_CHECK(walk.dc0_block.empty() && walk.dc1_block.empty(),
                                 "dc0_block.size() == 0 && dc1_block.size() == 0");
                    if (walk.aes_info.empty()) walk.block_pointer = nullptr;
                }
        }
    }
    // The remaining key is slot 0 of the last key block, which had no further key block to open.
    // Any other count means that keys and streams did not pair up.
    check_state(walk.idle() && keys.size() == 1, walk, last_type, keys.size());
    keys.clear();
    taken.all_taken();
    section.swap(output);
    // Released only after the swap, so until then a failed check finds the output list still under
    // its guard.
    output_guard.release();
}

// Replaces the single key in the list by the keys of one key block. A count of one is refused,
// since slot 0 is kept for the next key block and nothing would be left to use.
void RUROZE_BITSTREAM_ENCRYPTION::get_decryption_keys(const unsigned char* data, RUROZE_SECRET& iv, uint32_t fill,
                                                      uint32_t& number_of_key, KEY_LIST& keys) const {
    RUROZE_CHECK(!iv.empty() && number_of_key > 1 && number_of_key <= m_max_key_per_block && keys.size() == 1,
                 "iv != NULL && number_of_key > 1 && number_of_key <= m_max_key_per_block && keys.size() == 1");
    info("Retrieve keys ...");
    uint32_t count = 0;
    const uint32_t encryption_size = RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(
        number_of_key * KEY_BYTES, 2 * m_update_ratio, 256, count);
    // The encrypted keys sit at the end of the 4K block behind the zero fill: an encryption size
    // of 1024 needs a fill of 3072. The sum is taken in 64 bits so that a huge fill from the file
    // cannot wrap round to 4096.
    RUROZE_CHECKF(static_cast<uint64_t>(fill) + encryption_size == _4K_SIZE_,
                  "Padding size (%d) + Encryption size (%d) == 4K", static_cast<int>(fill),
                  static_cast<int>(encryption_size));
    for (uint32_t i = 0; i < fill; ++i) RUROZE_CHECK(data[i] == 0, "data[i] == 0");
    uint32_t decryption_data_size = 0;
    const RUROZE_SECRET plain = decrypt_data(data + fill, encryption_size, keys.front().data(), iv.data(),
                                             decryption_data_size, m_swizzle_format, m_swizzle_format);
    RUROZE_CHECK(decryption_data_size > 0 && decryption_data_size <= _4K_SIZE_ && (decryption_data_size % 32) == 0,
                 "decryption_data_size > 0 && decryption_data_size <= _4K_SIZE_ && (decryption_data_size % 32) == 0");
    RUROZE_CHECK((number_of_key * KEY_BYTES) == decryption_data_size, "(number_of_key * 32) == decryption_data_size");
    // The old key has done its work in decrypt_data and may go now. With four slots the new order
    // is 1, 2, 3, 0: in the first key block the challenge uses 1, two streams use 2 and 3, and 0
    // remains.
    keys.clear();
    // Slot 0, the next key block's key, comes last: the walk takes keys from the front.
    for (uint32_t slot = 1; slot < number_of_key; ++slot)
        keys.push_back(RUROZE_SECRET::copy_of(plain.data() + slot * KEY_BYTES, KEY_BYTES));
    keys.push_back(RUROZE_SECRET::copy_of(plain.data(), KEY_BYTES));
    iv.reset();
    number_of_key = 0;
}

// Proves that the front key is right before any range is decrypted, by checking a CRC inside the
// decrypted challenge block. The key is used up by this and erased.
void RUROZE_BITSTREAM_ENCRYPTION::challenge_data(const unsigned char* data, RUROZE_SECRET& iv,
                                                 uint32_t& number_of_challenge_data, KEY_LIST& keys) const {
    RUROZE_CHECK(
        !iv.empty() && number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_ && !keys.empty(),
        "iv != NULL && number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_ && "
        "keys.size() > 0");
    info("Key Challenge ...");
    uint32_t length = 0;
    const RUROZE_SECRET plain = decrypt_data(data, get_decryption_insize(_4K_SIZE_), keys.front().data(), iv.data(),
                                             length, m_swizzle_format, m_update_swizzle_format);
    RUROZE_CHECKF(length >= number_of_challenge_data,
                  "Expected challenge data size to be at least %d Bytes, but found %d",
                  static_cast<int>(number_of_challenge_data), static_cast<int>(length));
    // A byte count, despite its name: the bytes before the stored CRC. For 4096 challenge bytes
    // the CRC covers 4092 bytes, passed as 32736 bits, and is read from offset 4092.
    const uint32_t words = number_of_challenge_data - 4;
    const uint32_t expected = ~PGM_COMMON::msb_calculate_crc32(plain.data(), 0, words * 8, block_4k::CRC_INITIAL,
                                                               block_4k::CRC_POLYNOMIAL, true);
    const uint32_t stored = get_dword(plain.data() + words);
    RUROZE_CHECKF(stored == expected,
                  "Fail to challenge the data because CRC mismatch: 0x%08X (file CRC) vs 0x%08X (expected CRC)", stored,
                  expected);
    keys.erase(keys.begin());
    iv.reset();
    number_of_challenge_data = 0;
}

// Decrypts the finished front range, DC0 before DC1, which is the order in which the keys were
// stored. Then it puts the blocks back in sequence and drops the range.
void RUROZE_BITSTREAM_ENCRYPTION::decrypt_dc01_bitstream(BLOCKS& section, BLOCKS& dc0_blocks, BLOCKS& dc1_blocks,
                                                         AES_INFOS& aes_info, KEY_LIST& keys,
                                                         unsigned char* block_pointer) {
    RUROZE_CHECK(!aes_info.empty() && aes_info.front().block_count == 0,
                 "aes_info.size() > 0 && aes_info.front().block_count == 0");
    RUROZE_CHECK(!keys.empty(), "keys.size() > 0");
    uint32_t dc0_aes_offset = 0;
    uint32_t dc1_aes_offset = 0;
    get_dc01_aes_offset_info(aes_info, dc0_aes_offset, dc1_aes_offset, dc0_blocks, dc1_blocks);
    const bool had_dc0 = !dc0_blocks.empty();
    if (had_dc0) {
        RUROZE_CHECK(dc0_aes_offset != 0 && !keys.empty(), "dc0_aes_offset != 0 && keys.size() > 0");
        // dc1_aes_offset goes in by reference: removing the DC0 vector moves the DC1 vector 16
        // bytes down, and the second call must look for it there.
        decrypt_dc_bitstream(dc0_blocks, dc0_aes_offset, dc1_aes_offset, aes_info, keys, block_pointer, false, true);
    } else {
        // A stream without blocks must have a zero offset, so a vector without data is rejected.
        RUROZE_CHECK(dc0_aes_offset == 0, "dc0_aes_offset == 0");
    }
    if (!dc1_blocks.empty()) {
        RUROZE_CHECK(dc1_aes_offset != 0 && !keys.empty(), "dc1_aes_offset != 0 && keys.size() > 0");
        decrypt_dc_bitstream(dc1_blocks, dc1_aes_offset, dc0_aes_offset, aes_info, keys, block_pointer, had_dc0, false);
    } else {
        RUROZE_CHECK(dc1_aes_offset == 0, "dc1_aes_offset == 0");
    }
    section_walk::merge_streams(section, dc0_blocks, dc1_blocks, aes_info.front().pointer);
    aes_info.erase(aes_info.begin());
}

// Decrypts one stream, replaces its blocks and takes its vector out of the action. Everything that
// depends on positions in the action block is then adjusted: sizes, the other stream's offset and
// the pointers of later ranges.
void RUROZE_BITSTREAM_ENCRYPTION::decrypt_dc_bitstream(BLOCKS& blocks, uint32_t current_aes_offset,
                                                       uint32_t& possible_aes_offset_update, AES_INFOS& aes_info,
                                                       KEY_LIST& keys, unsigned char* block_addr, bool second_stream,
                                                       bool is_dc0) {
    RUROZE_CHECK(!keys.empty(), "keys.size()");
    RUROZE_CHECK(current_aes_offset != 0, "current_aes_offset != 0");
    RUROZE_CHECK(block_addr != nullptr, "block_addr != NULL");
    RUROZE_CHECK(!blocks.empty() && !aes_info.empty(), "blocks.size() > 0 && aes_info.size() > 0");
    // Both streams share one flag word in the action. The first stream must find it at 1 and
    // clears it below, so a second stream must find 0.
    const auto [action, action_size, prev_size] =
        section_walk::stream_action(aes_info, block_addr, current_aes_offset, second_stream ? 0 : 1);
    const auto original_blocks = static_cast<uint32_t>(blocks.size());
    uint32_t size = 0;
    RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_INVALID_BITSTREAM_BLOCK;
    const RUROZE_SECRET joined = linearize_block_data(
        blocks, static_cast<RUROZE_BISTREAM_DATA_TYPE>(aes_info.front().data_type), size, type, false, is_dc0);
    uint32_t out_size = 0;
    // The vector is read straight from the action, so this must run before the moves below
    // overwrite it.
    const RUROZE_SECRET plain =
        decrypt_data(joined.data(), get_decryption_insize(size), keys.front().data(), action + current_aes_offset,
                     out_size, m_swizzle_format, m_update_swizzle_format);
    if (m_update_ratio == 0) {
        RUROZE_CHECK(!plain.empty() && out_size > 0 && (out_size % _4K_SIZE_) == 0,
                     "outdata != NULL && outdata_size > 0 && (outdata_size % _4K_SIZE_) == 0");
    } else {
        RUROZE_CHECK(!plain.empty() && out_size > 0, "outdata != NULL && outdata_size > 0");
    }
    section_walk::cut_into_blocks(blocks, plain.data(), out_size, type);
    put_dword(action + 20, 0);
    uint32_t shrink = 0;
    if (get_dword(action) == section_walk::sector_group_code()) {
        const uint32_t original_total_block = get_dword(action + sector_group_action::BLOCK_COUNT);
        const uint32_t new_total_block = original_total_block - original_blocks + static_cast<uint32_t>(blocks.size());
        RUROZE_CHECK(new_total_block <= original_total_block, "new_total_block <= original_total_block");
        // Fewer blocks may need fewer routing words, and the action then shrinks by one word on
        // top of the vector.
        shrink = ROUTING_WORD *
                 (section_walk::routing_words(original_total_block) - section_walk::routing_words(new_total_block));
        RUROZE_CHECK(shrink == 0 || shrink == ROUTING_WORD, "extra_routing == 0 || extra_routing == 4");
        put_dword(action + sector_group_action::BLOCK_COUNT, new_total_block);
    }
    const uint32_t iv_at = prev_size + current_aes_offset;
    const uint32_t action_end = prev_size + action_size;
    if (shrink == 0) {
        // Closes the 16-byte gap for the rest of the block. With the vector at 320, the 3760 bytes
        // from 336 onwards move down to 320.
        std::memmove(block_addr + iv_at, block_addr + iv_at + IV_BYTES, _4K_SIZE_ - iv_at - IV_BYTES);
    } else {
        RUROZE_CHECK(action_size > current_aes_offset, "action_size > current_aes_offset");
        RUROZE_CHECK(action_end <= _4K_SIZE_, "k < _4K_SIZE_");
        // The rest of the action moves first. The second move lands on the end of the old action,
        // and in the other order it would overwrite bytes that have not moved yet. It also covers
        // the routing word that is no longer needed.
        std::memmove(block_addr + iv_at, block_addr + iv_at + IV_BYTES, action_end - iv_at - IV_BYTES);
        std::memmove(block_addr + action_end - IV_BYTES - shrink, block_addr + action_end, _4K_SIZE_ - action_end);
    }
    std::memset(block_addr + _4K_SIZE_ - IV_BYTES - shrink, 0, IV_BYTES + shrink);
    put_dword(action + 4, action_size - IV_BYTES - shrink);
    if (possible_aes_offset_update != 0) {
        RUROZE_CHECK(possible_aes_offset_update > IV_BYTES && (possible_aes_offset_update % 4) == 0,
                     "possible_aes_offset_update > 16 && (possible_aes_offset_update % 4) == 0");
        // Only the vector counts here, because the routing words lie at the end of the action,
        // behind the vectors.
        possible_aes_offset_update -= IV_BYTES;
    }
    // Later ranges point into actions of the same block that have just moved down. The front
    // range's action keeps its start, so the loop begins at 1.
    for (size_t i = 1; i < aes_info.size(); ++i) aes_info[i].pointer -= IV_BYTES + shrink;
    check_remaining_actions(block_addr + prev_size, _4K_SIZE_ - prev_size);
    keys.erase(keys.begin());
}
