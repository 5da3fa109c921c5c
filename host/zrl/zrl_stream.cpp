#include "host/zrl/zrl_stream.h"

#include <iterator>

ZRL_ZIFSTREAM::ZRL_ZIFSTREAM(const std::string& path, std::ios::openmode mode, const unsigned char* /*key*/,
                             int /*window*/)
    : m_path(path), m_file(path, mode | std::ios::in | std::ios::binary) {}

bool ZRL_ZIFSTREAM::remaining(size_t& size) {
    if (!m_file.is_open()) return false;
    const std::streampos start = m_file.tellg();
    m_file.seekg(0, std::ios::end);
    const std::streampos end = m_file.tellg();
    if (start < 0 || end < start) return false;
    m_file.seekg(start);
    size = size_t(end - start);
    return true;
}

bool ZRL_ZIFSTREAM::read_all(std::string& bytes) {
    // Sized once from the rest of the file, so that a large design is never held twice while it grows.
    size_t size = 0;
    if (!remaining(size)) return false;
    bytes.resize(size);
    m_file.read(bytes.data(), std::streamsize(bytes.size()));
    return !m_file.bad() && m_file.gcount() == std::streamsize(bytes.size());
}

bool ZRL_ZIFSTREAM::read_all(std::unique_ptr<char[]>& bytes, size_t& size) {
    if (!remaining(size)) return false;
    bytes.reset(new char[size]);
    m_file.read(bytes.get(), std::streamsize(size));
    return !m_file.bad() && m_file.gcount() == std::streamsize(size);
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
