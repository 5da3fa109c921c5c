#include "host/device/pgm_dev_info.h"

#include <algorithm>
#include <memory>

#include "h/ruroze_cnt_table.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/device/npcf_text.h"

namespace {

using namespace pgm_dev_rule;

// Sector databases are named <prefix>_sector_<type>, a prefix a family.
struct FAMILY_PREFIX {
    std::string_view family;
    const char* prefix;
};
constexpr FAMILY_PREFIX FAMILY_PREFIXES[] = {{"tolven", "kx"}, {"riverstone", "rq"}};
// The location byte holds x and y in a nibble each.
constexpr uint32_t MAX_GRID = 16;

struct SECTOR_DB {
    uint32_t frames = 0, frame_bits = 0, eram_rows = 0, eram_cols = 0;
};

std::span<const std::string_view> sector_types(const std::string& family) {
    for (const auto& f : RUROZE_FAMILY_CNT_TABLE)
        if (f.family == family)
            for (const auto& row : f.kinds)
                if (row.key == "SECTOR") return row.type;
    NPCF_FAIL("Family " + family + " has no core sectors");
}

const char* sector_db_prefix(const std::string& family) {
    for (const auto& f : FAMILY_PREFIXES)
        if (f.family == family) return f.prefix;
    NPCF_FAIL("Family " + family + " has no sector databases");
}

uint32_t parameter(const NPCF_PARAMETER_LIST& list, uint32_t group, uint32_t number, uint32_t index) {
    const auto* p = NPCF_MANAGER::search_parameter_from_list(number, list, group);
    return p == nullptr ? 0 : p->get_const_value(index);
}

SECTOR_DB read_sector_db(const std::string& family, const std::string& type) {
    const std::string file = NPCF_DATA_SERVER::get_programmer_folder() + "/" + sector_db_prefix(family) + "_sector_" +
                             type + npcf_file::SECTOR_DB_EXTENSION;
    const std::unique_ptr<NPCF_INFO> info(NPCF_DATA_SERVER::get_npcf_info(file, true));
    NPCF_CHECK(info != nullptr, "No sector database " + file);
    const auto& list = info->get_device_info()->get_parameters();
    const uint32_t g = npcf_group::SECTOR_DB;
    return {parameter(list, g, npcf_number::FRAME_COUNT, 0), parameter(list, g, npcf_number::FRAME_BITS, 0),
            parameter(list, g, npcf_number::ERAM_SIZE, 0), parameter(list, g, npcf_number::ERAM_SIZE, 1)};
}

uint32_t pack(uint32_t low, uint32_t high) {
    return low | (high << 16);
}

void add_regscan_bits(PGM_DEV_INFO& info, uint8_t id, uint32_t words) {
    auto& bits = info.regscan_bits[id];
    for (uint32_t i = 0; i < words * REGSCAN_BITS_A_WORD; ++i)
        bits[i] = pack(i / REGSCAN_BITS_A_WORD, i % REGSCAN_BITS_A_WORD);
}

// Blocks fill the ERAM matrix row band by row band; their CRAM places stay inside row 0.
void add_m20k_places(PGM_DEV_INFO& info, uint8_t id, const PGM_UNIQUE_SECTOR_INFO& sector) {
    auto& places = info.m20k_places[id];
    const uint32_t across = sector.eram_col / M20K_COLUMNS;
    const uint32_t count = across * (sector.eram_row / M20K_ROWS);
    for (uint32_t k = 0; k < count && (k + 1) * M20K_CRAM_STRIDE <= sector.cram_col; ++k) {
        const uint64_t eram = pack((k % across) * M20K_COLUMNS, (k / across) * M20K_ROWS);
        places[uint16_t(k)] = pack(k * M20K_CRAM_STRIDE, 0) | (eram << 32);
    }
}

void add_lutram_places(PGM_DEV_INFO& info, uint8_t id, const PGM_UNIQUE_SECTOR_INFO& sector) {
    auto& places = info.lutram_places[id];
    if (sector.cram_row < LUTRAM_ROWS) return;
    for (uint32_t k = 0; (k + 1) * LUTRAM_STRIDE <= sector.cram_col; ++k)
        places[uint16_t(k)] = pack(k * LUTRAM_STRIDE, 0);
}

// Word selector group g takes the 32 cells from row 4 g on, eight bits a row.
void add_lutram_layout(PGM_DEV_INFO& info) {
    for (uint32_t q = 0; q < LUTRAM_GROUPS * LUTRAM_WORD_BITS; ++q)
        info.lutram_bits.push_back(pack(LUTRAM_FIRST_BIT + q % LUTRAM_BIT_COUNT, q / LUTRAM_BIT_COUNT));
    auto& cells = info.masks["LUTRAM"];
    for (uint32_t row = 0; row < LUTRAM_ROWS; ++row)
        for (uint32_t bit = 0; bit < LUTRAM_BIT_COUNT; ++bit) cells.push_back(pack(LUTRAM_FIRST_BIT + bit, row));
}

PGM_UNIQUE_SECTOR_INFO unique_sector(const std::string& name, const SECTOR_DB& db) {
    PGM_UNIQUE_SECTOR_INFO u;
    u.name = name;
    u.cram_col = db.frame_bits;
    u.cram_row = db.frames;
    u.eram_col = db.eram_cols;
    u.eram_row = db.eram_rows;
    u.regscan_dword_size = db.frame_bits / 32;
    u.bcol_extent = db.frame_bits / BCOL_UNIT;
    u.brow_extent = db.frames / BROW_UNIT;
    return u;
}

void add_unique_sector(PGM_DEV_INFO& info, const std::string& family, uint8_t id, const std::string& name) {
    if (info.unique_sectors.count(id) != 0) return;
    const auto& u = info.unique_sectors[id] = unique_sector(name, read_sector_db(family, name));
    add_regscan_bits(info, id, u.regscan_dword_size);
    add_m20k_places(info, id, u);
    add_lutram_places(info, id, u);
}

// Sectors are laid on a grid of the largest extents, so that no two overlap.
void place_sectors(PGM_DEV_INFO& info, const std::vector<uint32_t>& types) {
    uint32_t width = 0, height = 0;
    for (const auto& [id, u] : info.unique_sectors) {
        width = std::max(width, u.bcol_extent);
        height = std::max(height, u.brow_extent);
    }
    for (uint32_t y = 0; y < info.sector_y_count; ++y)
        for (uint32_t x = 0; x < info.sector_x_count; ++x)
            info.sectors[uint8_t(x * MAX_GRID + y)] = {uint8_t(types[y * info.sector_x_count + x]),
                                                       pack(y * height, x * width)};
}

}  // namespace

