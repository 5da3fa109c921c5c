#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "frame/settings_fixture.h"
#include "host/pof/pof.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_helper.h"
#include "support/support.h"

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

class SofChecks : public FreshSettings {};

std::string creator(const std::string& release, int build, const std::string& tail = "") {
    return "Zorvane Forge Version " + release + " Build " + std::to_string(build) + " 10/04/2025 " + tail;
}

RUROZE_SOF_ERROR_INFO checked(const std::string& text, const std::string& file, const std::string& family = "tolven") {
    RUROZE_SOF_ERROR_INFO error;
    RUROZE_SOF_HELPER::check_build_version(text, file, family, error);
    return error;
}

TEST_F(SofChecks, BuildVersionsAgainstTheTable) {
    const struct {
        const char* what;
        std::string creator;
        const char* file;
        bool incompatible;
    } cases[] = {
        {"17.1.0 build 107", creator("17.1.0", 107), "a.sof", true},
        {"17.1.0 build 108", creator("17.1.0", 108), "a.sof", false},
        {"release before build", creator("17.2.0", 5), "a.sof", false},
        {"older release", creator("16.9.0", 4000), "a.sof", true},
        {"update never matters", creator("17.1.9", 107), "a.sof", true},
        {"pmsf at the first site", creator("17.0.0", 29, "SJ Pro Edition"), "a.pmsf", false},
        {"pmsf at no site", creator("17.0.0", 29), "a.pmsf", false},
        {"pmsf at the second site", creator("17.0.0", 29, "SC Pro Edition"), "a.pmsf", true},
        {"the later site decides", creator("17.0.0", 29, "SC then SJ edition"), "a.pmsf", false},
        {"patches removed first", "Zorvane Forge Version 17.1.0 Patches 0.01 Build 108 10/04/2025 SJ", "a.sof", false},
        {"minor with ir", creator("17.1ir2.0", 107), "a.sof", true},
        {"two-part release", creator("17.1", 1), "a.sof", false},
        {"another tool", "Other Tool Version 1.0.0 Build 1 01/01/2020", "a.sof", false},
        {"no date", "Zorvane Forge Version 17.1.0 Build 1", "a.sof", false},
        {"dmsf meets no row", creator("1.0.0", 1), "a.dmsf", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checked(c.creator, c.file).reason == "incompatible", c.incompatible) << c.what;

    const RUROZE_SOF_ERROR_INFO old = checked(creator("17.1.0", 107), "a.sof");
    EXPECT_EQ(old.msg,
              "SOF/PMSF/DMSF a.sof is compiled by SJ BELM 17.1.0 Build 107, please recompile design using BELM 17.1 "
              "Build 108 or later. This is because the SOF does not have tracking feature");
    EXPECT_EQ(old.reason_type, PGM_RUROZE_GENERIC_ENUM_INVALID);
    EXPECT_THAT(checked(creator("17.0.0", 29, "SC x"), "a.pmsf").msg, EndsWith("or later."));
    EXPECT_EQ(checked(creator("1.0.0", 1), "a.sof", "riverstone").msg, "");
    // Each field at its limit is refused, one below it is taken.
    for (const auto& [release, build] : {std::pair{"256.0.0", 1}, {"17.16.0", 1}, {"17.0.16", 1}, {"17.0.0", 4096}})
        EXPECT_EQ(error_of([&] { checked(creator(release, build), "a.dmsf"); }),
                  "major_version < 256 && minor_version < 16 && update_version < 16 && build < 4096")
            << release << " " << build;
    EXPECT_EQ(error_of([] { checked(creator("255.15.15", 4095), "a.dmsf"); }), "");
}

TEST_F(SofChecks, StripsTheHeaderAndPatches) {
    std::string text = "Zorvane Forge Version 17.1.0 Patches 0.01,0.02 Build 5 Patches 9.9";
    RUROZE_SOF_HELPER::get_rid_creator_header_and_patches(text);
    EXPECT_EQ(text, "17.1.0 Build 5");
    std::string other = "Foreign 1.0";
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_rid_creator_header_and_patches(other); }),
              "creator.find(\"Zorvane Forge Version \") == 0");
}

