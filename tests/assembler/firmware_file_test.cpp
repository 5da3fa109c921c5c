#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assembler/sample_assembler.h"
#include "assembler/sample_design_run.h"
#include "host/fbgen/fbgen.h"
#include "keys/crypto_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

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

    // The pause point is a byte count that must stay below 2 GiB: 524287 blocks are the most.
    track(std::vector<uint32_t>(524287, 0));
    EXPECT_THAT(manifest("a.fw"), HasSubstr("\nPausePoints=2147479552\nBlocksToHash=1\n"));
    track(std::vector<uint32_t>(524288, 0));
    EXPECT_EQ(error_of([&] { manifest("a.fw"); }), "m_section_bitstream->size() * _4K_SIZE_ <= 0x7FFFFFFF");
    track({2, 0, 0, 1});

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

TEST_F(FirmwareFile, ManifestWarnsOfTheFixedActionCountAndADroppedIdentity) {
    const std::string none = "Fixed action is not specified, use 0 as firmware ID";
    const std::string many = "Multiple fixed actions are not specified, use last action firmware ID as final value";
    const std::string dropped = "Disable JTAGID in firmware";
    const struct {
        uint32_t fixed_actions;
        const char* no_jtagid;
        std::vector<std::string> warnings;
    } cases[] = {
        {1, "off", {}}, {0, "off", {none}}, {2, "off", {many}}, {1, "true", {dropped}}, {0, "1", {none, dropped}},
    };
    track({2});
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    for (const auto& c : cases) {
        assembler->m_fixed_action_count = c.fixed_actions;
        argument.cmd_args.set_cmd_arg("fw_no_jtagid", c.no_jtagid);
        ruroze_test::MessageSink sink;
        manifest("io.fw");
        std::vector<ruroze_test::PrintedLine> expected;
        for (const std::string& text : c.warnings) expected.push_back({PGM_COMMON_MSG_TYPE_WARNING, 0, text});
        EXPECT_EQ(sink.lines(), expected) << c.fixed_actions << " " << c.no_jtagid;
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_test_assertion(false);
    // Outside stand-alone mode nothing is said.
    ruroze_test::MessageSink sink;
    manifest("io.fw");
    EXPECT_TRUE(sink.lines().empty());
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

// A dump file that cannot be opened (a folder stands at its path) stops the dump, started or appended.
TEST_F(FirmwareFile, SectionDumpStopsWhenItsFileCannotBeOpened) {
    const ruroze_test::TempDir dir;
    argument.output = dir.file("design.rbf");
    std::filesystem::create_directory(argument.output + ".debug.dat");
    track({2});
    for (const bool append : {false, true})
        EXPECT_EQ(error_of([&] { assembler->debug_bitstream(32, append); }), "output != NULL") << append;
}

// Intel hex text of the bytes at address 0, sixteen to a record.
std::string hex_text(const std::vector<unsigned char>& bytes) {
    std::string text;
    char field[24];
    for (size_t at = 0; at < bytes.size(); at += 16) {
        const size_t n = std::min<size_t>(16, bytes.size() - at);
        unsigned sum = unsigned(n) + ((at >> 8) & 0xFF) + (at & 0xFF);
        std::snprintf(field, sizeof field, ":%02X%04X00", unsigned(n), unsigned(at));
        text += field;
        for (size_t k = 0; k < n; ++k) {
            std::snprintf(field, sizeof field, "%02X", bytes[at + k]);
            text += field;
            sum += bytes[at + k];
        }
        std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += field;
    }
    return text + ":00000001FF\n";
}

// An assembler of the sample kx5 on the host's own generator, as the firmware-file form runs it.
class HexFirmware : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
        factory = fbgen_get_factory();
        ASSERT_NE(factory, nullptr);
        assembler->initialize_and_process_device_layout(factory, false);
        hex_path = dir.file("io_ssm.hex");
        firmware.resize(300);
        for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<unsigned char>(i * 13 + 5);
        const std::string text = hex_text(firmware);
        ruroze_test::write_file(hex_path, std::vector<unsigned char>(text.begin(), text.end()));
    }
    void TearDown() override {
        if (assembler && assembler->m_generator != nullptr) assembler->m_generator->release();
        if (assembler) assembler->m_generator = nullptr;
        assembler.reset();
        if (factory != nullptr) factory->release();
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::ElementsAre());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }
    static std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE> hex_element(const std::string& path,
                                                                                    uint32_t reverse, uint32_t kb) {
        auto hex = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE>(PGM_COMMON_XML_ENUM_HEX_FIRMWARE);
        hex->init_check();
        hex->write_attribute_string("filepath", path);
        hex->write_attribute_value("reverse_last_byte_size", reverse);
        hex->write_attribute_value("size_kb", kb);
        return hex;
    }

    ruroze_test::TempDir dir;
    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
    FBGEN_IGEN_FACTORY* factory = nullptr;
    std::string hex_path;
    std::vector<unsigned char> firmware;
};

