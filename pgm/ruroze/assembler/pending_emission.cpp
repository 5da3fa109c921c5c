// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// These members cover the building of a section, from its actions to its data blocks, and each
// stops in RUROZE_FAIL before anything is added. Bodies with a result rely on that call not
// returning. The link to working code is add_cnoc_send_action, which the parameter tables call for
// each package. Both iterators are references here, so a caller must pass variables.
void RUROZE_FAMILY_VAR1::create_section_bitstream(bool is_fw, PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                  PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                                                  RUROZE_ELEMENT_ITERATOR& cur, RUROZE_ELEMENT_ITERATOR& end) {
    RUROZE_FAIL("not built yet");
}

std::vector<RUROZE_DATA> RUROZE_FAMILY_VAR1::create_cram_startup(RUROZE_ELEMENT_ITERATOR first,
                                                                 RUROZE_ELEMENT_ITERATOR end, bool group_descriptor) {
    RUROZE_FAIL("not built yet");
}

unsigned char* RUROZE_FAMILY_VAR1::create_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action,
                                                           unsigned int& size) {
    RUROZE_FAIL("not built yet");
}

// Only the current position is a reference; end is a copy, so a caller's end iterator cannot move
// through this call.
void RUROZE_FAMILY_VAR1::fillup_bitstream(RUROZE_ELEMENT_ITERATOR& it, RUROZE_ELEMENT_ITERATOR end,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                          std::vector<FBGEN_IMBLOCK_GROUP*>& fbgen_data_groups,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                                          std::vector<PGM_RUROZE_FIRMWARE_HASH>& firmware_hashes,
                                          std::vector<RUROZE_DATA>& cram_startup) {
    RUROZE_FAIL("not built yet");
}

// Called by create_param_table once a package, before the delay and the wait are emitted. That
// caller keeps ownership and frees the action soon afterwards, so the pointer must not be kept or
// deleted here.
void RUROZE_FAMILY_VAR1::add_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::create_comment_action(std::string comment) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::add_bitstream(unsigned int size, uint8_t* data, RUROZE_BISTREAM_BLOCK_TYPE type,
                                       bool pause_point, std::string name) {
    RUROZE_FAIL("not built yet");
}

// The data and routing vectors are filled by reference and passed in the same pairing to
// add_group_to_bitstream.
void RUROZE_FAMILY_VAR1::get_group_data(FBGEN_IMBLOCK_GROUP* group, std::vector<uint8_t*>& group_data,
                                        std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing, bool keep_sizes,
                                        bool report_streams) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::add_group_to_bitstream(std::vector<uint8_t*>& group_data,
                                                std::vector<FBGEN_KX_BLOCK_ROUTING>& group_routing, std::string name) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::add_setup_libraries_action() {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::add_s4_setup_action(FBGEN_IGEN* generator) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::add_setup_decomp_action(FBGEN_IGEN* generator, FBGEN_IMBLOCK_GROUP* group,
                                                 std::string data_type) {
    RUROZE_FAIL("not built yet");
}

// Data is a reference to a pointer, unlike the plain pointer of add_bitstream, so a caller has to
// pass a variable it can afford to see changed.
void RUROZE_FAMILY_VAR1::add_large_data_to_bitstream(uint8_t*& data, uint32_t size,
                                                     RUROZE_BISTREAM_BLOCK_TYPE block_type, std::string name) {
    RUROZE_FAIL("not built yet");
}
