#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/interface_fixture.h"

namespace {

using ruroze_test::error_of;

class CreateBitstream : public ruroze_test::InterfaceTest {
protected:
    struct CALL {
        std::string device = "TV5X040A";
        std::string device_pcf = "kx5";
        std::string family_pcf = "tolven_family";
        std::string sof;
        std::string condition = "FULL";
        bool reader = true;
    };
    std::string error_of_creating(const CALL& c) {
        return error_of([&] {
            keep(RUROZE_MGR::create_bitstream(c.device, c.device_pcf, c.family_pcf, c.sof, "", false, 0, 0, c.condition,
                                              nullptr, c.reader ? m_reader : nullptr, 1, m_msgs));
        });
    }
    void SetUp() override {
        InterfaceTest::SetUp();
        m_sof = design("kx5");
        m_reader = open(m_sof);
    }
    void TearDown() override {
        RUROZE_MGR::delete_sof_reader_ptr(m_reader);
        InterfaceTest::TearDown();
    }
    std::string m_sof;
    void* m_reader = nullptr;
};

// The one text of a condition outside the nine.
const char* const CONDITION_CHECK =
    "if_continue_condition == \"FULL\" || if_continue_condition == \"FULL|CVP_CAPABLE\" || "
    "if_continue_condition == \"FULL|FPGA_FIRST|CVP_CAPABLE\" || if_continue_condition == \"PERIPH\" || "
    "if_continue_condition == \"PERIPH|CVP_CAPABLE\" || if_continue_condition == \"PR\" || "
    "if_continue_condition == \"HPS_FIRST_HPS_PHASE\" || if_continue_condition == \"HPS_FIRST_FPGA_PHASE\" || "
    "if_continue_condition == \"FPGA_FIRST\"";

TEST_F(CreateBitstream, RefusesBadArgumentsAndTheNextCallStillChecks) {
    const std::string rbf = m_dir.file("design.rbf");
    const std::string other = design("kx5", "other.sof");
    const struct {
        const char* what;
        CALL call;
        std::string error;
    } cases[] = {
        {"a condition in lower case", {.sof = m_sof, .condition = "full"}, CONDITION_CHECK},
        {"two conditions joined", {.sof = m_sof, .condition = "FULL|PERIPH"}, CONDITION_CHECK},
        {"no reader", {.sof = m_sof, .reader = false}, "sof_reader != NULL"},
        {"no family", {.family_pcf = "", .sof = m_sof}, "!pcf.empty() && !base_flow.empty()"},
        {"an unknown family",
         {.family_pcf = "nofamily_family", .sof = m_sof},
         "Unsupported Bitstream Assembler family: nofamily_family"},
        {"no device",
         {.device = "", .sof = m_sof},
         "!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty()"},
        {"no design file",
         {.sof = ""},
         "!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty()"},
        {"no design extension", {.sof = rbf}, "extension_index == 1 || extension_index == 2"},
        {"a reader of another file", {.sof = other}, "Filepath: " + m_sof + " vs " + other},
        {"a reader of another device", {.device_pcf = "kx1", .sof = m_sof}, "Device PCF: kx5 vs kx1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of_creating(c.call), c.error) << c.what;
    EXPECT_TRUE(m_records.empty());
}

TEST_F(CreateBitstream, NeedsADescription) {
    // A programmer folder without descriptions: neither the device's nor the family's is found.
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, m_dir.path().string() + "/");
    EXPECT_EQ(error_of_creating({.sof = m_sof}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
    // A patch that names no file leaves the programmer's choice in place.
    HOST_SETTINGS::add_line("patch_log", "ruroze_patch_xml: missing.xml");
    EXPECT_EQ(error_of_creating({.sof = m_sof}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
}

TEST_F(CreateBitstream, SpecialBitstreamsRefuseBadArguments) {
    const auto special = [&](std::string device, std::string family_pcf, std::string kind,
                             std::vector<RUROZE_MSG> msgs) {
        return error_of(
            [&] { keep(RUROZE_MGR::create_special_bitstream(device, "kx5", family_pcf, "", 0, 0, kind, msgs, "")); });
    };
    EXPECT_EQ(special("TV5X040A", "tolven_family", "asic_writeback", {{0, "left over"}}), "msgs.size() == 0");
    EXPECT_EQ(special("TV5X040A", "nofamily", "asic_writeback", {}),
              "Unsupported Bitstream Assembler family: nofamily");
    EXPECT_EQ(special("", "tolven_family", "asic_writeback", {}),
              "!device.empty() && !device_pcf.empty() && !family_pcf.empty()");
    EXPECT_EQ(special("TV5X040A", "tolven_family", "no_such_kind", {}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
}

}  // namespace
