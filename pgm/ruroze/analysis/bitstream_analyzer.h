#pragma once

// RUROZE_BITSTREAM_ANALYZER is declared with the public headers; the library's units also use
// the block records' own helpers.
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "ruroze/bitstream_analyzer.h"
