#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint16_t CNOC_SIZE = 64;
constexpr uint32_t MAX_DIE_PLACES = 6;
constexpr uint32_t MAX_HISTORY_ITEMS = 32;

std::string upper(std::string text) {
    stl_toupper(text);
    return text;
}

uint32_t address_word(const RUROZE_SECTOR_INFO& s) {
    return uint32_t(s.y) << 16 | s.x;
}

}  // namespace

std::string RUROZE_DATABASE::get_cnt_name(const std::string& name) {
    std::string key = upper(name);
    if (key == "LSM") return "SECTOR";
    if (key == "SALTO") return "AIB";
    return key;
}

void RUROZE_DATABASE::reset_cnt_loop() {
    m_cnt_loop_position = m_cnt_sector_info_list.begin();
    m_current_data_name.clear();
    m_sector = nullptr;
    m_current_cnt_sector_info = nullptr;
}

bool RUROZE_DATABASE::get_possible_cnt_in_loop(const std::string& cnt_name) {
    const std::string name = get_cnt_name(cnt_name);
    while (m_cnt_loop_position != m_cnt_sector_info_list.end() && !name.empty() &&
           (*m_cnt_loop_position)->cnt_info->key != name)
        ++m_cnt_loop_position;
    m_sector = nullptr;
    if (m_cnt_loop_position == m_cnt_sector_info_list.end()) {
        m_current_data_name.clear();
        m_current_cnt_sector_info = nullptr;
        return false;
    }
    m_current_cnt_sector_info = *m_cnt_loop_position++;
    return true;
}

RUROZE_CNT_SECTOR_INFO* RUROZE_DATABASE::get_cnt_sector_info(const std::string& cnt_name) {
    RUROZE_CHECK(!cnt_name.empty(), "!cnt_name.empty()");
    reset_cnt_loop();
    RUROZE_CHECK(get_possible_cnt_in_loop(cnt_name), "get_possible_cnt_in_loop(cnt_name)");
    return m_current_cnt_sector_info;
}

RUROZE_CNT_SECTOR_INFO* RUROZE_DATABASE::get_cnt_sector_info() {
    RUROZE_CHECK(m_current_cnt_sector_info != nullptr, "m_current_cnt_sector_info != NULL");
    return m_current_cnt_sector_info;
}

RUROZE_CNT_SECTOR_INFO* RUROZE_DATABASE::get_data_cnt_sector_info(const std::string& data_name) {
    reset_cnt_loop();
    while (get_possible_cnt_in_loop("")) {
        const auto& data = m_current_cnt_sector_info->cnt_info->data;
        if (std::find(data.begin(), data.end(), data_name) != data.end()) {
            m_current_data_name = data_name;
            return m_current_cnt_sector_info;
        }
    }
    return nullptr;
}

void RUROZE_DATABASE::set_active_cnt_info_index(const std::string& cnt_name) {
    if (cnt_name.empty()) return;
    const std::string name = upper(cnt_name);
    m_active_cnt_info_index = 0;
    auto i = M_MAP->begin();
    for (; i != M_MAP->end() && i->key != name; ++i) ++m_active_cnt_info_index;
    RUROZE_CHECK(i != M_MAP->end(), "cnt_iter != M_MAP->end()");
}

RUROZE_SECTOR_INFO* RUROZE_DATABASE::get_sector_info(unsigned short x, unsigned short y) {
    RUROZE_CHECK(m_current_cnt_sector_info != nullptr, "m_current_cnt_sector_info != NULL");
    RUROZE_CHECK(x < m_current_cnt_sector_info->max_x, "x < m_current_cnt_sector_info->max_x");
    RUROZE_CHECK(y < m_current_cnt_sector_info->max_y, "y < m_current_cnt_sector_info->max_y");
    m_sector = &m_current_cnt_sector_info->sectors[y * m_current_cnt_sector_info->max_x + x];
    return m_sector;
}

RUROZE_SECTOR_INFO* RUROZE_DATABASE::get_sector_info() {
    RUROZE_CHECK(m_current_cnt_sector_info != nullptr, "m_current_cnt_sector_info != NULL");
    RUROZE_CHECK(m_sector != nullptr, "m_sector != NULL");
    return m_sector;
}

RUROZE_SECTOR_INFO* RUROZE_DATABASE::get_sector_info(const std::string& cnt_name, unsigned short x, unsigned short y) {
    get_cnt_sector_info(cnt_name);
    return get_sector_info(x, y);
}

// The index keeps the first sector of every address in layout order, so the answer is the one a
// search of the layouts in order would give.
RUROZE_SECTOR_INFO* RUROZE_DATABASE::get_sector_info_from_cnoc(unsigned short cnoc_x, unsigned short cnoc_y) {
    reset_cnt_loop();
    if (cnoc_x >= CNOC_SIZE || cnoc_y >= CNOC_SIZE || m_cnoc_index.empty()) return nullptr;
    const int32_t index = m_cnoc_index[cnoc_y * CNOC_SIZE + cnoc_x];
    if (index < 0) return nullptr;
    m_sector = &m_sector_list[index];
    m_current_cnt_sector_info = m_sector->parent;
    return m_sector;
}

