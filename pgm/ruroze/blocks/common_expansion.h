#pragma once

#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/ruroze/frame/export.h"

// The expansion of option-driven elements into element trees for the encoders.
class RUROZE_EXPORT RUROZE_COMMON_EXPANSION {
public:
    // --- Address ordering (casting.cpp) ----------------------------------------------------------
    // Puts the contents of the addresses in ascending (cnoc_y, cnoc_x) order, equal keys in list
    // order; the elements keep their places. x and y move along only with write_xy, and are then
    // marked as given.
    static void reorder_cnoc_address(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>& addresses, bool write_xy);
};
