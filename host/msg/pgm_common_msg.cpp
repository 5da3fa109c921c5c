#include "host/msg/pgm_common_msg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "host/stl/stl_string.h"

namespace {

const char* type_prefix(int type) {
    switch (type) {
        case PGM_COMMON_MSG_TYPE_WARNING:
        case PGM_COMMON_MSG_TYPE_UT_WARNING: return "Warning: ";
        case PGM_COMMON_MSG_TYPE_ERROR:
        case PGM_COMMON_MSG_TYPE_UT_ERROR: return "Error: ";
        default: return "";
    }
}

void print_to_console(int type, unsigned int level, const std::string& text) {
    FILE* stream = type == PGM_COMMON_MSG_TYPE_INFO ? stdout : stderr;
    std::fprintf(stream, "%*s%s%s\n", static_cast<int>(level * 2), "", type_prefix(type), text.c_str());
}

std::mutex& sink_lock() {
    static std::mutex lock;
    return lock;
}

PGM_COMMON_MSG::SINK& current_sink() {
    static PGM_COMMON_MSG::SINK sink = print_to_console;
    return sink;
}

}  // namespace

void PGM_COMMON_MSG::print_msg(int type, unsigned int level, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    const std::lock_guard<std::mutex> guard(sink_lock());
    current_sink()(type, std::min(level, MAX_LEVEL), text);
}

PGM_COMMON_MSG::SINK PGM_COMMON_MSG::set_sink(SINK sink) {
    const std::lock_guard<std::mutex> guard(sink_lock());
    SINK previous = std::move(current_sink());
    current_sink() = sink ? std::move(sink) : SINK(print_to_console);
    return previous;
}
