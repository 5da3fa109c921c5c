#include "host/pgmio/pgmio_hex_reader.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string_view>
#include <utility>

#include "host/common/blanks.h"
#include "host/common/pgm_common_file.h"
#include "host/msg/pgm_common_msg.h"

namespace {

// Layout of one record: ":" LL AAAA TT data CC, all in hexadecimal digit pairs.
namespace hex_record {
constexpr char START = ':';
constexpr size_t LENGTH = 0;   // byte positions after the start mark, once decoded
constexpr size_t ADDRESS = 1;  // two bytes, high first
constexpr size_t TYPE = 3;
constexpr size_t DATA = 4;
constexpr size_t OVERHEAD = 5;  // length, address, type and checksum
constexpr size_t MAX_DATA = 255;
// The start mark and the digits of the longest record.
constexpr size_t MAX_TEXT = 1 + 2 * (OVERHEAD + MAX_DATA);
}  // namespace hex_record

enum HEX_RECORD_TYPE : uint8_t {
    HEX_DATA = 0x00,
    HEX_END_OF_FILE = 0x01,
    HEX_EXTENDED_SEGMENT = 0x02,
    HEX_START_SEGMENT = 0x03,
    HEX_EXTENDED_LINEAR = 0x04,
    HEX_START_LINEAR = 0x05,
};

constexpr uint64_t ADDRESS_SPACE = uint64_t(1) << 32;
constexpr uint64_t MAX_TEXT_SIZE = std::numeric_limits<uint32_t>::max();

// The digit pairs after the start mark, or a reason in error.
bool decode_pairs(std::string_view digits, std::vector<uint8_t>& bytes, std::string& error) {
    if (digits.size() % 2 != 0) {
        error = "odd number of hexadecimal digits";
        return false;
    }
    bytes.resize(digits.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = host_text::hex_digit(digits[2 * i]);
        const int low = host_text::hex_digit(digits[2 * i + 1]);
        if (high < 0 || low < 0) {
            error = "character that is no hexadecimal digit";
            return false;
        }
        bytes[i] = uint8_t(high << 4 | low);
    }
    return true;
}

// Splits hex text into lines as it comes, in pieces of any size; a line ends in LF, CR LF or a lone CR.
// Blanks at a line's end are only held back, and a line keeps no more than its first HELD characters:
// one digit pair more than the longest record, so that such a start is refused for what it holds (its
// mark, a character that is no digit, or a length that no record has) as the whole line would be, and
// the line is handed on at once.
class HEX_LINES {
public:
    using LINE = std::function<bool(uint64_t number, const std::string& line)>;
    explicit HEX_LINES(LINE line) : m_take_line(std::move(line)) {}
    // False once a line is refused.
    bool take(std::string_view piece) {
        for (const char c : piece)
            if (!take(c)) return false;
        return true;
    }
    // The last line needs no line end.
    bool finish() { return end_line(); }

private:
    static constexpr size_t HELD = hex_record::MAX_TEXT + 2;

    bool take(char c) {
        const bool after_cr = m_after_cr;
        m_after_cr = c == '\r';
        if (c == '\n' && after_cr) return true;
        if (c == '\n' || c == '\r') return end_line();
        if (m_skipping) return true;
        if (c == ' ' || c == '\t') {
            if (m_blanks.size() < HELD) m_blanks.push_back(c);
            return true;
        }
        m_line += m_blanks;
        m_blanks.clear();
        m_line.push_back(c);
        if (m_line.size() < HELD) return true;
        m_line.resize(HELD);
        m_skipping = true;
        return hand_on();
    }

    bool end_line() {
        const bool taken = m_skipping || hand_on();
        m_blanks.clear();
        m_skipping = false;
        ++m_number;
        return taken;
    }

    bool hand_on() {
        if (m_line.empty()) return true;
        const bool taken = m_take_line(m_number, m_line);
        m_line.clear();
        return taken;
    }

    LINE m_take_line;
    std::string m_line;
    std::string m_blanks;
    uint64_t m_number = 1;
    bool m_after_cr = false;
    bool m_skipping = false;  // the rest of a line that was handed on before its end
};

}  // namespace

bool PGMIO_HEX_READER::read_hex_file(bool report_errors, bool allow_missing_end) {
    start_reading(nullptr);
    const bool ok = read_file_text(allow_missing_end);
    if (!ok && report_errors) PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_ERROR, 0, "Hex file %s", m_error.c_str());
    return ok;
}

bool PGMIO_HEX_READER::read_hex_file_into(std::vector<uint8_t>& area, bool allow_missing_end) {
    start_reading(&area);
    const bool ok = read_file_text(allow_missing_end);
    m_read = false;
    m_area = nullptr;
    return ok;
}

bool PGMIO_HEX_READER::read_hex_text(const std::string& text, const std::string& name, bool allow_missing_end) {
    start_reading(nullptr);
    HEX_LINES lines([this, &name](uint64_t number, const std::string& line) { return take_line(number, line, name); });
    const bool lines_read = lines.take(text) && lines.finish();
    return end_reading(lines_read, name, allow_missing_end);
}

