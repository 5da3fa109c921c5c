#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

// Direction bits of a direction set.
constexpr uint32_t BIT_WEST = 1;
constexpr uint32_t BIT_EAST = 2;
constexpr uint32_t BIT_TEST_WEST = 4;
constexpr uint32_t BIT_TEST_EAST = 8;

const char* word_of(uint32_t value) {
    return value < PGM_COMMON_XML_ENUM_STRING.size() ? PGM_COMMON_XML_ENUM_STRING[value] : "";
}

bool is_cnt_kind(PGM_COMMON_XML_ENUM type) {
    switch (type) {
        case PGM_COMMON_XML_ENUM_SECTOR:
        case PGM_COMMON_XML_ENUM_AIB:
        case PGM_COMMON_XML_ENUM_IO:
        case PGM_COMMON_XML_ENUM_UIB:
        case PGM_COMMON_XML_ENUM_DIB:
        case PGM_COMMON_XML_ENUM_ESRAM: return true;
        default: return false;
    }
}

bool reached(const RUROZE_SECTOR_INFO& s) {
    return s.dir == RUROZE_DIRECTION_WEST || s.dir == RUROZE_DIRECTION_EAST;
}

std::string lower(std::string text) {
    stl_tolower(text);
    return text;
}

}  // namespace

std::string RUROZE_DATABASE::get_xy_address_info(bool by_xy, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address,
                                                 const std::string& cnt_name) {
    if (by_xy) {
        std::string name = cnt_name;
        if (address.type == PGM_COMMON_XML_ENUM__INVALID__) {
            RUROZE_CHECK(!cnt_name.empty(), "Missing Sector CNT information to get_xy_address_info()");
            get_cnt_sector_info(cnt_name);
            address.type = RUROZE_COMMON::get_string_xml_enum(cnt_name);
        } else if (!cnt_name.empty()) {
            RUROZE_CHECK(word_of(address.type) == cnt_name, "get_xy_address_info() Mismatch sector name");
            get_cnt_sector_info(cnt_name);
        } else {
            name = word_of(address.type);
            get_cnt_sector_info(name);
        }
        const auto* layout = m_current_cnt_sector_info;
        RUROZE_CHECKF(address.x < layout->max_x && address.y < layout->max_y, "CNT %s x%dy%d out of range (max x%dy%d",
                      name.c_str(), address.x, address.y, layout->max_x, layout->max_y);
        get_sector_info(uint16_t(address.x), uint16_t(address.y));
    } else {
        get_sector_info_from_cnoc(uint16_t(address.cnoc_x), uint16_t(address.cnoc_y));
        RUROZE_CHECK(m_sector != nullptr, "m_sector != NULL");
        const std::string& key = m_current_cnt_sector_info->cnt_info->key;
        if (address.type == PGM_COMMON_XML_ENUM__INVALID__) {
            address.type = RUROZE_COMMON::get_string_xml_enum(key);
        } else {
            RUROZE_CHECK(word_of(address.type) == key, "get_xy_address_info() Mismatch layout name");
        }
        if (!cnt_name.empty())
            RUROZE_CHECK(word_of(address.type) == cnt_name, "get_xy_address_info() Mismatch sector name");
    }
    copy_sector_info_to_address(address);
    const bool outside = address.cnoc_x > M_SDM_X_ADDRESS || address.cnoc_y > M_SDM_Y_ADDRESS ||
                         (address.cnoc_x == M_SDM_X_ADDRESS && address.cnoc_y == M_SDM_Y_ADDRESS);
    RUROZE_CHECKF(!outside,
                  "CNT \"%s\", get_xy_address_info() CNOC x,y (%d, %d) out of range (x, y, cnoc_x, cnoc_y, dir, "
                  "test_dir) = (%d, %d, %d, %d %d %d)",
                  word_of(address.type), M_SDM_X_ADDRESS, M_SDM_Y_ADDRESS, m_sector->x, m_sector->y, m_sector->cnoc_x,
                  m_sector->cnoc_y, m_sector->dir, m_sector->test_dir);
    RUROZE_CHECK(is_cnt_kind(address.type), "get_xy_address_info() Invalid sector type");
    return m_sector->parent->cnt_info->key;
}

void RUROZE_DATABASE::copy_sector_info_to_address(PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address) {
    RUROZE_CHECK(m_sector != nullptr, "m_sector != NULL");
    address.linear_index = m_sector->linear_index;
    address.cnoc_x = m_sector->cnoc_x;
    address.cnoc_y = m_sector->cnoc_y;
    address.y = m_sector->y;
    address.x = m_sector->x;
}

PGM_COMMON_XML_ENUM RUROZE_DATABASE::get_sector_direction_enum(RUROZE_DIRECTION dir, RUROZE_DIRECTION test_dir,
                                                               bool force_west, bool use_test) {
    if (force_west || PGM_COMMON::compare_string(M_FAMILY, "riverstone", false)) return PGM_COMMON_XML_ENUM_WEST;
    if (use_test && test_dir == RUROZE_DIRECTION_TEST_WEST) return PGM_COMMON_XML_ENUM_TEST_WEST;
    if (use_test && test_dir == RUROZE_DIRECTION_TEST_EAST) return PGM_COMMON_XML_ENUM_TEST_EAST;
    if (dir == RUROZE_DIRECTION_WEST) return PGM_COMMON_XML_ENUM_WEST;
    if (dir == RUROZE_DIRECTION_EAST) return PGM_COMMON_XML_ENUM_EAST;
    RUROZE_FAILF("Unsupported DIR %d", dir);
}

