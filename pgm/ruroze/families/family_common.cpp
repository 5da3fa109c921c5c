/*
 * Resolves the sectors that a DATA element names and loads their frames, on behalf of both family
 * classes. The tests on section, data and kind decide between loading whole sectors and loading by
 * PR mask, and that choice reaches the loader as whole_sectors. Sector lookups go through the
 * database, which keeps the last address looked up as its current sector and CNT. The direction
 * lists come from the same database and are freed by the struct that holds them.
 */
#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/families/family_common.h"

#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

RUROZE_DIRECTION_LISTS::~RUROZE_DIRECTION_LISTS() {
    // Each pointer is an array of vectors, one per type, hence delete[]. One that was never filled
    // is still null and is skipped. Untracking comes first, while the address still belongs to
    // this array.
    for (std::vector<uint32_t>* list : {west, test_west, east, test_east}) {
        if (list == nullptr) continue;
        ruroze_untrack_if_known(list, true, RUROZE_WHERE::current());
        delete[] list;
    }
}

void ruroze_stamp_tile_sectors(RUROZE_DATABASE& database) {
    // Only the stamps are wanted; the list of tiles is not.
    database.get_tolven_die_list(1);
}

void ruroze_get_direction_lists(RUROZE_DATABASE& database, PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west,
                                std::vector<uint32_t>*& test_west, std::vector<uint32_t>*& east,
                                std::vector<uint32_t>*& test_east, unsigned int& type_count, bool cnoc_flag_only,
                                bool salto_only, bool cnoc4, const std::vector<uint32_t>& sector_filter) {
    if (salto_only) ruroze_stamp_tile_sectors(database);
    database.get_data_direction_list(PGM_COMMON_XML_ENUM_STRING[kind], west, test_west, east, test_east, type_count,
                                     cnoc_flag_only, salto_only, cnoc4, sector_filter);
}

bool ruroze_frames_by_start_and_end(const std::string& section, const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data,
                                    PGM_COMMON_XML_ENUM kind) {
    // In these sections the name alone decides, whatever the kind or pr_mode.
    for (const char* name : {"IO", "CORE", "HPIO", "DCIO", "HPS", "TEST"})
        if (section == name) return true;
    // Sector-level data (pr_mode NONE) carries no frame ranges, in an ASIC section as in a PR one.
    const bool sector_level = data.attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE;
    // With a pr_mode other than NONE, REGSCAN in an ASIC section still loads whole, while CRAM
    // there and any kind in a PR section do not. A section name not listed in this function gives
    // false.
    return (section == "PR" && sector_level) ||
           (section == "ASIC" && (sector_level || kind == PGM_COMMON_XML_ENUM_REGSCAN));
}

PGM_COMMON_XML_ENUM ruroze_pr_bitline_opcode(const std::string& section,
                                             const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data,
                                             PGM_COMMON_XML_ENUM kind) {
    // Pairs outside these sections and kinds fail here, so the return has just two kinds to tell
    // apart; CRAM passes on the element's own bitline_opcode as it stands.
    const bool pr_section = section == "PR" || section == "ASIC";
    const bool pr_data = kind == PGM_COMMON_XML_ENUM_CRAM || kind == PGM_COMMON_XML_ENUM_ERAM;
    RUROZE_CHECKF(pr_section && pr_data, "Unknown main section type %s + data type %s", section.c_str(),
                  PGM_COMMON_XML_ENUM_STRING[kind]);
    // ERAM has no bit-line operation of its own: its frames replace what was there.
    return kind == PGM_COMMON_XML_ENUM_ERAM ? PGM_COMMON_XML_ENUM_LUT2_A : data.attribute.bitline_opcode;
}

const RUROZE_SECTOR_INFO* ruroze_info_sector(RUROZE_DATABASE& database, const std::string& cnt_name,
                                             const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                             PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info) {
    const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(info, __FILE__, __LINE__);
    // The result is read back through the database's getters, so no other lookup may come between
    // this call and the reads below.
    database.get_xy_address_info(by_xy, info->attribute.xy_address, cnt_name);
    RUROZE_CHECK(database.get_cnt_sector_info()->cnt_info->key == cnt_name,
                 "m_database->get_cnt_sector_info()->cnt_info->key == m_cnt_name");
    const RUROZE_SECTOR_INFO* sector = database.get_sector_info();
    RUROZE_CHECK(sector != nullptr, "sector_info != NULL");
    // Compared by pointer: the caller must hold the database's own CNT entry, and an equal copy
    // would fail.
    RUROZE_CHECK(cnt_sector_info == database.get_cnt_sector_info(),
                 "cnt_sector_info == m_database->get_cnt_sector_info()");
    // Guards sector_type as an index into the CNT's type list; the unsigned cast makes a negative
    // value fail as well.
    RUROZE_CHECK(uint32_t(sector->sector_type) < cnt_sector_info->cnt_info->type.size(),
                 "DWORD(sector_info->sector_type) < (cnt_sector_info->cnt_info->type.size())");
    return sector;
}

void ruroze_load_sector_frames(RUROZE_FAMILY_VAR1& family, FBGEN_IMBLOCK_GROUP* group, FBGEN_IMBLOCK* block,
                               PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info,
                               const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data, PGM_COMMON_XML_ENUM kind,
                               bool whole_sectors, unsigned int dc_thread, unsigned int frame_count,
                               uint32_t* pr_counts) {
    // The PR branch hands assign_pr_frame the group and data thread but not the block, so the
    // block has to join the group first.
    group->add_group_block(block, dc_thread);
    if (whole_sectors) {
        // This path has no use for a bit-line operation, so an element that names one is refused
        // rather than having it silently ignored.
        RUROZE_CHECK(data.attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__,
                     "data->attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__");
        family.assign_start_end_frame(info, block, frame_count);
    } else {
        const std::string& section = family.m_tracker->bitstream_type_name;
        family.assign_pr_frame(group, info, ruroze_pr_bitline_opcode(section, data, kind), dc_thread, pr_counts,
                               frame_count, data.attribute.sof_label, info->attribute.sof_label);
    }
}
