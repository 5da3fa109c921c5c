#pragma once

#include <cstdint>
#include <string>

#include "ruroze/export.h"

// The library's little-endian field accessors and its failure routine.

// Little-endian fields, one byte at a time, so that no alignment is needed: put_* writes the value's
// 2, 4 or 8 bytes at data, least significant first; get_* reads them back. data must hold that many
// bytes; nothing is checked, nothing is kept.
RUROZE_EXPORT void put_word(unsigned char* data, uint16_t value);
RUROZE_EXPORT void put_dword(unsigned char* data, uint32_t value);
RUROZE_EXPORT void put_qword(unsigned char* data, uint64_t value);
RUROZE_EXPORT uint16_t get_word(unsigned char* data);
RUROZE_EXPORT uint32_t get_dword(const unsigned char* data);
RUROZE_EXPORT uint64_t get_qword(const unsigned char* data);

// Settles a failed check, its text formatted printf style from format and the arguments, file and
// line naming the check's source position. What happens follows RUROZE_SETTING_MGR:
// - assertion mode off: the text is kept as the last assertion error and std::runtime_error carrying
//   it is thrown;
// - else in stand-alone mode: "File: <base name>, Line: <line>" and the text are printed as an error,
//   every block still registered with the memory tracker is freed and the process ends with status -1;
// - else the text is returned, for the caller to hand to the host's internal-error report.
RUROZE_EXPORT std::string assertion(const char* file, unsigned int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
