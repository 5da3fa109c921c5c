#include <algorithm>
#include <cstring>

#include "host/common/digest.h"
#include "pgm/h/ruroze_data_info_format.h"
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

constexpr uint8_t ENCRYPTED = 1;
constexpr uint8_t NOT_ENCRYPTED = 2;
constexpr uint32_t SECTION_NAME = 0x0C;
constexpr uint32_t SECTION_NAME_SIZE = 4;
constexpr uint32_t MAX_RATIO = 255;
constexpr uint32_t KEY_SELECT_FORM_MASK = 0xFF;
constexpr uint32_t STATE_INFO_LEVEL = 1;  // the section's state, above what its encryption prints

// The blocks that a main section may hold besides its action blocks.
constexpr RUROZE_BISTREAM_BLOCK_TYPE SECTION_BLOCK_TYPES[] = {
    RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
    RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,    RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK,  RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK,     RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK,
    RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK,      RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,     RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK,        RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,     RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK,
    RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK,
};

// The blocks that only an encrypted section holds.
constexpr RUROZE_BISTREAM_BLOCK_TYPE KEY_BLOCK_TYPES[] = {
    RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK,
    RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK,
    RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK,
    RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK,
};

template <class TABLE, class VALUE>
bool contains(const TABLE& table, VALUE value) {
    return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

bool accepted_key_select(uint32_t word) {
    const uint32_t form = word & KEY_SELECT_FORM_MASK;
    return word == md::DIRECT_KEY_SELECT || form == 1 || form == 2 || form == 5;
}

const char* not_text(uint8_t status) {
    return status == ENCRYPTED ? "" : "not ";
}

bool valid_entry(const RUROZE_ENCRYPTION_DATA_INFO& entry) {
    if (entry.type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK) return entry.size == 0;
    return entry.size > 0 && M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP.count(entry.type) != 0;
}

bool is_data_info_block(const RUROZE_BITSTREAM_BLOCK& block, uint32_t comment_code) {
    return block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK && block.size == _4K_SIZE_ &&
           get_dword(block.data) == comment_code && get_dword(block.data + 4) == data_info_block::ACTION_SIZE &&
           std::memcmp(block.data + data_info_block::MARKER_OFFSET, data_info_block::MARKER,
                       data_info_block::MARKER_SIZE) == 0;
}

}  // namespace

void RUROZE_BITSTREAM_ENCRYPTION::check_encryption_key_ratio(uint32_t ratio, const std::string& name) {
    RUROZE_CHECKF(ratio <= MAX_RATIO, "Encryption key %s ratio must be in range 0 - 255 (inclusive), but found %d",
                  name.c_str(), static_cast<int>(ratio));
    // Low one-bits only: 2^k - 1.
    RUROZE_CHECKF((ratio & (ratio + 1)) == 0, "Encryption key %s ratio must be ((power of 2) - 1), but found %d",
                  name.c_str(), static_cast<int>(ratio));
}

