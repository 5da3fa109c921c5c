#include "pgm/ruroze/assembler/data_internal.h"

#include <cstdarg>
#include <string>
#include <typeinfo>

#include "host/msg/pgm_common_msg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {
void print(int type, uint32_t level, const char* format, va_list args) __attribute__((format(printf, 3, 0)));
void print(int type, uint32_t level, const char* format, va_list args) {
    std::string text;
    stl_vsprintf(text, format, args);
    PGM_COMMON_MSG::print_msg(type, level, "%s", text.c_str());
}
}  // namespace

bool data_messages_on() {
    return RUROZE_SETTING_MGR::is_standalone_exe();
}

void data_info(uint32_t nesting, const char* format, ...) {
    if (!data_messages_on()) return;
    va_list args;
    va_start(args, format);
    print(PGM_COMMON_MSG_TYPE_INFO, RUROZE_SETTING_MGR::get_info_offset() + nesting, format, args);
    va_end(args);
}

void data_warning(const char* format, ...) {
    if (!data_messages_on()) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, format, args);
    va_end(args);
}

void data_detail(int32_t debug_level, uint32_t nesting, const char* format, ...) {
    if (!data_messages_on() || !RUROZE_SETTING_MGR::is_debug_enable(debug_level)) return;
    va_list args;
    va_start(args, format);
    print(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), RUROZE_SETTING_MGR::get_info_offset() + nesting, format, args);
    va_end(args);
}

unsigned char* new_tracked_bytes(size_t count, bool zeroed, const RUROZE_WHERE& where) {
    std::unique_ptr<unsigned char[]> data(zeroed ? new unsigned char[count]() : new unsigned char[count]);
    ruroze_track_block(typeid(unsigned char).name(), true, data.get(), count,
                       ruroze_release::array_storage<unsigned char>, where);
    return data.release();
}

void free_tracked_bytes(unsigned char*& data, const RUROZE_WHERE& where) {
    if (data == nullptr) return;
    if (RUROZE_SETTING_MGR::get_memory_track(false)) ruroze_untrack_block(data, true, where);
    delete[] data;
    data = nullptr;
}
