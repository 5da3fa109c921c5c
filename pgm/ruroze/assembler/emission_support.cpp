#include "pgm/ruroze/assembler/emission_support.h"

#include <cstdarg>
#include <string>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

void emission_info(uint32_t level, const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    ruroze_print_info_line(level, "%s", text.c_str());
}

void emission_warning(const char* format, ...) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    std::string text;
    va_list args;
    va_start(args, format);
    stl_vsprintf(text, format, args);
    va_end(args);
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text.c_str());
}

unsigned char* emission_new_data(uint32_t size) {
    return ruroze_new_block_data(size);
}

void emission_free_data(unsigned char*& data) {
    if (data == nullptr) return;
    ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    delete[] data;
    data = nullptr;
}
