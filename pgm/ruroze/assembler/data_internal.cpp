#include "pgm/ruroze/assembler/data_internal.h"

#include <string>
#include <typeinfo>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

bool data_messages_on() {
    return RUROZE_SETTING_MGR::is_standalone_exe();
}

unsigned char* new_tracked_bytes(size_t count, bool zeroed, const RUROZE_WHERE& where) {
    std::unique_ptr<unsigned char[]> data(zeroed ? new unsigned char[count]() : new unsigned char[count]);
    ruroze_track_block(typeid(unsigned char).name(), true, data.get(), count,
                       ruroze_release::array_storage<unsigned char>, where);
    return data.release();
}

void free_tracked_bytes(unsigned char*& data, const RUROZE_WHERE& where) {
    if (data == nullptr) return;
    ruroze_untrack_if_known(data, true, where);
    delete[] data;
    data = nullptr;
}
