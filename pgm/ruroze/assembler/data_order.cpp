// The order in which the sectors of a section's data elements are read: the family's to choose.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"

void RUROZE_FAMILY_VAR1::reorder_section_data_info(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section, bool pr) {
    RUROZE_CHECK(section != nullptr, "section != NULL");
    // The family reorders inside each data element; the section's own list keeps its order.
    for (PGM_COMMON_XML_ELEMENT* child : section->get_childs()) {
        const PGM_COMMON_XML_ENUM kind = child->info.sub_class_type;
        if (kind <= PGM_COMMON_XML_ENUM__INVALID__ || kind >= PGM_COMMON_XML_ENUM__MAX__) continue;
        if (m_database->get_data_cnt_sector_info(PGM_COMMON_XML_ENUM_STRING[kind]) == nullptr) continue;
        PGM_COMMON_XML_ELEMENT* data = child;
        reorder_data_info(data, pr);
    }
}
