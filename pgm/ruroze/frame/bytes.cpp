#include "pgm/ruroze/frame/bytes.h"

#include <cstddef>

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
