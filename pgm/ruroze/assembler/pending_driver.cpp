// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1(RUROZE_TOLVEN_ARG* argument, bool owns_argument, bool read_device_info)
    : m_argument(argument), m_owns_argument(owns_argument) {}

RUROZE_FAMILY_VAR1::~RUROZE_FAMILY_VAR1() {}

void RUROZE_FAMILY_VAR1::set_gzip_vexlar_mode(bool& gzip_mode, bool compression, uint8_t gzip_vexlar_mode) {
    RUROZE_FAIL("not built yet");
}

RUROZE_SECTOR_GROUPS RUROZE_FAMILY_VAR1::get_sector_group(PGM_COMMON_XML_ENUM kind, bool pr, bool cnoc_flag_only,
                                                          bool salto_only, bool cnoc4, RUROZE_GROUP_STYLE style,
                                                          std::vector<uint32_t> sector_filter,
                                                          uint32_t max_sector_per_direction, bool mix_sector_group) {
    RUROZE_FAIL("not built yet");
}

RUROZE_GROUP_STYLE RUROZE_FAMILY_VAR1::get_sector_grouping_style(PGM_COMMON_XML_ENUM kind, bool pr,
                                                                 RUROZE_GROUP_STYLE style, bool mix_sector_group) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::check_pr_group_direction(uint32_t* counts) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::check_data_group(const RUROZE_CNT_SECTOR_INFO* cnt_sector_info,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data, FBGEN_IBLOCK* top_param_block,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings, FBGEN_IMBLOCK_GROUP* group,
                                          RUROZE_ELEMENT_ITERATOR& child) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::reorder_data_info(PGM_COMMON_XML_ELEMENT*& data, bool pr) {
    RUROZE_FAIL("not built yet");
}

bool RUROZE_FAMILY_VAR1::get_addition_mcast_filter(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& sector_filter) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::setup_sof_reader(void* reader) {
    RUROZE_FAIL("not built yet");
}

void* RUROZE_FAMILY_VAR1::get_sof_reader() const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::set_msgs(std::vector<RUROZE_MSG>* msgs) {
    RUROZE_FAIL("not built yet");
}

RUROZE_TOLVEN_ARG* RUROZE_FAMILY_VAR1::get_argument() const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::copy_sof_reader_info(RUROZE_SOF_DEVICE_INFO*& info) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::restart_process() {
    RUROZE_FAIL("not built yet");
}

RUROZE_PARAM_TABLE_INFO RUROZE_FAMILY_VAR1::get_param_table_info(PGM_COMMON_XML_ENUM type) const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::run(std::vector<RUROZE_DATA>* records, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description,
                             bool entire_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::partial_run(std::string input_file, std::string output_file, std::vector<RUROZE_DATA>* records,
                                     PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::generate_bitstream(FBGEN_IGEN_FACTORY* factory, std::vector<RUROZE_DATA>* records,
                                            PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* description, bool entire_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::create_bitstreams(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                           std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                           std::vector<RUROZE_TRACKER*>& trackers) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::write_out_bitstream_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                  std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                                  std::vector<RUROZE_TRACKER*>& trackers,
                                                  std::vector<uint32_t> addresses, std::vector<RUROZE_DATA>*& records,
                                                  bool entire_data) {
    RUROZE_FAIL("not built yet");
}
