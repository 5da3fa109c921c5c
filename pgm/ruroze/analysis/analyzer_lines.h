#pragma once

#include "pgm/ruroze/frame/info_line.h"

// The analyser speaks only in stand-alone mode: headings and details as information indented from
// the message offset, tolerated findings as warnings at indentation 0.
namespace analyzer_lines {

inline constexpr auto& info = ruroze_standalone_info;

inline void warning(const char* text) {
    ruroze_standalone_warning("%s", text);
}

}  // namespace analyzer_lines
