/*
 * Encrypts a plain section and holds the helpers that both directions share.
 * encrypt_section_bitstream walks the blocks, wraps the section key into the main descriptor, adds
 * key blocks and gathers the data blocks of a range by stream. A finished range goes through
 * encrypt_dc01_bitstream and encrypt_dc_bitstream, which encrypt the streams and insert their
 * vectors into the action, and merge_streams then restores a single block sequence. The new keys
 * are stored in the current key block in the order of use, which is the order the decrypting walk
 * relies on. The action block is edited in place throughout, so sizes, offsets and range pointers
 * must be updated together.
 */
#include <algorithm>
#include <cstring>

#include <string>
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

constexpr uint32_t IV_BYTES = 16;
constexpr uint32_t ROUTING_WORD = 4;
constexpr uint32_t KEY_INFO_LEVEL = 3;  // below the section's own lines

// Rounds up to a multiple of unit: 9000 with unit 16 gives 9008, and 9008 stays as it is. Zero
// stays zero.
uint32_t round_up(uint32_t value, uint32_t unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace

// Types that both walks copy through unchanged. They may stand only between ranges: both walks
// fail if one turns up while a range still waits for data.
bool section_walk::is_plain_type(RUROZE_BISTREAM_BLOCK_TYPE type) {
    return type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK ||
           type == RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK || type == RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK ||
           type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK;
}

// Accepts zero, all ones and the powers of two up to 64; a value such as 3 fails.
void section_walk::check_cnoc_scrambling(uint32_t value) {
    constexpr uint32_t VALUES[] = {0, 0xFFFFFFFF, 1, 2, 4, 8, 16, 32, 64};
    RUROZE_CHECK(
        std::find(std::begin(VALUES), std::end(VALUES), value) != std::end(VALUES),
        "m_cnoc_scrambling == 0 || m_cnoc_scrambling == 0xFFFFFFFF || m_cnoc_scrambling == 1 || "
        "m_cnoc_scrambling == 2 || m_cnoc_scrambling == 4 || m_cnoc_scrambling == 8 || m_cnoc_scrambling == 16 "
        "|| m_cnoc_scrambling == 32 || m_cnoc_scrambling == 64");
}

uint32_t section_walk::sector_group_code() {
    // Looked up by name on the first call and kept for later ones.
    static const uint32_t CODE = get_enum_from_string("ACTION", "SECTOR_GROUP_ACTION", false, nullptr);
    return CODE;
}

// Rounds up, so a single block already needs a whole word and zero blocks need none.
uint32_t section_walk::routing_words(uint32_t blocks) {
    return (blocks + sector_group_action::ROUTING_BLOCKS_PER_WORD - 1) / sector_group_action::ROUTING_BLOCKS_PER_WORD;
}

namespace {

// The stream list of the front range that a data block belongs to; every check comes before the
// block moves.
std::vector<RUROZE_BITSTREAM_BLOCK>& stream_of(const RUROZE_BITSTREAM_AES_INFO& range,
                                               const RUROZE_BITSTREAM_BLOCK& block,
                                               std::vector<RUROZE_BITSTREAM_BLOCK>& dc0_block,
                                               std::vector<RUROZE_BITSTREAM_BLOCK>& dc1_block) {
    switch (range.data_type) {
        // Configuration data is the one kind that may fill both streams within a range, so neither
        // list has to be empty here.
        case RUROZE_BITSTREAM_CONFIG_DATA:
            if (block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK) return dc0_block;
            RUROZE_CHECK(block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,
                         "section.front().type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK");
            return dc1_block;
        case RUROZE_BITSTREAM_SETUP_DATA:
            // Setup data belongs to one stream per range. Whichever stream comes first fixes it,
            // and a block of the other stream then fails.
            if (block.type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK) {
                RUROZE_CHECK(dc1_block.empty(), "dc1_block.size() == 0");
                return dc0_block;
            }
            RUROZE_CHECK(block.type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK,
                         "section.front().type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK");
            RUROZE_CHECK(dc0_block.empty(), "dc0_block.size() == 0");
            return dc1_block;
        // This kind of data exists only for the DC0 stream.
        case RUROZE_BITSTREAM_HPS_DATA:
            RUROZE_CHECK(block.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK,
                         "section.front().type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK");
            RUROZE_CHECK(dc1_block.empty(), "dc1_block.size() == 0");
            return dc0_block;
        default: RUROZE_FAIL("aes_info.front().data_type == RUROZE_BITSTREAM_HPS_DATA");
    }
}

}  // namespace

// The caller must have checked that block_count is above zero, or the unsigned count would wrap.
// It is lowered after the move, so a block refused by stream_of leaves the count as it was.
void section_walk::collect_data_block(TAKEN_BLOCKS& taken, RUROZE_BITSTREAM_AES_INFO& range,
                                      std::vector<RUROZE_BITSTREAM_BLOCK>& dc0_block,
                                      std::vector<RUROZE_BITSTREAM_BLOCK>& dc1_block) {
    taken.move_current(stream_of(range, taken.current(), dc0_block, dc1_block));
    --range.block_count;
}

// Appends both streams to the section by turns, DC0 first, and then whatever is left of the longer
// one. For a sector group action it also rewrites the routing bits, where a set bit marks a DC1
// block. Three DC0 and two DC1 blocks give the order 0, 1, 0, 1, 0, so bits 1 and 3 are set and
// the first byte is 0x0A.
void section_walk::merge_streams(std::vector<RUROZE_BITSTREAM_BLOCK>& section,
                                 std::vector<RUROZE_BITSTREAM_BLOCK>& dc0_blocks,
                                 std::vector<RUROZE_BITSTREAM_BLOCK>& dc1_blocks, unsigned char* action) {
    const size_t original_block_size = section.size();
    const auto total = static_cast<uint32_t>(dc0_blocks.size() + dc1_blocks.size());
    unsigned char* routing = nullptr;
    if (get_dword(action) == sector_group_code()) {
        // The routing words are the last words of the action, found by counting back from its end.
        // The size field must therefore already include the vectors and any added or dropped
        // routing word, so this runs after the streams have been processed.
        routing = action + get_dword(action + 4) - ROUTING_WORD * routing_words(total);
        std::memset(routing, 0, ROUTING_WORD * routing_words(total));
    }
    // Counts positions within this range, not within the section, since the routing bits start
    // afresh for an action.
    uint32_t index = 0;
    size_t dc0 = 0;
    size_t dc1 = 0;
    while (dc0 < dc0_blocks.size() || dc1 < dc1_blocks.size()) {
        if (dc0 < dc0_blocks.size()) {
            section.push_back(dc0_blocks[dc0++]);
            ++index;
        }
        if (dc1 < dc1_blocks.size()) {
            section.push_back(dc1_blocks[dc1++]);
            if (routing != nullptr) routing[index / 8] |= static_cast<unsigned char>(1U << (index % 8));
            ++index;
        }
    }
    if (routing != nullptr) RUROZE_CHECK(index > 0, "index");
    dc0_blocks.clear();
    dc1_blocks.clear();
    RUROZE_CHECK(section.size() > original_block_size, "section.size() > original_block_size");
    // Written for every kind of action. For sector groups the count was already kept up to date
    // per stream; for the others this is where a changed number of blocks gets recorded.
    put_dword(action + sector_group_action::BLOCK_COUNT, static_cast<uint32_t>(section.size() - original_block_size));
}

// Builds the encrypted section in a new list and swaps it in at the end. The hash argument is only
// checked to be one of the two accepted values. section_key_count must not be negative, because it
// is later converted to an unsigned number.
void RUROZE_BITSTREAM_ENCRYPTION::encrypt_section_bitstream(BLOCKS& section, PGM_COMMON_XML_ENUM hash,
                                                            RUROZE_KEY_OWNER& key, int& section_key_count,
                                                            const RUROZE_KEY_CHAIN& zek_keys) {
    RUROZE_CHECK(section.size() >= 2 && section.at(0).type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK &&
                     section.at(1).type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
                 "section.size() >= 2 && section.at(0).type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK && "
                 "section.at(1).type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK");
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384");
    RUROZE_CHECK(key != nullptr && section_key_count >= 0, "key_block_key != NULL && section_key_count >= 0");
    BLOCKS new_section;
    RUROZE_BLOCK_LIST_GUARD new_guard(new_section);
    BLOCKS dc0_block;
    BLOCKS dc1_block;
    RUROZE_BLOCK_LIST_GUARD dc0_guard(dc0_block);
    RUROZE_BLOCK_LIST_GUARD dc1_guard(dc1_block);
    AES_INFOS aes_info;
    unsigned char* block_pointer = nullptr;
    unsigned char* key_block = nullptr;
    uint32_t key_block_remaining_keys = 0;
    uint32_t block_index = 0;
    section_walk::TAKEN_BLOCKS taken(section);
    for (; taken.more(); taken.advance(), ++block_index) {
        RUROZE_CHECK(section_key_count >= 0, "section_key_count >= 0");
        RUROZE_BITSTREAM_BLOCK& block = taken.current();
        const bool data_block = block.type != RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK &&
                                block.type != RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK &&
                                block.type != RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK &&
                                !section_walk::is_plain_type(block.type);
        // Anything that is not range data must find all earlier ranges finished. Otherwise the
        // blocks still being collected would end up behind a block they belong in front of.
        if (!data_block) {
            RUROZE_CHECKF(aes_info.empty() && dc0_block.empty() && dc1_block.empty() && block_pointer == nullptr,
                          "type: %08X, aes info: %d, dc0 block: %d, dc1 block: %d, block pointer: %p", block.type,
                          static_cast<int>(aes_info.size()), static_cast<int>(dc0_block.size()),
                          static_cast<int>(dc1_block.size()), static_cast<void*>(block_pointer));
        }
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            encrypt_section_key(block, key, zek_keys);
            taken.move_current(new_section);
        } else if (block.type == RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK) {
            // The descriptor moves first, so that the key and challenge blocks follow it directly.
            // decrypt_section_bitstream insists on finding them in this place.
            taken.move_current(new_section);
            ruroze_standalone_info(KEY_INFO_LEVEL, "First Key Block ...");
            key_block = create_key_info(new_section, key_block_remaining_keys, key.get());
            create_key_challenge(new_section, key_block, key_block_remaining_keys);
        } else if (section_walk::is_plain_type(block.type)) {
            taken.move_current(new_section);
        } else if (block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) {
            const uint32_t iv_count = RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, &aes_info);
            if (aes_info.empty()) {
                RUROZE_CHECK(iv_count == 0, "iv_count == 0");
            } else {
                RUROZE_CHECK(iv_count > 0 && (iv_count % 16) == 0, "iv_count > 0 && (iv_count % 16) == 0");
                // iv_count is in bytes, so 32 means two vectors and thus two keys. This comes
                // before the action block moves to the new list, because a key block may only
                // stand ahead of an action: the decrypting walk refuses one between an action and
                // its data.
                key_block =
                    possible_create_key_info(new_section, iv_count / 16, key_block, key, key_block_remaining_keys,
                                             static_cast<uint32_t>(section_key_count));
                // The ranges' pointers and this one refer to the action block's buffer, which is
                // still edited after the block has moved to the new list.
                block_pointer = block.data;
            }
            taken.move_current(new_section);
        } else {
            // A type that is not handled above is taken for range data, so it is an error when no
            // range is open.
            RUROZE_CHECKF(!aes_info.empty(), "Block %d: Unknown encryption flow, type %08X",
                          static_cast<int>(block_index), block.type);
            RUROZE_CHECK(aes_info.front().block_count > 0 && block_pointer != nullptr,
                         "aes_info.front().block_count > 0 && block_pointer != NULL");
            section_walk::collect_data_block(taken, aes_info.front(), dc0_block, dc1_block);
            if (aes_info.front().block_count == 0) {
                std::vector<RUROZE_KEY_OWNER> keys;
                // The action code is passed by value, so it stays usable although the range it
                // comes from is erased during the call.
                encrypt_dc01_bitstream(new_section, dc0_block, dc1_block, aes_info, aes_info.front().action_code,
                                       block_pointer, keys);
                RUROZE_CHECK(dc0_block.empty() && dc1_block.empty(), "dc0_block.size() == 0 && dc1_block.size() == 0");
                RUROZE_CHECK(!keys.empty(), "keys.size() > 0");
                // DC0's key comes before DC1's, the same order in which decrypting takes keys from
                // the front of its list.
                for (RUROZE_KEY_OWNER& k : keys)
                    update_key_block(key_block, key_block_remaining_keys, section_key_count, k);
                if (aes_info.empty()) block_pointer = nullptr;
            }
        }
    }
    // Comes after the loop because the current key block keeps receiving keys up to the last
    // range.
    update_and_encrypt_key_block(new_section, key_block, key_block_remaining_keys, key, nullptr);
    taken.all_taken();
    section.swap(new_section);
    new_guard.release();
}

