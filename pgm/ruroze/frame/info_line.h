#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/unit_prologue.h"

// A level that prints at indentation 0, whatever the settings' message offset.
constexpr uint32_t RUROZE_UNINDENTED = 0xFFFFFFFF;

// The indentation of an information line at `level`: the settings' message offset plus the level
// (summed in 32 bits, as callers nest their levels that way), or 0 for RUROZE_UNINDENTED.
uint32_t ruroze_info_indent(uint32_t level);

// Prints an information line at `level` through the host's message service; the caller decides
// whether the line is wanted.
void ruroze_print_info_line(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The messages of the library's own steps, printed only in stand-alone mode: information at `level`
// (as above), warnings at indentation 0, and detail lines from the given debug level on.
void ruroze_standalone_info(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ruroze_standalone_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ruroze_standalone_detail(int32_t debug_level, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
