// Names of short fixed lists turned into positions and bit masks, and node kinds into CNT kinds.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>
#include <array>
#include <utility>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"

namespace {

constexpr char SEPARATOR = '|';
constexpr uint32_t MASK_BITS = 64;

std::string upper_case(std::string text) {
    stl_toupper(text);
    return text;
}

// The names joined by "|", which messages show as the supported combination.
std::string combination_of(const std::vector<std::string>& supported, const std::string& file, uint32_t line) {
    std::string combination;
    for (const auto& name : supported) {
        RUROZE_CHECKF(!name.empty(), "find_string_to_linear_index() File %s at line %d: Check string is empty",
                      file.c_str(), static_cast<int>(line));
        combination.append(combination.empty() ? "" : "|").append(name);
    }
    return combination;
}

std::vector<std::string> split_names(const std::string& input) {
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t end = input.find(SEPARATOR); end != std::string::npos; end = input.find(SEPARATOR, start)) {
        names.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    names.push_back(input.substr(start));
    return names;
}

struct CNT_KIND {
    PGM_COMMON_XML_ENUM kind;
    const char* name;
};

constexpr std::array<CNT_KIND, 8> CNT_KINDS = {{
    {PGM_COMMON_XML_ENUM_LSM, "SECTOR"},
    {PGM_COMMON_XML_ENUM_SECTOR, "SECTOR"},
    {PGM_COMMON_XML_ENUM_IO, "IO"},
    {PGM_COMMON_XML_ENUM_AIB, "AIB"},
    {PGM_COMMON_XML_ENUM_SALTO, "AIB"},
    {PGM_COMMON_XML_ENUM_SALTO_CAL, "AIB"},
    {PGM_COMMON_XML_ENUM_UIB, "UIB"},
    {PGM_COMMON_XML_ENUM_DIB, "DIB"},
}};

}  // namespace

uint32_t RUROZE_COMMON::find_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                    std::string input, const std::vector<std::string>& supported) {
    const int at = static_cast<int>(line);
    RUROZE_CHECKF(!input.empty(), "find_string_to_linear_index() File %s at line %d: Input argument is empty",
                  file.c_str(), at);
    RUROZE_CHECKF(supported.size() > 1,
                  "find_string_to_linear_index() File %s at line %d: Check string must be more than 1", file.c_str(),
                  at);
    const std::string combination = combination_of(supported, file, line);
    if (!case_sensitive) {
        input = upper_case(std::move(input));
    }
    for (uint32_t index = 0; index < supported.size(); ++index) {
        if ((case_sensitive ? supported[index] : upper_case(supported[index])) == input) {
            return index;
        }
    }
    RUROZE_FAILF("File %s at line %d - String \"%s\" is not supported, supported combination is \"%s\"", file.c_str(),
                 at, input.c_str(), combination.c_str());
}

uint32_t RUROZE_COMMON::convert_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                       const std::string& input,
                                                       const std::vector<std::string>& supported) {
    return find_string_to_linear_index(case_sensitive, file, line, input, supported);
}

uint64_t RUROZE_COMMON::convert_string_to_bit_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                    const std::string& input,
                                                    const std::vector<std::string>& supported) {
    const int at = static_cast<int>(line);
    RUROZE_CHECKF(!input.empty(), "File: %s at line %d -> input string is empty", file.c_str(), at);
    RUROZE_CHECKF(input.front() != SEPARATOR && input.back() != SEPARATOR,
                  "File: %s at line %d -> input string \"%s\" cannot start and end with \"|\"", file.c_str(), at,
                  input.c_str());
    RUROZE_CHECKF(input.find("||") == std::string::npos, "File: %s at line %d -> cannot have two continuous \"|\"",
                  file.c_str(), at);
    uint64_t mask = 0;
    for (const auto& name : split_names(input)) {
        const uint32_t index = find_string_to_linear_index(case_sensitive, file, line, name, supported);
        RUROZE_CHECKF(index < MASK_BITS, "File: %s at line %d -> \"%s\" lies beyond the %u bits of a mask",
                      file.c_str(), at, name.c_str(), MASK_BITS);
        mask |= uint64_t{1} << index;
    }
    return mask;
}

std::string RUROZE_COMMON::get_sector_cnt_type_string(PGM_COMMON_XML_ENUM type, PGM_COMMON_XML_ENUM sub_type,
                                                      const std::string& file, uint32_t line) {
    const PGM_COMMON_XML_ENUM deciding = sub_type != PGM_COMMON_XML_ENUM__INVALID__ ? sub_type : type;
    const auto* kind = std::ranges::find(CNT_KINDS, deciding, &CNT_KIND::kind);
    RUROZE_CHECKF(kind != CNT_KINDS.end(), "Unsupported SECTOR CNT type at file %s line %d - %s", file.c_str(),
                  static_cast<int>(line), PGM_COMMON_XML_ENUM_STRING.at(deciding));
    return kind->name;
}
