#include "pgm/ruroze/frame/bytes.h"

#include <cstddef>
#include <cstring>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/unit_prologue.h"

namespace {

template <class VALUE>
void put_little_endian(unsigned char* data, VALUE value) {
    for (size_t k = 0; k < sizeof(VALUE); ++k) data[k] = static_cast<unsigned char>(value >> (8 * k));
}

template <class VALUE>
VALUE get_little_endian(const unsigned char* data) {
    VALUE value = 0;
    for (size_t k = 0; k < sizeof(VALUE); ++k) value |= static_cast<VALUE>(static_cast<VALUE>(data[k]) << (8 * k));
    return value;
}

// A run is zero when its first byte is and every byte equals its successor; memcmp does the bulk.
bool all_zero(const unsigned char* bytes, size_t size) {
    return bytes[0] == 0 && memcmp(bytes, bytes + 1, size - 1) == 0;
}

}  // namespace

void put_word(unsigned char* data, uint16_t value) {
    put_little_endian(data, value);
}
void put_dword(unsigned char* data, uint32_t value) {
    put_little_endian(data, value);
}
void put_qword(unsigned char* data, uint64_t value) {
    put_little_endian(data, value);
}
uint16_t get_word(unsigned char* data) {
    return get_little_endian<uint16_t>(data);
}
uint32_t get_dword(const unsigned char* data) {
    return get_little_endian<uint32_t>(data);
}
uint64_t get_qword(const unsigned char* data) {
    return get_little_endian<uint64_t>(data);
}

bool is_zero_byte_array(unsigned char* ptr, uint32_t byte_size) {
    RUROZE_CHECK(ptr != nullptr && byte_size > 0, "ptr != NULL && byte_size > 0");
    return all_zero(ptr, byte_size);
}

bool is_zero_eram_block(const unsigned char* data, uint32_t BYTE0, uint32_t COL_BYTE_PER_FRAME, uint32_t stride,
                        uint32_t frames, uint32_t SIZE) {
    for (uint32_t k = 0; k < frames; ++k) {
        // Below 2^64, and a column that would start before the buffer is outside it.
        const uint64_t back = uint64_t{k} * stride;
        const uint64_t start = back <= BYTE0 ? BYTE0 - back : UINT64_MAX;
        RUROZE_CHECK(start < SIZE && start + COL_BYTE_PER_FRAME <= SIZE,
                     "BYTE0 < SIZE && ((BYTE0 + COL_BYTE_PER_FRAME) <= SIZE)");
        RUROZE_CHECK(data != nullptr && COL_BYTE_PER_FRAME > 0, "ptr != NULL && byte_size > 0");
        if (!all_zero(data + start, COL_BYTE_PER_FRAME)) return false;
    }
    return true;
}
