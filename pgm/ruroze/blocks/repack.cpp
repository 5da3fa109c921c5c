// Packing a main section's action records into shared 4096-byte CPU action blocks.

#include <algorithm>
#include <optional>

#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Blocks that pass through whole.
constexpr RUROZE_BISTREAM_BLOCK_TYPE WHOLE_BLOCK_TYPES[] = {
    RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
    RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,    RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK,      RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
    RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK,  RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK,     RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK,
    RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK,        RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,
    RUROZE_DC1_BISTREAM_SETUP_DATA_BLOCK,
};

bool is_whole_block(RUROZE_BISTREAM_BLOCK_TYPE type) {
    return std::find(std::begin(WHOLE_BLOCK_TYPES), std::end(WHOLE_BLOCK_TYPES), type) != std::end(WHOLE_BLOCK_TYPES);
}

// Data blocks that, with optimising on, let later actions join the CPU block before them.
bool keeps_block_open(uint32_t data_type) {
    return data_type == RUROZE_BITSTREAM_CONFIG_DATA || data_type == RUROZE_BITSTREAM_SETUP_DATA ||
           data_type == RUROZE_BITSTREAM_HPS_DATA;
}

// The CPU block that short actions are packed into.
struct OPEN_BLOCK {
    size_t index;       // in the rebuilt vector
    uint32_t fill;      // bytes used by actions
    uint32_t reserved;  // room kept for what those actions grow under encryption
};

void pack_action(std::vector<RUROZE_BITSTREAM_BLOCK>& packed, std::optional<OPEN_BLOCK>& open,
                 RUROZE_BITSTREAM_BLOCK& record, uint32_t BLOCK_SIZE, bool skip_reserve) {
    const uint32_t growth = skip_reserve ? 0 : RUROZE_BITSTREAM_FORMAT::analyze_aes_info(record, true, nullptr);
    if (!open || static_cast<uint64_t>(open->reserved) + open->fill + record.size + growth > BLOCK_SIZE) {
        RUROZE_BITSTREAM_BLOCK cpu_block;
        cpu_block.size = BLOCK_SIZE;
        cpu_block.data = ruroze_new_block_data(BLOCK_SIZE);
        cpu_block.set_type(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
        packed.push_back(std::move(cpu_block));
        open = OPEN_BLOCK{packed.size() - 1, 0, 0};
    }
    std::copy(record.data, record.data + record.size, packed[open->index].data + open->fill);
    open->fill += record.size;
    open->reserved += growth;
    ruroze_free_block_data(record);
}

}  // namespace

void RUROZE_BITSTREAM_FORMAT::bitstream_resize_and_repack_data(std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                                                               bool optimize, uint32_t BLOCK_SIZE, bool skip_reserve) {
    RUROZE_CHECK(!bitstream.empty(), "bitstream.size()");
    std::vector<RUROZE_BITSTREAM_BLOCK> work;
    work.swap(bitstream);
    // Records not yet handed on are freed if a check fails on the way.
    RUROZE_BLOCK_LIST_GUARD unhanded(work);
    std::optional<OPEN_BLOCK> open;
    for (auto& record : work) {
        RUROZE_CHECKF(record.size > 0 && record.size <= BLOCK_SIZE,
                      "Type: 0x%0X, Size %d > 0 and %d <= %d, First data [0x%08X]", record.type,
                      static_cast<int>(record.size), static_cast<int>(record.size), static_cast<int>(BLOCK_SIZE),
                      record.size >= 4 && record.data != nullptr ? get_dword(record.data) : 0u);
        if (record.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) {
            RUROZE_CHECK(!record.pause_point, "!temp.front().pause_point");
            if (record.size == BLOCK_SIZE) {
                bitstream.push_back(std::exchange(record, {}));
                open.reset();
            } else {
                pack_action(bitstream, open, record, BLOCK_SIZE, skip_reserve);
            }
            continue;
        }
        RUROZE_CHECKF(is_whole_block(record.type),
                      "Unsupported bistream block type in bitstream_resize_and_repack_data(): %08X", record.type);
        RUROZE_CHECKF(record.size == BLOCK_SIZE, "Type %03X should be 0x%08X size, but found 0x%08X size",
                      record.data_type, BLOCK_SIZE, record.size);
        const bool stays_open = optimize && keeps_block_open(record.data_type);
        bitstream.push_back(std::exchange(record, {}));
        if (!stays_open) open.reset();
    }
}
