#pragma once

#include <string>

#include "host/host_export.h"

// Temporary files of the host.

// The temporary folder, ending in "/": TMPDIR when it is set, else "/tmp/".
HOST_EXPORT std::string gen_get_temp_path();
// Creates a new empty file in folder whose name begins with prefix and ends in extension, and returns
// its path; empty when none can be made. The caller removes it.
HOST_EXPORT std::string gen_create_temp_file_with_extension(const std::string& folder, const std::string& prefix,
                                                            const std::string& extension);
