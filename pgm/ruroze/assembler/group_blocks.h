#pragma once

// The 4 KB data blocks of a batch's sector groups. The workers that collect the groups also cut their
// streams into blocks and let the streams go, so that the emission, which runs on one thread, only
// takes the blocks over. A group's blocks are taken once; those that nobody took go with the batch.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/fbgen/fbgen.h"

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
