#include "pgm/ruroze/analysis/analyzer_messages.h"

#include <cstdarg>
#include <string>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/settings.h"

void analyzer_notice(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe() && !RUROZE_SETTING_MGR::is_print_enabled(0)) return;
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    ruroze_print_info_line(level, "%s", text.c_str());
}
