#include "host/groups/pgm_common_groups.h"

#include <algorithm>
#include <cstddef>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"

namespace PGM_COMMON {

namespace {

std::vector<uint32_t> numbers_of(const std::string& text) {
    std::vector<uint32_t> numbers;
    for (const std::string& piece : split_string(text, ",", false, true))
        numbers.push_back(convert_string_to_dword(piece, true));
    return numbers;
}

}  // namespace

std::vector<std::vector<uint32_t>> get_dword_groups(const std::string& text, uint32_t group_size) {
    std::vector<std::vector<uint32_t>> groups;
    if (split_string(text, " \t", true, false, 0xFFFFFFFF, {}, "", false).empty()) return groups;
    if (text.find(';') != std::string::npos) {
        for (const std::string& group : split_string(text, ";", false, true)) groups.push_back(numbers_of(group));
        return groups;
    }
    const std::vector<uint32_t> numbers = numbers_of(text);
    const size_t size = group_size == 0 ? numbers.size() : group_size;
    for (size_t first = 0; first < numbers.size(); first += size)
        groups.emplace_back(numbers.begin() + static_cast<std::ptrdiff_t>(first),
                            numbers.begin() + static_cast<std::ptrdiff_t>(std::min(first + size, numbers.size())));
    return groups;
}

}  // namespace PGM_COMMON
