#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using ruroze_test::error_of;

namespace {

// Destination bytes that start out with every other bit set, so that both setting and clearing show.
using BYTES = std::array<unsigned char, 4>;
constexpr BYTES BACKGROUND = {0xAA, 0xAA, 0xAA, 0xAA};

}  // namespace

TEST(CopyBits, FromValueWritesOnlyTheField) {
    const struct {
        const char* what;
        uint32_t src, src_index, dst_index, size;
        BYTES expected;
    } cases[] = {
        // 11 has bits 0, 1 and 3 set: its bits 1 to 3 (1, 0, 1) go to bits 6, 7 and 8.
        {"field across a byte boundary", 11, 1, 6, 3, {0x6A, 0xAB, 0xAA, 0xAA}},
        {"top bit", 0x80000000u, 31, 0, 1, {0xAB, 0xAA, 0xAA, 0xAA}},
        {"whole value", 0x12345678u, 0, 0, 32, {0x78, 0x56, 0x34, 0x12}},
        {"zero size", 0xFFFFFFFFu, 5, 3, 0, BACKGROUND},
        {"zeros clear", 0, 0, 4, 8, {0x0A, 0xA0, 0xAA, 0xAA}},
    };
    for (const auto& c : cases) {
        BYTES dst = BACKGROUND;
        RUROZE_COMMON::copy_bits(c.src, c.src_index, dst.data(), c.dst_index, c.size);
        EXPECT_EQ(dst, c.expected) << c.what;
    }
}

