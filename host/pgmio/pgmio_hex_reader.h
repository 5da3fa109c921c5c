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
// run extends it; any other opens a new run. Nothing may follow the end-of-file record. A line ends in
// LF, CR LF or a lone CR; blank lines and blanks at a line's end are skipped. The text is read as it
// comes, a line at a time, and the first bad line ends the read: the memory taken is that of the runs
// (or the caller's area), whatever the length of the file and of its lines.
class HOST_EXPORT PGMIO_HEX_READER {
public:
    void set_path(const FIO_PATH& path) { m_path = path; }
    void set_path(const std::string& path) { m_path = FIO_PATH(path); }
    const FIO_PATH& get_path() const { return m_path; }

    // True when the whole file was read. With report_errors a failure is also printed through the host's
    // message service; with allow_missing_end a file may stop without its end-of-file record.
    bool read_hex_file(bool report_errors, bool allow_missing_end);
    // Reads the file into area, whose size stays: each data record's bytes go to their address in it,
    // and a record that reaches past its end refuses the file at that line, before more is read. Bytes
    // that the file does not give keep their value. No runs are kept: get_segments() stays null.
    bool read_hex_file_into(std::vector<uint8_t>& area, bool allow_missing_end);

    // The runs in file order after a successful read; null before one or after a failed one.
    const std::vector<PGMIO_HEX_SEGMENT>* get_segments() const { return m_read ? &m_segments : nullptr; }
    // Why the last read failed ("file:line: reason"); empty after a success.
    const std::string& get_error() const { return m_error; }

    // Reads hex text that is already in memory; name only labels the errors.
    bool read_hex_text(const std::string& text, const std::string& name, bool allow_missing_end);

private:
    void start_reading(std::vector<uint8_t>* area);
    bool read_file_text(bool allow_missing_end);
    bool take_line(uint64_t number, const std::string& line, const std::string& name);
    bool end_reading(bool lines_read, const std::string& name, bool allow_missing_end);
    bool parse_line(const std::string& line);
    bool store_data(uint32_t offset, const uint8_t* bytes, size_t size);
    void add_data(uint32_t offset, const uint8_t* bytes, size_t size);

    FIO_PATH m_path;
    std::vector<PGMIO_HEX_SEGMENT> m_segments;
    std::vector<uint8_t>* m_area = nullptr;  // the caller's, while a read into it lasts
    std::string m_error;
    uint32_t m_base = 0;
    bool m_at_end = false;
    bool m_read = false;
};
