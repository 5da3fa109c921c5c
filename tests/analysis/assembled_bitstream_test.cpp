#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "assembler/sample_design_run.h"
#include "host/common/pgm_common.h"
#include "host/settings/host_settings.h"
#include "host/stl/stl_string.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/bitstream_firmware_updater.h"
#include "pgm/ruroze/analysis/update/zip_files.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::read_file;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;

// The sample kx5 with its CMF in the bitstream and two firmware of the official archive in the IO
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
      <firmware source="PROD" filepath="uib"/>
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

// The bitstream made for every test: the family assembler's run of a sample design.
class AssembledBitstream : public ruroze_test::SampleDesignRun {
protected:
    void SetUp() override {
        SampleDesignRun::SetUp();
        RUROZE_SETTING_MGR::set_assertion(false);
        m_input = m_dir.file("design.rbf");
        RUROZE_TOLVEN_ARG argument = arguments(write_description(DESCRIPTION), m_input);
        assembler(argument)->run(nullptr, nullptr, false);
    }
    void TearDown() override {
        SampleDesignRun::TearDown();
        RUROZE_SETTING_MGR::set_assertion(true);
    }

    std::string m_input;
};

// The blocks of a bitstream file as the analyser splits it, hash blocks left out.
struct ANALYSED {
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    explicit ANALYSED(const std::string& file) {
        PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(file, "tolven", 1, blocks, hash, false, true, nullptr, nullptr);
    }
    ~ANALYSED() { RUROZE_BLOCK_LIST_GUARD guard(blocks); }
    BYTES of_type(RUROZE_BISTREAM_BLOCK_TYPE type) const {
        BYTES bytes;
        for (const auto& block : blocks)
            if (block.type == type) bytes.insert(bytes.end(), block.data, block.data + block.size);
        return bytes;
    }
};

TEST_F(AssembledBitstream, UpdatingWithTheOriginalArchiveGivesTheInputBack) {
    const BYTES input = read_file(m_input);
    {
        const ANALYSED analysed(m_input);
        ASSERT_FALSE(analysed.of_type(RUROZE_CPU_BISTREAM_CMF_BLOCK).empty());
        ASSERT_FALSE(analysed.of_type(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK).empty());
        ASSERT_FALSE(analysed.of_type(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK).empty());
    }
    // The output's folder is made on the way.
    const std::string output = m_dir.file("out/same.rbf");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, output, "tolven", 2); }), "");
    EXPECT_EQ(read_file(output), input);
    // In stand-alone mode the run names its output, the device, the family, the archive and each replacement.
    {
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        const std::string listed = m_dir.file("listed.rbf");
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, listed, "tolven", 1); }),
                  "");
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        const std::vector<std::string> texts = sink.texts();
        for (const std::string& line :
             {"\nBitstream Firmware Updater output: " + listed, std::string("Device: kx5 (0x034510DD)"),
              std::string("Family: tolven"), "Zip folder: " + ORIGINAL_ARCHIVE,
              std::string("Replacing kx5/SHA_256/main.cmf"), std::string("Replacing kx5/SHA_256/io.fw"),
              std::string("Replacing kx5/SHA_256/uib.fw")}) {
            EXPECT_THAT(texts, Contains(line)) << line;
        }
    }
    // A path under a plain file cannot be written.
    const std::string unwritable = m_input + "/same.rbf";
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, unwritable, "tolven", 1); }),
              "Output file " + unwritable + " is not good");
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

TEST_F(AssembledBitstream, UpdatingWithAnotherReleaseChangesFirmwareAndCmfButNoSectorData) {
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

// The updater needs a CMF to replace; a CMF alone comes out as the archive's CMF alone, counting no
// section after it.
TEST_F(AssembledBitstream, ACmfAloneBecomesTheNewCmfAlone) {
    const std::string cmf_only = m_dir.file("cmf.rbf");
    ruroze_test::write_file(cmf_only, member(ORIGINAL_ARCHIVE, "kx5/SHA_256/main.cmf"));
    const std::string output = m_dir.file("new_cmf.rbf");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(cmf_only, NEXT_ARCHIVE, output, "tolven", 1); }), "");
    const BYTES next_cmf = member(NEXT_ARCHIVE, "kx5/SHA_256/main.cmf");
    const BYTES written = read_file(output);
    ASSERT_EQ(written.size(), next_cmf.size());
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + cmf_pointer_block::START, next_cmf.begin()));
    EXPECT_TRUE(std::equal(written.begin() + 2 * BLOCK, written.end(), next_cmf.begin() + 2 * BLOCK));
    EXPECT_EQ(get_dword(written.data() + cmf_pointer_block::ADDRESS_COUNT), 0u);
    EXPECT_TRUE(block_4k::is_sealed(written.data() + cmf_pointer_block::START));

    const std::string section_only = m_dir.file("section.rbf");
    ruroze_test::write_file(section_only, ruroze_test::main_section_bytes({}));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FIRMWARE_UPDATER(section_only, NEXT_ARCHIVE, m_dir.file("none.rbf"), "tolven", 1);
              }),
              "Current updater expect there must be CMF in the bitstream");
}

// The output may be the bitstream, updated in place, but not the archive that the firmware comes from.
TEST_F(AssembledBitstream, AnUpdateIsRefusedOverItsArchive) {
    const std::string archive = m_dir.file("firmware.zip");
    std::filesystem::copy_file(ORIGINAL_ARCHIVE, archive);
    const BYTES before = read_file(archive);
    const std::string output = m_dir.file("update.rbf");
    std::filesystem::create_symlink(archive, output);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, archive, output, "tolven", 1); }),
              "Output file " + output + " is the firmware archive " + archive +
                  " itself, which writing it would destroy; name another output");
    EXPECT_EQ(read_file(archive), before);
}

TEST_F(AssembledBitstream, ARefusedUpdateInPlaceLeavesTheFileIntact) {
    const BYTES input = read_file(m_input);
    // Another device's archive holds no CMF of this one.
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, FIRMWARE_DIR + "tolven_kx7.zip", m_input, "tolven", 1);
              }),
              "Can't find file kx5/SHA_256/main.cmf from the firmware zip");
    EXPECT_EQ(read_file(m_input), input);
    // An archive of no member: its end record alone.
    const std::string empty = m_dir.file("empty.zip");
    BYTES end_record(22, 0);
    put_dword(end_record.data(), 0x06054B50);
    ruroze_test::write_file(empty, end_record);
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, empty, m_input, "tolven", 1); }),
              "Firmware zip " + empty + " holds no file");
    EXPECT_EQ(read_file(m_input), input);
    // An archive whose CMF differs from the bitstream's: damaged, or sealed again with another JTAG ID, mask,
    // data-structure hash or digest, or CMF type. Outside unit-test mode all of them must agree.
    const BYTES old_cmf = member(ORIGINAL_ARCHIVE, "kx5/SHA_256/main.cmf");
    const auto word = [&old_cmf](uint32_t at) { return get_dword(old_cmf.data() + at); };
    const auto set = [](uint32_t at, uint32_t value) {
        return [at, value](BYTES& cmf) { put_dword(cmf.data() + at, value); };
    };
    const std::string digest_text = "Compare CMF: Mismatch of data structure hash => old " +
                                    PGM_COMMON::convert_byte_array_to_hex_string(
                                        old_cmf.data() + cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH, 32, true, true);
    const struct {
        const char* what;
        std::function<void(BYTES&)> change;
        bool reseal;
        bool unit_test;
        std::string text;
    } others[] = {
        {"a damaged mask", set(cmf_descriptor::JTAG_MASK, 0x0FFFFFFF), false, true, "Main Descriptor CRC mismatch"},
        {"another mask", set(cmf_descriptor::JTAG_MASK, 0x0FFFFFFF), true, true,
         "Compare CMF: Mismatch of JTAG MASK => old 0x1FFFFFFF vs new 0x0FFFFFFF"},
        {"another identity", set(cmf_descriptor::JTAG_ID, 0x034510DE), true, true,
         "Compare CMF: Mismatch of JTAG ID => old 0x034510DD vs new 0x034510DE"},
        {"another data-structure hash", set(cmf_descriptor::HASH, word(cmf_descriptor::HASH) ^ 1), true, false,
         stl_format("Compare CMF: Mismatch of data structure hash => old 0x%08X vs new 0x%08X",
                    word(cmf_descriptor::HASH), word(cmf_descriptor::HASH) ^ 1)},
        {"another CMF type", set(cmf_descriptor::DIGEST_KIND, word(cmf_descriptor::DIGEST_KIND) | 0x0C), true, false,
         stl_format("Compare CMF: Mismatch of SHA format => old 0x%08X vs new 0x%08X",
                    word(cmf_descriptor::DIGEST_KIND), word(cmf_descriptor::DIGEST_KIND) | 0x0C)},
        {"another data-structure digest", [](BYTES& cmf) { cmf[cmf_descriptor::INTERNAL_DATA_STRUCTURE_HASH] ^= 1; },
         true, false, digest_text},
    };
    for (const auto& c : others) {
        const std::string other = m_dir.file("other.zip");
        RUROZE_ZIP_FILES files;
        ASSERT_EQ(PGM_COMMON_ZIP::get_files(ORIGINAL_ARCHIVE, files.files()), "");
        for (PGM_COMMON_ZIP_FILE* file : files.files()) {
            if (file->name != "kx5/SHA_256/main.cmf") continue;
            BYTES cmf(file->data, file->data + file->size);
            c.change(cmf);
            if (c.reseal) ruroze_test::reseal_cmf_descriptor(cmf);
            std::copy(cmf.begin(), cmf.end(), file->data);
        }
        std::filesystem::remove(other);
        ASSERT_EQ(PGM_COMMON_ZIP::add_files(files.files(), other), "");
        const bool unit_test = RUROZE_SETTING_MGR::is_unit_test();
        RUROZE_SETTING_MGR::set_unit_test(c.unit_test);
        const std::string error =
            error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, other, m_input, "tolven", 1); });
        RUROZE_SETTING_MGR::set_unit_test(unit_test);
        EXPECT_THAT(error, HasSubstr(c.text)) << c.what;
        EXPECT_EQ(read_file(m_input), input) << c.what;
        // In unit-test mode the identity alone is compared.
        if (c.unit_test || !c.reseal) continue;
        RUROZE_SETTING_MGR::set_unit_test(true);
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, other, m_dir.file("accepted.rbf"), "tolven", 1);
                  }),
                  "")
            << c.what;
        RUROZE_SETTING_MGR::set_unit_test(unit_test);
    }
    // Done in place, the update takes effect.
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, NEXT_ARCHIVE, m_input, "tolven", 1); }), "");
    EXPECT_NE(read_file(m_input), input);
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, m_input, "tolven", 1); }),
              "");
    EXPECT_EQ(read_file(m_input), input);
}

