#pragma once

// The export macro lives with the public headers.
#include "ruroze/export.h"
