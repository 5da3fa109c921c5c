#pragma once

#include <string>

#include "host/common/pgm_common_file.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/unit_prologue.h"

// The patch description that the host's patch log names with "ruroze_patch_xml:": a file in the xml/
// folder of the unshipped programmer.
struct RUROZE_PATCH_DESCRIPTION {
    std::string name;  // as the patch log gives it
    std::string path;
};

// The patch description, or none (both texts empty) when the log names nothing, or names a folder or
// anything else that is not a file. The file system's "exists" takes folders too, and an empty name
// would leave the xml/ folder itself.
inline RUROZE_PATCH_DESCRIPTION ruroze_patch_description() {
    RUROZE_PATCH_DESCRIPTION patch;
    if (!PGM_COMMON::check_patch_log("ruroze_patch_xml:", 0, true, &patch.name) || patch.name.empty()) return {};
    stl_sprintf(patch.path, "%sxml/%s", PGM_COMMON::pgm_get_unshipped_programmer(true).c_str(), patch.name.c_str());
    FIO_FILE_STATUS status;
    if (!FIO_FILE_SYSTEM::status(patch.path, status) || status.is_folder) return {};
    return patch;
}
