#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/settings/host_settings.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::read_file;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;

// The sample kx5 with its CMF in the bitstream and a firmware of the official archive in the IO
// section, then a core section.
constexpr const char* DESCRIPTION = R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <input_file>
    <sof_file label="design" filepath="${RUROZE_XML_DESIGN_FILE}"/>
  </input_file>
  <bitstream>
    <cmf_section source="PROD" filepath="main" include_in_bitstream="ON"/>
    <io_main_section>
      <main_descriptor/>
      <firmware source="PROD" filepath="io"/>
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

const std::string FIRMWARE_DIR = std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/";
const std::string ORIGINAL_ARCHIVE = FIRMWARE_DIR + "tolven_kx5.zip";
const std::string NEXT_ARCHIVE = FIRMWARE_DIR + "tolven_kx5_next.zip";

// The bitstream made once for every test: the family assembler's run of a sample design.
class FirmwareUpdater : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        HOST_SETTINGS::set("host", "common_programmer", std::string(RUROZE_PROGRAMMER_DIR) + "/");
        RUROZE_SETTING_MGR::set_assertion(false);
        m_input = m_dir.file("design.rbf");
        assemble(m_input);
    }
    void TearDown() override {
        RUROZE_SETTING_MGR::set_assertion(true);
        SampleProgrammer::TearDown();
    }

    void assemble(const std::string& output) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string sof = m_dir.file("design.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, sof), "");
        const std::string xml = m_dir.file("design.xml");
        const std::string text = DESCRIPTION;
        ruroze_test::write_file(xml, BYTES(text.begin(), text.end()));
        RUROZE_SOF_READER reader(sof, "kx5", "", true, false, 0, false, RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        ASSERT_EQ(reader.get_device_info()->error_info.msg, "");
        RUROZE_TOLVEN_ARG argument;
        argument.device_pcf = "kx5";
        argument.xml_file = xml;
        argument.output = output;
        argument.default_value_replacement = "RUROZE_XML_DESIGN_FILE=" + sof;
        argument.thread_count = 1;
        std::unique_ptr<RUROZE_FAMILY_VAR1> family(
            RUROZE_FAMILY_MANAGER::create_family_assembler("kx5", "", &argument, false, false));
        ruroze_untrack_object(family.get());
        std::vector<RUROZE_MSG> msgs;
        family->set_msgs(&msgs);
        family->setup_sof_reader(&reader);
        family->run(nullptr, nullptr, false);
    }

    ruroze_test::TempDir m_dir;
    std::string m_input;
};

// The blocks of a bitstream file as the analyser splits it, hash blocks left out.
struct ANALYSED {
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    explicit ANALYSED(const std::string& file) {
        PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(file, "tolven", 1, blocks, hash, false, true, nullptr, nullptr);
    }
    ~ANALYSED() {
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
    }
    BYTES of_type(RUROZE_BISTREAM_BLOCK_TYPE type) const {
        BYTES bytes;
        for (const auto& block : blocks)
            if (block.type == type) bytes.insert(bytes.end(), block.data, block.data + block.size);
        return bytes;
    }
};

TEST_F(FirmwareUpdater, TheOriginalArchiveGivesTheInputBack) {
    const BYTES input = read_file(m_input);
    {
        const ANALYSED analysed(m_input);
        ASSERT_FALSE(analysed.of_type(RUROZE_CPU_BISTREAM_CMF_BLOCK).empty());
        ASSERT_FALSE(analysed.of_type(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK).empty());
        ASSERT_FALSE(analysed.of_type(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK).empty());
    }
    const std::string output = m_dir.file("same.rbf");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, output, "tolven", 2); }), "");
    EXPECT_EQ(read_file(output), input);
}

// The member of an archive, read whole.
BYTES member(const std::string& archive, const std::string& name) {
    PGM_COMMON_ZIP_FILE file;
    file.name = name;
    EXPECT_EQ(PGM_COMMON_ZIP::get_file(archive, file), "");
    BYTES bytes(file.data, file.data + file.size);
    delete[] file.data;
    return bytes;
}

bool is_firmware(const RUROZE_BITSTREAM_BLOCK& block) {
    return block.type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK || block.is_fixed_data_block();
}