TEST_F(SofChecks, OptionFeaturesAgainstTheTable) {
    PB::OPTIONS options;
    for (uint32_t id : {0u, 2u, 4u}) {
        auto* feature = options.add_features();
        feature->set_id(id);
        feature->set_name("feature " + std::to_string(id));
    }
    RUROZE_SOF_ERROR_INFO sof;
    RUROZE_SOF_HELPER::check_sof_option_compatible("a.sof", "tolven", &options, sof);
    EXPECT_EQ(sof.msg, "");
    RUROZE_SOF_ERROR_INFO pmsf;
    RUROZE_SOF_HELPER::check_sof_option_compatible("a.pmsf", "tolven", &options, pmsf);
    EXPECT_EQ(pmsf.msg,
              "Bitstream Assembler does not support feature \"feature 2\" that required by SOF/PMSF/DMSF a.pmsf");
    EXPECT_EQ(pmsf.reason, "incompatible");

    PB::OPTIONS empty;
    RUROZE_SOF_ERROR_INFO error;
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::check_sof_option_compatible("a.dmsf", "tolven", &empty, error); }),
              "option_data->features_size()");
    PB::OPTIONS unnamed = options;
    unnamed.add_features()->set_id(9);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::check_sof_option_compatible("a.sof", "tolven", &unnamed, error); }),
              "feature.has_name()");
    options.add_features()->set_name("no id");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::check_sof_option_compatible("a.sof", "tolven", &options, error); }),
              "feature.has_id()");
}

TEST_F(SofChecks, MergesOscillatorAndAsicSettings) {
    PB::OPTIONS clocked;
    clocked.mutable_device()->set_device_init_clock_hz(25000000);
    PB::OPTIONS asic;
    asic.mutable_device()->set_device_init_clock_hz(0);
    asic.mutable_device()->set_asic(true);
    unsigned char intosc = 0, asic_byte = 0;
    RUROZE_SOF_HELPER::get_none_conflict_option(nullptr, intosc, asic_byte);
    EXPECT_EQ(intosc + asic_byte, 0);
    RUROZE_SOF_HELPER::get_none_conflict_option(&clocked, intosc, asic_byte);
    EXPECT_EQ(intosc, RUROZE_BYTE_BOOLEAN_TRUE);
    EXPECT_EQ(asic_byte, RUROZE_BYTE_BOOLEAN_FALSE);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(&asic, intosc, asic_byte); }),
              "intosc == RUROZE_BYTE_HAS_NOT_INITIALIZE || intosc == RUROZE_BYTE_BOOLEAN_FALSE");
    unsigned char bad = 3;
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(nullptr, bad, asic_byte); }),
              "intosc <= RUROZE_BYTE_BOOLEAN_TRUE");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(nullptr, intosc, bad); }),
              "asic <= RUROZE_BYTE_BOOLEAN_TRUE");
    // An ASIC design after a plain one, the oscillator agreeing.
    asic.mutable_device()->set_device_init_clock_hz(1);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(&asic, intosc, asic_byte); }),
              "asic == RUROZE_BYTE_HAS_NOT_INITIALIZE || asic == RUROZE_BYTE_BOOLEAN_TRUE");
    PB::OPTIONS unclocked;
    unclocked.mutable_device();
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(&unclocked, intosc, asic_byte); }),
              "device.has_device_init_clock_hz()");
    const PB::OPTIONS no_device;
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_none_conflict_option(&no_device, intosc, asic_byte); }),
              "option_data->has_device()");
}

