// Reading the actions of a CPU action block: the ranges that encryption covers, and what kind of block
// a block of a finished bitstream is. The bytes may come from outside, so every size and count is
// summed in 64 bits before it is trusted.

#include <algorithm>
#include <string>

#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

// The actions that announce data blocks begin alike: block count, key select, then their body (the
// vector, when present, comes first in it).
namespace fields {
constexpr uint32_t BLOCK_COUNT = setup_decomp_action::BLOCK_COUNT;
constexpr uint32_t AES_KEY_SELECT = setup_decomp_action::AES_KEY_SELECT;
constexpr uint32_t BODY = setup_decomp_action::AES_IV;
static_assert(hps_download_action::CHUNK_COUNT == BLOCK_COUNT && sector_group_action::BLOCK_COUNT == BLOCK_COUNT);
static_assert(hps_download_action::KEY_SELECT == AES_KEY_SELECT &&
              sector_group_action::AES_KEY_SELECT == AES_KEY_SELECT);
static_assert(hps_download_action::RANGES == BODY && sector_group_action::SIDES == BODY);
}  // namespace fields
namespace group = sector_group_action;
static_assert(key_challenge_action::SIZE == keys_action::SIZE);

// The action codes that the readers tell apart, looked up once by name.
struct READER_CODES {
    uint32_t setup_decomp = get_enum_from_string("ACTION", "SETUP_DECOMP_ACTION", false);
    uint32_t hps_download = get_enum_from_string("ACTION", "HPS_DOWNLOAD_ACTION", false);
    uint32_t sector_group = get_enum_from_string("ACTION", "SECTOR_GROUP_ACTION", false);
    uint32_t fixed = get_enum_from_string("ACTION", "FIXED_ACTION", false);
    uint32_t upgrade = get_enum_from_string("ACTION", "UPGRADE_ACTION", false);
    uint32_t keys = get_enum_from_string("ACTION", "KEYS_ACTION", false);
    uint32_t key_challenge = get_enum_from_string("ACTION", "KEY_CHALLENGE_ACTION", false);
};

const READER_CODES& codes() {
    static const READER_CODES table;
    return table;
}

// Where a walk reads, for the texts of its refusals. An ordinary block's refusal is the rule's text
// alone; the rest of a FIXED unit, which only the integrity check and the firmware analysis walk, is
// refused with the rule's text, the unit that holds it and the offset at fault.
struct WALK_PLACE {
    const std::string* where = nullptr;  // e.g. "the FIXED unit at block 5 of the IO section"
    uint64_t offset = 0;                 // of the action read

    [[noreturn]] void refuse(const char* text, uint64_t at) const {
        if (where == nullptr) RUROZE_FAIL(text);
        RUROZE_FAILF("%s in %s, offset 0x%X", text, where->c_str(), static_cast<unsigned>(at));
    }
    [[noreturn]] void refuse(const char* text) const { refuse(text, offset); }
    void check(bool ok, const char* text) const {
        if (!ok) refuse(text);
    }
};

uint64_t words_for(uint64_t blocks) {
    return (blocks + group::ROUTING_BLOCKS_PER_WORD - 1) / group::ROUTING_BLOCKS_PER_WORD;
}

// What every announcing action begins with: its block count and its key select.
struct ANNOUNCEMENT {
    uint32_t block_count;
    uint32_t aes;
};

ANNOUNCEMENT read_announcement(const unsigned char* action, uint32_t action_size, const WALK_PLACE& place) {
    place.check(action_size >= fields::BODY, "action_size >= 24");
    const ANNOUNCEMENT announcement{get_dword(action + fields::BLOCK_COUNT),
                                    get_dword(action + fields::AES_KEY_SELECT)};
    place.check(announcement.block_count > 0, "block_count > 0");
    place.check(announcement.aes == 0 || announcement.aes == 1, "aes == 0 || aes == 1");
    return announcement;
}

// SETUP_DECOMP_ACTION and HPS_DOWNLOAD_ACTION: a vector at the body, when present, before extra bytes.
uint32_t read_vector_action(unsigned char* action, uint32_t action_size, uint32_t code, uint32_t data_type,
                            uint64_t extra, const char* with_vector, const char* without_vector,
                            std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info, const WALK_PLACE& place) {
    const ANNOUNCEMENT announcement = read_announcement(action, action_size, place);
    if (aes_info != nullptr) {
        aes_info->push_back({data_type, announcement.aes == 1, announcement.block_count, action, {fields::BODY}, code});
    }
    if (announcement.aes == 1) {
        place.check(fields::BODY + action_format::IV_SIZE + extra == action_size, with_vector);
        return 0;
    }
    place.check(fields::BODY + extra == action_size, without_vector);
    return action_format::IV_SIZE;
}

