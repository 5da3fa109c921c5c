#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/device/npcf.h"
#include "host/msg/pgm_common_msg.h"
#include "host/settings/host_settings.h"

namespace ruroze_fuzz {

namespace {

const std::filesystem::path& scratch_folder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("ruroze_fuzz." + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        // Removed at exit; a crash leaves it for the post-mortem.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratch_folder(), ignored);
        });
        return path;
    }();
    return folder;
}

}  // namespace

void start() {
    static const bool started = [] {
        PGM_COMMON_MSG::set_sink([](int, unsigned int, const std::string&) {});
        const char* folder = std::getenv("RUROZE_PROGRAMMER_DIR");
        const std::string programmer = folder != nullptr ? folder : RUROZE_PROGRAMMER_DIR;
        NPCF_DATA_SERVER::set_programmer_folder(programmer);
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, programmer + "/");
        // Key files are opened with a short key derivation, or an input would take seconds.
        HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", std::to_string(KEY_ITERATIONS));
        (void)scratch_folder();
        return true;
    }();
    (void)started;
}

std::string scratch_path(const std::string& name) {
    return (scratch_folder() / name).string();
}

std::string scratch_file(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch_path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace ruroze_fuzz
