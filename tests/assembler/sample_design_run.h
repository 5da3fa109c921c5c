#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/settings/host_settings.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace ruroze_test {

// The sample kx5 without firmware: the CMF is only named, and an IO and a core section of two
// sectors follow.
constexpr const char* KX5_DESCRIPTION = R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <input_file>
    <sof_file label="design" filepath="${RUROZE_XML_DESIGN_FILE}"/>
  </input_file>
  <bitstream>
    <cmf_section source="PROD" filepath="main" include_in_bitstream="OFF"/>
    <io_main_section>
      <main_descriptor/>
      <cnoc_send_action type="IO">
        <command_header x="0" y="0" message="UNICAST" format="WRINCINT"/>
        <ipc_data>0x00000001</ipc_data>
      </cnoc_send_action>
    </io_main_section>
    <fpga_main_section>
      <main_descriptor/>
      <cram sof_label="design">
        <info x="0" y="0"/>
        <info x="1" y="0"/>
      </cram>
    </fpga_main_section>
  </bitstream>
</fbgen>
)";

// Runs of the family assembler on a sample kx5 design written to the test's folder and opened once,
// with the memory tracker on: whatever a run leaves registered is a leak.
class SampleDesignRun : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        HOST_SETTINGS::set("host", "common_programmer", std::string(RUROZE_PROGRAMMER_DIR) + "/");
        RUROZE_SETTING_MGR::set_memory_track(true);
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        request.hps = m_hps_design;
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        m_sof = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, m_sof), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(m_sof, "kx5", "", true, false, 0, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
    }
    void TearDown() override {
        m_reader.reset();
        EXPECT_THAT(leaked_blocks(), ::testing::IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }

    // The description written to the test's folder under name.
    std::string write_description(const std::string& text, const std::string& name = "design.xml") {
        const std::string xml = m_dir.file(name);
        write_file(xml, std::vector<unsigned char>(text.begin(), text.end()));
        return xml;
    }
    // One run of the description xml on the design, into output.
    RUROZE_TOLVEN_ARG arguments(const std::string& xml, const std::string& output) const {
        RUROZE_TOLVEN_ARG argument;
        argument.device_pcf = "kx5";
        argument.xml_file = xml;
        argument.output = output;
        argument.default_value_replacement = "RUROZE_XML_DESIGN_FILE=" + m_sof;
        argument.thread_count = 1;
        // An object names its description in one comment only, so later generations would differ by it.
        argument.customized_xml = false;
        return argument;
    }
    // A family assembler of the manager with the reader handed over, as the library interface makes it.
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler(RUROZE_TOLVEN_ARG& argument) {
        std::unique_ptr<RUROZE_FAMILY_VAR1> made(
            RUROZE_FAMILY_MANAGER::create_family_assembler("kx5", "", &argument, false, false));
        ruroze_untrack_object(made.get());
        made->set_msgs(&m_msgs);
        made->setup_sof_reader(m_reader.get());
        return made;
    }
    // The bytes of one run's records, which are freed.
    static std::vector<unsigned char> take_bytes(std::vector<RUROZE_DATA>& records) {
        std::vector<unsigned char> bytes;
        for (const RUROZE_DATA& record : records) {
            bytes.insert(bytes.end(), record.data, record.data + record.size);
            delete[] record.data;
        }
        records.clear();
        return bytes;
    }

    bool m_hps_design = false;  // set before SetUp for a design with HPS options and a hand-off binary
    TempDir m_dir;
    std::string m_sof;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    std::vector<RUROZE_MSG> m_msgs;
};

}  // namespace ruroze_test
