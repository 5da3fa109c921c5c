// Type names of the device descriptions, looked up by name.
#include <string>

#include "h/npcf_ob_data_type.h"
#include "host/device/npcf.h"

bool NPCF_MANAGER::check_type_name_supported(uint32_t category, const std::string& name, uint32_t& type) {
    if (category != NPCF_OB_DATA_TYPE_CATEGORY || name.empty()) return false;
    for (uint32_t i = 0; i < NPCF_OB_DATA_TYPE_NAMES.size(); ++i) {
        if (NPCF_OB_DATA_TYPE_NAMES[i] == name) {
            type = i;
            return true;
        }
    }
    return false;
}