TEST_F(SofChecks, TheFirstProblemStays) {
    RUROZE_SOF_ERROR_INFO error;
    RUROZE_SOF_HELPER::update_sof_error(error, PGM_RUROZE_GENERIC_ENUM_TYPE(6), "incomplete",
                                        "HPS is present but handoff information is missing");
    testing::internal::CaptureStdout();
    RUROZE_SOF_HELPER::update_sof_error(error, PGM_RUROZE_GENERIC_ENUM_TYPE(8), "incomplete",
                                        "PRPOF ID Option exist but information is missing at ID index #%d", 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SOF/PMSF/DMSF error already exists. Additional erorr is detected. File is incomplete - PRPOF ID Option "
              "exist but information is missing at ID index #3\n");
    EXPECT_EQ(error.reason_type, 6);
    EXPECT_EQ(error.msg, "HPS is present but handoff information is missing");

    RUROZE_SOF_ERROR_INFO fresh;
    EXPECT_THAT(
        error_of([&] { RUROZE_SOF_HELPER::update_sof_error(fresh, PGM_RUROZE_GENERIC_ENUM_INVALID, "x", "y"); }),
        HasSubstr("reason_type != PGM_RUROZE_GENERIC_ENUM_INVALID"));
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::update_sof_error(fresh, PGM_RUROZE_GENERIC_ENUM_TYPE(6), "", "y"); }),
              "reason.size()");
    EXPECT_EQ(
        error_of([&] { RUROZE_SOF_HELPER::update_sof_error(fresh, PGM_RUROZE_GENERIC_ENUM_TYPE(6), "x", "%s", ""); }),
        "msg.size()");
    EXPECT_TRUE(fresh.msg.empty());

    RUROZE_SOF_DEVICE_INFO source, copy;
    source.error_info = error;
    source.error_info.incomplete_power_management = true;
    source.feature_info.dword_map.set_value("crc", 7, true);
    RUROZE_SOF_HELPER::copy_ruroze_sof_device_info(source, copy);
    EXPECT_EQ(copy.error_info.msg, error.msg);
    EXPECT_EQ(copy.error_info.reason_type, 6);
    EXPECT_TRUE(copy.error_info.incomplete_power_management);
    EXPECT_EQ(copy.feature_info.dword_map.m_map.at("crc"), 7u);
}

TEST_F(SofChecks, DeviceInformationFromTheSectors) {
    POF_SECTORS sectors;
    sectors.set_jtag_user_code(0xABCD);
    ASSERT_TRUE(sectors.add_sector("core", 0, 0, "N/A", {{1, "cram", 1, 8, 1}}));
    RUROZE_SOF_DEVICE_INFO info;
    RUROZE_SOF_HELPER::get_device_info(&sectors, info);
    EXPECT_EQ(info.feature_info.dword_map.m_map.at("crc"), sectors.get_hash()->get_crc());
    EXPECT_EQ(info.feature_info.dword_map.m_map.at("jtag_user_code"), 0xABCDu);
    EXPECT_EQ(info.feature_info.bytes_map.m_map.count("design_hash"), 0u);

    ASSERT_TRUE(sectors.set_design_hash(std::string(16, '\x11')));
    RUROZE_SOF_HELPER::get_device_info(&sectors, info);
    std::vector<unsigned char> expected(16, 0x11);
    expected.resize(32, 0);
    EXPECT_EQ(info.feature_info.bytes_map.m_map.at("design_hash"), expected);
    ASSERT_TRUE(sectors.set_design_hash(""));
    RUROZE_SOF_HELPER::get_device_info(&sectors, info);
    EXPECT_EQ(info.feature_info.bytes_map.m_map.at("design_hash"), expected);  // the earlier entry stays

    // The device of a file is taken only into a record without a problem, and from sectors.
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_sof_device_info(nullptr, info, "a.sof", ""); }), "sectors != NULL");
    info.error_info.msg = "earlier";
    EXPECT_EQ(error_of([&] { RUROZE_SOF_HELPER::get_sof_device_info(&sectors, info, "a.sof", ""); }),
              "info.error_info.msg.empty()");
}

