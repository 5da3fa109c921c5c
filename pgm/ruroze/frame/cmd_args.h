#pragma once

#include <array>
#include <string_view>

// The command arguments that an assembly accepts, in the order in which its argument set lists them.
inline constexpr std::array<std::string_view, 15> RUROZE_TOLVEN_CMD_ARGS = {
    "firmware_id",         "firmware_version", "hex_firmware_filepath", "jtagid",           "jtagmask",
    "base_jtagid",         "base_jtagmask",    "manifest_pcf_name",     "firmware_comment", "ignore_firmware_in_sof",
    "cmf_firmware_source", "fw_no_jtagid",     "skip_auto_comment",     "indexsize_flags",  "indexsize_aregs",
};

#include <string>
#include <vector>

#include "pgm/ruroze/frame/export.h"

struct RUROZE_EXPORT RUROZE_CMD_ARG_PAIR {
    std::string name;
    std::string value;
};

// The command arguments of one assembly: every name the library knows, in list order, each value
// empty until the host sets it. A value counts as defined when it is not empty. Asking for a name
// that is not in the list is a programming error, not an absent argument.
class RUROZE_EXPORT RUROZE_CMD_ARG {
public:
    RUROZE_CMD_ARG();

    // Sets the value of a name of the list; another name is an internal error.
    void set_cmd_arg(const std::string& arg, const std::string& value);
    std::string get_cmd_arg(const std::string& arg) const;
    bool is_cmd_arg_defined(const std::string& arg) const;

    std::vector<RUROZE_CMD_ARG_PAIR> args;

private:
    size_t index_of(const std::string& arg) const;
};
