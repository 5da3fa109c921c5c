#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/common/pgm_common_icd.h"
#include "host/fio/fio_file_system.h"
#include "host/pof/pof.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

constexpr size_t MAX_DATA_FILES = 7;
constexpr size_t EXTENSION_SIZE = 4;
constexpr const char* CNT = "cnt_";
constexpr const char* DATA = "_data_";
constexpr const char* X = "_x";
constexpr const char* Y = "_y";

uint32_t number_of(const std::string& text) {
    return PGM_COMMON::convert_string_to_dword(text, false, nullptr, nullptr, false);
}

// The data of a data file and its length in bits, by the file's extension (letter case counts).
std::unique_ptr<uint8_t[]> read_data_file(const std::string& path, const std::string& extension, uint64_t& bits) {
    uint32_t count = 0;
    std::unique_ptr<uint8_t[]> data;
    if (extension == ".rbf") {
        data.reset(PGM_COMMON::pgm_open_input_bin_file(path, count));
        bits = uint64_t(count) * 8;
    } else if (extension == ".bin" || extension == ".dat") {
        data.reset(PGM_COMMON::parse_icd_file(path, count, extension == ".bin"));
        bits = count;
    } else {
        RUROZE_FAILF("Extension \"%s\" is not supported for SOF data overwriting feature", extension.c_str());
    }
    if (data == nullptr) bits = 0;
    return data;
}

}  // namespace

void RUROZE_SOF_WRITER::get_data_name_info(std::string name, std::string& cnt_name, std::string& data_name, uint32_t& x,
                                           uint32_t& y) {
    name = sof_editing::trimmed(name);
    const size_t index = name.rfind(CNT);
    RUROZE_CHECK(index != std::string::npos, "index != STL_STRING::npos");
    const size_t data = name.rfind(DATA);
    RUROZE_CHECK(data != std::string::npos && data > index,
                 "name.rfind(\"_data_\") != STL_STRING::npos && name.rfind(\"_data_\") > index");
    const size_t cnt_start = index + std::strlen(CNT);
    // A "_data_" that begins inside "cnt_" leaves no CNT name at all.
    cnt_name = data > cnt_start ? name.substr(cnt_start, data - cnt_start) : std::string();
    name.erase(0, data + std::strlen(DATA));
    const size_t x_at = name.find(X);
    RUROZE_CHECK(x_at != 0 && x_at != std::string::npos,
                 "name.find(\"_x\") != 0 && name.find(\"_x\") != STL_STRING::npos");
    data_name = name.substr(0, x_at);
    name.erase(0, x_at + std::strlen(X));
    const size_t y_at = name.find(Y);
    RUROZE_CHECK(y_at != 0 && y_at != std::string::npos,
                 "name.find(\"_y\") != 0 && name.find(\"_y\") != STL_STRING::npos");
    x = number_of(name.substr(0, y_at));
    name.erase(0, y_at + std::strlen(Y));
    RUROZE_CHECK(!name.empty(), "!name.empty()");
    y = number_of(name);
}

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input_file, const std::vector<std::string>& files,
                                     std::string output_file, bool swizzle_data, const std::string& fallback_pcf)
    : RUROZE_SOF_WRITER("", "", "", std::move(output_file), swizzle_data) {
    RUROZE_CHECK(files.size() > 0 && files.size() <= MAX_DATA_FILES, "files.size() > 0 && files.size() < 8");
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input_file), "FIO_FILE_SYSTEM::exists(input_file.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors =
        sof_editing::open_design(input_file, info, fallback_pcf, "m_sectors != NULL && info.basic_info.support_ruroze");
    // The files hold the data in the order the library swizzles it to; output_sof_file restores it.
    POF_ISWIZZLE* swizzle = m_sectors->get_swizzle();
    if (m_swizzle_data && swizzle != nullptr) swizzle->swizzle();
    std::string comment;
    for (const std::string& path : files) {
        const std::string filename = PGM_COMMON::get_filename(path);
        uint64_t file_bits = 0;
        const std::unique_ptr<uint8_t[]> file_data =
            read_data_file(path, PGM_COMMON::get_extension(filename), file_bits);
        const std::string block_name = filename.substr(0, filename.size() - std::min(filename.size(), EXTENSION_SIZE));
        print_external_info(nullptr, 0, 1, "Overwrite Data: %s ...", block_name.c_str());
        std::string cnt_name, data_name;
        uint32_t x = 0, y = 0;
        get_data_name_info(block_name, cnt_name, data_name, x, y);
        print_external_info(nullptr, 0, 2, "CNT: %s, DATA: %s, x:%d, y:%d", cnt_name.c_str(), data_name.c_str(), x, y);
        uint32_t size = 0;
        unsigned char* sof_data = get_sector_block_data(cnt_name, data_name, x, y, size);
        RUROZE_CHECK(sof_data != nullptr, "sof_data != NULL");
        RUROZE_CHECKF(uint64_t(size) * 8 == file_bits, "Data size mismatch, File (%llu bits) vs SOF(%llu bits)",
                      static_cast<unsigned long long>(file_bits), static_cast<unsigned long long>(size) * 8);
        std::memcpy(sof_data, file_data.get(), size);
        sof_editing::add_overwrite_entry(comment, block_name);
    }
    write_comment(comment);
    output_sof_file(true, true);
}
