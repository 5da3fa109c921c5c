#pragma once

#include <cstdint>

// RUROZE_COMMON is declared with the public headers.
#include "ruroze/common.h"

// The cycles of a time at a clock, as RUROZE_COMMON::calculate_clock_cycle counts them, for a time that
// a bitstream carries as a 32-bit count: one whose cycles do not fit is refused rather than left to
// wrap into a short delay. `what` names the option or attribute that gave the time.
uint32_t ruroze_checked_clock_cycle(uint32_t clock_mhz, uint64_t microseconds, const char* what);
