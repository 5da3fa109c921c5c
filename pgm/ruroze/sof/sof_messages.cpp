#include "pgm/ruroze/sof/sof_messages.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {
void print(int type, unsigned int level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
void print(int type, unsigned int level, const char* format, va_list args) {
    std::string text;
    stl_vsprintf(text, format, args);
    PGM_COMMON_MSG::print_msg(type, level, "%s", text.c_str());
}
}  // namespace

void sof_info(unsigned int level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print(PGM_COMMON_MSG_TYPE_INFO, level, format, args);
    va_end(args);
}

void sof_warning(const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, format, args);
    va_end(args);
}

void sof_detail(unsigned int level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), level, format, args);
    va_end(args);
}

unsigned int sof_nested_level(unsigned int nesting) {
    return RUROZE_SETTING_MGR::get_info_offset() + nesting;
}

unsigned int sof_listing_level(unsigned int nesting) {
    const uint32_t offset = RUROZE_SETTING_MGR::get_info_offset();
    return offset + nesting + 1 == 0 ? 0 : offset + offset + nesting;
}
