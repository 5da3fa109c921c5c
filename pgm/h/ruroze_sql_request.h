#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A statement with bound parameters as one text, the form in which the library hands a statement to
// the host's script service (inline or in an SQL file). Outside values never enter the statement:
//   line 1   MAGIC
//   line 2   the statement, with one "?" for each parameter
//   then     one line a parameter, its bytes as hexadecimal digits
// A text without the magic line is a statement without parameters.
namespace ruroze_sql_request {

inline constexpr char MAGIC[] = "-- RUROZE bound statement";

inline std::string bind(const std::string& statement, const std::vector<std::string>& values) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text = std::string(MAGIC) + "\n" + statement + "\n";
    for (const std::string& value : values) {
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            text += DIGITS[byte >> 4];
            text += DIGITS[byte & 0xF];
        }
        text += "\n";
    }
    return text;
}

struct BOUND {
    std::string statement;
    std::vector<std::string> values;
};

// The statement and its values; nothing when a parameter line is not hexadecimal.
inline std::optional<BOUND> unbind(const std::string& text) {
    const std::string head = std::string(MAGIC) + "\n";
    if (text.compare(0, head.size(), head) != 0) return BOUND{text, {}};
    std::vector<std::string> lines;
    for (size_t start = head.size(); start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    if (lines.empty()) return std::nullopt;
    const auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    BOUND bound{lines.front(), {}};
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& digits = lines[i];
        if (digits.size() % 2 != 0) return std::nullopt;
        std::string value;
        for (size_t k = 0; k < digits.size(); k += 2) {
            const int high = nibble(digits[k]);
            const int low = nibble(digits[k + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            value += static_cast<char>((high << 4) | low);
        }
        bound.values.push_back(value);
    }
    return bound;
}

}  // namespace ruroze_sql_request
