#pragma once

#include <array>
#include <string_view>

// The command arguments that an assembly accepts, in the order in which its argument set lists them.
inline constexpr std::array<std::string_view, 15> RUROZE_TOLVEN_CMD_ARGS = {
    "firmware_id",         "firmware_version", "hex_firmware_filepath", "jtagid",           "jtagmask",
    "base_jtagid",         "base_jtagmask",    "manifest_pcf_name",     "firmware_comment", "ignore_firmware_in_sof",
    "cmf_firmware_source", "fw_no_jtagid",     "skip_auto_comment",     "indexsize_flags",  "indexsize_aregs",
};
