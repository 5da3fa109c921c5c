// Placeholders of members still being written; the file goes when they are.
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"

// The class only declares its destructor, so the body has to be defined outside it. The default is
// enough: the family classes add no member, which leaves just the base class to clean up.
RUROZE_TOLVEN::~RUROZE_TOLVEN() = default;
RUROZE_RIVERSTONE::~RUROZE_RIVERSTONE() = default;

void RUROZE_RIVERSTONE::set_gzip_vexlar_mode(bool& gzip_mode, bool compression, uint8_t gzip_vexlar_mode) {
    RUROZE_FAIL("not built yet");
}
RUROZE_FAMILY_VAR1* RUROZE_FAMILY_MANAGER::create_family_assembler(std::string device_pcf, std::string family_pcf,
                                                                   RUROZE_TOLVEN_ARG* argument, bool owns_argument,
                                                                   bool read_device_info) {
    RUROZE_FAIL("not built yet");
}