TEST_F(HexFirmware, GroupTakesTheKindsAreaAndRefusesBadElements) {
    FBGEN_MGR_PARAM& param = *assembler->m_generator->get_mgr_param();
    {
        auto hex = hex_element(hex_path, 16, 0);
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(
            assembler->create_hex_firmware_block_group(hex.get(), PGM_COMMON_XML_ENUM_IO));
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(param.kx_fw_size, 96u * 1024 - 16);
        EXPECT_EQ(param.kx_fw_type, FBGEN_KX_IO_FW_TYPE);
        EXPECT_TRUE(param.compression);
        EXPECT_EQ(param.sdm_format, 1u);
    }
    {
        auto hex = hex_element(hex_path, 0, 64);
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(
            assembler->create_hex_firmware_block_group(hex.get(), PGM_COMMON_XML_ENUM_IO));
        EXPECT_EQ(param.kx_fw_size, 64u * 1024);
    }
    FBGEN_KX_FW_TYPE type = FBGEN_KX_UNKNOWN_FW_TYPE;
    unsigned size = 5;
    assembler->get_fw_info(PGM_COMMON_XML_ENUM_AIB, type, size, true);
    EXPECT_EQ(type, FBGEN_KX_SALTO_FW_TYPE);
    EXPECT_EQ(size, 5u);

    const std::string rom = dir.file("serdes.rom");
    const struct {
        const char* what;
        PGM_COMMON_XML_ENUM kind;
        std::string path;
        uint32_t reverse;
        std::string error;
    } cases[] = {
        {"not whole words", PGM_COMMON_XML_ENUM_IO, hex_path, 6,
         "(hex_firmware->attribute.reverse_last_byte_size % 4) == 0"},
        {"the whole area", PGM_COMMON_XML_ENUM_IO, hex_path, 96 * 1024,
         "m_generator->get_mgr_param()->kx_fw_size > hex_firmware->attribute.reverse_last_byte_size"},
        {"no firmware of the kind", PGM_COMMON_XML_ENUM_SECTOR, hex_path, 0,
         "fw_type != FBGEN_KX_UNKNOWN_FW_TYPE && default_size != 0"},
        {"serdes in hex", PGM_COMMON_XML_ENUM_SALTO3_SERDES, hex_path, 0,
         "SALTO3_SPICO and SALTO3_SERDES firmware file (" + hex_path + ") extension should be \".rom\""},
        {"lsm in rom", PGM_COMMON_XML_ENUM_LSM, rom, 0,
         "Firmware file (" + rom +
             ") extension (except SALTO3_SPICO and SALTO3_SERDES) should be \".hex\" or \".nhex\""},
        {"no path", PGM_COMMON_XML_ENUM_IO, "", 0, "!filepath.empty()"},
    };
    for (const auto& c : cases) {
        auto hex = hex_element(c.path, c.reverse, 0);
        EXPECT_EQ(error_of([&] { delete assembler->create_hex_firmware_block_group(hex.get(), c.kind); }), c.error)
            << c.what;
    }
    // The command argument stands for every element's file.
    argument.cmd_args.set_cmd_arg("hex_firmware_filepath", rom);
    auto hex = hex_element(hex_path, 0, 0);
    EXPECT_THAT(error_of([&] { delete assembler->create_hex_firmware_block_group(hex.get(), PGM_COMMON_XML_ENUM_IO); }),
                HasSubstr("Firmware file (" + rom + ")"));
}

