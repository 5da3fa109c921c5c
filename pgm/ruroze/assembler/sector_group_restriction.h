#pragma once

#include <map>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"

// The two kinds of rule a device can set on how its sector types share groups.
// MUST_GROUP: the listed sector types are grouped before all others.
inline constexpr auto RUROZE_SECTOR_GROUP_RESTRICTION_MUST_GROUP = RUROZE_SECTOR_GROUP_RESTRICTION_TYPE(1);
// STANDALONE: every sector of the listed types forms a group of its own.
inline constexpr auto RUROZE_SECTOR_GROUP_RESTRICTION_STANDALONE = RUROZE_SECTOR_GROUP_RESTRICTION_TYPE(2);

// The rules by device or family PCF (exact keys), built when the library loads.
extern const std::map<std::string, std::vector<RUROZE_SECTOR_GROUP_RESTRICTION>> RUROZE_SECTOR_GROUP_RESTRICTION_LIST;
