#include "host/fio/fio_file_system.h"

#include <filesystem>
#include <system_error>

bool FIO_FILE_SYSTEM::exists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

bool FIO_FILE_SYSTEM::status(const std::string& path, FIO_FILE_STATUS& status) {
    std::error_code error;
    const auto kind = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(kind)) return false;
    status.is_folder = std::filesystem::is_directory(kind);
    status.size = status.is_folder ? 0 : std::filesystem::file_size(path, error);
    return !error;
}

FILE* FIO_FILE_SYSTEM::fopen(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool FIO_FILE_SYSTEM::remove(const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return !error && !exists(path);
}
