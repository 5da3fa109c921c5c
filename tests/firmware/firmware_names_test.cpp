#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "host/common/pgm_common.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "support/support.h"

using ruroze_test::error_of;
using FW = RUROZE_COMMON_FIRMWARE;

namespace {

std::string sha256_hex(const std::string& text, bool upper_case) {
    const std::unique_ptr<unsigned char[]> sha(
        PGM_COMMON::get_block_sha256(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    return PGM_COMMON::convert_byte_array_to_standard_hex_string(sha.get(), 32, upper_case, false);
}

class FirmwareNames : public FreshSettings {};

TEST_F(FirmwareNames, TurnsNameHashesBackIntoNames) {
    ASSERT_FALSE(FW::official_firmware_names().empty());
    EXPECT_EQ(FW::official_firmware_names().front(), "main.cmf");
    for (const auto& name : FW::official_firmware_names())
        EXPECT_EQ(FW::get_firmware_from_hashname(sha256_hex(name, true)), name);
    EXPECT_EQ(FW::get_firmware_from_hashname(sha256_hex("lsm_pr.fw", false)), "Unknown Firmware");
    EXPECT_EQ(FW::get_firmware_from_hashname(sha256_hex("custom.fw", true)), "Unknown Firmware");
    EXPECT_EQ(FW::get_firmware_from_hashname(""), "Unknown Firmware");
}

TEST_F(FirmwareNames, FindsDevicesByJtagIdentity) {
    const uint32_t kx5 = FW::get_jtagid("tolven", "kx5");
    const uint32_t kx5revb = FW::get_jtagid("tolven", "kx5revb");
    EXPECT_NE(kx5, kx5revb);
    EXPECT_EQ(FW::get_device("tolven", 0x12345678, 0, false, false), "kx7");
    EXPECT_EQ(FW::get_device("tolven", kx5, 0, true, false), "kx5");
    EXPECT_EQ(FW::get_device("tolven", kx5revb, 0, true, false), "kx5revb");
    EXPECT_EQ(FW::get_device("tolven", kx5revb, 0x0FFFFFFF, false, false), "kx5");
    EXPECT_EQ(FW::get_device("riverstone", FW::get_jtagid("riverstone", "rq6"), 0, true, false), "rq6");
    for (const auto& [family, rows] : M_BITSTREAM_FIRMWARE_UPDATER_DATABASE)
        for (const auto& row : rows) EXPECT_EQ(FW::get_device(family, row.id, 0, true, false), row.device);
    EXPECT_EQ(FW::get_device("tolven", 0x0000000F, 0, true, true), "");

    EXPECT_EQ(error_of([] { FW::get_device("Tolven", 0, 0, true, true); }),
              "i != M_BITSTREAM_FIRMWARE_UPDATER_DATABASE.end()");
    EXPECT_EQ(error_of([] { FW::get_device("tolven", 0x0000000F, 0, true, false); }),
              "Fail to get_device() for JTAGID of 0x0000000F");
    EXPECT_EQ(error_of([] { FW::get_jtagid("riverstone", "kx7"); }), "Fail to get_jtagid() for device kx7");
}

// Lookup order and identities: an earlier row whose mask leaves a later device's bits out would take
// that device's IDCODE for its own.
TEST_F(FirmwareNames, KnowsEachDevicesIdentity) {
    const std::vector<std::string> identities = {
        "riverstone rq6 0x039610DD/0x1FFFFFFF", "tolven kx7 0x034710DD/0x1FFFFFFF",
        "tolven kx5 0x034510DD/0x1FFFFFFF",     "tolven kx5revb 0x134510DD/0x1FFFFFFF",
        "tolven kx6_4 0x034610DD/0x3FFFFFFF",   "tolven kx4 0x034410DD/0x3FFFFFFF",
        "tolven kx2 0x034210DD/0x3FFFFFFF",     "tolven kx1 0x034110DD/0x7FFFFFFF",
        "tolven kx0 0x034010DD/0x7FFFFFFF",
    };
    std::vector<std::string> listed;
    for (const auto& [family, rows] : M_BITSTREAM_FIRMWARE_UPDATER_DATABASE)
        for (const auto& row : rows) {
            char numbers[32];
            snprintf(numbers, sizeof numbers, "0x%08X/0x%08X", row.id, row.mask);
            listed.push_back(family + " " + row.device + " " + numbers);
        }
    EXPECT_EQ(listed, identities);
}

// The sample devices are described once, in their own files; the identity table must name them alike.
TEST_F(FirmwareNames, AgreesWithTheSampleDevices) {
    int devices = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(RUROZE_SOURCE_DIR) + "/samples")) {
        if (entry.path().extension() != ".txtpb") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        std::smatch name, family, jtag;
        if (!std::regex_search(body, jtag, std::regex("\\njtag_id: (0x[0-9A-Fa-f]+)"))) continue;
        ASSERT_TRUE(std::regex_search(body, name, std::regex("\\nname: \"([^\"]+)\"")));
        ASSERT_TRUE(std::regex_search(body, family, std::regex("\\nfamily: \"([^\"]+)\"")));
        const auto id = static_cast<uint32_t>(std::stoul(jtag[1].str(), nullptr, 16));
        EXPECT_EQ(FW::get_jtagid(family[1].str(), name[1].str()), id) << name[1].str();
        EXPECT_EQ(FW::get_device(family[1].str(), id, 0, true, false), name[1].str());
        devices++;
    }
    EXPECT_GE(devices, 4);
}

}  // namespace