std::string text_of(const std::string& path) {
    const BYTES bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// The summary lines of a dump.
std::vector<std::string> summary_lines(const std::string& dump) {
    std::vector<std::string> lines;
    for (size_t at = dump.find("????????"); at != std::string::npos; at = dump.find("????????", at + 1))
        lines.push_back(dump.substr(at, dump.find('\n', at) - at));
    return lines;
}

// Where each block of a bitstream file starts, in file order, hash blocks included.
struct LAYOUT {
    std::vector<uint32_t> types;
    std::vector<size_t> offsets;
    explicit LAYOUT(const std::string& file) {
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(file, "tolven", 1, blocks, hash, true, true, nullptr, nullptr);
        size_t offset = 0;
        for (const auto& block : blocks) {
            types.push_back(block.type);
            offsets.push_back(offset);
            offset += block.size;
        }
    }
    size_t nth(uint32_t type, size_t n) const {
        for (size_t i = 0; i < types.size(); ++i)
            if (types[i] == type && n-- == 0) return i;
        ADD_FAILURE() << "no such block";
        return 0;
    }
};

TEST_F(AssembledBitstream, SummaryDumpsStandForCmfHashBlocksAndFirmwareRuns) {
    const std::string dump = m_dir.file("summary.dat");
    const auto lines_in_mode = [&](unsigned char mode) {
        EXPECT_EQ(
            error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(m_input, dump, "tolven", 1, false, true, mode); }),
            "");
        return summary_lines(text_of(dump));
    };
    EXPECT_THAT(lines_in_mode(1), ElementsAre("???????? // CMF { Block #0 => #2 - Routing: CPU }",
                                              "???????? // Hash Block { Block #5 - Routing: CPU }",
                                              "???????? // Firmware { Block #6 => #8 - io.fw }",
                                              "???????? // Firmware { Block #9 => #11 - uib.fw }",
                                              "???????? // Hash Block { Block #15 - Routing: CPU }"));
    EXPECT_THAT(lines_in_mode(2),
                ElementsAre("???????? // CMF { Routing: CPU }", "???????? // Hash Block { Routing: CPU }",
                            "???????? // Firmware { io.fw }", "???????? // Firmware { uib.fw }",
                            "???????? // Hash Block { Routing: CPU }"));
    // The full dump converts back to the same bytes.
    EXPECT_THAT(lines_in_mode(0), IsEmpty());
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> back(PGM_COMMON::convert_dat_to_rbf(dump, size));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BYTES(back.get(), back.get() + size), read_file(m_input));

    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(m_input, dump, "tolven", 1, true, true, 0); }),
              "!repair");
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ANALYZER::analyze_file(m_input, m_dir.file("x.rbf"), "tolven", 1, false, true, 0);
              }),
              "repair");
}

