#include <cstring>

#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_writeback.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/writeback.h"

namespace {

using namespace writeback_location;

constexpr uint32_t REGSCAN_WORD_BITS = 32;
constexpr uint32_t MAX_REGSCAN_BIT = 30;
constexpr uint32_t CRAM_COLUMN_ALIGN = 8;
constexpr uint32_t ERAM_COLUMN_ALIGN = 40;
constexpr uint32_t M20K_ROWS = M20K_BYTES / M20K_ROW_BYTES;
constexpr uint32_t LUTRAM_SELECTOR_STEP = 3;
constexpr uint32_t LUTRAM_GROUPS = 20;
constexpr uint32_t LUTRAM_WORD_BITS = 32;
constexpr uint32_t LUTRAM_MAX_ADDRESS = 96;
constexpr uint32_t LUTRAM_FIRST_BIT = 4;
constexpr uint32_t LUTRAM_END_BIT = 12;
constexpr uint32_t LOW_16 = 0xFFFF;
constexpr uint32_t SECTOR_TYPE_MASK = 0x7F;
const std::string LUTRAM_MASK = "LUTRAM";

// What a key missing from the device information reads as: a sector without cells, and places that
// lie outside every sector, so that the range checks refuse them.
const PGM_SECTOR_INFO NO_SECTOR{};
const PGM_UNIQUE_SECTOR_INFO NO_UNIQUE_SECTOR{};
constexpr uint32_t NO_PLACE_32 = 0xFFFFFFFF;
constexpr uint64_t NO_PLACE_64 = ~uint64_t(0);

template <class MAP, class KEY, class VALUE>
const VALUE& entry_or(const MAP& map, const KEY& key, const VALUE& absent) {
    const auto i = map.find(key);
    return i == map.end() ? absent : i->second;
}

template <class INNER>
typename INNER::mapped_type place_or(const std::map<uint8_t, INNER>& map, uint8_t id, typename INNER::key_type index,
                                     typename INNER::mapped_type absent) {
    const auto outer = map.find(id);
    if (outer == map.end()) return absent;
    return entry_or(outer->second, index, absent);
}

std::string sector_key(const std::string& kind, uint32_t x, uint32_t y) {
    std::string key;
    stl_sprintf(key, "%s_x%d_y%d", kind.c_str(), x, y);
    return key;
}

// Bit (column, row) of a bit matrix with `columns` columns, least significant bit first.
struct CELL {
    uint64_t byte;
    unsigned char bit;
};
CELL cell_of(uint32_t column, uint32_t row, uint32_t columns) {
    const uint64_t p = uint64_t(row) * columns + column;
    return {p / 8, static_cast<unsigned char>(1u << (p % 8))};
}

// The query's indent that prints nothing.
constexpr uint32_t QUIET_QUERY = 0xFFFFFFFF;

}  // namespace

void RUROZE_WRITEBACK_MGR::RELEASE::operator()(RUROZE_BYTE* record) const {
    ruroze_untrack_object_if_known(record);
    delete record;
}

RUROZE_WRITEBACK_MGR::RUROZE_WRITEBACK_MGR(const std::string& pcf, const std::string& file, PGM_DEV_INFO* device) {
    PB::WRITEBACK* wb = get_writeback_proto(file);
    // Released however the reading ends. A ".wbfptr" message stays its owner's, and its name stays
    // valid for further descriptions until the owner releases it.
    const auto release = [&file](PB::WRITEBACK* message) {
        if (!is_writeback_pointer_name(file)) delete_writeback_base_on_file(message, file);
    };
    const std::unique_ptr<PB::WRITEBACK, decltype(release)> message(wb, release);
    m_part_name = wb->part();
    std::string part_pcf, family_pcf;
    RUROZE_COMMON_DEV::get_device_pcfs(m_part_name, part_pcf, family_pcf);
    RUROZE_CHECK(PGM_COMMON::compare_string(part_pcf, pcf, false), "PGM_COMMON::compare_string(part_pcf, pcf)");
    // Unregistered and freed on every way out, a failed entry's included.
    RUROZE_TRACKED_OBJECT<PGM_DEV_INFO> own_device;
    if (device == nullptr) {
        own_device = RUROZE_TRACKED_OBJECT<PGM_DEV_INFO>::track(new PGM_DEV_INFO());
        NPCF_DATA_SERVER::read_pgm_device_info(*own_device, pcf);
        device = own_device.get();
    }
    print_external_info(nullptr, 0, 0, "Part: %s", m_part_name.c_str());
    print_external_info(nullptr, 0, 0, "PCF:  %s", part_pcf.c_str());
    m_sector_x_count = device->sector_x_count;
    m_sector_y_count = device->sector_y_count;
    build(*wb, *device);
}

