#pragma once

#include <string>

#include "pgm/ruroze/frame/export.h"

// Helpers of the library that the host may call too; every member is static.
class RUROZE_EXPORT RUROZE_COMMON {
public:
    // SOF-operation expressions (sof_expression.cpp).
    // Tests that the brackets of the text balance and then strips the pairs that enclose the whole
    // text, in place. Returns an error text, empty on success; on an error the text is unchanged.
    static std::string check_bracket_level(std::string& text);
};
