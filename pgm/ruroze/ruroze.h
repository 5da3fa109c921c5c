#pragma once

#include <string>

// The library's public types, shared with its host.

// One message for the user, appended to a list that the caller of an exported operation owns.
struct RUROZE_MSG {
    unsigned char type;  // 0 information, 1 warning
    std::string text;    // formatted before it is stored
};

// An owned byte buffer with the shape of a sector's bit matrix. data (from array new) is null exactly
// when size is 0; a holder that hands data on clears both, so that destruction frees nothing.
struct __attribute__((visibility("default"))) RUROZE_BYTE {
    unsigned char* data = nullptr;
    unsigned int size = 0;
    unsigned int sector_type = 0;  // the low 7 bits of the sector's unique-sector id
    unsigned int matrix_size = 0;  // columns in bits 0-15, rows in bits 16-31
    bool tracked = false;          // data is registered with the memory tracker

    // size bytes of fill; size 0 is a failed check.
    RUROZE_BYTE(unsigned int s, unsigned char fill, bool track);
    RUROZE_BYTE(const RUROZE_BYTE&) = delete;
    RUROZE_BYTE& operator=(const RUROZE_BYTE&) = delete;
    ~RUROZE_BYTE() noexcept(false);

    bool is_valid() const;
    // Copies s bytes of d to offset i; all of them must land inside the buffer.
    void copy_in(const unsigned char* d, unsigned int s, unsigned int i);

private:
    void check() const;
};

// One output record of a bitstream; whoever holds the list frees data with array delete.
struct RUROZE_DATA {
    unsigned int size;    // bytes
    unsigned char* data;  // from array new
    unsigned int type;    // RUROZE_DATA_TYPE_*, 1 to 11
};
constexpr unsigned int RUROZE_DATA_TYPE_INVALID = 0;
constexpr unsigned int RUROZE_DATA_TYPE_DO_NOT_USE_MAX = 12;
