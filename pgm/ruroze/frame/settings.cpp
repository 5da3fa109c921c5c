#include "pgm/ruroze/frame/settings.h"

#include <cstdio>
#include <utility>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/handles.h"

RUROZE_SETTING_MGR* RUROZE_SETTING_MGR::m_setting_mgr = nullptr;

namespace {

// The library's unload hook: the settings object goes last, after every unit has destroyed its tables,
// and then the set of handles, should the host hold none.
class RUROZE_DLL_MAIN {
public:
    RUROZE_DLL_MAIN() = default;
    RUROZE_DLL_MAIN(const RUROZE_DLL_MAIN&) = delete;
    RUROZE_DLL_MAIN& operator=(const RUROZE_DLL_MAIN&) = delete;
    ~RUROZE_DLL_MAIN() {
        RUROZE_SETTING_MGR::delete_mgr();
        ruroze_drop_handle_set();
    }
};

}  // namespace

void ruroze_dll_attach() {
    static const RUROZE_DLL_MAIN ruroze_dll_main;
}

RUROZE_SETTING_MGR::RUROZE_SETTING_MGR()
    : m_user_base_key(std::make_unique<RUROZE_SECRET>()), m_user_iv(std::make_unique<RUROZE_SECRET>()) {}

RUROZE_SETTING_MGR::~RUROZE_SETTING_MGR() {
    // Unregistered through get_mgr, which still finds this object while it is being deleted.
    m_user_base_key->reset();
    m_user_iv->reset();
}

RUROZE_SETTING_MGR* RUROZE_SETTING_MGR::get_mgr() {
    // The one place that makes the object: it lives until delete_mgr, at unload or when the host says.
    if (m_setting_mgr == nullptr) m_setting_mgr = new RUROZE_SETTING_MGR();
    return m_setting_mgr;
}

void RUROZE_SETTING_MGR::delete_mgr() {
    if (m_setting_mgr == nullptr) return;
    delete m_setting_mgr;
    m_setting_mgr = nullptr;
}

RUROZE_SETTING_MGR& RUROZE_SETTING_MGR::mgr() {
    RUROZE_SETTING_MGR* const mgr = get_mgr();
    RUROZE_CHECK(mgr != nullptr, "mgr != NULL");
    return *mgr;
}

void RUROZE_SETTING_MGR::set_debug_level(int32_t level) {
    mgr().m_debug_level = level;
}

bool RUROZE_SETTING_MGR::is_debug_enable(int32_t n) {
    return mgr().m_debug_level >= n;
}

int32_t RUROZE_SETTING_MGR::set_print_level(int32_t level) {
    return std::exchange(mgr().m_print_level, level);
}

bool RUROZE_SETTING_MGR::is_print_enabled(int32_t n) {
    return mgr().m_print_level > n;
}

void RUROZE_SETTING_MGR::set_unit_test(bool on) {
    mgr().m_unit_test = on;
}

bool RUROZE_SETTING_MGR::is_unit_test() {
    return mgr().m_unit_test;
}

void RUROZE_SETTING_MGR::set_standalone_exe(bool on) {
    mgr().m_standalone_exe = on;
}

bool RUROZE_SETTING_MGR::is_standalone_exe() {
    return mgr().m_standalone_exe;
}

bool RUROZE_SETTING_MGR::is_standalone_lent() {
    return mgr().m_standalone_lent;
}

RUROZE_STANDALONE_LISTING::RUROZE_STANDALONE_LISTING() : m_lent(!RUROZE_SETTING_MGR::is_standalone_exe()) {
    if (!m_lent) return;
    RUROZE_SETTING_MGR::mgr().m_standalone_lent = true;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
}

RUROZE_STANDALONE_LISTING::~RUROZE_STANDALONE_LISTING() {
    if (!m_lent) return;
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::mgr().m_standalone_lent = false;
}

void RUROZE_SETTING_MGR::set_test_assertion(bool on) {
    mgr().m_test_assertion = on;
}

bool RUROZE_SETTING_MGR::get_test_assertion() {
    return mgr().m_test_assertion;
}

void RUROZE_SETTING_MGR::set_info_offset(uint32_t offset) {
    mgr().m_info_offset = offset;
}

uint32_t RUROZE_SETTING_MGR::get_info_offset() {
    return mgr().m_info_offset;
}

void RUROZE_SETTING_MGR::modify_info_offset(int32_t delta) {
    mgr().m_info_offset += static_cast<uint32_t>(delta);
}

void RUROZE_SETTING_MGR::set_memory_track(bool on) {
    mgr().m_memory_track = on;
}

bool RUROZE_SETTING_MGR::get_memory_track(bool print_address) {
    RUROZE_SETTING_MGR& settings = mgr();
    if (print_address) {
        std::printf("MGR: %p\n", static_cast<void*>(&settings));
        std::fflush(stdout);
    }
    return settings.m_memory_track;
}

void RUROZE_SETTING_MGR::set_assertion(bool on) {
    mgr().m_assertion = on;
}

bool RUROZE_SETTING_MGR::get_assertion() {
    return mgr().m_assertion;
}

void RUROZE_SETTING_MGR::set_assertion_error(std::string text) {
    RUROZE_SETTING_MGR& settings = mgr();
    const std::lock_guard<std::mutex> guard(settings.m_assertion_lock);
    settings.m_assertion_error = std::move(text);
}

std::string RUROZE_SETTING_MGR::get_assertion_error() {
    RUROZE_SETTING_MGR& settings = mgr();
    const std::lock_guard<std::mutex> guard(settings.m_assertion_lock);
    return settings.m_assertion_error;
}
