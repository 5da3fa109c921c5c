#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/fio/fio_file_system.h"
#include "host/groups/pgm_common_groups.h"
#include "host/pof/pof.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

// The coarse units of "COLROW": 96 rows, and 40 columns of ERAM data.
constexpr uint64_t COLROW_ROWS = 96;
constexpr uint64_t ERAM_COLUMNS = 40;

struct COLROW_DATA {
    const char* name;
    uint64_t column_unit;
};
constexpr COLROW_DATA COLROW_DATAS[] = {
    {"cram", 1},
    {"hipi", 1},
    {"region_mask_cram", 1},
    {"region_mask_freeze", 1},
    {"region_mask_freeze_ram", 1},
    {"region_mask_lutram", 1},
    {"region_mask_freeze_rowclk", 1},
    {"region_mask_power", 1},
    {"region_mask_latchoff", 1},
    {"region_mask_precfg", 1},
    {"region_mask_bypass", 1},
    {"region_mask_rtmux_pull", 1},
    {"region_mask_cram_aclr", 1},
    {"region_mask_unused_routing", 1},
    {"eram", ERAM_COLUMNS},
    {"region_mask_eram", ERAM_COLUMNS},
    {"region_mask_initialized_eram", ERAM_COLUMNS},
};

// Bit n of a block is bit n % 8 of byte n / 8.
void copy_bit(const unsigned char* source, unsigned char* destination, uint64_t bit) {
    const auto mask = static_cast<unsigned char>(1u << (bit % 8));
    unsigned char& byte = destination[bit / 8];
    byte = static_cast<unsigned char>((byte & ~mask) | (source[bit / 8] & mask));
}

// The numbers after a region's prefix, in groups of group_size.
std::vector<std::vector<uint32_t>> groups_of(const std::string& region, size_t prefix, uint32_t group_size,
                                             const char* none) {
    const std::string info = region.substr(prefix);
    RUROZE_CHECK(info.size() > 0, "info.size() > 0");
    std::vector<std::vector<uint32_t>> groups = PGM_COMMON::get_dword_groups(info, group_size);
    RUROZE_CHECK(groups.size() > 0, none);
    return groups;
}

// A rectangle of columns by rows, all in bits of the block; the products are 64 bits wide so that
// no rectangle wraps onto another.
struct RECTANGLE {
    uint64_t col0, row0, col1, row1;
};

void check_rectangle(const RECTANGLE& r, uint32_t columns, uint32_t rows) {
    RUROZE_CHECK(r.col0 < columns && r.col1 < columns && r.row0 < rows && r.row1 < rows,
                 "col0 < col && col1 < col && row0 < row && row1 < row");
    RUROZE_CHECK(r.col0 <= r.col1 && r.row0 <= r.row1, "col0 <= col1 && row0 <=row1");
}

void copy_rectangle(const RECTANGLE& r, const unsigned char* source, unsigned char* destination, uint32_t columns,
                    uint64_t bit_size) {
    for (uint64_t row = r.row0; row <= r.row1; ++row) {
        for (uint64_t column = r.col0; column <= r.col1; ++column) {
            const uint64_t b = row * columns + column;
            RUROZE_CHECK(b < bit_size, "b < bit_size");
            copy_bit(source, destination, b);
        }
    }
}

// Printed once checked, so that every corner lies inside the block's 32-bit shape.
void print_rectangle(uint32_t level, const RECTANGLE& r, uint32_t columns, uint32_t rows) {
    print_external_info(nullptr, 0, level, "Col %d Row %d - Col %d Row %d (Max Col %d, Max Row %d)", uint32_t(r.col0),
                        uint32_t(r.row0), uint32_t(r.col1), uint32_t(r.row1), columns, rows);
}

RECTANGLE rectangle_of(const std::vector<uint32_t>& colrow) {
    RUROZE_CHECK(colrow.size() == 4, "colrow.size() == 4");
    return {colrow[0], colrow[1], colrow[2], colrow[3]};
}

const COLROW_DATA* colrow_data(const std::string& data_name) {
    for (const COLROW_DATA& row : COLROW_DATAS)
        if (data_name == row.name) return &row;
    return nullptr;
}

}  // namespace

