#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/security/pgm_common_security.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"

namespace {

constexpr const char* UNKNOWN_FIRMWARE = "Unknown Firmware";

// The official firmware: the CMF image of every device and the firmware that descriptions name.
const std::vector<std::string> OFFICIAL_FIRMWARE_NAMES = {
    "main.cmf",  "lsm_pr.fw", "lsm.fw", "aib.fw", "salto.fw", "salto_cal.fw", "salto3_spico.fw", "salto3_serdes.fw",
    "io.fw",     "uib.fw",    "dib.fw",
};

// The SHA-256 of each official name, as the assembler writes it after "NameHash:", with the name
// in the host's encoded form. Encoding is slow by design, so the table is made on first use.
const std::map<std::string, std::string>& hashname_map() {
    static const std::map<std::string, std::string> M_RUROZE_FIRMWARE_HASHNAME_MAP = [] {
        std::map<std::string, std::string> table;
        for (const auto& name : OFFICIAL_FIRMWARE_NAMES) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
            table.emplace(RUROZE_COMMON::get_block_sha256_string(bytes, static_cast<uint32_t>(name.size()), true),
                          PGM_COMMON_SECURITY::encode_string_data_string(name));
        }
        return table;
    }();
    return M_RUROZE_FIRMWARE_HASHNAME_MAP;
}

const std::vector<RUROZE_DEVICE_ID_MAPPING>& family_devices(const std::string& family) {
    const auto found = M_BITSTREAM_FIRMWARE_UPDATER_DATABASE.find(family);
    RUROZE_CHECK(found != M_BITSTREAM_FIRMWARE_UPDATER_DATABASE.end(),
                 "i != M_BITSTREAM_FIRMWARE_UPDATER_DATABASE.end()");
    return found->second;
}

// The IDCODE bits that name the part, the manufacturer and the low version bit (kx5 and its revision B
// differ there); the two wider masks take more of the version in.
constexpr uint32_t REVISION_MASK = 0x1FFFFFFF;
constexpr uint32_t WIDE_MASK = 0x3FFFFFFF;
constexpr uint32_t WIDEST_MASK = 0x7FFFFFFF;

}  // namespace

// The JTAG identities of the devices that the firmware updater knows, in lookup order.
const std::map<std::string, std::vector<RUROZE_DEVICE_ID_MAPPING>> M_BITSTREAM_FIRMWARE_UPDATER_DATABASE = {
    {"tolven",
     {{"kx7", 0x034710DD, REVISION_MASK},
      {"kx5", 0x034510DD, REVISION_MASK},
      {"kx5revb", 0x134510DD, REVISION_MASK},
      {"kx6_4", 0x034610DD, WIDE_MASK},
      {"kx4", 0x034410DD, WIDE_MASK},
      {"kx2", 0x034210DD, WIDE_MASK},
      {"kx1", 0x034110DD, WIDEST_MASK},
      {"kx0", 0x034010DD, WIDEST_MASK}}},
    {"riverstone", {{"rq6", 0x036610DD, REVISION_MASK}}},
};

const std::vector<std::string>& RUROZE_COMMON_FIRMWARE::official_firmware_names() { return OFFICIAL_FIRMWARE_NAMES; }

std::string RUROZE_COMMON_FIRMWARE::get_firmware_from_hashname(const std::string& hashname) {
    const auto& table = hashname_map();
    const auto found = table.find(hashname);
    if (found == table.end()) return UNKNOWN_FIRMWARE;
    const std::string name = PGM_COMMON_SECURITY::decode_string_data_string(found->second);
    return name.empty() ? UNKNOWN_FIRMWARE : name;
}

std::string RUROZE_COMMON_FIRMWARE::get_device(const std::string& family, uint32_t jtagid, uint32_t mask,
                                               bool use_table_mask, bool allow_missing) {
    for (const auto& row : family_devices(family)) {
        const uint32_t compare_mask = use_table_mask ? row.mask : mask;
        if (((row.id ^ jtagid) & compare_mask) == 0) return row.device;
    }
    RUROZE_CHECKF(allow_missing, "Fail to get_device() for JTAGID of 0x%08X", jtagid);
    return "";
}

uint32_t RUROZE_COMMON_FIRMWARE::get_jtagid(const std::string& family, const std::string& device) {
    for (const auto& row : family_devices(family)) {
        if (!PGM_COMMON::compare_string(row.device, device, false)) continue;
        RUROZE_CHECKF(row.id != 0, "Fail to get_jtagid() for device %s", device.c_str());
        return row.id;
    }
    RUROZE_FAILF("Fail to get_jtagid() for device %s", device.c_str());
}
