#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "interface/interface_fixture.h"
#include "pgm/ruroze/assembler/tolven_arg.h"
#include "pgm/ruroze/frame/cmd_args.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using ruroze_test::error_of;
using ::testing::HasSubstr;

class ArgumentSet : public ruroze_test::InterfaceTest {
protected:
    RUROZE_TOLVEN_ARG standard(const std::string& condition, bool ignore_jtag = false, unsigned int jtag_id = 42,
                               const std::string& source = "") {
        RUROZE_TOLVEN_ARG arg;
        set_standard_argument(arg, "kx5", "tolven_family", ignore_jtag, jtag_id, 0x1FFFFFFF, source, condition);
        return arg;
    }
};

TEST_F(ArgumentSet, StartsWithItsDefaults) {
    const RUROZE_TOLVEN_ARG arg;
    EXPECT_EQ(arg.if_continue_condition, "FULL");
    const bool flags[] = {
        arg.write_debug_bitstream, arg.skip_xsd_check, arg.write_auto_xml, arg.customized_xml, arg.rif,
        arg.bypass_firmware_check, arg.write_opn};
    EXPECT_THAT(flags, ::testing::ElementsAre(false, false, false, true, true, false, true));
    EXPECT_EQ(arg.thread_count, 8u);
    EXPECT_EQ(arg.setting_values, nullptr);
    ASSERT_EQ(arg.cmd_args.args.size(), RUROZE_TOLVEN_CMD_ARGS.size());
    for (size_t i = 0; i < RUROZE_TOLVEN_CMD_ARGS.size(); ++i) {
        EXPECT_EQ(arg.cmd_args.args[i].name, RUROZE_TOLVEN_CMD_ARGS[i]);
        EXPECT_FALSE(arg.cmd_args.is_cmd_arg_defined(arg.cmd_args.args[i].name));
    }
}

TEST_F(ArgumentSet, NamesCommandArgumentsExactly) {
    RUROZE_TOLVEN_ARG arg;
    EXPECT_EQ(error_of([&] { arg.cmd_args.set_cmd_arg("JTAGID", "1"); }), "i != args.end()");
    EXPECT_EQ(error_of([&] { arg.cmd_args.set_cmd_arg("", "1"); }), "!arg.empty()");
    arg.cmd_args.set_cmd_arg("jtagid", "1");
    EXPECT_TRUE(arg.cmd_args.is_cmd_arg_defined("jtagid"));
    arg.cmd_args.set_cmd_arg("jtagid", "");
    EXPECT_FALSE(arg.cmd_args.is_cmd_arg_defined("jtagid"));
}

TEST_F(ArgumentSet, TakesDebugSwitchesFromTheDebugFeature) {
    const struct {
        const char* condition;
        const char* feature;
        bool was_on, debug_bitstream, auto_xml, standalone;
    } cases[] = {
        {"FULL", "7", false, true, true, true},
        {"FULL", "4", false, false, false, true},
        {"FULL", "3", false, true, true, false},
        {"", "1", false, true, false, false},
        {"PERIPH|CVP_CAPABLE", "7", false, false, false, false},
        {"HPS_FIRST_HPS_PHASE", "7", false, false, false, false},
        // The mode is never switched off: a clear bit, or a condition that reads no feature, leaves it on.
        {"FULL", "3", true, true, true, true},
        {"PERIPH", "0", true, false, false, true},
    };
    for (const auto& c : cases) {
        RUROZE_SETTING_MGR::set_standalone_exe(c.was_on);
        RUROZE_SETTING_MGR::set_info_offset(5);
        HOST_SETTINGS::set("config", "RUROZE_DEBUG_FEATURE", c.feature);
        HOST_SETTINGS::set("config", "RUROZE_DEBUG_LEVEL", "2");
        const RUROZE_TOLVEN_ARG arg = standard(c.condition);
        EXPECT_EQ(arg.write_debug_bitstream, c.debug_bitstream) << c.condition << " " << c.feature;
        EXPECT_EQ(arg.write_auto_xml, c.auto_xml) << c.condition << " " << c.feature;
        EXPECT_EQ(RUROZE_SETTING_MGR::is_standalone_exe(), c.standalone) << c.condition << " " << c.feature;
        EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), 1u);
        EXPECT_TRUE(RUROZE_SETTING_MGR::is_debug_enable(2));
        EXPECT_FALSE(RUROZE_SETTING_MGR::is_debug_enable(3));
        EXPECT_EQ(arg.device_pcf, "kx5");
        EXPECT_EQ(arg.family_pcf, "tolven_family");
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
}

// The firmware check is bypassed only while the host's timed switch for it is on and not yet lapsed; a
// lapsed switch says so.
TEST_F(ArgumentSet, BypassesTheFirmwareCheckWhileTheTimedSwitchHolds) {
    const struct {
        const char* setting;  // empty: not set
        bool bypass;
        size_t warnings;
    } cases[] = {
        {"", false, 0},         {"ON", true, 0}, {"ON, 0xFFFFFFFF", true, 0}, {"OFF, 0xFFFFFFFF", false, 0},
        {"ON, 1000", false, 1},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::set("ini", "ruroze_bypass_firmware_check", c.setting);
        ruroze_test::MessageSink sink;
        const RUROZE_TOLVEN_ARG arg = standard("FULL");
        EXPECT_EQ(arg.bypass_firmware_check, c.bypass) << c.setting;
        size_t warnings = 0;
        for (const auto& line : sink.lines())
            if (line.text == "A setting has lapsed") ++warnings;
        EXPECT_EQ(warnings, c.warnings) << c.setting;
    }
}

TEST_F(ArgumentSet, StoresJtagTextsUnlessIgnored) {
    const struct {
        bool ignore;
        const char* id_override;
        const char* id;  // empty: undefined
        const char* mask;
    } cases[] = {
        {false, "", "0x0000002A", "0x1FFFFFFF"},
        {true, "", "", ""},
        {true, "0xabc", "0xabc", ""},
        {false, "0xabc", "0xabc", "0x1FFFFFFF"},
    };
    for (const auto& c : cases) {
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_JTAG_ID, c.id_override);
        const RUROZE_TOLVEN_ARG arg = standard("FULL", c.ignore);
        EXPECT_EQ(arg.cmd_args.get_cmd_arg("jtagid"), c.id) << c.ignore << " " << c.id_override;
        EXPECT_EQ(arg.cmd_args.get_cmd_arg("jtagmask"), c.mask) << c.ignore << " " << c.id_override;
    }
}

TEST_F(ArgumentSet, KeepsOnlyAnExistingArchiveOfTheCaller) {
    const std::string archive = std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip";
    const struct {
        const char* what;
        std::string given;
        const char* setting;  // RUROZE_CMF_FIRMWARE_SOURCE
        std::string resolved;
    } cases[] = {
        {"an existing archive", archive, "", archive},
        {"a missing archive", m_dir.file("none.zip"), "", ""},
        {"a missing archive, then the setting", m_dir.file("none.zip"), "PROD", archive},
        {"an official type from the caller", "PROD", "", ""},
        {"an official type from the setting", "", "PROD", archive},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::set("config", "RUROZE_CMF_FIRMWARE_SOURCE", c.setting);
        const RUROZE_TOLVEN_ARG arg = standard("FULL", false, 42, c.given);
        EXPECT_EQ(arg.cmd_args.get_cmd_arg("cmf_firmware_source"), c.resolved) << c.what;
    }
}

}  // namespace
