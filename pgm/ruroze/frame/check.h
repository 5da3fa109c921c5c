#pragma once

#include "pgm/ruroze/frame/unit_prologue.h"

#include <new>
#include <string>

// The library's one form of failed check. The failing text goes through assertion() (which decides,
// from the settings, whether to end the process, return the text or throw) and then to the host's
// internal-error report with the component "RUROZE" and the source position; neither returns.
//
//   RUROZE_CHECK(cond, "text")             the text is used as it stands, never as a format
//   RUROZE_CHECKF(cond, "format", args...) the text is formatted printf style from a literal format
//   RUROZE_FAIL("text"), RUROZE_FAILF("format", args...) the same without a condition

[[noreturn]] void ruroze_fail_check(const char* file, unsigned int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#define RUROZE_FAIL(text) ::ruroze_fail_check(__FILE__, __LINE__, "%s", text)
#define RUROZE_FAILF(format, ...) ::ruroze_fail_check(__FILE__, __LINE__, format __VA_OPT__(, ) __VA_ARGS__)
#define RUROZE_CHECK(cond, text) \
    do {                         \
        if (!(cond)) {           \
            RUROZE_FAIL(text);   \
        }                        \
    } while (false)
#define RUROZE_CHECKF(cond, format, ...)                     \
    do {                                                     \
        if (!(cond)) {                                       \
            RUROZE_FAILF(format __VA_OPT__(, ) __VA_ARGS__); \
        }                                                    \
    } while (false)

// An exported operation whose memory runs out refuses in words, "Not enough memory to <doing> <what>",
// instead of handing the host a bare std::bad_alloc. What the job held is freed before the text is made.
[[noreturn]] void ruroze_fail_out_of_memory(const char* doing, const std::string& what);

template <class JOB>
decltype(auto) ruroze_refusing_exhaustion(const char* doing, const std::string& what, JOB&& job) {
    try {
        return job();
    } catch (const std::bad_alloc&) {
        ruroze_fail_out_of_memory(doing, what);
    }
}
