#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/frame/enum_map.h"

#include <algorithm>

#include "host/common/pgm_common_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

// A word was missing and the caller had no way to hear of it: warn in stand-alone mode and tell the
// maintainers in every mode.
void send_unknown_enum_notice(const std::string& category, const std::string& name) {
    std::string notice;
    stl_sprintf(notice, "Not able to find \"%s\" in category \"%s\" to get the enum", name.c_str(), category.c_str());
    if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", notice.c_str());
    }
    PGM_COMMON::send_auto_email_file({PGM_COMMON_INI_EMAIL_ADDR_ROOT}, "RUROZE notification", notice, true, "", {});
}

std::span<const RUROZE_ENUM_MAP> rows_of(const std::string& category) {
    const RUROZE_ENUM_CATEGORY* found = SUPPORTED_ENUM_MAP.find(category);
    RUROZE_CHECKF(found != nullptr, "Category %s is invalid for enum mapping", category.c_str());
    return found->rows;
}

const RUROZE_ENUM_MAP* first_row(std::span<const RUROZE_ENUM_MAP> rows, auto matches) {
    const auto row = std::ranges::find_if(rows, matches);
    return row == rows.end() ? nullptr : &*row;
}

}  // namespace

const RUROZE_ENUM_CATEGORY* RUROZE_ENUM_TABLE::find(std::string_view category) const {
    const auto by_name = [](const RUROZE_ENUM_CATEGORY* entry) { return entry->name; };
    const auto entry = std::ranges::lower_bound(m_by_name, category, {}, by_name);
    return entry != m_by_name.end() && (*entry)->name == category ? *entry : nullptr;
}

uint32_t get_enum_from_string(const std::string& category, const std::string& name, bool allow_unknown, bool* found) {
    if (found != nullptr) {
        *found = true;
    }
    const auto* row = first_row(rows_of(category), [&](const RUROZE_ENUM_MAP& r) { return r.name == name; });
    if (row != nullptr) {
        return row->value;
    }
    RUROZE_CHECKF(allow_unknown, "Category %s, Name %s", category.c_str(), name.c_str());
    if (found != nullptr) {
        *found = false;
    } else {
        send_unknown_enum_notice(category, name);
    }
    return 0;
}

uint32_t get_enum_from_string_enum(const std::string& category, PGM_COMMON_XML_ENUM value, bool allow_unknown) {
    RUROZE_CHECK(static_cast<unsigned int>(value) < PGM_COMMON_XML_ENUM__MAX__, "value < PGM_COMMON_XML_ENUM__MAX__");
    return get_enum_from_string(category, PGM_COMMON_XML_ENUM_STRING[value], allow_unknown);
}

std::string get_string_from_enum(const std::string& category, uint32_t value, bool allow_unknown,
                                 const std::string& unknown_label) {
    const auto* row = first_row(rows_of(category), [&](const RUROZE_ENUM_MAP& r) { return r.value == value; });
    if (row != nullptr && !row->name.empty()) {
        return std::string(row->name);
    }
    RUROZE_CHECK(allow_unknown, "(m != (* map).second.end() && !string.empty()) || allow_unknown");
    // The decimal form reads the code as signed; the unlabelled form has two blanks before "or".
    std::string text;
    const auto signed_value = static_cast<int32_t>(value);
    if (unknown_label.empty()) {
        stl_sprintf(text, "Unknown { %d  or 0x%X }", signed_value, value);
    } else {
        stl_sprintf(text, "%s { %d or 0x%X }", unknown_label.c_str(), signed_value, value);
    }
    return text;
}

std::string get_supported_enum_from_category(const std::string& category) {
    const auto rows = rows_of(category);
    std::string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* joint = i == 0 ? "" : i + 1 < rows.size() ? ", " : " or ";
        text.append(joint).append("\"").append(rows[i].name).append("\"");
    }
    return text;
}

PGM_COMMON_XML_ENUM RUROZE_COMMON::get_string_xml_enum(const std::string& string) {
    RUROZE_CHECK(!string.empty(), "!string.empty()");
    const auto searched = std::span(PGM_COMMON_XML_ENUM_STRING).first(PGM_COMMON_XML_ENUM__MAX__);
    const auto word = std::ranges::find(searched, string);
    const auto str_enum = static_cast<PGM_COMMON_XML_ENUM>(word - searched.begin());
    RUROZE_CHECK(str_enum != PGM_COMMON_XML_ENUM__MAX__, "str_enum != PGM_COMMON_XML_ENUM__MAX__");
    return str_enum;
}
