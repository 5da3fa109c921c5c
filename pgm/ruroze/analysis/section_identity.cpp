#include "pgm/ruroze/analysis/section_identity.h"

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/unit_prologue.h"

namespace {

bool one_device_answers(const RUROZE_SECTION_IDENTITY& a, const RUROZE_SECTION_IDENTITY& b) {
    return ((a.id ^ b.id) & a.mask & b.mask) == 0;
}

bool same_identity(const RUROZE_SECTION_IDENTITY& a, const RUROZE_SECTION_IDENTITY& b) {
    return a.id == b.id && a.mask == b.mask;
}

std::string fault(const RUROZE_SECTION_IDENTITY& late, const RUROZE_SECTION_IDENTITY& earlier) {
    return stl_format(
        "%s section at block #%d names JTAG ID 0x%08X under mask 0x%08X, but the %s section at block #%d names "
        "0x%08X under mask 0x%08X",
        late.name.c_str(), int(late.block), late.id, late.mask, earlier.name.c_str(), int(earlier.block), earlier.id,
        earlier.mask);
}

}  // namespace

std::string ruroze_identity_fault(const RUROZE_SECTION_IDENTITY* cmf,
                                  const std::vector<RUROZE_SECTION_IDENTITY>& mains) {
    if (mains.empty()) return "";
    const RUROZE_SECTION_IDENTITY& first = mains.front();
    if (cmf != nullptr && !one_device_answers(*cmf, first)) return fault(first, *cmf);
    for (const RUROZE_SECTION_IDENTITY& section : mains)
        if (!same_identity(section, first)) return fault(section, first);
    return "";
}
