#include "pgm/ruroze/frame/golden_results.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using namespace std::string_literals;
using ruroze_test::error_of;
using ruroze_test::TempDir;

class GoldenResults : public testing::Test {
protected:
    std::string file(const std::string& name, const std::string& contents) {
        const std::string path = m_folder.file(name);
        ruroze_test::write_file(path, {contents.begin(), contents.end()});
        return path;
    }
    std::string missing(const std::string& name) const { return m_folder.file(name); }

    TempDir m_folder;
};

TEST_F(GoldenResults, ComparesEachPairAsItsGoldenFileAsks) {
    const struct {
        const char* what;
        const char* golden_name;
        std::string golden;
        const char* result_name;
        std::string result;
        const char* mismatch;  // the format of the expected text, empty when the pair is equal
    } cases[] = {
        {"equal lines", "a.txt", "x\ny\n", "b.txt", "x\ny\n", ""},
        {"equal without a final line feed", "a.txt", "x\ny", "b.txt", "x\ny", ""},
        {"only one lacks the final line feed", "a.txt", "x\ny\n", "b.txt", "x\ny", "Mismatch line size: %s\n"},
        {"a different line", "a.txt", "x\ny\n", "b.txt", "x\nz\n", "Mismatch line data: %s\n"},
        {"a line that differs after a zero byte", "a.txt", "ab\0cd\n"s, "b.txt", "ab\0XY\n"s,
         "Mismatch line data: %s\n"},
        {"one more line in the result", "a.txt", "x\n", "b.txt", "x\ny\n", "Mismatch line data: %s\n"},
        {"one more line in the golden file", "a.txt", "x\ny\n", "b.txt", "x\n", "Mismatch line data: %s\n"},
        {"one more empty line in the result", "a.txt", "x\n", "b.txt", "x\n\n", "Mismatch line size: %s\n"},
        {"one more empty line in the golden file", "a.txt", "x\n\n", "b.txt", "x\n", "Mismatch line size: %s\n"},
        {"a carriage return counts", "a.txt", "x\r\n", "b.txt", "x\n", "Mismatch line data: %s\n"},
        {"SOF files differing only at byte 9", "a.sof", "0123456789ab", "b.sof", "012345678Xab", ""},
        {"SOF files differing at byte 10", "a.sof", "0123456789ab", "b.sof", "0123456789Xb", "Mismatch data: %s\n"},
        {"raw bitstreams differing at byte 9", "a.rbf", "0123456789ab", "b.rbf", "012345678Xab", "Mismatch data: %s\n"},
        {"firmware files differing at a zero byte", "a.fw", "\0\0\0"s, "b.fw", "\0\1\0"s, "Mismatch data: %s\n"},
        {"key files of different sizes", "a.zek", "key", "b.zek", "keys", "Mismatch data size: %s\n"},
        {"two empty files", "a.zek", "", "b.zek", "", ""},
        {"the golden extension decides", "a.rbf", "x\n", "b.txt", "x", "Mismatch data size: %s\n"},
        {"a path with a percent sign", "100%s.txt", "x\n", "b.txt", "y\n", "Mismatch line data: %s\n"},
    };
    for (const auto& c : cases) {
        const std::string golden = file(c.golden_name, c.golden);
        const std::string result = file(c.result_name, c.result);
        const std::string expected = c.mismatch[0] == '\0' ? "" : c.mismatch + ""s;
        std::string text = expected;
        if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, golden);
        EXPECT_EQ(error_of([&] { compare_golden_results({golden}, {result}, {}, {}, {}); }), text) << c.what;
    }
}

TEST_F(GoldenResults, SkipsAndRestricts) {
    const std::string golden = file("g.rbf", "abc");
    const std::string result = file("r.rbf", "abd");
    const std::string differs = "Mismatch data: " + golden + "\n";
    EXPECT_EQ(error_of([&] { compare_golden_results({golden}, {missing("none.rbf")}, {golden}, {}, {}); }), "");
    EXPECT_EQ(error_of([&] { compare_golden_results({golden}, {result}, {}, {".txt", ".rbf"}, {}); }), "");
    EXPECT_EQ(error_of([&] { compare_golden_results({golden}, {result}, {}, {".rbf"}, {golden}); }), differs);
    EXPECT_EQ(error_of([&] { compare_golden_results({golden}, {result}, {}, {".txt"}, {}); }), differs);
    // The first difference ends the comparison: the missing files after it are never reached.
    EXPECT_EQ(error_of([&] {
                  compare_golden_results({golden, missing("g.txt")}, {result, missing("r.txt")}, {}, {}, {});
              }),
              differs);
    EXPECT_EQ(error_of([] { compare_golden_results({}, {}, {}, {}, {}); }), "");
}

TEST_F(GoldenResults, RefusesWhatCannotBeCompared) {
    const std::string golden_rbf = file("g.rbf", "abc");
    const std::string golden_txt = file("g.txt", "abc");
    const struct {
        const char* what;
        std::vector<std::string> golden;
        std::vector<std::string> result;
        std::vector<std::string> skip;
        std::string text;
    } cases[] = {
        {"lists of different lengths, all skipped",
         {golden_rbf, golden_txt},
         {golden_rbf},
         {golden_rbf, golden_txt},
         "golden_files.size() == result_files.size()"},
        {"no golden file, byte-wise", {missing("x.sof")}, {golden_rbf}, {}, missing("x.sof")},
        {"no result file, byte-wise", {golden_rbf}, {missing("y.rbf")}, {}, missing("y.rbf")},
        {"no golden file, line-wise",
         {missing("x.txt")},
         {golden_txt},
         {},
         "Cannot open file " + missing("x.txt") + ", maybe it is bad or does not exist"},
        {"no result file, line-wise", {golden_txt}, {missing("y.txt")}, {}, missing("y.txt")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { compare_golden_results(c.golden, c.result, c.skip, {}, {}); }), c.text) << c.what;
}

}  // namespace
