#include "host/zrl/zrl_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "host/common/pgm_common_file.h"

ZRL_ZIFSTREAM::ZRL_ZIFSTREAM(const std::string& path, std::ios::openmode /*mode*/, const unsigned char* /*key*/,
                             int /*window*/)
    : m_path(path) {
    // A design is a regular file; nothing else is kept open, and a FIFO's open does not wait for a writer.
    uint64_t size = 0;
    m_file = PGM_COMMON::open_regular_file(path, size);
}

ZRL_ZIFSTREAM::~ZRL_ZIFSTREAM() {
    if (m_file >= 0) ::close(m_file);
}

bool ZRL_ZIFSTREAM::size(uint64_t& size) const {
    struct stat status {};
    if (m_file < 0 || ::fstat(m_file, &status) != 0 || status.st_size < 0) return false;
    size = uint64_t(status.st_size);
    return true;
}

bool ZRL_ZIFSTREAM::remaining(size_t& size) const {
    uint64_t whole = 0;
    if (!this->size(whole) || whole < m_position) return false;
    size = size_t(whole - m_position);
    return true;
}

bool ZRL_ZIFSTREAM::read_at(uint64_t offset, void* bytes, size_t count) const {
    auto* into = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t got = ::pread(m_file, into, count, off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        offset += uint64_t(got);
        count -= size_t(got);
    }
    return true;
}

bool ZRL_ZIFSTREAM::read_all(std::string& bytes) {
    // Sized once from the rest of the file, so that a large design is never held twice while it grows.
    size_t size = 0;
    if (!remaining(size)) return false;
    bytes.resize(size);
    if (!read_at(m_position, bytes.data(), size)) return false;
    m_position += size;
    return true;
}

bool ZRL_ZIFSTREAM::read_all(std::unique_ptr<char[]>& bytes, size_t& size) {
    if (!remaining(size)) return false;
    bytes.reset(new char[size]);
    if (!read_at(m_position, bytes.get(), size)) return false;
    m_position += size;
    return true;
}

void ZRL_ZOFSTREAM::open(const std::string& path, std::ios::openmode mode, bool /*create*/,
                         const unsigned char* /*key*/, int /*window*/, int /*level*/, bool /*binary*/) {
    m_path = path;
    m_file.open(path, mode | std::ios::out | std::ios::binary | std::ios::trunc);
}

void ZRL_ZOFSTREAM::write(const void* data, size_t size) {
    m_file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool ZRL_ZOFSTREAM::close() {
    if (!m_file.is_open()) return false;
    m_file.flush();
    const bool written = m_file.good();
    m_file.close();
    return written && !m_file.fail();
}
