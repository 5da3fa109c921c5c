#pragma once

#include <string>

#include "host/host_export.h"

// The product's name and version texts, as design files name their creator.

// "Zorvane Forge".
HOST_EXPORT std::string ver_get_vexlar_product_name();
// "Version major.minor.update" of the host's own version and, with_build, " Build build" after it.
// No build date follows: the texts name the host, not a design tool, and a design tool's age is
// judged by its build date.
HOST_EXPORT std::string ver_get_full_version(bool with_build);
