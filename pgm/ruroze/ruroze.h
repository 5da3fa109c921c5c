#pragma once

// The library's public header, where the host finds it.
#include "ruroze/ruroze.h"
