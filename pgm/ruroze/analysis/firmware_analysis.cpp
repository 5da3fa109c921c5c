// A firmware file: split into block records, its manifest parsed and applied, then its header layout
// checked and verified.

#include <deque>
#include <vector>

#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/firmware_actions.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/blocks/firmware_units.h"
#include "pgm/ruroze/firmware/firmware_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using block_4k::_4K_SIZE_;
using firmware_unit::SHA_256_SIZE;
using firmware_unit::SHA_384_SIZE;

constexpr uint32_t BLOCKS_TO_HASH_REQUIRED = 0xFFFFFFFF;

bool is_mfst_block(const unsigned char* block) {
    return get_dword(block + mfst_block::ZERO) == 0 && get_dword(block + mfst_block::TAG) == mfst_block::TAG_VALUE;
}

// The header records that each BlocksToHash layout puts in front of the fixed data, with the texts
// of their checks.
struct HEADER_RECORD {
    RUROZE_BISTREAM_BLOCK_TYPE type;
    const char* text;
};
const std::vector<HEADER_RECORD> LAYOUTS[] = {
    {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, "m_bitstream.at(0).type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"}},
    {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, "m_bitstream.at(0).type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"},
     {RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, "m_bitstream.at(1).type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"}},
    {{RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, "m_bitstream.at(0).type == RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK"},
     {RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK, "m_bitstream.at(1).type == RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK"},
     {RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, "m_bitstream.at(2).type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"}},
};

}  // namespace

void RUROZE_BITSTREAM_ANALYZER::retrieve_firmware_info(const unsigned char* data, unsigned int size) {
    RUROZE_CHECK(data != nullptr && size > 0 && size % _4K_SIZE_ == 0 && size / _4K_SIZE_ >= 2,
                 "data != NULL && size > 0 && (size % _4K_SIZE_) == 0 && (size/ _4K_SIZE_) >= 2");
    RUROZE_CHECK(m_bitstream.empty(), "m_bitstream.size() == 0");
    const uint32_t UPGRADE_ACTION = ruroze_upgrade_action_code();
    const uint32_t FIXED_ACTION = ruroze_fixed_action_code();
    uint32_t upgrade_left = 0;
    uint32_t fixed_left = 0;
    uint32_t upgrade_data_count = 0;
    for (uint32_t off = 0; off < size; off += _4K_SIZE_) {
        const unsigned char* block = data + off;
        const uint32_t action = get_dword(block);
        if (upgrade_left > 0) {
            m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK, block, _4K_SIZE_);
            --upgrade_left;
        } else if (fixed_left > 0) {
            m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, block, _4K_SIZE_);
            --fixed_left;
        } else if (is_mfst_block(block)) {
            RUROZE_CHECK(off != 0, "In firmware file, first block can only be a FIXED block or Upgrade Block");
            RUROZE_CHECK(off + _4K_SIZE_ == size, "MFEST info can only exist at the end of the firmware file");
            const uint32_t length = get_dword(block + mfst_block::LENGTH);
            RUROZE_CHECKF(length <= mfst_block::MAX_TEXT,
                          "MFEST info size can only be up to 4K - 12 bytes, but found %d bytes", int(length));
            m_mfest_info.mfest_string = get_mfest_string(block);
        } else if (action == UPGRADE_ACTION) {
            RUROZE_CHECK(off == 0 && upgrade_data_count == 0,
                         "In firmware file, Upgrade block must be first block and exist once");
            upgrade_data_count = get_dword(block + upgrade_action::BLOCK_COUNT);
            RUROZE_CHECK(upgrade_data_count > 0, "upgrade_data_count > 0");
            m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, block, _4K_SIZE_);
            upgrade_left = upgrade_data_count;
        } else if (action == FIXED_ACTION) {
            RUROZE_CHECK(off == 0 || uint64_t(off / _4K_SIZE_) == uint64_t(upgrade_data_count) + 1,
                         "In firmware file, FIXED block must be first block or after Upgrade block and its data");
            m_bitstream.emplace_back(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, block, _4K_SIZE_);
            fixed_left = get_dword(block + fixed_action::DIGEST_COUNT);
        }
    }
    RUROZE_CHECK(upgrade_left == 0 && fixed_left == 0, "Expect there are more data for upgrade block");
    RUROZE_CHECK(!m_mfest_info.mfest_string.empty(), "There must be MFEST info at the end of the file");
}