// Encrypts the finished front range and returns the keys it used, DC0's first. The list must be
// empty on entry, as the caller stores whatever it contains in the key block.
void RUROZE_BITSTREAM_ENCRYPTION::encrypt_dc01_bitstream(BLOCKS& section, BLOCKS& dc0_blocks, BLOCKS& dc1_blocks,
                                                         AES_INFOS& aes_info, uint32_t action_code,
                                                         unsigned char* block_pointer,
                                                         std::vector<RUROZE_KEY_OWNER>& keys) {
    RUROZE_CHECK(block_pointer != nullptr, "block_pointer != NULL");
    RUROZE_CHECK(keys.empty(), "keys.size() == 0");
    uint32_t dc0_aes_offset = 0;
    uint32_t dc1_aes_offset = 0;
    // For configuration data both offsets come from the action, and a stream without blocks must
    // have zero there. The checks below enforce this for both streams.
    get_dc01_aes_offset_info(aes_info, dc0_aes_offset, dc1_aes_offset, dc0_blocks, dc1_blocks);
    const uint32_t data_type = aes_info.front().data_type;
    const bool had_dc0 = !dc0_blocks.empty();
    if (had_dc0) {
        RUROZE_CHECK(data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA ||
                         data_type == RUROZE_BITSTREAM_HPS_DATA,
                     "aes_info.front().data_type == RUROZE_BITSTREAM_CONFIG_DATA || aes_info.front().data_type == "
                     "RUROZE_BITSTREAM_SETUP_DATA || aes_info.front().data_type == RUROZE_BITSTREAM_HPS_DATA");
        RUROZE_CHECK(dc0_aes_offset != 0, "dc0_aes_offset != 0");
        // The running index makes the label differ from stream to stream, for example DC0 #0 and
        // then DC0 #1 if counting starts at zero. It moves on only after the stream has been
        // encrypted.
        RUROZE_KEY_OWNER key = action_key(action_code, "", "DC0 #" + std::to_string(m_dc0_key_index));
        RUROZE_CHECK(key != nullptr, "key");
        // dc1_aes_offset is raised by this call, because the DC0 vector is inserted ahead of the
        // place where the DC1 vector belongs.
        encrypt_dc_bitstream(dc0_blocks, key, dc0_aes_offset, dc1_aes_offset, block_pointer, aes_info, false, true);
        keys.push_back(std::move(key));
        ++m_dc0_key_index;
    } else {
        RUROZE_CHECK(dc0_aes_offset == 0, "dc0_aes_offset == 0");
    }
    if (!dc1_blocks.empty()) {
        RUROZE_CHECK(data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA,
                     "aes_info.front().data_type == RUROZE_BITSTREAM_CONFIG_DATA || aes_info.front().data_type == "
                     "RUROZE_BITSTREAM_SETUP_DATA");
        RUROZE_CHECK(dc1_aes_offset != 0, "dc1_aes_offset != 0");
        RUROZE_KEY_OWNER key = action_key(action_code, "", "DC1 #" + std::to_string(m_dc1_key_index));
        RUROZE_CHECK(key != nullptr, "key");
        // had_dc0 tells the call whether the flag word was already set by the other stream of this
        // range.
        encrypt_dc_bitstream(dc1_blocks, key, dc1_aes_offset, dc0_aes_offset, block_pointer, aes_info, had_dc0, false);
        keys.push_back(std::move(key));
        ++m_dc1_key_index;
    } else {
        RUROZE_CHECK(dc1_aes_offset == 0, "dc1_aes_offset == 0");
    }
    // The streams are merged while the front range still exists, since its pointer leads to the
    // action to be updated. The later ranges were already shifted by the stream calls.
    section_walk::merge_streams(section, dc0_blocks, dc1_blocks, aes_info.front().pointer);
    aes_info.erase(aes_info.begin());
}

