#pragma once

#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "pgm/ruroze/frame/export.h"

// The element generators that expand option-driven elements of a description.
class RUROZE_EXPORT RUROZE_COMMON_EXPANSION {
public:
    // --- Address order (casting.cpp) --------------------------------------------------------------
    // Rewrites the addresses' contents in stable ascending (cnoc_y, cnoc_x) order; the elements keep
    // their places. x and y move too only with write_xy.
    static void reorder_cnoc_address(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>& addresses, bool write_xy);
};