TEST(CopyBits, FromValueRefusesBitsBeyondTheValue) {
    unsigned char dst[8] = {};
    const struct {
        uint32_t src_index, size;
        const char* text;
    } cases[] = {
        {32, 0, "src_index < 32"},
        {31, 2, "(src_index + size) <= 32"},
        {0, 33, "(src_index + size) <= 32"},
        {1, 0xFFFFFFFFu, "(src_index + size) <= 32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { RUROZE_COMMON::copy_bits(0xFFFFFFFFu, c.src_index, dst, 0, c.size); }), c.text)
            << c.src_index << "+" << c.size;
    EXPECT_THAT(dst, ::testing::Each(0));
}

TEST(CopyBits, BetweenByteArraysAtAnyOffsets) {
    const unsigned char src[3] = {0xA5, 0x3C, 0xF0};
    // Every field of the source at every destination offset, against bit-by-bit reading of both.
    for (uint32_t src_index = 0; src_index < 12; ++src_index)
        for (uint32_t dst_index = 0; dst_index < 12; ++dst_index)
            for (uint32_t size = 0; size + src_index <= 24 && size + dst_index <= 32; size += 5) {
                BYTES dst = BACKGROUND;
                RUROZE_COMMON::copy_bits(src, src_index, dst.data(), dst_index, size);
                for (uint32_t n = 0; n < 32; ++n) {
                    const bool in_field = n >= dst_index && n < dst_index + size;
                    const uint32_t from = in_field ? src_index + n - dst_index : n;
                    const unsigned char* origin = in_field ? src : BACKGROUND.data();
                    ASSERT_EQ((dst[n / 8] >> (n % 8)) & 1, (origin[from / 8] >> (from % 8)) & 1)
                        << "bit " << n << " of " << src_index << "->" << dst_index << " size " << size;
                }
            }
}

TEST(CycleArithmetic, CyclesAndMicroseconds) {
    const struct {
        uint32_t clock_mhz, cycles;
        uint8_t rounding;
        uint32_t microseconds;
    } cases[] = {
        {200, 300, 0, 2},
        {200, 300, 1, 2},
        {200, 300, 2, 1},
        {200, 299, 1, 1},
        {200, 99, 1, 0},
        {200, 100, 1, 1},
        {200, 400, 0, 2},
        {200, 400, 1, 2},
        {200, 0, 0, 0},
        {201, 100, 1, 1},
        {201, 99, 1, 0},
        {201, 301, 1, 2},
        {7, 6, 0xFF, 0},
        {200, 0xFFFFFFFFu, 0, 21474837},
        {200, 0xFFFFFFFFu, 2, 21474836},
        {1, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},
        // At 1 MHz half the rate is 0, so rounding at half always adds one: kept as the callers expect.
        {1, 5, 1, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RUROZE_COMMON::calculate_microseconds(c.clock_mhz, c.cycles, c.rounding), c.microseconds)
            << c.cycles << " cycles at " << c.clock_mhz << " MHz, rounding " << int{c.rounding};

    for (const uint8_t rounding : {0, 1, 2})
        EXPECT_EQ(RUROZE_COMMON::calculate_clock_cycle(250, 1000, rounding), 250000u);
    // The product is taken in 32 bits.
    EXPECT_EQ(RUROZE_COMMON::calculate_clock_cycle(0x10000, 0x10001, 0), 0x10000u);
    EXPECT_EQ(error_of([] { RUROZE_COMMON::calculate_microseconds(0, 10, 0); }), "clock_mhz != 0");
}

// A time that a bitstream carries in cycles fits 32 bits or is refused, naming where it came from.
// 4 294 967 295 = 255 x 16 843 009, so that time is exactly the largest count at 255 MHz.
TEST(ClockCycles, TimesWhoseCyclesDoNotFitAreRefused) {
    const struct {
        uint32_t clock_mhz;
        uint64_t microseconds;
        bool fits;
        uint32_t cycles;
    } cases[] = {
        {250, 17179869, true, 4294967250u},   // the longest time at 250 MHz, 17.18 s
        {250, 17179870, false, 0},            // 250 cycles more than fit
        {255, 16843009, true, 0xFFFFFFFFu},   // exactly the largest count
        {255, 16843010, false, 0},            // one microsecond over
        {1, 0xFFFFFFFFu, true, 0xFFFFFFFFu},  // the longest time at all
        {1, 0x100000000u, false, 0},          // a time past 32 bits itself
        {250, uint64_t{17179} * 1000, true, 4294750000u},
        {250, uint64_t{17180} * 1000, false, 0},  // 17 180 ms: the 32-bit product would be 32 704 cycles
        {0, 0xFFFFFFFFu, true, 0},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.microseconds) + " us at " + std::to_string(c.clock_mhz) + " MHz";
        uint32_t cycles = 0;
        const std::string error =
            error_of([&] { cycles = ruroze_checked_clock_cycle(c.clock_mhz, c.microseconds, "The test's time"); });
        if (!c.fits) {
            EXPECT_EQ(error, "The test's time: " + std::to_string(c.microseconds) + " microseconds at " +
                                 std::to_string(c.clock_mhz) + " MHz do not fit the bitstream's 32-bit count of cycles")
                << what;
            continue;
        }
        EXPECT_EQ(error, "") << what;
        EXPECT_EQ(cycles, c.cycles) << what;
    }
}

TEST(ZeroTests, ByteArray) {
    std::vector<unsigned char> bytes(1000, 0);
    EXPECT_TRUE(is_zero_byte_array(bytes.data(), 1000));
    bytes[999] = 1;
    EXPECT_FALSE(is_zero_byte_array(bytes.data(), 1000));
    EXPECT_TRUE(is_zero_byte_array(bytes.data(), 999));
    bytes[0] = 0x80;
    EXPECT_FALSE(is_zero_byte_array(bytes.data(), 1));
    EXPECT_EQ(error_of([&] { is_zero_byte_array(bytes.data(), 0); }), "ptr != NULL && byte_size > 0");
    EXPECT_EQ(error_of([] { is_zero_byte_array(nullptr, 4); }), "ptr != NULL && byte_size > 0");
}

TEST(ZeroTests, ColumnOverFrames) {
    constexpr const char* OUTSIDE = "BYTE0 < SIZE && ((BYTE0 + COL_BYTE_PER_FRAME) <= SIZE)";
    constexpr const char* EMPTY = "ptr != NULL && byte_size > 0";
    // Columns of 2 bytes at 16, 11, 6 and 1 of a 20-byte buffer.
    std::vector<unsigned char> buffer(20, 0xEE);
    for (const uint32_t start : {16, 11, 6, 1}) buffer[start] = buffer[start + 1] = 0;
    const unsigned char* data = buffer.data();

    EXPECT_TRUE(is_zero_eram_block(data, 16, 2, 5, 4, 20));
    EXPECT_FALSE(is_zero_eram_block(data, 15, 2, 5, 4, 20));
    EXPECT_FALSE(is_zero_eram_block(data, 16, 3, 5, 4, 20));
    EXPECT_TRUE(is_zero_eram_block(nullptr, 0, 0, 0, 0, 0)) << "no frames, nothing checked";
    // A non-zero first column ends the test before the later, impossible columns are checked.
    EXPECT_FALSE(is_zero_eram_block(data, 0, 1, 30, 4, 20));

    const struct {
        const char* what;
        uint32_t byte0, column, stride, frames, size;
        const char* text;
    } refusals[] = {
        {"fifth column before the buffer", 16, 2, 5, 5, 20, OUTSIDE},
        {"column past the end", 19, 2, 5, 1, 20, OUTSIDE},
        {"start at the end", 20, 0, 5, 1, 20, OUTSIDE},
        {"start plus width beyond 32 bits", 16, 0xFFFFFFF0u, 5, 1, 20, OUTSIDE},
        {"empty column", 16, 0, 5, 1, 20, EMPTY},
    };
    for (const auto& r : refusals)
        EXPECT_EQ(error_of([&] { is_zero_eram_block(data, r.byte0, r.column, r.stride, r.frames, r.size); }), r.text)
            << r.what;
    EXPECT_EQ(error_of([] { is_zero_eram_block(nullptr, 0, 1, 0, 1, 4); }), EMPTY);
}
