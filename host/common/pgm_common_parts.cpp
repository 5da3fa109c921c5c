#include "host/common/pgm_common_parts.h"

#include "host/common/pgm_common_file.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/fio/fio_file_system.h"
#include "host/msg/msg_internal_error.h"

std::string gen_get_module_path() {
    std::string folder = NPCF_DATA_SERVER::get_programmer_folder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string gen_get_device_db_fullpath() {
    return gen_get_module_path() + "/" + npcf_file::DEVICE_DB_FOLDER;
}

namespace PGM_COMMON {

std::string pgm_try_get_pgm_parts(bool required) {
    std::string path = gen_get_module_path() + "/" + npcf_file::PART_LIST;
    if (required && !FIO_FILE_SYSTEM::exists(path)) {
        const std::string text = "Missing part list " + path;
        MSG_INTERNAL_ERROR::report(text.c_str(), "HOST", __FILE__, __LINE__);
    }
    return path;
}

uint8_t* read_pgm_parts(const std::string& path, uint32_t& size) {
    return pgm_open_input_bin_file(path, size);
}

}  // namespace PGM_COMMON
