#include "host/common/pgm_common_dat.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <limits>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/common/blanks.h"
#include "host/common/pgm_common_file.h"
#include "host/stl/stl_string.h"

namespace PGM_COMMON {
namespace {

constexpr uint64_t MAX_DAT_BYTES = std::numeric_limits<uint32_t>::max() - 1;
constexpr size_t PIECE_SIZE = size_t(1) << 20;  // converted bytes a piece holds
constexpr size_t QUOTED_LENGTH = 24;            // characters of a word at fault that its refusal shows

// The converted bytes, in pieces of a fixed size: growing never moves what is held, and the pieces
// are joined once, into the array that is handed over.
class BYTE_PIECES {
public:
    uint64_t size() const { return m_size; }
    void add(uint8_t byte) {
        if (m_fill == PIECE_SIZE || m_pieces.empty()) {
            m_pieces.push_back(std::make_unique_for_overwrite<uint8_t[]>(PIECE_SIZE));
            m_fill = 0;
        }
        m_pieces.back()[m_fill++] = byte;
        ++m_size;
    }
    // A new array of size() + 1 bytes, the last a zero; each piece is freed once it is copied.
    uint8_t* join() {
        auto* array = new uint8_t[m_size + 1];
        uint64_t at = 0;
        for (auto& piece : m_pieces) {
            const auto count = static_cast<size_t>(std::min<uint64_t>(PIECE_SIZE, m_size - at));
            std::copy(piece.get(), piece.get() + count, array + at);
            at += count;
            piece.reset();
        }
        array[m_size] = 0;
        return array;
    }

private:
    std::vector<std::unique_ptr<uint8_t[]>> m_pieces;
    size_t m_fill = 0;
    uint64_t m_size = 0;
};

// Converts DAT text as it comes, in pieces of any size; the first fault ends the conversion with a
// text that names the path, the line and the word.
class DAT_CONVERTER {
public:
    explicit DAT_CONVERTER(const std::string& path) : m_path(path) {}
    bool take(std::string_view text) {
        m_has_text = m_has_text || !text.empty();
        for (const char c : text)
            if (!take(c)) return false;
        return true;
    }
    bool finish() {
        end_slash();
        if (!end_word()) return false;
        // No bytes would pass for a conversion: a text of comments and blanks alone is refused.
        if (m_has_text && m_bytes.size() == 0) {
            stl_sprintf(m_error, "DAT file %s holds no number, only comments and blanks", m_path.c_str());
            return false;
        }
        return true;
    }
    BYTE_PIECES& bytes() { return m_bytes; }
    const std::string& error() const { return m_error; }

private:
    enum class STATE { TEXT, SLASH, COMMENT };

    bool take(char c) {
        // A line ends in LF, CR LF or a lone CR: the LF of a CR LF ends no second line.
        const bool after_cr = m_after_cr;
        m_after_cr = c == '\r';
        if (c == '\n' && after_cr) return true;
        if (m_state == STATE::COMMENT) {
            if (c == '\n' || c == '\r') next_line();
            return true;
        }
        // A "/" is the start of a comment only when another follows it at once.
        if (m_state == STATE::SLASH && c == '/') {
            m_state = STATE::COMMENT;
            return end_word();
        }
        end_slash();
        switch (c) {
            case '#': m_state = STATE::COMMENT; return end_word();
            case '/': m_state = STATE::SLASH; return true;
            case '\n':
            case '\r':
                if (!end_word()) return false;
                next_line();
                return true;
            case ' ':
            case '\t':
            case ',': return end_word();
            default: add_to_word(c); return true;
        }
    }

    // A "/" that starts no comment belongs to the word.
    void end_slash() {
        if (m_state != STATE::SLASH) return;
        m_state = STATE::TEXT;
        add_to_word('/');
    }

    void next_line() {
        ++m_line;
        m_state = STATE::TEXT;
    }

