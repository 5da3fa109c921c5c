#include "pgm/ruroze/frame/file_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr mode_t NEW_FILE_PERMISSIONS = 0666;  // narrowed by the process's umask
constexpr mode_t SECRET_FILE_PERMISSIONS = 0600;
constexpr mode_t GROUP_AND_OTHERS = 0077;
constexpr mode_t PERMISSION_BITS = 07777;
constexpr int SIBLING_ATTEMPTS = 100;  // names taken by leftovers of an earlier process are passed over
constexpr std::chrono::milliseconds LOCK_POLL{10};
constexpr int LINK_HOPS = 40;  // as the kernel follows them

std::string system_reason() {
    return std::error_code(errno, std::generic_category()).message();
}

std::string reason(const char* what, const std::string& path) {
    std::string text;
    stl_sprintf(text, "%s %s: %s", what, path.c_str(), system_reason().c_str());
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

constexpr off_t AT_POSITION = -1;

// Writes all size bytes at the offset, or at the file's position for AT_POSITION; returns the reason of
// a failure, empty on success.
std::string write_fully(int descriptor, const void* data, size_t size, off_t offset, const std::string& path) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t written =
            offset == AT_POSITION ? ::write(descriptor, bytes + done, size - done)
                                  : ::pwrite(descriptor, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return reason("Cannot write file", path);
        }
        done += static_cast<size_t>(written);
    }
    return {};
}

enum class LOCKED { YES, TIMED_OUT, FAILED };

// Takes the lock, trying again until the deadline: a blocking flock could not be bounded. FAILED, with
// errno, for a lock that no waiting can give.
LOCKED lock_until(int descriptor, int kind, std::chrono::steady_clock::time_point deadline) {
    while (::flock(descriptor, kind | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return LOCKED::FAILED;
        if (std::chrono::steady_clock::now() >= deadline) return LOCKED::TIMED_OUT;
        std::this_thread::sleep_for(LOCK_POLL);
    }
    return LOCKED::YES;
}

// Whether the process's file-size limit lets a write reach end.
bool within_size_limit(uint64_t end) {
    rlimit limit{};
    return ::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || end <= limit.rlim_cur;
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
    std::string error;
    std::vector<RUROZE_FILE_WRITER*> placed;
    for (RUROZE_FILE_WRITER* writer : writers) {
        error = writer->try_swap_in();
        if (!error.empty()) break;
        placed.push_back(writer);
    }
    if (error.empty()) {
        for (RUROZE_FILE_WRITER* writer : placed) writer->drop_replaced();
    } else {
        for (auto writer = placed.rbegin(); writer != placed.rend(); ++writer) (*writer)->undo_placement();
    }
    RUROZE_CHECK(error.empty(), error.c_str());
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
        return {};
    }
    // The file that takes the old one's place keeps the permissions its owner gave it.
    struct stat old_file {};
    if (::stat(m_path.c_str(), &old_file) == 0 && ::fchmod(m_descriptor, old_file.st_mode & PERMISSION_BITS) != 0)
        return reason("Cannot set the permissions of file", m_path);
    return {};
}

std::string RUROZE_FILE_WRITER::try_write(const void* data, size_t size) {
    return write_fully(m_descriptor, data, size, AT_POSITION, m_path);
}

