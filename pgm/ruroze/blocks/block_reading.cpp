// Reading the actions of a CPU action block: the ranges that encryption covers, and what kind of block
// a block of a finished bitstream is. The bytes may come from outside, so every size and count is
// summed in 64 bits before it is trusted.

#include <algorithm>

#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

namespace fields = action_fields;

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

uint64_t words_for(uint64_t blocks) {
    return (blocks + fields::ROUTING_TABLE_BLOCKS_PER_WORD - 1) / fields::ROUTING_TABLE_BLOCKS_PER_WORD;
}

// What every announcing action begins with: its block count and its key select.
struct ANNOUNCEMENT {
    uint32_t block_count;
    uint32_t aes;
};

ANNOUNCEMENT read_announcement(const unsigned char* action, uint32_t action_size) {
    RUROZE_CHECK(action_size >= fields::BODY, "action_size >= 24");
    const ANNOUNCEMENT announcement{get_dword(action + fields::BLOCK_COUNT),
                                    get_dword(action + fields::AES_KEY_SELECT)};
    RUROZE_CHECK(announcement.block_count > 0, "block_count > 0");
    RUROZE_CHECK(announcement.aes == 0 || announcement.aes == 1, "aes == 0 || aes == 1");
    return announcement;
}

// SETUP_DECOMP_ACTION and HPS_DOWNLOAD_ACTION: a vector at the body, when present, before extra bytes.
uint32_t read_vector_action(unsigned char* action, uint32_t action_size, uint32_t code, uint32_t data_type,
                            uint64_t extra, const char* with_vector, const char* without_vector,
                            std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info) {
    const ANNOUNCEMENT announcement = read_announcement(action, action_size);
    if (aes_info != nullptr) {
        aes_info->push_back({data_type, announcement.aes == 1, announcement.block_count, action, {fields::BODY}, code});
    }
    if (announcement.aes == 1) {
        RUROZE_CHECK(fields::BODY + fields::IV_SIZE + extra == action_size, with_vector);
        return 0;
    }
    RUROZE_CHECK(fields::BODY + extra == action_size, without_vector);
    return fields::IV_SIZE;
}

uint32_t read_sector_group(unsigned char* action, uint32_t action_size, uint32_t code, bool routing_growth,
                           std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info) {
    const ANNOUNCEMENT announcement = read_announcement(action, action_size);
    RUROZE_BITSTREAM_AES_INFO entry{
        RUROZE_BITSTREAM_CONFIG_DATA, announcement.aes == 1, announcement.block_count, action, {}, code};
    uint32_t growth = 0;
    uint64_t position = fields::BODY;
    // DC0, then DC1.
    for (int side = 0; side < 2; ++side) {
        RUROZE_CHECK(position + fields::SIDE_HEADER < action_size, "(current_index + 12) < action_size");
        const uint64_t threads = get_dword(action + position);
        const uint32_t template_word = get_dword(action + position + fields::SIDE_TEMPLATES);
        const uint64_t templates = (template_word & 0xFF) + ((template_word >> 8) & 0xFF);
        position += fields::SIDE_HEADER;
        if (threads != 0) RUROZE_CHECK(templates != 0, "(templates + test_templates)");
        position += threads * fields::THREAD_SETUP_SIZE;
        RUROZE_CHECK(position < action_size, "(current_index + (decmp_threads * 17 * 4)) < action_size");
        position += templates * fields::TEMPLATE_SIZE;
        RUROZE_CHECK(position < action_size, "(current_index + ((templates + test_templates) * 6 * 4)) < action_size");
        entry.offset.push_back(templates != 0 ? static_cast<uint32_t>(position) : 0);
        if (templates == 0) continue;
        if (announcement.aes == 1) {
            RUROZE_CHECK(position + fields::IV_SIZE < action_size, "(current_index + 16) < action_size");
            position += fields::IV_SIZE;
        } else {
            growth += fields::IV_SIZE;
        }
    }
    const uint64_t expected = position + words_for(announcement.block_count) * 4;
    RUROZE_CHECKF(expected == action_size, "Sector Group action size: expect %d but found %d",
                  static_cast<int>(expected), static_cast<int>(action_size));
    if (announcement.aes == 0 && routing_growth) {
        // Encryption doubles the routing table's bits per block.
        growth += static_cast<uint32_t>(
            (words_for(2ULL * announcement.block_count) - words_for(announcement.block_count)) * 4);
    }
    if (aes_info != nullptr) aes_info->push_back(std::move(entry));
    return growth;
}

uint32_t read_action(unsigned char* action, uint32_t action_size, bool routing_growth,
                     std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info) {
    const uint32_t code = get_dword(action + action_header::CODE);
    if (code == codes().setup_decomp) {
        return read_vector_action(action, action_size, code, RUROZE_BITSTREAM_SETUP_DATA, 0, "action_size == 40",
                                  "action_size == 24", aes_info);
    }
    if (code == codes().hps_download) {
        RUROZE_CHECK(action_size >= fields::BODY, "action_size >= 24");
        const uint64_t ranges =
            static_cast<uint64_t>(get_dword(action + fields::ADDRESS_COUNT)) * fields::HPS_RANGE_SIZE;
        return read_vector_action(action, action_size, code, RUROZE_BITSTREAM_HPS_DATA, ranges,
                                  "(40 + (address_count * 8)) == action_size",
                                  "(24 + (address_count * 8)) == action_size", aes_info);
    }
    if (code == codes().sector_group) return read_sector_group(action, action_size, code, routing_growth, aes_info);
    return 0;
}