void NPCF_DATA_SERVER::read_pgm_device_info(PGM_DEV_INFO& info, const std::string& device_pcf) {
    const std::unique_ptr<NPCF_INFO> device(zorvane_get_npcf_info(device_pcf, false, true, false));
    NPCF_CHECK(device != nullptr, "Device PCF " + device_pcf + " has no description");
    const auto& list = device->get_device_info()->get_parameters();
    const auto* type_list = NPCF_MANAGER::search_parameter_from_list(npcf_number::TYPE, list, npcf_group::SECTOR_GRID);
    NPCF_CHECK(type_list != nullptr, "Device PCF " + device_pcf + " has no core sectors");
    info = PGM_DEV_INFO();
    info.sector_x_count = parameter(list, npcf_group::SECTOR_GRID, npcf_number::COUNT, 0);
    info.sector_y_count = parameter(list, npcf_group::SECTOR_GRID, npcf_number::COUNT, 1);
    NPCF_CHECK(info.sector_x_count <= MAX_GRID && info.sector_y_count <= MAX_GRID &&
                   type_list->get_length() == info.sector_x_count * info.sector_y_count,
               "Device PCF " + device_pcf + " has a core grid that does not fit");
    const auto names = sector_types(device->get_family());
    std::vector<uint32_t> types;
    for (uint32_t i = 0; i < type_list->get_length(); ++i) {
        const uint32_t id = type_list->get_const_value(i);
        NPCF_CHECK(id < names.size(), "Device PCF " + device_pcf + " has an unknown sector type");
        add_unique_sector(info, device->get_family(), uint8_t(id), std::string(names[id]));
        types.push_back(id);
    }
    place_sectors(info, types);
    add_lutram_layout(info);
}
