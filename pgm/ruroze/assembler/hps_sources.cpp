// The design's own HPS data for an HPS download: the boot loader and the hand-off data of the run's
// SOF reader. The context is the family assembler; the results stay the reader's.

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/hps_reader.h"
#include "pgm/ruroze/frame/check.h"

namespace {

void* run_reader(void* context) {
    RUROZE_CHECK(context != nullptr, "fbgen != NULL");
    return static_cast<RUROZE_FAMILY_VAR1*>(context)->m_sof_reader;
}

}  // namespace

const std::vector<PGM_RUROZE_BOOTLOADER*>* get_bootloader_from_sof(void* context) {
    return ruroze_reader_bootloaders(run_reader(context));
}

const unsigned char* get_handoff_binary_from_sof(unsigned int& size, void* context) {
    return ruroze_reader_handoff(run_reader(context), size);
}