void PGMIO_HEX_READER::start_reading(std::vector<uint8_t>* area) {
    m_segments.clear();
    m_error.clear();
    m_area = area;
    m_base = 0;
    m_at_end = false;
    m_read = false;
}

// What is no regular file (a FIFO, a device) is not opened at all, so that the read neither waits for a
// writer nor runs without end.
bool PGMIO_HEX_READER::read_file_text(bool allow_missing_end) {
    const std::string& path = m_path.get_path();
    uint64_t size = 0;
    const int descriptor = PGM_COMMON::open_regular_file(path, size);
    const char* failure = descriptor < 0 ? "cannot be opened" : size > MAX_TEXT_SIZE ? "is too large" : nullptr;
    bool lines_read = false;
    if (failure == nullptr) {
        HEX_LINES lines(
            [this, &path](uint64_t number, const std::string& line) { return take_line(number, line, path); });
        const bool whole =
            PGM_COMMON::read_file_pieces(descriptor, size, [&](std::string_view piece) { return lines.take(piece); });
        if (!whole) failure = "cannot be read";
        lines_read = whole && m_error.empty() && lines.finish();
    }
    if (descriptor >= 0) ::close(descriptor);
    if (failure == nullptr) return end_reading(lines_read, path, allow_missing_end);
    m_segments.clear();
    m_error = path + ": " + failure;
    return false;
}

bool PGMIO_HEX_READER::take_line(uint64_t number, const std::string& line, const std::string& name) {
    std::string reason;
    if (m_at_end) {
        reason = "record after the end-of-file record";
    } else if (!parse_line(line)) {
        reason = m_error;
    }
    if (reason.empty()) return true;
    m_error = name;
    m_error += ":" + std::to_string(number) + ": " + reason;
    return false;
}

bool PGMIO_HEX_READER::end_reading(bool lines_read, const std::string& name, bool allow_missing_end) {
    if (lines_read && !m_at_end && !allow_missing_end) m_error = name + ": no end-of-file record";
    if (!lines_read || !m_error.empty()) {
        m_segments.clear();
        return false;
    }
    m_read = true;
    return true;
}

bool PGMIO_HEX_READER::parse_line(const std::string& line) {
    if (line[0] != hex_record::START) {
        m_error = "record does not begin with ':'";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!decode_pairs(std::string_view(line).substr(1), bytes, m_error)) return false;
    if (bytes.size() < hex_record::OVERHEAD || bytes.size() != hex_record::OVERHEAD + bytes[hex_record::LENGTH]) {
        m_error = "record length does not match its byte count";
        return false;
    }
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = uint8_t(sum + b);
    if (sum != 0) {
        m_error = "checksum mismatch";
        return false;
    }
    const uint32_t offset = uint32_t(bytes[hex_record::ADDRESS]) << 8 | bytes[hex_record::ADDRESS + 1];
    const uint8_t* data = bytes.data() + hex_record::DATA;
    const size_t size = bytes.size() - hex_record::OVERHEAD;
    const auto word = [data] { return uint32_t(data[0]) << 8 | data[1]; };
    switch (bytes[hex_record::TYPE]) {
        case HEX_DATA: return store_data(offset, data, size);
        case HEX_END_OF_FILE: m_at_end = true; return true;
        case HEX_EXTENDED_SEGMENT:
        case HEX_EXTENDED_LINEAR:
            if (size != 2) {
                m_error = "extended address record without a 2-byte address";
                return false;
            }
            m_base = bytes[hex_record::TYPE] == HEX_EXTENDED_SEGMENT ? word() << 4 : word() << 16;
            return true;
        case HEX_START_SEGMENT:
        case HEX_START_LINEAR:
            // The entry point means nothing to a loaded image.
            return true;
        default: m_error = "unknown record type"; return false;
    }
}

bool PGMIO_HEX_READER::store_data(uint32_t offset, const uint8_t* bytes, size_t size) {
    const uint64_t address = uint64_t(m_base) + offset;
    if (address + size > ADDRESS_SPACE) {
        m_error = "data beyond the 32-bit address space";
        return false;
    }
    if (size == 0) return true;
    if (m_area == nullptr) {
        add_data(offset, bytes, size);
        return true;
    }
    if (address + size > m_area->size()) {
        m_error = "data past the end of the area of " + std::to_string(m_area->size()) + " bytes";
        return false;
    }
    std::copy(bytes, bytes + size, m_area->begin() + static_cast<std::ptrdiff_t>(address));
    return true;
}

void PGMIO_HEX_READER::add_data(uint32_t offset, const uint8_t* bytes, size_t size) {
    const uint64_t address = uint64_t(m_base) + offset;
    if (!m_segments.empty()) {
        PGMIO_HEX_SEGMENT& last = m_segments.back();
        if (uint64_t(last.base) + last.end + 1 == address) {
            last.bytes.insert(last.bytes.end(), bytes, bytes + size);
            last.end += uint32_t(size);
            return;
        }
    }
    PGMIO_HEX_SEGMENT segment;
    segment.base = m_base;
    segment.start = offset;
    segment.end = offset + uint32_t(size) - 1;
    segment.bytes.assign(bytes, bytes + size);
    m_segments.push_back(std::move(segment));
}
