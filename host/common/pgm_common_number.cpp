#include "host/common/pgm_common_number.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>

#include "host/common/blanks.h"
#include "host/msg/msg_internal_error.h"
#include "host/stl/stl_string.h"

namespace PGM_COMMON {
namespace {

constexpr uint64_t MAX_DWORD = std::numeric_limits<uint32_t>::max();
constexpr uint64_t MAX_NEGATIVE_MAGNITUDE = 0x80000000;

std::string hex_digits(const uint8_t* bytes, uint32_t count, bool upper_case, bool reverse) {
    static constexpr char UPPER[] = "0123456789ABCDEF";
    static constexpr char LOWER[] = "0123456789abcdef";
    const char* digits = upper_case ? UPPER : LOWER;
    std::string text;
    if (bytes == nullptr) return text;
    text.reserve(size_t{count} * 2);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[reverse ? count - 1 - i : i];
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

// Digits of one base, every one of them valid, the value within 32 bits.
bool read_digits(std::string_view digits, uint64_t base, uint64_t limit, uint64_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (const char c : digits) {
        const int digit = host_text::hex_digit(c);
        if (digit < 0 || static_cast<uint64_t>(digit) >= base) return false;
        value = value * base + static_cast<uint64_t>(digit);
        if (value > limit) return false;
    }
    return true;
}

bool parse_dword(std::string_view text, bool hex_default, uint32_t& result) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    uint64_t base = hex_default ? 16 : 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    if (!read_digits(text, base, negative ? MAX_NEGATIVE_MAGNITUDE : MAX_DWORD, value)) return false;
    result = static_cast<uint32_t>(negative ? (MAX_DWORD + 1 - value) & MAX_DWORD : value);
    return true;
}

uint8_t* refuse(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
}

}  // namespace

std::string convert_byte_array_to_standard_hex_string(const uint8_t* bytes, uint32_t count, bool upper_case,
                                                      bool reverse) {
    return hex_digits(bytes, count, upper_case, reverse);
}

std::string convert_byte_array_to_hex_string(const uint8_t* bytes, uint32_t count, bool upper_case, bool prefix) {
    return (prefix ? "0x" : "") + hex_digits(bytes, count, upper_case, false);
}

uint8_t* convert_standard_hex_string_to_byte_array(const std::string& text, uint32_t size, uint32_t* size_out,
                                                   bool reverse, std::string* error) {
    if (size == ANY_HEX_SIZE) {
        if (text.empty() || text.size() % 2 != 0) return refuse(error, "the text has no even number of digits");
        if (text.size() / 2 > MAX_DWORD - 1) return refuse(error, "the text is too long");
    } else if (text.size() != size_t{size} * 2) {
        return refuse(error, "the text does not hold two digits for every byte");
    }
    const auto count = static_cast<uint32_t>(text.size() / 2);
    for (const char c : text) {
        if (host_text::hex_digit(c) < 0)
            return refuse(error, "the text holds a character that is no hexadecimal digit");
    }
    auto* bytes = new uint8_t[count];
    for (uint32_t i = 0; i < count; ++i) {
        const auto value =
            static_cast<uint8_t>(host_text::hex_digit(text[2 * i]) << 4 | host_text::hex_digit(text[2 * i + 1]));
        bytes[reverse ? count - 1 - i : i] = value;
    }
    if (size_out != nullptr) *size_out = count;
    return bytes;
}

std::string convert_dword_to_hex_string(uint32_t value, uint32_t width, bool upper_case) {
    constexpr uint32_t MAX_WIDTH = 64;
    std::string text;
    stl_sprintf(text, upper_case ? "%0*X" : "%0*x", static_cast<int>(std::min(width, MAX_WIDTH)), value);
    return text;
}

uint32_t convert_string_to_dword(const std::string& text, bool trim, bool* valid, std::string* error,
                                 bool hex_default) {
    uint32_t value = 0;
    const bool ok = parse_dword(trim ? host_text::trimmed(text) : std::string_view(text), hex_default, value);
    if (valid != nullptr) *valid = ok;
    if (ok) return value;
    std::string reason;
    stl_sprintf(reason, "Text \"%s\" is not a 32-bit number", text.c_str());
    if (valid == nullptr) MSG_INTERNAL_ERROR::report(reason.c_str(), "PGM_COMMON", __FILE__, __LINE__);
    if (error != nullptr) *error = reason;
    return 0;
}

}  // namespace PGM_COMMON
