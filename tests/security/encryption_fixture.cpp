#include "security/encryption_fixture.h"

#include <algorithm>
#include <cstring>

#include "host/common/digest.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

namespace ruroze_test {

namespace {

constexpr uint32_t SECTOR_GROUP_ACTION = 23;
constexpr uint32_t COMMENT_ACTION = 15;
constexpr uint32_t GROUP_SIZE = 100;  // head, two sides of one template each, one routing word
constexpr uint32_t SIDE_0 = 24;
constexpr uint32_t SIDE_1 = 60;

RUROZE_BITSTREAM_BLOCK sector_group_block(const GROUP_ORDER& order) {
    BYTES bytes(BLOCK, 0);
    unsigned char* action = bytes.data();
    put_dword(action, SECTOR_GROUP_ACTION);
    put_dword(action + 4, GROUP_SIZE);
    put_dword(action + sector_group_action::BLOCK_COUNT, static_cast<uint32_t>(order.size()));
    for (const uint32_t side : {SIDE_0, SIDE_1}) {
        put_dword(action + side + sector_group_action::SIDE_TEMPLATE_COUNT, 1);
        put_dword(action + side + sector_group_action::SIDE_HEADER_SIZE, 0x11223344);
    }
    // One routing word: a bit for each DC1 block.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK)
            action[GROUP_SIZE - 4 + i / 8] |= static_cast<unsigned char>(1U << (i % 8));
    }
    return RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(), BLOCK);
}

RUROZE_BITSTREAM_BLOCK data_info(const std::vector<RUROZE_ENCRYPTION_DATA_INFO>& entries) {
    std::vector<uint32_t> words;
    for (const RUROZE_ENCRYPTION_DATA_INFO& entry : entries) {
        if (entry.type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK) continue;
        words.push_back(M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.at(entry.type) |
                        (entry.size << data_info_block::SIZE_SHIFT));
    }
    return data_info_comment(words, 0);
}

}  // namespace

RUROZE_BITSTREAM_BLOCK data_info_comment(const std::vector<uint32_t>& words, uint32_t index) {
    BYTES bytes(BLOCK, 0);
    put_dword(bytes.data(), COMMENT_ACTION);
    put_dword(bytes.data() + 4, data_info_block::ACTION_SIZE);
    std::memcpy(bytes.data() + data_info_block::MARKER_OFFSET, data_info_block::MARKER, data_info_block::MARKER_SIZE);
    put_dword(bytes.data() + data_info_block::BLOCK_INDEX, index);
    uint32_t at = data_info_block::ENTRIES;
    for (const uint32_t word : words) {
        put_dword(bytes.data() + at, word);
        at += 4;
    }
    put_dword(bytes.data() + data_info_block::CRC, reference_crc(bytes.data(), data_info_block::CRC));
    return RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(), BLOCK);
}

const GROUP_ORDER DEFAULT_GROUP_ORDER = {
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,
};

std::vector<BYTES> sector_group_data(const GROUP_ORDER& order) {
    std::vector<BYTES> data;
    for (uint32_t i = 0; i < order.size(); ++i) {
        RUROZE_BITSTREAM_BLOCK block = patterned_block(order[i], 40 + i);
        data.emplace_back(block.data, block.data + BLOCK);
        ruroze_free_block_data(block);
    }
    return data;
}

std::vector<RUROZE_ENCRYPTION_DATA_INFO> sector_group_data_info(const GROUP_ORDER& order) {
    const auto dc1 =
        static_cast<uint32_t>(std::count(order.begin(), order.end(), RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK));
    const auto dc0 = static_cast<uint32_t>(order.size()) - dc1;
    return {{RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 0},
            {RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK, dc0 * BLOCK},
            {RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, dc1 * BLOCK}};
}

BYTES sector_group_section(bool with_data_info, const GROUP_ORDER& order) {
    const BYTES zero(BLOCK, 0);
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    blocks.emplace_back(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
    blocks.emplace_back(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
    if (with_data_info) blocks.push_back(data_info(sector_group_data_info(order)));
    blocks.push_back(sector_group_block(order));
    const std::vector<BYTES> data = sector_group_data(order);
    for (uint32_t i = 0; i < data.size(); ++i) blocks.emplace_back(order[i], data[i].data(), BLOCK);
    BYTES bytes = sealed_section(blocks);
    guard.free_all();
    return bytes;
}

BYTES sealed_section(BLOCKS& blocks) {
    unsigned char* head = blocks[0].data;
    put_dword(head + section_descriptor::MAGIC, section_magic::DESCRIPTOR);
    put_dword(head + section_descriptor::VERSION, 1);
    std::memcpy(head + section_descriptor::TYPE, "CORE", 4);
    const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, PGM_COMMON_XML_ENUM_SHA_256, 1, 2, 15,
                                                                     BLOCK, 192, 240, 16, false);
    RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(blocks, PGM_COMMON_XML_ENUM_SHA_256, routes, 0, 2,
                                                                   main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
                                                                   main_descriptor_chain::ROUTE_WORD);
    unsigned char* main = blocks[0].data;
    put_dword(main + section_descriptor::SIZE, static_cast<uint32_t>(blocks.size()) * BLOCK);
    put_dword(main + main_descriptor::SECTION_HASH, RUROZE_BITSTREAM_FORMAT::get_section_hash(&blocks, 2));
    block_4k::seal(main);
    RUROZE_COMMON::update_signature_block(main, blocks[1].data, 0, {});
    return bytes_of(blocks);
}

BLOCKS blocks_of(const BYTES& image) {
    BLOCKS blocks;
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), "tolven", 1,
                                                 blocks, info, hash, false, true);
    return blocks;
}

BYTES run_job(const BYTES& image, const std::string& key, uint32_t key_select, uint32_t ratio, uint8_t direction,
              std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info) {
    BYTES input = image;
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    {
        const RUROZE_BITSTREAM_ENCRYPTION job(input.data(), static_cast<uint32_t>(input.size()), blocks, "tolven", key,
                                              key_select, ratio, 1, 0, direction, data_info);
    }
    BYTES bytes = bytes_of(blocks);
    guard.free_all();
    return bytes;
}

bool contains_any_window(const BYTES& haystack, const BYTES& needle) {
    constexpr size_t WINDOW = 64;
    for (size_t at = 0; at + WINDOW <= needle.size(); at += WINDOW) {
        if (std::search(haystack.begin(), haystack.end(), needle.begin() + static_cast<std::ptrdiff_t>(at),
                        needle.begin() + static_cast<std::ptrdiff_t>(at + WINDOW)) != haystack.end())
            return true;
    }
    return false;
}

}  // namespace ruroze_test
