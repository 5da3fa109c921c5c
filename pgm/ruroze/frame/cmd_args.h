#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pgm/ruroze/frame/export.h"

// The command arguments that an assembly accepts, in the order in which its argument set lists them.
inline constexpr std::array<std::string_view, 15> RUROZE_TOLVEN_CMD_ARGS = {
    "firmware_id",         "firmware_version", "hex_firmware_filepath", "jtagid",           "jtagmask",
    "base_jtagid",         "base_jtagmask",    "manifest_pcf_name",     "firmware_comment", "ignore_firmware_in_sof",
    "cmf_firmware_source", "fw_no_jtagid",     "skip_auto_comment",     "indexsize_flags",  "indexsize_aregs",
};

struct RUROZE_EXPORT RUROZE_CMD_ARG_PAIR {
    std::string name;
    std::string value;
};

// Named text arguments of an assembly. The names and their order are fixed when it is made; only the
// values change. An argument is defined when its value is not empty. Asking for a name the list does
// not hold is a programming error, not an absent argument.
class RUROZE_EXPORT RUROZE_CMD_ARG {
public:
    // One pair per name, each with an empty value.
    explicit RUROZE_CMD_ARG(const std::vector<std::string>& names);

    void set_cmd_arg(const std::string& arg, const std::string& value);
    std::string get_cmd_arg(const std::string& arg) const;
    bool is_cmd_arg_defined(const std::string& arg) const;

    std::vector<RUROZE_CMD_ARG_PAIR> args;

private:
    size_t position(const std::string& arg) const;
};

// The names of RUROZE_TOLVEN_CMD_ARGS, as a list to build a RUROZE_CMD_ARG from.
std::vector<std::string> ruroze_tolven_cmd_arg_names();
