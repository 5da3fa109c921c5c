#include "host/pgmio/pgmio_hex_reader.h"

#include <unistd.h>

#include <limits>
#include <sstream>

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
}  // namespace hex_record

enum HEX_RECORD_TYPE : uint8_t {
    HEX_DATA = 0x00,
    HEX_END_OF_FILE = 0x01,
    HEX_EXTENDED_SEGMENT = 0x02,
    HEX_START_SEGMENT = 0x03,
    HEX_EXTENDED_LINEAR = 0x04,
    HEX_START_LINEAR = 0x05,
};

// The digit pairs after the start mark, or a reason in error.
bool decode_pairs(const std::string& digits, std::vector<uint8_t>& bytes, std::string& error) {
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

std::string without_blanks_at_end(std::string line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

constexpr uint64_t MAX_TEXT_SIZE = std::numeric_limits<uint32_t>::max();

// The whole text of a regular file; the reason of a failure otherwise. What is no regular file (a FIFO,
// a device) is not opened at all, so that the read neither waits for a writer nor runs without end.
const char* read_text(const std::string& path, std::string& text) {
    uint64_t size = 0;
    const int descriptor = PGM_COMMON::open_regular_file(path, size);
    if (descriptor < 0) return "cannot be opened";
    if (size > MAX_TEXT_SIZE) {
        ::close(descriptor);
        return "is too large";
    }
    text.resize(static_cast<size_t>(size));
    const bool whole = PGM_COMMON::read_file_start(descriptor, reinterpret_cast<uint8_t*>(text.data()), size);
    ::close(descriptor);
    return whole ? nullptr : "cannot be read";
}

}  // namespace

bool PGMIO_HEX_READER::read_hex_file(bool report_errors, bool allow_missing_end) {
    const std::string& path = m_path.get_path();
    std::string text;
    const char* failure = read_text(path, text);
    const bool ok = failure == nullptr && read_hex_text(text, path, allow_missing_end);
    if (failure != nullptr) {
        m_segments.clear();
        m_read = false;
        m_error = path + ": " + failure;
    }
    if (!ok && report_errors) PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_ERROR, 0, "Hex file %s", m_error.c_str());
    return ok;
}

bool PGMIO_HEX_READER::read_hex_text(const std::string& text, const std::string& name, bool allow_missing_end) {
    m_segments.clear();
    m_error.clear();
    m_base = 0;
    m_read = false;
    std::istringstream lines(text);
    std::string line;
    bool at_end = false;
    for (uint32_t number = 1; std::getline(lines, line); ++number) {
        line = without_blanks_at_end(line);
        if (line.empty()) continue;
        std::string reason;
        if (at_end) {
            reason = "record after the end-of-file record";
        } else if (!parse_line(line, at_end)) {
            reason = m_error;
        }
        if (!reason.empty()) {
            m_error = name;
            m_error += ":" + std::to_string(number) + ": " + reason;
            m_segments.clear();
            return false;
        }
    }
    if (!at_end && !allow_missing_end) {
        m_error = name + ": no end-of-file record";
        m_segments.clear();
        return false;
    }
    m_read = true;
    return true;
}

bool PGMIO_HEX_READER::parse_line(const std::string& line, bool& at_end) {
    if (line[0] != hex_record::START) {
        m_error = "record does not begin with ':'";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!decode_pairs(line.substr(1), bytes, m_error)) return false;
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
    const std::vector<uint8_t> data(bytes.begin() + hex_record::DATA, bytes.end() - 1);
    const auto word = [&data] { return uint32_t(data[0]) << 8 | data[1]; };
    switch (bytes[hex_record::TYPE]) {
        case HEX_DATA:
            if (uint64_t(m_base) + offset + data.size() > uint64_t(0x100000000)) {
                m_error = "data beyond the 32-bit address space";
                return false;
            }
            add_data(offset, data);
            return true;
        case HEX_END_OF_FILE: at_end = true; return true;
        case HEX_EXTENDED_SEGMENT:
        case HEX_EXTENDED_LINEAR:
            if (data.size() != 2) {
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

void PGMIO_HEX_READER::add_data(uint32_t offset, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    const uint64_t address = uint64_t(m_base) + offset;
    if (!m_segments.empty()) {
        PGMIO_HEX_SEGMENT& last = m_segments.back();
        if (uint64_t(last.base) + last.end + 1 == address) {
            last.bytes.insert(last.bytes.end(), bytes.begin(), bytes.end());
            last.end += uint32_t(bytes.size());
            return;
        }
    }
    PGMIO_HEX_SEGMENT segment;
    segment.base = m_base;
    segment.start = offset;
    segment.end = offset + uint32_t(bytes.size()) - 1;
    segment.bytes = bytes;
    m_segments.push_back(std::move(segment));
}
