#pragma once

#include <string>

namespace ruroze_test {

// Whether the golden tests write today's texts instead of comparing with them (RUROZE_UPDATE_GOLDEN=1,
// as scripts/update-golden sets it).
bool rewriting_golden();

// Empty when the texts agree; else the first line where they part, with both versions.
std::string first_difference(const std::string& expected, const std::string& actual);

// Compares text with the golden file at path (or writes it there when rewriting); a failure names the
// file and the first differing line.
void expect_golden_text(const std::string& path, const std::string& text);

}  // namespace ruroze_test
