#pragma once

// The host's utility service: every function of the PGM_COMMON namespace, by topic.
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
