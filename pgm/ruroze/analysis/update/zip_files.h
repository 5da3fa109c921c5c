#pragma once

#include <vector>

#include "host/zip/pgm_common_zip.h"

// Holds a list of archive records until it ends, then frees every record still in it; a list handed
// to the archive service's add operation is emptied by it.
class RUROZE_ZIP_FILES {
public:
    RUROZE_ZIP_FILES() = default;
    ~RUROZE_ZIP_FILES() { PGM_COMMON_ZIP::delete_files(m_files); }
    RUROZE_ZIP_FILES(const RUROZE_ZIP_FILES&) = delete;
    RUROZE_ZIP_FILES& operator=(const RUROZE_ZIP_FILES&) = delete;
    std::vector<PGM_COMMON_ZIP_FILE*>& files() { return m_files; }

private:
    std::vector<PGM_COMMON_ZIP_FILE*> m_files;
};