TEST_F(FirmwareUpdater, AnotherReleaseChangesFirmwareAndCmfButNoSectorData) {
    const std::string output = m_dir.file("out/next.rbf");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, NEXT_ARCHIVE, output, "tolven", 2); }), "");
    const ANALYSED before(m_input);
    const ANALYSED after(output);
    ASSERT_EQ(before.blocks.size(), after.blocks.size());

    // The new CMF whole, but for the pointer block that the assembler and the updater fill alike.
    const BYTES next_cmf = member(NEXT_ARCHIVE, "kx5/SHA_256/main.cmf");
    const BYTES cmf = after.of_type(RUROZE_CPU_BISTREAM_CMF_BLOCK);
    ASSERT_EQ(cmf.size(), next_cmf.size());
    EXPECT_TRUE(std::equal(cmf.begin(), cmf.begin() + cmf_pointer_block::START, next_cmf.begin()));
    EXPECT_TRUE(std::equal(cmf.begin() + 2 * BLOCK, cmf.end(), next_cmf.begin() + 2 * BLOCK));
    EXPECT_EQ(get_dword(cmf.data() + cmf_pointer_block::ADDRESS_COUNT), 2u);
    EXPECT_TRUE(block_4k::is_sealed(cmf.data() + cmf_pointer_block::START));

    size_t firmware_blocks = 0;
    size_t changed_firmware = 0;
    for (size_t i = 0; i < after.blocks.size(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& old_block = before.blocks[i];
        const RUROZE_BITSTREAM_BLOCK& new_block = after.blocks[i];
        ASSERT_EQ(old_block.type, new_block.type) << i;
        const bool same = std::equal(old_block.data, old_block.data + old_block.size, new_block.data);
        if (is_firmware(new_block)) {
            ++firmware_blocks;
            if (!same) ++changed_firmware;
        } else if (new_block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            EXPECT_EQ(get_dword(new_block.data + 0x20), get_dword(next_cmf.data() + cmf_descriptor::VERSION));
            EXPECT_EQ(get_dword(new_block.data + 0x2C), get_dword(next_cmf.data() + cmf_descriptor::BUILD_NUMBER));
            EXPECT_EQ(get_dword(new_block.data + 0x30),
                      get_dword(next_cmf.data() + cmf_descriptor::FIRMWARE_FILE_HASH));
        } else if (new_block.type != RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK &&
                   new_block.type != RUROZE_CPU_BISTREAM_CMF_BLOCK) {
            EXPECT_TRUE(same) << "block " << i << " type " << std::hex << new_block.type;
        }
    }
    EXPECT_GT(firmware_blocks, 0u);
    EXPECT_GT(changed_firmware, 0u);
}

TEST_F(FirmwareUpdater, ARefusedUpdateInPlaceLeavesTheFileIntact) {
    const BYTES input = read_file(m_input);
    // Another device's archive holds no CMF of this one.
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, FIRMWARE_DIR + "tolven_kx7.zip", m_input, "tolven", 1);
              }),
              "Can't find file kx5/SHA_256/main.cmf from the firmware zip");
    EXPECT_EQ(read_file(m_input), input);
    // An archive whose CMF is of another identity.
    const std::string other = m_dir.file("other.zip");
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(ORIGINAL_ARCHIVE, files), "");
    for (PGM_COMMON_ZIP_FILE* file : files)
        if (file->name == "kx5/SHA_256/main.cmf") put_dword(file->data + cmf_descriptor::JTAG_MASK, 0x0FFFFFFF);
    ASSERT_EQ(PGM_COMMON_ZIP::add_files(files, other), "");
    EXPECT_THAT(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, other, m_input, "tolven", 1); }),
                Not(IsEmpty()));
    EXPECT_EQ(read_file(m_input), input);
    // Done in place, the update takes effect.
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, NEXT_ARCHIVE, m_input, "tolven", 1); }), "");
    EXPECT_NE(read_file(m_input), input);
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, m_input, "tolven", 1); }),
              "");
    EXPECT_EQ(read_file(m_input), input);
}

}  // namespace
