#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_icd.h"
#include "host/fio/fio_file_system.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// The head comments of a sector data file.
constexpr std::string_view FRAME_SIZE_PREFIX = "// Frame Size:";
constexpr std::string_view DELAY_PREFIX = "// Delay:";

// Takes the text after prefix when the line is longer than the prefix and begins with it.
bool take_comment(const std::string& line, std::string_view prefix, std::string* text, const char* given_twice) {
    if (line.size() <= prefix.size() || line.compare(0, prefix.size(), prefix) != 0) return false;
    RUROZE_CHECK(text->empty(), given_twice);
    *text = line.substr(prefix.size());
    return true;
}

}  // namespace

unsigned char* RUROZE_FAMILY_VAR1::get_dat_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                                                unsigned int& bit_count, std::string* frame_size, std::string* delay) {
    bit_count = 0;
    const std::string base = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(m_argument->family_pcf, m_cnt_name,
                                                                              m_lowercase_data_name, xy_address);
    struct CANDIDATE {
        std::string name;
        bool binary;
    } candidates[4];
    stl_sprintf(candidates[0].name, "%s.bin", base.c_str());
    stl_sprintf(candidates[1].name, "%s.dat", base.c_str());
    stl_sprintf(candidates[2].name, "x%d_y%d.%s", xy_address.x, xy_address.y, m_lowercase_data_name.c_str());
    stl_sprintf(candidates[3].name, "%s_x%d_y%d.dat", m_lowercase_data_name.c_str(), xy_address.x, xy_address.y);
    candidates[0].binary = candidates[2].binary = true;
    candidates[1].binary = candidates[3].binary = false;
    if (m_input_file != nullptr && !m_input_file->dat_directory.empty() && m_input_file->dat_directory[0] != nullptr &&
        !m_input_file->dat_directory[0]->attribute.path.empty()) {
        const std::string& folder = m_input_file->dat_directory[0]->attribute.path;
        for (auto& c : candidates) c.name = folder + "/" + c.name;
    }
    const CANDIDATE* chosen = nullptr;
    for (const auto& c : candidates) {
        if (FIO_FILE_SYSTEM::exists(c.name)) {
            chosen = &c;
            break;
        }
    }
    RUROZE_CHECKF(chosen != nullptr, "%s, %s, %s and %s do not exist", candidates[0].name.c_str(),
                  candidates[1].name.c_str(), candidates[2].name.c_str(), candidates[3].name.c_str());
    data_detail(1, 3, "Read %s ...", chosen->name.c_str());
    HOST_BYTES data(PGM_COMMON::parse_icd_file(chosen->name, bit_count, chosen->binary));
    get_frame_size_and_delay_comment(chosen->name, frame_size, delay);
    RUROZE_CHECK(data != nullptr, "data != NULL");
    return data.release();
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the shared header passes texts by value
void RUROZE_FAMILY_VAR1::get_frame_size_and_delay_comment(std::string filename, std::string* frame_size,
                                                          std::string* delay) {
    if (frame_size == nullptr) {
        RUROZE_CHECK(delay == nullptr, "delay == NULL");
        return;
    }
    RUROZE_CHECK(delay != nullptr, "delay != NULL");
    frame_size->clear();
    delay->clear();
    std::vector<std::string> input;
    // Only the first two lines can hold the comments, so no more are read; the failed check keeps its
    // established text, which names a read of the whole file.
    RUROZE_CHECK(PGM_COMMON::pgm_open_input_file(filename, input, 2, false),
                 "PGM_COMMON::pgm_open_input_file(filename.c_str(), input, 0, false)");
    for (size_t i = 0; i < input.size() && i < 2; ++i) {
        if (!take_comment(input[i], FRAME_SIZE_PREFIX, frame_size, "(*frame_size).empty()"))
            take_comment(input[i], DELAY_PREFIX, delay, "(*delay).empty()");
    }
}
