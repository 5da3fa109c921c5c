#include "host/common/pgm_common_system.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/settings/host_settings.h"
#include "host/stl/stl_string.h"

namespace PGM_COMMON {
namespace {

constexpr uint32_t DEFAULT_THREAD_COUNT = 8;
constexpr const char* DEFAULT_VERSION = "0.1.0";
constexpr const char* OUTBOX_FILE = "outbox.txt";
constexpr uint32_t BUILD_MASK = 0xFFF;
constexpr size_t IDENTITY_SIZE = 32;
constexpr mode_t SPOOL_FOLDER_MODE = 0700;
constexpr mode_t SPOOL_FILE_MODE = 0600;

std::atomic<NANO_CLOCK> replaced_clock{nullptr};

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

// The spool folder, made when missing; false when it is not a folder of this user's own.
bool private_spool_folder(const std::string& folder) {
    if (create_folder(folder).empty()) return false;
    if (::mkdir(folder.c_str(), SPOOL_FOLDER_MODE) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return (status.st_mode & 077) == 0 || ::chmod(folder.c_str(), SPOOL_FOLDER_MODE) == 0;
}

bool write_all(int descriptor, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

bool append_private(const std::string& path, const std::string& text) {
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, SPOOL_FILE_MODE);
    if (descriptor < 0) return false;
    struct stat status {};
    bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
              ::fchmod(descriptor, SPOOL_FILE_MODE) == 0 && write_all(descriptor, text);
    ok = ::close(descriptor) == 0 && ok;
    return ok;
}

}  // namespace

uint32_t get_thread_count(uint32_t& count, bool /*use_setting*/) {
    // What the caller asked for is what the caller gets.
    if (count > 0) return count;
    bool valid = false;
    const auto text = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
    const uint32_t setting = text ? convert_string_to_dword(*text, true, &valid) : 0;
    count = valid ? setting : DEFAULT_THREAD_COUNT;
    if (count == 0) count = 1;
    return count;
}

void run_jobs(size_t count, const std::function<void(size_t)>& job) {
    std::vector<std::thread> workers;
    size_t next = 1;
    try {
        for (; next < count; ++next) workers.emplace_back(job, next);
    } catch (const std::system_error&) {
        // Left to this thread, below.
    }
    if (count > 0) job(0);
    for (size_t i = next; i < count; ++i) job(i);
    for (auto& worker : workers) worker.join();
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
    const uint32_t build = convert_string_to_dword(
        HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::BUILD, "0"), true, &valid);
    return get_zorvane_version(
               HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::VERSION, DEFAULT_VERSION)) |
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

NANO_CLOCK set_nano_clock(NANO_CLOCK clock) {
    return replaced_clock.exchange(clock);
}

uint64_t get_nano_time() {
    if (const NANO_CLOCK clock = replaced_clock.load()) return clock();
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
    auto folder = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::MAIL_OUTBOX);
    if (!folder || folder->empty()) return false;
    while (folder->size() > 1 && folder->back() == '/') folder->pop_back();
    if (!private_spool_folder(*folder)) return false;
    std::string mail = "To: " + recipient_list(addresses, user_names) + "\n";
    if (with_time) mail += "Date: " + std::to_string(get_nano_time() / 1000000000) + "\n";
    mail += "Subject: " + subject + "\n";
    if (!attachment.empty()) mail += "Attachment: " + attachment + "\n";
    mail += "\n" + body + "\n.\n";
    return append_private(*folder + "/" + OUTBOX_FILE, mail);
}

}  // namespace PGM_COMMON