    // The digits are paired into bytes as they come, the most significant first; a word that can no
    // longer be a number only keeps the start that its refusal shows.
    void add_to_word(char c) {
        if (m_quoted.size() < QUOTED_LENGTH) m_quoted.push_back(std::isprint(static_cast<unsigned char>(c)) ? c : '?');
        ++m_length;
        if (m_bad) return;
        // "0x" before the digits: the "0" was taken for the first digit.
        if (m_length == 2 && m_high == 0 && (c == 'x' || c == 'X')) {
            m_high = -1;
            return;
        }
        const int digit = host_text::hex_digit(c);
        if (digit < 0) {
            m_bad = true;
        } else if (m_high < 0) {
            m_high = digit;
        } else {
            m_word.push_back(static_cast<uint8_t>(m_high << 4 | digit));
            m_high = -1;
        }
    }

    // Stores a whole word, least significant byte first.
    bool end_word() {
        if (m_length == 0) return true;
        if (m_bad || m_high >= 0 || m_word.empty()) {
            std::string reason;
            stl_sprintf(reason, "\"%s%s\" is no hexadecimal number of whole bytes", m_quoted.c_str(),
                        m_length > m_quoted.size() ? "..." : "");
            return refuse(reason);
        }
        if (m_bytes.size() + m_word.size() > MAX_DAT_BYTES)
            return refuse("the bytes reach 4 GiB, more than a bitstream can hold");
        for (auto byte = m_word.rbegin(); byte != m_word.rend(); ++byte) m_bytes.add(*byte);
        m_word.clear();
        m_quoted.clear();
        m_length = 0;
        m_high = -1;
        return true;
    }

    bool refuse(const std::string& reason) {
        stl_sprintf(m_error, "DAT file %s, line %llu: %s", m_path.c_str(), static_cast<unsigned long long>(m_line),
                    reason.c_str());
        return false;
    }

    const std::string& m_path;
    STATE m_state = STATE::TEXT;
    bool m_after_cr = false;
    bool m_has_text = false;
    uint64_t m_line = 1;
    std::vector<uint8_t> m_word;
    std::string m_quoted;
    size_t m_length = 0;
    int m_high = -1;  // the digit that waits for its pair
    bool m_bad = false;
    BYTE_PIECES m_bytes;
    std::string m_error;
};

// Feeds an open file to the converter, no more than the size it had when it was opened.
bool convert_file(int descriptor, uint64_t size, DAT_CONVERTER& converter, std::string& error,
                  const std::string& path) {
    if (!read_file_pieces(descriptor, size, [&converter](std::string_view piece) { return converter.take(piece); })) {
        stl_sprintf(error, "DAT file %s cannot be read: %s", path.c_str(),
                    std::error_code(errno, std::generic_category()).message().c_str());
        return false;
    }
    if (converter.error().empty()) converter.finish();
    error = converter.error();
    return error.empty();
}

}  // namespace

uint8_t* convert_dat_to_rbf(const std::string& path, uint32_t& size, std::string& error) {
    size = 0;
    error.clear();
    uint64_t file_size = 0;
    const int descriptor = open_regular_file(path, file_size);
    if (descriptor < 0) {
        stl_sprintf(error, "DAT file %s is missing, no regular file or cannot be read", path.c_str());
        return nullptr;
    }
    DAT_CONVERTER converter(path);
    const bool converted = convert_file(descriptor, file_size, converter, error, path);
    ::close(descriptor);
    if (!converted) return nullptr;
    size = static_cast<uint32_t>(converter.bytes().size());
    return converter.bytes().join();
}

uint8_t* convert_dat_to_rbf(const std::string& path, uint32_t& size) {
    std::string ignored;
    return convert_dat_to_rbf(path, size, ignored);
}

bool print_dat_file(const std::string& path, const uint8_t* data, uint32_t size, uint32_t word_size,
                    const std::string& comment, bool hex_prefix) {
    if (word_size == 0 || word_size > 8 || (data == nullptr && size != 0)) return false;
    std::ofstream out(path, std::ios::trunc);
    if (!out) return false;
    if (!comment.empty()) out << "# " << comment << '\n';
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string line;
    for (uint64_t at = 0; at < size && out; at += word_size) {
        const uint64_t bytes = std::min<uint64_t>(word_size, size - at);
        line = hex_prefix ? "0x" : "";
        // The highest byte first, as a number is written.
        for (uint64_t k = bytes; k > 0; --k) {
            const uint8_t byte = data[at + k - 1];
            line += DIGITS[byte >> 4];
            line += DIGITS[byte & 0xF];
        }
        out << line << '\n';
    }
    out.close();
    return !out.fail();
}

}  // namespace PGM_COMMON
