#pragma once

// The host's utility service: every function of the PGM_COMMON namespace, by topic. The block
// digests and CRCs live in host/common/digest.h.
#include "host/common/digest.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_icd.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_parts.h"
#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
