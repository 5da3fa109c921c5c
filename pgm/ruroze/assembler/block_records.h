#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FBGEN_IMBLOCK;

// Sector data stays attached to the generator's data blocks only for the batch that reads it. Every
// sub-block that receives data is recorded here, so that the data can be detached again once the
// batch is emitted (and before the buffers or the generator go away).
struct RUROZE_BLOCK_RECORD {
    FBGEN_IMBLOCK* block;   // the sector's block; its generator owns the data-kind block
    std::string data_name;  // the data kind, "CRAM", "ERAM", ...
    uint32_t type;          // the generator's data-type code of that kind
};

// Process-wide, in creation order, empty when the library is loaded. One assembly at a time per process.
extern std::vector<RUROZE_BLOCK_RECORD> M_RUROZE_BLOCKS;

void ruroze_add_block_record(FBGEN_IMBLOCK* block, const std::string& data_name, uint32_t type);

// Detaches the data of every record, last first, resets the 2D mode of the sector's generator and
// empties the list. Called after each batch, at the start of a generation (so that a failed run
// leaves nothing behind) and by whoever releases a generator that records may still point into,
// before releasing it.
void ruroze_clear_block_records();
