/*
 * Checks the little-endian put and get helpers against bytes packed by hand.
 */
#include <gtest/gtest.h>

#include "pgm/ruroze/frame/bytes.h"

TEST(Bytes, LittleEndianAgainstHandPackedBytes) {
    unsigned char data[9] = {};
    put_qword(data + 1, 0x0102030405060708ull);
    const unsigned char expected[9] = {0, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(0, memcmp(data, expected, sizeof data));
    EXPECT_EQ(get_dword(data + 1), 0x05060708u);
    EXPECT_EQ(get_word(data + 7), 0x0102u);
    put_word(data, 0xBEEF);
    put_dword(data + 2, 0xDEADC0DEu);
    EXPECT_EQ(data[0], 0xEF);
    EXPECT_EQ(data[5], 0xDE);
    // Bytes 1 to 8 now hold BE DE C0 AD DE 03 02 01, lowest first.
    EXPECT_EQ(get_qword(data + 1), 0x010203DEADC0DEBEull);
}