void RUROZE_BITSTREAM_ENCRYPTION::analyze_section_encryption(BLOCKS& section, int& section_key_count,
                                                             uint8_t direction) {
    RUROZE_CHECK(section.size() >= 2 && section.at(0).type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                 "section.size() >= 2 && section.at(0).type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK");
    RUROZE_CHECK(m_bitstream_encryption <= NOT_ENCRYPTED,
                 "m_bitstream_encryption == 0 || m_bitstream_encryption == 1 || m_bitstream_encryption == 2");
    section_key_count = 0;
    const unsigned char* main = section[0].data;
    m_section_name = std::string(reinterpret_cast<const char*>(main + SECTION_NAME),
                                 strnlen(reinterpret_cast<const char*>(main + SECTION_NAME), SECTION_NAME_SIZE));
    m_dummy_key_index = 0;
    m_dc0_key_index = 0;
    m_dc1_key_index = 0;
    const bool shown = RUROZE_SETTING_MGR::is_standalone_exe();
    const uint32_t level = STATE_INFO_LEVEL;
    const uint32_t key_select = get_dword(main + md::KEY_SELECT);
    if (key_select == 0) {
        if (shown) ruroze_print_info_line(level, "Section %s had not been encrypted", m_section_name.c_str());
    } else {
        RUROZE_CHECKF(accepted_key_select(key_select), "Invalid AES root key select: 0x%08X", key_select);
        if (shown)
            ruroze_print_info_line(level, "Section %s had been encrypted (0x%08X)", m_section_name.c_str(), key_select);
    }
    AES_INFOS aes_infos;
    bool has_key_blocks = false;
    for (RUROZE_BITSTREAM_BLOCK& block : section) {
        if (block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) {
            const uint32_t iv_count = RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, &aes_infos);
            RUROZE_CHECK((iv_count % 16) == 0, "(iv_count % 16) == 0");
            section_key_count += static_cast<int>(iv_count / 16);
            continue;
        }
        RUROZE_CHECK(
            contains(SECTION_BLOCK_TYPES, block.type),
            "block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK || block.type == "
            "RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK || block.type == "
            "RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || "
            "block.type == RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK || block.type == "
            "RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK || block.type == RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK || "
            "block.type == RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK || block.type == "
            "RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || block.type == RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK "
            "|| block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK || block.type == "
            "RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || block.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || "
            "block.type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK || block.type == "
            "RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || block.type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK || "
            "block.type == RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK");
        has_key_blocks = has_key_blocks || contains(KEY_BLOCK_TYPES, block.type);
    }
    const bool encrypted = aes_infos.empty() ? key_select != 0 : aes_infos.front().encrypted;
    const uint8_t status = encrypted ? ENCRYPTED : NOT_ENCRYPTED;
    if (m_bitstream_encryption == 0) m_bitstream_encryption = status;
    RUROZE_CHECKF(m_bitstream_encryption == status,
                  "Conflict encryption status between sections. Previous section(s) has %sbeen encrypted, current "
                  "section %s has %sbeen encrypted",
                  not_text(m_bitstream_encryption), m_section_name.c_str(), not_text(status));
    if (direction == 1) {
        RUROZE_CHECK(status == NOT_ENCRYPTED, "Bitstream had been encrypted, double-encryption is not supported");
    } else if (direction == 2) {
        RUROZE_CHECK(status == ENCRYPTED, "Bitstream had not been encrypted, decryption is not supported");
    }
    for (const RUROZE_BITSTREAM_AES_INFO& entry : aes_infos) {
        RUROZE_CHECKF(
            entry.encrypted == (status == ENCRYPTED),
            "Within section %s, the sector group, setup decompression and/or hps download have mix encryption",
            m_section_name.c_str());
    }
    RUROZE_CHECKF((key_select != 0) == (status == ENCRYPTED),
                  "Within section %s, the sector group, setup decompression and/or hps download does not align with "
                  "sector main descriptor",
                  m_section_name.c_str());
    const uint32_t ratio = get_dword(main + md::ENCRYPTION_MODE);
    const uint32_t scrambling = get_dword(main + md::ENCRYPTION_KEY_OFFSET);
    if (key_select == 0) {
        RUROZE_CHECKF(ratio == 0, "Bitstream is not encrypted, but there is UPDATE ratio of %d",
                      static_cast<int>(ratio));
        RUROZE_CHECKF(scrambling == 0, "Bitstream is not encrypted, but there is CNOC scrambling ratio of %d",
                      static_cast<int>(scrambling));
        RUROZE_CHECKF(!has_key_blocks,
                      "Within an unencrypted section %s, found either KEY or KEY challenge related block",
                      m_section_name.c_str());
        return;
    }
    m_update_ratio = ratio;
    m_cnoc_scrambling = scrambling;
    section_walk::check_cnoc_scrambling(m_cnoc_scrambling);
    check_encryption_key_ratio(m_update_ratio, "UPDATE");
    set_key_data_size();
    if (shown) ruroze_print_info_line(level + 1, "UPDATE mode: %d", static_cast<int>(m_update_ratio));
}

bool RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(
    const BLOCKS& section, std::vector<RUROZE_ENCRYPTION_DATA_INFO>& encryption_data_info) {
    RUROZE_CHECK(encryption_data_info.empty(), "encryption_data_info.size() == 0");
    static const uint32_t COMMENT_ACTION = get_enum_from_string("ACTION", "COMMENT_ACTION", false, nullptr);
    uint32_t expected_index = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : section) {
        if (!is_data_info_block(block, COMMENT_ACTION)) continue;
        if (get_dword(block.data + data_info_block::BLOCK_INDEX) != expected_index) continue;
        const uint32_t crc = PGM_COMMON::msb_calculate_crc32(block.data, 0, data_info_block::CRC * 8,
                                                             block_4k::CRC_INITIAL, block_4k::CRC_POLYNOMIAL, true);
        if (crc != get_dword(block.data + data_info_block::CRC)) {
            encryption_data_info.clear();
            return false;
        }
        for (uint32_t at = data_info_block::ENTRIES; at < data_info_block::CRC; at += 4) {
            const uint32_t word = get_dword(block.data + at);
            if (word == 0) break;
            const auto type = M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.find(word & data_info_block::TYPE_MASK);
            if (type == M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.end()) {
                encryption_data_info.clear();
                return false;
            }
            const RUROZE_ENCRYPTION_DATA_INFO entry{type->second, word >> data_info_block::SIZE_SHIFT};
            RUROZE_CHECK(valid_entry(entry),
                         "(type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && size == 0) || ((type == "
                         "RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK || type "
                         "== RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK || type == RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK || "
                         "type == RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK) && size > 0)");
            encryption_data_info.push_back(entry);
        }
        ++expected_index;
    }
    return expected_index > 0;
}
