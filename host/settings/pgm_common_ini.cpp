#include "host/settings/pgm_common_ini.h"

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/msg/msg_internal_error.h"
#include "host/msg/pgm_common_msg.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/stl/stl_string.h"

namespace {

constexpr const char* INI_SECTION = "ini";

struct TABLE {
    const char* kind;
    std::span<const char* const> names;
};

// A hidden setting's name, decoded once for each pass phrase: decoding derives a key, which costs
// more than many lookups.
std::string decoded_name(const char* name) {
    static std::mutex lock;
    static std::map<std::pair<std::string, const char*>, std::string> names;
    std::pair<std::string, const char*> key{PGM_COMMON_SECURITY::pass_phrase(), name};
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (const auto found = names.find(key); found != names.end()) return found->second;
    }
    std::string text = PGM_COMMON_SECURITY::decode_string_data_string(name);
    if (!text.empty()) {
        const std::lock_guard<std::mutex> hold(lock);
        names.emplace(std::move(key), text);
    }
    return text;
}

std::string setting_name(const TABLE& table, uint32_t index) {
    const char* name = index < table.names.size() ? table.names[index] : "";
    std::string text = name;
    if (text.rfind(PGM_COMMON_SECURITY::TEXT_PREFIX, 0) == 0) text = decoded_name(name);
    if (text.empty()) {
        std::string error;
        stl_sprintf(error, "No INI %s setting has the index %u", table.kind, index);
        MSG_INTERNAL_ERROR::report(error.c_str(), "PGM_COMMON_INI", __FILE__, __LINE__);
    }
    return text;
}

std::optional<std::string> read(const TABLE& table, uint32_t index, bool decode_value) {
    auto value = HOST_SETTINGS::get(INI_SECTION, setting_name(table, index));
    if (!value || !decode_value) return value;
    std::string plain = PGM_COMMON_SECURITY::decode_string_data_string(*value);
    if (plain.empty()) return std::nullopt;
    return plain;
}

int to_integer(const std::optional<std::string>& text, int fallback) {
    if (!text) return fallback;
    bool valid = false;
    const uint32_t value = PGM_COMMON::convert_string_to_dword(*text, true, &valid);
    return valid ? static_cast<int>(value) : fallback;
}

bool to_boolean(const std::optional<std::string>& text, bool fallback) {
    return text ? HOST_SETTINGS::switch_value(*text, fallback) : fallback;
}

const TABLE BOOLEANS{"boolean", PGM_COMMON_INI_BOOLEAN_ENUM_LIST};
const TABLE INTEGERS{"integer", PGM_COMMON_INI_INTEGER_ENUM_LIST};
const TABLE STRINGS{"string", PGM_COMMON_INI_STRING_ENUM_LIST};
const TABLE HIDDEN_BOOLEANS{"hidden boolean", PGM_COMMON_INI_DUMMY_BOOLEAN_ENUM_LIST};
const TABLE HIDDEN_INTEGERS{"hidden integer", PGM_COMMON_INI_DUMMY_INTEGER_ENUM_LIST};
const TABLE HIDDEN_STRINGS{"hidden string", PGM_COMMON_INI_DUMMY_STRING_ENUM_LIST};
const TABLE HIDDEN_TIMING_BOOLEANS{"hidden timing boolean", PGM_COMMON_INI_DUMMY_TIMING_BOOLEAN_ENUM_LIST};

}  // namespace

bool PGM_COMMON_INI::get_boolean(uint32_t index, bool fallback) {
    return to_boolean(read(BOOLEANS, index, false), fallback);
}

int PGM_COMMON_INI::get_integer(uint32_t index, int fallback) {
    return to_integer(read(INTEGERS, index, false), fallback);
}

std::string PGM_COMMON_INI::get_string(uint32_t index, const std::string& fallback) {
    return read(STRINGS, index, false).value_or(fallback);
}

bool PGM_COMMON_INI::get_encrypted_boolean(uint32_t index, bool fallback, bool decode_value) {
    return to_boolean(read(HIDDEN_BOOLEANS, index, decode_value), fallback);
}

int PGM_COMMON_INI::get_encrypted_integer(uint32_t index, int fallback, bool decode_value) {
    return to_integer(read(HIDDEN_INTEGERS, index, decode_value), fallback);
}

std::string PGM_COMMON_INI::get_encrypted_string(uint32_t index, bool decode_value) {
    return read(HIDDEN_STRINGS, index, decode_value).value_or("");
}

bool PGM_COMMON_INI::get_encrypted_timing_boolean(uint32_t index, bool fallback, bool check_time, bool warn_when_lapsed,
                                                  char* value, uint32_t* length) {
    const auto text = read(HIDDEN_TIMING_BOOLEANS, index, false);
    if (value != nullptr && length != nullptr && *length > 0) {
        const std::string copy = text.value_or("");
        const size_t count = std::min<size_t>(copy.size(), *length - 1);
        std::memcpy(value, copy.data(), count);
        value[count] = '\0';
        *length = static_cast<uint32_t>(copy.size());
    }
    if (!text) return fallback;
    const auto parts = PGM_COMMON::split_string(*text, ",", true, true);
    if (parts.empty()) return fallback;
    if (check_time && parts.size() > 1) {
        bool valid = false;
        const uint32_t until = PGM_COMMON::convert_string_to_dword(parts[1], true, &valid);
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        if (!valid || now > static_cast<int64_t>(until)) {
            if (warn_when_lapsed)
                PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_WARNING, 0, "%s", "A setting has lapsed");
            return fallback;
        }
    }
    return HOST_SETTINGS::switch_value(parts[0], fallback);
}

std::string PGM_COMMON_INI::get_email_address(PGM_COMMON_INI_EMAIL_ADDR_ENUM index) {
    std::string key;
    stl_sprintf(key, "ruroze_email_address_%u", static_cast<unsigned int>(index));
    const std::span<const char* const> defaults = PGM_COMMON_INI_EMAIL_ADDR_ENUM_LIST;
    const std::string fallback = index < defaults.size() ? defaults[index] : "";
    return PGM_COMMON_SECURITY::decode_string_data_string(HOST_SETTINGS::get(INI_SECTION, key, fallback));
}