RUROZE_WRITEBACK_MGR::~RUROZE_WRITEBACK_MGR() {
    while (!m_datas.empty()) m_datas.erase(m_datas.begin());
}

void RUROZE_WRITEBACK_MGR::build(const PB::WRITEBACK& wb, const PGM_DEV_INFO& device) {
    if (wb.regscan_size() > 0) print_external_info(nullptr, 0, 1, "Regscan:");
    for (const auto& e : wb.regscan()) add_regscan(e.location(), e.value(), device);
    if (wb.m20k_size() > 0) print_external_info(nullptr, 0, 1, "m20k:");
    for (const auto& e : wb.m20k()) add_m20k(e.location(), e.data(), device);
    if (wb.lutram_size() > 0) print_external_info(nullptr, 0, 1, "lutram:");
    for (const auto& e : wb.lutram()) add_lutram(e.location(), e.data(), device);
}

RUROZE_WRITEBACK_MGR::PLACE RUROZE_WRITEBACK_MGR::place_of(uint32_t location, const PGM_DEV_INFO& device) const {
    const uint32_t x = (location >> X_SHIFT) & X_MASK;
    const uint32_t y = location & Y_MASK;
    RUROZE_CHECK(x < device.sector_x_count && y < device.sector_y_count,
                 "x < device->sector_x_count && y < device->sector_y_count");
    const auto& sector = entry_or(device.sectors, uint8_t(location & SECTOR_MASK), NO_SECTOR);
    return {x, y, sector, entry_or(device.unique_sectors, sector.unique_id, NO_UNIQUE_SECTOR)};
}

RUROZE_BYTE* RUROZE_WRITEBACK_MGR::find(const std::string& key) const {
    const auto i = m_datas.find(key);
    return i == m_datas.end() ? nullptr : i->second.get();
}

RUROZE_BYTE& RUROZE_WRITEBACK_MGR::create(const std::string& key, uint32_t bytes, uint32_t columns, uint32_t rows,
                                          const PLACE& place) {
    auto* record = new RUROZE_BYTE(bytes, 0, true);
    ruroze_track_object(record);
    BUFFER& slot = m_datas[key] = BUFFER(record);
    slot->sector_type = place.sector.unique_id & SECTOR_TYPE_MASK;
    slot->matrix_size = (columns & LOW_16) | (rows << 16);
    return *slot;
}

