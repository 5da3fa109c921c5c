#pragma once

#include <string>

#include "pgm/ruroze/frame/export.h"

class PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN;

// The description of an ASIC writeback run, built in code: the writeback data of writeback_file go
// through the SOF labels into one ASIC main section, with the CMF section kept out of the bitstream.
// The tree is new; the run it is handed to destroys it.
PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* get_hardcoded_writeback_xml(std::string writeback_file);
