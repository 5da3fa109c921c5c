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

    const std::string every_feature = design_options(
        "asic: true signing_key_chain: \"zky\" hps { hps_present: true hps_ddr_present: false config_order: 2 "
        "hps_dap_split_mode: 2 }",
        "fault_injection: false encryption: true remote_update_max_retry: 3", "function: \"nLOADFACTORY\"");
    const RUROZE_SOF_DEVICE_INFO full = features_of(every_feature);
    // Taken a second time into the same information, each feature replaces its earlier value.
    RUROZE_SOF_DEVICE_INFO twice = full;
    const PB::OPTIONS again = encode(every_feature);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_device_info(&again, twice); }), "");
    EXPECT_EQ(twice.feature_info.bool_map.m_map, full.feature_info.bool_map.m_map);
    EXPECT_EQ(twice.feature_info.bytes_map.m_map, full.feature_info.bytes_map.m_map);
    EXPECT_EQ(twice.feature_info.dword_map.m_map, full.feature_info.dword_map.m_map);
    EXPECT_EQ(twice.feature_info.enum_map.m_map, full.feature_info.enum_map.m_map);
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
    EXPECT_TRUE(info.error_info.incomplete_power_management);
    EXPECT_EQ(info.error_info.reason_type, 5);
    EXPECT_EQ(info.error_info.reason, "incomplete");
    EXPECT_EQ(info.error_info.msg.size(), 200u);
    EXPECT_THAT(info.error_info.msg, HasSubstr("Power management settings are not set up appropriately on VID part."));
}

// A tile entry at 0,0 for the sample device's tile type, with its state and compatibility words.
std::string cvp_tile(uint32_t state, uint32_t compatibility) {
    return " sectors { type: 1 x0: 0 x1: 0 tile_type: \"T1100A\" is_tile: true state: " + std::to_string(state) +
           " compatibility: " + std::to_string(compatibility) + " }";
}

// Out-of-range numbers reach the checks, since the encoder keeps them.
TEST_F(SofOptions, RefusesBrokenOptions) {
    const auto without = [](const std::string& piece) {
        std::string text = design_options();
        text.erase(text.find(piece), piece.size());
        return text;
    };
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
        {"no CvP flag", without("cvp_capable: false "), "option_data->device().has_cvp_capable()"},
        {"no SDM", "device { cvp_capable: false configuration_scheme: 2 }", "option_data->device().has_sdm()"},
        {"no SEU switch", without("seu_enable: true "), "option_data->device().sdm().has_seu_enable()"},
        {"no SEU correction switch", without("seu_auto_correction_enable: false "),
         "option_data->device().sdm().has_seu_auto_correction_enable()"},
        {"no scheme", without("configuration_scheme: 2 "), "option_data->device().has_configuration_scheme()"},
        {"no VID mode", without("vid_mode: 1 "),
         "option_data->device().sdm().has_power_management() && "
         "option_data->device().sdm().power_management().has_vid_mode()"},
        {"hps without its presence",
         design_options("hps { hps_ddr_present: true config_order: 0 hps_dap_split_mode: 0 }"),
         "option_data->device().hps().has_hps_present()"},
        {"hps without its memory", design_options("hps { hps_present: true config_order: 0 hps_dap_split_mode: 0 }"),
         "option_data->device().hps().has_hps_ddr_present()"},
        {"hps without its DAP split", design_options("hps { hps_present: true hps_ddr_present: true config_order: 0 }"),
         "option_data->device().hps().has_hps_dap_split_mode()"},
        {"a sector entry without its column", design_options("cvp_capable: true") + " sectors { type: 0 x0: 0 }",
         "sector.has_type() && sector.has_x0() && sector.has_x1()"},
        {"a CvP tile without the CvP hash", design_options("cvp_capable: true") + cvp_tile(0, 0),
         "option_data->device().has_cvp_hash()"},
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

TEST_F(SofOptions, CvpNeedsTheFirstTileEntryAtTheOriginInItsPlainState) {
    const std::string hash = " cvp_hash: \"" + std::string(64, 'a') + "\"";
    const struct {
        const char* what;
        std::string text;
        bool capable;
    } cases[] = {
        {"plain tile", design_options("cvp_capable: true" + hash) + cvp_tile(0, 0), true},
        {"a tile in another state", design_options("cvp_capable: true" + hash) + cvp_tile(1, 0), false},
        {"a tile of another compatibility", design_options("cvp_capable: true" + hash) + cvp_tile(0, 2), false},
        {"entries after the tile are not read",
         design_options("cvp_capable: true" + hash) + cvp_tile(0, 0) + " sectors { type: 0 }", true},
        {"an earlier entry elsewhere",
         design_options("cvp_capable: true" + hash) + " sectors { type: 1 x0: 1 x1: 0 is_tile: false }" +
             cvp_tile(0, 0),
         true},
        {"no CvP: the entries are not read", design_options() + " sectors { type: 0 }", false},
    };
    for (const auto& c : cases) {
        const RUROZE_SOF_DEVICE_INFO info = features_of(c.text);
        EXPECT_EQ(info.feature_info.bool_map.m_map.at("cvp_capable"), c.capable) << c.what;
    }
}

TEST_F(SofOptions, ACvpEntryWithoutATileNeedsNoHash) {
    const RUROZE_SOF_DEVICE_INFO info =
        features_of(design_options("cvp_capable: true") +
                    " sectors { type: 0 x0: 0 x1: 0 } sectors { type: 1 x0: 0 x1: 0 is_tile: false }");
    EXPECT_EQ(info.feature_info.bool_map.m_map.at("cvp_capable"), false);
}

}  // namespace
