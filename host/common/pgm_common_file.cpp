#include "host/common/pgm_common_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>

#include "host/common/blanks.h"
#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/settings/host_settings.h"

namespace PGM_COMMON {
namespace {

constexpr const char* PATCH_LOG_SECTION = "patch_log";
constexpr const char* DEFAULT_COMMON_PROGRAMMER = "programmer/";
constexpr const char* UNSHIPPED_SUBFOLDER = "unshipped/";
constexpr uint64_t MAX_FILE_SIZE = std::numeric_limits<uint32_t>::max() - 1;

std::string as_folder(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

// Appends the bytes of one DAT number, least significant first; false when it is no even run of
// hexadecimal digits.
bool add_dat_number(std::string word, std::vector<uint8_t>& bytes) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    const std::unique_ptr<uint8_t[]> parsed(
        convert_standard_hex_string_to_byte_array(word, ANY_HEX_SIZE, nullptr, false, nullptr));
    if (!parsed) return false;
    const size_t count = word.size() / 2;
    for (size_t k = count; k > 0; --k) bytes.push_back(parsed[k - 1]);
    return true;
}

uint8_t* hand_over(const std::vector<uint8_t>& bytes, uint32_t& size) {
    auto* array = new uint8_t[bytes.size() + 1];
    std::copy(bytes.begin(), bytes.end(), array);
    array[bytes.size()] = 0;
    size = static_cast<uint32_t>(bytes.size());
    return array;
}

}  // namespace

int open_regular_file(const std::string& path, uint64_t& size) {
    size = 0;
    // The flag keeps the open from waiting; it changes nothing in the reads of a regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return -1;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(descriptor);
        return -1;
    }
    size = static_cast<uint64_t>(status.st_size);
    return descriptor;
}

uint8_t* pgm_open_input_bin_file(const std::string& path, uint32_t& size) {
    size = 0;
    // Read straight into the array: a stream's buffer would keep a copy of the bytes, which may be a
    // key or a pass phrase, in memory that is freed without being wiped.
    uint64_t file_size = 0;
    const int descriptor = open_regular_file(path, file_size);
    if (descriptor < 0) return nullptr;
    if (file_size > MAX_FILE_SIZE) {
        ::close(descriptor);
        return nullptr;
    }
    const auto length = static_cast<size_t>(file_size);
    auto* bytes = new uint8_t[length + 1];
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::read(descriptor, bytes + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    ::close(descriptor);
    if (done < length) {
        OPENSSL_cleanse(bytes, done);
        delete[] bytes;
        return nullptr;
    }
    bytes[length] = 0;
    size = static_cast<uint32_t>(length);
    return bytes;
}

bool pgm_open_input_file(const std::string& path, std::vector<std::string>& lines, uint32_t max_lines, bool trim,
                         bool append) {
    std::ifstream input(path, std::ios::binary);
    if (!input) return false;
    std::vector<std::string> read;
    std::string line;
    while ((max_lines == 0 || read.size() < max_lines) && std::getline(input, line)) {
        std::erase(line, '\r');
        if (trim) line = host_text::trimmed(line);
        if (!line.empty()) read.push_back(std::move(line));
    }
    if (!append) lines.clear();
    lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

uint8_t* convert_dat_to_rbf(const std::string& path, uint32_t& size) {
    size = 0;
    std::vector<std::string> lines;
    if (!pgm_open_input_file(path, lines)) return nullptr;
    std::vector<uint8_t> bytes;
    for (const auto& line : lines) {
        for (const auto& word : split_string(line.substr(0, std::min(line.find('#'), line.find("//"))), " \t,", true,
                                             false, 0xFFFFFFFF, {}, "", false)) {
            if (!add_dat_number(word, bytes) || bytes.size() > MAX_FILE_SIZE) return nullptr;
        }
    }
    return hand_over(bytes, size);
}

std::string create_folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return path;
    std::error_code error;
    std::filesystem::create_directories(path.substr(0, slash), error);
    return error ? std::string{} : path;
}

std::string pgm_get_common_programmer() {
    return as_folder(
        HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, DEFAULT_COMMON_PROGRAMMER));
}

std::string pgm_get_unshipped_programmer(bool fallback) {
    if (auto folder = HOST_SETTINGS::get(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER)) {
        return as_folder(*folder);
    }
    return fallback ? pgm_get_common_programmer() + UNSHIPPED_SUBFOLDER : std::string{};
}

bool check_patch_log(const std::string& key, uint32_t occurrence, bool trim, std::string* value, uint32_t* count) {
    uint32_t found = 0;
    bool answered = false;
    for (const auto& line : HOST_SETTINGS::lines(PATCH_LOG_SECTION)) {
        if (key.empty() || line.compare(0, key.size(), key) != 0) continue;
        if (found++ != occurrence) continue;
        answered = true;
        if (value != nullptr)
            *value = trim ? std::string(host_text::trimmed(line.substr(key.size()))) : line.substr(key.size());
    }
    if (count != nullptr) *count = found;
    return answered;
}

std::vector<uint8_t> zlib_compress(const uint8_t* data, uint64_t size, int level) {
    if (data == nullptr && size > 0) return {};
    if (size > std::numeric_limits<uLong>::max()) return {};
    uLongf length = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(length);
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), level) != Z_OK) return {};
    out.resize(length);
    return out;
}

}  // namespace PGM_COMMON
