/*
 * Holds the digest and checksum routines of PGM_COMMON against published values and against slow
 * bit-by-bit loops written here. SHA is checked by width and by name, and the 32-bit CRC over
 * arbitrary bit ranges. The threaded and piecewise forms of the 16-bit CRC are compared with its
 * single-pass routine, so they depend on that one being right, which the published value and the
 * bitwise loop establish for their own inputs.
 */
#include "host/common/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const unsigned char* text_bytes(const char* text) {
    return reinterpret_cast<const unsigned char*>(text);
}

// Writes two digits a byte, high half first, so 0xBA becomes "ba".
std::string hex_of(const unsigned char* bytes, size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (size_t k = 0; k < size; ++k) {
        text += DIGITS[bytes[k] >> 4];
        text += DIGITS[bytes[k] & 0xF];
    }
    return text;
}

constexpr uint32_t POLYNOMIAL = 0x04C11DB7;

}  // namespace

TEST(HostDigest, ShaWidthsGivePublishedDigestsOfAbc) {
    const struct {
        // In bytes, so a digest of width 32 prints as 64 hex digits.
        uint32_t width;
        unsigned char* (*named)(const unsigned char*, size_t);
        const char* digest;
    } cases[] = {
        {32, PGM_COMMON::get_block_sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {48, PGM_COMMON::get_block_sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {64, PGM_COMMON::get_block_sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
         "454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        // Each routine returns an array that the caller must free; this form of unique_ptr does so
        // with delete[].
        const std::unique_ptr<unsigned char[]> by_width(PGM_COMMON::get_block_sha(text_bytes("abc"), 3, c.width));
        const std::unique_ptr<unsigned char[]> by_name(c.named(text_bytes("abc"), 3));
        ASSERT_TRUE(by_width && by_name) << c.width;
        EXPECT_EQ(hex_of(by_width.get(), c.width), c.digest);
        EXPECT_EQ(hex_of(by_name.get(), c.width), c.digest);
    }
    // Any other width listed here yields null: 20 and 28 are digest sizes of other SHA variants,
    // 33 is one past a supported width, and 256 is a size in bits.
    for (const uint32_t width : {0u, 20u, 28u, 33u, 256u})
        EXPECT_EQ(PGM_COMMON::get_block_sha(text_bytes("abc"), 3, width), nullptr) << width;
}

TEST(HostDigest, Crc32CountsBitsAndReturnsTheRegister) {
    // The published check value of this CRC (no final complement) over "123456789".
    EXPECT_EQ(PGM_COMMON::msb_calculate_crc32(text_bytes("123456789"), 0, 72, 0xFFFFFFFF, POLYNOMIAL, true),
              0x0376E6E7u);
    const std::vector<unsigned char> zeros(4092, 0);
    // The length is given in bits, and the final complement is left to the caller.
    EXPECT_EQ(~PGM_COMMON::msb_calculate_crc32(zeros.data(), 0, 4092 * 8, 0xFFFFFFFF, POLYNOMIAL, true), 0x9120DC06u);
}

// A plain shift register, one bit at a time, against which the table-driven routine is held.
TEST(HostDigest, Crc32MatchesBitSerialRegisterAtAnyBitRange) {
    std::vector<unsigned char> data(61);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<unsigned char>(k * 37 + 11);
    const auto serial = [&](uint32_t start, uint32_t count, uint32_t polynomial, bool msb_first) {
        uint32_t reg = 0xFFFFFFFF;
        for (uint32_t n = start; n < start + count; ++n) {
            // Bit n lies in byte n / 8. For n = 3 the shift is 4 when the top bit comes first and
            // 3 when the lowest does.
            const uint32_t bit = (data[n / 8] >> (msb_first ? 7 - n % 8 : n % 8)) & 1u;
            reg ^= bit << 31;
            reg = (reg & 0x80000000u) != 0 ? (reg << 1) ^ polynomial : reg << 1;
        }
        return reg;
    };
    // A count of 0 must return the start value, 3+2 stays inside one byte, and 5+100 covers bits 5
    // to 104, so it starts and ends partway through a byte.
    const struct {
        uint32_t start, count, polynomial;
        bool msb_first;
    } cases[] = {
        {0, 0, POLYNOMIAL, true},   {0, 488, POLYNOMIAL, true},  {3, 2, POLYNOMIAL, true},
        {5, 100, POLYNOMIAL, true}, {8, 67, POLYNOMIAL, true},   {13, 400, POLYNOMIAL, false},
        {0, 488, 0x1EDC6F41, true}, {7, 301, 0x1EDC6F41, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PGM_COMMON::msb_calculate_crc32(data.data(), c.start, c.count, 0xFFFFFFFF, c.polynomial, c.msb_first),
                  serial(c.start, c.count, c.polynomial, c.msb_first))
            << c.start << "+" << c.count << " poly " << std::hex << c.polynomial << " msb " << c.msb_first;
}

TEST(HostDigest, SofCrc16IsX25AndChains) {
    const unsigned char* digits = text_bytes("123456789");
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(digits, 9, 0xFFFF, true), 0x906E);
    // Without the final complement the register can serve as the next start value, so the last
    // five bytes continue from the first four.
    const uint16_t head = PGM_COMMON::calculate_sof_crc16(digits, 4, 0xFFFF, false);
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(digits + 4, 5, head, false),
              PGM_COMMON::calculate_sof_crc16(digits, 9, 0xFFFF, false));
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(digits, 0, 0x1234, false), 0x1234);
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(digits, 0, 0x1234, true), 0xEDCB);
    // A table of the caller's replaces the built-in one.
    const std::vector<uint16_t> no_feedback(256, 0);
    // With every table entry zero, one byte merely shifts the register right by eight, so 0xABCD
    // leaves 0x00AB.
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(digits, 1, 0xABCD, false, no_feedback.data()), 0x00AB);
}

