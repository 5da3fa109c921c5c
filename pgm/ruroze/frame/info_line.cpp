#include "pgm/ruroze/frame/info_line.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

uint32_t ruroze_info_indent(uint32_t level) {
    if (level == RUROZE_UNINDENTED) return 0;
    return RUROZE_SETTING_MGR::get_info_offset() + level;
}

void ruroze_print_info_line(uint32_t level, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, ruroze_info_indent(level), "%s", text.c_str());
}
