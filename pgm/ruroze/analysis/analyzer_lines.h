#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

// The analyser speaks only in stand-alone mode: headings and details as information indented from
// the message offset, tolerated findings as warnings at indentation 0.
namespace analyzer_lines {

inline void info(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void info(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    ruroze_print_info_line(level, "%s", text.c_str());
}

inline void warning(const char* text) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

}  // namespace analyzer_lines
