/*
 * Checks a produced text against a stored golden file, or overwrites that file when the
 * environment variable is exactly "1". In compare mode both texts are cut into lines and walked in
 * step, and the first unequal pair becomes the failure message.
 */
#include "support/golden_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/support.h"

namespace ruroze_test {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

bool rewriting_golden() {
    const char* value = std::getenv("RUROZE_UPDATE_GOLDEN");
    return value != nullptr && std::string(value) == "1";
}

std::string first_difference(const std::string& expected, const std::string& actual) {
    const auto e = lines_of(expected), a = lines_of(actual);
    for (size_t i = 0; i < std::max(e.size(), a.size()); ++i) {
        const std::string want = i < e.size() ? e[i] : "<end of text>", got = i < a.size() ? a[i] : "<end of text>";
        if (want != got) return "line " + std::to_string(i + 1) + "\n  expected: " + want + "\n  actual:   " + got;
    }
    return "";
}

void expect_golden_text(const std::string& path, const std::string& text) {
    if (rewriting_golden()) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const std::vector<unsigned char> golden = read_file(path);
    // The assertion returns from the function, so nothing is compared with a file that gave no
    // bytes.
    ASSERT_FALSE(golden.empty()) << path << " is missing; scripts/update-golden writes it";
    const std::string difference = first_difference(std::string(golden.begin(), golden.end()), text);
    EXPECT_TRUE(difference.empty()) << path << " differs from today's output at " << difference;
}

}  // namespace ruroze_test
