#include <cstdarg>
#include <cstdio>

#include "host/device/npcf.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"

void RUROZE_SOF_HELPER::update_sof_error(RUROZE_SOF_ERROR_INFO& info, PGM_RUROZE_GENERIC_ENUM_TYPE reason_type,
                                         std::string reason, const char* format, ...) {
    std::string msg;
    va_list args;
    va_start(args, format);
    stl_vsprintf(msg, format, args);
    va_end(args);
    RUROZE_CHECK(reason_type != PGM_RUROZE_GENERIC_ENUM_INVALID && reason_type != PGM_RUROZE_GENERIC_ENUM_UNKNOWN,
                 "reason_type != PGM_RUROZE_GENERIC_ENUM_INVALID && reason_type != PGM_RUROZE_GENERIC_ENUM_UNKNOWN");
    RUROZE_CHECK(reason.size(), "reason.size()");
    RUROZE_CHECK(msg.size(), "msg.size()");
    if (!info.msg.empty()) {
        std::printf("SOF/PMSF/DMSF error already exists. Additional erorr is detected. File is %s - %s\n",
                    reason.c_str(), msg.c_str());
        std::fflush(stdout);
        return;
    }
    info.reason_type = reason_type;
    info.reason = std::move(reason);
    info.msg = std::move(msg);
}

// A record without a problem has no byte form, so it is copied field by field.
void RUROZE_SOF_HELPER::copy_ruroze_sof_error_info(const RUROZE_SOF_ERROR_INFO& source,
                                                   RUROZE_SOF_ERROR_INFO& destination) {
    destination = source;
}

void RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(const RUROZE_SOF_DEVICE_INFO& source,
                                                    RUROZE_SOF_DEVICE_INFO& destination) {
    std::vector<unsigned char> data;
    NPCF_DATA_SERVER::write_ruroze_device_info(source, data);
    RUROZE_CHECK(data.size() > 0, "data.size() > 0");
    NPCF_DATA_SERVER::read_ruroze_device_info(destination, data.data(), uint32_t(data.size()));
}
