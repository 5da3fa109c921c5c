#include "pgm/ruroze/assembler/tolven_arg.h"

#include <cstdio>

#include "host/common/pgm_common_string.h"
#include "host/fio/fio_file_system.h"
#include "host/settings/cfg.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

std::vector<std::string> checked_cmd_arg_names() {
    auto arg_strings = ruroze_tolven_cmd_arg_names();
    RUROZE_CHECK(arg_strings.size() > 0, "arg_strings.size() > 0");
    return arg_strings;
}

// Bits of the debug feature.
constexpr int DEBUG_FEATURE_DEBUG_BITSTREAM = 0x1;
constexpr int DEBUG_FEATURE_AUTO_XML = 0x2;
constexpr int DEBUG_FEATURE_STANDALONE = 0x4;

// Peripheral and HPS-first phase bitstreams never carry debug output.
int debug_feature(const std::string& condition) {
    if (condition.rfind("PERIPH", 0) == 0 || condition == "HPS_FIRST_HPS_PHASE") return 0;
    const int hidden = PGM_COMMON_INI::get_encrypted_integer(PGM_COMMON_INI_DUMMY_INTEGER_DEBUG_FEATURE, 0);
    if (hidden != 0) return hidden;
    return cfg_get_int_value("RUROZE_DEBUG_FEATURE", 0);
}

// A caller's source counts only as an existing archive; otherwise the host's settings decide.
std::string firmware_source(std::string given) {
    if (!given.empty() && (PGM_COMMON::match_extension(given, {".zip"}) == 0 || !FIO_FILE_SYSTEM::exists(given)))
        given.clear();
    if (given.empty()) given = RUROZE_COMMON_FIRMWARE::get_configured_firmware_source();
    return given;
}

std::string jtag_text(unsigned int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

}  // namespace

RUROZE_TOLVEN_ARG::RUROZE_TOLVEN_ARG() : cmd_args(checked_cmd_arg_names()) {}

void set_standard_argument(RUROZE_TOLVEN_ARG& arg, const std::string& device_pcf, const std::string& family_pcf,
                           bool ignore_jtag, unsigned int jtag_id, unsigned int jtag_mask,
                           std::string cmf_firmware_source, const std::string& if_continue_condition) {
    const int feature = debug_feature(if_continue_condition);
    const std::string id_override = PGM_COMMON_INI::get_encrypted_string(PGM_COMMON_INI_DUMMY_STRING_JTAG_ID);
    const std::string mask_override = PGM_COMMON_INI::get_encrypted_string(PGM_COMMON_INI_DUMMY_STRING_JTAG_MASK);
    const std::string source = firmware_source(std::move(cmf_firmware_source));

    arg.device_pcf = device_pcf;
    arg.family_pcf = family_pcf;
    arg.write_debug_bitstream = (feature & DEBUG_FEATURE_DEBUG_BITSTREAM) != 0;
    arg.write_auto_xml = (feature & DEBUG_FEATURE_AUTO_XML) != 0;
    arg.bypass_firmware_check = PGM_COMMON_INI::get_encrypted_timing_boolean(
        PGM_COMMON_INI_DUMMY_TIMING_BOOLEAN_BYPASS_FIRMWARE_CHECK, false, true, true, nullptr, nullptr);

    if ((feature & DEBUG_FEATURE_STANDALONE) != 0) RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(1);
    RUROZE_SETTING_MGR::set_debug_level(cfg_get_int_value("RUROZE_DEBUG_LEVEL", 0));

    if (!id_override.empty())
        arg.cmd_args.set_cmd_arg("jtagid", id_override);
    else if (!ignore_jtag)
        arg.cmd_args.set_cmd_arg("jtagid", jtag_text(jtag_id));
    if (!mask_override.empty())
        arg.cmd_args.set_cmd_arg("jtagmask", mask_override);
    else if (!ignore_jtag)
        arg.cmd_args.set_cmd_arg("jtagmask", jtag_text(jtag_mask));
    arg.cmd_args.set_cmd_arg("cmf_firmware_source",
                             RUROZE_COMMON_FIRMWARE::get_cmf_firmware_source(
                                 source, device_pcf, RUROZE_COMMON_DEV::simplify_family_name(family_pcf), true));
}
