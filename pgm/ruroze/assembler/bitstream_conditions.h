#pragma once

#include <cstdint>
#include <string_view>

// The bitstream conditions that an assembly may be asked for, named once: the exported creation
// checks a request against them, and the assembler accepts the condition bits of these alone. A host
// sees no header of the library's, so the example host keeps a copy that a test holds to this one.
struct RUROZE_BITSTREAM_CONDITION {
    const char* name;
    bool rif;  // whether the bitstream carries the core
};

inline constexpr RUROZE_BITSTREAM_CONDITION BITSTREAM_CONDITIONS[] = {
    {"FULL", true},
    {"FULL|CVP_CAPABLE", true},
    {"FULL|FPGA_FIRST|CVP_CAPABLE", true},
    {"PERIPH", false},
    {"PERIPH|CVP_CAPABLE", false},
    {"PR", true},
    {"HPS_FIRST_HPS_PHASE", false},
    {"HPS_FIRST_FPGA_PHASE", true},
    {"FPGA_FIRST", true},
};

// The bit that a word of a condition sets: the word's place in CONDITION_WORDS (condition.cpp), where
// word i sets bit i. The assembler tests a condition by these bits alone, so a word keeps its place.
uint64_t condition_bit(std::string_view word);
