#pragma once

#include <string_view>

// Inside the host only: small helpers of its text readers.
namespace host_text {

constexpr std::string_view BLANKS = " \t";

// The text without the blanks and tabs around it.
inline std::string_view trimmed(std::string_view text, std::string_view blanks = BLANKS) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace host_text