uint32_t RUROZE_DATABASE::get_sector_direction_value(RUROZE_DIRECTION dir, RUROZE_DIRECTION test_dir, bool force_west,
                                                     bool use_test) {
    switch (get_sector_direction_enum(dir, test_dir, force_west, use_test)) {
        case PGM_COMMON_XML_ENUM_WEST: return BIT_WEST;
        case PGM_COMMON_XML_ENUM_EAST: return BIT_EAST;
        case PGM_COMMON_XML_ENUM_TEST_WEST: return BIT_TEST_WEST;
        case PGM_COMMON_XML_ENUM_TEST_EAST: return BIT_TEST_EAST;
        default: RUROZE_FAIL("Invalid sector direction");
    }
}

uint32_t RUROZE_DATABASE::get_sector_possible_direction(const std::string& cnt_name, bool force_west, bool use_test) {
    const auto* layout = get_cnt_sector_info(cnt_name);
    uint32_t bits = 0;
    for (uint16_t x = 0; x < layout->max_x; ++x)
        for (uint16_t y = 0; y < layout->max_y; ++y) {
            const RUROZE_SECTOR_INFO* s = get_sector_info(x, y);
            if (reached(*s)) bits |= get_sector_direction_value(s->dir, s->test_dir, force_west, use_test);
        }
    return bits;
}

void RUROZE_DATABASE::get_data_direction_list(const std::string& data_name, std::vector<uint32_t>*& west_data,
                                              std::vector<uint32_t>*& test_west_data, std::vector<uint32_t>*& east_data,
                                              std::vector<uint32_t>*& test_east_data, uint32_t& type_count,
                                              bool need_delay, bool need_tile, bool use_test,
                                              const std::vector<uint32_t>& filter) {
    RUROZE_CHECK(west_data == nullptr, "west_data == NULL");
    RUROZE_CHECK(test_west_data == nullptr, "test_west_data == NULL");
    RUROZE_CHECK(east_data == nullptr, "east_data == NULL");
    RUROZE_CHECK(test_east_data == nullptr, "test_east_data == NULL");
    get_data_cnt_sector_info(data_name);
    RUROZE_CHECK(m_current_cnt_sector_info != nullptr, "m_current_cnt_sector_info != NULL");
    const auto* layout = m_current_cnt_sector_info;
    type_count = uint32_t(layout->cnt_info->type.size());
    RUROZE_CHECK(type_count != 0, "type_count != 0");
    std::vector<uint32_t>** lists[] = {&west_data, &test_west_data, &east_data, &test_east_data};
    for (auto* list : lists) {
        *list = new std::vector<uint32_t>[type_count];
        ruroze_track_array(*list, type_count);
    }
    std::vector<uint32_t> words(filter);
    std::sort(words.begin(), words.end());
    for (uint16_t x = 0; x < layout->max_x; ++x) {
        for (uint16_t y = 0; y < layout->max_y; ++y) {
            const RUROZE_SECTOR_INFO* s = get_sector_info(x, y);
            RUROZE_CHECK(m_sector != nullptr, "m_sector != NULL");
            if (!reached(*s) || (need_delay && s->cnoc_delay == 0) || (need_tile && s->tile_type == 0)) continue;
            const uint32_t word = uint32_t(s->y) << 16 | s->x;
            if (!words.empty() && !std::binary_search(words.begin(), words.end(), word)) continue;
            RUROZE_CHECK(s->sector_type < type_count, "m_sector->sector_type < type_count");
            std::vector<uint32_t>* target = s->dir == RUROZE_DIRECTION_WEST ? west_data : east_data;
            if (use_test && s->test_dir == RUROZE_DIRECTION_TEST_WEST) target = test_west_data;
            if (use_test && s->test_dir == RUROZE_DIRECTION_TEST_EAST) target = test_east_data;
            target[s->sector_type].push_back(word);
        }
    }
}

std::string RUROZE_DATABASE::get_sof_data_name_from_cnt_info(const std::string& family, const std::string& cnt_name,
                                                             const std::string& data_name,
                                                             PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address) {
    RUROZE_CHECKF(PGM_COMMON::compare_strings(family, {"tolven", "riverstone"}, false), "Unsupported family %s",
                  family.c_str());
    RUROZE_CHECK(!cnt_name.empty(), "!cnt_name.empty()");
    RUROZE_CHECK(!data_name.empty(), "!data_name.empty()");
    const std::string key = lower(cnt_name + "+" + data_name);
    const auto i = M_RUROZE_CNT_SOF_NAME_MAP.find(key);
    RUROZE_CHECKF(i != M_RUROZE_CNT_SOF_NAME_MAP.end(), "Unsupported CNT Data name %s to convert to SOF data name",
                  key.c_str());
    const RUROZE_CNT_SOF_CNT_DATA_NAME* names = &i->second;
    const auto v = names->family_variant.find(lower(family));
    if (v != names->family_variant.end()) names = &v->second;
    return get_sof_data_fullname(names->cnt_name, names->data_name, address.x, address.y);
}

std::string RUROZE_DATABASE::get_sof_data_fullname(const std::string& cnt, const std::string& data, unsigned int x,
                                                   unsigned int y) {
    return "cnt_" + cnt + "_data_" + data + "_x" + std::to_string(x) + "_y" + std::to_string(y);
}
