// Block records of a section, and the 4 KB data blocks of a sector group's streams.

#include <algorithm>
#include <cstring>
#include <utility>

#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/group_blocks.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t CHUNK_SIZE = RUROZE_PIECE_SIZE;
constexpr uint32_t STREAM_COUNT = 2;

// Block types that only the packing and the key steps may make.
bool refused_type(RUROZE_BISTREAM_BLOCK_TYPE type) {
    switch (type) {
        case RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK:
        case RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK:
        case RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK:
        case RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK:
        case RUROZE_DC0_BISTREAM_KEY_CHALLENGE_DATA_BLOCK:
        case RUROZE_KEY_BISTREAM_KEY_DATA_BLOCK: return true;
        default: return false;
    }
}

FBGEN_KX_BLOCK_ROUTING stream_routing(uint32_t stream) {
    return stream == 0 ? FBGEN_BLOCK_ROUTING_FIFO0 : FBGEN_BLOCK_ROUTING_FIFO1;
}

// The pieces of one stream, freed with the cut when they are not handed on.
struct STREAM_PIECES {
    std::vector<uint8_t*> data;
    STREAM_PIECES() = default;
    STREAM_PIECES(const STREAM_PIECES&) = delete;
    STREAM_PIECES& operator=(const STREAM_PIECES&) = delete;
    ~STREAM_PIECES() {
        for (uint8_t*& piece : data) emission_free_data(piece);
    }
};

// Cut straight from the group, so that no copy of the whole stream is made first.
void cut_stream(FBGEN_IMBLOCK_GROUP& group, uint32_t stream, uint32_t size, std::vector<uint8_t*>& pieces) {
    ruroze_split_into_4k(
        size,
        [&group, stream](unsigned char* target, uint32_t from, uint32_t count) {
            group.copy_stream_data(target, from, count, stream);
        },
        pieces);
}

}  // namespace

void RUROZE_FAMILY_VAR1::add_bitstream(unsigned int size, uint8_t* data, RUROZE_BISTREAM_BLOCK_TYPE type,
                                       bool pause_point, std::string name) {
    // The buffer is the block's from here on, so a refusal frees it rather than leave it to nobody.
    RUROZE_BLOCK_LIST pending(1);
    RUROZE_BLOCK_LIST_GUARD guard(pending);
    RUROZE_BITSTREAM_BLOCK& block = pending.back();
    block.size = size;
    block.data = data;
    block.pause_point = pause_point;
    block.name = std::move(name);
    RUROZE_CHECK(m_section_bitstream != nullptr, "m_section_bitstream != NULL");
    RUROZE_CHECKF(!refused_type(type), "Invalid type %08X in add_bitstream()", static_cast<unsigned>(type));
    block.set_type(type);
    m_section_bitstream->push_back(block);
    guard.release();
}

RUROZE_GROUP_STREAMS ruroze_group_streams(FBGEN_IMBLOCK_GROUP& group) {
    RUROZE_GROUP_STREAMS streams;
    for (uint32_t stream = 0; stream < STREAM_COUNT; ++stream) streams.sizes[stream] = group.get_stream_size(stream);
    return streams;
}

void ruroze_cut_group_blocks(FBGEN_IMBLOCK_GROUP& group, const RUROZE_GROUP_STREAMS& streams,
                             RUROZE_GROUP_BLOCKS& blocks) {
    STREAM_PIECES pieces[STREAM_COUNT];
    for (uint32_t stream = 0; stream < STREAM_COUNT; ++stream)
        cut_stream(group, stream, streams.sizes[stream], pieces[stream].data);
    // Two streams go in turn, a piece of stream 0 first at each step, as long as either has one left.
    const size_t steps = std::max(pieces[0].data.size(), pieces[1].data.size());
    blocks.data.reserve(blocks.data.size() + pieces[0].data.size() + pieces[1].data.size());
    blocks.routing.reserve(blocks.data.capacity());
    for (size_t k = 0; k < steps; ++k) {
        for (uint32_t stream = 0; stream < STREAM_COUNT; ++stream) {
            std::vector<uint8_t*>& own = pieces[stream].data;
            if (k >= own.size()) continue;
            blocks.data.push_back(std::exchange(own[k], nullptr));
            blocks.routing.push_back(stream_routing(stream));
        }
    }
}

