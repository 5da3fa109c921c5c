#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "host/pgmio/pgmio_hex_reader.h"
#include "tests/support/support.h"

using ::testing::HasSubstr;

namespace {

using ruroze_test::hex_record_line;

std::string record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
    return hex_record_line(type, address, data) + "\n";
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
        // A line longer than any record is refused for what its start shows, as soon as it is seen.
        {"long, no mark", record(0, 0, {1}) + std::string(100000, '0') + "\n" + END,
         "t:2: record does not begin with ':'"},
        {"long, a character that is no digit",
         record(0, 0, {1}) + ":" + std::string(100, '0') + "G0" + std::string(100000, '0') + "\n" + END,
         "t:2: character that is no hexadecimal digit"},
        {"long, digits only", record(0, 0, {1}) + ":" + std::string(100000, '0') + "\n" + END,
         "t:2: record length does not match its byte count"},
        {"long, blanks inside",
         record(0, 0, {1}) + ":" + std::string(10, '0') + std::string(100000, ' ') + "00\n" + END,
         "t:2: character that is no hexadecimal digit"},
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

// LF, CR LF and a lone CR end a line alike: the same runs come out, and a fault is named by the same
// line. Blank lines and blanks at a line's end are skipped.
TEST(HexReader, TakesEveryLineEnd) {
    const std::vector<std::string> lines = {
        hex_record_line(4, 0, {0, 1}), "",           hex_record_line(0, 0x10, {1, 2, 3}) + " \t", "  ",
        hex_record_line(0, 0x13, {4}), ":00000001FF"};
    for (const auto& c : ruroze_test::LINE_ENDS) {
        const std::string text = ruroze_test::joined_lines(lines, c.end);
        PGMIO_HEX_READER reader;
        ASSERT_TRUE(reader.read_hex_text(text, "t", false)) << c.what << ": " << reader.get_error();
        const auto& runs = *reader.get_segments();
        ASSERT_EQ(runs.size(), 1u) << c.what;
        EXPECT_EQ(runs[0].base, 0x10000u) << c.what;
        EXPECT_EQ(runs[0].start, 0x10u) << c.what;
        EXPECT_EQ(runs[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4})) << c.what;

        std::vector<std::string> damaged = lines;
        damaged[4] = ":0100130004E9";
        EXPECT_FALSE(reader.read_hex_text(ruroze_test::joined_lines(damaged, c.end), "t", false)) << c.what;
        EXPECT_EQ(reader.get_error(), "t:5: checksum mismatch") << c.what;
    }

    // A CR LF split between two reads of a file ends one line.
    ruroze_test::TempDir dir;
    const std::string text = std::string(65535, ' ') + "\r\n" + hex_record_line(0, 0, {7}) + "\r\n:0100000007F9\r\n";
    ruroze_test::write_file(dir.file("split.hex"), std::vector<unsigned char>(text.begin(), text.end()));
    PGMIO_HEX_READER reader;
    reader.set_path(dir.file("split.hex"));
    EXPECT_FALSE(reader.read_hex_file(false, false));
    EXPECT_EQ(reader.get_error(), dir.file("split.hex") + ":3: checksum mismatch");
}

// Into an area, each record lands at its address; the first record past the end refuses the file at
// its line, before the later lines are read.
TEST(HexReader, ReadsIntoAnAreaUpToItsEnd) {
    ruroze_test::TempDir dir;
    const std::string path = dir.file("area.hex");
    const auto read_into = [&](const std::string& text, std::vector<uint8_t>& area) {
        ruroze_test::write_file(path, std::vector<unsigned char>(text.begin(), text.end()));
        PGMIO_HEX_READER reader;
        reader.set_path(path);
        const bool read = reader.read_hex_file_into(area, false);
        EXPECT_EQ(reader.get_segments(), nullptr);
        return read ? std::string() : reader.get_error();
    };
    std::vector<uint8_t> area(8, 0xEE);
    EXPECT_EQ(read_into(record(0, 6, {5, 6}) + record(0, 1, {1, 2}) + record(0, 2, {3}) + record(0, 9, {}) + END, area),
              "");
    EXPECT_EQ(area, (std::vector<uint8_t>{0xEE, 1, 3, 0xEE, 0xEE, 0xEE, 5, 6}));
    EXPECT_EQ(read_into(record(0, 6, {5}) + record(0, 7, {6, 7}) + ":00\n" + END, area),
              path + ":2: data past the end of the area of 8 bytes");
    EXPECT_EQ(read_into(record(4, 0, {0, 1}) + record(0, 0, {1}) + END, area),
              path + ":2: data past the end of the area of 8 bytes");
    EXPECT_EQ(read_into(record(0, 0, {1}), area), path + ": no end-of-file record");
}

// The text is read a piece at a time and a line at a time: a sparse file of 1 GiB with no line end is
// refused at its first line, and a file of a million one-byte records is read, each within the file's
// size and a little more to spare, where a text held whole takes several times its size.
TEST(HexReader, ReadsWithinTheFilesSizeToSpare) {
    constexpr off_t SPARSE = off_t(1) << 30;
    constexpr uint32_t RECORDS = uint32_t(1) << 20;
    constexpr size_t MORE = size_t(8) << 20;
    ruroze_test::TempDir dir;
    const std::string sparse = dir.file("sparse.hex"), small = dir.file("small.hex");
    ruroze_test::write_file(sparse, {});
    ASSERT_EQ(::truncate(sparse.c_str(), SPARSE), 0);
    {
        std::string text;
        for (uint32_t k = 0; k < RECORDS; ++k) {
            if (k % 0x10000 == 0) text += record(4, 0, {uint8_t(k >> 24), uint8_t(k >> 16)});
            text += record(0, uint16_t(k), {uint8_t(k * 7)});
        }
        text += END;
        ruroze_test::write_file(small, std::vector<unsigned char>(text.begin(), text.end()));
    }
    const struct {
        const char* what;
        std::string path;
        std::string verdict;
    } cases[] = {
        {"a sparse file", sparse, "verdict: " + sparse + ":1: record does not begin with ':'\n"},
        {"one-byte records", small, "verdict: one run of 1048576 bytes\n"},
    };
    for (const auto& c : cases) {
        const size_t size = std::filesystem::file_size(c.path);
        EXPECT_EXIT(
            {
                ruroze_test::limit_spare_memory(size + MORE);
                std::string verdict;
                try {
                    PGMIO_HEX_READER reader;
                    reader.set_path(c.path);
                    if (!reader.read_hex_file(false, false)) {
                        verdict = reader.get_error();
                    } else {
                        const auto& runs = *reader.get_segments();
                        bool same = runs.size() == 1 && runs[0].bytes.size() == RECORDS;
                        for (uint32_t k = 0; same && k < RECORDS; ++k) same = runs[0].bytes[k] == uint8_t(k * 7);
                        verdict = same ? "one run of " + std::to_string(runs[0].bytes.size()) + " bytes" : "misread";
                    }
                } catch (const std::bad_alloc&) {
                    verdict = "out of memory";
                }
                std::cerr << "verdict: " << verdict << std::endl;
                ::_exit(0);
            },
            ::testing::ExitedWithCode(0), c.verdict)
            << c.what;
    }
}