uint32_t read_sector_group(unsigned char* action, uint32_t action_size, uint32_t code, bool routing_growth,
                           std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info, const WALK_PLACE& place) {
    const ANNOUNCEMENT announcement = read_announcement(action, action_size, place);
    RUROZE_BITSTREAM_AES_INFO entry{
        RUROZE_BITSTREAM_CONFIG_DATA, announcement.aes == 1, announcement.block_count, action, {}, code};
    uint32_t growth = 0;
    uint64_t position = fields::BODY;
    // DC0, then DC1.
    for (int side = 0; side < 2; ++side) {
        place.check(position + group::SIDE_HEADER_SIZE < action_size, "(current_index + 12) < action_size");
        const uint64_t threads = get_dword(action + position);
        const uint32_t template_word = get_dword(action + position + group::SIDE_TEMPLATE_COUNT);
        const uint64_t templates = (template_word & 0xFF) + ((template_word >> 8) & 0xFF);
        position += group::SIDE_HEADER_SIZE;
        if (threads != 0) place.check(templates != 0, "(templates + test_templates)");
        position += threads * group::THREAD_SETUP_SIZE;
        place.check(position < action_size, "(current_index + (decmp_threads * 17 * 4)) < action_size");
        position += templates * group::TEMPLATE_SIZE;
        place.check(position < action_size, "(current_index + ((templates + test_templates) * 6 * 4)) < action_size");
        entry.offset.push_back(templates != 0 ? static_cast<uint32_t>(position) : 0);
        if (templates == 0) continue;
        if (announcement.aes == 1) {
            place.check(position + action_format::IV_SIZE < action_size, "(current_index + 16) < action_size");
            position += action_format::IV_SIZE;
        } else {
            growth += action_format::IV_SIZE;
        }
    }
    const uint64_t expected = position + words_for(announcement.block_count) * 4;
    if (expected != action_size) {
        place.refuse(stl_format("Sector Group action size: expect %d but found %d", static_cast<int>(expected),
                                static_cast<int>(action_size))
                         .c_str());
    }
    if (announcement.aes == 0 && routing_growth) {
        // Encryption doubles the routing table's bits per block.
        growth += static_cast<uint32_t>(
            (words_for(2ULL * announcement.block_count) - words_for(announcement.block_count)) * 4);
    }
    if (aes_info != nullptr) aes_info->push_back(std::move(entry));
    return growth;
}

uint32_t read_action(unsigned char* action, uint32_t action_size, bool routing_growth,
                     std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info, const WALK_PLACE& place) {
    const uint32_t code = get_dword(action + action_format::CODE);
    if (code == codes().setup_decomp) {
        return read_vector_action(action, action_size, code, RUROZE_BITSTREAM_SETUP_DATA, 0, "action_size == 40",
                                  "action_size == 24", aes_info, place);
    }
    if (code == codes().hps_download) {
        place.check(action_size >= fields::BODY, "action_size >= 24");
        const uint64_t ranges = static_cast<uint64_t>(get_dword(action + hps_download_action::RANGE_COUNT)) *
                                hps_download_action::RANGE_SIZE;
        return read_vector_action(action, action_size, code, RUROZE_BITSTREAM_HPS_DATA, ranges,
                                  "(40 + (address_count * 8)) == action_size",
                                  "(24 + (address_count * 8)) == action_size", aes_info, place);
    }
    if (code == codes().sector_group) {
        return read_sector_group(action, action_size, code, routing_growth, aes_info, place);
    }
    return 0;
}

void check_zero_tail(const unsigned char* data, uint64_t from, uint64_t end, const char* text,
                     const WALK_PLACE& place = {}) {
    const unsigned char* stray = std::find_if(data + from, data + end, [](unsigned char byte) { return byte != 0; });
    if (stray != data + end) place.refuse(text, static_cast<uint64_t>(stray - data));
}

// The actions of bytes [index, size) of a CPU action block, one after the other; a code of 0 ends
// them, and only zeros may follow it. Returns the bytes the actions grow under encryption.
uint32_t walk_actions(unsigned char* data, uint64_t index, uint64_t size, bool routing_growth,
                      std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info, WALK_PLACE place) {
    uint32_t growth = 0;
    while (index < size) {
        unsigned char* action = data + index;
        place.offset = index;
        if (get_dword(action + action_format::CODE) == action_format::PADDING_CODE) {
            check_zero_tail(data, index + 4, size, "*temp == 0", place);
            index = size;
            break;
        }
        // A code word in the last word of the block leaves no room for its size.
        place.check(index + action_format::PAYLOAD <= size, "(index + 8) <= block.size");
        const uint32_t action_size = get_dword(action + action_format::SIZE);
        place.check(action_size >= action_format::PAYLOAD && (action_size % action_format::WORD_SIZE) == 0,
                    "action_size >= 8 && (action_size % 4) == 0");
        place.check(index + action_size <= size, "(index + action_size) <= block.size");
        growth += read_action(action, action_size, routing_growth, aes_info, place);
        index += action_size;
    }
    place.check(index == size, "index == block.size");
    return growth;
}

}  // namespace

