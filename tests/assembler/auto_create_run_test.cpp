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

namespace {

using ::testing::IsEmpty;

// A kx5 description whose core section holds the given children.
std::string description(const std::string& core) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <input_file><sof_file label="design" filepath="${RUROZE_XML_DESIGN_FILE}"/></input_file>
  <bitstream>
    <cmf_section source="PROD" filepath="main" include_in_bitstream="OFF"/>
    <fpga_main_section><main_descriptor/>)" +
           core + R"(</fpga_main_section>
  </bitstream>
</fbgen>
)";
}

std::string listed(const char* kind, const std::vector<const char*>& groups) {
    std::string text;
    for (const char* group : groups)
        text += std::string("<") + kind + " sof_label=\"design\">" + group + "</" + kind + ">";
    return text;
}

class AutoCreateRun : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        HOST_SETTINGS::set("host", "common_programmer", std::string(RUROZE_PROGRAMMER_DIR) + "/");
        RUROZE_SETTING_MGR::set_memory_track(true);
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        m_sof = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, m_sof), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(m_sof, "kx5", "", true, false, 0, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
    }
    void TearDown() override {
        m_reader.reset();
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }

    // The bytes of the bitstream that the description gives.
    std::vector<unsigned char> run(const std::string& text) {
        const std::string xml = m_dir.file("design" + std::to_string(m_runs++) + ".xml");
        ruroze_test::write_file(xml, std::vector<unsigned char>(text.begin(), text.end()));
        RUROZE_TOLVEN_ARG argument;
        argument.device_pcf = "kx5";
        argument.xml_file = xml;
        argument.output = m_dir.file("unused.rbf");
        argument.default_value_replacement = "RUROZE_XML_DESIGN_FILE=" + m_sof;
        argument.thread_count = 1;
        argument.customized_xml = false;
        std::unique_ptr<RUROZE_FAMILY_VAR1> family(
            RUROZE_FAMILY_MANAGER::create_family_assembler("kx5", "", &argument, false, false));
        ruroze_untrack_object(family.get());
        family->set_msgs(&m_msgs);
        family->setup_sof_reader(m_reader.get());
        std::vector<RUROZE_DATA> records;
        family->run(&records, nullptr, false);
        std::vector<unsigned char> bytes;
        for (const RUROZE_DATA& record : records) {
            bytes.insert(bytes.end(), record.data, record.data + record.size);
            delete[] record.data;
        }
        return bytes;
    }

    ruroze_test::TempDir m_dir;
    std::string m_sof;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    std::vector<RUROZE_MSG> m_msgs;
    int m_runs = 0;
};

// Templates give the bitstream of the sectors written out in the family's groups.
TEST_F(AutoCreateRun, TemplatesBuildTheBitstreamOfTheirListing) {
    const std::vector<unsigned char> made =
        run(description("<cram sof_label=\"design\"/><eram sof_label=\"design\" "
                        "type=\"tjl\"/>"));
    const std::vector<unsigned char> written = run(description(
        listed("cram", {R"(<info x="0" y="0"/><info x="0" y="1"/><info x="2" y="0"/>)", R"(<info x="1" y="0"/>)",
                        R"(<info x="1" y="1"/><info x="2" y="1"/><info x="3" y="0"/>)", R"(<info x="3" y="1"/>)",
                        R"(<info x="0" y="2"/><info x="2" y="2"/>)", R"(<info x="2" y="3"/><info x="3" y="3"/>)",
                        R"(<info x="0" y="3"/><info x="3" y="2"/>)"}) +
        listed("eram", {R"(<info x="2" y="3"/><info x="3" y="3"/>)"})));
    EXPECT_THAT(made, ::testing::Not(IsEmpty()));
    EXPECT_EQ(made, written);
    EXPECT_NE(made, run(description(listed("cram", {R"(<info x="0" y="0"/>)"}))));
}

}  // namespace
