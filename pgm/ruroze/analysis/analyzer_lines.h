#pragma once

#include <cstdint>
#include <string>

#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/info_line.h"

// The analyser speaks only in stand-alone mode: headings and details as information indented from
// the message offset, tolerated findings as warnings at indentation 0.
namespace analyzer_lines {

inline constexpr auto& info = ruroze_standalone_info;

inline void warning(const char* text) {
    ruroze_standalone_warning("%s", text);
}

// The heading of an analysed file: its name and its size in kilobytes and in blocks.
inline void input_file(const std::string& file, uint32_t size) {
    info(0, "Input file   : %s", file.c_str());
    info(0, "   File size : %d KBYTE(s)", size / 1024);
    info(0, "   File size : %d Block(s)", size / block_4k::_4K_SIZE_);
    info(0, "%s", "");
}

}  // namespace analyzer_lines