// Taken in runs on several threads and joined, the register of a large file is the one of a single pass.
TEST(HostDigest, SofCrc16InRunsIsTheSinglePassRegister) {
    std::vector<unsigned char> data((size_t(5) << 20) + 333);
    uint32_t seed = 12345;
    // The fixed seed gives the same bytes on every run. They are taken from bit 16 up because the
    // low bits of such a generator repeat quickly.
    for (auto& b : data) b = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
    const struct {
        size_t count;
        uint16_t start;
        bool final;
    } cases[] = {
        {data.size(), 0xFFFF, true}, {data.size() - 1, 0x1234, false}, {3u << 20, 0, false}, {17, 0xFFFF, true}};
    for (const auto& c : cases)
        for (uint32_t threads : {1u, 2u, 3u, 8u})
            EXPECT_EQ(PGM_COMMON::calculate_sof_crc16_in_runs(data.data(), c.count, c.start, c.final, threads),
                      PGM_COMMON::calculate_sof_crc16(data.data(), uint32_t(c.count), c.start, c.final))
                << c.count << " from " << c.start << " on " << threads;
}

// Over pieces, the register is the one of a single pass over their bytes one after the other, wherever
// the pieces are cut and the runs fall, empty pieces included.
TEST(HostDigest, SofCrc16OfPiecesIsTheRegisterOfTheirBytesInOrder) {
    std::vector<unsigned char> data((size_t(3) << 20) + 77);
    uint32_t seed = 777;
    for (auto& b : data) b = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
    // Each list holds ascending cut offsets: 1, 1, 5 gives pieces of 1, 0 and 4 bytes plus the
    // rest, and a cut at data.size() leaves the last piece empty.
    const std::vector<std::vector<size_t>> cuts = {
        {}, {0}, {1, 1, 5}, {size_t(1) << 20, (size_t(1) << 20) + 1}, {4096, 2u << 20, data.size()}};
    for (const auto& at : cuts) {
        std::vector<PGM_COMMON::BYTE_PIECE> pieces;
        size_t from = 0;
        // The length needs the old value of from, so from moves on only after the piece is added.
        for (const size_t cut : at) pieces.push_back({data.data() + from, cut - from}), from = cut;
        pieces.push_back({data.data() + from, data.size() - from});
        for (uint32_t threads : {1u, 3u, 8u})
            EXPECT_EQ(PGM_COMMON::calculate_sof_crc16_of_pieces(pieces, 0xFFFF, true, threads),
                      PGM_COMMON::calculate_sof_crc16(data.data(), uint32_t(data.size()), 0xFFFF, true))
                << pieces.size() << " pieces on " << threads;
    }
    EXPECT_EQ(PGM_COMMON::calculate_sof_crc16_of_pieces({}, 0x1234, false, 4), 0x1234);
}

// Eight bytes a step give the register of one bit a step, whatever the length and the start.
TEST(HostDigest, SofCrc16MatchesTheBitwiseRegister) {
    std::vector<unsigned char> data(300);
    for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<unsigned char>(k * 131 + 7);
    const auto serial = [&](size_t first, size_t count, uint16_t reg) {
        for (size_t k = first; k < first + count; ++k) {
            // This register runs opposite to the 32-bit one above: the byte enters at the low end
            // and bits leave to the right.
            reg ^= data[k];
            for (int bit = 0; bit < 8; ++bit)
                reg = (reg & 1u) != 0 ? uint16_t((reg >> 1) ^ 0x8408) : uint16_t(reg >> 1);
        }
        return reg;
    };
    // The lengths fall just below, on and just above multiples of eight, so the leftover bytes
    // after the eight-byte steps are covered too.
    for (const size_t first : {0u, 1u, 5u})
        for (const size_t count : {7u, 8u, 9u, 16u, 23u, 257u})
            EXPECT_EQ(PGM_COMMON::calculate_sof_crc16(data.data() + first, uint32_t(count), 0x1D0F, false),
                      serial(first, count, 0x1D0F))
                << first << "+" << count;
}
