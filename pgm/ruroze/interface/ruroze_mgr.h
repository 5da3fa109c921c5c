#pragma once

// RUROZE_MGR is declared with the public headers.
#include "ruroze/ruroze_mgr.h"
