// The per-place vectors of a device description (tiles, interface-bus dies).

#include <memory>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"

std::vector<uint32_t> RUROZE_DATABASE::get_cnt_info(const std::string& pcf_name, unsigned int id) {
    std::string name = pcf_name;
    stl_tolower(name);
    std::vector<uint32_t> info;
    const std::unique_ptr<NPCF_INFO> pcf_info(NPCF_DATA_SERVER::zorvane_get_npcf_info(name, false, true, true));
    RUROZE_CHECK(pcf_info != nullptr, "pcf_info != NULL");
    const NPCF_DEVICE_INFO* device_info = pcf_info->get_device_info();
    RUROZE_CHECK(device_info != nullptr, "device_info != NULL");

    const NPCF_PARAMETER* parameter =
        NPCF_MANAGER::search_parameter_from_list(npcf_number::COUNT, device_info->get_parameters(), id);
    if (parameter == nullptr) return info;
    RUROZE_CHECK(parameter->get_length() == 2, "parameter->get_length() == 2");
    RUROZE_CHECK(parameter->get_const_offset(0) == 0, "parameter->get_const_offset(0) == 0");
    RUROZE_CHECK(parameter->get_const_offset(1) == 1, "parameter->get_const_offset(1) == 1");
    RUROZE_CHECK(parameter->get_const_value(0) > 0, "parameter->get_const_value(0) > 0");
    RUROZE_CHECK(parameter->get_const_value(1) > 0, "parameter->get_const_value(1) > 0");
    const uint64_t count = uint64_t(parameter->get_const_value(0)) * parameter->get_const_value(1);
    info.push_back(parameter->get_const_value(0));
    info.push_back(parameter->get_const_value(1));

    parameter = NPCF_MANAGER::search_parameter_from_list(npcf_number::TYPE, device_info->get_parameters(), id);
    RUROZE_CHECK(parameter != nullptr, "parameter != NULL");
    RUROZE_CHECK(parameter->get_length() == count, "parameter->get_length() == count");
    for (uint32_t i = 0; i < count; ++i) {
        RUROZE_CHECK(parameter->get_const_offset(i) == i, "parameter->get_const_offset(i) == i");
        info.push_back(parameter->get_const_value(i));
    }
    return info;
}
