#include "host/zrl/zrl_stream.h"

#include <iterator>

ZRL_ZIFSTREAM::ZRL_ZIFSTREAM(const std::string& path, std::ios::openmode mode, const unsigned char* /*key*/,
                             int /*window*/)
    : m_path(path), m_file(path, mode | std::ios::in | std::ios::binary) {}

bool ZRL_ZIFSTREAM::read_all(std::string& bytes) {
    if (!m_file.is_open()) return false;
    bytes.assign(std::istreambuf_iterator<char>(m_file), std::istreambuf_iterator<char>());
    return !m_file.bad();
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
