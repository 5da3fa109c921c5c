#pragma once

#include <cstdint>
#include <string>

#include "pgm/ruroze/frame/export.h"

// The library's public types, shared with its host.

// One message for the user, appended to a list that the caller of an exported operation owns.
struct RUROZE_MSG {
    unsigned char type;  // 0 information, 1 warning
    std::string text;    // formatted before it is stored
};

// An owned byte buffer (array new). When tracked, `data` is registered with the memory tracker as an
// array of unsigned char. A holder that hands `data` on sets it to null and `size` to 0 first. The
// buffer is wiped before it is freed, since it may carry key material.
struct RUROZE_EXPORT RUROZE_BYTE {
    RUROZE_BYTE(uint32_t s, unsigned char fill, bool tracked);
    RUROZE_BYTE(const RUROZE_BYTE&) = delete;
    RUROZE_BYTE& operator=(const RUROZE_BYTE&) = delete;
    ~RUROZE_BYTE() noexcept(false);

    // Both data and size set; neither is "empty"; one without the other is an internal error.
    bool is_valid() const;
    // Copies s bytes of d to offset i, within the buffer.
    void copy(uint32_t i, const unsigned char* d, uint32_t s);

    unsigned char* data = nullptr;
    uint32_t size = 0;
    uint32_t word0 = 0;  // free for the holder's use
    uint32_t word1 = 0;
    bool tracked = false;
};
