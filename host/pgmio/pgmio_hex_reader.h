#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "host/pgmio/fio_path.h"

// One run of consecutive bytes of a hex file. Its bytes sit at base + start up to base + end
// (inclusive); the base is the extended address in force where the run
// began, so a run that crosses a 64 KB page keeps the base of its first page.
struct HOST_EXPORT PGMIO_HEX_SEGMENT {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t base = 0;
    std::vector<uint8_t> bytes;

    const uint8_t* get_data() const { return bytes.data(); }
};

// Reads Intel hex object files: data (00), end of file (01), extended segment address (02, base =
// value x 16), start segment address (03), extended linear address (04, base = value << 16) and start
// linear address (05) records, every record's checksum tested. A data record that continues the last
// run extends it; any other opens a new run. Nothing may follow the end-of-file record.
class HOST_EXPORT PGMIO_HEX_READER {
public:
    void set_path(const FIO_PATH& path) { m_path = path; }
    void set_path(const std::string& path) { m_path = FIO_PATH(path); }
    const FIO_PATH& get_path() const { return m_path; }

    // True when the whole file was read. With report_errors a failure is also printed through the host's
    // message service; with allow_missing_end a file may stop without its end-of-file record.
    bool read_hex_file(bool report_errors, bool allow_missing_end);

    // The runs in file order after a successful read; null before one or after a failed one.
    const std::vector<PGMIO_HEX_SEGMENT>* get_segments() const { return m_read ? &m_segments : nullptr; }
    // Why the last read failed ("file:line: reason"); empty after a success.
    const std::string& get_error() const { return m_error; }

    // Reads hex text that is already in memory; name only labels the errors.
    bool read_hex_text(const std::string& text, const std::string& name, bool allow_missing_end);

private:
    bool parse_line(const std::string& line, bool& at_end);
    void add_data(uint32_t offset, const std::vector<uint8_t>& bytes);

    FIO_PATH m_path;
    std::vector<PGMIO_HEX_SEGMENT> m_segments;
    std::string m_error;
    uint32_t m_base = 0;
    bool m_read = false;
};