TEST_F(HexFirmware, AFirmwareFileMadeFromAGroupLoadsAsFirmware) {
    argument.output = dir.file("io_ssm.fw");
    argument.cmd_args.set_cmd_arg("firmware_id", "5");
    PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN fbgen(PGM_COMMON_XML_ENUM_FBGEN);
    auto* fw_file = new PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE(PGM_COMMON_XML_ENUM_FW_FILE);
    fw_file->init_check();
    fw_file->write_attribute_string("type", "IO");
    fbgen.add_child(fw_file);
    fw_file->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION(PGM_COMMON_XML_ENUM_FIXED_ACTION));
    fw_file->add_child(hex_element(hex_path, 0, 0).release());
    ASSERT_EQ(fbgen.fw_file.size(), 1u);
    ASSERT_EQ(fw_file->hex_firmware.size(), 1u);

    // The walk names the track and comments it; the data reading makes the track's groups.
    RUROZE_TRACKER tracker;
    RUROZE_BLOCK_LIST track;
    RUROZE_BLOCK_LIST_GUARD track_guard(track);
    assembler->m_tracker = &tracker;
    assembler->m_section_bitstream = &track;
    PGM_COMMON_XML_ELEMENT* walked = fw_file;
    RUROZE_ELEMENT_ITERATOR first, last;
    std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO> attributes;
    ASSERT_TRUE(assembler->get_xml_childs(walked, first, last, attributes, true, false, false));
    EXPECT_EQ(tracker.bitstream_type_name, "FW");
    ASSERT_EQ(last - first, 3);
    EXPECT_EQ((*(first + 1))->info.sub_class_type, PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
    settings.init_check();
    auto* settings_pointer = &settings;
    bool restart = false;
    RUROZE_ELEMENT_ITERATOR reading = first;
    std::vector<FBGEN_IMBLOCK_GROUP*> groups =
        assembler->read_data_xml(reading, last, &fbgen, settings_pointer, restart);
    ASSERT_EQ(groups.size(), 1u);
    std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(groups.front());
    group->collect_data(false);
    std::vector<PGM_RUROZE_FIRMWARE_HASH> hashes;
    std::vector<RUROZE_DATA> startup;
    assembler->fillup_bitstream(first, last, &fbgen, groups, &settings, hashes, startup);
    RUROZE_BITSTREAM_FORMAT::finalize_firmware(track, 0, PGM_COMMON_XML_ENUM_SHA_384, false);
    assembler->pack_and_track_bitstream(false, true);
    RUROZE_BITSTREAM_FORMAT::write_rbf(argument.output, track, false);
    const std::string manifest = assembler->create_mfest_string();
    EXPECT_THAT(manifest, HasSubstr("[io_ssm]\nFirmwareId=5\n"));
    RUROZE_COMMON_FIRMWARE::write_out_mfest(argument.output, manifest);
    const size_t track_blocks = track.size();
    // The FIXED action, with the name comment and the group descriptor, goes to the CPU; the firmware
    // streams to the data channels.
    EXPECT_GE(track_blocks, 3u);
    EXPECT_THAT(manifest, ::testing::ContainsRegex("DataRouting=2( [01])+\n"));

    // Loaded back as a user firmware, its blocks are the track's.
    RUROZE_BLOCK_LIST loaded;
    RUROZE_BLOCK_LIST_GUARD loaded_guard(loaded);
    assembler->m_section_bitstream = &loaded;
    assembler->create_firmware_data("USER", argument.output, "", "", 0);
    ASSERT_EQ(loaded.size(), track_blocks);
    for (size_t i = 0; i < loaded.size(); ++i) {
        ASSERT_EQ(loaded[i].size, track[i].size) << i;
        EXPECT_EQ(std::memcmp(loaded[i].data, track[i].data, track[i].size), 0) << i;
    }
    assembler->m_section_bitstream = nullptr;
    assembler->m_tracker = nullptr;
}

// The firmware-file mode as the library's own callers reach the family assembler: a run whose output
// names a ".fw" file.
class FirmwareFileRun : public ruroze_test::SampleDesignRun {
protected:
    static constexpr uint32_t UNIT = 4096;
    static constexpr uint32_t FIXED_ACTION_CODE = 17;  // the code table's value

