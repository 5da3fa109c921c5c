#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/sample_assembler.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/common.h"

namespace {

using ruroze_test::error_of;
using ::testing::HasSubstr;

class FirmwareFile : public SampleAssembler {
protected:
    // A track of blocks with the given routes; the manifest reads nothing else of them.
    void track(const std::vector<uint32_t>& routes) {
        blocks.clear();
        for (uint32_t route : routes) {
            RUROZE_BITSTREAM_BLOCK block;
            block.routing = static_cast<FBGEN_KX_BLOCK_ROUTING>(route);
            blocks.push_back(block);
        }
        assembler->m_section_bitstream = &blocks;
    }
    std::string manifest(const std::string& output) {
        argument.output = output;
        return assembler->create_mfest_string();
    }
    static std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE> fw_file(
        const std::vector<PGM_COMMON_XML_ENUM>& kinds) {
        auto file = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE>(PGM_COMMON_XML_ENUM_FW_FILE);
        for (PGM_COMMON_XML_ENUM kind : kinds) {
            PGM_COMMON_XML_ELEMENT* child = nullptr;
            if (kind == PGM_COMMON_XML_ENUM_FIXED_ACTION)
                child = new PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION(kind);
            else
                child = new PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION(kind);
            file->add_child(child);
        }
        return file;
    }
    static std::vector<PGM_COMMON_XML_ENUM> kinds_of(const PGM_COMMON_XML_ELEMENT& element) {
        std::vector<PGM_COMMON_XML_ENUM> kinds;
        for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) kinds.push_back(child->info.sub_class_type);
        return kinds;
    }

    RUROZE_BLOCK_LIST blocks;
};

std::string base_jtag_line() {
    uint32_t id = 0, mask = 0, base = 0, base_mask = 0;
    RUROZE_COMMON_DEV::get_jtag_info("", "kx5", id, mask, base, base_mask);
    char line[32];
    std::snprintf(line, sizeof line, "JTAGID=0x%08X\n", base);
    return line;
}

TEST_F(FirmwareFile, ManifestLinesFollowTheTrack) {
    assembler->m_firmware_id = 7;
    assembler->m_fixed_action_count = 1;
    track({2, 2, 0});
    EXPECT_EQ(manifest("out/io_ssm.fw"),
              "[io_ssm]\nFirmwareId=7\n" + base_jtag_line() + "PCFNAME=kx5\nDataRouting=2 2 0\nBlocksToHash=1\n");

    track({2, 0, 0, 1});
    assembler->m_pause_point = true;
    EXPECT_THAT(manifest("a.fw"), HasSubstr("[a]\n"));
    EXPECT_THAT(manifest("a.fw"), HasSubstr("DataRouting=2 0 0 1\nPausePoints=16384\nBlocksToHash=1\n"));
    EXPECT_EQ(error_of([&] { manifest("dir/fw"); }), "temp.size() > 3");

    // Only the exact spellings switch the identity off; another "jtagid" replaces it.
    const struct {
        const char* value;
        bool dropped;
    } switches[] = {{"true", true}, {"ON", true}, {"1", true}, {"True", false}, {"yes", false}};
    for (const auto& s : switches) {
        argument.cmd_args.set_cmd_arg("fw_no_jtagid", s.value);
        const std::string text = manifest("io.fw");
        EXPECT_EQ(text.find("JTAGID=") == std::string::npos, s.dropped) << s.value;
        EXPECT_EQ(text.find("PCFNAME=") == std::string::npos, s.dropped) << s.value;
    }
    argument.cmd_args.set_cmd_arg("fw_no_jtagid", "off");
    argument.cmd_args.set_cmd_arg("jtagid", "0x12345678");
    EXPECT_THAT(manifest("io.fw"), HasSubstr("JTAGID=0x12345678\n"));
    argument.cmd_args.set_cmd_arg("jtagid", "twelve");
    EXPECT_EQ(error_of([&] { manifest("io.fw"); }), "valid_jtag");
}

TEST_F(FirmwareFile, NameCommentFollowsTheFixedAction) {
    argument.output = "build/io_ssm.fw";
    const std::string name = "io_ssm.fw";
    const std::string expected =
        "NameHash:" + RUROZE_COMMON::get_block_sha256_string(reinterpret_cast<const unsigned char*>(name.data()),
                                                             uint32_t(name.size()), true);
    for (const auto& kinds : std::vector<std::vector<PGM_COMMON_XML_ENUM>>{
             {PGM_COMMON_XML_ENUM_FIXED_ACTION},
             {PGM_COMMON_XML_ENUM_FIXED_ACTION, PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION}}) {
        auto file = fw_file(kinds);
        auto* pointer = file.get();
        assembler->include_fw_name(pointer);
        std::vector<PGM_COMMON_XML_ENUM> want = kinds;
        want.insert(want.begin() + 1, PGM_COMMON_XML_ENUM_COMMENT_ACTION);
        EXPECT_EQ(kinds_of(*file), want);
        EXPECT_EQ(file->get_childs()[1]->content_info.value, expected);
    }

    const char* text = "fw_file->get_childs().front()->info.sub_class_type == PGM_COMMON_XML_ENUM_FIXED_ACTION";
    // An empty track is refused like one that starts with another action, never read past.
    for (const auto& kinds : std::vector<std::vector<PGM_COMMON_XML_ENUM>>{
             {}, {PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION, PGM_COMMON_XML_ENUM_FIXED_ACTION}}) {
        auto file = fw_file(kinds);
        auto* pointer = file.get();
        EXPECT_EQ(error_of([&] { assembler->include_fw_name(pointer); }), text);
        EXPECT_EQ(kinds_of(*file), kinds);
    }
    PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE* none = nullptr;
    EXPECT_EQ(error_of([&] { assembler->include_fw_name(none); }), "fw_file != NULL");

    // Skipped only with the exact spellings; the track then stays as it is, whatever it starts with.
    argument.cmd_args.set_cmd_arg("skip_auto_comment", "on");
    auto empty = fw_file({});
    auto* pointer = empty.get();
    EXPECT_EQ(error_of([&] { assembler->include_fw_name(pointer); }), text);
    argument.cmd_args.set_cmd_arg("skip_auto_comment", "ON");
    assembler->include_fw_name(pointer);
    EXPECT_TRUE(empty->get_childs().empty());
}

TEST_F(FirmwareFile, AddressMessagesNameTheSector) {
    const RUROZE_SECTOR_INFO* sector = assembler->m_database->get_sector_info("SECTOR", 1, 0);
    ASSERT_NE(sector, nullptr);
    char expected[160];
    std::snprintf(expected, sizeof expected, "y: %d, x: %d, cnoc_y: %d, cnoc_x: %d, sector: SECTOR, type: %s",
                  sector->y, sector->x, sector->cnoc_y, sector->cnoc_x, sector->type_name.c_str());
    EXPECT_EQ(get_xy_address_debug_msg(sector->cnoc_x, sector->cnoc_y, assembler->m_database), expected);
    EXPECT_EQ(error_of([&] { get_xy_address_debug_msg(0x7FF, 0x7FF, assembler->m_database); }),
              "Could not find cnoc_x 2047, cnoc_y 2047");
}

}  // namespace
