#include "pgm/ruroze/frame/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr mode_t NEW_FILE_PERMISSIONS = 0666;  // narrowed by the process's umask
constexpr mode_t SECRET_FILE_PERMISSIONS = 0600;
constexpr mode_t GROUP_AND_OTHERS = 0077;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr int SIBLING_ATTEMPTS = 100;  // names taken by leftovers of an earlier process are passed over

std::string reason(const char* what, const std::string& path) {
    std::string text;
    stl_sprintf(text, "%s %s: %s", what, path.c_str(),
                std::error_code(errno, std::generic_category()).message().c_str());
    return text;
}

// Unique within the process; the process id keeps apart other processes writing the same path.
std::string sibling_name(const std::string& path) {
    static std::atomic<unsigned long> counter{0};
    std::string name;
    stl_sprintf(name, "%s.partial-%ld-%lu", path.c_str(), static_cast<long>(::getpid()), counter++);
    return name;
}

// A file system that ignores permissions (or an owner other than this process) would leave a key
// file open to others, whatever mode it was made with.
bool owner_only(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && (status.st_mode & GROUP_AND_OTHERS) == 0 &&
           status.st_uid == ::geteuid();
}

}  // namespace

RUROZE_FILE_WRITER::RUROZE_FILE_WRITER(std::string path, RUROZE_WRITE_MODE mode, UNCHECKED)
    : m_path(std::move(path)), m_mode(mode) {}

RUROZE_FILE_WRITER::RUROZE_FILE_WRITER(std::string path, RUROZE_WRITE_MODE mode)
    : RUROZE_FILE_WRITER(std::move(path), mode, UNCHECKED{}) {
    const std::string error = try_open();
    RUROZE_CHECK(error.empty(), error.c_str());
}

std::unique_ptr<RUROZE_FILE_WRITER> RUROZE_FILE_WRITER::try_create(std::string path, RUROZE_WRITE_MODE mode,
                                                                   std::string& error) {
    std::unique_ptr<RUROZE_FILE_WRITER> writer(new RUROZE_FILE_WRITER(std::move(path), mode, UNCHECKED{}));
    error = writer->try_open();
    if (!error.empty()) writer.reset();
    return writer;
}

RUROZE_FILE_WRITER::~RUROZE_FILE_WRITER() {
    if (!m_finished) discard();
}

void RUROZE_FILE_WRITER::write(const void* data, size_t size) {
    const std::string error = try_write(data, size);
    RUROZE_CHECK(error.empty(), error.c_str());
}

void RUROZE_FILE_WRITER::finish() {
    const std::string error = try_finish();
    RUROZE_CHECK(error.empty(), error.c_str());
}

void ruroze_put_in_place(std::initializer_list<RUROZE_FILE_WRITER*> writers) {
    for (RUROZE_FILE_WRITER* writer : writers) {
        RUROZE_CHECK(writer->replacing(), "replacing()");
        std::string error = writer->try_complete();
        if (error.empty()) error = writer->try_replaceable();
        RUROZE_CHECK(error.empty(), error.c_str());
    }
    for (RUROZE_FILE_WRITER* writer : writers) {
        const std::string error = writer->try_put_in_place();
        RUROZE_CHECK(error.empty(), error.c_str());
    }
}