RUROZE_BATCH_BLOCKS::RUROZE_BATCH_BLOCKS(const std::vector<FBGEN_IMBLOCK_GROUP*>& groups) : m_slots(groups.size()) {
    for (size_t i = 0; i < groups.size(); ++i) m_index.emplace(groups[i], i);
}

RUROZE_BATCH_BLOCKS::~RUROZE_BATCH_BLOCKS() {
    for (RUROZE_GROUP_BLOCKS& slot : m_slots)
        for (uint8_t*& data : slot.data) emission_free_data(data);
}

bool RUROZE_BATCH_BLOCKS::take(FBGEN_IMBLOCK_GROUP* group, RUROZE_GROUP_BLOCKS& blocks) {
    const auto found = m_index.find(group);
    if (found == m_index.end() || m_slots[found->second].data.empty()) return false;
    RUROZE_GROUP_BLOCKS& slot = m_slots[found->second];
    blocks.data.insert(blocks.data.end(), slot.data.begin(), slot.data.end());
    blocks.routing.insert(blocks.routing.end(), slot.routing.begin(), slot.routing.end());
    slot = RUROZE_GROUP_BLOCKS();
    return true;
}

void RUROZE_FAMILY_VAR1::get_group_data(FBGEN_IMBLOCK_GROUP* group, std::vector<uint8_t*>& group_data,
                                        std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing, bool keep_sizes,
                                        bool report_streams) {
    RUROZE_CHECK(group != nullptr, "group != NULL");
    const RUROZE_GROUP_STREAMS streams = ruroze_group_streams(*group);
    for (uint32_t stream = 0; stream < STREAM_COUNT; ++stream) {
        if (streams.sizes[stream] == 0) continue;
        if (keep_sizes) m_firmware_data_sizes.push_back(streams.sizes[stream]);
        if (report_streams)
            update_encryption_comment_block(
                stream == 0 ? RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK : RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK,
                streams.sizes[stream]);
    }
    RUROZE_CHECK(!streams.empty(), "data_size.size() > 0 && largest_thread_size > 0 && thread_data != NULL");

    // Cut by the group's collecting worker where it could, else here.
    RUROZE_GROUP_BLOCKS blocks{std::move(group_data), std::move(group_routing)};
    const bool taken = m_batch_blocks != nullptr && m_batch_blocks->take(group, blocks);
    if (!taken) {
        try {
            ruroze_cut_group_blocks(*group, streams, blocks);
        } catch (...) {
            group_data = std::move(blocks.data);
            group_routing = std::move(blocks.routing);
            throw;
        }
    }
    group_data = std::move(blocks.data);
    group_routing = std::move(blocks.routing);
    RUROZE_CHECK(group_data.size() > 0 && group_data.size() == group_routing.size(),
                 "group_data.size() > 0 && group_data.size() == group_routing.size()");
}

// The settled signature takes the name by value; every block gets a copy.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::add_group_to_bitstream(std::vector<uint8_t*>& group_data,
                                                std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing, std::string name) {
    // NOLINTEND(performance-unnecessary-value-param)
    RUROZE_CHECK(group_data.size() > 0 && group_data.size() == group_routing.size(),
                 "data.size() > 0 && data.size() == routing.size()");
    const bool hex_firmware = name == "HEX_FIRMWARE";
    for (size_t i = 0; i < group_data.size(); ++i) {
        const FBGEN_KX_BLOCK_ROUTING routing = group_routing[i];
        if (routing != FBGEN_BLOCK_ROUTING_FIFO0 && routing != FBGEN_BLOCK_ROUTING_FIFO1) {
            // The chunks not yet taken over are freed with the failure.
            for (size_t j = i; j < group_data.size(); ++j) emission_free_data(group_data[j]);
            group_data.clear();
            group_routing.clear();
            RUROZE_FAIL("*j == FBGEN_BLOCK_ROUTING_FIFO0 || *j == FBGEN_BLOCK_ROUTING_FIFO1");
        }
        const bool fifo0 = routing == FBGEN_BLOCK_ROUTING_FIFO0;
        if (hex_firmware) {
            add_bitstream(CHUNK_SIZE, group_data[i],
                          fifo0 ? RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK : RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, false,
                          "");
        } else {
            add_bitstream(CHUNK_SIZE, group_data[i],
                          fifo0 ? RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK : RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, false,
                          name);
        }
        group_data[i] = nullptr;
    }
    group_data.clear();
    group_routing.clear();
}