// Locates the action of the front range and checks its flag word against the state the caller
// expects. When encrypting, the first stream expects 0 and the second 1; when decrypting it is the
// other way round. A section run through the wrong direction therefore fails here.
section_walk::STREAM_ACTION section_walk::stream_action(const std::vector<RUROZE_BITSTREAM_AES_INFO>& aes_info,
                                                        unsigned char* block_addr, uint32_t current_aes_offset,
                                                        uint32_t aes_word) {
    STREAM_ACTION found{};
    uint32_t remaining_size = 0;
    uint32_t remaining_action_size = 0;
    found.action =
        RUROZE_BITSTREAM_ENCRYPTION::get_action_info(aes_info, block_addr, current_aes_offset, found.action_size,
                                                     found.prev_size, remaining_size, remaining_action_size);
    if (aes_word == 1) {
        RUROZE_CHECK(get_dword(found.action + 20) == 1, "get_dword(action_pointer + 20) == 1");
    } else {
        RUROZE_CHECK(get_dword(found.action + 20) == 0, "get_dword(action_pointer + 20) == 0");
    }
    // From the vector's offset to the end of the 4K block there must be space for 16 bytes.
    RUROZE_CHECK(remaining_size >= IV_BYTES, "remaining_size >= 16");
    return found;
}

