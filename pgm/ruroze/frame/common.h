#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/frame/export.h"

// Static helpers that the library shares and exports to the host.
class RUROZE_EXPORT RUROZE_COMMON {
public:
    // --- Vocabulary words and name lists ---------------------------------------------------------
    // The value whose vocabulary word is exactly this one (the end marker is not searched).
    static PGM_COMMON_XML_ENUM get_string_xml_enum(const std::string& string);
    // Position of a name in a list of at least two non-empty names; the first match wins. Without
    // case_sensitive both sides compare in upper case. file and line are the caller's, for messages.
    static uint32_t find_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                std::string input, const std::vector<std::string>& supported);
    static uint32_t convert_string_to_linear_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                   const std::string& input, const std::vector<std::string>& supported);
    // A mask with bit i set for each "|"-separated name found at position i.
    static uint64_t convert_string_to_bit_index(bool case_sensitive, const std::string& file, uint32_t line,
                                                const std::string& input, const std::vector<std::string>& supported);
    // The CNT kind (SECTOR, IO, AIB, UIB or DIB) of a node kind; a sub-kind other than _INVALID__ decides.
    static std::string get_sector_cnt_type_string(PGM_COMMON_XML_ENUM type, PGM_COMMON_XML_ENUM sub_type,
                                                  const std::string& file, uint32_t line);
};
