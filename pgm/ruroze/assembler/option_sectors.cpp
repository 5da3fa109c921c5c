// The sector entries of a design's options, held to the device before anything reads them: each
// names a core sector or a tile place that the device has, and no two name the same one. What the
// assembly makes of an entry (a GPO write of up to a block, a place in the SEU schedule) is then
// bounded by the device, however many entries the design lists.

#include <cstdint>
#include <string>
#include <vector>

#include "host/device/npcf_numbers.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

constexpr uint32_t CORE_SECTOR_ENTRY = 0;
constexpr uint32_t TILE_PLACE_ENTRY = 1;
constexpr int NOT_NAMED = -1;
constexpr size_t GRID_HEADER = 2;  // columns, rows

// The places of one kind that the device has, columns by rows, and the entry that named each.
class PLACES {
public:
    // grid: columns, rows, then a value a place, as the device description gives it.
    PLACES(const char* kind, const char* plural, const std::vector<uint32_t>& grid, const std::string& device)
        : m_kind(kind), m_plural(plural) {
        RUROZE_CHECKF(grid.size() >= GRID_HEADER && grid.size() - GRID_HEADER == uint64_t(grid[0]) * grid[1],
                      "The device description of %s gives no grid of its %s", device.c_str(), plural);
        m_columns = grid[0];
        m_rows = grid[1];
        m_named.assign(grid.size() - GRID_HEADER, NOT_NAMED);
    }

    void take(const PB::OPTIONS_SECTOR& entry, int index, const std::string& design, const std::string& device) {
        // An entry gives the row first.
        const uint32_t x = entry.x1();
        const uint32_t y = entry.x0();
        RUROZE_CHECKF(x < m_columns && y < m_rows,
                      "Design %s: sector entry %d of its options names %s (%u, %u), outside the %u columns and %u "
                      "rows of %s of device %s",
                      design.c_str(), index, m_kind, x, y, m_columns, m_rows, m_plural, device.c_str());
        int& named = m_named[size_t(y) * m_columns + x];
        RUROZE_CHECKF(named == NOT_NAMED,
                      "Design %s: sector entry %d of its options names %s (%u, %u) again, after entry %d",
                      design.c_str(), index, m_kind, x, y, named);
        named = index;
    }

private:
    const char* m_kind;
    const char* m_plural;
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    std::vector<int> m_named;
};

}  // namespace

void RUROZE_FAMILY_VAR1::check_option_sectors(const PB::OPTIONS& options, const std::string& design) const {
    const std::string& device = m_argument->device_pcf;
    PLACES cores("core sector", "core sectors", RUROZE_DATABASE::get_cnt_info(device, npcf_group::SECTOR_GRID), device);
    PLACES tiles("tile place", "tile places", get_device_pcf_salto_info(), device);
    for (int index = 0; index < options.sectors_size(); ++index) {
        const PB::OPTIONS_SECTOR& entry = options.sectors(index);
        RUROZE_CHECK(entry.has_type() && entry.has_x0() && entry.has_x1(),
                     "sector.has_type() && sector.has_x0() && sector.has_x1()");
        // An entry of another kind names nothing that the assembly reads, and is passed over as there.
        if (entry.type() == CORE_SECTOR_ENTRY) cores.take(entry, index, design, device);
        if (entry.type() == TILE_PLACE_ENTRY) tiles.take(entry, index, design, device);
    }
}