// Appends newly allocated 4K blocks to the list, which linearize_block_data has emptied before.
// With 9000 bytes there are three blocks, and the last one receives 808 bytes. A size of zero adds
// nothing.
void section_walk::cut_into_blocks(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, const unsigned char* data,
                                   uint32_t size, RUROZE_BISTREAM_BLOCK_TYPE type) {
    for (uint32_t at = 0; at < size; at += _4K_SIZE_) {
        RUROZE_BITSTREAM_BLOCK block;
        block.size = _4K_SIZE_;
        block.data = ruroze_new_block_data(_4K_SIZE_);
        block.set_type(type);
        std::memcpy(block.data, data + at, std::min(_4K_SIZE_, size - at));
        blocks.push_back(block);
    }
}

// Opens a 16-byte gap for the vector and, if asked, space for one more routing word at the end of
// the action. The caller must have checked that the end of the block is zero, because those bytes
// are pushed out. The gap keeps its old contents until the caller writes the vector.
void section_walk::make_room(unsigned char* block_addr, unsigned char* action, uint32_t action_size,
                             uint32_t current_aes_offset, uint32_t extra_routing) {
    const uint32_t prev_size = static_cast<uint32_t>(action - block_addr);
    const uint32_t action_end = prev_size + action_size;
    const uint32_t insert = prev_size + current_aes_offset;
    if (extra_routing == 0) {
        std::memmove(block_addr + insert + IV_BYTES, block_addr + insert, _4K_SIZE_ - IV_BYTES - insert);
        return;
    }
    const uint32_t grow = IV_BYTES + extra_routing;
    // What follows the action moves up by the vector and the routing word.
    std::memmove(block_addr + action_end + grow, block_addr + action_end, _4K_SIZE_ - grow - action_end);
    std::memset(block_addr + action_end + IV_BYTES, 0, extra_routing);
    RUROZE_CHECK(action_size > current_aes_offset, "action_size > current_aes_offset");
    std::memmove(block_addr + insert + IV_BYTES, block_addr + insert, action_end - insert);
}

