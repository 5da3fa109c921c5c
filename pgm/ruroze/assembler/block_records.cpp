#include "pgm/ruroze/assembler/block_records.h"

#include "host/fbgen/fbgen.h"
#include "pgm/ruroze/frame/check.h"

std::vector<RUROZE_BLOCK_RECORD> M_RUROZE_BLOCKS;

void ruroze_add_block_record(FBGEN_IMBLOCK* block, const std::string& data_name, uint32_t type) {
    RUROZE_CHECK(block != nullptr, "block != NULL");
    M_RUROZE_BLOCKS.push_back({block, data_name, type});
}

void ruroze_clear_block_records() {
    while (!M_RUROZE_BLOCKS.empty()) {
        const RUROZE_BLOCK_RECORD record = M_RUROZE_BLOCKS.back();
        // Removed first: a record whose undo fails must not be tried again by the next clean-up.
        M_RUROZE_BLOCKS.pop_back();
        FBGEN_IGEN* generator = record.block->get_generator();
        if (FBGEN_IBLOCK* data_block = generator->get_block(record.data_name, 0))
            data_block->set_data(record.type, nullptr, 0, nullptr);
        generator->get_mgr_param()->kx_2d_compression = 0;
    }
}
