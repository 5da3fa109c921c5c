#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "frame/settings_fixture.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::read_file;
using ruroze_test::TempDir;
using ::testing::HasSubstr;

namespace {

// 17 SDM pins, the last one given by the caller.
std::string pins(const std::string& last) {
    std::string text;
    for (int i = 0; i < 16; ++i) text += "pinmux { function: \"NA\" } ";
    return text + "pinmux { " + last + " } ";
}

std::string design_options(const std::string& device_extra = "", const std::string& sdm_extra = "",
                           const std::string& last_pin = "function: \"NA\"", const std::string& vid = "1") {
    const std::string cvp = device_extra.find("cvp_capable") == std::string::npos ? "cvp_capable: false " : "";
    return "device { " + cvp + "configuration_scheme: 2 device_init_clock_hz: 25000000 " + device_extra +
           " sdm { seu_enable: true seu_auto_correction_enable: false " + pins(last_pin) +
           " power_management { vid_mode: " + vid + " } " + sdm_extra + " } } features { id: 0 name: \"base\" }";
}

class SofOptions : public FreshSettings {
protected:
    // The message that the real protobuf compiler encodes from the text.
    PB::OPTIONS encode(const std::string& text) {
        const std::string in = m_dir.file("options.txt"), out = m_dir.file("options.bin");
        std::FILE* file = std::fopen(in.c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
        const std::string command = std::string(RUROZE_PROTOC) + " --proto_path=" + RUROZE_SOURCE_DIR +
                                    " --encode=PB.OPTIONS pgm/h/ruroze_options.proto < " + in + " > " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<unsigned char> bytes = read_file(out);
        PB::OPTIONS options;
        EXPECT_TRUE(options.ParseFromString(std::string(bytes.begin(), bytes.end())));
        return options;
    }
    RUROZE_SOF_DEVICE_INFO features_of(const std::string& text) {
        RUROZE_SOF_DEVICE_INFO info;
        const PB::OPTIONS options = encode(text);
        RUROZE_SOF_HELPER::get_device_info(&options, info);
        return info;
    }
    std::string error_of_features(const std::string& text) {
        RUROZE_SOF_DEVICE_INFO info;
        const PB::OPTIONS options = encode(text);
        return error_of([&] { RUROZE_SOF_HELPER::get_device_info(&options, info); });
    }
    TempDir m_dir;
};

TEST_F(SofOptions, EncodedOptionsGiveTheirFeatures) {
    const RUROZE_SOF_DEVICE_INFO plain = features_of(design_options());
    const auto& bools = plain.feature_info.bool_map.m_map;
    EXPECT_EQ(bools.at("seu"), true);
    EXPECT_EQ(bools.at("seu_auto_correction"), false);
    EXPECT_EQ(bools.at("cvp_capable"), false);
    EXPECT_EQ(bools.at("hps_present"), false);
    EXPECT_EQ(bools.at("asic"), false);
    EXPECT_EQ(bools.at("sof_option_encryption"), false);
    EXPECT_EQ(bools.at("remote_update"), false);
    EXPECT_EQ(bools.count("fault_injection"), 0u);
    EXPECT_EQ(plain.feature_info.dword_map.m_map.at("prog_mode"), 20u);
    EXPECT_EQ(plain.feature_info.dword_map.m_map.at("rsu_max_retry"), 1u);
    EXPECT_EQ(plain.feature_info.enum_map.m_map.at("hps_config_order"), PGM_RUROZE_GENERIC_ENUM_INVALID);
    EXPECT_EQ(plain.feature_info.bytes_map.m_map.count("device_design_zky"), 0u);
    EXPECT_TRUE(plain.error_info.msg.empty());

    const RUROZE_SOF_DEVICE_INFO full = features_of(design_options(
        "asic: true signing_key_chain: \"zky\" hps { hps_present: true hps_ddr_present: false config_order: 2 "
        "hps_dap_split_mode: 2 }",
        "fault_injection: false encryption: true remote_update_max_retry: 3", "function: \"nLOADFACTORY\""));
    const auto& on = full.feature_info.bool_map.m_map;
    EXPECT_EQ(on.at("asic"), true);
    EXPECT_EQ(on.at("hps_present"), true);
    EXPECT_EQ(on.at("sof_option_encryption"), true);
    EXPECT_EQ(on.at("remote_update"), true);
    EXPECT_EQ(on.at("fault_injection"), false);
    EXPECT_EQ(full.feature_info.enum_map.m_map.at("hps_config_order"), 3);
    EXPECT_EQ(full.feature_info.enum_map.m_map.at("hps_dap_split_mode"), 20);
    EXPECT_EQ(full.feature_info.dword_map.m_map.at("rsu_max_retry"), 3u);
    EXPECT_EQ(full.feature_info.bytes_map.m_map.at("device_design_zky"), (std::vector<unsigned char>{'z', 'k', 'y'}));
}

TEST_F(SofOptions, SchemesMapToProgrammingModes) {
    const uint32_t expected[] = {7, 13, 20, 21, 22, 13};
    for (uint32_t scheme = 0; scheme < 6; ++scheme) {
        std::string text = design_options();
        text.replace(text.find("configuration_scheme: 2"), 23, "configuration_scheme: " + std::to_string(scheme));
        EXPECT_EQ(features_of(text).feature_info.dword_map.m_map.at("prog_mode"), expected[scheme]) << scheme;
    }
}

TEST_F(SofOptions, AVidPartWithoutPowerManagementIsRecorded) {
    const RUROZE_SOF_DEVICE_INFO info = features_of(design_options("", "", "function: \"NA\"", "2"));
    EXPECT_TRUE(info.error_info.error_flag);
    EXPECT_EQ(info.error_info.reason_type, 5);
    EXPECT_EQ(info.error_info.reason, "incomplete");
    EXPECT_EQ(info.error_info.msg.size(), 200u);
    EXPECT_THAT(info.error_info.msg, HasSubstr("Power management settings are not set up appropriately on VID part."));
}

// Out-of-range numbers reach the checks, since the encoder keeps them.
TEST_F(SofOptions, RefusesBrokenOptions) {
    const std::string scheme_six = [] {
        std::string text = design_options();
        text.replace(text.find("configuration_scheme: 2"), 23, "configuration_scheme: 6");
        return text;
    }();
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"no device", "features { id: 0 name: \"x\" }", "option_data->has_device()"},
        {"scheme 6", scheme_six, "Unknown Configuration Scheme in SOF option data"},
        {"config order 3",
         design_options("hps { hps_present: true hps_ddr_present: true config_order: 3 hps_dap_split_mode: 0 }"),
         "option_data->device().hps().config_order() == ::PB::OPTIONS_HPS_CONFIG_ORDER_HPS_BY_FPGA"},
        {"dap split 3",
         design_options("hps { hps_present: true hps_ddr_present: true config_order: 0 hps_dap_split_mode: 3 }"),
         "option_data->device().hps().hps_dap_split_mode() == ::PB::OPTIONS_HPS_HPS_DAP_USE_HPS_PINS"},
        {"hps without its order",
         design_options("hps { hps_present: true hps_ddr_present: true hps_dap_split_mode: 0 }"),
         "option_data->device().hps().has_config_order()"},
        {"16 pins",
         [] {
             std::string text = design_options();
             text.erase(text.find("pinmux"), std::string("pinmux { function: \"NA\" } ").size());
             return text;
         }(),
         "option_data->device().sdm().pinmux_size() == 17"},
        {"empty key chain", design_options("signing_key_chain: \"\""), "zky.size()"},
        {"cvp without a tile entry", design_options("cvp_capable: true"), "found"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of_features(c.text), c.error) << c.what;
    EXPECT_EQ(error_of([] {
                  RUROZE_SOF_DEVICE_INFO info;
                  RUROZE_SOF_HELPER::get_device_info(static_cast<const PB::OPTIONS*>(nullptr), info);
              }),
              "option_data != NULL");
}

TEST_F(SofOptions, ACvpEntryWithoutATileNeedsNoHash) {
    const RUROZE_SOF_DEVICE_INFO info =
        features_of(design_options("cvp_capable: true") +
                    " sectors { type: 0 x0: 0 x1: 0 } sectors { type: 1 x0: 0 x1: 0 is_tile: false }");
    EXPECT_EQ(info.feature_info.bool_map.m_map.at("cvp_capable"), false);
}

}  // namespace