// Mirror of decrypt_dc_bitstream: replaces the blocks of one stream by their ciphertext and
// inserts the vector into the action. Later ranges and the other stream's offset are shifted to
// match.
void RUROZE_BITSTREAM_ENCRYPTION::encrypt_dc_bitstream(BLOCKS& blocks, RUROZE_KEY_OWNER& key,
                                                       uint32_t current_aes_offset,
                                                       uint32_t& possible_aes_offset_update, unsigned char* block_addr,
                                                       AES_INFOS& aes_info, bool second_stream, bool is_dc0) {
    RUROZE_CHECK(key != nullptr, "key != NULL");
    RUROZE_CHECK(current_aes_offset != 0, "current_aes_offset != 0");
    RUROZE_CHECK(block_addr != nullptr, "block_addr != NULL");
    RUROZE_CHECK(!blocks.empty() && !aes_info.empty(), "blocks.size() > 0 && aes_info.size() > 0");
    const auto [action, action_size, prev_size] =
        section_walk::stream_action(aes_info, block_addr, current_aes_offset, second_stream ? 1 : 0);
    // Remembered now, because linearize_block_data empties the list and cut_into_blocks may fill
    // it with more blocks than before.
    const auto original_blocks = static_cast<uint32_t>(blocks.size());
    uint32_t size = 0;
    RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_INVALID_BITSTREAM_BLOCK;
    RUROZE_SECRET data = linearize_block_data(
        blocks, static_cast<RUROZE_BISTREAM_DATA_TYPE>(aes_info.front().data_type), size, type, true, is_dc0);
    if (m_update_ratio == 0) {
        RUROZE_CHECK(!data.empty() && size > 0 && (size % _4K_SIZE_) == 0,
                     "indata != NULL && indata_size > 0 && (indata_size % _4K_SIZE_) == 0");
    } else {
        RUROZE_CHECK(!data.empty() && size > 0, "indata != NULL && indata_size > 0");
    }
    uint32_t out_size = 0;
    const RUROZE_SECRET outdata = encrypt_data(data, size, out_size, key, nullptr, nullptr, nullptr, nullptr, true,
                                               false, false, m_swizzle_format, m_update_swizzle_format);
    RUROZE_CHECK(!outdata.empty(), "outdata != NULL");
    section_walk::cut_into_blocks(blocks, outdata.data(), out_size, type);
    put_dword(action + 20, 1);
    uint32_t extra_routing = 0;
    if (get_dword(action) == section_walk::sector_group_code()) {
        const uint32_t original_total_block = get_dword(action + sector_group_action::BLOCK_COUNT);
        // Only this stream's share of the total changes. If 10 blocks in all include 4 of this
        // stream, and these become 5, the new total is 11.
        const uint32_t new_total_block = original_total_block + static_cast<uint32_t>(blocks.size()) - original_blocks;
        RUROZE_CHECK(new_total_block >= original_total_block, "new_total_block >= original_total_block");
        extra_routing = ROUTING_WORD * (section_walk::routing_words(new_total_block) -
                                        section_walk::routing_words(original_total_block));
        // Key rolling may add at most one routing word.
        RUROZE_CHECK(extra_routing == 0 || extra_routing == ROUTING_WORD, "extra_routing == 0 || extra_routing == 4");
        put_dword(action + sector_group_action::BLOCK_COUNT, new_total_block);
    }
    // The action block has a fixed size, so the longer action must still fit.
    RUROZE_CHECK((prev_size + action_size + IV_BYTES + extra_routing) <= _4K_SIZE_,
                 "(prev_size + action_size + 16 + extra_routing) <= _4K_SIZE_");
    // The bytes at the end are about to be pushed out of the block, so anything but zero there
    // would be lost data.
    for (uint32_t i = 0; i < IV_BYTES + extra_routing; ++i) {
        RUROZE_CHECK(block_addr[_4K_SIZE_ - i - 1] == 0, "block_addr[_4K_SIZE_ - i - 1] == 0");
    }
    section_walk::make_room(block_addr, action, action_size, current_aes_offset, extra_routing);
    // Must follow make_room, which has just shifted the bytes that stood here. Decrypting reads
    // the vector back from this same offset.
    std::memcpy(action + current_aes_offset, key->iv, IV_BYTES);
    put_dword(action + 4, action_size + IV_BYTES + extra_routing);
    // Zero means that the other stream is absent or has no vector, so it must stay zero and not
    // turn into 16.
    if (possible_aes_offset_update != 0) {
        RUROZE_CHECK((possible_aes_offset_update % 4) == 0, "(possible_aes_offset_update % 4) == 0");
        possible_aes_offset_update += IV_BYTES;
    }
    // Later ranges lie behind the grown action in the same block; the front range's action has not
    // changed its start.
    for (size_t i = 1; i < aes_info.size(); ++i) aes_info[i].pointer += IV_BYTES + extra_routing;
    // Walks the headers from this action onwards, so a wrong size or a misplaced move shows up at
    // once.
    check_remaining_actions(block_addr + prev_size, _4K_SIZE_ - prev_size);
}