    void SetUp() override {
        SampleDesignRun::SetUp();
        m_hex = m_dir.file("io_ssm.hex");
        std::vector<unsigned char> firmware(300);
        for (size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<unsigned char>(i * 13 + 5);
        const std::string text = hex_text(firmware);
        ruroze_test::write_file(m_hex, std::vector<unsigned char>(text.begin(), text.end()));
    }

    // A track of the sample kx5's IO nodes: its CNOC_SEND action names a node kind only when kind is given.
    std::string track(const std::string& kind = "") const {
        const std::string type = kind.empty() ? "" : " type=\"" + kind + "\"";
        return R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <fw_file type="IO">
    <fixed_action><firmware_id>5</firmware_id></fixed_action>
    <cnoc_send_action)" +
               type + R"(>
      <command_header x="0" y="0" message="MULTICAST" format="WRINCINT"/>
      <ipc_data>0x00000001</ipc_data>
    </cnoc_send_action>
    <hex_firmware filepath=")" +
               m_hex + R"("/>
  </fw_file>
</fbgen>
)";
    }
    // One run of the description into output; the error text, empty when it went through.
    std::string assemble(const std::string& description, const std::string& output) {
        RUROZE_TOLVEN_ARG argument = arguments(write_description(description), output);
        const auto made = assembler(argument);
        return error_of([&] { made->run(nullptr, nullptr, false); });
    }

    std::string m_hex;
};

// The SHA-256 that openssl gives of the bytes, in lower-case hexadecimal.
std::string openssl_sha256(const std::vector<unsigned char>& bytes) {
    const ruroze_test::TempDir folder;
    ruroze_test::write_file(folder.file("unit"), bytes);
    return ruroze_test::command_output("openssl dgst -sha256 -r '" + folder.file("unit") + "'").substr(0, 64);
}

std::string lower_hex(const unsigned char* bytes, size_t size) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TEST_F(FirmwareFileRun, AssemblesTheTrackIntoUnitsClosedByItsManifest) {
    const std::string fw = m_dir.file("io_ssm.fw");
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    // A failed check is reported here instead of ending the run.
    RUROZE_SETTING_MGR::set_test_assertion(true);
    const std::string error = assemble(track(), fw);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_test_assertion(false);
    ASSERT_EQ(error, "");
    // The track is put in order and its digests written before it is packed, one level in.
    const ruroze_test::PrintedLine finalize{PGM_COMMON_MSG_TYPE_INFO, RUROZE_SETTING_MGR::get_info_offset() + 1,
                                            "Finalize and optimize firmware"};
    EXPECT_THAT(sink.lines(), ::testing::Contains(finalize));
    // A track starts with its FIXED action, not with a main descriptor, and says nothing of it.
    EXPECT_THAT(sink.warnings(), ::testing::IsEmpty());

    const std::vector<unsigned char> bytes = ruroze_test::read_file(fw);
    ASSERT_EQ(bytes.size() % UNIT, 0u);
    // The IO nodes of the kx5 are reached from the west and the east: the FIXED unit with the track's
    // actions and the group descriptor, one unit of firmware for each side, then the manifest.
    ASSERT_EQ(bytes.size() / UNIT, 4u);
    const auto unit = [&](size_t k) {
        return std::vector<unsigned char>(bytes.begin() + k * UNIT, bytes.begin() + (k + 1) * UNIT);
    };

    // [u32 0]["MFST"][u32 text size][text][zeros], the same text as the file beside it.
    const std::vector<unsigned char> last = unit(3);
    EXPECT_EQ(get_dword(last.data()), 0u);
    EXPECT_EQ(std::string(last.begin() + 4, last.begin() + 8), "MFST");
    const uint32_t text_size = get_dword(last.data() + 8);
    ASSERT_LE(text_size, UNIT - 12);
    const std::string text(last.begin() + 12, last.begin() + 12 + text_size);
    EXPECT_EQ(text, "[io_ssm]\nFirmwareId=5\n" + base_jtag_line() + "PCFNAME=kx5\nDataRouting=2 0 1\nBlocksToHash=1\n");
    EXPECT_TRUE(std::all_of(last.begin() + 12 + text_size, last.end(), [](unsigned char b) { return b == 0; }));
    const std::vector<unsigned char> beside = ruroze_test::read_file(m_dir.file("io_ssm.mfest"));
    EXPECT_EQ(std::string(beside.begin(), beside.end()), text);

    // The FIXED action heads the first unit and lists the SHA-256 of every later unit of the track.
    const std::vector<unsigned char> first = unit(0);
    EXPECT_EQ(get_dword(first.data()), FIXED_ACTION_CODE);
    EXPECT_EQ(get_dword(first.data() + 4), 24u + 2 * 32);
    EXPECT_EQ(get_dword(first.data() + 8), 5u);
    EXPECT_EQ(get_dword(first.data() + 12), 2u);
    for (size_t k = 1; k <= 2; ++k)
        EXPECT_EQ(lower_hex(first.data() + 24 + 32 * (k - 1), 32), openssl_sha256(unit(k))) << k;
    // The name comment follows it, naming the file by the digest of its name.
    const std::string name = "io_ssm.fw";
    const std::string comment = "namehash:" + openssl_sha256(std::vector<unsigned char>(name.begin(), name.end()));
    EXPECT_NE(lower(std::string(first.begin(), first.end())).find(comment), std::string::npos);
}

