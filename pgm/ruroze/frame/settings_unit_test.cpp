#include <algorithm>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

// Settings that serve only the host's unit-test runs; nothing in the library reads them.

namespace {

// The library's one way of splitting a list setting: whole separator, empty pieces dropped.
std::vector<std::string> split_list(const std::string& text, const char* separator) {
    return PGM_COMMON::split_string(text, separator, true, false, 0xFFFFFFFF, {}, "", true);
}

}  // namespace

void RUROZE_SETTING_MGR::set_unit_test_feature(std::string text) {
    RUROZE_SETTING_MGR& settings = mgr();
    settings.m_unit_test_features.clear();
    if (text.empty()) return;
    stl_toupper(text);
    settings.m_unit_test_features = split_list(text, "|");
}

bool RUROZE_SETTING_MGR::is_unit_test_feature(std::string debug_feature) {
    const RUROZE_SETTING_MGR& settings = mgr();
    RUROZE_CHECK(debug_feature.size(), "debug_feature.size()");
    stl_toupper(debug_feature);
    return !settings.m_unit_test_features.empty() &&
           PGM_COMMON::compare_strings(debug_feature, settings.m_unit_test_features, false);
}

std::vector<std::string> RUROZE_SETTING_MGR::get_unit_test_families(
    const std::string& text, const std::vector<std::string>& SUPPORTED_FAMILIES) {
    RUROZE_SETTING_MGR& settings = mgr();
    settings.m_unit_test_families.clear();
    RUROZE_CHECK(SUPPORTED_FAMILIES.size(), "SUPPORTED_FAMILIES.size()");
    if (text.empty()) {
        settings.m_unit_test_families = SUPPORTED_FAMILIES;
    } else {
        const std::vector<std::string> pieces = split_list(text, ",");
        std::copy_if(
            pieces.begin(), pieces.end(), std::back_inserter(settings.m_unit_test_families),
            [&](const std::string& piece) { return PGM_COMMON::compare_strings(piece, SUPPORTED_FAMILIES, false); });
    }
    return settings.m_unit_test_families;
}

bool RUROZE_SETTING_MGR::is_family_support_unit_test(const std::string& family,
                                                     const std::vector<std::string>& families) {
    const RUROZE_SETTING_MGR& settings = mgr();
    const std::vector<std::string>& candidates = families.empty() ? settings.m_unit_test_families : families;
    return !candidates.empty() && PGM_COMMON::compare_strings(family, candidates, false);
}

bool RUROZE_SETTING_MGR::secrets_honoured() {
    return is_unit_test() && is_standalone_exe();
}

void RUROZE_SETTING_MGR::set_user_secret(RUROZE_SECRET& field, size_t size, const std::string& hex_text) {
    // Whatever was held goes first, in every mode: an empty text clears it.
    field.reset();
    if (!secrets_honoured() || hex_text.empty()) return;
    unsigned char* const temp = PGM_COMMON::convert_standard_hex_string_to_byte_array(
        hex_text, static_cast<uint32_t>(size), nullptr, false, nullptr);
    RUROZE_CHECK(temp != nullptr, "temp != NULL");
    field = RUROZE_SECRET::adopt(temp, size);
}

void RUROZE_SETTING_MGR::set_user_base_key(const std::string& hex_text) {
    set_user_secret(*mgr().m_user_base_key, USER_BASE_KEY_SIZE, hex_text);
}

void RUROZE_SETTING_MGR::set_user_iv(const std::string& hex_text) {
    set_user_secret(*mgr().m_user_iv, USER_IV_SIZE, hex_text);
}

bool RUROZE_SETTING_MGR::get_user_base_key_if_any(unsigned char*& key, uint32_t size) {
    const RUROZE_SETTING_MGR& settings = mgr();
    if (!secrets_honoured() || settings.m_user_base_key->empty()) return false;
    const size_t count = std::min<size_t>(size, USER_BASE_KEY_SIZE);
    memcpy_s(key, count, settings.m_user_base_key->data(), count);
    return true;
}

bool RUROZE_SETTING_MGR::get_user_iv_if_any(unsigned char*& iv) {
    const RUROZE_SETTING_MGR& settings = mgr();
    if (!secrets_honoured() || settings.m_user_iv->empty()) return false;
    memcpy_s(iv, USER_IV_SIZE, settings.m_user_iv->data(), USER_IV_SIZE);
    return true;
}

bool RUROZE_SETTING_MGR::release_held_secret(const void* ptr) {
    for (RUROZE_SECRET* field : {m_user_base_key.get(), m_user_iv.get()}) {
        if (!field->empty() && field->data() == ptr) {
            field->reset();
            return true;
        }
    }
    return false;
}
