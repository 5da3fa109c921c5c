#include "pgm/ruroze/sof/writer/editing.h"

#include <cstdarg>

#include "host/msg/pgm_common_msg.h"
#include "host/pof/pof.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace sof_editing {

namespace {
constexpr const char* WHITE_SPACE = " \t\r\n\f\v";
}

POF_ISECTORS* open_design(const std::string& file, RUROZE_SOF_DEVICE_INFO& info, const std::string& fallback_pcf,
                          const char* refusal, RUROZE_SOF_ERROR_HANDLE error_handle) {
    POF_ISECTORS* sectors =
        RUROZE_SOF_HELPER::read_sof_sectors(file, info, fallback_pcf, error_handle, RUROZE_SOF_ERROR_HANDLE_FATAL);
    if (sectors == nullptr || !info.basic_info.support_ruroze) {
        delete sectors;
        RUROZE_FAIL(refusal);
    }
    return sectors;
}

uint32_t sector_count(const POF_ISECTORS& sectors, const char* refusal) {
    const int32_t n_sectors = sectors.get_n_sectors();
    const int32_t type_n_sectors = sectors.get_type_sectors().get_n_sectors();
    RUROZE_CHECK(n_sectors > 0 && type_n_sectors == n_sectors, refusal);
    return uint32_t(n_sectors);
}

const POF_ITYPE_SECTOR_ID& sector_id(const POF_ISECTORS& sectors, uint32_t index) {
    return sectors.get_type_sectors().get_type_sector(index).get_sector_id();
}

void add_overwrite_entry(std::string& comment, const std::string& what) {
    comment += (comment.empty() ? "Overwrite " : "; Overwrite ") + what;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

void print_detail(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe() || !RUROZE_SETTING_MGR::is_debug_enable(1)) return;
    va_list args;
    va_start(args, format);
    std::string text;
    stl_vsprintf(text, format, args);
    va_end(args);
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), ruroze_info_indent(level), "%s", text.c_str());
}

}  // namespace sof_editing