TEST_F(FirmwareFileRun, ReadsBackAsAFirmwareFileAndAsTheFirmwareOfAMainSection) {
    const std::string fw = m_dir.file("io_ssm.fw");
    ASSERT_EQ(assemble(track(), fw), "");
    const std::vector<unsigned char> bytes = ruroze_test::read_file(fw);
    ASSERT_EQ(bytes.size(), 4u * UNIT);

    RUROZE_BLOCK_LIST blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_FIRMWARE_MFEST_INFO info;
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ANALYZER::analyze_firmware(bytes.data(), uint32_t(bytes.size()), "tolven", blocks,
                                                              info, true, true);
              }),
              "");
    EXPECT_EQ(info.name, "io_ssm");
    EXPECT_EQ(info.id, 5u);
    EXPECT_EQ(info.pcf_name, "kx5");
    EXPECT_EQ(info.sha384, 0u);
    EXPECT_EQ(info.routings, (std::vector<uint32_t>{2, 0, 1}));
    EXPECT_EQ(blocks.size(), 3u);

    // A main section that takes it as a user's firmware (here the sample description's IO section,
    // after its main descriptor) carries its three units as they are.
    std::string description = ruroze_test::KX5_DESCRIPTION;
    const std::string io_start = "<io_main_section>\n      <main_descriptor/>\n";
    const size_t at = description.find(io_start);
    ASSERT_NE(at, std::string::npos);
    description.insert(at + io_start.size(), "      <firmware source=\"USER\" filepath=\"" + fw + "\"/>\n");
    RUROZE_TOLVEN_ARG argument = arguments(write_description(description, "bitstream.xml"), "");
    const auto made = assembler(argument);
    std::vector<RUROZE_DATA> records;
    ASSERT_EQ(error_of([&] { made->run(&records, nullptr, false); }), "");
    const std::vector<unsigned char> bitstream = take_bytes(records);
    for (size_t k = 0; k < 3; ++k) {
        const auto from = bytes.begin() + k * UNIT;
        EXPECT_NE(std::search(bitstream.begin(), bitstream.end(), from, from + UNIT), bitstream.end()) << k;
    }
}

