#pragma once

#include <string>

// The library's public types, shared with its host.

// One message for the user, appended to a list that the caller of an exported operation owns.
struct RUROZE_MSG {
    unsigned char type;  // 0 information, 1 warning
    std::string text;    // formatted before it is stored
};
