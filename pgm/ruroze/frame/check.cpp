#include "pgm/ruroze/frame/check.h"

#include <cstdarg>
#include <string>

#include "host/msg/msg_internal_error.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/messages.h"

void ruroze_fail_check(const char* file, unsigned int line, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    // The finished text passes on as an argument, never as a format.
    const std::string report = assertion(file, line, "%s", text.c_str());
    MSG_INTERNAL_ERROR::report(report.c_str(), "RUROZE", file, static_cast<int>(line));
}

void ruroze_fail_out_of_memory(const char* doing, const std::string& what) {
    RUROZE_FAILF("Not enough memory to %s %s", doing, what.c_str());
}