// A CNOC_SEND action without a node kind of its own goes to the track's: the file is the one that the
// action naming that kind makes, and another kind makes another.
TEST_F(FirmwareFileRun, AnUntypedCnocSendGoesToTheTracksNodeKind) {
    const struct {
        const char* kind;
        bool same;
    } cases[] = {{"IO", true}, {"SECTOR", false}};
    std::filesystem::create_directory(m_dir.file("untyped"));
    ASSERT_EQ(assemble(track(), m_dir.file("untyped/io_ssm.fw")), "");
    const std::vector<unsigned char> untyped = ruroze_test::read_file(m_dir.file("untyped/io_ssm.fw"));
    for (const auto& c : cases) {
        std::filesystem::create_directory(m_dir.file(c.kind));
        const std::string fw = m_dir.file(std::string(c.kind) + "/io_ssm.fw");
        ASSERT_EQ(assemble(track(c.kind), fw), "") << c.kind;
        EXPECT_EQ(ruroze_test::read_file(fw) == untyped, c.same) << c.kind;
    }
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The file and its manifest are written whole beside their names and put in place together: a manifest
// that cannot take its place (a folder stands at its name) leaves the earlier file as it was and
// nothing beside it. A link at either name stays, and the file that it leads to takes the new bytes.
TEST_F(FirmwareFileRun, PutsTheFileAndItsManifestInPlaceOnlyWhenBothAreWhole) {
    const std::string fw = m_dir.file("io_ssm.fw"), mfest = m_dir.file("io_ssm.mfest");
    ASSERT_EQ(assemble(track(), fw), "");
    const std::vector<unsigned char> earlier = ruroze_test::read_file(fw);
    ASSERT_EQ(earlier.size(), 4u * UNIT);
    std::filesystem::remove(mfest);
    std::filesystem::create_directory(mfest);
    const std::vector<std::string> names = names_in(m_dir.path().string());
    // Another track, whose file would differ.
    EXPECT_EQ(assemble(track("SECTOR"), fw), "Cannot replace file " + mfest + ": Is a directory");
    EXPECT_EQ(ruroze_test::read_file(fw), earlier);
    EXPECT_EQ(names_in(m_dir.path().string()), names);

    std::filesystem::create_directory(m_dir.file("store"));
    const std::string linked_fw = m_dir.file("store/io_ssm.fw"), linked_mfest = m_dir.file("store/io_ssm.mfest");
    ruroze_test::write_file(linked_mfest, {'o', 'l', 'd'});
    std::filesystem::create_symlink(linked_fw, m_dir.file("link.fw"));
    std::filesystem::create_symlink(linked_mfest, m_dir.file("link.mfest"));
    ASSERT_EQ(assemble(track(), m_dir.file("link.fw")), "");
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file("link.fw")));
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir.file("link.mfest")));
    const std::vector<unsigned char> made = ruroze_test::read_file(linked_fw);
    ASSERT_EQ(made.size(), 4u * UNIT);
    const std::vector<unsigned char> text = ruroze_test::read_file(linked_mfest);
    EXPECT_EQ(std::string(text.begin(), text.end()),
              std::string(made.begin() + 3 * UNIT + 12, made.begin() + 3 * UNIT + 12 + text.size()));
    EXPECT_EQ(std::string(text.begin(), text.begin() + 7), "[link]\n");
}

