// The header blocks of a firmware file: the FIXED action with the digests of the data blocks after
// it, and the upgrade actions in front of it.

#include <vector>

#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/analysis/analyzer_lines.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/firmware_actions.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/blocks/firmware_units.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/info_line.h"

namespace {

using block_4k::_4K_SIZE_;
using firmware_unit::SHA_256_SIZE;
using firmware_unit::SHA_384_SIZE;

constexpr uint32_t WORD = 4;
constexpr unsigned int FIRMWARE_DIGEST_TAG = 1512;
constexpr uint32_t INDENT_NONE = 0xFFFFFFFE;

}  // namespace

uint32_t ruroze_upgrade_action_code() {
    static const uint32_t code = get_enum_from_string("ACTION", "UPGRADE_ACTION", false, nullptr);
    return code;
}

void RUROZE_BITSTREAM_ANALYZER::verify_fixed_upgrade(RUROZE_BITSTREAM_BLOCK& block, unsigned int mfst_id) {
    const uint32_t FIXED_ACTION = ruroze_fixed_action_code();
    const uint32_t UPGRADE_ACTION = ruroze_upgrade_action_code();
    analyzer_lines::info(2, "FIXED Upgrade ...");
    RUROZE_CHECK(get_dword(block.data) == FIXED_ACTION, "get_dword(block.data) == FIXED_ACTION");
    const uint32_t fixed_size = get_dword(block.data + action_format::SIZE);
    RUROZE_CHECK(fixed_size >= fixed_action::DIGESTS && fixed_size < _4K_SIZE_ && fixed_size % WORD == 0,
                 "fixed_size >= 24 && fixed_size < _4K_SIZE_ && (fixed_size % 4) == 0");
    const uint32_t id = get_dword(block.data + fixed_action::FIRMWARE_ID);
    RUROZE_CHECKF(id == mfst_id, "MFST ID is %d, but FIXED action ID is %d", int(mfst_id), int(id));
    const unsigned char* upgrade = block.data + fixed_size;
    // The UPGRADE action's header must lie in the block before it is read.
    RUROZE_CHECK(uint64_t(fixed_size) + upgrade_action::ENTRIES <= _4K_SIZE_,
                 "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0");
    RUROZE_CHECK(get_dword(upgrade) == UPGRADE_ACTION, "get_dword(block.data + fixed_size) == UPGRADE_ACTION");
    const uint32_t upgrade_size = get_dword(upgrade + action_format::SIZE);
    RUROZE_CHECK(upgrade_size >= upgrade_action::ENTRIES && uint64_t(fixed_size) + upgrade_size <= _4K_SIZE_ &&
                     upgrade_size % WORD == 0,
                 "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0");
    RUROZE_CHECK(get_dword(upgrade + upgrade_action::MAGIC) == upgrade_action::MAGIC_NUMBER,
                 "get_dword(block.data + fixed_size + 16) == 0x6DABF6E8");
    for (uint32_t index = fixed_size + upgrade_size; index < _4K_SIZE_; ++index)
        RUROZE_CHECK(block.data[index] == 0, "block.data[index] == 0");
    analyzer_lines::info(3, "ID: %d", int(id));
}

void RUROZE_BITSTREAM_ANALYZER::verify_signed_upgrade(RUROZE_BITSTREAM_BLOCK* block) {
    analyzer_lines::info(2, "SIGNED Upgrade ...");
    RUROZE_CHECK(get_dword(block->data) == ruroze_upgrade_action_code(), "get_dword(block.data) == UPGRADE_ACTION");
    const uint32_t upgrade_size = get_dword(block->data + action_format::SIZE);
    RUROZE_CHECK(upgrade_size >= upgrade_action::ENTRIES && upgrade_size <= _4K_SIZE_ && upgrade_size % WORD == 0,
                 "upgrade_size >= 24 && upgrade_size <= _4K_SIZE_ && (upgrade_size % 4) == 0");
    RUROZE_CHECK(get_dword(block->data + upgrade_action::MAGIC) == upgrade_action::MAGIC_NUMBER,
                 "get_dword(block.data + 16) == 0x6DABF6E8");
    for (uint32_t index = upgrade_size; index < _4K_SIZE_; ++index)
        RUROZE_CHECK(block->data[index] == 0, "block.data[upgrade_size] == 0");
}

