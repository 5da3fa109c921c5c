// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

std::string RUROZE_FAMILY_VAR1::get_xsd_file() const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::get_sdm_feature(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::initialize_and_checking(PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS& settings,
                                                 PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* description_settings,
                                                 std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::check_and_expand_continue_skip_string() {
    RUROZE_FAIL("not built yet");
}

uint8_t RUROZE_FAMILY_VAR1::if_hidden_hit(std::string hidden, std::string feature) const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::write_xml_output(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool announce) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::precheck_data_type(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool is_fw) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::initialize_and_process_device_layout(FBGEN_IGEN_FACTORY*& factory, bool rif) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::process_device_layout(const std::string& family, const std::string& device) {
    RUROZE_FAIL("not built yet");
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_device_pcf_salto_info() const {
    RUROZE_FAIL("not built yet");
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_device_pcf_uib_info() const {
    RUROZE_FAIL("not built yet");
}

uint32_t RUROZE_FAMILY_VAR1::get_device_freq() const {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::merge_bitstream_data(std::vector<RUROZE_BLOCK_LIST*>& sections,
                                              std::vector<RUROZE_TRACKER*>& trackers, bool optimize_bitstream_action,
                                              uint32_t preroutes, uint32_t route_buffer_count, bool is_fw) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::pack_and_track_bitstream(bool optimize_bitstream_action, bool is_fw) {
    RUROZE_FAIL("not built yet");
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::get_section_address(std::vector<RUROZE_BLOCK_LIST*>& sections,
                                                              std::vector<RUROZE_TRACKER*>& trackers, bool is_fw) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::pgmio_copy_bitstream_data(std::vector<RUROZE_DATA>*& records) {
    RUROZE_FAIL("not built yet");
}
