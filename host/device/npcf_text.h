#pragma once

#include <string>

#include <google/protobuf/message.h>

// Reads a protobuf text file of the programmer folder into message. False when the file is missing;
// a file that does not parse is an internal error of the host naming file, line and column.
bool npcf_read_text_file(const std::string& path, google::protobuf::Message& message);
// An internal error of the device services; never returns.
[[noreturn]] void npcf_fail(const std::string& text, const char* file, int line);
#define NPCF_FAIL(text) npcf_fail(text, __FILE__, __LINE__)
#define NPCF_CHECK(cond, text)        \
    do {                              \
        if (!(cond)) NPCF_FAIL(text); \
    } while (false)
