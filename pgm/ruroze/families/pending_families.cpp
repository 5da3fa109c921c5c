// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

RUROZE_SECTOR_GROUPS RUROZE_TOLVEN::get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only,
                                                     bool salto_only, bool cnoc4, RUROZE_GROUP_STYLE style,
                                                     std::vector<uint32_t> sector_filter,
                                                     uint32_t max_sector_per_direction, bool mix_sector_group) {
    RUROZE_FAIL("not built yet");
}
RUROZE_GROUP_STYLE RUROZE_TOLVEN::get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr, RUROZE_GROUP_STYLE style,
                                                            bool mix_sector_group) {
    RUROZE_FAIL("not built yet");
}
void RUROZE_TOLVEN::check_pr_group_direction(uint32_t* counts) {
    RUROZE_FAIL("not built yet");
}
void RUROZE_TOLVEN::check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data, FBGEN_IBLOCK* top_param_block,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, FBGEN_IMBLOCK_GROUP* group,
                                     RUROZE_ELEMENT_ITERATOR& child) {
    RUROZE_FAIL("not built yet");
}