std::string RUROZE_FILE_WRITER::try_open() {
    if (!replacing()) {
        m_written_path = m_path;
        const int placement = m_mode == RUROZE_WRITE_MODE::APPEND ? O_APPEND : O_TRUNC;
        m_descriptor = ::open(m_path.c_str(), O_WRONLY | O_CREAT | placement | O_CLOEXEC, NEW_FILE_PERMISSIONS);
        return m_descriptor < 0 ? reason("Cannot open file", m_path) : std::string();
    }
    // The sibling's name is kept only once this writer has made it, so that discard() never removes
    // a file of someone else.
    const bool secret = this->secret();
    std::string sibling;
    for (int attempt = 0; attempt < SIBLING_ATTEMPTS && m_descriptor < 0; ++attempt) {
        sibling = sibling_name(m_path);
        m_descriptor = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              secret ? SECRET_FILE_PERMISSIONS : NEW_FILE_PERMISSIONS);
        if (m_descriptor < 0 && errno != EEXIST) break;
    }
    if (m_descriptor < 0) return reason("Cannot open file", m_path);
    m_written_path = std::move(sibling);
    if (secret) {
        if (!owner_only(m_descriptor)) {
            std::string text;
            stl_sprintf(text, "Cannot keep file %s to its owner: others could read it", m_path.c_str());
            return text;
        }
        return m_mode == RUROZE_WRITE_MODE::SECRET_IN_PLACE ? keep_owner_and_permissions() : std::string();
    }
    // The file that takes the old one's place keeps the permissions its owner gave it.
    struct stat old_file {};
    if (::stat(m_path.c_str(), &old_file) == 0 && ::fchmod(m_descriptor, old_file.st_mode & PERMISSION_BITS) != 0)
        return reason("Cannot set the permissions of file", m_path);
    return {};
}

// The owner first, since a change of owner clears the set-id bits that the permissions then restore.
std::string RUROZE_FILE_WRITER::keep_owner_and_permissions() const {
    struct stat old_file {};
    if (::stat(m_path.c_str(), &old_file) != 0) return reason("Cannot read the owner of file", m_path);
    struct stat sibling {};
    errno = 0;
    const bool kept = ::fchown(m_descriptor, old_file.st_uid, old_file.st_gid) == 0 &&
                      ::fchmod(m_descriptor, old_file.st_mode & PERMISSION_BITS) == 0 &&
                      ::fstat(m_descriptor, &sibling) == 0 && sibling.st_uid == old_file.st_uid &&
                      sibling.st_gid == old_file.st_gid &&
                      (sibling.st_mode & PERMISSION_BITS) == (old_file.st_mode & PERMISSION_BITS);
    if (kept) return {};
    if (errno == 0) errno = EPERM;  // a file system that took the calls but kept neither
    return reason("Cannot keep the owner and permissions of file", m_path);
}

std::string RUROZE_FILE_WRITER::try_write(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return reason("Cannot write file", m_path);
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

std::string RUROZE_FILE_WRITER::try_finish() {
    std::string error = try_complete();
    if (error.empty() && replacing()) error = try_put_in_place();
    if (error.empty()) m_finished = true;
    return error;
}

std::string RUROZE_FILE_WRITER::try_complete() {
    // The sibling's bytes reach the disk before its name does.
    if (replacing() && ::fsync(m_descriptor) != 0) return reason("Cannot write file", m_path);
    const int closed = ::close(m_descriptor);
    m_descriptor = -1;
    if (closed != 0) return reason("Cannot close file", m_path);
    return {};
}

// A rename over a folder fails, and would fail only once an earlier file of a group had moved.
std::string RUROZE_FILE_WRITER::try_replaceable() const {
    struct stat target {};
    if (::stat(m_path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return {};
    errno = EISDIR;
    return reason("Cannot replace file", m_path);
}

std::string RUROZE_FILE_WRITER::try_put_in_place() {
    if (::rename(m_written_path.c_str(), m_path.c_str()) != 0) return reason("Cannot replace file", m_path);
    m_finished = true;
    return {};
}

void RUROZE_FILE_WRITER::discard() {
    if (m_descriptor >= 0) ::close(m_descriptor);
    m_descriptor = -1;
    if (replacing() && !m_written_path.empty()) ::unlink(m_written_path.c_str());
}

std::string write_whole_file(const std::string& path, const void* data, size_t size, RUROZE_WRITE_MODE mode) {
    return write_file_pieces(path, {{data, size}}, mode);
}

std::string write_file_pieces(const std::string& path, const std::vector<RUROZE_FILE_PIECE>& pieces,
                              RUROZE_WRITE_MODE mode) {
    RUROZE_FILE_WRITER writer(path, mode, RUROZE_FILE_WRITER::UNCHECKED{});
    std::string error = writer.try_open();
    for (size_t i = 0; i < pieces.size() && error.empty(); ++i)
        error = writer.try_write(pieces[i].data, pieces[i].size);
    if (error.empty()) error = writer.try_finish();
    return error.empty() ? error : "ERROR: " + error;
}
