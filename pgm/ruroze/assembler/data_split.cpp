/*
 * Cuts a run of bytes into separately allocated pieces of RUROZE_PIECE_SIZE bytes, with zeros
 * after the data in a piece that is not full, and words the message that announces new data. The
 * general splitter gets its bytes from a callback; the family method wraps it with a copy out of
 * one source buffer, which it then frees. A split appends either all its pieces or none.
 */
#include <cstring>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/group_blocks.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

void ruroze_split_into_4k(uint32_t size, const RUROZE_PIECE_FILL& fill, std::vector<uint8_t*>& pieces) {
    const size_t first = pieces.size();
    // The 64-bit sum cannot wrap for sizes near the 32-bit limit. With 4096-byte pieces, 5000
    // bytes give 9095 / 4096 = 2 pieces.
    pieces.reserve(first + (uint64_t{size} + RUROZE_PIECE_SIZE - 1) / RUROZE_PIECE_SIZE);
    try {
        ruroze_for_each_4k_piece(size, [&](uint32_t from, uint32_t count) {
            RUROZE_BUFFER piece(RUROZE_PIECE_SIZE);
            fill(piece.data(), from, count);
            std::fill(piece.begin() + count, piece.end(), 0);
            pieces.push_back(ruroze_keep_block_data(std::move(piece)));
        });
    } catch (...) {
        // Frees just what this call appended; entries before first were there already and stay.
        for (size_t i = first; i < pieces.size(); ++i) free_tracked_bytes(pieces[i]);
        pieces.resize(first);
        throw;
    }
}

void RUROZE_FAMILY_VAR1::split_data_into_4k(unsigned char** data, unsigned int size,
                                            std::vector<unsigned char*>& blocks) {
    RUROZE_CHECK(data != nullptr && (*data != nullptr || size == 0), "data != NULL && (* data) != NULL");
    const unsigned char* source = *data;
    ruroze_split_into_4k(
        size,
        [source](unsigned char* target, uint32_t from, uint32_t count) { std::memcpy(target, source + from, count); },
        blocks);
    // Reached only when every piece is copied; after an exception the source is still the
    // caller's.
    free_tracked_bytes(*data);
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
void RUROZE_FAMILY_VAR1::print_data_creation_info(std::string action, unsigned int x, unsigned int y, unsigned int row,
                                                  unsigned int col, unsigned int pad) {
    data_info(RUROZE_SETTING_MGR::is_debug_enable(1) ? 2 : 1,
              "%s %s data for %s_%s_%s, x=%d, y=%d, row=%d, col=%d, pad=%d%s", action.c_str(),
              m_uppercase_data_name.c_str(), m_family_short_name.c_str(), m_lowercase_data_name.c_str(),
              m_sector_type_name.c_str(), x, y, row, col, pad, m_data_creation_suffix.c_str());
}
