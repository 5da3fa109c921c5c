#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/unit_prologue.h"

// The analyser's own lines, printed in stand-alone mode only: information at the message offset plus
// the level, warnings (findings that are tolerated) unindented.
void analyzer_info(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void analyzer_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Information that is also wanted whenever the print level is above 0.
void analyzer_notice(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
