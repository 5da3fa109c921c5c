#include "host/common/pgm_common_string.h"
#include "host/pof/pof.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_helper.h"

namespace {

constexpr size_t DESIGN_HASH_SIZE = 32;
constexpr uint32_t TILE_CHIPLET_ENTRY = 1;
constexpr int SDM_PIN_COUNT = 17;
constexpr uint32_t DEFAULT_RSU_MAX_RETRY = 1;

// Programming-mode code of each configuration scheme; schemes 1 and 5 share one.
constexpr uint32_t PROG_MODE_OF_SCHEME[] = {7, 13, 20, 21, 22, 13};

constexpr PGM_RUROZE_GENERIC_ENUM_TYPE CONFIG_ORDER_CODES[] = {
    PGM_RUROZE_GENERIC_ENUM_TYPE(1), PGM_RUROZE_GENERIC_ENUM_TYPE(2), PGM_RUROZE_GENERIC_ENUM_TYPE(3)};
constexpr PGM_RUROZE_GENERIC_ENUM_TYPE DAP_SPLIT_CODES[] = {
    PGM_RUROZE_GENERIC_ENUM_TYPE(18), PGM_RUROZE_GENERIC_ENUM_TYPE(19), PGM_RUROZE_GENERIC_ENUM_TYPE(20)};

constexpr PGM_RUROZE_GENERIC_ENUM_TYPE INCOMPLETE_POWER_MANAGEMENT = PGM_RUROZE_GENERIC_ENUM_TYPE(5);
constexpr const char* VID_MESSAGE =
    "Power management settings are not set up appropriately on VID part. For more details, refer to targeted "
    "device's Power Management User Guide or check for Zorvane Forge software compilation warning(s).";

// CvP needs the tile entry at 0,0 to name a known tile whose state and compatibility are both 0.
bool cvp_capable(const PB::OPTIONS& options) {
    const PB::OPTIONS_SECTOR* found = nullptr;
    for (const PB::OPTIONS_SECTOR& sector : options.sectors()) {
        RUROZE_CHECK(sector.has_type() && sector.has_x0() && sector.has_x1(),
                     "sector.has_type() && sector.has_x0() && sector.has_x1()");
        if (sector.type() == TILE_CHIPLET_ENTRY && sector.x0() == 0 && sector.x1() == 0) {
            found = &sector;
            break;
        }
    }
    RUROZE_CHECK(found != nullptr, "found");
    if (!found->is_tile()) return false;
    uint32_t type = 0, fbgen_type = 0, variant = 0, mask = 0;
    RUROZE_COMMON_DEV::get_die_info(found->tile_type(), type, fbgen_type, variant, mask, "");
    if (found->state() != 0 || found->compatibility() != 0) return false;
    RUROZE_CHECK(options.device().has_cvp_hash(), "option_data->device().has_cvp_hash()");
    return true;
}

bool remote_update(const PB::OPTIONS_SDM& sdm) {
    for (const PB::OPTIONS_PIN& pin : sdm.pinmux()) {
        if (!pin.has_function()) continue;
        if (PGM_COMMON::compare_string(pin.function(), "LOADFACTORY", false) ||
            PGM_COMMON::compare_string(pin.function(), "nLOADFACTORY", false))
            return true;
    }
    return false;
}

void hps_features(const PB::OPTIONS_HPS& hps, RUROZE_SOF_FEATURE_INFO& features) {
    RUROZE_CHECK(hps.has_hps_present(), "option_data->device().hps().has_hps_present()");
    RUROZE_CHECK(hps.has_hps_ddr_present(), "option_data->device().hps().has_hps_ddr_present()");
    RUROZE_CHECK(hps.has_config_order(), "option_data->device().hps().has_config_order()");
    RUROZE_CHECK(hps.has_hps_dap_split_mode(), "option_data->device().hps().has_hps_dap_split_mode()");
    features.bool_map.set_value("hps_present", hps.hps_present(), true);
    RUROZE_CHECK(hps.config_order() <= PB::OPTIONS_HPS_CONFIG_ORDER_HPS_BY_FPGA,
                 "option_data->device().hps().config_order() == ::PB::OPTIONS_HPS_CONFIG_ORDER_HPS_BY_FPGA");
    features.enum_map.set_value("hps_config_order", CONFIG_ORDER_CODES[hps.config_order()], true);
    RUROZE_CHECK(hps.hps_dap_split_mode() <= PB::OPTIONS_HPS_HPS_DAP_USE_HPS_PINS,
                 "option_data->device().hps().hps_dap_split_mode() == ::PB::OPTIONS_HPS_HPS_DAP_USE_HPS_PINS");
    features.enum_map.set_value("hps_dap_split_mode", DAP_SPLIT_CODES[hps.hps_dap_split_mode()], true);
}

void record_vid_problem(const PB::OPTIONS_SDM& sdm, RUROZE_SOF_ERROR_INFO& error) {
    RUROZE_CHECK(sdm.has_power_management() && sdm.power_management().has_vid_mode(),
                 "option_data->device().sdm().has_power_management() && "
                 "option_data->device().sdm().power_management().has_vid_mode()");
    error.incomplete_power_management =
        sdm.power_management().vid_mode() == PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE_ON_VID_PART;
    if (!error.incomplete_power_management) return;
    // Assigned directly: this problem replaces whatever was recorded before.
    error.reason_type = INCOMPLETE_POWER_MANAGEMENT;
    error.reason = "incomplete";
    error.msg = VID_MESSAGE;
}

}  // namespace

