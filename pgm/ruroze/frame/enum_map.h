#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "h/pgm_common_xml_enum.h"

// The named numeric codes of the bitstream: actions, command-network header fields and commands, pin
// roles and states, SOF operators, bit-line opcodes, condition variables and PR modes. Codes are always
// taken by name through the lookups below; row order matters, since the first row that matches a word
// or a code wins.

struct RUROZE_ENUM_MAP {
    std::string_view name;  // compared byte for byte, blanks included
    uint32_t value;
};

struct RUROZE_ENUM_CATEGORY {
    std::string_view name;
    std::span<const RUROZE_ENUM_MAP> rows;
};

// The categories, found by exact name. The table is constant from the start, so it may be read
// from any other unit's static initialiser.
class RUROZE_ENUM_TABLE {
public:
    constexpr RUROZE_ENUM_TABLE(std::span<const RUROZE_ENUM_CATEGORY> categories,
                                std::span<const RUROZE_ENUM_CATEGORY* const> by_name)
        : m_categories(categories), m_by_name(by_name) {}

    // Null when no category has that name.
    const RUROZE_ENUM_CATEGORY* find(std::string_view category) const;
    // In the order in which the table is built.
    std::span<const RUROZE_ENUM_CATEGORY> categories() const { return m_categories; }

private:
    std::span<const RUROZE_ENUM_CATEGORY> m_categories;
    std::span<const RUROZE_ENUM_CATEGORY* const> m_by_name;  // sorted by name
};

extern const RUROZE_ENUM_TABLE SUPPORTED_ENUM_MAP;

// The description word of a vocabulary value; empty for a value beyond the vocabulary.
constexpr const char* xml_word(PGM_COMMON_XML_ENUM value) {
    const auto index = static_cast<size_t>(value);
    return index < PGM_COMMON_XML_ENUM_STRING.size() ? PGM_COMMON_XML_ENUM_STRING[index] : "";
}

// Words for the data types of sector groups, indexed by the type code, for the annotated dump.
inline constexpr std::array<std::string_view, 6> M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP = {
    "Others", "CRAM", "ERAM", "Serial Channel", "Firmware", "Regscan"};

// The code of a word. An unknown word is a failed check unless allow_unknown is set: then the result
// is 0 and found, when given, is false (a notice is sent when no found is given).
uint32_t get_enum_from_string(const std::string& category, const std::string& name, bool allow_unknown = false,
                              bool* found = nullptr);
// The same for the vocabulary word of a value below PGM_COMMON_XML_ENUM__MAX__.
uint32_t get_enum_from_string_enum(const std::string& category, PGM_COMMON_XML_ENUM value, bool allow_unknown);
// The word of a code. An unknown code is a failed check unless allow_unknown is set: then the result
// names the code after the label, or after "Unknown" when the label is empty.
std::string get_string_from_enum(const std::string& category, uint32_t value, bool allow_unknown,
                                 const std::string& unknown_label);
// The category's words, quoted, for messages: "A", "B" or "C".
std::string get_supported_enum_from_category(const std::string& category);
