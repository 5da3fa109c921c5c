#pragma once

// RUROZE_COMMON_ACTION is declared with the public headers; the library's units also use the
// block records' helpers and the command-argument names.
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/cmd_args.h"
#include "ruroze/common_action.h"