// The manifest is written through the links at its name: one that is the ".fw" file under another name
// would leave its text in the file's place. Refused before either is written, the earlier pair kept as
// it was; so is a link to a ".fw" file not made yet.
TEST_F(FirmwareFileRun, RefusesAManifestThatIsTheFirmwareFile) {
    const std::string fw = m_dir.file("io_ssm.fw"), mfest = m_dir.file("io_ssm.mfest");
    const std::string fresh = m_dir.file("fresh.fw"), fresh_mfest = m_dir.file("fresh.mfest");
    const auto refusal = [](const std::string& manifest, const std::string& firmware) {
        return "Manifest file " + manifest + " is the firmware file " + firmware +
               " itself, which writing it would destroy; name another output";
    };
    ASSERT_EQ(assemble(track(), fw), "");
    const std::vector<unsigned char> earlier = ruroze_test::read_file(fw);
    const struct {
        const char* what;
        bool hard;
        std::string output;
        std::string manifest;
        std::string error;
    } cases[] = {
        {"a symbolic link", false, fw, mfest, refusal(mfest, fw)},
        {"a hard link", true, fw, mfest, refusal(mfest, fw)},
        {"a link to no file yet", false, fresh, fresh_mfest,
         "Manifest file " + fresh_mfest + " leads to the firmware file " + fresh + "; name another output"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(c.manifest);
        if (c.hard)
            std::filesystem::create_hard_link(c.output, c.manifest);
        else
            std::filesystem::create_symlink(c.output, c.manifest);
        const std::vector<std::string> names = names_in(m_dir.path().string());
        // Another track, whose file would differ.
        EXPECT_EQ(assemble(track("SECTOR"), c.output), c.error) << c.what;
        EXPECT_EQ(names_in(m_dir.path().string()), names) << c.what;
        EXPECT_EQ(std::filesystem::is_symlink(c.manifest), !c.hard) << c.what;
        if (c.output == fresh) {
            EXPECT_FALSE(std::filesystem::exists(fresh)) << c.what;
            continue;
        }
        EXPECT_EQ(ruroze_test::read_file(fw), earlier) << c.what;
        EXPECT_TRUE(std::filesystem::equivalent(fw, mfest)) << c.what;
    }
}

// The outputs are written through links at their names, so one that leads to the track's hex firmware
// would overwrite it: refused, under a link or a second name, for the file and for its manifest.
TEST_F(FirmwareFileRun, RefusesAnOutputThatIsItsHexFirmware) {
    const std::vector<unsigned char> firmware = ruroze_test::read_file(m_hex);
    std::filesystem::create_symlink(m_hex, m_dir.file("link.fw"));
    std::filesystem::create_hard_link(m_hex, m_dir.file("hard.fw"));
    std::filesystem::create_symlink(m_hex, m_dir.file("beside.mfest"));
    const struct {
        const char* output;
        const char* kind;
        const char* named;
    } cases[] = {
        {"link.fw", "Output file", "link.fw"},
        {"hard.fw", "Output file", "hard.fw"},
        {"beside.fw", "Manifest file", "beside.mfest"},
    };
    for (const auto& c : cases) {
        // Restored, should an earlier case have overwritten it.
        ruroze_test::write_file(m_hex, firmware);
        EXPECT_EQ(assemble(track(), m_dir.file(c.output)),
                  std::string(c.kind) + " " + m_dir.file(c.named) + " is the hex firmware file " + m_hex +
                      " itself, which writing it would destroy; name another output")
            << c.output;
        EXPECT_EQ(ruroze_test::read_file(m_hex), firmware) << c.output;
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("beside.fw")));
}

TEST_F(FirmwareFileRun, TheModeTakesOneTrackAndNothingOfABitstream) {
    const std::string track_text =
        R"(<fw_file type="IO"><fixed_action><firmware_id>5</firmware_id></fixed_action></fw_file>)";
    const std::string mode =
        "fbgen->sblock_info.size() == 0 && m_input_file == NULL && fbgen->bitstream.size() == 0 && "
        "fbgen->ssblock_info.size() == 0 && fbgen->fw_file.size() == 1";
    const std::string bitstream = "fbgen->fw_file.size() == 0 && fbgen->bitstream.size() == 1";
    const struct {
        const char* what;
        std::string body;
        const char* output;
        std::string error;
    } cases[] = {
        {"a bitstream beside the track", "<bitstream/>" + track_text, "io_ssm.fw", mode},
        {"a bitstream alone", "<bitstream/>", "io_ssm.fw", mode},
        {"an input file", "<input_file/>" + track_text, "io_ssm.fw", mode},
        {"a signing block", "<sblock_info name=\"a\"/>" + track_text, "io_ssm.fw", mode},
        {"a signing-block list", "<ssblock_info/>" + track_text, "io_ssm.fw", mode},
        {"two tracks", track_text + track_text, "io_ssm.fw", mode},
        {"the track into a bitstream file", track_text, "io_ssm.rbf", bitstream},
        {"the extension in capitals", track_text, "io_ssm.FW", "strcmp(output_file_extension, \".rbf\") == 0"},
    };
    for (const auto& c : cases) {
        const std::string xml = write_description("<?xml version=\"1.0\"?>\n<fbgen>" + c.body + "</fbgen>\n");
        RUROZE_TOLVEN_ARG argument = arguments(xml, m_dir.file(c.output));
        argument.skip_xsd_check = true;
        const auto made = assembler(argument);
        EXPECT_THAT(error_of([&] { made->run(nullptr, nullptr, false); }), HasSubstr(c.error)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(m_dir.file(c.output))) << c.what;
    }
}

}  // namespace