void check_zero_tail(const unsigned char* data, uint64_t from, uint64_t end, const char* text) {
    RUROZE_CHECK(std::all_of(data + from, data + end, [](unsigned char byte) { return byte == 0; }), text);
}

}  // namespace

uint32_t RUROZE_BITSTREAM_FORMAT::analyze_aes_info(RUROZE_BITSTREAM_BLOCK& block, bool routing_growth,
                                                   std::vector<RUROZE_BITSTREAM_AES_INFO>* aes_info) {
    RUROZE_CHECK(block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK,
                 "block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK");
    RUROZE_CHECK(block.data != nullptr, "block.data != NULL");
    RUROZE_CHECK(block.size > 0 && (block.size % action_header::ALIGNMENT) == 0,
                 "block.size > 0 && (block.size % 4) == 0");
    uint32_t growth = 0;
    uint64_t index = 0;
    while (index < block.size) {
        unsigned char* action = block.data + index;
        if (get_dword(action + action_header::CODE) == action_header::PADDING_CODE) {
            check_zero_tail(block.data, index + 4, block.size, "*temp == 0");
            index = block.size;
            break;
        }
        // A code word in the last word of the block leaves no room for its size.
        RUROZE_CHECK(index + action_header::PAYLOAD <= block.size, "(index + 8) <= block.size");
        const uint32_t action_size = get_dword(action + action_header::SIZE);
        RUROZE_CHECK(action_size >= action_header::PAYLOAD && (action_size % action_header::ALIGNMENT) == 0,
                     "action_size >= 8 && (action_size % 4) == 0");
        RUROZE_CHECK(index + action_size <= block.size, "(index + action_size) <= block.size");
        growth += read_action(action, action_size, routing_growth, aes_info);
        index += action_size;
    }
    RUROZE_CHECK(index == block.size, "index == block.size");
    return growth;
}

RUROZE_BISTREAM_BLOCK_TYPE RUROZE_BITSTREAM_FORMAT::retrieve_next_block_info(
    const unsigned char* data, uint32_t BLOCK_SIZE, std::vector<unsigned char*>& fixed_digests, uint32_t HASH_BYTE,
    uint32_t& firmware_blocks, uint32_t& upgrade_blocks, uint32_t& key_blocks, uint32_t& key_challenge_blocks,
    std::vector<RUROZE_BITSTREAM_AES_INFO>& aes_info) {
    RUROZE_CHECK(data != nullptr && (BLOCK_SIZE % action_header::ALIGNMENT) == 0,
                 "data != NULL && BLOCK_SIZE >= 0 && (BLOCK_SIZE % 4) == 0");
    RUROZE_CHECK(BLOCK_SIZE >= action_header::PAYLOAD, "BLOCK_SIZE >= 8");
    RUROZE_CHECK(firmware_blocks == 0, "firmware_blocks == 0");
    RUROZE_CHECK(upgrade_blocks == 0, "upgrade_blocks == 0");
    RUROZE_CHECK(key_blocks == 0, "key_blocks == 0");
    RUROZE_CHECK(key_challenge_blocks == 0, "key_challenge_blocks == 0");
    RUROZE_CHECK(aes_info.empty(), "aes_info.size() == 0");
    const uint32_t code = get_dword(data + action_header::CODE);
    const uint32_t size = get_dword(data + action_header::SIZE);
    RUROZE_CHECK(size <= BLOCK_SIZE, "size <= BLOCK_SIZE");
    auto* block = const_cast<unsigned char*>(data);

    if (code == codes().fixed) {
        RUROZE_CHECK(HASH_BYTE == 32 || HASH_BYTE == 48, "HASH_BYTE == 32 || HASH_BYTE == 48");
        RUROZE_CHECK(fields::FIXED_DIGESTS <= BLOCK_SIZE, "size <= BLOCK_SIZE");
        const uint32_t count = get_dword(data + fields::FIXED_DIGEST_COUNT);
        // The digest table must lie inside the block.
        RUROZE_CHECK(fields::FIXED_DIGESTS + static_cast<uint64_t>(count) * HASH_BYTE <= BLOCK_SIZE,
                     "size <= BLOCK_SIZE");
        std::vector<unsigned char*> digests(count);
        for (uint32_t i = 0; i < count; ++i) digests[i] = block + fields::FIXED_DIGESTS + i * HASH_BYTE;
        fixed_digests.insert(fixed_digests.begin(), digests.begin(), digests.end());
        firmware_blocks = count;
        return RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK;
    }
    if (code == codes().upgrade) {
        RUROZE_CHECK(fields::UPGRADE_BLOCK_COUNT + 4 <= BLOCK_SIZE, "size <= BLOCK_SIZE");
        upgrade_blocks = get_dword(data + fields::UPGRADE_BLOCK_COUNT);
        RUROZE_CHECK(upgrade_blocks > 0, "upgrade_blocks > 0");
        check_zero_tail(data, size, BLOCK_SIZE, "data[size] == 0");
        return RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK;
    }
    if (code == codes().keys || code == codes().key_challenge) {
        RUROZE_CHECK(size == fields::KEY_ACTION_SIZE, "size == 32");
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
