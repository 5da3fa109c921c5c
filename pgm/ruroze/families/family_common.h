#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/database.h"

// What both family classes share of grouping sectors and loading their data.

// The four arrays of per-type lists that the database hands over, released however the grouping ends.
struct RUROZE_DIRECTION_LISTS {
    std::vector<uint32_t>* west = nullptr;
    std::vector<uint32_t>* test_west = nullptr;
    std::vector<uint32_t>* east = nullptr;
    std::vector<uint32_t>* test_east = nullptr;
    unsigned int type_count = 0;

    RUROZE_DIRECTION_LISTS() = default;
    RUROZE_DIRECTION_LISTS(const RUROZE_DIRECTION_LISTS&) = delete;
    RUROZE_DIRECTION_LISTS& operator=(const RUROZE_DIRECTION_LISTS&) = delete;
    ~RUROZE_DIRECTION_LISTS();
};

// The tile kinds select by the tile values that the die list stamps into the AIB sectors: a query
// with the tile condition stamps them first.
void ruroze_stamp_tile_sectors(RUROZE_DATABASE& database);

// The direction lists of one kind's sectors; the four pointers must be null on entry.
void ruroze_get_direction_lists(RUROZE_DATABASE& database, PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>*& west,
                                std::vector<uint32_t>*& test_west, std::vector<uint32_t>*& east,
                                std::vector<uint32_t>*& test_east, unsigned int& type_count, bool cnoc_flag_only,
                                bool salto_only, bool cnoc4, const std::vector<uint32_t>& sector_filter);

// Whether the sectors of a DATA element load whole, from their first frame to their last, rather
// than by the frames of a partial-reconfiguration mask. section is the tracker's section name.
bool ruroze_frames_by_start_and_end(const std::string& section, const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data,
                                    PGM_COMMON_XML_ENUM kind);

// A DATA element that loads by PR frames: only CRAM and ERAM of PR and ASIC sections can. Gives the
// bit-line operation of sectors that name none.
PGM_COMMON_XML_ENUM ruroze_pr_bitline_opcode(const std::string& section,
                                             const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data, PGM_COMMON_XML_ENUM kind);

// The sector that one INFO of a DATA element names, looked up in the database, which must place it
// in the group's CNT and in one of the CNT's sector types.
const RUROZE_SECTOR_INFO* ruroze_info_sector(RUROZE_DATABASE& database, const std::string& cnt_name,
                                             const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                             PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info);

// Adds the block of one INFO's sector to its group on its data thread and assigns the frames it loads:
// all of the sector's for whole sectors, else the ranges of its PR mask, counted in pr_counts.
void ruroze_load_sector_frames(RUROZE_FAMILY_VAR1& family, FBGEN_IMBLOCK_GROUP* group, FBGEN_IMBLOCK* block,
                               PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO* info,
                               const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data, PGM_COMMON_XML_ENUM kind,
                               bool whole_sectors, unsigned int dc_thread, unsigned int frame_count,
                               uint32_t* pr_counts);
