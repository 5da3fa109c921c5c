#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// A description of the sample kx5 without firmware: the CMF is only named, and an IO and a core
// section follow.
constexpr const char* DESCRIPTION = R"(<?xml version="1.0" encoding="UTF-8"?>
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

std::vector<unsigned char> bytes_of(const std::vector<RUROZE_DATA>& records) {
    std::vector<unsigned char> bytes;
    for (const RUROZE_DATA& record : records) bytes.insert(bytes.end(), record.data, record.data + record.size);
    return bytes;
}

void free_records(std::vector<RUROZE_DATA>& records) {
    for (const RUROZE_DATA& record : records) delete[] record.data;
    records.clear();
}

class FamilyGeneration : public SampleProgrammer {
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
        m_xml = m_dir.file("design.xml");
        const std::string text = DESCRIPTION;
        ruroze_test::write_file(m_xml, std::vector<unsigned char>(text.begin(), text.end()));
        m_reader = std::make_unique<RUROZE_SOF_READER>(m_sof, "kx5", "", true, false, 0, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(m_reader->get_device_info()->error_info.msg, "");
    }
    void TearDown() override {
        m_reader.reset();
        EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        RUROZE_SETTING_MGR::set_test_assertion(false);
        SampleProgrammer::TearDown();
    }

    RUROZE_TOLVEN_ARG arguments(const std::string& output) const {
        RUROZE_TOLVEN_ARG argument;
        argument.device_pcf = "kx5";
        argument.xml_file = m_xml;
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

    ruroze_test::TempDir m_dir;
    std::string m_sof;
    std::string m_xml;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
    std::vector<RUROZE_MSG> m_msgs;
};

TEST_F(FamilyGeneration, RunsADesignIntoOneRecordABlock) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    RUROZE_TOLVEN_ARG argument = arguments(m_dir.file("unused.rbf"));
    auto family = assembler(argument);
    const uint32_t indentation = RUROZE_SETTING_MGR::get_info_offset();
    std::vector<RUROZE_DATA> records;
    std::vector<std::string> created;
    {
        ruroze_test::MessageSink sink;
        family->run(&records, nullptr, false);
        for (const auto& text : sink.texts())
            if (text.rfind("Create ", 0) == 0 && text.size() > 8 && text.compare(text.size() - 8, 8, " section") == 0)
                created.push_back(text);
    }
    EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), indentation);
    // The CMF is left out; each main section's first record carries its type, the others 1.
    EXPECT_THAT(created, ElementsAre("Create IO section", "Create CORE section"));
    ASSERT_GE(records.size(), 2u);
    std::vector<unsigned int> firsts;
    for (const RUROZE_DATA& record : records) {
        EXPECT_EQ(record.size, 4096u);
        if (record.type != 1) firsts.push_back(record.type);
    }
    EXPECT_THAT(firsts, ElementsAre(3u, 4u));
    EXPECT_EQ(records.front().type, 3u);
    size_t opened = 0;
    for (const auto& info : family->m_encryption_data_info)
        if (info.type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && info.size == 0) ++opened;
    EXPECT_EQ(opened, 2u);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("unused.rbf")));

    // A second full run is refused (the widened conditions of the first already stop it); nothing is added.
    const size_t count = records.size();
    EXPECT_THAT(error_of([&] { family->run(&records, nullptr, false); }), Not(IsEmpty()));
    EXPECT_EQ(records.size(), count);
    free_records(records);
}

TEST_F(FamilyGeneration, AFileAndFurtherGenerationsHoldTheSameBytes) {
    RUROZE_TOLVEN_ARG listed_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(listed_argument);
        family->run(&records, nullptr, false);
        // The generation after a first one reuses the generator and the device model.
        std::vector<RUROZE_DATA> again;
        family->partial_run(m_sof, "", &again, nullptr, false);
        EXPECT_EQ(bytes_of(again), bytes_of(records));
        free_records(again);
    }

    const std::string output = m_dir.file("design.rbf");
    ruroze_test::write_file(output, std::vector<unsigned char>(100000, 0xAB));
    RUROZE_TOLVEN_ARG file_argument = arguments(output);
    {
        auto family = assembler(file_argument);
        family->run(nullptr, nullptr, false);
    }
    EXPECT_EQ(ruroze_test::read_file(output), bytes_of(records));
    free_records(records);
}

}  // namespace

namespace {

TEST_F(FamilyGeneration, AFailedRunDoesNotHarmTheNext) {
    RUROZE_TOLVEN_ARG clean_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> clean;
    assembler(clean_argument)->run(&clean, nullptr, false);

    // The design is missing once the device model is made; the failed object goes as the host drops it.
    RUROZE_TOLVEN_ARG failing_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(failing_argument);
        family->run(&records, nullptr, false);
        free_records(records);
        EXPECT_THAT(error_of([&] { family->partial_run(m_dir.file("missing.sof"), "", &records, nullptr, false); }),
                    Not(IsEmpty()));
        EXPECT_THAT(records, IsEmpty());
        // The same object serves again.
        family->partial_run(m_sof, "", &records, nullptr, false);
        EXPECT_EQ(bytes_of(records), bytes_of(clean));
        free_records(records);
    }
    RUROZE_TOLVEN_ARG next_argument = arguments(m_dir.file("unused.rbf"));
    assembler(next_argument)->run(&records, nullptr, false);
    EXPECT_EQ(bytes_of(records), bytes_of(clean));
    free_records(records);
    free_records(clean);
}

}  // namespace

namespace {

std::vector<unsigned char> dat_bytes(const std::string& path) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(path, size));
    if (!data) return {};
    return std::vector<unsigned char>(data.get(), data.get() + size);
}

TEST_F(FamilyGeneration, TheDebugDumpHoldsEveryBlockOfTheGenerationOnce) {
    const std::string output = m_dir.file("design.rbf");
    RUROZE_TOLVEN_ARG argument = arguments(output);
    argument.write_debug_bitstream = true;
    const std::string dump = output + ".debug.dat";
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(argument);
        family->run(&records, nullptr, false);
        const std::vector<unsigned char> file = ruroze_test::read_file(dump);
        const std::string text(file.begin(), file.end());
        // Numbered across the sections: the core section's blocks follow the IO section's.
        EXPECT_THAT(text, ::testing::HasSubstr("Block #0 "));
        EXPECT_THAT(text, ::testing::HasSubstr("Block #" + std::to_string(records.size() - 1) + " "));
        EXPECT_THAT(text, Not(::testing::HasSubstr("Block #" + std::to_string(records.size()) + " ")));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(dat_bytes(dump), bytes_of(records));

        // The next generation starts the file anew.
        std::vector<RUROZE_DATA> again;
        family->partial_run(m_sof, "", &again, nullptr, false);
        EXPECT_EQ(dat_bytes(dump), bytes_of(again));
        free_records(again);
    }
    free_records(records);
}

}  // namespace
