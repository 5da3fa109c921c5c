// The first family's checks of a DATA element's sectors as its block group is built: one sub-block
// per sector on the sector's data channel, and the limits on sectors per direction in one group.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "host/msg/pgm_common_msg.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/family_common.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr unsigned int MAX_SUPPORTED_DC_THREAD = 2;
// Most sectors one group may hold in each direction; a 2D-compressed ERAM group in CNOC test mode holds fewer.
constexpr unsigned int MAX_SECTORS_PER_DIRECTION = 2;
constexpr unsigned int MAX_ERAM_2D_TEST_SECTORS_PER_DIRECTION = 1;
// The ERAM bit of the generator's 2D compression code.
constexpr uint32_t TWO_D_ERAM = 2;

bool is_cram_kind(const std::string& name) {
    return name == "CRAM" || name == "CRAM_HIPI";
}

}  // namespace

void RUROZE_TOLVEN::check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data, FBGEN_IBLOCK* top_param_block,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, FBGEN_IMBLOCK_GROUP* group,
                                     RUROZE_ELEMENT_ITERATOR& /*child*/) {
    // The element's typed INFO list hides the base record of its kind.
    const PGM_COMMON_XML_ENUM kind = data->PGM_COMMON_XML_ELEMENT::info.sub_class_type;
    const std::string& section = m_tracker->bitstream_type_name;
    const bool asic = section == "ASIC";
    const bool whole_sectors = ruroze_frames_by_start_and_end(section, *data, kind);
    unsigned int west = 0;
    unsigned int east = 0;
    unsigned int test_west = 0;
    unsigned int test_east = 0;
    uint32_t pr_counts[2] = {0, 0};
    std::string first_type_name;

    for (PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info : data->info) {
        const RUROZE_SECTOR_INFO* sector = ruroze_info_sector(*m_database, m_cnt_name, cnt_sector_info, info);

        if (first_type_name.empty()) {
            first_type_name = sector->type_name;
            RUROZE_CHECK(!first_type_name.empty(), "!sector_type_name.empty()");
        }
        m_sector_type_name = sector->type_name;
        if (kind != PGM_COMMON_XML_ENUM_BBUS && sector->type_name != first_type_name &&
            RUROZE_SETTING_MGR::is_standalone_exe()) {
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                      "SECTOR {x, y, type} => {%d, %d, %s} is grouped with SECTOR (%s) of different "
                                      "type",
                                      sector->x, sector->y, sector->type_name.c_str(), first_type_name.c_str());
        }

        unsigned int frame_count = 0;
        const unsigned int dc_thread = get_sector_thread(sector->cnoc_x, sector->test_dir);
        RUROZE_CHECK(dc_thread < MAX_SUPPORTED_DC_THREAD, "dc_thread < MAX_SUPPORTED_DC_THREAD");
        FBGEN_IMBLOCK* block = create_sub_block(top_param_block, settings, info->attribute, data->attribute.sof_label,
                                                data->attribute.second_sof_label, frame_count, asic, whole_sectors);
        ruroze_load_sector_frames(*this, group, block, info, *data, kind, whole_sectors, dc_thread, frame_count,
                                  pr_counts);
        track_group_direction(sector, west, east, test_west, test_east);
    }
    check_group_direction(west, east, test_west, test_east);
}

void RUROZE_TOLVEN::track_group_direction(const RUROZE_SECTOR_INFO* sector_info, unsigned int& west, unsigned int& east,
                                          unsigned int& test_west, unsigned int& test_east) {
    if (m_generator->get_mgr_param()->kx_cnoc_test_mode != 0) {
        if (sector_info->test_dir == RUROZE_DIRECTION_TEST_WEST) {
            ++test_west;
            return;
        }
        if (sector_info->test_dir == RUROZE_DIRECTION_TEST_EAST) {
            ++test_east;
            return;
        }
    }
    if (sector_info->dir == RUROZE_DIRECTION_WEST) {
        ++west;
    } else {
        ++east;
    }
}

void RUROZE_TOLVEN::check_group_direction(unsigned int west, unsigned int east, unsigned int test_west,
                                          unsigned int test_east) {
    const FBGEN_MGR_PARAM* param = m_generator->get_mgr_param();
    const std::string& name = m_uppercase_data_name;
    const bool eram_2d = name == "ERAM" && (param->kx_2d_compression & TWO_D_ERAM) != 0;
    const auto exceeds = [&](unsigned int most) {
        return west > most || east > most || test_west > most || test_east > most;
    };
    if (param->kx_cnoc_test_mode != 0 && (is_cram_kind(name) || (name == "ERAM" && !eram_2d))) {
        RUROZE_CHECKF(!exceeds(MAX_SECTORS_PER_DIRECTION),
                      "Invalid grouping of CRAM/ERAM(non-2d)/CRAM_HIPI sectors in CNOC test mode, each direction can "
                      "only have maximum of 2 sectors,\n but detected %d (WEST), %d (EAST), %d (TEST_WEST) and %d "
                      "(TEST_EAST)",
                      west, east, test_west, test_east);
        return;
    }
    if (param->kx_cnoc_test_mode != 0 && eram_2d) {
        RUROZE_CHECKF(!exceeds(MAX_ERAM_2D_TEST_SECTORS_PER_DIRECTION),
                      "Invalid grouping of ERAM(2d) sectors in CNOC test mode, each direction can only have maximum "
                      "of 1 sectors,\n but detected %d (WEST), %d (EAST), %d (TEST_WEST) and %d (TEST_EAST)",
                      west, east, test_west, test_east);
        return;
    }
    if (m_tracker->bitstream_type_name == "TEST" || !(is_cram_kind(name) || name == "ERAM")) return;
    RUROZE_CHECKF(west <= MAX_SECTORS_PER_DIRECTION && east <= MAX_SECTORS_PER_DIRECTION,
                  "Invalid grouping of CRAM/ERAM/CRAM_HIPI sectors, each direction can only have maximum of 2 "
                  "sectors, but detected %d (WEST) sectors + %d (EAST) sectors",
                  west, east);
}

void RUROZE_TOLVEN::check_pr_group_direction(uint32_t* counts) {
    RUROZE_CHECKF(counts[0] <= MAX_SECTORS_PER_DIRECTION && counts[1] <= MAX_SECTORS_PER_DIRECTION,
                  "Invalid grouping of PR CRAM/ERAM sectors, each direction can only have maximum of 2 sectors, but "
                  "detected %d (WEST) sectors + %d (EAST) sectors",
                  counts[0], counts[1]);
}
