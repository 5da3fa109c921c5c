// How the first family splits the sectors of a data kind into the generator's block groups.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "pgm/ruroze/assembler/sector_group_restriction.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/family_common.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

using SECTORS = std::vector<uint32_t>;

// Takes sectors off the front of a list without erasing from it; the list is emptied once all are taken.
class SECTOR_QUEUE {
public:
    explicit SECTOR_QUEUE(SECTORS& list) : m_list(list) {}

    bool empty() const { return m_at == m_list.size(); }
    uint32_t take() {
        const uint32_t sector = m_list[m_at++];
        if (empty()) release();
        return sector;
    }
    // Appends up to count sectors to out.
    void take(size_t count, SECTORS& out) {
        while (count-- > 0 && !empty()) out.push_back(take());
    }
    // Appends every sector left: no more than the whole list can be left, and take() stops at the end.
    void take_all(SECTORS& out) { take(m_list.size(), out); }

private:
    void release() {
        m_list.clear();
        m_at = 0;
    }

    SECTORS& m_list;
    size_t m_at = 0;
};

bool is_listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

void append_group(RUROZE_SECTOR_GROUPS& groups, SECTORS&& group) {
    if (!group.empty()) groups.push_back(std::move(group));
}

// A group of up to n WEST sectors followed by up to n EAST sectors, until both lists are used up.
void pair_directions(SECTORS& west, SECTORS& east, uint32_t n, RUROZE_SECTOR_GROUPS& groups) {
    SECTOR_QUEUE w(west);
    SECTOR_QUEUE e(east);
    while (!w.empty() || !e.empty()) {
        SECTORS group;
        w.take(n, group);
        e.take(n, group);
        groups.push_back(std::move(group));
    }
}

}  // namespace

RUROZE_GROUP_STYLE RUROZE_TOLVEN::get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr, RUROZE_GROUP_STYLE style,
                                                            bool mix_sector_group) {
    if (style != RUROZE_GROUP_STYLE_NOT_GIVEN) return style;
    if (pr) return RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE;
    if (kind == PGM_COMMON_XML_ENUM_BBUS) return RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE;
    const bool per_direction = kind == PGM_COMMON_XML_ENUM_CRAM || kind == PGM_COMMON_XML_ENUM_ERAM ||
                               kind == PGM_COMMON_XML_ENUM_CRAM_HIPI ||
                               (kind >= PGM_COMMON_XML_ENUM_IO_CSR && kind <= PGM_COMMON_XML_ENUM_DIB_BBUS);
    RUROZE_CHECKF(per_direction, "Unsupported %s data for auto-creation", PGM_COMMON_XML_ENUM_STRING[kind]);
    return mix_sector_group ? RUROZE_GROUP_MIX_PER_DIRECTION_STYLE : RUROZE_GROUP_PER_DIRECTION_STYLE;
}

void RUROZE_TOLVEN::get_sector_group(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west,
                                     std::vector<uint32_t>*& test_west, std::vector<uint32_t>*& east,
                                     std::vector<uint32_t>*& test_east, unsigned int& type_count, bool cnoc_flag_only,
                                     bool salto_only, bool cnoc4,
                                     // The settled signature takes the filter by value.
                                     // NOLINTNEXTLINE(performance-unnecessary-value-param)
                                     std::vector<uint32_t> sector_filter) {
    ruroze_get_direction_lists(*m_database, kind, west, test_west, east, test_east, type_count, cnoc_flag_only,
                               salto_only, cnoc4, sector_filter);
}

