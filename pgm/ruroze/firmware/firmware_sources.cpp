#include <strings.h>

#include <cstring>
#include <iostream>
#include <typeinfo>

#include "h/pgm_common_xml_enum.h"
#include "host/common/pgm_common.h"
#include "host/fio/fio_file_system.h"
#include "host/settings/cfg.h"
#include "host/settings/pgm_common_ini.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

const std::vector<RUROZE_OFFICIAL_FIRMWARE_TYPE> OFFICIAL_FIRMWARE_TYPES = {
    {"PROD", ".zip", "Production", false},
    {"TEST", "_test.zip", "Test", true},
    {"SECURE", "_secure_test.zip", "Secure Test", true},
    {"DEBUG", "_production_debug.zip", "Production Debug", true},
};
const std::vector<std::string> OFFICIAL_TYPE_NAMES = {"PROD", "TEST", "SECURE", "DEBUG"};
const std::vector<std::string> ZIP_EXTENSION = {".zip"};
constexpr const char* FIRMWARE_FOLDER = "firmware/";

// The release trees of the suite's builds, below a base folder that the installation may move. Each
// site of the first group has a root of its own, "<base>/<site>/builds"; the sites of the second group
// share "<base>/shared/builds".
const std::vector<std::string> FIRST_GROUP_SITES = {"ams", "bcn"};
const std::vector<std::string> SECOND_GROUP_SITES = {"osl", "lis", "tll"};
const std::vector<std::string> ALL_SITES = {"ams", "bcn", "osl", "lis", "tll"};
constexpr const char* RELEASE_TREE_BASE_KEY = "RUROZE_RELEASE_TREE_BASE";
constexpr const char* DEFAULT_RELEASE_TREE_BASE = "/release";
constexpr const char* ROOT_PATTERN = "%s/%s/builds";
constexpr const char* SHARED_ROOT = "%s/shared/builds";
const std::vector<std::string> KITS = {"zorvanekit", "belmkit", "belm"};
// The one kit whose current builds lie in the 32-bit named folder.
constexpr const char* CURRENT_LINUX_KIT = "belm";
constexpr const char* CURRENT_BUILD = "current";
constexpr const char* BUILD_FOLDER = "%s/%s/%s/%s/linux64/zorvane/common/devinfo/programmer/firmware/";
constexpr const char* CURRENT_LINUX_FOLDER =
    "%s/%s/%s/current.linux/linux64/zorvane/common/devinfo/programmer/firmware/";
constexpr const char* CURRENT_LINUX64_FOLDER =
    "%s/%s/%s/current.linux64/linux64/zorvane/common/devinfo/programmer/firmware/";
// The key of each field of a key list, in order.
const std::vector<std::string> KEY_LIST_KEYS = {"site=", "type=", "version=", "build="};

bool is_zip_path(const std::string& text) {
    return PGM_COMMON::match_extension(text, ZIP_EXTENSION) != 0;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

// The value of each field, when the key list follows the grammar.
bool split_key_list(const std::string& source, std::vector<std::string>& values) {
    values = PGM_COMMON::split_string(source, ",", true, false, 0xFFFFFFFF, {}, "", true);
    if (values.size() != KEY_LIST_KEYS.size()) return false;
    for (size_t k = 0; k < values.size(); k++) {
        const std::string& key = KEY_LIST_KEYS[k];
        if (values[k].size() <= key.size() || values[k].compare(0, key.size(), key) != 0) return false;
        values[k].erase(0, key.size());
    }
    return true;
}

std::string release_tree_folder(const std::string& site, const std::string& kit, const std::string& version,
                                const std::string& build) {
    std::string base = cfg_get_value(RELEASE_TREE_BASE_KEY);
    if (base.empty()) base = DEFAULT_RELEASE_TREE_BASE;
    std::string root;
    if (PGM_COMMON::compare_strings(site, FIRST_GROUP_SITES, false)) {
        stl_sprintf(root, ROOT_PATTERN, base.c_str(), site.c_str());
    } else if (PGM_COMMON::compare_strings(site, SECOND_GROUP_SITES, false)) {
        stl_sprintf(root, SHARED_ROOT, base.c_str());
    }
    std::string folder;
    if (build != CURRENT_BUILD) {
        stl_sprintf(folder, BUILD_FOLDER, root.c_str(), kit.c_str(), version.c_str(), build.c_str());
    } else {
        const bool linux32 = PGM_COMMON::compare_strings(kit, {CURRENT_LINUX_KIT}, false);
        stl_sprintf(folder, linux32 ? CURRENT_LINUX_FOLDER : CURRENT_LINUX64_FOLDER, root.c_str(), kit.c_str(),
                    version.c_str());
    }
    return folder;
}

std::string release_tree_archive(const std::string& source, const std::string& device, const std::string& family) {
    std::vector<std::string> values;
    if (!split_key_list(source, values)) return "";
    const std::string& site = values[0];
    const std::string& kit = values[1];
    RUROZE_CHECKF(PGM_COMMON::compare_strings(site, ALL_SITES, true), "PGM_COMMON::compare_strings(%s, {%s}, true)",
                  site.c_str(), quoted_list(ALL_SITES).c_str());
    RUROZE_CHECKF(PGM_COMMON::compare_strings(kit, KITS, true), "PGM_COMMON::compare_strings(%s, {%s}, true)",
                  kit.c_str(), quoted_list(KITS).c_str());
    const std::string folder = release_tree_folder(site, kit, values[2], values[3]);
    if (!device.empty()) {
        std::string candidate = folder + family + "_" + device + ".zip";
        if (FIO_FILE_SYSTEM::exists(candidate)) return candidate;
    }
    return folder + family + ".zip";
}

const RUROZE_OFFICIAL_FIRMWARE_TYPE* find_official_type(const std::string& type) {
    for (const auto& row : OFFICIAL_FIRMWARE_TYPES)
        if (strcasecmp(type.c_str(), row.type) == 0) return &row;
    return nullptr;
}

// A copy of a member for the caller: one zero byte more, registered with the memory tracker.
unsigned char* handed_over_copy(const uint8_t* data, uint32_t size) {
    // The caller takes it over through an exported signature, so it is a bare array.
    auto* copy = new unsigned char[size_t(size) + 1]();
    std::memcpy(copy, data, size);
    ruroze_track_block(typeid(unsigned char).name(), true, copy, size_t(size) + 1,
                       ruroze_release::array_storage<unsigned char>, RUROZE_WHERE::current());
    return copy;
}

}  // namespace

