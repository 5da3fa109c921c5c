#pragma once

#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <string>

#include "host/host_export.h"

// The host's file streams for design files. Files are plain bytes; the window size (16) that callers
// pass is accepted and has no effect.
class HOST_EXPORT ZRL_ZIFSTREAM {
public:
    ZRL_ZIFSTREAM(const std::string& path, std::ios::openmode mode, const unsigned char* key = nullptr,
                  int window = 16);
    ~ZRL_ZIFSTREAM();
    ZRL_ZIFSTREAM(const ZRL_ZIFSTREAM&) = delete;
    ZRL_ZIFSTREAM& operator=(const ZRL_ZIFSTREAM&) = delete;
    bool is_open() const { return m_file >= 0; }
    const std::string& get_path() const { return m_path; }
    // The whole rest of the file; false when it cannot be read.
    bool read_all(std::string& bytes);
    // The same into a new buffer of size bytes that the read fills without zeroing it first.
    bool read_all(std::unique_ptr<char[]>& bytes, size_t& size);
    // The size of the whole file; false when it cannot be measured.
    bool size(uint64_t& size) const;
    // count bytes from offset (counted from the file's start) into bytes, leaving the read position
    // alone; false unless every byte was read. Several threads may read at once.
    bool read_at(uint64_t offset, void* bytes, size_t count) const;

private:
    // The bytes from the read position to the end; false when the file cannot be measured.
    bool remaining(size_t& size) const;

    std::string m_path;
    int m_file = -1;
    uint64_t m_position = 0;
};

class HOST_EXPORT ZRL_ZOFSTREAM {
public:
    ZRL_ZOFSTREAM() = default;
    // Opens path for writing, truncating it; the further arguments are those of the suite's stream.
    void open(const std::string& path, std::ios::openmode mode, bool create = true, const unsigned char* key = nullptr,
              int window = 16, int level = -1, bool binary = true);
    bool is_open() const { return m_file.is_open(); }
    bool good() const { return m_file.good(); }
    const std::string& get_path() const { return m_path; }
    void write(const void* data, size_t size);
    // Flushes and closes; false when any write or the close failed.
    bool close();

private:
    std::string m_path;
    std::ofstream m_file;
};
