#pragma once

// RUROZE_COMMON_DEV is declared with the public headers.
#include "pgm/ruroze/device/die_info.h"
#include "ruroze/common_dev.h"
