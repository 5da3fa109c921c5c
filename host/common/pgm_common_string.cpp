#include "host/common/pgm_common_string.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace PGM_COMMON {
namespace {

constexpr const char* BLANKS = " \t";
constexpr const char* FOLDER_SEPARATORS = "/\\";

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// Where the next separator starts in text from position, and how long it is.
std::pair<size_t, size_t> find_separator(std::string_view text, size_t position, const std::string& separator,
                                         bool whole_separator) {
    if (whole_separator) return {text.find(separator, position), separator.size()};
    return {text.find_first_of(separator, position), 1};
}

bool ends_with(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

size_t filename_start(std::string_view path) {
    const size_t slash = path.find_last_of(FOLDER_SEPARATORS);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::vector<std::string> split_string(const std::string& text, const std::string& separator, bool drop_empty, bool trim,
                                      uint32_t max_pieces, std::vector<std::string> pieces, const std::string& comment,
                                      bool whole_separator) {
    std::string_view rest = text;
    if (!comment.empty()) rest = rest.substr(0, rest.find(comment));
    const auto add = [&](std::string_view piece) {
        if (trim) piece = trimmed(piece);
        if (!piece.empty() || !drop_empty) pieces.emplace_back(piece);
    };
    uint32_t made = 0;
    size_t position = 0;
    while (!separator.empty() && made + 1 < max_pieces) {
        const auto [found, length] = find_separator(rest, position, separator, whole_separator);
        if (found == std::string_view::npos) break;
        add(rest.substr(position, found - position));
        ++made;
        position = found + length;
    }
    add(rest.substr(position));
    return pieces;
}

bool compare_string(const std::string& a, const std::string& b, bool ignore_case) {
    if (!ignore_case) return a == b;
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool compare_strings(const std::string& text, const std::vector<std::string>& list, bool ignore_case) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& entry) { return compare_string(text, entry, ignore_case); });
}

std::string get_null_termination_string(const uint8_t* bytes, uint32_t size) {
    if (bytes == nullptr) return {};
    const auto* text = reinterpret_cast<const char*>(bytes);
    return {text, ::strnlen(text, size)};
}

uint32_t match_extension(const std::string& path, const std::vector<std::string>& extensions) {
    constexpr size_t MASK_BITS = 32;
    uint32_t mask = 0;
    for (size_t i = 0; i < std::min(extensions.size(), MASK_BITS); ++i) {
        if (ends_with(path, extensions[i])) mask |= 1U << i;
    }
    return mask;
}

std::string get_filename(const std::string& path) {
    return path.substr(filename_start(path));
}

std::string get_extension(const std::string& path) {
    const size_t start = filename_start(path);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= start) return {};
    return path.substr(dot);
}

std::string change_extension(const std::string& path, const std::string& from, const std::string& to) {
    if (!ends_with(path, from)) return {};
    return path.substr(0, path.size() - from.size()) + to;
}

void change_folder_slash(std::string& path) {
    std::replace(path.begin(), path.end(), '\\', '/');
}

}  // namespace PGM_COMMON
