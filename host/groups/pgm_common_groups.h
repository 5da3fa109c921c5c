#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

namespace PGM_COMMON {

// Groups of numbers written as text. Groups are separated by ";" and the numbers of a group by ",";
// a text without ";" is cut into groups of group_size numbers (the last may be shorter). Each number
// is decimal or hexadecimal after "0x", blanks around it allowed; a text that is no such list is an
// internal error of the host. An empty text gives no group.
HOST_EXPORT std::vector<std::vector<uint32_t>> get_dword_groups(const std::string& text, uint32_t group_size);

}  // namespace PGM_COMMON
