#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pgm/ruroze/frame/export.h"
#include "ruroze/argument_set.h"

// The command arguments that an assembly accepts, in the order in which its argument set lists them.
inline constexpr std::array<std::string_view, 15> RUROZE_TOLVEN_CMD_ARGS = {
    "firmware_id",         "firmware_version", "hex_firmware_filepath", "jtagid",           "jtagmask",
    "base_jtagid",         "base_jtagmask",    "manifest_pcf_name",     "firmware_comment", "ignore_firmware_in_sof",
    "cmf_firmware_source", "fw_no_jtagid",     "skip_auto_comment",     "indexsize_flags",  "indexsize_aregs",
};

// The names of RUROZE_TOLVEN_CMD_ARGS, as a list to build a RUROZE_CMD_ARG from.
std::vector<std::string> ruroze_tolven_cmd_arg_names();
