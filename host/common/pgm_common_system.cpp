#include "host/common/pgm_common_system.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/settings/host_settings.h"
#include "host/stl/stl_string.h"

namespace PGM_COMMON {
namespace {

constexpr const char* HOST_SECTION = "host";
constexpr uint32_t DEFAULT_THREAD_COUNT = 8;
constexpr const char* DEFAULT_VERSION = "0.1.0";
constexpr const char* OUTBOX_FILE = "outbox.txt";
constexpr uint32_t BUILD_MASK = 0xFFF;
constexpr size_t IDENTITY_SIZE = 32;

struct VERSION_FIELD {
    int shift;
    uint32_t limit;
};
constexpr VERSION_FIELD VERSION_FIELDS[] = {{24, 0xFF}, {20, 0xF}, {16, 0xF}};

std::string first_line_of(const char* path) {
    std::vector<std::string> lines;
    return pgm_open_input_file(path, lines, 1, true) && !lines.empty() ? lines.front() : std::string{};
}

std::string host_name() {
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string{};
}

std::string recipient_list(const std::vector<PGM_COMMON_INI_EMAIL_ADDR_ENUM>& addresses,
                           const std::vector<std::string>& user_names) {
    std::string list;
    const auto add = [&list](const std::string& address) {
        if (address.empty()) return;
        if (!list.empty()) list += ", ";
        list += address;
    };
    for (const auto index : addresses) add(PGM_COMMON_INI::get_email_address(index));
    for (const auto& name : user_names) add(name);
    return list;
}

}  // namespace

uint32_t get_thread_count(uint32_t& count, bool use_setting) {
    if (count == 0 || use_setting) {
        bool valid = false;
        const auto text = HOST_SETTINGS::get(HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
        const uint32_t setting = text ? convert_string_to_dword(*text, true, &valid) : 0;
        count = valid ? setting : DEFAULT_THREAD_COUNT;
    }
    if (count == 0) count = 1;
    return count;
}

uint32_t get_zorvane_version(const std::string& text) {
    const auto parts = split_string(text, ".", false);
    if (parts.size() < 2 || parts.size() > std::size(VERSION_FIELDS)) return 0;
    uint32_t version = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool valid = false;
        const uint32_t value = convert_string_to_dword(parts[i], false, &valid);
        if (!valid || value > VERSION_FIELDS[i].limit) return 0;
        version |= value << VERSION_FIELDS[i].shift;
    }
    return version;
}

uint32_t get_zorvane_full_version() {
    bool valid = false;
    const uint32_t build =
        convert_string_to_dword(HOST_SETTINGS::get(HOST_SECTION, HOST_SETTINGS::BUILD, "0"), true, &valid);
    return get_zorvane_version(HOST_SETTINGS::get(HOST_SECTION, HOST_SETTINGS::VERSION, DEFAULT_VERSION)) |
           (valid ? build & BUILD_MASK : 0);
}

std::string get_zorvane_full_version_string(uint32_t version) {
    std::string text;
    stl_sprintf(text, "%u.%u.%u Build %u", version >> 24, (version >> 20) & 0xF, (version >> 16) & 0xF,
                version & BUILD_MASK);
    return text;
}

uint32_t get_random_dword(bool nonzero) {
    uint32_t word = 0;
    do {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1) std::abort();
    } while (nonzero && word == 0);
    return word;
}

uint64_t get_nano_time() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

uint8_t* get_unique_info(bool per_user) {
    std::string identity = first_line_of("/etc/machine-id") + "\n" + host_name();
    if (per_user) {
        const char* user = std::getenv("USER");
        identity += "\n" + std::string(user != nullptr ? user : "");
    }
    if (identity.size() <= 1) return nullptr;
    auto digest = std::make_unique<uint8_t[]>(IDENTITY_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(identity.data(), identity.size(), digest.get(), &size, EVP_sha256(), nullptr) != 1) return nullptr;
    return digest.release();
}

bool send_auto_email_file(const std::vector<PGM_COMMON_INI_EMAIL_ADDR_ENUM>& addresses, const std::string& subject,
                          const std::string& body, bool with_time, const std::string& attachment,
                          const std::vector<std::string>& user_names) {
    const auto folder = HOST_SETTINGS::get(HOST_SECTION, HOST_SETTINGS::MAIL_OUTBOX);
    if (!folder || folder->empty()) return false;
    const std::string path = create_folder((folder->back() == '/' ? *folder : *folder + "/") + OUTBOX_FILE);
    if (path.empty()) return false;
    std::ofstream outbox(path, std::ios::app);
    outbox << "To: " << recipient_list(addresses, user_names) << "\n";
    if (with_time) outbox << "Date: " << get_nano_time() / 1000000000 << "\n";
    outbox << "Subject: " << subject << "\n";
    if (!attachment.empty()) outbox << "Attachment: " << attachment << "\n";
    outbox << "\n" << body << "\n.\n";
    return static_cast<bool>(outbox.flush());
}

}  // namespace PGM_COMMON
