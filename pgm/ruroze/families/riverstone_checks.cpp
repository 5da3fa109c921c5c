// The second family's checks of a DATA element's sectors as its block group is built: the order in
// which they load over the group's CNOCs, one sub-block per sector on its CNOC's data channel, and
// the limit on PR sectors per data channel.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/family_common.h"
#include "pgm/ruroze/families/riverstone_columns.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t MOST_PR_SECTORS_PER_DC_THREAD = 4;

// A CNOC's direction in the sector list; odd CNOCs load on the second data channel.
constexpr PGM_COMMON_XML_ENUM CNOC_DIRECTION[] = {PGM_COMMON_XML_ENUM_WEST, PGM_COMMON_XML_ENUM_EAST,
                                                  PGM_COMMON_XML_ENUM_TEST_WEST, PGM_COMMON_XML_ENUM_TEST_EAST};

unsigned int dc_thread_of(uint32_t cnoc_index) {
    return cnoc_index % 2;
}

// The text that the sub-block's data-creation report carries, for as long as the sub-block is made.
class CREATION_SUFFIX {
public:
    CREATION_SUFFIX(std::string& suffix, unsigned int dc_thread, uint32_t cnoc_index) : m_suffix(suffix) {
        m_suffix = " (DC " + std::to_string(dc_thread) + " CNOC " + std::to_string(cnoc_index) + ")";
    }
    ~CREATION_SUFFIX() { m_suffix.clear(); }
    CREATION_SUFFIX(const CREATION_SUFFIX&) = delete;
    CREATION_SUFFIX& operator=(const CREATION_SUFFIX&) = delete;

private:
    std::string& m_suffix;
};

}  // namespace

void RUROZE_RIVERSTONE::check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                         PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data, FBGEN_IBLOCK* top_param_block,
                                         PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, FBGEN_IMBLOCK_GROUP* group,
                                         RUROZE_ELEMENT_ITERATOR& child) {
    const PGM_COMMON_XML_ENUM kind = (*child)->info.sub_class_type;
    const std::string& section = m_tracker->bitstream_type_name;
    const bool asic = section == "ASIC";
    const bool whole_sectors = ruroze_frames_by_start_and_end(section, *data, kind);

    const auto resolve = [&](PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info) {
        return ruroze_info_sector(*m_database, m_cnt_name, cnt_sector_info, info);
    };

    // The load order: CNOC by CNOC for the column styles, else the order of the INFOs.
    const RUROZE_GROUP_STYLE style = get_sector_grouping_style(kind, false, RUROZE_GROUP_STYLE_NOT_GIVEN, true);
    uint32_t max_cnoc = 0;
    bool pr_cnt_groups = false;
    const bool by_columns = ruroze_column_style(style, max_cnoc, pr_cnt_groups);
    std::vector<uint32_t> listed;
    std::vector<std::vector<uint32_t>> order;
    if (by_columns) {
        for (PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info : data->info)
            listed.push_back(ruroze_sector_position(*resolve(info)));
        order = get_group_order_and_direction(listed, max_cnoc, kind, pr_cnt_groups);
        RUROZE_CHECK(order.size() == 2 && listed.size() == order[0].size() && listed.size() == order[1].size(),
                     "group_order_and_direction.size() == 2 && group.size() == group_order_and_direction[0].size() "
                     "&& group.size() == group_order_and_direction[1].size()");
    } else if (style == RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE) {
        RUROZE_CHECK(data->info.size() == 1, "data->info.size() == 1");
    } else {
        RUROZE_CHECK(style == RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE,
                     "style == RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE");
    }

    uint32_t pr_counts[2] = {0, 0};
    std::string group_type_name;
    std::vector<uint32_t> loaded;
    for (size_t i = 0; i < data->info.size(); ++i) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info = data->info[i];
        uint32_t cnoc_index = 0;
        if (by_columns) {
            info = data->info[find_sector_position_in_group(listed, order[0][i])];
            cnoc_index = order[1][i];
        }
        const RUROZE_SECTOR_INFO* sector = resolve(info);
        const uint32_t position = ruroze_sector_position(*sector);
        if (group_type_name.empty()) {
            group_type_name = sector->type_name;
            RUROZE_CHECK(!group_type_name.empty(), "!sector_type_name.empty()");
        }
        // Sectors of different types may share a group.
        m_sector_type_name = sector->type_name;
        info->write_attribute_enum("cnoc_dir", CNOC_DIRECTION[cnoc_index]);
        info->write_attribute_value("group_sector_sequence", uint32_t(i));

        const unsigned int dc_thread = dc_thread_of(cnoc_index);
        unsigned int frame_count = 0;
        FBGEN_IMBLOCK* block = nullptr;
        {
            const CREATION_SUFFIX suffix(m_data_creation_suffix, dc_thread, cnoc_index);
            block = create_sub_block(top_param_block, settings, info->attribute, data->attribute.sof_label,
                                     data->attribute.second_sof_label, frame_count, asic, whole_sectors);
        }
        ruroze_load_sector_frames(*this, group, block, info, *data, kind, whole_sectors, dc_thread, frame_count,
                                  pr_counts);
        loaded.push_back(position);
    }
    // The order that was loaded must itself be one that the CNOCs can carry.
    if (by_columns) get_group_order_and_direction(loaded, max_cnoc, kind, pr_cnt_groups);
}

void RUROZE_RIVERSTONE::check_pr_group_direction(uint32_t* counts) {
    RUROZE_CHECKF(counts[0] <= MOST_PR_SECTORS_PER_DC_THREAD && counts[1] <= MOST_PR_SECTORS_PER_DC_THREAD,
                  "Invalid grouping of PR CRAM/ERAM sectors, each direction can only have maximum of 4 sectors, but "
                  "detected %d (WEST) sectors + %d (EAST) sectors",
                  counts[0], counts[1]);
}
