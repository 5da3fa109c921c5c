// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The entry points and the steps that create and write bitstreams are declared with shared types:
// the records vector and the description run through most of the signatures. Each body stops in
// RUROZE_FAIL, so no record is added and no argument is changed. All of them return void, so
// results can come back only through the arguments or members.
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

// Records is a reference to a pointer here but a plain pointer in run and generate_bitstream, so
// this signature alone lets the caller's pointer be changed.
void RUROZE_FAMILY_VAR1::write_out_bitstream_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen,
                                                  std::vector<RUROZE_BLOCK_LIST*>& bitstreams,
                                                  std::vector<RUROZE_TRACKER*>& trackers,
                                                  std::vector<uint32_t> addresses, std::vector<RUROZE_DATA>*& records,
                                                  bool entire_data) {
    RUROZE_FAIL("not built yet");
}
