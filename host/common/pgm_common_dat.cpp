#include "host/common/pgm_common_dat.h"

#include <algorithm>
#include <fstream>

namespace PGM_COMMON {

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
