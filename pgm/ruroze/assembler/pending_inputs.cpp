// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

bool RUROZE_FAMILY_VAR1::merge_cmf_data(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen) {
    RUROZE_FAIL("not built yet");
}

unsigned char* RUROZE_FAMILY_VAR1::get_zip_firmware(std::string source, std::string firmware_path, std::string suffix,
                                                    unsigned int& size) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::update_cmf_section(std::vector<uint32_t> addresses) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::create_firmware_data(std::string source, std::string filepath, std::string source_if_fail,
                                              std::string filepath_if_fail, unsigned int indent) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::verify_firmware_mfest_info(std::string mfest_name, std::string mfest_pcf_name,
                                                    unsigned int mfest_jtagid, std::string expected_name) {
    RUROZE_FAIL("not built yet");
}
