#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

// One member of an archive. Its data is an array (array new) of size bytes that the record owns.
struct PGM_COMMON_ZIP_FILE {
    std::string name;  // path inside the archive, compared byte for byte
    uint32_t size = 0;
    uint8_t* data = nullptr;
    uint32_t time = 0;  // modification time in seconds since 1970; 0 when unknown
};

// Zip archives. Every operation returns an error text, empty on success.
class HOST_EXPORT PGM_COMMON_ZIP {
public:
    // Appends a new record for every member, in archive order; on failure nothing is appended.
    static std::string get_files(const std::string& zip_path, std::vector<PGM_COMMON_ZIP_FILE*>& files);
    // Reads the member named by file.name into file.size and file.data (freeing any data it held).
    static std::string get_file(const std::string& zip_path, PGM_COMMON_ZIP_FILE& file);
    // Writes one member a record, in list order, deflated when compress is set, and takes the records
    // over: they are freed and the list is emptied, whatever the outcome. An existing archive is
    // replaced with replace, else the records are added to it (a member of the same name is replaced).
    static std::string add_files(std::vector<PGM_COMMON_ZIP_FILE*>& files, const std::string& zip_path,
                                 bool replace = true, bool compress = true);
    // Frees every record and its data and empties the list.
    static void delete_files(std::vector<PGM_COMMON_ZIP_FILE*>& files);
};
