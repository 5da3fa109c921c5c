#pragma once

// The 4 KB data blocks of a batch's sector groups. The workers that collect the groups also cut their
// streams into blocks and let the streams go, so that the emission, which runs on one thread, only
// takes the blocks over. A group's blocks are taken once; those that nobody took go with the batch.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "host/fbgen/fbgen.h"

inline constexpr uint32_t RUROZE_PIECE_SIZE = 4096;

// The 4 KB pieces of `size` bytes, in order: piece(from, count) for each whole piece, then for the rest.
// The position is counted in 64 bits, so that a size within a piece of 4 GiB still ends.
template <class PIECE>
void ruroze_for_each_4k_piece(uint32_t size, PIECE&& piece) {
    for (uint64_t from = 0; from < size; from += RUROZE_PIECE_SIZE)
        piece(static_cast<uint32_t>(from), static_cast<uint32_t>(std::min<uint64_t>(RUROZE_PIECE_SIZE, size - from)));
}

// Copies `count` bytes from byte `from` of a source to `target`.
using RUROZE_PIECE_FILL = std::function<void(unsigned char* target, uint32_t from, uint32_t count)>;

// The one cutter of data into 4 KB pieces: appends a registered piece for each, the bytes of a short last
// piece followed by zeros. The pieces made here are freed again if one of them fails.
void ruroze_split_into_4k(uint32_t size, const RUROZE_PIECE_FILL& fill, std::vector<uint8_t*>& pieces);

struct RUROZE_GROUP_BLOCKS {
    std::vector<uint8_t*> data;  // registered block buffers
    std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
};

// The sizes of a group's two streams, and whether it has any data to cut.
struct RUROZE_GROUP_STREAMS {
    uint32_t sizes[2] = {0, 0};
    bool empty() const { return sizes[0] == 0 && sizes[1] == 0; }
};
RUROZE_GROUP_STREAMS ruroze_group_streams(FBGEN_IMBLOCK_GROUP& group);

// Appends a group's data blocks: one stream is cut in order, two are interleaved 4 KB by 4 KB, stream 0
// first at each step. The blocks made here are freed again if one of them fails.
void ruroze_cut_group_blocks(FBGEN_IMBLOCK_GROUP& group, const RUROZE_GROUP_STREAMS& streams,
                             RUROZE_GROUP_BLOCKS& blocks);

class RUROZE_BATCH_BLOCKS {
public:
    // One empty slot a group.
    explicit RUROZE_BATCH_BLOCKS(const std::vector<FBGEN_IMBLOCK_GROUP*>& groups);
    RUROZE_BATCH_BLOCKS(const RUROZE_BATCH_BLOCKS&) = delete;
    RUROZE_BATCH_BLOCKS& operator=(const RUROZE_BATCH_BLOCKS&) = delete;
    ~RUROZE_BATCH_BLOCKS();

    // The slot of the group at index, which only that group's worker fills.
    RUROZE_GROUP_BLOCKS& slot(size_t index) { return m_slots[index]; }
    // Moves a group's blocks to the end of blocks; false when none were cut ahead for it.
    bool take(FBGEN_IMBLOCK_GROUP* group, RUROZE_GROUP_BLOCKS& blocks);

private:
    std::unordered_map<const FBGEN_IMBLOCK_GROUP*, size_t> m_index;
    std::vector<RUROZE_GROUP_BLOCKS> m_slots;
};
