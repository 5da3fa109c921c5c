#pragma once

// RUROZE_MGR is declared with the public headers.
#include "ruroze/ruroze_mgr.h"

#include <cstdint>

// Refuses a thread count that a creation is asked for and does not take: a negative one, which would
// be settled as billions of workers, and one above RUROZE_MGR::MAX_THREAD_COUNT.
void ruroze_check_thread_count(int64_t asked);
