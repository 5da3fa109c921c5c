#include <cstring>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

namespace {
constexpr uint32_t PIECE_SIZE = 4096;
}

void RUROZE_FAMILY_VAR1::split_data_into_4k(unsigned char** data, unsigned int size,
                                            std::vector<unsigned char*>& blocks) {
    RUROZE_CHECK(data != nullptr && (*data != nullptr || size == 0), "data != NULL && (* data) != NULL");
    const uint32_t whole = size / PIECE_SIZE;
    const uint32_t rest = size % PIECE_SIZE;
    blocks.reserve(blocks.size() + whole + (rest != 0 ? 1 : 0));
    for (uint32_t i = 0; i < whole; ++i) {
        blocks.push_back(new_tracked_bytes(PIECE_SIZE, false));
        std::memcpy(blocks.back(), *data + uint64_t(i) * PIECE_SIZE, PIECE_SIZE);
    }
    if (rest != 0) {
        blocks.push_back(new_tracked_bytes(PIECE_SIZE));
        std::memcpy(blocks.back(), *data + (size - rest), rest);
    }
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
