#include "host/settings/cfg.h"

#include "host/common/pgm_common_number.h"
#include "host/settings/host_settings.h"

namespace {

constexpr const char* CONFIG_SECTION = "config";

}  // namespace

std::string cfg_get_value(const std::string& key) {
    return HOST_SETTINGS::get(CONFIG_SECTION, key, "");
}

int cfg_get_int_value(const std::string& key, int fallback) {
    const auto text = HOST_SETTINGS::get(CONFIG_SECTION, key);
    if (!text) return fallback;
    bool valid = false;
    const uint32_t value = PGM_COMMON::convert_string_to_dword(*text, true, &valid);
    return valid ? static_cast<int>(value) : fallback;
}

bool cfg_is_on(const std::string& key, bool fallback) {
    const auto text = HOST_SETTINGS::get(CONFIG_SECTION, key);
    return text ? HOST_SETTINGS::switch_value(*text, fallback) : fallback;
}
