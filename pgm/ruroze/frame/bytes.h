#pragma once

#include <cstdint>

#include "pgm/ruroze/frame/export.h"

// Little-endian field access, one byte at a time, so that no alignment is needed.
RUROZE_EXPORT void put_word(unsigned char* data, uint16_t value);
RUROZE_EXPORT void put_dword(unsigned char* data, uint32_t value);
RUROZE_EXPORT void put_qword(unsigned char* data, uint64_t value);
RUROZE_EXPORT uint16_t get_word(unsigned char* data);
RUROZE_EXPORT uint32_t get_dword(const unsigned char* data);
RUROZE_EXPORT uint64_t get_qword(const unsigned char* data);