void RUROZE_SOF_WRITER::overwrite_data(const std::string& data_name, const unsigned char* source,
                                       unsigned char*& destination, uint32_t size, uint32_t columns, uint32_t rows,
                                       std::string region) {
    region = sof_editing::trimmed(region);
    if (region.starts_with("BYTE")) {
        for (const std::vector<uint32_t>& bytes : groups_of(region, 4, 2, "bytess.size() > 0")) {
            RUROZE_CHECK(bytes.size() == 2, "bytes.size() == 2");
            const uint32_t b0 = bytes[0], b1 = bytes[1];
            RUROZE_CHECK(b0 < size && b1 < size && b0 <= b1, "B0 < size && B1 < size && B0 <= B1");
            print_external_info(nullptr, 0, 3, "Byte %d - Byte %d", b0, b1);
            std::memcpy(destination + b0, source + b0, size_t(b1) - b0 + 1);
        }
        return;
    }
    const uint64_t bit_size = uint64_t(size) * 8;
    if (region.starts_with("bit")) {
        for (const std::vector<uint32_t>& bits : groups_of(region, 3, 2, "bitss.size() > 0")) {
            RUROZE_CHECK(bits.size() == 2, "bits.size() == 2");
            const uint64_t b0 = bits[0], b1 = bits[1];
            RUROZE_CHECK(b0 < bit_size && b1 < bit_size && b0 <= b1, "b0 < bit_size && b1 < bit_size && b0 <= b1");
            print_external_info(nullptr, 0, 3, "Bit %d - Bit %d", bits[0], bits[1]);
            for (uint64_t b = b0; b <= b1; ++b) copy_bit(source, destination, b);
        }
        return;
    }
    if (region.starts_with("colrow")) {
        for (const std::vector<uint32_t>& colrow : groups_of(region, 6, 4, "colrows.size() > 0")) {
            const RECTANGLE r = rectangle_of(colrow);
            check_rectangle(r, columns, rows);
            print_rectangle(3, r, columns, rows);
            copy_rectangle(r, source, destination, columns, bit_size);
        }
        return;
    }
    if (region.starts_with("COLROW")) {
        const COLROW_DATA* data = colrow_data(data_name);
        RUROZE_CHECKF(data != nullptr,
                      "Format COLROW only supports CRAM, HIPI and ERAM related data, %s is not supported",
                      data_name.c_str());
        for (const std::vector<uint32_t>& colrow : groups_of(region, 6, 4, "colrows.size() > 0")) {
            const RECTANGLE coarse = rectangle_of(colrow);
            print_external_info(nullptr, 0, 3, "COL %d ROW %d - COL %d ROW %d", colrow[0], colrow[1], colrow[2],
                                colrow[3]);
            const uint64_t unit = data->column_unit;
            const RECTANGLE r = {coarse.col0 * unit, coarse.row0 * COLROW_ROWS, coarse.col1 * unit + unit - 1,
                                 coarse.row1 * COLROW_ROWS + COLROW_ROWS - 1};
            check_rectangle(r, columns, rows);
            print_rectangle(4, r, columns, rows);
            copy_rectangle(r, source, destination, columns, bit_size);
        }
        return;
    }
    RUROZE_FAILF("Unsupported coordinate format \"%s\"", region.c_str());
}

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& src_input_file, const std::string& dest_input_file,
                                     std::string output_file, const std::vector<std::string>& data_infos,
                                     const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", std::move(output_file), false) {
    RUROZE_CHECK(data_infos.size() > 0, "data_infos.size() > 0");
    RUROZE_CHECK(!m_output_file.empty(), "!m_output_file.empty()");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(src_input_file), "FIO_FILE_SYSTEM::exists(src_input_file.c_str())");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(dest_input_file), "FIO_FILE_SYSTEM::exists(dest_input_file.c_str())");
    RUROZE_SOF_DEVICE_INFO info1, info2;
    const std::unique_ptr<POF_ISECTORS> sectors(sof_editing::open_design(
        src_input_file, info1, fallback_pcf, "sectors != NULL && info1.basic_info.support_ruroze"));
    m_sectors = sof_editing::open_design(dest_input_file, info2, fallback_pcf,
                                         "m_sectors != NULL && info2.basic_info.support_ruroze");
    RUROZE_CHECKF(info1.metadata_info.device_name == info2.metadata_info.device_name,
                  "Files device name mismatch: %s vs %s", info1.metadata_info.device_name.c_str(),
                  info2.metadata_info.device_name.c_str());
    std::string comment;
    for (const std::string& info : data_infos) {
        const size_t colon = info.find(':');
        RUROZE_CHECK(colon != 0 && colon != std::string::npos,
                     "info.find(\":\") != 0 && info.find(\":\") != STL_STRING::npos");
        std::string cnt_name, data_name;
        uint32_t x = 0, y = 0;
        get_data_name_info(sof_editing::trimmed(info.substr(0, colon)), cnt_name, data_name, x, y);
        std::string regions = sof_editing::trimmed(info.substr(colon + 1));
        print_external_info(nullptr, 0, 1, "CNT: %s, DATA: %s, x:%d, y:%d", cnt_name.c_str(), data_name.c_str(), x, y);
        uint32_t size1 = 0, c1 = 0, r1 = 0, size2 = 0, c2 = 0, r2 = 0;
        const unsigned char* data1 = get_sector_block_data(cnt_name, data_name, x, y, size1, sectors.get(), &c1, &r1);
        RUROZE_CHECK(data1 != nullptr && size1 > 0 && c1 > 0 && r1 > 0,
                     "data1 != NULL && size1 > 0 && c1 > 0 && r1 > 0");
        unsigned char* data2 = get_sector_block_data(cnt_name, data_name, x, y, size2, m_sectors, &c2, &r2);
        RUROZE_CHECK(data2 != nullptr && size2 > 0 && c2 > 0 && r2 > 0,
                     "data2 != NULL && size2 > 0 && c2 > 0 && r2 > 0");
        RUROZE_CHECK(size1 == size2 && c1 == c2 && r1 == r2, "size1 == size2 && c1 == c2 && r1 == r2");
        if (regions.empty()) {
            print_external_info(nullptr, 0, 2, "Overwrite info: Entire");
            std::memcpy(data2, data1, size1);
        } else {
            print_external_info(nullptr, 0, 2, "Overwrite info: %s", regions.c_str());
            for (size_t end = regions.find(';'); end != std::string::npos; end = regions.find(';')) {
                overwrite_data(data_name, data1, data2, size1, c1, r1, regions.substr(0, end));
                regions.erase(0, end + 1);
            }
            overwrite_data(data_name, data1, data2, size1, c1, r1, regions);
        }
        sof_editing::add_overwrite_entry(comment, info);
    }
    write_comment(comment);
    output_sof_file(true, true);
}
