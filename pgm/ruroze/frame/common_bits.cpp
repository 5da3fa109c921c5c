#include <cstdint>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/unit_prologue.h"

namespace {

constexpr uint32_t VALUE_BITS = 32;
constexpr uint8_t ROUND_UP = 0;
constexpr uint8_t ROUND_AT_HALF = 1;

bool bit_of(const unsigned char* bytes, uint32_t n) {
    return ((bytes[n / 8] >> (n % 8)) & 1u) != 0;
}

void set_bit_of(unsigned char* bytes, uint32_t n, bool value) {
    const auto mask = static_cast<unsigned char>(1u << (n % 8));
    bytes[n / 8] = value ? bytes[n / 8] | mask : bytes[n / 8] & ~mask;
}

}  // namespace

// Bit by bit and in order, so that the result is defined also where source and destination overlap.
void RUROZE_COMMON::copy_bits(const unsigned char* src, uint32_t src_index, unsigned char* dst, uint32_t dst_index,
                              uint32_t size) {
    for (uint32_t k = 0; k < size; ++k) set_bit_of(dst, dst_index + k, bit_of(src, src_index + k));
}

void RUROZE_COMMON::copy_bits(uint32_t src, uint32_t src_index, unsigned char* dst, uint32_t dst_index, uint32_t size) {
    RUROZE_CHECK(src_index < VALUE_BITS, "src_index < 32");
    RUROZE_CHECK(uint64_t{src_index} + size <= VALUE_BITS, "(src_index + size) <= 32");
    for (uint32_t k = 0; k < size; ++k) set_bit_of(dst, dst_index + k, ((src >> (src_index + k)) & 1u) != 0);
}

uint32_t RUROZE_COMMON::calculate_clock_cycle(uint32_t clock_mhz, uint32_t microseconds, uint8_t /*rounding*/) {
    return clock_mhz * microseconds;
}

uint32_t ruroze_checked_clock_cycle(uint32_t clock_mhz, uint64_t microseconds, const char* what) {
    // Below 2^32 microseconds the product is exact in 64 bits.
    RUROZE_CHECKF(microseconds <= UINT32_MAX && uint64_t{clock_mhz} * microseconds <= UINT32_MAX,
                  "%s: %llu microseconds at %u MHz do not fit the bitstream's 32-bit count of cycles", what,
                  static_cast<unsigned long long>(microseconds), clock_mhz);
    return RUROZE_COMMON::calculate_clock_cycle(clock_mhz, static_cast<uint32_t>(microseconds), 0);
}

uint32_t RUROZE_COMMON::calculate_microseconds(uint32_t clock_mhz, uint32_t cycles, uint8_t rounding) {
    RUROZE_CHECK(clock_mhz != 0, "clock_mhz != 0");
    const uint32_t quotient = cycles / clock_mhz;
    const uint32_t remainder = cycles % clock_mhz;
    switch (rounding) {
        case ROUND_UP: return remainder != 0 ? quotient + 1 : quotient;
        case ROUND_AT_HALF: return remainder >= (clock_mhz >> 1) ? quotient + 1 : quotient;
        default: return quotient;
    }
}
