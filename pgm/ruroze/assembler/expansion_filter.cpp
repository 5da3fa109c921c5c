// The device filter of description elements that apply only to some sectors or devices:
//   DATA.selectors[.position...]
// DATA names a data kind, which selects the CNT layout and the sectors that hold it. Selectors are
// separated by "|", each a letter and a value: t<sector type>, v<variant>, d<device PCF>; a sector
// that one of them matches is kept. Explicit positions (y << 16 | x) narrow the kept sectors further.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "host/common/pgm_common.h"
#include "pgm/ruroze/assembler/auto_create.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"

namespace {

bool contains(const std::vector<uint32_t>& list, uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

// The settled signature takes the filter text by value.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
bool RUROZE_FAMILY_VAR1::set_database_type(std::string filter, std::vector<uint32_t>& sector_filter,
                                           std::string& cnt_name) {
    RUROZE_CHECK(!filter.empty() && sector_filter.size() == 0, "!type.empty() && mcast_filter.size() == 0");
    RUROZE_CHECK(m_database != nullptr, "m_database != NULL");
    const std::vector<std::string> fields = PGM_COMMON::split_string(filter, ".", false);
    RUROZE_CHECKF(fields.size() >= 2, "%s should have two or more \".\" seperator", filter.c_str());
    const RUROZE_CNT_SECTOR_INFO* cnt_sector_info = m_database->get_data_cnt_sector_info(fields[0]);
    RUROZE_CHECK(cnt_sector_info != nullptr, "cnt_sector_info != NULL");
    cnt_name = cnt_sector_info->cnt_info->key;
    const PGM_COMMON_XML_ENUM kind = RUROZE_COMMON::get_string_xml_enum(fields[0]);

    const RUROZE_SECTOR_GROUPS lists = get_sector_group(kind, false, true, is_tile_data_kind(kind), false,
                                                        RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, 2, false);
    RUROZE_CHECK(lists.size() == 0 || lists.size() == 1, "lists.size() == 0 || lists.size() == 1");
    if (lists.size() == 1) RUROZE_CHECK(lists.front().size() > 0, "list.size() > 0");
    const std::vector<uint32_t> group = lists.empty() ? std::vector<uint32_t>() : lists.front();

    const std::vector<std::string> selectors = PGM_COMMON::split_string(fields[1], "|", false);
    const bool uib = cnt_name == "UIB";
    m_database->get_cnt_sector_info(cnt_name);
    for (const uint32_t position : group) {
        const uint16_t x = uint16_t(position & 0xFFFF);
        const uint16_t y = uint16_t(position >> 16);
        const RUROZE_SECTOR_INFO* sector = m_database->get_sector_info(x, y);
        RUROZE_CHECK(sector != nullptr, "sector_info != NULL");
        for (const std::string& selector : selectors) {
            const char letter = selector.empty() ? '\0' : selector.front();
            const bool is_type = letter == 't';
            const bool is_variant = letter == 'v';
            const bool is_device = letter == 'd';
            RUROZE_CHECK(is_type || is_variant || is_device, "is_type || is_variant || is_device");
            const std::string value = selector.substr(1);
            RUROZE_CHECK(value.size(), "type_variant_device.size()");
            bool matched = false;
            if (is_type) {
                matched = PGM_COMMON::compare_string(sector->type_name, value, false);
            } else if (is_device) {
                matched = PGM_COMMON::compare_string(m_argument->device_pcf, value, false);
            } else if (!uib) {
                matched = sector->tile_variant == PGM_COMMON::convert_string_to_dword(value);
            } else {
                // The interface-bus dies are known from the die model, not from the sectors.
                matched = m_die_info != nullptr && x < m_die_info->MAX_UIB_X && y < m_die_info->MAX_UIB_Y &&
                          m_die_info->uib_die[x][y].variant_code == PGM_COMMON::convert_string_to_dword(value);
            }
            if (matched) {
                sector_filter.push_back(position);
                break;
            }
        }
    }
    if (sector_filter.empty()) return false;

    if (fields.size() >= 3) {
        std::vector<uint32_t> listed;
        for (size_t i = 2; i < fields.size(); ++i) {
            const uint32_t xy = PGM_COMMON::convert_string_to_dword(fields[i]);
            RUROZE_CHECK((xy & 0xFFFF) < cnt_sector_info->max_x, "(xy & 0xFFFF) < cnt_sector_info->max_x");
            RUROZE_CHECK(((xy >> 16) & 0xFFFF) < cnt_sector_info->max_y,
                         "((xy >> 16) & 0xFFFF) < cnt_sector_info->max_y");
            // A position listed twice counts once, or the filter could reach the group's size and
            // then stand for every sector.
            if (contains(sector_filter, xy) && !contains(listed, xy)) listed.push_back(xy);
        }
        sector_filter = std::move(listed);
        if (sector_filter.empty()) return false;
    }
    // Every sector matched: no restriction is needed.
    if (sector_filter.size() == group.size()) sector_filter.clear();
    return true;
}
