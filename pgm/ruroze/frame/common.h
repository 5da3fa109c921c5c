#pragma once

// RUROZE_COMMON is declared with the public headers.
#include "ruroze/common.h"
