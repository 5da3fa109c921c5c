#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/unit_prologue.h"

// Information that is printed in stand-alone mode and also whenever the print level is above 0.
void analyzer_notice(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
