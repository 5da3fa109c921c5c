#include "firmware/firmware_fixture.h"

#include <filesystem>

std::string FirmwareFolders::touch(const std::string& path, const std::vector<unsigned char>& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ruroze_test::write_file(path, bytes);
    return path;
}