std::string RUROZE_FILE_WRITER::try_finish() {
    std::string error = try_complete();
    if (error.empty() && replacing()) error = try_replaceable();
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

// A rename over a folder fails, and would fail only once an earlier file of a group had moved. A
// rename over anything else that is no regular file would succeed: a FIFO, a device node or a socket
// (or a link to one) would become a plain file, and its reader or the device would be cut off. The
// path is followed through its links by stat, which never opens it, so a FIFO cannot block here.
std::string RUROZE_FILE_WRITER::try_replaceable() const {
    struct stat target {};
    if (::stat(m_path.c_str(), &target) != 0 || S_ISREG(target.st_mode)) return {};
    if (!S_ISDIR(target.st_mode)) return m_path + " is no regular file";
    errno = EISDIR;
    return reason("Cannot replace file", m_path);
}

std::string RUROZE_FILE_WRITER::try_put_in_place() {
    if (::rename(m_written_path.c_str(), m_path.c_str()) != 0) return reason("Cannot replace file", m_path);
    m_finished = true;
    return {};
}

std::string RUROZE_FILE_WRITER::try_swap_in() {
    if (::renameat2(AT_FDCWD, m_written_path.c_str(), AT_FDCWD, m_path.c_str(), RENAME_EXCHANGE) == 0) {
        m_placement = PLACEMENT::SWAPPED;
        return {};
    }
    // Nothing at the path to swap with, or a file system that cannot swap: a plain rename.
    const int swap_error = errno;
    if (swap_error != ENOENT && swap_error != EINVAL && swap_error != ENOSYS)
        return reason("Cannot replace file", m_path);
    std::string error = try_put_in_place();
    if (error.empty()) m_placement = swap_error == ENOENT ? PLACEMENT::ONTO_NOTHING : PLACEMENT::RENAMED;
    return error;
}

void RUROZE_FILE_WRITER::undo_placement() {
    if (m_placement == PLACEMENT::SWAPPED) {
        // The new file goes back to the sibling's name, which discard() then removes. Should the swap
        // back fail, the old file keeps the sibling's name rather than being removed.
        if (::renameat2(AT_FDCWD, m_written_path.c_str(), AT_FDCWD, m_path.c_str(), RENAME_EXCHANGE) != 0)
            m_finished = true;
    } else if (m_placement == PLACEMENT::ONTO_NOTHING) {
        ::unlink(m_path.c_str());
    }
    m_placement = PLACEMENT::NONE;
}

void RUROZE_FILE_WRITER::drop_replaced() {
    if (m_placement == PLACEMENT::SWAPPED) ::unlink(m_written_path.c_str());
    m_finished = true;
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

std::unique_ptr<RUROZE_LOCKED_FILE> RUROZE_LOCKED_FILE::open(const std::string& path, ACCESS access,
                                                             std::chrono::milliseconds wait, OPENED& outcome,
                                                             std::string& reason) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    reason.clear();
    for (;;) {
        std::unique_ptr<RUROZE_LOCKED_FILE> file = open_and_lock(path, access, deadline, outcome, reason);
        if (file == nullptr || file->still_named()) return file;
        // Another file took the path's place during the wait: the old one, which no later use would
        // open, is let go, and the one that the path names now is awaited in the time left. A path that
        // keeps changing all that time is as busy as a file held.
        if (std::chrono::steady_clock::now() >= deadline) {
            outcome = OPENED::IN_USE;
            return nullptr;
        }
    }
}

std::unique_ptr<RUROZE_LOCKED_FILE> RUROZE_LOCKED_FILE::open_and_lock(const std::string& path, ACCESS access,
                                                                      std::chrono::steady_clock::time_point deadline,
                                                                      OPENED& outcome, std::string& reason) {
    const auto failed = [&reason] {
        reason = system_reason();
        return nullptr;
    };
    outcome = OPENED::CANNOT_OPEN;
    const bool update = access == ACCESS::UPDATE;
    // Without waiting for a writer, should the path be a FIFO; the flag changes nothing for a file.
    const int descriptor = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        reason = system_reason();
        // A folder refuses an open for writing, and a socket any open, before its kind could be seen.
        struct stat named {};
        if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) outcome = OPENED::NO_REGULAR_FILE;
        return nullptr;
    }
    std::unique_ptr<RUROZE_LOCKED_FILE> file(new RUROZE_LOCKED_FILE(path, descriptor));
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return failed();
    if (!S_ISREG(status.st_mode) || status.st_size < 0) {
        outcome = OPENED::NO_REGULAR_FILE;
        return nullptr;
    }
    const LOCKED locked = lock_until(descriptor, update ? LOCK_EX : LOCK_SH, deadline);
    if (locked == LOCKED::FAILED) {
        outcome = OPENED::CANNOT_LOCK;
        return failed();
    }
    if (locked == LOCKED::TIMED_OUT) {
        outcome = OPENED::IN_USE;
        return nullptr;
    }
    // Taken again under the lock: the holder before may have changed the file.
    if (::fstat(descriptor, &status) != 0) return failed();
    file->m_size = static_cast<uint64_t>(status.st_size);
    file->m_permissions = status.st_mode & PERMISSION_BITS;
    file->m_device = status.st_dev;
    file->m_inode = status.st_ino;
    outcome = OPENED::YES;
    return file;
}

bool RUROZE_LOCKED_FILE::still_named() const {
    struct stat named {};
    return ::stat(m_path.c_str(), &named) == 0 && named.st_dev == m_device && named.st_ino == m_inode;
}

RUROZE_LOCKED_FILE::~RUROZE_LOCKED_FILE() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

bool RUROZE_LOCKED_FILE::read(unsigned char* into, uint64_t size) const {
    uint64_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(m_descriptor, into + done, static_cast<size_t>(size - done), static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

std::string RUROZE_LOCKED_FILE::rewrite(uint64_t offset, const void* data, size_t size) {
    if (!within_size_limit(offset + size)) {
        errno = EFBIG;
        return reason("Cannot write file", m_path);
    }
    std::string error = write_fully(m_descriptor, data, size, static_cast<off_t>(offset), m_path);
    if (!error.empty()) return error;
    return ::fsync(m_descriptor) == 0 ? std::string() : reason("Cannot write file", m_path);
}

std::string RUROZE_LOCKED_FILE::close() {
    const int closed = ::close(m_descriptor);
    m_descriptor = -1;
    return closed == 0 ? std::string() : reason("Cannot close file", m_path);
}

bool ruroze_same_file(const std::string& first, const std::string& second) {
    struct stat one {};
    struct stat other {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

void ruroze_refuse_output_over(const std::string& output, const char* output_kind, const std::string& input,
                               const char* input_kind) {
    RUROZE_CHECKF(input.empty() || !ruroze_same_file(output, input),
                  "%s %s is the %s %s itself, which writing it would destroy; name another output", output_kind,
                  output.c_str(), input_kind, input.c_str());
}

std::string ruroze_link_target(const std::string& path) {
    std::string current = path;
    for (int hop = 0; hop < LINK_HOPS; ++hop) {
        std::error_code error;
        const std::filesystem::path named(current);
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(named, error))) return current;
        const std::filesystem::path target = std::filesystem::read_symlink(named, error);
        if (error) return current;
        current = (target.is_absolute() ? target : named.parent_path() / target).string();
    }
    // A loop of links; the open that follows names the fault.
    return path;
}