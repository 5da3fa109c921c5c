#pragma once

#include <vector>

// RUROZE_COMMON_EXPANSION is declared with the public headers.
#include "ruroze/common_expansion.h"

// Unregisters and frees the records, with their timestamps and states, and empties the list.
void ruroze_delete_sector_gpos(std::vector<RUROZE_SECTOR_GPO*>& gpos);
