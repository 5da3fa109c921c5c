#include "host/stl/stl_string.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <strings.h>

void stl_vsprintf(std::string& out, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    out = std::move(result);
}

void stl_sprintf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    stl_vsprintf(out, format, args);
    va_end(args);
}

std::string stl_format(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    return text;
}

void stl_toupper(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
}

void stl_tolower(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

int gen_strcmp(const char* a, const char* b) {
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

int gen_stricmp(const char* a, const char* b) {
    return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "");
}

int memcpy_s(void* destination, size_t size, const void* source, size_t count) {
    if (count == 0) return 0;
    if (destination == nullptr || source == nullptr || count > size) return 1;
    std::memmove(destination, source, count);
    return 0;
}
