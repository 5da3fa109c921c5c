#pragma once

#include <string>

#include "host/msg/pgm_common_msg.h"
#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/unit_prologue.h"
#include "pgm/ruroze/ruroze.h"
#include "ruroze/frame.h"

// A message level that collects the message in the caller's list and never prints it.
constexpr unsigned int RUROZE_COLLECT_ONLY = 0xFFFFFFFF;

// Appends a message for the user (type 0 information, 1 warning) to the caller's list of RUROZE_MSG,
// if one is given, and prints it in stand-alone mode: information at `level` plus the message offset,
// warnings at level 0.
void print_external_info(void* msgs, unsigned char type, unsigned int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The host's message type for a kind of message: unit-test mode has its own warnings, details and errors.
PGM_COMMON_MSG_TYPE host_msg_type(PGM_COMMON_MSG_TYPE kind);
