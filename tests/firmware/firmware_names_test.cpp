#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace
