#include "pgm/ruroze/frame/info_line.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

uint32_t ruroze_info_indent(uint32_t level) {
    if (level == RUROZE_UNINDENTED) return 0;
    return RUROZE_SETTING_MGR::get_info_offset() + level;
}

namespace {

void print(int type, uint32_t indent, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
void print(int type, uint32_t indent, const char* format, va_list args) {
    std::string text;
    stl_vsprintf(text, format, args);
    PGM_COMMON_MSG::print_msg(type, indent, "%s", text.c_str());
}

}  // namespace

void ruroze_print_info_line(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(PGM_COMMON_MSG_TYPE_INFO, ruroze_info_indent(level), format, args);
    va_end(args);
}

void ruroze_standalone_info(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print(PGM_COMMON_MSG_TYPE_INFO, ruroze_info_indent(level), format, args);
    va_end(args);
}

void ruroze_standalone_warning(const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, format, args);
    va_end(args);
}

void ruroze_standalone_detail(int32_t debug_level, uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe() || !RUROZE_SETTING_MGR::is_debug_enable(debug_level)) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), ruroze_info_indent(level), format, args);
    va_end(args);
}