RUROZE_SECTOR_INFO* RUROZE_DATABASE::get_linear_sector_info(unsigned int linear_index) {
    RUROZE_CHECK(linear_index < m_sector_info_size, "linear_index < m_sector_info_size");
    return &m_sector_list[linear_index];
}

std::string RUROZE_DATABASE::get_sector_type_name(const std::string& cnt_name, unsigned int type) {
    set_active_cnt_info_index(cnt_name);
    const auto& types = M_MAP->at(m_active_cnt_info_index).type;
    RUROZE_CHECK(type < uint32_t(types.size()), "type < DWORD(M_MAP->at(m_active_cnt_info_index).type.size())");
    return types[type];
}

std::string RUROZE_DATABASE::get_sector_type_name(const std::string& cnt_name, unsigned short x, unsigned short y) {
    get_cnt_sector_info(cnt_name);
    return get_sector_info(x, y)->type_name;
}

void RUROZE_DATABASE::get_firmware_info(const std::string& name, FBGEN_KX_FW_TYPE& type, unsigned int& size) {
    const auto i = M_RUROZE_SUPPORTED_FIRMWARE_MAP.find(M_FAMILY);
    RUROZE_CHECKF(i != M_RUROZE_SUPPORTED_FIRMWARE_MAP.end(), "Unsupported database family %s", M_FAMILY.c_str());
    for (const auto& row : i->second)
        if (row.name == name) {
            type = row.type;
            size = row.size_kb;
            return;
        }
}

RUROZE_DIE_INFO* RUROZE_DATABASE::get_tolven_die_info() {
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(M_FAMILY, "tolven"),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(M_FAMILY, \"tolven\")");
    return &m_tolven_die_info;
}

std::vector<uint32_t> RUROZE_DATABASE::get_tolven_die_list(unsigned char condition) {
    RUROZE_CHECK(condition == 0 || condition == 1, "condition == 0 || condition == 1");
    const auto* layout = get_cnt_sector_info("AIB");
    RUROZE_CHECK(uint32_t(layout->max_x * layout->max_y) <= MAX_DIE_PLACES,
                 "(m_current_cnt_sector_info->max_x * m_current_cnt_sector_info->max_y) <= 6");
    std::vector<uint32_t> list;
    for (uint16_t x = 0; x < layout->max_x; ++x) {
        for (uint16_t y = 0; y < layout->max_y; ++y) {
            RUROZE_CHECK(x < m_tolven_die_info.MAX_SALTO_X && y < m_tolven_die_info.MAX_SALTO_Y,
                         "x < m_tolven_die_info.MAX_SALTO_X && y < m_tolven_die_info.MAX_SALTO_Y");
            RUROZE_SECTOR_INFO* sector = get_sector_info(x, y);
            const auto& tile = m_tolven_die_info.salto_die[x][y];
            const bool present = tile.type != 0 && tile.state == 0 && tile.compatibility == 0;
            if (present != (condition == 1)) continue;
            list.push_back(address_word(*sector));
            if (condition == 1) {
                sector->tile_type = uint16_t(tile.type);
                sector->tile_variant = tile.variant;
            }
        }
    }
    return list;
}

void RUROZE_DATABASE::reset_salto_info() {
    const auto* layout = get_cnt_sector_info("AIB");
    m_tolven_die_info.null_memory();
    for (uint16_t x = 0; x < layout->max_x; ++x)
        for (uint16_t y = 0; y < layout->max_y; ++y) {
            RUROZE_SECTOR_INFO* sector = get_sector_info(x, y);
            sector->tile_type = 0;
            sector->tile_variant = 0;
        }
}

void RUROZE_DATABASE::set_salto_info(unsigned short x, unsigned short y, unsigned short type, unsigned short variant) {
    RUROZE_CHECK(m_current_cnt_sector_info != nullptr && m_current_cnt_sector_info->cnt_info->key == "AIB",
                 "m_current_cnt_sector_info->cnt_info->key == \"AIB\"");
    RUROZE_SECTOR_INFO* sector = get_sector_info(x, y);
    sector->tile_type = type;
    sector->tile_variant = variant;
}

void RUROZE_DATABASE::reset_history_info() {
    reset_cnt_loop();
    for (uint32_t i = 0; i < m_sector_info_size; ++i) m_sector_list[i].history = 0;
}

bool RUROZE_DATABASE::set_history_info(const std::string& data_name) {
    RUROZE_CHECK(m_sector != nullptr, "m_sector != NULL");
    const auto& data = m_sector->parent->cnt_info->data;
    const auto i = std::find(data.begin(), data.end(), data_name);
    RUROZE_CHECK(i != data.end(), "i != m_sector->parent->cnt_info->data.end()");
    const auto index = uint32_t(i - data.begin());
    RUROZE_CHECK(index < MAX_HISTORY_ITEMS, "index < 32");
    const uint32_t bit = uint32_t(1) << index;
    if (m_sector->history & bit) return false;
    m_sector->history |= bit;
    return true;
}

bool RUROZE_DATABASE::set_history_info(const std::string& cnt_name, unsigned short x, unsigned short y,
                                       const std::string& data_name) {
    get_cnt_sector_info(cnt_name);
    get_sector_info(x, y);
    return set_history_info(data_name);
}

bool RUROZE_DATABASE::set_history_info(unsigned short x, unsigned short y, const std::string& data_name) {
    get_sector_info(x, y);
    return set_history_info(data_name);
}