// Device names that no part lists: pre-production names map to their PCFs with a warning and advice.
TEST_F(SofChecks, PreProductionDeviceNamesGetHardcodedPcfs) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    const struct {
        const char* name;
        const char* device_pcf;
        const char* family_pcf;
        size_t warnings;
        const char* second;  // the second warning, after the one that every unlisted name draws
    } cases[] = {
        {"KX5_ES2", "kx5", "tolven", 3, "suggests you to use \"KX5F35LA\""},
        {"KX5_ES4", "kx5", "tolven", 3, "\"KX5F43HA\" for F35, F40 and F43 (H-tile)"},
        {"KX5B_ES1", "kx5revb", "tolven", 2, "Hardcode the device and family PCFs to be kx5revb and tolven"},
        {"NOT_A_PART", "", "", 2, "Device is not in the hardcode database"},
    };
    for (const auto& c : cases) {
        ruroze_test::MessageSink sink;
        RUROZE_SOF_BASIC_INFO info;
        RUROZE_SOF_HELPER::hardcode_pcfs_name(c.name, info, "");
        EXPECT_EQ(info.device_pcf, c.device_pcf) << c.name;
        EXPECT_EQ(info.family_pcf, c.family_pcf) << c.name;
        const std::vector<std::string> texts = sink.texts();
        ASSERT_FALSE(texts.empty()) << c.name;
        EXPECT_THAT(texts.front(), HasSubstr(std::string(c.name) + " is not an official supported device in Zorvane"));
        if (*c.device_pcf != '\0') {
            EXPECT_THAT(texts.back(), HasSubstr(std::string("Hardcode the device and family PCFs to be ") +
                                                c.device_pcf + " and " + c.family_pcf));
        }
        ASSERT_EQ(texts.size(), c.warnings) << c.name;
        EXPECT_THAT(texts[1], HasSubstr(c.second)) << c.name;
    }
    // PCFs already known are kept as they are.
    RUROZE_SOF_BASIC_INFO known;
    known.device_pcf = "kx1";
    known.family_pcf = "tolven";
    RUROZE_SOF_HELPER::hardcode_pcfs_name("KX5_ES0", known, "");
    EXPECT_EQ(known.device_pcf, "kx1");
    // A name in no list takes the fallback PCF and its family; every line a warning.
    const ruroze_test::SAMPLE_FOLDER folder;
    {
        ruroze_test::MessageSink sink;
        RUROZE_SOF_BASIC_INFO fallback;
        RUROZE_SOF_HELPER::hardcode_pcfs_name("NOT_A_PART", fallback, "kx5");
        EXPECT_EQ(fallback.device_pcf, "kx5");
        EXPECT_EQ(fallback.family_pcf, "tolven");
        EXPECT_EQ(sink.warnings(), sink.texts());
        EXPECT_THAT(sink.texts(),
                    ElementsAre(HasSubstr("NOT_A_PART is not an official supported device in Zorvane"),
                                "Device is not in the hardcode database",
                                "Auto hardcode device NOT_A_PART PCFs to be kx5 (device) and tolven (family)"));
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const auto refusal = [](const char* name, const char* device_pcf, const char* family_pcf, const char* fallback) {
        RUROZE_SOF_BASIC_INFO info;
        info.device_pcf = device_pcf;
        info.family_pcf = family_pcf;
        return error_of([&] { RUROZE_SOF_HELPER::hardcode_pcfs_name(name, info, fallback); });
    };
    EXPECT_EQ(refusal("NOT_A_PART", "", "", "zz9"), "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for zz9");
    EXPECT_EQ(refusal("KX5_ES0", "kx5", "", ""), "!info.family_pcf.empty()");
    EXPECT_EQ(refusal("KX5_ES0", "", "tolven", ""), "info.family_pcf.empty()");
    EXPECT_EQ(refusal("", "kx5", "tolven", ""), "!device_name.empty()");
}

}  // namespace
