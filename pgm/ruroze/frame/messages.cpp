#include "pgm/ruroze/frame/messages.h"

#include <cstdarg>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr int STANDALONE_FAILURE_STATUS = -1;

// Unit-test mode moves warnings, details and errors to their own types, four places on.
constexpr int UNIT_TEST_TYPE_SHIFT = PGM_COMMON_MSG_TYPE_UT_WARNING - PGM_COMMON_MSG_TYPE_WARNING;

}  // namespace

PGM_COMMON_MSG_TYPE host_msg_type(PGM_COMMON_MSG_TYPE kind) {
    if (kind == PGM_COMMON_MSG_TYPE_INFO || !RUROZE_SETTING_MGR::is_unit_test()) return kind;
    return static_cast<PGM_COMMON_MSG_TYPE>(kind + UNIT_TEST_TYPE_SHIFT);
}

std::string assertion(const char* file, unsigned int line, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);

    const bool assertion_mode = RUROZE_SETTING_MGR::get_assertion();
    if (assertion_mode && !RUROZE_SETTING_MGR::get_test_assertion()) {
        // A job that only borrows the mode for its listing hands its failure to the caller.
        const bool standalone = RUROZE_SETTING_MGR::is_standalone_exe() && !RUROZE_SETTING_MGR::is_standalone_lent();
        if (standalone) {
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_ERROR), 0, "File: %s, Line: %d\n%s",
                                      PGM_COMMON::get_filename(file).c_str(), static_cast<int>(line), text.c_str());
        }
        RUROZE_SETTING_MGR::delete_all_mem_ptr(false);
        if (standalone) std::exit(STANDALONE_FAILURE_STATUS);
    }
    if (assertion_mode) return text;
    RUROZE_SETTING_MGR::set_assertion_error(text);
    throw std::runtime_error(text);
}

void print_external_info(void* msgs, unsigned char type, unsigned int level, const char* format, ...) {
    if (msgs == nullptr && level == RUROZE_COLLECT_ONLY) return;
    RUROZE_CHECK(type == 0 || type == 1, "type == 0 || type == 1");

    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);

    if (msgs != nullptr) static_cast<std::vector<RUROZE_MSG>*>(msgs)->push_back({type, text});
    if (level == RUROZE_COLLECT_ONLY || !RUROZE_SETTING_MGR::is_standalone_exe()) return;
    if (type == 0) {
        PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, level + RUROZE_SETTING_MGR::get_info_offset(), "%s",
                                  text.c_str());
    } else {
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
    }
}
