/*
 * Runs the assembler over a description with an IO section followed by an HPS section, then feeds
 * the resulting image to the bitstream analyser and counts block types. The fixture asks for a
 * sample design with an HPS. The test walks the analysed blocks in order and checks that there are
 * two sections and that the last one holds HPS data blocks.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler/sample_design_run.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

// An IO section, then an HPS section that downloads the design's hand-off binary into the on-chip RAM.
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
    <hps_main_section>
      <main_descriptor/>
      <hps_download_action>
        <hps_data address="0xFFE00000">SOF:HPS_HANDOFF</hps_data>
      </hps_download_action>
    </hps_main_section>
  </bitstream>
</fbgen>
)";

class HpsGeneration : public ruroze_test::SampleDesignRun {
protected:
    void SetUp() override {
        // Set before the base set-up runs, so that the flag is already in place while the base
        // prepares the design.
        m_hps_design = true;
        SampleDesignRun::SetUp();
    }
};

TEST_F(HpsGeneration, TheHandOffGoesIntoHpsDataBlocksOfItsSection) {
    RUROZE_TOLVEN_ARG argument = arguments(write_description(DESCRIPTION), m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    assembler(argument)->run(&records, nullptr, false);
    const std::vector<unsigned char> image = take_bytes(records);
    ASSERT_FALSE(image.empty());

    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), "tolven", 1,
                                                 blocks, info, hash, false, true);
    size_t sections = 0;
    size_t hps_blocks_in_last = 0;
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) {
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            ++sections;
            // Starting over at a main descriptor leaves the count of the last section alone. HPS
            // data blocks placed in the IO section by mistake would be dropped when the second
            // descriptor arrives, and the final check would fail.
            hps_blocks_in_last = 0;
        }
        if (block.type == RUROZE_DC0_BISTREAM_HPS_DATA_BLOCK) ++hps_blocks_in_last;
    }
    EXPECT_EQ(sections, 2u);
    EXPECT_GE(hps_blocks_in_last, 1u);
    guard.free_all();
}

}  // namespace
