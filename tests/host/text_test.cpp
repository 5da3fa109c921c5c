/*
 * Pins down the text helpers of PGM_COMMON: splitting, comparing, hexadecimal conversion, number
 * reading and file names. Larger tests walk a local table and stream the input text into the
 * failure message, so a failing row names itself. Rows are checked with EXPECT to let the
 * remaining ones run, and ASSERT stands only before a pointer is read. No state passes between the
 * tests, so they can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "host/common/pgm_common.h"
#include "support/support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Fixes the flags to drop empty pieces, keep blanks, set no limit and treat the separator as one
// unit; the next test varies these arguments one by one.
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    return PGM_COMMON::split_string(text, separator, true, false, 0xFFFFFFFF, {}, "", true);
}

}  // namespace

TEST(HostText, SplitsAtAWholeSeparatorAndDropsEmptyPieces) {
    // In "a<>b<c<>" the lone "<" does not cut, because only the complete "<>" separates. Blanks
    // around a piece stay, as in " riverstone".
    const struct {
        const char* text;
        const char* separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a|b|c", "|", {"a", "b", "c"}},
        {"||a||b|", "|", {"a", "b"}},
        {"  one two\tthree ", " ", {"one", "two\tthree"}},
        {"a<>b<c<>", "<>", {"a", "b<c"}},
        {"tolven, riverstone", ",", {"tolven", " riverstone"}},
        {"", "|", {}},
        {"|", "|", {}},
        {"abc", "", {"abc"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text, c.separator), c.pieces) << c.text;
}

TEST(HostText, SplitFlagsKeepEmptyPiecesTrimLimitAndComment) {
    EXPECT_THAT(PGM_COMMON::split_string("a||b", "|", false), ElementsAre("a", "", "b"));
    EXPECT_THAT(PGM_COMMON::split_string(" a | b ", "|", true, true), ElementsAre("a", "b"));
    // The limit counts pieces, not cuts: with 2, one cut is made and the last piece keeps the
    // rest, "b c d".
    EXPECT_THAT(PGM_COMMON::split_string("a b c d", " ", true, false, 2), ElementsAre("a", "b c d"));
    // Entries handed in come first in the result, and everything from the comment sign on is
    // dropped, so "z" never appears.
    EXPECT_THAT(PGM_COMMON::split_string("x y # z", " ", true, false, 0xFFFFFFFF, {"w"}, "#"),
                ElementsAre("w", "x", "y"));
    // With the last argument false, each character of the separator cuts by itself.
    EXPECT_THAT(PGM_COMMON::split_string("a,b;c", ",;", true, false, 0xFFFFFFFF, {}, "", false),
                ElementsAre("a", "b", "c"));
}

TEST(HostText, ComparesExactlyAndMatchesAnEmptyEntry) {
    EXPECT_TRUE(PGM_COMMON::compare_string("tolven", "tolven", false));
    EXPECT_FALSE(PGM_COMMON::compare_string("Tolven", "tolven", false));
    EXPECT_FALSE(PGM_COMMON::compare_string("tolven", "tolven ", false));
    EXPECT_TRUE(PGM_COMMON::compare_string("Tolven", "tOLVEN", true));
    EXPECT_TRUE(PGM_COMMON::compare_strings("", {"", "tolven"}, false));
    EXPECT_TRUE(PGM_COMMON::compare_strings("tolven", {"", "tolven"}, false));
    EXPECT_FALSE(PGM_COMMON::compare_strings("TOLVEN", {"", "tolven"}, false));
    EXPECT_FALSE(PGM_COMMON::compare_strings("", {}, false));
}

TEST(HostText, HexTextsAreStrict) {
    // The size counts bytes, not digits: six digits are 3 bytes, so 2 and 4 are refused. " 00A1f"
    // and "0x00A1" also have six characters, which shows that the digits are checked and not just
    // the length.
    const struct {
        const char* text;
        uint32_t size;
        std::vector<uint8_t> bytes;  // empty: refused
    } cases[] = {
        {"00A1ff", 3, {0x00, 0xA1, 0xFF}},
        {"00A1ff", 2, {}},
        {"00A1ff", 4, {}},
        {"00A1fg", 3, {}},
        {" 00A1f", 3, {}},
        {"0x00A1", 3, {}},
        {"0102030405", PGM_COMMON::ANY_HEX_SIZE, {1, 2, 3, 4, 5}},
        {"01020", PGM_COMMON::ANY_HEX_SIZE, {}},
        {"", PGM_COMMON::ANY_HEX_SIZE, {}},
    };
    for (const auto& c : cases) {
        uint32_t count = 0;
        std::string error;
        // The caller owns the returned array, so it goes into a unique_ptr at once.
        std::unique_ptr<uint8_t[]> bytes(
            PGM_COMMON::convert_standard_hex_string_to_byte_array(c.text, c.size, &count, false, &error));
        if (c.bytes.empty()) {
            EXPECT_EQ(bytes, nullptr) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        ASSERT_NE(bytes, nullptr) << c.text << ": " << error;
        EXPECT_EQ(count, c.bytes.size());
        EXPECT_THAT(std::vector<uint8_t>(bytes.get(), bytes.get() + count), ElementsAreArray(c.bytes)) << c.text;
    }
}

TEST(HostText, WritesHexDigitsInByteOrder) {
    const uint8_t bytes[] = {0x01, 0xAB, 0xFE};
    EXPECT_EQ(PGM_COMMON::convert_byte_array_to_standard_hex_string(bytes, 3, true, false), "01ABFE");
    // The last argument reverses whole bytes, not digits: 01 AB FE becomes fe ab 01.
    EXPECT_EQ(PGM_COMMON::convert_byte_array_to_standard_hex_string(bytes, 3, false, true), "feab01");
    EXPECT_EQ(PGM_COMMON::convert_byte_array_to_hex_string(bytes, 3, true, true), "0x01ABFE");
    EXPECT_EQ(PGM_COMMON::convert_dword_to_hex_string(0x202A, 8, true), "0000202A");
    EXPECT_EQ(PGM_COMMON::convert_dword_to_hex_string(0xBEEF, 4, false), "beef");
    std::unique_ptr<uint8_t[]> back(PGM_COMMON::convert_standard_hex_string_to_byte_array("feab01", 3, nullptr, true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back[0], 0x01);
    EXPECT_EQ(back[2], 0xFE);
}

TEST(HostText, ReadsNumbersWithARealSuccessFlag) {
    // Accepted values run from -2147483648 to 4294967295. Negative ones come back as 32-bit two's
    // complement, so -0x10 gives 0xFFFFFFF0. A refused text yields 0, just as "0" does, so only
    // the flag tells them apart.
    const struct {
        const char* text;
        bool trim;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"0", false, true, 0},
        {"4294967295", false, true, 0xFFFFFFFF},
        {"4294967296", false, false, 0},
        {"0x1F", false, true, 0x1F},
        {"0XdeadBEEF", false, true, 0xDEADBEEF},
        {"0x100000000", false, false, 0},
        {"0x", false, false, 0},
        {"-1", false, true, 0xFFFFFFFF},
        {"-2147483648", false, true, 0x80000000},
        {"-2147483649", false, false, 0},
        {"-0x10", false, true, 0xFFFFFFF0},
        {"12ab", false, false, 0},
        {"1ir2", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {" 42 ", false, false, 0},
        {" 42\t", true, true, 42},
        {"+5", false, false, 0},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected flag, so a call that never sets it fails the row.
        bool valid = !c.valid;
        EXPECT_EQ(PGM_COMMON::convert_string_to_dword(c.text, c.trim, &valid, nullptr, false), c.value) << c.text;
        EXPECT_EQ(valid, c.valid) << c.text;
    }
    EXPECT_EQ(PGM_COMMON::convert_string_to_dword("ff", false, nullptr, nullptr, true), 0xFFu);
}

TEST(HostText, ANonNumberWithoutAFlagIsAnInternalError) {
    EXPECT_EQ(ruroze_test::error_of([] { PGM_COMMON::convert_string_to_dword("ten"); }),
              "Text \"ten\" is not a 32-bit number");
    std::string error;
    bool valid = true;
    // The text holds printf conversions and must come back unchanged in the message, which would
    // break if it were used as a format.
    PGM_COMMON::convert_string_to_dword("%s%n", false, &valid, &error);
    EXPECT_THAT(error, HasSubstr("\"%s%n\""));
}

TEST(HostText, FileNamesAndExtensions) {
    // The result is a bit mask over the list, not a position: ".pmsf" is entry 1 and gives 1 << 1
    // = 2.
    EXPECT_EQ(PGM_COMMON::match_extension("a/b.pmsf", {".sof", ".pmsf", ".dmsf"}), 2u);
    // Two entries match here, ".gz" with bit 1 and ".tar.gz" with bit 2, giving 3.
    EXPECT_EQ(PGM_COMMON::match_extension("x.tar.gz", {".gz", ".tar.gz", ".zip"}), 3u);
    EXPECT_EQ(PGM_COMMON::match_extension("a.SOF", {".sof"}), 0u);
    EXPECT_EQ(PGM_COMMON::match_extension("sof", {".sof"}), 0u);
    // Both slash kinds end a folder, a dot in a folder name does not count, and a leading dot as
    // in ".profile" starts no extension.
    const struct {
        const char* path;
        const char* filename;
        const char* extension;
    } cases[] = {
        {"dir/sub/file.tar.gz", "file.tar.gz", ".gz"},
        {"dir.d/file", "file", ""},
        {"c:\\work\\design.sof", "design.sof", ".sof"},
        {"dir/.profile", ".profile", ""},
        {"name.", "name.", "."},
        {"dir/", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PGM_COMMON::get_filename(c.path), c.filename) << c.path;
        EXPECT_EQ(PGM_COMMON::get_extension(c.path), c.extension) << c.path;
    }
    EXPECT_EQ(PGM_COMMON::change_extension("out/a.fw", ".fw", ".dat"), "out/a.dat");
    EXPECT_EQ(PGM_COMMON::change_extension("out/a.dat", ".fw", ".dat"), "");
    std::string path = "a\\b/c\\d.txt";
    PGM_COMMON::change_folder_slash(path);
    EXPECT_EQ(path, "a/b/c/d.txt");
    const uint8_t name[] = {'C', 'O', 'R', 'E', 0, 'X'};
    // Reading stops at the zero byte or at the size, whichever comes first; a size of 3 ends
    // before the zero.
    EXPECT_EQ(PGM_COMMON::get_null_termination_string(name, 6), "CORE");
    EXPECT_EQ(PGM_COMMON::get_null_termination_string(name, 3), "COR");
}
