#pragma once

#include <string>

#include "pgm/ruroze/frame/cmd_args.h"
#include "pgm/ruroze/frame/export.h"
#include "ruroze/argument_set.h"

// Applies the host's debug feature, JTAG overrides and firmware source to an argument set that the
// caller has filled otherwise, and resets the message offset and debug level of the process.
// ignore_jtag keeps the two numbers out of the set; the hidden overrides are stored regardless.
void set_standard_argument(RUROZE_TOLVEN_ARG& arg, const std::string& device_pcf, const std::string& family_pcf,
                           bool ignore_jtag, unsigned int jtag_id, unsigned int jtag_mask,
                           std::string cmf_firmware_source, const std::string& if_continue_condition);