// Picks the vector offsets of the front range. An output is written only if the kind of data
// provides for that stream, so callers must set both to zero beforehand and can then read zero as
// no vector.
void RUROZE_BITSTREAM_ENCRYPTION::get_dc01_aes_offset_info(const AES_INFOS& aes_info, uint32_t& dc0_aes_offset,
                                                           uint32_t& dc1_aes_offset, const BLOCKS& dc0_blocks,
                                                           const BLOCKS& dc1_blocks) {
    RUROZE_CHECK(!aes_info.empty() && aes_info.front().block_count == 0,
                 "aes_info.size() > 0 && aes_info.front().block_count == 0");
    RUROZE_CHECK((dc0_blocks.size() + dc1_blocks.size()) > 0, "(dc0_blocks.size() + dc1_blocks.size()) > 0");
    const RUROZE_BITSTREAM_AES_INFO& range = aes_info.front();
    switch (range.data_type) {
        case RUROZE_BITSTREAM_CONFIG_DATA:
            // Two offsets are stored even if one stream is empty, with DC0's first.
            RUROZE_CHECK(range.offset.size() == 2, "aes_info.front().offset.size() == 2");
            dc0_aes_offset = range.offset[0];
            dc1_aes_offset = range.offset[1];
            break;
        case RUROZE_BITSTREAM_SETUP_DATA:
            // There is a single offset here, and the stream that has blocks decides to whom it
            // belongs.
            RUROZE_CHECK(range.offset.size() == 1, "aes_info.front().offset.size() == 1");
            if (!dc0_blocks.empty()) {
                RUROZE_CHECK(dc1_blocks.empty(), "dc1_blocks.size() == 0");
                dc0_aes_offset = range.offset[0];
            } else {
                RUROZE_CHECK(!dc1_blocks.empty(), "dc1_blocks.size() != 0");
                dc1_aes_offset = range.offset[0];
            }
            break;
        case RUROZE_BITSTREAM_HPS_DATA:
            RUROZE_CHECK(!dc0_blocks.empty() && dc1_blocks.empty(), "dc0_blocks.size() > 0 && dc1_blocks.size() == 0");
            RUROZE_CHECK(range.offset.size() == 1, "aes_info.front().offset.size() == 1");
            dc0_aes_offset = range.offset[0];
            break;
        default: break;
    }
}

