// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

bool RUROZE_FAMILY_VAR1::get_xml_childs(PGM_COMMON_XML_ELEMENT*& child, RUROZE_ELEMENT_ITERATOR& first,
                                        RUROZE_ELEMENT_ITERATOR& last,
                                        std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes, bool restart,
                                        bool pr_sector_group, bool mix_sector_group) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::linearize_if_action(PGM_COMMON_XML_ELEMENT*& element) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::filter_actions(PGM_COMMON_XML_ELEMENT*& element) {
    RUROZE_FAIL("not built yet");
}

bool RUROZE_FAMILY_VAR1::set_database_type(std::string filter, std::vector<uint32_t>& sector_filter,
                                           std::string& cnt_name) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::include_customized_xml_comment(std::vector<PGM_COMMON_XML_ELEMENT*>& new_childs,
                                                        PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::reorder_section_data_info(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool pr) {
    RUROZE_FAIL("not built yet");
}

const std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>* RUROZE_FAMILY_VAR1::get_sector_group_restriction() const {
    RUROZE_FAIL("not built yet");
}

std::string RUROZE_FAMILY_VAR1::get_sector_type_name(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& west,
                                                     std::vector<uint32_t>& east) {
    RUROZE_FAIL("not built yet");
}

RUROZE_SECTOR_GROUP_RESTRICTION::RUROZE_SECTOR_GROUP_RESTRICTION(RUROZE_SECTOR_GROUP_RESTRICTION_TYPE type,
                                                                 std::vector<std::string> datas,
                                                                 std::vector<std::string> sectors)
    : type(type), datas(std::move(datas)), sectors(std::move(sectors)) {}
