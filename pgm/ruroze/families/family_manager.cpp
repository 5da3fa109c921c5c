#include <string>

#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/handles.h"
#include "pgm/ruroze/frame/owned.h"

RUROZE_TOLVEN::~RUROZE_TOLVEN() = default;

namespace {

// Made and named before it is registered, so that a failed construction leaves nothing behind. Each
// assembler is a live handle from here to its destructor, since a host may release one that it made
// here as a writeback handle.
template <class FAMILY>
RUROZE_FAMILY_VAR1* create_family(const char* short_name, RUROZE_TOLVEN_ARG* argument, bool owns_argument,
                                  bool read_device_info) {
    auto* family = new FAMILY(argument, owns_argument, read_device_info);
    family->m_family_short_name = short_name;
    ruroze_track_object(family);
    return ruroze_hand_out<RUROZE_FAMILY_VAR1>(family);
}

}  // namespace

// The exported form takes both names by value; the caller's stay as they are.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
RUROZE_FAMILY_VAR1* RUROZE_FAMILY_MANAGER::create_family_assembler(std::string device_pcf, std::string family_pcf,
                                                                   RUROZE_TOLVEN_ARG* argument, bool owns_argument,
                                                                   bool read_device_info) {
    family_pcf = family_pcf.empty() ? RUROZE_COMMON_DEV::get_pcf_family_pcf(device_pcf, true)
                                    : RUROZE_COMMON_DEV::simplify_family_name(family_pcf);
    RUROZE_CHECKF(RUROZE_COMMON_DEV::natural_supported_family(family_pcf), "Family PCF \"%s\" is not supported",
                  family_pcf.c_str());
    if (family_pcf == "tolven") return create_family<RUROZE_TOLVEN>("kx", argument, owns_argument, read_device_info);
    if (family_pcf == "riverstone") {
        return create_family<RUROZE_RIVERSTONE>("rq", argument, owns_argument, read_device_info);
    }
    RUROZE_FAILF("Fail to create family assembler for family PCF %s", family_pcf.c_str());
}