RUROZE_FW_FILES_MAP::RUROZE_FW_FILES_MAP(std::string debug_name, std::vector<PGM_COMMON_ZIP_FILE*>* files)
    : debug_name(std::move(debug_name)), files(files) {
    RUROZE_CHECK(!this->debug_name.empty() && files != nullptr, "debug_name.size() > 0 && files != NULL");
}

const std::vector<RUROZE_OFFICIAL_FIRMWARE_TYPE>& RUROZE_COMMON_FIRMWARE::official_firmware_types() {
    return OFFICIAL_FIRMWARE_TYPES;
}

std::string RUROZE_COMMON_FIRMWARE::get_cmf_firmware_source(const std::string& source, const std::string& device,
                                                            const std::string& family, bool print) {
    std::string result;
    if (source.empty()) return result;
    if (is_zip_path(source)) {
        result = source;
    } else if (PGM_COMMON::compare_strings(source, OFFICIAL_TYPE_NAMES, false)) {
        result = get_official_firmware_zip_path(source, device, family);
    } else {
        result = release_tree_archive(source, device, family);
    }
    if (print && !result.empty()) std::cout << "CMF Firmware source: " << result << "\n";
    return result;
}

std::string RUROZE_COMMON_FIRMWARE::get_configured_firmware_source() {
    std::string source = PGM_COMMON_INI::get_encrypted_string(PGM_COMMON_INI_DUMMY_STRING_CMF_FIRMWARE_SOURCE);
    if (source.empty()) source = cfg_get_value("RUROZE_CMF_FIRMWARE_SOURCE");
    return source;
}

std::string RUROZE_COMMON_FIRMWARE::get_configured_firmware_zip(const std::string& device, const std::string& family,
                                                                bool print) {
    return get_cmf_firmware_source(get_configured_firmware_source(), device, family, print);
}

std::string RUROZE_COMMON_FIRMWARE::get_official_firmware_zip_path(const std::string& type, std::string device,
                                                                   std::string family) {
    stl_tolower(family);
    stl_tolower(device);
    std::vector<std::string> bases;
    if (!device.empty()) bases.push_back(family + "_" + device);
    bases.push_back(family);

    std::string result;
    for (const auto& base : bases) {
        const RUROZE_OFFICIAL_FIRMWARE_TYPE* row = find_official_type(type);
        RUROZE_CHECK(row != nullptr, "Unsupported official firware zip type");
        result =
            row->unshipped ? PGM_COMMON::pgm_get_unshipped_programmer(true) : PGM_COMMON::pgm_get_common_programmer();
        result.append(FIRMWARE_FOLDER).append(base).append(row->suffix);
        if (FIO_FILE_SYSTEM::exists(result)) return result;
    }
    RUROZE_FAILF("Firmware zip %s does not exist", result.c_str());
}

