#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/host_export.h"

// What status reports of a file.
struct FIO_FILE_STATUS {
    uint64_t size = 0;
    bool is_folder = false;
};

// The host's file system.
class HOST_EXPORT FIO_FILE_SYSTEM {
public:
    // True when path names an existing file or folder.
    static bool exists(const std::string& path);
    // True with status filled when path exists.
    static bool status(const std::string& path, FIO_FILE_STATUS& status);
    // A C stream of the file, closed by the caller; null when it cannot be opened.
    static FILE* fopen(const std::string& path, const char* mode);
    // True when the file is gone afterwards.
    static bool remove(const std::string& path);
};
