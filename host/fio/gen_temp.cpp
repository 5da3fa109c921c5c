#include "host/fio/gen_temp.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

std::string gen_get_temp_path() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (path.back() != '/') path += "/";
    return path;
}

std::string gen_create_temp_file_with_extension(const std::string& folder, const std::string& prefix,
                                                const std::string& extension) {
    std::string pattern = folder;
    if (!pattern.empty() && pattern.back() != '/') pattern += "/";
    pattern += prefix + "XXXXXX" + extension;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemps(name.data(), int(extension.size()));
    if (fd < 0) return {};
    close(fd);
    return name.data();
}