unsigned char* RUROZE_COMMON_FIRMWARE::get_firmware(RUROZE_FW_FILES& files, const std::string& keyword,
                                                    const std::string& zip, const std::string& name,
                                                    RUROZE_GET_FIRMWARE_CALLBACK caller_get_firmware, uint32_t& size,
                                                    uint32_t indent, void* context) {
    RUROZE_CHECK(PGM_COMMON::compare_strings(keyword, {"CMF", "Firmware"}, false),
                 "PGM_COMMON::compare_strings(keyword, {\"CMF\", \"Firmware\"}, false)");
    RUROZE_CHECK(caller_get_firmware != nullptr, "caller_get_firmware != NULL");
    size = 0;
    const bool shown = RUROZE_SETTING_MGR::is_standalone_exe();
    const RUROZE_FW_FILES_MAP* official = get_firmware_files(files, zip);
    if (official != nullptr) {
        if (shown)
            ruroze_print_info_line(indent, "%s %s ZIP: %s", official->debug_name.c_str(), keyword.c_str(),
                                   name.c_str());
    } else {
        if (!is_zip_path(zip)) return nullptr;
        if (shown)
            ruroze_print_info_line(indent, "Customized %s ZIP (%s): %s", keyword.c_str(), zip.c_str(), name.c_str());
    }
    const std::string extension = keyword == "CMF" ? ".cmf" : ".fw";
    return caller_get_firmware(zip, name, extension, size, context);
}

unsigned char* RUROZE_COMMON_FIRMWARE::get_zip_firmware(RUROZE_FW_FILES& files, const std::string& device,
                                                        const std::string& family, const std::string& zip,
                                                        const std::string& name, uint32_t& size) {
    RUROZE_CHECK(!name.empty(), "name.size() > 0");
    size = 0;
    RUROZE_FW_FILES_MAP* fw_files = get_firmware_files(files, zip);
    if (fw_files != nullptr && fw_files->files->empty()) {
        const std::string path = get_official_firmware_zip_path(zip, device, family);
        RUROZE_CHECK(FIO_FILE_SYSTEM::exists(path), "FIO_FILE_SYSTEM::exists(path.c_str())");
        const std::string error = PGM_COMMON_ZIP::get_files(path, *fw_files->files);
        RUROZE_CHECK(error.empty(), error.c_str());
        // The archive service has no text for an archive that holds nothing, and every failure needs one.
        RUROZE_CHECKF(!fw_files->files->empty(), "Firmware zip %s holds no file", path.c_str());
    }

    const std::string ZIP = ".zip";
    if (zip.size() > ZIP.size() && zip.compare(zip.size() - ZIP.size(), ZIP.size(), ZIP) == 0) {
        PGM_COMMON_ZIP_FILE record{name, 0, nullptr, 0};
        const std::string error = PGM_COMMON_ZIP::get_file(zip, record);
        // The archive service's array becomes ours to free, whatever it says.
        RUROZE_BUFFER member;
        if (record.data != nullptr) member = RUROZE_BUFFER::adopt(record.data, record.size);
        RUROZE_CHECK(error.empty(), error.c_str());
        RUROZE_CHECKF(record.size != 0 && record.data != nullptr, "Firmware %s in zip %s is empty", name.c_str(),
                      zip.c_str());
        size = record.size;
        return handed_over_copy(member.data(), record.size);
    }

    RUROZE_CHECK(fw_files != nullptr && !fw_files->files->empty(), "fw_files != NULL && fw_files->files->size() > 0");
    for (const PGM_COMMON_ZIP_FILE* file : *fw_files->files) {
        if (file->name != name) continue;
        RUROZE_CHECK(file->size != 0 && file->data != nullptr, "file->size != 0 && file->data != NULL");
        size = file->size;
        return handed_over_copy(file->data, file->size);
    }
    return nullptr;
}

RUROZE_FW_FILES_MAP* RUROZE_COMMON_FIRMWARE::get_firmware_files(RUROZE_FW_FILES& files, const std::string& key) {
    const auto found = files.find(key);
    return found != files.end() ? &found->second : nullptr;
}

std::string RUROZE_COMMON_FIRMWARE::get_firmware_member_path(const std::string& device, uint32_t hash,
                                                             const std::string& name, const std::string& extension) {
    // An unhashed section still names its folder after its setting.
    RUROZE_CHECK(hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384 ||
                     hash == PGM_COMMON_XML_ENUM_SHA_NONE || hash == PGM_COMMON_XML_ENUM_OFF,
                 "hash == PGM_COMMON_XML_ENUM_SHA_256 || hash == PGM_COMMON_XML_ENUM_SHA_384 || "
                 "hash == PGM_COMMON_XML_ENUM_SHA_NONE || hash == PGM_COMMON_XML_ENUM_OFF");
    return device + "/" + PGM_COMMON_XML_ENUM_STRING[hash] + "/" + name + extension;
}
