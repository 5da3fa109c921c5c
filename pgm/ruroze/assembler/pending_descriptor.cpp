// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// Every member here stops in RUROZE_FAIL, and those with a result rely on it not returning.
// Members elsewhere in the class already call into this group: the option bits and the burn-in
// test both begin from get_sof_option. The two update_main_descriptor overloads differ only in
// their parameters, this one taking a hash kind, addresses and blocks.
void RUROZE_FAMILY_VAR1::update_main_descriptor(PGM_COMMON_XML_ENUM hash, std::vector<uint32_t> addresses,
                                                std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks) {
    RUROZE_FAIL("not built yet");
}

std::vector<uint32_t> RUROZE_FAMILY_VAR1::search_pause_points() const {
    RUROZE_FAIL("not built yet");
}

// Callers differ in how they take a null result: create_burnin_test_jtag warns and skips, while
// create_option_bits hands the pointer on untested. The pointer is not freed by either.
PB::OPTIONS* RUROZE_FAMILY_VAR1::get_sof_option() {
    RUROZE_FAIL("not built yet");
}

PB::OPTIONS* RUROZE_FAMILY_VAR1::get_pr_option() {
    RUROZE_FAIL("not built yet");
}

PB::OPTIONS_HPS* RUROZE_FAMILY_VAR1::get_sof_option_hps() {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::update_sdm_option(PB::OPTIONS* option, uint8_t* main_data, FBGEN_IBLOCK* block) {
    RUROZE_FAIL("not built yet");
}

uint32_t RUROZE_FAMILY_VAR1::get_security_fuse_value(uint32_t value) const {
    RUROZE_FAIL("not built yet");
}

uint32_t RUROZE_FAMILY_VAR1::get_anti_tamper_response_level(uint32_t value) const {
    RUROZE_FAIL("not built yet");
}

uint8_t* RUROZE_FAMILY_VAR1::get_io_hash(PB::OPTIONS* option) {
    RUROZE_FAIL("not built yet");
}

uint8_t* RUROZE_FAMILY_VAR1::get_hpio_hash(PB::OPTIONS* option) {
    RUROZE_FAIL("not built yet");
}

// Unlike the two hash members above, this one has a second result, the capable flag, passed by
// reference.
uint8_t* RUROZE_FAMILY_VAR1::get_cvp_hash(PB::OPTIONS* option, bool& capable) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::set_hps_flags_and_bitstream_variables(FBGEN_IBLOCK* block, uint8_t* main_data) {
    RUROZE_FAIL("not built yet");
}

// The table pointer is a reference, as in update_pin_table and update_power_table, so the
// signature allows the caller's buffer to be replaced.
void RUROZE_FAMILY_VAR1::update_qspi_table(PB::OPTIONS* option, uint8_t*& qspi_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::update_pin_table(PB::OPTIONS* option, uint8_t*& pin_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::update_provided_used_slot_table(uint32_t& slot_number, std::vector<uint8_t>& slot_table,
                                                         uint8_t shift, uint32_t id, const uint8_t* hash,
                                                         std::string slot) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::update_power_table(PB::OPTIONS* option, uint8_t*& power_data) {
    RUROZE_FAIL("not built yet");
}

void RUROZE_FAMILY_VAR1::overwrite_database(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_SBLOCK_INFO*>& sblocks) {
    RUROZE_FAIL("not built yet");
}

// This overload takes raw data, a value and a field number in place of the block list.
void RUROZE_FAMILY_VAR1::update_main_descriptor(uint8_t* main_data, const uint8_t* value, FBGEN_IBLOCK* block,
                                                uint32_t field) {
    RUROZE_FAIL("not built yet");
}
