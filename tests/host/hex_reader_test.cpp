#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/pgmio/pgmio_hex_reader.h"
#include "tests/support/support.h"

using ::testing::HasSubstr;

namespace {

// One record with its checksum computed here, independently of the reader.
std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = {uint8_t(data.size()), uint8_t(address >> 8), uint8_t(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    bytes.push_back(uint8_t(0x100 - (sum & 0xFF)));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + "\n";
}

const std::string END = ":00000001FF\n";

}  // namespace

TEST(HexReader, ReadsRunsWithExtendedAddresses) {
    // A published example line, checksum 0x40, to pin the checksum rule to the format.
    PGMIO_HEX_READER known;
    ASSERT_TRUE(known.read_hex_text(":0300300002337A1E\n" + END, "known", false)) << known.get_error();
    ASSERT_EQ(known.get_segments()->size(), 1u);
    EXPECT_EQ(known.get_segments()->at(0).start, 0x30u);
    EXPECT_EQ(known.get_segments()->at(0).bytes, (std::vector<uint8_t>{0x02, 0x33, 0x7A}));

    const std::string text = record(4, 0, {0xFF, 0xE0}) + record(0, 0xFFFE, {1, 2}) + record(4, 0, {0xFF, 0xE1}) +
                             record(0, 0x0000, {3, 4}) + record(2, 0, {0x10, 0x00}) + record(0, 0x0010, {5}) +
                             record(5, 0, {0, 0, 0, 0}) + END;
    PGMIO_HEX_READER reader;
    ASSERT_TRUE(reader.read_hex_text(text, "t", false)) << reader.get_error();
    const auto& runs = *reader.get_segments();
    ASSERT_EQ(runs.size(), 2u);
    // Continuing into the next linear page extends the run under its first base.
    EXPECT_EQ(runs[0].base, 0xFFE00000u);
    EXPECT_EQ(runs[0].start, 0xFFFEu);
    EXPECT_EQ(runs[0].end, 0x10001u);
    EXPECT_EQ(runs[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(runs[1].base, 0x10000u);  // segment base 0x1000 x 16
    EXPECT_EQ(runs[1].start + runs[1].base, 0x10010u);
}

TEST(HexReader, RefusesDamage) {
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"checksum", ":0300300002337A1F\n" + END, "t:1: checksum mismatch"},
        {"length", ":0400300002337A1E\n" + END, "t:1: record length does not match"},
        {"digit", ":03003000G2337A1E\n" + END, "t:1: character that is no hexadecimal digit"},
        {"odd", ":0300300002337A1\n" + END, "odd number"},
        {"mark", "0300300002337A1E\n" + END, "does not begin with ':'"},
        {"type", record(6, 0, {}) + END, "unknown record type"},
        {"after end", END + record(0, 0, {1}), "t:2: record after the end-of-file record"},
        {"no end", record(0, 0, {1}), "t: no end-of-file record"},
        {"wrap", record(4, 0, {0xFF, 0xFF}) + record(0, 0xFFFF, {1, 2}) + END, "beyond the 32-bit address space"},
        {"base width", record(4, 0, {0xFF}) + END, "without a 2-byte address"},
    };
    for (const auto& c : cases) {
        PGMIO_HEX_READER reader;
        EXPECT_FALSE(reader.read_hex_text(c.text, "t", false)) << c.what;
        EXPECT_THAT(reader.get_error(), HasSubstr(c.reason)) << c.what;
        EXPECT_EQ(reader.get_segments(), nullptr) << c.what;
    }
    PGMIO_HEX_READER lenient;
    EXPECT_TRUE(lenient.read_hex_text(record(0, 0, {1}), "t", true));
}

TEST(HexReader, ReadsFilesAndReportsWhenAsked) {
    ruroze_test::TempDir dir;
    const std::string text = record(0, 0x100, {9, 8}) + END;
    ruroze_test::write_file(dir.file("boot.hex"), std::vector<unsigned char>(text.begin(), text.end()));
    PGMIO_HEX_READER reader;
    reader.set_path(FIO_PATH(dir.file("boot.hex")));
    ASSERT_TRUE(reader.read_hex_file(false, false));
    EXPECT_EQ(reader.get_segments()->at(0).bytes, (std::vector<uint8_t>{9, 8}));

    ruroze_test::MessageSink sink;
    reader.set_path(FIO_PATH(dir.file("missing.hex")));
    EXPECT_FALSE(reader.read_hex_file(false, false));
    EXPECT_TRUE(sink.lines().empty());
    EXPECT_FALSE(reader.read_hex_file(true, false));
    ASSERT_EQ(sink.lines().size(), 1u);
    EXPECT_THAT(sink.lines()[0].text, HasSubstr("cannot be opened"));
}