TEST_F(AssembledBitstream, ADamagedActionBlockIsRepairedOnceTheSectionHashIsCleared) {
    const LAYOUT layout(m_input);
    BYTES image = read_file(m_input);
    // The name comment of the first firmware loses its prefix: the block changes, its group is unnamed.
    const size_t fixed = layout.offsets[layout.nth(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, 0)];
    const auto at = std::search(image.begin() + fixed, image.begin() + fixed + BLOCK, std::begin("NameHash:"),
                                std::end("NameHash:") - 1);
    ASSERT_NE(at, image.begin() + fixed + BLOCK);
    *at = 'X';
    const std::string damaged = m_dir.file("damaged.rbf");
    ruroze_test::write_file(damaged, image);
    const std::string repaired = m_dir.file("repaired.rbf");
    const auto repair = [&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(damaged, repaired, "tolven", 1, true, true, 0); };
    EXPECT_THAT(error_of(repair), Not(IsEmpty()));

    unsigned char* main = image.data() + layout.offsets[layout.nth(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 0)];
    put_dword(main + main_descriptor::SECTION_HASH, 0);
    block_4k::seal(main);
    ruroze_test::write_file(damaged, image);
    ASSERT_EQ(error_of(repair), "");
    EXPECT_EQ(error_of([&] { ANALYSED checked(repaired); }), "");
    EXPECT_EQ(summary_lines(text_of(m_dir.file("repaired.dat"))), std::vector<std::string>{});

    // The unnamed run writes no line, and the next one counts its own blocks only.
    const std::string dump = m_dir.file("repaired_summary.dat");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(repaired, dump, "tolven", 1, false, true, 1); }),
              "");
    EXPECT_THAT(summary_lines(text_of(dump)), Contains("???????? // Firmware { Block #9 => #11 - uib.fw }"));
    EXPECT_THAT(summary_lines(text_of(dump)), Not(Contains(HasSubstr("io.fw"))));
}

// A 4 KB block of one COMMENT action with this text.
BYTES comment_block(const std::vector<std::string>& texts) {
    BYTES block(BLOCK, 0);
    uint32_t at = 0;
    for (const std::string& text : texts) {
        const uint32_t size = 8 + ((uint32_t(text.size()) + 4) & ~3U);
        put_dword(block.data() + at, get_enum_from_string("ACTION", "COMMENT_ACTION"));
        put_dword(block.data() + at + 4, size);
        std::copy(text.begin(), text.end(), block.begin() + at + 8);
        at += size;
    }
    return block;
}

std::string name_hash(const std::string& name) {
    return RUROZE_COMMON::get_block_sha256_string(reinterpret_cast<const unsigned char*>(name.data()),
                                                  uint32_t(name.size()), true);
}

