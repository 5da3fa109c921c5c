#include "host/common/pgm_common_icd.h"

#include <fstream>
#include <memory>

#include "host/common/pgm_common_file.h"

namespace PGM_COMMON {

namespace {
constexpr uint32_t MAX_BYTES = 0x1FFFFFFF;  // so that the bit count fits in 32 bits
}

uint8_t* parse_icd_file(const std::string& path, uint32_t& bit_count, bool binary) {
    bit_count = 0;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data(binary ? pgm_open_input_bin_file(path, size) : convert_dat_to_rbf(path, size));
    if (!data || size == 0 || size > MAX_BYTES) return nullptr;
    bit_count = size * 8;
    return data.release();
}

bool print_bin_text_file(const std::string& path, const uint8_t* data, uint32_t size, uint32_t rows,
                         uint32_t bits_per_row) {
    const uint64_t bits = uint64_t(rows) * bits_per_row;
    if (data == nullptr || bits > uint64_t(size) * 8) return false;
    std::ofstream out(path, std::ios::trunc);
    std::string line(bits_per_row, '0');
    uint64_t n = 0;
    for (uint32_t row = 0; row < rows && out; ++row) {
        for (uint32_t i = 0; i < bits_per_row; ++i, ++n) line[i] = (data[n / 8] >> (n % 8)) & 1 ? '1' : '0';
        out << line << '\n';
    }
    out.close();
    return !out.fail();
}

}  // namespace PGM_COMMON