void RUROZE_BITSTREAM_ANALYZER::analyze_firmware(const unsigned char* data, unsigned int size, bool strict_mfest) {
    RUROZE_CHECKF(data != nullptr && size >= 2 * _4K_SIZE_ && size % _4K_SIZE_ == 0,
                  "Firmware data cannot be NULL (%p), multiple of 4K size and at least two block (%d %d %d) - one for "
                  "FIXED and one for MFEST",
                  static_cast<const void*>(data), int(size), int(size / _4K_SIZE_), int(size % _4K_SIZE_));
    m_file_type |= 4;
    retrieve_firmware_info(data, size);
    RUROZE_CHECK(!m_bitstream.empty() && !m_mfest_info.mfest_string.empty(),
                 "m_bitstream.size() > 0 && m_mfest_info.mfest_string.size() > 0");
    m_mfest_info.blocks_to_hash = strict_mfest ? BLOCKS_TO_HASH_REQUIRED : 0;
    retrieve_mfest_info();
    RUROZE_FIRMWARE_MFEST_INFO& info = m_mfest_info;
    RUROZE_CHECK(!info.name.empty(), "!m_mfest_info.name.empty()");
    RUROZE_CHECK(size / _4K_SIZE_ == uint32_t(info.routings.size() + 1),
                 "(size / _4K_SIZE_) == DWORD(m_mfest_info.routings.size() + 1)");
    RUROZE_CHECK(info.blocks_to_hash <= uint32_t(info.routings.size()),
                 "m_mfest_info.blocks_to_hash <= DWORD(m_mfest_info.routings.size())");
    RUROZE_CHECKF(m_bitstream.size() == info.routings.size(), "Block size is %d but route size is %d",
                  int(m_bitstream.size()), int(info.routings.size()));

    std::deque<uint32_t> pause_points(info.pause_points.begin(), info.pause_points.end());
    for (size_t block_index = 0; block_index < m_bitstream.size(); ++block_index) {
        RUROZE_BITSTREAM_BLOCK& block = m_bitstream[block_index];
        if (!pause_points.empty() && uint64_t(pause_points.front()) == (block_index + 1) * uint64_t(_4K_SIZE_)) {
            block.pause_point = true;
            pause_points.pop_front();
        }
        const uint32_t routing = info.routings[block_index];
        if (block.type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK) {
            if (routing == FBGEN_BLOCK_ROUTING_FIFO0) block.set_type(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK);
            if (routing == FBGEN_BLOCK_ROUTING_FIFO1) block.set_type(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK);
        } else {
            RUROZE_CHECK(routing == FBGEN_BLOCK_ROUTING_TYPE1,
                         "m_mfest_info.routings.at(block_index) == FBGEN_BLOCK_ROUTING_TYPE1");
        }
    }

    const std::vector<HEADER_RECORD>& layout = LAYOUTS[info.blocks_to_hash - 1];
    for (size_t i = 0; i < layout.size(); ++i) RUROZE_CHECK(m_bitstream.at(i).type == layout[i].type, layout[i].text);
    for (size_t i = layout.size(); i < m_bitstream.size(); ++i)
        RUROZE_CHECK(m_bitstream.at(i).is_fixed_data_block(),
                     "m_bitstream.at(i).type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || m_bitstream.at(i).type == "
                     "RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || m_bitstream.at(i).type == "
                     "RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK");
    const auto count = uint32_t(m_bitstream.size());
    const uint32_t fixed_index = uint32_t(layout.size()) - 1;
    if (info.blocks_to_hash == 2) verify_fixed_upgrade(m_bitstream[0], info.id);
    if (info.blocks_to_hash == 3) verify_signed_upgrade(&m_bitstream[0]);
    verify_fixed_firmware(&m_bitstream[fixed_index], count - fixed_index, info.id, info.sha384,
                          info.blocks_to_hash != 2);
    // The actions after the digest table, as the integrity check walks them once the unit is embedded.
    // The records are the file's blocks in order, so the record's index is the block's.
    const uint32_t digest_size = info.sha384 == RUROZE_FIRMWARE_DIGEST_SHA384 ? SHA_384_SIZE : SHA_256_SIZE;
    ruroze_walk_fixed_unit(
        m_bitstream[fixed_index].data, _4K_SIZE_, digest_size,
        stl_format("the FIXED unit at block %d of firmware %s", int(fixed_index), info.name.c_str()));
}
