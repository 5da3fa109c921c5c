/*
 * Reads regular files as bytes or as text lines, and also looks up programmer folders and patch
 * log entries, creates folders and compresses with zlib. The readers here start at
 * open_regular_file, which hands over a descriptor that its caller must close and the size at that
 * moment, which bounds the reading. Text goes through read_file_pieces into TEXT_LINES, which cuts
 * the chunks into lines; binary content goes through read_file_start into one array. Both hand
 * over a result only after the reading has succeeded.
 */
#include "host/common/pgm_common_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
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
// One below the 32-bit maximum, so that a length plus the closing zero byte still fits: 4294967294
// + 1 = 4294967295.
constexpr uint64_t MAX_FILE_SIZE = std::numeric_limits<uint32_t>::max() - 1;
constexpr size_t TEXT_CHUNK = size_t(1) << 16;  // bytes a read of a text file takes at a time

// An empty path stays empty: a slash added to it would name the root folder.
std::string as_folder(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

// The lines of a text file as they are read: CR bytes dropped, blank lines skipped, at most max of
// them unless max is 0.
class TEXT_LINES {
public:
    TEXT_LINES(std::vector<std::string>& lines, uint32_t max, bool trim) : m_lines(lines), m_max(max), m_trim(trim) {}
    // Counts what the vector already holds, so the limit is per file only if the vector starts
    // empty.
    bool full() const { return m_max != 0 && m_lines.size() >= m_max; }
    // False once the lines wanted are there.
    bool take(std::string_view bytes) {
        while (!bytes.empty() && !full()) {
            const size_t end = bytes.find('\n');
            // Without a line end the whole rest is kept in m_line for the next chunk: "ab" and
            // then "c\nd" give the line "abc" and leave "d" waiting.
            m_line.append(bytes.substr(0, end));
            if (end == std::string_view::npos) return true;
            end_line();
            bytes.remove_prefix(end + 1);
        }
        return !full();
    }
    // The last line needs no line end.
    void finish() {
        if (!full()) end_line();
    }

private:
    void end_line() {
        std::erase(m_line, '\r');
        // Trimming comes before the test for emptiness, so a line of blanks alone is dropped with
        // trim and kept without it.
        std::string line = m_trim ? std::string(host_text::trimmed(m_line)) : std::move(m_line);
        if (!line.empty()) m_lines.push_back(std::move(line));
        // Needed after the move too, which leaves the string's content unspecified.
        m_line.clear();
    }

    std::vector<std::string>& m_lines;
    uint32_t m_max;
    bool m_trim;
    std::string m_line;
};

// Reads the lines of an open regular file, no more than the size it had when it was opened; false
// when a read fails.
bool read_lines(int descriptor, uint64_t size, TEXT_LINES& lines) {
    if (!read_file_pieces(descriptor, size, [&lines](std::string_view piece) { return lines.take(piece); }))
        return false;
    lines.finish();
    return true;
}

}  // namespace

// Only a failed read gives false. An early end of the file and a stop asked for by the callback
// both give true, so a caller that must tell them apart keeps its own state, as DAT_CONVERTER does
// with its error text.
bool read_file_pieces(int descriptor, uint64_t size, const std::function<bool(std::string_view)>& take) {
    std::vector<char> chunk(TEXT_CHUNK);
    for (uint64_t left = size; left > 0;) {
        const ssize_t got =
            ::read(descriptor, chunk.data(), static_cast<size_t>(std::min<uint64_t>(left, chunk.size())));
        // A signal came before any byte was read, so the same read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!take(std::string_view(chunk.data(), static_cast<size_t>(got)))) break;
        left -= static_cast<uint64_t>(got);
    }
    return true;
}

int open_regular_file(const std::string& path, uint64_t& size) {
    size = 0;
    // The kind is learnt from the name first, so that a device or FIFO is never opened. The flags keep
    // the open of whatever a race puts in the file's place from waiting or taking a terminal, and the
    // descriptor must name the very file that was looked at.
    struct stat named {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return -1;
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino || opened.st_size < 0) {
        ::close(descriptor);
        return -1;
    }
    size = static_cast<uint64_t>(opened.st_size);
    return descriptor;
}

// Unlike read_file_pieces, this takes an end of file before size bytes as a failure, so true means
// that the buffer is full.
bool read_file_start(int descriptor, uint8_t* into, uint64_t size) {
    for (uint64_t done = 0; done < size;) {
        const ssize_t got = ::read(descriptor, into + done, static_cast<size_t>(size - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

// The caller frees the array with delete[]. An empty file gives a non-null array with size 0; null
// means failure.
uint8_t* pgm_open_input_bin_file(const std::string& path, uint32_t& size) {
    size = 0;
    uint64_t file_size = 0;
    const int descriptor = open_regular_file(path, file_size);
    if (descriptor < 0) return nullptr;
    if (file_size > MAX_FILE_SIZE) {
        ::close(descriptor);
        return nullptr;
    }
    const auto length = static_cast<size_t>(file_size);
    auto* bytes = new uint8_t[length + 1];
    const bool whole = read_file_start(descriptor, bytes, length);
    ::close(descriptor);
    if (!whole) {
        // Wipes what was read before the memory is freed; unlike a plain memset, this call is not
        // optimised away.
        OPENSSL_cleanse(bytes, length);
        delete[] bytes;
        return nullptr;
    }
    // The extra byte ends the content for string functions and is not counted in size.
    bytes[length] = 0;
    size = static_cast<uint32_t>(length);
    return bytes;
}

bool pgm_open_input_file(const std::string& path, std::vector<std::string>& lines, uint32_t max_lines, bool trim,
                         bool append) {
    uint64_t file_size = 0;
    const int descriptor = open_regular_file(path, file_size);
    if (descriptor < 0) return false;
    // Collected apart from the caller's vector, which stays untouched on failure and whose earlier
    // lines don't count towards max_lines.
    std::vector<std::string> read;
    TEXT_LINES collected(read, max_lines, trim);
    const bool whole = read_lines(descriptor, file_size, collected);
    ::close(descriptor);
    if (!whole) return false;
    if (!append) lines.clear();
    lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return true;
}

// All before the last slash is the folder: "a/b/c.bin" creates "a/b" and returns the path
// unchanged. An empty result reports that the folder could not be created.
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
    // With the common folder at its default this gives "programmer/unshipped/".
    return fallback ? pgm_get_common_programmer() + UNSHIPPED_SUBFOLDER : std::string{};
}

bool check_patch_log(const std::string& key, uint32_t occurrence, bool trim, std::string* value, uint32_t* count) {
    uint32_t found = 0;
    bool answered = false;
    for (const auto& line : HOST_SETTINGS::lines(PATCH_LOG_SECTION)) {
        if (key.empty() || line.compare(0, key.size(), key) != 0) continue;
        // Occurrences count from 0, and the loop runs on after a match so that count gets the
        // total. For the key "A=" and the lines "A=1", "B=2", "A=3", occurrence 1 gives "3" and a
        // count of 2.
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
    // uLong is 32 bits wide on some platforms, where the casts below would cut a larger size
    // short.
    if (size > std::numeric_limits<uLong>::max()) return {};
    uLongf length = compressBound(static_cast<uLong>(size));
    std::vector<uint8_t> out(length);
    // length goes in as the room available and comes back as the bytes written. An empty vector
    // can stand for failure because even empty input compresses to a non-empty stream.
    if (compress2(out.data(), &length, data, static_cast<uLong>(size), level) != Z_OK) return {};
    out.resize(length);
    return out;
}

}  // namespace PGM_COMMON
