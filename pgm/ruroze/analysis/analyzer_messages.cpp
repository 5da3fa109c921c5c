#include "pgm/ruroze/analysis/analyzer_messages.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

std::string format_text(const char* format, va_list args) {
    std::string text;
    stl_vsprintf(text, format, args);
    return text;
}

void print_info(uint32_t level, const char* format, va_list args) {
    const std::string text = format_text(format, args);
    ruroze_print_info_line(level, "%s", text.c_str());
}

}  // namespace

void analyzer_info(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print_info(level, format, args);
    va_end(args);
}

void analyzer_notice(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe() && !RUROZE_SETTING_MGR::is_print_enabled(0)) return;
    va_list args;
    va_start(args, format);
    print_info(level, format, args);
    va_end(args);
}

void analyzer_warning(const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    const std::string text = format_text(format, args);
    va_end(args);
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
}