// Finds the front range's action within its block and derives the sizes around it. The action code
// and the range's data type must agree, and position, size and vector offset must fit into 4K
// before a caller moves any bytes on their basis.
unsigned char* RUROZE_BITSTREAM_ENCRYPTION::get_action_info(const AES_INFOS& aes_info, unsigned char* block_addr,
                                                            uint32_t current_aes_offset, uint32_t& action_size,
                                                            uint32_t& prev_size, uint32_t& remaining_size,
                                                            uint32_t& remaining_action_size) {
    RUROZE_CHECK(!aes_info.empty(), "aes_info.size() > 0");
    static const uint32_t SETUP = get_enum_from_string("ACTION", "SETUP_DECOMP_ACTION", false, nullptr);
    static const uint32_t HPS = get_enum_from_string("ACTION", "HPS_DOWNLOAD_ACTION", false, nullptr);
    unsigned char* action = aes_info.front().pointer;
    const uint32_t code = get_dword(action);
    const uint32_t data_type = aes_info.front().data_type;
    if (code == section_walk::sector_group_code()) {
        RUROZE_CHECK(data_type == RUROZE_BITSTREAM_CONFIG_DATA,
                     "aes_info.front().data_type == RUROZE_BITSTREAM_CONFIG_DATA");
    } else if (code == SETUP) {
        RUROZE_CHECK(data_type == RUROZE_BITSTREAM_SETUP_DATA,
                     "aes_info.front().data_type == RUROZE_BITSTREAM_SETUP_DATA");
    } else if (code == HPS) {
        RUROZE_CHECK(data_type == RUROZE_BITSTREAM_HPS_DATA, "aes_info.front().data_type == RUROZE_BITSTREAM_HPS_DATA");
    } else {
        RUROZE_FAILF("Unsupported action 0x%08X for encryption/decryption", code);
    }
    RUROZE_CHECK(action >= block_addr, "QWORD(action_pointer) >= QWORD(block_addr)");
    // Compared in 64 bits, before the difference is narrowed to prev_size, so a pointer far
    // outside the block cannot look like a small offset.
    RUROZE_CHECK(static_cast<uint64_t>(action - block_addr) < _4K_SIZE_,
                 "(QWORD(action_pointer) - QWORD(block_addr)) < _4K_SIZE_");
    prev_size = static_cast<uint32_t>(action - block_addr);
    RUROZE_CHECK((prev_size % 4) == 0, "(prev_size % 4) == 0");
    action_size = get_dword(action + 4);
    RUROZE_CHECK((action_size % 4) == 0, "(action_size % 4) == 0");
    // The size comes from the block itself, so the sum is made in 64 bits to keep a huge value
    // from wrapping.
    RUROZE_CHECK(static_cast<uint64_t>(prev_size) + action_size <= _4K_SIZE_, "(prev_size + action_size) <= _4K_SIZE_");
    RUROZE_CHECKF(current_aes_offset <= action_size, "AES offset %d exceeds action (%s) size of %d",
                  static_cast<int>(current_aes_offset), get_string_from_enum("ACTION", code, false, "").c_str(),
                  static_cast<int>(action_size));
    // The offset is at most the action size, and the action ends within 4K, so neither subtraction
    // can go below zero.
    remaining_size = _4K_SIZE_ - current_aes_offset - prev_size;
    remaining_action_size = _4K_SIZE_ - action_size - prev_size;
    // Fails only if the action has size zero and stands at the start of the block.
    RUROZE_CHECK(remaining_action_size < _4K_SIZE_, "remaining_action_size < _4K_SIZE_");
    return action;
}