RUROZE_SECTOR_GROUPS RUROZE_TOLVEN::get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only,
                                                     bool salto_only, bool cnoc4, RUROZE_GROUP_STYLE style,
                                                     std::vector<uint32_t> sector_filter,
                                                     uint32_t max_sector_per_direction, bool mix_sector_group) {
    RUROZE_DIRECTION_LISTS lists;
    get_sector_group(kind, lists.west, lists.test_west, lists.east, lists.test_east, lists.type_count, cnoc_flag_only,
                     salto_only, cnoc4, std::move(sector_filter));
    RUROZE_CHECK(lists.west != nullptr && lists.east != nullptr && lists.type_count > 0,
                 "west_data != NULL && east_data != NULL && type_count > 0");
    const unsigned int types = lists.type_count;

    const RUROZE_GROUP_STYLE resolved = get_sector_grouping_style(kind, pr, style, mix_sector_group);
    if (resolved == RUROZE_GROUP_PER_DIRECTION_STYLE || resolved == RUROZE_GROUP_MIX_PER_DIRECTION_STYLE)
        RUROZE_CHECK(max_sector_per_direction > 0, "max_sector_per_direction > 0");

    RUROZE_SECTOR_GROUPS groups;
    switch (resolved) {
        case RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE: {
            SECTORS west;
            SECTORS east;
            for (unsigned int t = 0; t < types; ++t) {
                SECTOR_QUEUE(lists.west[t]).take_all(west);
                SECTOR_QUEUE(lists.east[t]).take_all(east);
            }
            SECTOR_QUEUE w(west);
            SECTOR_QUEUE e(east);
            while (!w.empty() || !e.empty()) {
                if (!w.empty()) groups.push_back({w.take()});
                if (!e.empty()) groups.push_back({e.take()});
            }
            break;
        }
        case RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE: {
            SECTORS group;
            for (SECTORS* list : {lists.west, lists.east, lists.test_west, lists.test_east})
                for (unsigned int t = 0; t < types; ++t) SECTOR_QUEUE(list[t]).take_all(group);
            append_group(groups, std::move(group));
            break;
        }
        case RUROZE_GROUP_PER_DIRECTION_STYLE:
            for (unsigned int t = 0; t < types; ++t)
                pair_directions(lists.west[t], lists.east[t], max_sector_per_direction, groups);
            break;
        case RUROZE_GROUP_MIX_PER_DIRECTION_STYLE: {
            SECTORS west;
            SECTORS east;
            SECTORS standalone;
            const std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>* restrictions = get_sector_group_restriction();
            const std::string data_name = PGM_COMMON_XML_ENUM_STRING[kind];
            // The restrictions apply in two passes: the types that must group first, then the standalone ones.
            for (const RUROZE_SECTOR_GROUP_RESTRICTION_TYPE pass :
                 {RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP, RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE}) {
                if (restrictions == nullptr) break;
                for (const RUROZE_SECTOR_GROUP_RESTRICTION& rule : *restrictions) {
                    RUROZE_CHECK(rule.type == RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP ||
                                     rule.type == RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE,
                                 "(*i).type == RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP || (*i).type == "
                                 "RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE");
                    if (rule.type != pass || !is_listed(rule.datas, data_name)) continue;
                    for (unsigned int t = 0; t < types; ++t) {
                        const std::string type_name = get_sector_type_name(kind, lists.west[t], lists.east[t]);
                        if (type_name.empty() || !is_listed(rule.sectors, type_name)) continue;
                        SECTOR_QUEUE w(lists.west[t]);
                        SECTOR_QUEUE e(lists.east[t]);
                        if (pass == RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP) {
                            w.take_all(west);
                            e.take_all(east);
                            continue;
                        }
                        while (!w.empty() || !e.empty()) {
                            w.take(1, standalone);
                            e.take(1, standalone);
                        }
                    }
                }
            }
            for (unsigned int t = 0; t < types; ++t) {
                SECTOR_QUEUE(lists.west[t]).take_all(west);
                SECTOR_QUEUE(lists.east[t]).take_all(east);
            }
            pair_directions(west, east, max_sector_per_direction, groups);
            for (const uint32_t sector : standalone) groups.push_back({sector});
            break;
        }
        default:
            RUROZE_FAILF("Unsupported %s data grouping style %d for auto-creation", PGM_COMMON_XML_ENUM_STRING[kind],
                         int(resolved));
    }

    for (unsigned int t = 0; t < types; ++t)
        RUROZE_CHECK(lists.west[t].empty() && lists.east[t].empty(),
                     "(west_data[type].size() == 0) && (east_data[type].size() == 0)");
    return groups;
}
