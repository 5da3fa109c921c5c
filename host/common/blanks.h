#pragma once

#include <string_view>

// Inside the host only: the text without the blanks and tabs around it.
namespace host_text {

constexpr std::string_view BLANKS = " \t";

inline std::string_view trimmed(std::string_view text, std::string_view blanks = BLANKS) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace host_text
