#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"

// One contiguous run of bytes of a hex object file: its bytes stand at base + start to base + end.
struct HOST_EXPORT PGMIO_HEX_SEGMENT {
    uint32_t start = 0;
    uint32_t end = 0;  // inclusive
    uint32_t base = 0;
    std::vector<uint8_t> bytes;
};

// Reads Intel hex object files: data records, end of file, and extended segment (base = value x 16)
// and extended linear (base = value << 16) addresses. Every record's checksum is tested. A record
// that does not continue the run before it begins a new segment.
class HOST_EXPORT PGMIO_HEX_READER {
public:
    void set_path(const std::string& path) { m_path = path; }
    // True when the whole file was read; the flags are not looked at.
    bool read_hex_file(bool flag0, bool flag1);
    // The segments in file order after a successful read, else null.
    const std::vector<PGMIO_HEX_SEGMENT>* get_segments() const { return m_read ? &m_segments : nullptr; }

private:
    bool read_line(const std::string& line, bool& done);

    std::string m_path;
    std::vector<PGMIO_HEX_SEGMENT> m_segments;
    uint32_t m_base = 0;
    bool m_read = false;
};
