#pragma once

#include <string>

#include "pgm/ruroze/frame/cmd_args.h"
#include "pgm/ruroze/frame/export.h"

// What one assembly is asked to build. A plain record: the creation operations fill it, the family
// assembler reads it (and normalises the two PCF names in place).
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

// Applies the host's debug feature, JTAG overrides and firmware source to an argument set that the
// caller has filled otherwise, and resets the message offset and debug level of the process.
// ignore_jtag keeps the two numbers out of the set; the hidden overrides are stored regardless.
void set_standard_argument(RUROZE_TOLVEN_ARG& arg, const std::string& device_pcf, const std::string& family_pcf,
                           bool ignore_jtag, unsigned int jtag_id, unsigned int jtag_mask,
                           std::string cmf_firmware_source, const std::string& if_continue_condition);
