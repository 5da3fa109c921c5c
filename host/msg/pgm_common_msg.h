#pragma once

#include <functional>
#include <string>

#include "host/host_export.h"

// Kinds of user message. In unit-test mode callers use 5, 6 and 7 in place of 1, 2 and 3.
enum PGM_COMMON_MSG_TYPE : int {
    PGM_COMMON_MSG_TYPE_INFO = 0,
    PGM_COMMON_MSG_TYPE_WARNING = 1,
    PGM_COMMON_MSG_TYPE_DETAIL = 2,
    PGM_COMMON_MSG_TYPE_ERROR = 3,
    PGM_COMMON_MSG_TYPE_UT_WARNING = 5,
    PGM_COMMON_MSG_TYPE_UT_DETAIL = 6,
    PGM_COMMON_MSG_TYPE_UT_ERROR = 7,
};

// The host's message service: typed, indented lines for the user.
class HOST_EXPORT PGM_COMMON_MSG {
public:
    // Receives every printed line, already formatted and indented by nothing; the level is capped.
    using SINK = std::function<void(int type, unsigned int level, const std::string& text)>;

    // Deeper levels than this print as this one (a level may arrive as a wrapped 32-bit sum).
    static constexpr unsigned int MAX_LEVEL = 32;

    static void print_msg(int type, unsigned int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Replaces where lines go (by default information to standard output, the rest to standard
    // error) and returns the previous sink; an empty sink restores the default.
    static SINK set_sink(SINK sink);
};