void RUROZE_WRITEBACK_MGR::add_regscan(uint32_t location, bool value, const PGM_DEV_INFO& device) {
    const PLACE place = place_of(location, device);
    const uint32_t bit_id = (location >> INDEX_SHIFT) & REGSCAN_INDEX_MASK;
    const uint32_t where = place_or(device.regscan_bits, place.sector.unique_id, bit_id, NO_PLACE_32);
    const uint32_t dword = where & LOW_16, bit = where >> 16;
    const uint32_t words = place.unique.regscan_dword_size;
    RUROZE_CHECK(dword < words && bit <= MAX_REGSCAN_BIT, "dword < unique_sector->regscan_dword_size && bit < 31");
    const std::string key = sector_key("regscan", place.x, place.y);
    RUROZE_BYTE* data = find(key);
    if (data == nullptr) {
        print_external_info(nullptr, 0, 2, "Initialize WRITEBACK data %s", key.c_str());
        data = &create(key, words * 4, REGSCAN_WORD_BITS, words, place);
    }
    if (value) data->data[4 * dword + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
}

void RUROZE_WRITEBACK_MGR::add_m20k(uint32_t location, const std::string& bytes, const PGM_DEV_INFO& device) {
    const PLACE place = place_of(location, device);
    const auto& u = place.unique;
    const uint16_t block = (location >> INDEX_SHIFT) & BLOCK_INDEX_MASK;
    const uint64_t where = place_or(device.m20k_places, place.sector.unique_id, block, NO_PLACE_64);
    const uint32_t cram_col = where & LOW_16, cram_row = (where >> 16) & LOW_16;
    const uint32_t eram_col = (where >> 32) & LOW_16, eram_row = (where >> 48) & LOW_16;
    RUROZE_CHECK(cram_col < u.cram_col && cram_row < u.cram_row,
                 "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row");
    RUROZE_CHECK(eram_col < u.eram_col && eram_row < u.eram_row,
                 "eram_col < unique_sector->eram_col && eram_row < unique_sector->eram_row");
    RUROZE_CHECK((cram_col % CRAM_COLUMN_ALIGN) == 0, "(cram_col % 8) == 0");
    RUROZE_CHECK((u.cram_col % CRAM_COLUMN_ALIGN) == 0, "(unique_sector->cram_col % 8) == 0");
    RUROZE_CHECK((eram_col % ERAM_COLUMN_ALIGN) == 0, "(eram_col % 40) == 0");
    RUROZE_CHECK((u.eram_col % ERAM_COLUMN_ALIGN) == 0, "(unique_sector->eram_col % 40) == 0");
    RUROZE_CHECK(bytes.size() == M20K_BYTES, "m20k_data.size() == 2560");

    const std::string key = sector_key("eram", place.x, place.y);
    const std::string mask_key = sector_key("region_mask_eram", place.x, place.y);
    RUROZE_BYTE* data = find(key);
    RUROZE_BYTE* data_mask = find(mask_key);
    if (data == nullptr) {
        RUROZE_CHECK(data_mask == nullptr, "iter_mask == m_datas.end()");
        print_external_info(nullptr, 0, 2, "Initialize WRITEBACK data %s", key.c_str());
        const uint32_t size = uint32_t(uint64_t(u.eram_col) * u.eram_row / 8);
        data = &create(key, size, u.eram_col, u.eram_row, place);
        data_mask = &create(mask_key, size, u.eram_col, u.eram_row, place);
    } else {
        RUROZE_CHECK(data_mask != nullptr, "iter_mask != m_datas.end()");
    }

    static const unsigned char ZEROS[M20K_ROW_BYTES] = {};
    const uint64_t eram_data_byte = data->size;
    uint64_t k = (uint64_t(eram_row) * u.eram_col + eram_col) / 8;
    for (uint32_t row = 0; row < M20K_ROWS; ++row, k += u.eram_col / 8) {
        RUROZE_CHECK(k < eram_data_byte, "k < eram_data_byte");
        RUROZE_CHECK((k + M20K_ROW_BYTES) <= eram_data_byte, "(k + 5) <= eram_data_byte");
        // No part of a block may be written twice.
        RUROZE_CHECK(std::memcmp(data_mask->data + k, ZEROS, M20K_ROW_BYTES) == 0,
                     "memcmp(&data_mask->data[k], zero_data, 5) == 0");
        std::memcpy(data->data + k, bytes.data() + size_t(row) * M20K_ROW_BYTES, M20K_ROW_BYTES);
        std::memset(data_mask->data + k, 0xFF, M20K_ROW_BYTES);
    }
}

void RUROZE_WRITEBACK_MGR::add_lutram(uint32_t location, const std::string& bytes, const PGM_DEV_INFO& device) {
    const PLACE place = place_of(location, device);
    const auto& u = place.unique;
    const uint16_t index = (location >> INDEX_SHIFT) & BLOCK_INDEX_MASK;
    const uint32_t lutram_n = location >> SELECTOR_SHIFT;
    const uint32_t where = place_or(device.lutram_places, place.sector.unique_id, index, NO_PLACE_32);
    const uint32_t cram_col = where & LOW_16, cram_row = where >> 16;
    RUROZE_CHECK((lutram_n % LUTRAM_SELECTOR_STEP) == 0, "(lutram_n % 3) == 0");
    RUROZE_CHECK((lutram_n / LUTRAM_SELECTOR_STEP) < LUTRAM_GROUPS, "(lutram_n / 3) < 20");
    RUROZE_CHECK(cram_col < u.cram_col && cram_row < u.cram_row,
                 "cram_col < unique_sector->cram_col && cram_row < unique_sector->cram_row");
    RUROZE_CHECK((cram_col % CRAM_COLUMN_ALIGN) == 0, "(cram_col % 8) == 0");
    RUROZE_CHECK((u.cram_col % CRAM_COLUMN_ALIGN) == 0, "(unique_sector->cram_col % 8) == 0");
    RUROZE_CHECK(bytes.size() == LUTRAM_BYTES, "lutram_data.size() == 4");

    const std::string key = sector_key("cram", place.x, place.y);
    const std::string clear_key = sector_key("cram_clear", place.x, place.y);
    const std::string mask_key = sector_key("region_mask_lutram", place.x, place.y);
    RUROZE_BYTE* data = find(key);
    RUROZE_BYTE* data_clear = find(clear_key);
    RUROZE_BYTE* data_lutram_mask = find(mask_key);
    if (data == nullptr) {
        RUROZE_CHECK(data_clear == nullptr, "clear_iter == m_datas.end()");
        RUROZE_CHECK(data_lutram_mask == nullptr, "iter_lutram_mask == m_datas.end()");
        print_external_info(nullptr, 0, 2, "Initialize WRITEBACK data %s", key.c_str());
        const uint32_t size = uint32_t(uint64_t(u.cram_col) * u.cram_row / 8);
        data = &create(key, size, u.cram_col, u.cram_row, place);
        data_clear = &create(clear_key, size, u.cram_col, u.cram_row, place);
        data_lutram_mask = &create(mask_key, size, u.cram_col, u.cram_row, place);
    } else {
        RUROZE_CHECK(data_clear != nullptr, "clear_iter != m_datas.end()");
        RUROZE_CHECK(data_lutram_mask != nullptr, "iter_lutram_mask != m_datas.end()");
    }

    const uint32_t group = lutram_n / LUTRAM_SELECTOR_STEP;
    for (uint32_t j = 0; j < LUTRAM_WORD_BITS; ++j) {
        // A group past the list's end is the list's own range error.
        const uint32_t entry = device.lutram_bits.at(size_t(group) * LUTRAM_WORD_BITS + j);
        const uint32_t lutram_addr = entry >> 16, lutram_bit = entry & LOW_16;
        RUROZE_CHECK(lutram_addr < LUTRAM_MAX_ADDRESS, "lutram_addr < 96");
        RUROZE_CHECK(lutram_bit >= LUTRAM_FIRST_BIT && lutram_bit < LUTRAM_END_BIT,
                     "lutram_bit >= 4 && lutram_bit < 12");
        const uint32_t column = cram_col + lutram_bit, row = cram_row + lutram_addr;
        RUROZE_CHECK(column < u.cram_col && row < u.cram_row,
                     "lutram_bit < unique_sector->cram_col && lutram_addr < unique_sector->cram_row");
        const CELL cell = cell_of(column, row, u.cram_col);
        if ((static_cast<unsigned char>(bytes[j / 8]) >> (j % 8)) & 1) {
            RUROZE_CHECK((data->data[cell.byte] & cell.bit) == 0, "(data->data[lutram_addr] & lutram_bit) == 0");
            data->data[cell.byte] |= cell.bit;
        } else {
            RUROZE_CHECK((data_clear->data[cell.byte] & cell.bit) == 0,
                         "(data_clear->data[lutram_addr] & lutram_bit) == 0");
            data_clear->data[cell.byte] |= cell.bit;
        }
    }
    mark_lutram_mask(place, cram_col, cram_row, *data_lutram_mask, device);
}

void RUROZE_WRITEBACK_MGR::mark_lutram_mask(const PLACE& place, uint32_t cram_col, uint32_t cram_row, RUROZE_BYTE& mask,
                                            const PGM_DEV_INFO& device) {
    const auto i = device.masks.find(LUTRAM_MASK);
    RUROZE_CHECK(i != device.masks.end(), "device->masks.find(\"LUTRAM\") != device->masks.end()");
    const auto& masks = i->second;
    RUROZE_CHECK(!masks.empty(), "masks.size()");
    for (const uint32_t entry : masks) {
        const uint32_t col_mask = cram_col + (entry & LOW_16), row_mask = cram_row + (entry >> 16);
        RUROZE_CHECK(col_mask < place.unique.cram_col, "col_mask < unique_sector->cram_col");
        RUROZE_CHECK(row_mask < place.unique.cram_row, "row_mask < unique_sector->cram_row");
        const CELL cell = cell_of(col_mask, row_mask, place.unique.cram_col);
        mask.data[cell.byte] |= cell.bit;
    }
}

uint8_t* RUROZE_WRITEBACK_MGR::get_sector_data(const std::string& kind, uint32_t x, uint32_t y, uint32_t& size,
                                               uint32_t& sector_type, uint32_t& columns, uint32_t& rows,
                                               bool untracked) const {
    std::string lower = kind;
    stl_tolower(lower);
    size = 0;
    const auto i = m_datas.find(sector_key(lower, x, y));
    if (i == m_datas.end()) return nullptr;
    const RUROZE_BYTE* data = i->second.get();
    RUROZE_CHECK(data != nullptr && data->size > 0 && data->data != nullptr,
                 "data != NULL && data->size > 0 && data->data != NULL");
    size = data->size;
    sector_type = data->sector_type;
    columns = data->matrix_size & LOW_16;
    rows = data->matrix_size >> 16;
    auto* copy = new uint8_t[size];
    std::memcpy(copy, data->data, size);
    if (!untracked)
        ruroze_track_block(typeid(uint8_t).name(), true, copy, size, ruroze_release::array_storage<uint8_t>,
                           RUROZE_WHERE::current());
    return copy;
}

bool RUROZE_WRITEBACK_MGR::query_sector_from_bcol_brow(const PGM_DEV_INFO* device, uint32_t bcol, uint32_t brow,
                                                       uint32_t& x, uint32_t& y, uint8_t& unique_id,
                                                       uint32_t& bcol_offset, uint32_t& brow_offset, uint32_t indent) {
    RUROZE_CHECK(device != nullptr, "device != NULL");
    x = y = bcol_offset = brow_offset = 0;
    const std::string* name = nullptr;
    for (const auto& [location, sector] : device->sectors) {
        const auto& u = entry_or(device->unique_sectors, sector.unique_id, NO_UNIQUE_SECTOR);
        const uint32_t base_col = sector.base >> 16, base_row = sector.base & LOW_16;
        // The base itself lies outside the sector, the base plus the extent inside.
        if (!(base_col < bcol && bcol <= base_col + u.bcol_extent && base_row < brow &&
              brow <= base_row + u.brow_extent))
            continue;
        x = location / 16;
        y = location % 16;
        unique_id = sector.unique_id;
        RUROZE_CHECK(!u.name.empty(), "name.size()");
        bcol_offset = bcol - base_col;
        brow_offset = brow - base_row;
        RUROZE_CHECK(bcol_offset < 256, "bcol_offset < 256");
        RUROZE_CHECK(brow_offset < 256, "brow_offset < 256");
        name = &u.name;
        break;
    }
    if (indent != QUIET_QUERY) {
        if (name != nullptr) {
            print_external_info(nullptr, 0, indent, "BCOL %3d BROW %3d => Sector x%dy%d %s", int(bcol), int(brow),
                                int(x), int(y), name->c_str());
        } else {
            print_external_info(nullptr, 1, 0, "BCOL %3d BROW %3d => out of range", int(bcol), int(brow));
        }
    }
    return name != nullptr;
}