void RUROZE_SOF_HELPER::get_device_info(const POF_ISECTORS* sectors, RUROZE_SOF_DEVICE_INFO& info) {
    RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
    info.feature_info.dword_map.set_value("crc", sectors->get_hash()->get_crc(), true);
    info.feature_info.dword_map.set_value("jtag_user_code", sectors->get_jtag_user_code(), true);
    const std::string& design_hash = sectors->get_design_hash();
    if (design_hash.empty()) return;
    RUROZE_CHECK(design_hash.size() == 16 || design_hash.size() == 32,
                 "design_hash.size() == 16 || design_hash.size() == 32");
    std::vector<unsigned char> padded(design_hash.begin(), design_hash.end());
    padded.resize(DESIGN_HASH_SIZE, 0);
    info.feature_info.bytes_map.set_value("design_hash", padded, true);
}

void RUROZE_SOF_HELPER::get_device_info(const PB::OPTIONS* option_data, RUROZE_SOF_DEVICE_INFO& info) {
    RUROZE_CHECK(option_data != nullptr, "option_data != NULL");
    RUROZE_CHECK(option_data->has_device(), "option_data->has_device()");
    RUROZE_SOF_FEATURE_INFO& features = info.feature_info;
    for (const char* name : {"cvp_capable", "hps_present", "sof_option_encryption", "asic"})
        features.bool_map.set_value(name, false, true);
    features.enum_map.set_value("hps_config_order", PGM_RUROZE_GENERIC_ENUM_INVALID, true);
    features.enum_map.set_value("hps_dap_split_mode", PGM_RUROZE_GENERIC_ENUM_INVALID, true);

    const PB::OPTIONS_DEVICE& device = option_data->device();
    RUROZE_CHECK(device.has_cvp_capable(), "option_data->device().has_cvp_capable()");
    RUROZE_CHECK(device.has_sdm(), "option_data->device().has_sdm()");
    const PB::OPTIONS_SDM& sdm = device.sdm();
    RUROZE_CHECK(sdm.has_seu_enable(), "option_data->device().sdm().has_seu_enable()");
    RUROZE_CHECK(sdm.has_seu_auto_correction_enable(), "option_data->device().sdm().has_seu_auto_correction_enable()");
    features.bool_map.set_value("seu", sdm.seu_enable(), true);
    features.bool_map.set_value("seu_auto_correction", sdm.seu_auto_correction_enable(), true);
    if (device.cvp_capable() && cvp_capable(*option_data)) features.bool_map.set_value("cvp_capable", true, true);

    RUROZE_CHECK(device.has_configuration_scheme(), "option_data->device().has_configuration_scheme()");
    RUROZE_CHECK(device.configuration_scheme() < std::size(PROG_MODE_OF_SCHEME),
                 "Unknown Configuration Scheme in SOF option data");
    features.dword_map.set_value("prog_mode", PROG_MODE_OF_SCHEME[device.configuration_scheme()], true);

    record_vid_problem(sdm, info.error_info);
    if (sdm.has_fault_injection()) features.bool_map.set_value("fault_injection", sdm.fault_injection(), true);
    RUROZE_CHECK(sdm.pinmux_size() == SDM_PIN_COUNT, "option_data->device().sdm().pinmux_size() == 17");
    features.bool_map.set_value("remote_update", remote_update(sdm), true);
    if (device.has_hps()) hps_features(device.hps(), features);
    if (sdm.has_encryption() && sdm.encryption()) features.bool_map.set_value("sof_option_encryption", true, true);
    if (device.has_asic() && device.asic()) features.bool_map.set_value("asic", true, true);
    if (device.has_signing_key_chain()) {
        const std::string& zky = device.signing_key_chain();
        RUROZE_CHECK(zky.size(), "zky.size()");
        features.bytes_map.set_value("device_design_zky", std::vector<unsigned char>(zky.begin(), zky.end()), true);
    }
    features.dword_map.set_value(
        "rsu_max_retry", sdm.has_remote_update_max_retry() ? sdm.remote_update_max_retry() : DEFAULT_RSU_MAX_RETRY,
        true);
}