void RUROZE_BITSTREAM_ANALYZER::verify_firmware(unsigned char* data, std::vector<unsigned char*>& firmware_hashes,
                                                bool sha384, unsigned int indent) {
    RUROZE_CHECK(firmware_hashes.empty(), "firmware_hashes.size() == 0");
    const uint32_t action = get_dword(data);
    RUROZE_CHECK(action == ruroze_fixed_action_code(), "action == FIXED_ACTION");
    const uint32_t size = get_dword(data + action_format::SIZE);
    const uint32_t id = get_dword(data + fixed_action::FIRMWARE_ID);
    const uint32_t count = get_dword(data + fixed_action::DIGEST_COUNT);
    const uint32_t digest_size = sha384 ? SHA_384_SIZE : SHA_256_SIZE;
    // Counted in 64 bits and kept inside the block, so that no digest address lies past it.
    const uint64_t expected = fixed_action::DIGESTS + uint64_t(count) * digest_size;
    RUROZE_CHECK(size == expected && size <= _4K_SIZE_, "size == (24 + (count * (sha384 ? 48 : 32)))");
    for (uint32_t i = 0; i < count; ++i) firmware_hashes.push_back(data + fixed_action::DIGESTS + i * digest_size);
    const uint32_t level = indent == INDENT_NONE ? RUROZE_UNINDENTED : indent + 1;
    analyzer_lines::info(level, "ID: %d", int(id));
    analyzer_lines::info(level, "Count: %d", int(count));
}

void RUROZE_BITSTREAM_ANALYZER::verify_fixed_firmware(RUROZE_BITSTREAM_BLOCK* blocks, unsigned int block_count,
                                                      unsigned int mfst_id, unsigned char& sha384, bool check_id) {
    analyzer_lines::info(2, "FIXED Firmware ...");
    RUROZE_CHECK(block_count > 0, "block_count > 0");
    unsigned char* fixed = blocks[0].data;
    RUROZE_CHECK(get_dword(fixed) == ruroze_fixed_action_code(), "get_dword(blocks[0].data) == FIXED_ACTION");
    const uint32_t size = get_dword(fixed + action_format::SIZE);
    const uint32_t id = get_dword(fixed + fixed_action::FIRMWARE_ID);
    if (check_id) RUROZE_CHECKF(id == mfst_id, "MFST ID is %d, but FIXED action ID is %d", int(mfst_id), int(id));
    const uint32_t fixed_count = get_dword(fixed + fixed_action::DIGEST_COUNT);
    std::vector<unsigned char*> firmware_hashes;
    sha384 = RUROZE_FIRMWARE_DIGEST_NONE;
    if (fixed_count == 0) {
        RUROZE_CHECK(size == fixed_action::DIGESTS && block_count, "size == 24 && block_count");
        analyzer_lines::info(3, "ID: %d", int(id));
        analyzer_lines::info(3, "Count: %d", 0);
    } else {
        RUROZE_CHECK(size > fixed_action::DIGESTS, "size > 24");
        RUROZE_CHECK((size - fixed_action::DIGESTS) % fixed_count == 0, "(size - 24) % fixed_count == 0");
        const uint32_t hash_byte = (size - fixed_action::DIGESTS) / fixed_count;
        RUROZE_CHECK(hash_byte == SHA_256_SIZE || hash_byte == SHA_384_SIZE, "hash_byte == 32 || hash_byte == 48");
        if (hash_byte == SHA_384_SIZE) {
            sha384 = RUROZE_FIRMWARE_DIGEST_SHA384;
            if (m_hash == PGM_COMMON_XML_ENUM__INVALID__) m_hash = PGM_COMMON_XML_ENUM_SHA_384;
            RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_384, "m_hash == PGM_COMMON_XML_ENUM_SHA_384");
        } else {
            sha384 = RUROZE_FIRMWARE_DIGEST_SHA256;
            if (m_hash == PGM_COMMON_XML_ENUM__INVALID__) m_hash = PGM_COMMON_XML_ENUM_SHA_256;
            RUROZE_CHECK(m_hash == PGM_COMMON_XML_ENUM_SHA_256, "m_hash == PGM_COMMON_XML_ENUM_SHA_256");
        }
        verify_firmware(fixed, firmware_hashes, sha384 != RUROZE_FIRMWARE_DIGEST_SHA256, 2);
    }
    RUROZE_CHECK(block_count == uint32_t(firmware_hashes.size()) + 1,
                 "block_count == (DWORD(firmware_hashes.size()) + 1)");
    const unsigned char kind = sha384 != RUROZE_FIRMWARE_DIGEST_SHA256 ? 1 : 0;
    for (uint32_t i = 1; i < block_count; ++i) {
        verify_hash(kind, blocks[i].data, firmware_hashes.front(), FIRMWARE_DIGEST_TAG, _4K_SIZE_, false);
        firmware_hashes.erase(firmware_hashes.begin());
    }
    RUROZE_CHECK(firmware_hashes.empty(), "firmware_hashes.size() == 0");
}
