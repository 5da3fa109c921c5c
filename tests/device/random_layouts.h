#pragma once

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "device/layout_generator.h"
#include "host/fbgen/fbgen_layout.h"
#include "pgm/ruroze/device/database.h"

namespace ruroze_test {

// Random CNT layouts for the grouping of a family: each layout is an array of random size and sector
// types, with random CNOC test flags, some sectors without a delay and maybe one at the SDM's own
// address. Only the layout half of the generator answers.
class RANDOM_LAYOUTS : public LAYOUT_GENERATOR {
public:
    explicit RANDOM_LAYOUTS(uint32_t seed) : m_random(seed) {}

    // A layout of at most max_columns x max_rows, types drawn from the first `types` of the CNT kind.
    void add(const std::string& kind, uint32_t max_columns, uint32_t max_rows, uint32_t types, uint32_t cnoc_x,
             uint32_t cnoc_y, bool sdm) {
        const uint32_t columns = 1 + pick(max_columns), rows = 1 + pick(max_rows);
        add_exact(kind, columns, rows, types, cnoc_x, cnoc_y, sdm);
    }
    // The same with an array of columns x rows.
    void add_exact(const std::string& kind, uint32_t columns, uint32_t rows, uint32_t types, uint32_t cnoc_x,
                   uint32_t cnoc_y, bool sdm) {
        auto block = std::make_unique<FBGEN_ARRAY_BLOCK>(this, kind + "_ARRAY");
        FBGEN_ARRAY_BLOCK::TABLE type_table;
        FBGEN_ARRAY_BLOCK::TABLE addresses;
        const uint32_t sdm_sector = sdm && pick(2) == 0 ? pick(columns * rows) : columns * rows;
        for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < columns; ++x) {
                type_table.push_back({pick(types)});
                const bool at_sdm = y * columns + x == sdm_sector;
                addresses.push_back(
                    {at_sdm ? 63 : cnoc_x + 2 * x, at_sdm ? 63 : cnoc_y + 2 * y, pick(2), pick(6) == 0 ? 0u : 1000u});
            }
        }
        block->set_parameter("ARRAY_COUNT", {{columns}, {rows}});
        block->set_parameter("ARRAY_TYPE", std::move(type_table));
        block->set_parameter("CNOC_ADDRESSES", std::move(addresses));
        m_blocks[kind + "_ARRAY"] = std::move(block);
    }
    FBGEN_IBLOCK* get_block(const std::string& name, uint32_t /*index*/) override {
        const auto i = m_blocks.find(name);
        return i == m_blocks.end() ? nullptr : i->second.get();
    }

private:
    uint32_t pick(uint32_t n) { return uint32_t(m_random() % n); }

    std::mt19937 m_random;
    std::map<std::string, std::unique_ptr<FBGEN_ARRAY_BLOCK>> m_blocks;
};

// The sectors of a layout that an automatic grouping must place, as x | y << 16: all but one at the
// SDM's address, and with delay_only only those with a CNOC delay.
inline std::multiset<uint32_t> eligible_sectors(const RUROZE_CNT_SECTOR_INFO& layout, bool delay_only) {
    std::multiset<uint32_t> eligible;
    for (uint32_t i = 0; i < uint32_t(layout.max_x * layout.max_y); ++i) {
        const RUROZE_SECTOR_INFO& s = layout.sectors[i];
        if (s.dir != RUROZE_DIRECTION_SDM && (!delay_only || s.cnoc_delay != 0))
            eligible.insert(uint32_t(s.x) | uint32_t(s.y) << 16);
    }
    return eligible;
}

}  // namespace ruroze_test
