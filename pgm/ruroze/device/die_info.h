#pragma once

// The die models are declared with the public headers.
#include "ruroze/die_info.h"
