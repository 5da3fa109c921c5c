#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "host/host_export.h"

// printf-style formatting into a string, which is replaced; the arguments may point into its old text.
HOST_EXPORT void stl_sprintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
HOST_EXPORT void stl_vsprintf(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// The same, returning the text.
HOST_EXPORT std::string stl_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
HOST_EXPORT void stl_toupper(std::string& text);
HOST_EXPORT void stl_tolower(std::string& text);

// strcmp that takes null for an empty text.
HOST_EXPORT int gen_strcmp(const char* a, const char* b);
// The same with letters compared in either case.
HOST_EXPORT int gen_stricmp(const char* a, const char* b);

// Bounded copy: copies only when count fits in size; 0 on success, else non-zero and nothing copied.
HOST_EXPORT int memcpy_s(void* destination, size_t size, const void* source, size_t count);
