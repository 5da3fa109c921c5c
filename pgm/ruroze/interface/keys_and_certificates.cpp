// Key-fuse data of chain and key files, device certificates and official firmware files.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_string.h"
#include "host/python/pgm_python_mgr.h"
#include "host/stl/stl_string.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/interface/ruroze_mgr.h"
#include "pgm/ruroze/security/signing.h"

namespace {

constexpr unsigned FUSE_DATA_SIZES[] = {32, 48};
constexpr unsigned FUSE_MESSAGE_OFFSET = 1;
constexpr unsigned CERT_MESSAGE_OFFSET = 0;

// The archive that a firmware source names, else the official one of the type.
std::string firmware_zip_path(const std::string& type, const std::string& device, const std::string& family) {
    std::string zip = RUROZE_COMMON_FIRMWARE::get_configured_firmware_zip(device, family, true);
    if (zip.empty()) zip = RUROZE_COMMON_FIRMWARE::get_official_firmware_zip_path(type, device, family);
    return zip;
}

}  // namespace

// The exported forms take their texts by value, as the host passes them.
// NOLINTBEGIN(performance-unnecessary-value-param)
unsigned char* RUROZE_MGR::get_zky_fuse_info(std::string zky_file, unsigned& size) {
    RUROZE_CHECK(PGM_COMMON::match_extension(zky_file, {".zky"}) != 0,
                 "PGM_COMMON::match_extension(zky_file, { \".zky\" })");
    size = 0;
    unsigned char* fuse = nullptr;
    {
        RUROZE_BITSTREAM_SIGNING signing("", "", FUSE_MESSAGE_OFFSET);
        signing.fuse_info(zky_file, &fuse, &size);
    }
    std::unique_ptr<unsigned char[]> owned(fuse);
    RUROZE_CHECK(fuse == nullptr || size == FUSE_DATA_SIZES[0] || size == FUSE_DATA_SIZES[1],
                 "fuse == NULL || (fuse != NULL && (size == 32 || size == 48))");
    return owned.release();
}

unsigned char* RUROZE_MGR::get_zek_fuse_info(std::string zek_file, std::string key_text, unsigned& size) {
    size = 0;
    return PGM_PYTHON_MGR::get_zek_root_key(zek_file, size, key_text);
}

void RUROZE_MGR::gen_cert(std::string cert_file, unsigned char* uid, unsigned uid_size, unsigned flag,
                          unsigned char* challenge, std::vector<unsigned char*> device_ids, unsigned device_id_size,
                          std::string family, bool high_word_flag) {
    RUROZE_BITSTREAM_SIGNING signing(std::move(cert_file), "", CERT_MESSAGE_OFFSET);
    signing.make_cert(uid, uid_size, flag, challenge, {device_ids.begin(), device_ids.end()}, device_id_size,
                      high_word_flag, family);
}

unsigned char* RUROZE_MGR::get_official_firmware(std::string family, std::string device, std::string file_name,
                                                 std::string sha, unsigned& size, std::string& error,
                                                 std::string type) {
    size = 0;
    error.clear();
    RUROZE_CHECK(RUROZE_COMMON_DEV::natural_supported_family(family, nullptr),
                 "RUROZE_COMMON_DEV::natural_supported_family(family)");
    RUROZE_CHECK(PGM_COMMON::compare_strings(type, {"PROD", "TEST", "SECURE", "DEBUG"}),
                 "PGM_COMMON::compare_strings(type, {\"PROD\", \"TEST\", \"SECURE\", \"DEBUG\"})");
    RUROZE_CHECK(PGM_COMMON::match_extension(file_name, {".fw", ".cmf"}) != 0,
                 "PGM_COMMON::match_extension(filename.c_str(), { \".fw\", \".cmf\" })");
    RUROZE_CHECK(sha == "SHA_256" || sha == "SHA_384", "sha == \"SHA_256\" || sha == \"SHA_384\"");

    const std::string zip = firmware_zip_path(type, device, family);
    PGM_COMMON_ZIP_FILE entry;
    stl_sprintf(entry.name, "%s/%s/%s", device.c_str(), sha.c_str(), file_name.c_str());
    error = PGM_COMMON_ZIP::get_file(zip, entry);
    const std::unique_ptr<uint8_t[]> entry_data(entry.data);
    if (!error.empty()) return nullptr;
    RUROZE_CHECK(entry.data != nullptr, "zip_file.data != NULL");
    RUROZE_CHECK(entry.size > 0, "zip_file.size > 0");
    auto firmware = std::make_unique<unsigned char[]>(entry.size);
    std::memcpy(firmware.get(), entry.data, entry.size);
    size = entry.size;
    return firmware.release();
}
// NOLINTEND(performance-unnecessary-value-param)