uint32_t RUROZE_BITSTREAM_FORMAT::analyze_aes_info(RUROZE_BITSTREAM_BLOCK& block, bool routing_growth,
                                                   std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info) {
    RUROZE_CHECK(block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK,
                 "block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK");
    RUROZE_CHECK(block.data != nullptr, "block.data != NULL");
    RUROZE_CHECK(block.size > 0 && (block.size % action_format::WORD_SIZE) == 0,
                 "block.size > 0 && (block.size % 4) == 0");
    return walk_actions(block.data, 0, block.size, routing_growth, aes_info, {});
}

RUROZE_BISTREAM_BLOCK_TYPE RUROZE_BITSTREAM_FORMAT::retrieve_next_block_info(
    const unsigned char* data, uint32_t BLOCK_SIZE, std::vector<unsigned char*>& fixed_digests, uint32_t HASH_BYTE,
    uint32_t& firmware_blocks, uint32_t& upgrade_blocks, uint32_t& key_blocks, uint32_t& key_challenge_blocks,
    std::vector<RUROZE_BITSTREAM_AES_INFO>& aes_info) {
    RUROZE_CHECK(data != nullptr && (BLOCK_SIZE % action_format::WORD_SIZE) == 0,
                 "data != NULL && BLOCK_SIZE >= 0 && (BLOCK_SIZE % 4) == 0");
    RUROZE_CHECK(BLOCK_SIZE >= action_format::PAYLOAD, "BLOCK_SIZE >= 8");
    RUROZE_CHECK(firmware_blocks == 0, "firmware_blocks == 0");
    RUROZE_CHECK(upgrade_blocks == 0, "upgrade_blocks == 0");
    RUROZE_CHECK(key_blocks == 0, "key_blocks == 0");
    RUROZE_CHECK(key_challenge_blocks == 0, "key_challenge_blocks == 0");
    RUROZE_CHECK(aes_info.empty(), "aes_info.size() == 0");
    const uint32_t code = get_dword(data + action_format::CODE);
    const uint32_t size = get_dword(data + action_format::SIZE);
    RUROZE_CHECK(size <= BLOCK_SIZE, "size <= BLOCK_SIZE");
    auto* block = const_cast<unsigned char*>(data);

    if (code == codes().fixed) {
        RUROZE_CHECK(HASH_BYTE == 32 || HASH_BYTE == 48, "HASH_BYTE == 32 || HASH_BYTE == 48");
        RUROZE_CHECK(fixed_action::DIGESTS <= BLOCK_SIZE, "size <= BLOCK_SIZE");
        const uint32_t count = get_dword(data + fixed_action::DIGEST_COUNT);
        // The digest table must lie inside the block.
        RUROZE_CHECK(fixed_action::DIGESTS + static_cast<uint64_t>(count) * HASH_BYTE <= BLOCK_SIZE,
                     "size <= BLOCK_SIZE");
        std::vector<unsigned char*> digests(count);
        for (uint32_t i = 0; i < count; ++i) digests[i] = block + fixed_action::DIGESTS + i * HASH_BYTE;
        fixed_digests.insert(fixed_digests.begin(), digests.begin(), digests.end());
        firmware_blocks = count;
        return RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK;
    }
    if (code == codes().upgrade) {
        RUROZE_CHECK(upgrade_action::BLOCK_COUNT + 4 <= BLOCK_SIZE, "size <= BLOCK_SIZE");
        upgrade_blocks = get_dword(data + upgrade_action::BLOCK_COUNT);
        RUROZE_CHECK(upgrade_blocks > 0, "upgrade_blocks > 0");
        check_zero_tail(data, size, BLOCK_SIZE, "data[size] == 0");
        return RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK;
    }
    if (code == codes().keys || code == codes().key_challenge) {
        RUROZE_CHECK(size == keys_action::SIZE, "size == 32");
        (code == codes().keys ? key_blocks : key_challenge_blocks) = 1;
        check_zero_tail(data, size, BLOCK_SIZE, "data[size] == 0");
        return code == codes().keys ? RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK
                                    : RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK;
    }
    // Any other first action: an ordinary action block, read over the caller's bytes without a copy.
    RUROZE_BITSTREAM_BLOCK transient;
    transient.size = BLOCK_SIZE;
    transient.data = block;
    transient.set_type(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    analyze_aes_info(transient, false, &aes_info);
    return RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
}

void ruroze_walk_fixed_unit(const unsigned char* unit, uint32_t unit_size, uint32_t digest_size,
                            const std::string& place) {
    RUROZE_CHECK(unit != nullptr && unit_size >= fixed_action::DIGESTS && (unit_size % action_format::WORD_SIZE) == 0,
                 "data != NULL && BLOCK_SIZE >= 24 && (BLOCK_SIZE % 4) == 0");
    const uint64_t table_end =
        fixed_action::DIGESTS + static_cast<uint64_t>(get_dword(unit + fixed_action::DIGEST_COUNT)) * digest_size;
    RUROZE_CHECK(table_end <= unit_size, "size <= BLOCK_SIZE");
    // Read in place: a walk without a list of announcements writes nothing.
    walk_actions(const_cast<unsigned char*>(unit), table_end, unit_size, false, nullptr, {&place, table_end});
}
