#include "host/ver/ver.h"

#include "host/common/pgm_common_system.h"

namespace {
constexpr const char* PRODUCT_NAME = "Zorvane Forge";
constexpr const char* VERSION_WORD = "Version ";
}  // namespace

std::string ver_get_vexlar_product_name() {
    return PRODUCT_NAME;
}

std::string ver_get_full_version(bool with_build) {
    std::string text = PGM_COMMON::get_zorvane_full_version_string(PGM_COMMON::get_zorvane_full_version());
    if (!with_build) text.erase(text.find(' '));
    return VERSION_WORD + text;
}