// The members, on an updater that has run once.
TEST_F(AssembledBitstream, MembersTakeTheCmfOutReadNameCommentsAndCountSections) {
    RUROZE_BITSTREAM_FIRMWARE_UPDATER updater(m_input, ORIGINAL_ARCHIVE, m_dir.file("run.rbf"), "tolven", 1);
    const BYTES block(BLOCK, 0);
    const BYTES cmf(3 * BLOCK, 0);
    const auto list_of = [](std::vector<RUROZE_BITSTREAM_BLOCK>& list,
                            const std::vector<std::pair<RUROZE_BISTREAM_BLOCK_TYPE, const BYTES*>>& blocks) {
        for (const auto& [type, bytes] : blocks) list.emplace_back(type, bytes->data(), uint32_t(bytes->size()));
    };
    {
        std::vector<RUROZE_BITSTREAM_BLOCK> list;
        RUROZE_BLOCK_LIST_GUARD guard(list);
        list_of(list, {{RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, &block}});
        unsigned int size = 1;
        EXPECT_EQ(updater.get_cmf(list, size), nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(list.size(), 1u);
    }
    const struct {
        const char* what;
        std::vector<std::pair<RUROZE_BISTREAM_BLOCK_TYPE, const BYTES*>> blocks;
        const char* text;
    } refused[] = {
        {"two CMF blocks",
         {{RUROZE_CPU_BISTREAM_CMF_BLOCK, &cmf}, {RUROZE_CPU_BISTREAM_CMF_BLOCK, &cmf}},
         "cmf_block == 0 || cmf_block == 1"},
        {"a hash block after the CMF",
         {{RUROZE_CPU_BISTREAM_CMF_BLOCK, &cmf}, {RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, &block}},
         "block.type != RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK && block.type != "
         "RUROZE_CPU_BISTREAM_HASHABLE_HASH_ACTION_BLOCK"},
    };
    for (const auto& c : refused) {
        std::vector<RUROZE_BITSTREAM_BLOCK> list;
        RUROZE_BLOCK_LIST_GUARD guard(list);
        list_of(list, c.blocks);
        unsigned int size = 0;
        EXPECT_EQ(error_of([&] { updater.get_cmf(list, size); }), c.text) << c.what;
    }

    // Only a 73-character comment with the prefix counts, and the last such one of a block wins.
    const std::string digits = name_hash("io.fw");
    const BYTES fixed = comment_block({"NameHash:" + digits.substr(1), "NameHash:" + name_hash("x.fw"),
                                       "NameHash:" + digits + "0", "NameHasX:" + digits, "NameHash:" + digits});
    const BYTES later = comment_block({"NameHash:" + name_hash("uib.fw")});
    {
        std::vector<RUROZE_BITSTREAM_BLOCK> group;
        list_of(group, {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &fixed},
                        {RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, &block},
                        {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, &later}});
        EXPECT_EQ(updater.get_firmware_name_hash(group), digits);
        EXPECT_TRUE(group.empty());
    }
    // The walk over the actions of a searched block, and the block types a group may hold.
    const auto words = [](std::initializer_list<std::pair<uint32_t, uint32_t>> at_value) {
        BYTES bytes(BLOCK, 0);
        for (const auto& [at, value] : at_value) put_dword(bytes.data() + at, value);
        return bytes;
    };
    const uint32_t comment = get_enum_from_string("ACTION", "COMMENT_ACTION");
    const BYTES no_name = comment_block({"hello"});
    const BYTES named = comment_block({"NameHash:" + digits});
    const BYTES bare_comment = words({{0, comment}, {4, 8}});
    const BYTES empty_text = words({{0, comment}, {4, 12}});
    const BYTES past_the_end = words({{0, comment}, {4, 12}, {8, 0x41}, {12, 1}, {16, BLOCK}});
    const BYTES last_word = words({{0, comment}, {4, BLOCK - 4}, {8, 0x41}, {BLOCK - 4, 1}});
    const BYTES short_size = words({{0, 1}, {4, 4}});
    const struct {
        const char* what;
        std::vector<std::pair<RUROZE_BISTREAM_BLOCK_TYPE, const BYTES*>> blocks;
        const char* text;  // the error, or the digits found
    } walks[] = {
        {"a name in the CPU data after the FIXED block",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &no_name}, {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, &named}},
         digits.c_str()},
        {"data blocks of the DCs are not searched",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &named}, {RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, &past_the_end}},
         digits.c_str()},
        {"nor is anything after the name",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &named}, {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, &past_the_end}},
         digits.c_str()},
        {"no name", {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &no_name}}, ""},
        {"a group that opens with data",
         {{RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, &named}},
         "firmware.front().type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"},
        {"a block of no firmware",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &named}, {RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, &block}},
         "firmware.front().type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || firmware.front().type == "
         "RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK"},
        {"a comment of its header alone", {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &bare_comment}}, "size > 8"},
        {"a comment of no text", {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &empty_text}}, "temp.size()"},
        {"an action past the block",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &no_name}, {RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK, &past_the_end}},
         "(index + size) <= _4K_SIZE_"},
        {"an action in the last word",
         {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &last_word}},
         "(index + 8) <= _4K_SIZE_"},
        {"a size below the header", {{RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, &short_size}}, "size >= 8"},
    };
    for (const auto& c : walks) {
        std::vector<RUROZE_BITSTREAM_BLOCK> group;
        RUROZE_BLOCK_LIST_GUARD guard(group);
        list_of(group, c.blocks);
        std::string found;
        const std::string error = error_of([&] { found = updater.get_firmware_name_hash(group); });
        EXPECT_EQ(error.empty() ? found : error, c.text) << c.what;
        if (error.empty()) {
            EXPECT_TRUE(group.empty()) << c.what;
        }
    }

    // The rainbow table of the run knows the archive's names; a zip of the same name in two folders adds one row.
    std::vector<PGM_COMMON_ZIP_FILE*> none;
    EXPECT_EQ(updater.get_firmware_name(none, digits), "io.fw");
    EXPECT_EQ(updater.get_firmware_name(none, name_hash("a.fw")), "");
    PGM_COMMON_ZIP_FILE first{"dev/SHA_256/a.fw", 0, nullptr, 0};
    PGM_COMMON_ZIP_FILE second{"dev/SHA_384/a.fw", 0, nullptr, 0};
    std::vector<PGM_COMMON_ZIP_FILE*> names = {&first, &second};
    updater.calculate_rainbow_table(names);
    EXPECT_EQ(updater.get_firmware_name(none, name_hash("a.fw")), "a.fw");

    // The pointer block counts the main descriptors and is sealed again; nothing else changes.
    BYTES new_cmf(3 * BLOCK, 0x5A);
    PGM_COMMON_ZIP_FILE cmf_file{"main.cmf", uint32_t(new_cmf.size()), new_cmf.data(), 0};
    std::vector<RUROZE_BITSTREAM_BLOCK> sections;
    RUROZE_BLOCK_LIST_GUARD guard(sections);
    for (int k = 0; k < 3; ++k)
        list_of(sections, {{RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, &block},
                           {RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, &block}});
    updater.update_cmf(&cmf_file, sections);
    EXPECT_EQ(get_dword(new_cmf.data() + cmf_pointer_block::ADDRESS_COUNT), 3u);
    EXPECT_TRUE(block_4k::is_sealed(new_cmf.data() + cmf_pointer_block::START));
    for (size_t i = 0; i < new_cmf.size(); ++i) {
        const bool written = (i >= cmf_pointer_block::ADDRESS_COUNT && i < cmf_pointer_block::ADDRESS_COUNT + 4) ||
                             (i >= cmf_pointer_block::START + block_4k::CRC && i < 2 * BLOCK);
        if (!written) {
            ASSERT_EQ(new_cmf[i], 0x5A) << i;
        }
    }

    // A stream that has failed is refused before anything moves; an empty section writes nothing.
    std::vector<RUROZE_BITSTREAM_BLOCK> empty;
    std::ostringstream failed;
    failed.setstate(std::ios::badbit);
    EXPECT_EQ(error_of([&] {
                  updater.update_main_section(empty, failed, none, "kx5", PGM_COMMON_XML_ENUM_SHA_256, 0, 0, 0, 1);
              }),
              "outfile.good()");
    std::ostringstream good;
    updater.update_main_section(empty, good, none, "kx5", PGM_COMMON_XML_ENUM_SHA_256, 0, 0, 0, 1);
    EXPECT_TRUE(good.str().empty());
}

TEST_F(AssembledBitstream, AFamilyWithoutTheBaseFlowIsRefusedBeforeAnythingIsWritten) {
    const std::string output = m_dir.file("never.rbf");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_FIRMWARE_UPDATER(m_input, ORIGINAL_ARCHIVE, output, "other", 1); }),
              "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
    EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
