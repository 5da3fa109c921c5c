#include "host/pgmio/pgmio_hex_reader.h"

#include <fstream>

namespace {

enum HEX_RECORD : uint8_t {
    HEX_DATA = 0,
    HEX_END_OF_FILE = 1,
    HEX_EXTENDED_SEGMENT = 2,
    HEX_START_SEGMENT = 3,
    HEX_EXTENDED_LINEAR = 4,
    HEX_START_LINEAR = 5,
};

// A record is ":" then count, address (2 bytes), type, count data bytes and a checksum, all in hex.
constexpr size_t RECORD_OVERHEAD = 5;
constexpr uint32_t SEGMENT_SHIFT = 4;
constexpr uint32_t LINEAR_SHIFT = 16;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool decode(const std::string& text, std::vector<uint8_t>& bytes) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>((high << 4) | low));
    }
    return true;
}

}  // namespace

bool PGMIO_HEX_READER::read_line(const std::string& line, bool& done) {
    std::vector<uint8_t> record;
    if (line.empty() || line[0] != ':' || !decode(line.substr(1), record)) return false;
    if (record.size() < RECORD_OVERHEAD || record.size() != RECORD_OVERHEAD + record[0]) return false;
    uint8_t sum = 0;
    for (uint8_t byte : record) sum = static_cast<uint8_t>(sum + byte);
    if (sum != 0) return false;
    const uint8_t count = record[0];
    const uint32_t offset = (uint32_t{record[1]} << 8) | record[2];
    const uint8_t* data = record.data() + 4;
    switch (record[3]) {
        case HEX_DATA: {
            PGMIO_HEX_SEGMENT* last = m_segments.empty() ? nullptr : &m_segments.back();
            const bool continues = last != nullptr && last->base == m_base && uint64_t{last->end} + 1 == offset;
            if (!continues) m_segments.push_back({offset, offset, m_base, {}});
            PGMIO_HEX_SEGMENT& segment = m_segments.back();
            if (count == 0) return true;
            segment.bytes.insert(segment.bytes.end(), data, data + count);
            segment.end = segment.start + static_cast<uint32_t>(segment.bytes.size()) - 1;
            return true;
        }
        case HEX_END_OF_FILE:
            done = true;
            return count == 0;
        case HEX_EXTENDED_SEGMENT:
        case HEX_EXTENDED_LINEAR: {
            if (count != 2) return false;
            const uint32_t value = (uint32_t{data[0]} << 8) | data[1];
            m_base = value << (record[3] == HEX_EXTENDED_LINEAR ? LINEAR_SHIFT : SEGMENT_SHIFT);
            return true;
        }
        case HEX_START_SEGMENT:
        case HEX_START_LINEAR:
            return count == 4;
        default:
            return false;
    }
}

bool PGMIO_HEX_READER::read_hex_file(bool /*flag0*/, bool /*flag1*/) {
    m_segments.clear();
    m_base = 0;
    m_read = false;
    std::ifstream file(m_path);
    if (!file) return false;
    std::string line;
    bool done = false;
    while (!done && std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!read_line(line, done)) return false;
    }
    // Empty data records make no bytes; a segment that holds none is no segment.
    std::erase_if(m_segments, [](const PGMIO_HEX_SEGMENT& segment) { return segment.bytes.empty(); });
    m_read = done;
    return m_read;
}
