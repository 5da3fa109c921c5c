#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ruroze/export.h"

// The argument set of one assembly, which RUROZE_FAMILY_MANAGER::create_family_assembler takes.

// One command argument: its name and its text value.
struct RUROZE_CMD_ARG_PAIR {
    std::string name;
    std::string value;
};

// Named text arguments of an assembly. The names and their order are fixed when it is made; only the
// values change. An argument is defined when its value is not empty. Asking for a name the list does
// not hold is a programming error, not an absent argument: an internal error through assertion.
class RUROZE_EXPORT RUROZE_CMD_ARG {
public:
    // One pair per name, each with an empty value.
    explicit RUROZE_CMD_ARG(const std::vector<std::string>& names);

    void set_cmd_arg(const std::string& arg, const std::string& value);
    std::string get_cmd_arg(const std::string& arg) const;
    bool is_cmd_arg_defined(const std::string& arg) const;

    std::vector<RUROZE_CMD_ARG_PAIR> args;

private:
    RUROZE_HIDDEN size_t position(const std::string& arg) const;
};

// What one assembly is asked to build. A plain record: the creation operations fill it, the family
// assembler reads it (and normalises the two PCF names in place). The constructor gives the command
// arguments of an assembly (firmware_id, firmware_version, hex_firmware_filepath, jtagid, jtagmask,
// base_jtagid, base_jtagmask, manifest_pcf_name, firmware_comment, ignore_firmware_in_sof,
// cmf_firmware_source, fw_no_jtagid, skip_auto_comment, indexsize_flags, indexsize_aregs), all empty.
struct RUROZE_EXPORT RUROZE_TOLVEN_ARG {
    RUROZE_TOLVEN_ARG();

    std::string device_pcf;
    std::string family_pcf;  // the family name, with or without "_family"
    std::string xml_file;    // the assembler description
    std::string output;      // also names the debug dump and the expanded description
    std::string if_continue_condition = "FULL";
    std::string if_skip_condition;          // "|"-separated condition names
    std::string extra_condition;            // "|"-separated condition names
    std::string default_value_replacement;  // "|"-separated KEY=VALUE pairs for the description parser
    bool write_debug_bitstream = false;     // bit 0 of the debug feature
    bool skip_xsd_check = false;
    bool write_auto_xml = false;  // bit 1 of the debug feature
    bool customized_xml = true;   // the description is not the programmer's own
    bool rif = true;
    bool bypass_firmware_check = false;
    bool write_opn = true;
    unsigned int thread_count = 8;
    const std::string* setting_values = nullptr;  // one override per SETTINGS attribute; not owned
    RUROZE_CMD_ARG cmd_args;
};
