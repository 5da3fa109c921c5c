// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

std::vector<FBGEN_IMBLOCK_GROUP*> RUROZE_FAMILY_VAR1::read_data_xml(RUROZE_ELEMENT_ITERATOR& child,
                                                                    RUROZE_ELEMENT_ITERATOR end,
                                                                    const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings,
                                                                    bool& restart) {
    RUROZE_FAIL("not built yet");
}

// The data and settings pointers and both setting strings are taken by reference, so the signature
// lets the caller's own variables be replaced; can_change is a plain copy.
bool RUROZE_FAMILY_VAR1::do_data_setting(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data,
                                         PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings, std::string& old_setting,
                                         std::string& new_setting, bool can_change) {
    RUROZE_FAIL("not built yet");
}

// Both arguments are copies, so the bool result is the only thing the signature hands straight
// back to the caller.
bool RUROZE_FAMILY_VAR1::do_cnoc4_checking(unsigned char cnoc4, bool can_change) {
    RUROZE_FAIL("not built yet");
}

// Group, data and settings are references to pointers, which means a caller has to pass real
// pointer variables and not temporaries.
void RUROZE_FAMILY_VAR1::do_data_checking(FBGEN_IMBLOCK_GROUP*& group, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*& data,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS*& settings) {
    RUROZE_FAIL("not built yet");
}

// The name is passed by value, while mode is a pointer through which a second result can travel
// beside the bool.
bool RUROZE_FAMILY_VAR1::final_2d_compression(bool compression, std::string data_name,
                                              PGM_COMMON_XML_ENUM two_d_compression, bool semi, unsigned int* mode) {
    RUROZE_FAIL("not built yet");
}

// Being const, this can be called from other const members.
bool RUROZE_FAMILY_VAR1::is_data(PGM_COMMON_XML_ENUM kind) const {
    RUROZE_FAIL("not built yet");
}

// Const like is_data, and the direction is an enumerated argument passed by value.
unsigned int RUROZE_FAMILY_VAR1::get_sector_thread(unsigned int cnoc_x, RUROZE_DIRECTION test_direction) const {
    RUROZE_FAIL("not built yet");
}

// This overload takes the parameter block, the labels and a frame_count by reference; the one
// below takes only the setting and the address. The argument list alone decides which is called.
FBGEN_IMBLOCK* RUROZE_FAMILY_VAR1::create_sub_block(FBGEN_IBLOCK* top_param_block,
                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO::_attribute_& info_attribute,
                                                    std::string data_sof_label, std::string data_second_sof_label,
                                                    unsigned int& frame_count, bool asic_section,
                                                    bool frames_by_start_and_end) {
    RUROZE_FAIL("not built yet");
}

// The address is a non-const reference, so a caller cannot pass a temporary or a const address.
FBGEN_IMBLOCK* RUROZE_FAMILY_VAR1::create_sub_block(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* setting,
                                                    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address) {
    RUROZE_FAIL("not built yet");
}

// Frame, col and pad are references, so the three sizes share one call and the return type stays
// void.
void RUROZE_FAMILY_VAR1::get_fbgen_sector_size(FBGEN_IMBLOCK* block, FBGEN_IBLOCK* top_param_block,
                                               PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                               unsigned int max_x, unsigned int& frame, unsigned int& col,
                                               unsigned int& pad) {
    RUROZE_FAIL("not built yet");
}

// Both info and block are references to pointers, but frame_count is a copy, unlike in
// create_sub_block.
void RUROZE_FAMILY_VAR1::assign_start_end_frame(PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*& info, FBGEN_IMBLOCK*& block,
                                                unsigned int frame_count) {
    RUROZE_FAIL("not built yet");
}

// Here the buffer is passed as a pointer to a pointer and its size is given by the caller, with
// data_source as a copy.
void RUROZE_FAMILY_VAR1::create_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE data_source, unsigned char** data,
                                     unsigned int data_dword_aligned_size, unsigned int frame, unsigned int col,
                                     unsigned int pad, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                     std::string data_sof_label, std::string info_sof_label) {
    RUROZE_FAIL("not built yet");
}

// In this overload the buffer is the return value and data_size is a reference, the reverse of the
// one above. Frame_size and delay are pointers and not references.
unsigned char* RUROZE_FAMILY_VAR1::create_data(FBGEN_IMBLOCK* block,
                                               PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source,
                                               PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                               std::string data_sof_label, std::string info_sof_label,
                                               unsigned int& data_size, bool asic_section, std::string* frame_size,
                                               std::string* delay) {
    RUROZE_FAIL("not built yet");
}

// The total data_size goes in by value; offset and size are the references that can carry a
// result.
void RUROZE_FAMILY_VAR1::get_krmm_data_offset_and_size(FBGEN_IMBLOCK* block,
                                                       PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                       unsigned int data_size, unsigned int& offset,
                                                       unsigned int& size) {
    RUROZE_FAIL("not built yet");
}

// The count beside the returned buffer is named in bits, where create_data uses data_size, so the
// two must not be mixed up.
unsigned char* RUROZE_FAMILY_VAR1::get_dat_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                unsigned int& bit_count, std::string* frame_size, std::string* delay) {
    RUROZE_FAIL("not built yet");
}

// Uses the same pair of string pointers as get_dat_data and create_data.
void RUROZE_FAMILY_VAR1::get_frame_size_and_delay_comment(std::string filename, std::string* frame_size,
                                                          std::string* delay) {
    RUROZE_FAIL("not built yet");
}

// The blocks vector holds raw pointers, so its element type says nothing about who frees them.
void RUROZE_FAMILY_VAR1::split_data_into_4k(unsigned char** data, unsigned int size,
                                            std::vector<unsigned char*>& blocks) {
    RUROZE_FAIL("not built yet");
}

// Takes only copies, so the caller's variables cannot be changed through it.
void RUROZE_FAMILY_VAR1::print_data_creation_info(std::string action, unsigned int x, unsigned int y, unsigned int row,
                                                  unsigned int col, unsigned int pad) {
    RUROZE_FAIL("not built yet");
}
