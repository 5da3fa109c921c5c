#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"

RUROZE_RIVERSTONE::~RUROZE_RIVERSTONE() = default;

// The compressor's gzip mode is on only where the description asks for it and compresses at all.
void RUROZE_RIVERSTONE::set_gzip_vexlar_mode(bool& gzip_mode, bool compression, uint8_t gzip_vexlar_mode) {
    gzip_mode = compression && gzip_vexlar_mode == 1;
}
