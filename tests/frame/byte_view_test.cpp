/*
 * Checks a bounds-checked, little-endian view over a byte array, first for what it reads and then
 * for what it refuses. The first test reads numbers and cuts sub-views out of ten known bytes. The
 * second runs a table of reads that do not fit, where error_of turns each failure into text that
 * must match word for word.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "pgm/ruroze/frame/byte_view.h"
#include "support/support.h"

using ruroze_test::error_of;

TEST(ByteView, ReadsLittleEndianFieldsAndSubViews) {
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    const RUROZE_BYTE_VIEW view(bytes, sizeof bytes, "test file");
    EXPECT_EQ(view.byte_at(9), 0x0A);
    EXPECT_EQ(view.word_at(0), 0x0201);
    EXPECT_EQ(view.dword_at(6), 0x0A090807u);
    // Offsets 2 to 9 are the last eight bytes, so this read ends exactly at the end and must still
    // be allowed.
    EXPECT_EQ(view.qword_at(2), 0x0A09080706050403ull);

    const RUROZE_BYTE_VIEW part = view.sub(4, 4);
    EXPECT_EQ(part.size(), 4u);
    EXPECT_EQ(part.dword_at(0), 0x08070605u);
    EXPECT_STREQ(part.what(), "test file");
    // An offset equal to the size gives an empty rest; from(13) on twelve bytes is refused below.
    EXPECT_EQ(view.from(10).size(), 0u);
    EXPECT_EQ(view.from(3).byte_at(0), 0x04);
    EXPECT_TRUE(view.contains(10, 0));
    EXPECT_TRUE(RUROZE_BYTE_VIEW(nullptr, 100).empty());
}

TEST(ByteView, RefusesEveryReadPastTheEnd) {
    const unsigned char bytes[12] = {};
    const RUROZE_BYTE_VIEW view(bytes, sizeof bytes, "SOF file");
    const RUROZE_BYTE_VIEW part = view.sub(4, 4);
    // A sub-view reports offsets and sizes of its own, hence 0x4 bytes for part. In the wrapping
    // row, 4 + (2^64 - 3) comes to 1 in 64 bits, which a check on the plain sum would accept.
    const struct {
        const char* what;
        void (*read)(const RUROZE_BYTE_VIEW& view, const RUROZE_BYTE_VIEW& part);
        const char* text;
    } cases[] = {
        {"dword across the end", [](auto& v, auto&) { v.dword_at(9); },
         "Reading 0x4 bytes at offset 0x9 passes the end of SOF file (0xC bytes)"},
        {"qword of a sub-view", [](auto&, auto& p) { p.qword_at(0); },
         "Reading 0x8 bytes at offset 0x0 passes the end of SOF file (0x4 bytes)"},
        {"byte at the end", [](auto& v, auto&) { v.byte_at(12); },
         "Reading 0x1 bytes at offset 0xC passes the end of SOF file (0xC bytes)"},
        {"sub-view too long", [](auto& v, auto&) { v.sub(8, 5); },
         "Reading 0x5 bytes at offset 0x8 passes the end of SOF file (0xC bytes)"},
        {"offset and size that wrap in 64 bits", [](auto& v, auto&) { v.bytes(4, UINT64_MAX - 2); },
         "Reading 0xFFFFFFFFFFFFFFFD bytes at offset 0x4 passes the end of SOF file (0xC bytes)"},
        {"rest from beyond the end", [](auto& v, auto&) { v.from(13); },
         "Reading 0x0 bytes at offset 0xD passes the end of SOF file (0xC bytes)"},
        {"empty view", [](auto&, auto&) { RUROZE_BYTE_VIEW().word_at(0); },
         "Reading 0x2 bytes at offset 0x0 passes the end of byte view (0x0 bytes)"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { c.read(view, part); }), c.text) << c.what;
}
