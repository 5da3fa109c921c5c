#pragma once

#include <string>

#include "host/common/pgm_common_file.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/unit_prologue.h"

// Whether path names something that is there and is no folder. The file system's "exists" takes
// folders too, which no description can be.
inline bool ruroze_names_a_file(const std::string& path) {
    FIO_FILE_STATUS status;
    return FIO_FILE_SYSTEM::status(path, status) && !status.is_folder;
}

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
    return ruroze_names_a_file(patch.path) ? patch : RUROZE_PATCH_DESCRIPTION();
}