// Joins the blocks of a stream into one zeroed buffer, then frees their data and empties the list,
// so the caller has to refill it. size tells how many bytes of the buffer are to be processed,
// which in update mode can differ from the sum of the blocks. The type is handed back for the new
// blocks.
RUROZE_SECRET RUROZE_BITSTREAM_ENCRYPTION::linearize_block_data(BLOCKS& blocks, RUROZE_BISTREAM_DATA_TYPE data_type,
                                                                uint32_t& size, RUROZE_BISTREAM_BLOCK_TYPE& type,
                                                                bool for_encryption, bool is_dc0) {
    RUROZE_CHECK(!blocks.empty(), "blocks.size() > 0");
    RUROZE_CHECK(data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA ||
                     data_type == RUROZE_BITSTREAM_HPS_DATA,
                 "data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA || data_type "
                 "== RUROZE_BITSTREAM_HPS_DATA");
    const auto n = static_cast<uint32_t>(blocks.size());
    size = n * _4K_SIZE_;
    if (for_encryption && m_update_ratio != 0) {
        RUROZE_CHECK(m_encryption_data_info != nullptr,
                     "The bitstream is missing important information to support update mode");
        RUROZE_CHECK(!m_encryption_data_info->empty(), "m_encryption_data_info->size()");
        // One entry is used up per encrypted stream, so the list must be in the order of
        // encryption: by range, and DC0 before DC1 within a range. The type check below catches an
        // entry that belongs to another kind of stream.
        const RUROZE_ENCRYPTION_DATA_INFO front = m_encryption_data_info->front();
        RUROZE_CHECK(front.size, "m_encryption_data_info->front().size");
        const RUROZE_BISTREAM_BLOCK_TYPE expected =
            static_cast<RUROZE_BISTREAM_BLOCK_TYPE>(data_type | 0x100 | (is_dc0 ? 0 : block_type_bits::DC1_ROUTING));
        RUROZE_CHECK(
            front.type == expected && (is_dc0 || data_type != RUROZE_BITSTREAM_HPS_DATA),
            "(data_type == RUROZE_BITSTREAM_CONFIG_DATA && is_dc0 && m_encryption_data_info->front().type == "
            "RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK) || (data_type == RUROZE_BITSTREAM_CONFIG_DATA && !is_dc0 && "
            "m_encryption_data_info->front().type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK) || (data_type == "
            "RUROZE_BITSTREAM_SETUP_DATA && is_dc0 && m_encryption_data_info->front().type == "
            "RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK) || (data_type == RUROZE_BITSTREAM_SETUP_DATA && !is_dc0 && "
            "m_encryption_data_info->front().type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) || (data_type == "
            "RUROZE_BITSTREAM_HPS_DATA && is_dc0 && m_encryption_data_info->front().type == "
            "RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK)");
        // The true size must need exactly as many blocks as were collected: 9000 bytes go with 3
        // blocks, while 8192 would need only 2.
        RUROZE_CHECK(((front.size + _4K_SIZE_ - 1) / _4K_SIZE_) == n,
                     "((m_encryption_data_info->front().size + _4K_SIZE_ - 1)/_4K_SIZE_) == DWORD(blocks.size())");
        const uint32_t real_size = round_up(front.size, 16);
        RUROZE_CHECK(real_size <= size, "real_size <= size");
        uint32_t count = 0;
        const uint32_t encryption_size =
            RUROZE_COMMON_ENCRYPTION::get_update_mode_encryption_size(real_size, 2 * m_update_ratio, 256, count);
        RUROZE_CHECK(encryption_size >= real_size, "encryption_size >= real_size");
        // Update mode makes the ciphertext longer, so the plaintext size is chosen to suit whole
        // 4K blocks of ciphertext. For 9008 real bytes in 3 blocks, an encryption size of up to
        // 12288 keeps whole at 12288, and a larger one, such as 12304, raises it to 16384. The
        // extra plaintext comes from the zeroed buffer.
        if (size < encryption_size || size != real_size) {
            const uint32_t whole =
                size < encryption_size ? round_up(encryption_size, _4K_SIZE_) : round_up(real_size, _4K_SIZE_);
            const uint32_t decryption_size =
                RUROZE_COMMON_ENCRYPTION::get_update_mode_decryption_size(whole, 2 * m_update_ratio, 256, count, true);
            RUROZE_CHECK(decryption_size <= whole && decryption_size >= real_size,
                         "decryption_size <= encryption_size && decryption_size >= real_size");
            size = decryption_size;
        }
        m_encryption_data_info->erase(m_encryption_data_info->begin());
    }
    const uint32_t buffer_blocks = (size + _4K_SIZE_ - 1) / _4K_SIZE_;
    // The blocks are copied below in full, so the buffer needs room for all n of them even if size
    // was lowered.
    RUROZE_CHECK(buffer_blocks >= n, "((size + _4K_SIZE_ - 1)/_4K_SIZE_) >= DWORD(blocks.size())");
    RUROZE_SECRET buffer = RUROZE_SECRET::zeroed(static_cast<size_t>(buffer_blocks) * _4K_SIZE_);
    type = blocks.front().type;
    RUROZE_CHECK(blocks.front().data_type == data_type, "blocks.front().data_type == data_type");
    RUROZE_CHECK(blocks.front().hashable, "blocks.front().hashable");
    RUROZE_CHECK(
        blocks.front().routing == FBGEN_BLOCK_ROUTING_FIFO0 || blocks.front().routing == FBGEN_BLOCK_ROUTING_FIFO1,
        "blocks.front().routing == FBGEN_BLOCK_ROUTING_FIFO0 || blocks.front().routing == "
        "FBGEN_BLOCK_ROUTING_FIFO1");
    // Types are compared in a pass of their own, so a mismatch is found before any block has been
    // freed.
    for (uint32_t k = 0; k < n; ++k) RUROZE_CHECK(blocks[k].type == type, "blocks.front().type == type");
    for (uint32_t k = 0; k < n; ++k) {
        std::memcpy(buffer.data() + static_cast<size_t>(k) * _4K_SIZE_, blocks[k].data, _4K_SIZE_);
        ruroze_free_block_data(blocks[k]);
    }
    blocks.clear();
    return buffer;
}

// Walks the actions by their size fields and demands that everything after the last one is zero.
// Both directions call it after moving bytes, starting at the action they changed. Actions of 96
// and 40 bytes lead to index 136, where a zero code ends the list. Actions that fill the area
// exactly are accepted too.
void RUROZE_BITSTREAM_ENCRYPTION::check_remaining_actions(const unsigned char* data, uint32_t data_size) {
    RUROZE_CHECK(data_size <= _4K_SIZE_, "data_size <= _4K_SIZE_");
    uint32_t index = 0;
    while (index < data_size) {
        // A header that would not fit ends the list like a zero code.
        const uint32_t code = index + 8 <= data_size ? get_dword(data + index) : 0;
        if (code == 0) {
            for (uint32_t i = index + 1; i < data_size; ++i) RUROZE_CHECK(data[i] == 0, "*temp == 0");
            return;
        }
        const uint32_t size = get_dword(data + index + 4);
        // A size below 8 could not even hold its own header, and zero would keep the loop on the
        // spot. The sum is made in 64 bits so that a large size cannot wrap past the limit.
        RUROZE_CHECKF(size >= 8 && static_cast<uint64_t>(index) + size <= data_size,
                      "Action %d: index %d, size %d, data size %d", static_cast<int>(code), static_cast<int>(index),
                      static_cast<int>(size), static_cast<int>(data_size));
        index += size;
    }
}
