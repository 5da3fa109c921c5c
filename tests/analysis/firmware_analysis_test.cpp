#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/digest_memo.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/settings.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t MANIFEST = 3 * BLOCK;  // the sample firmware: FIXED, DC0, DC1, MFST
constexpr uint32_t UPGRADE_ACTION = 16;

// A member of the kx5 sample archive.
BYTES sample(const std::string& member) {
    PGM_COMMON_ZIP_FILE file;
    file.name = member;
    const std::string error =
        PGM_COMMON_ZIP::get_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip", file);
    EXPECT_EQ(error, "");
    BYTES bytes(file.data, file.data + file.size);
    delete[] file.data;
    return bytes;
}

// The firmware with its manifest text replaced.
BYTES with_manifest(BYTES fw, const std::string& text) {
    const size_t at = fw.size() - BLOCK;
    std::fill(fw.begin() + at + 8, fw.end(), 0);
    put_dword(fw.data() + at + 8, uint32_t(text.size()));
    std::copy(text.begin(), text.end(), fw.begin() + at + 12);
    return fw;
}

std::string analyse_firmware(const BYTES& fw, bool strict = true) {
    return error_of([&] {
        RUROZE_FIRMWARE_MFEST_INFO info;
        RUROZE_BITSTREAM_ANALYZER::analyze_firmware(fw.data(), uint32_t(fw.size()), "tolven", info, strict, true);
    });
}

class FirmwareAnalysis : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_assertion(false);
    }
    const BYTES fw = sample("kx5/SHA_256/lsm_pr.fw");
};

}  // namespace

TEST_F(FirmwareAnalysis, ManifestLines) {
    const std::string head = "[lsm_pr]\nFirmwareId=1\n";
    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"short JTAGID is missing, strict BlocksToHash", head + "JTAGID=0x1\nDataRouting=2 0 1\n",
         "Cannot locate BlocksToHash in MFEST info. You should regenerate your FW file."},
        {"empty routing", head + "DataRouting=\nBlocksToHash=1\nPCFNAME=kx5\n", "checked[0] && checked[2]"},
        {"routing 3", head + "DataRouting=2 3 1\nBlocksToHash=1\n",
         "PGM_COMMON::convert_string_to_dword(routing_string) < DWORD(FBGEN_BLOCK_ROUTING_TYPE2)"},
        {"key twice", head + "FirmwareId=2\nDataRouting=2 0 1\nBlocksToHash=1\n", "!checked[0]"},
        {"BlocksToHash 4", head + "DataRouting=2 0 1\nBlocksToHash=4\n", "m_mfest_info.blocks_to_hash == 1 ||"},
        {"no brackets", "lsm_pr\nFirmwareId=1\nDataRouting=2 0 1\nBlocksToHash=1\n", "m_mfest_info.name.size() >= 2"},
        {"three lines", head + "DataRouting=2 0 1\n", "lines.size() >= 4"},
        {"routes short of the units", head + "DataRouting=2 0\nBlocksToHash=1\nPCFNAME=kx5\n",
         "(size / _4K_SIZE_) == DWORD(m_mfest_info.routings.size() + 1)"},
        {"DC routing on the FIXED unit", head + "DataRouting=0 0 1\nBlocksToHash=1\n",
         "m_mfest_info.routings.at(block_index) == FBGEN_BLOCK_ROUTING_TYPE1"},
        {"wrong id", "[lsm_pr]\nFirmwareId=7\nDataRouting=2 0 1\nBlocksToHash=1\n",
         "MFST ID is 7, but FIXED action ID is 1"},
        {"layout 2 on a single FIXED unit", head + "DataRouting=2 0 1\nBlocksToHash=2\n",
         "m_bitstream.at(1).type == RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK"},
        {"layout 3 on a FIXED unit", head + "DataRouting=2 0 1\nBlocksToHash=3\n",
         "m_bitstream.at(0).type == RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK"},
        {"empty name", "[]\nFirmwareId=1\nDataRouting=2 0 1\nBlocksToHash=1\n", "!m_mfest_info.name.empty()"},
    };
    for (const auto& c : cases) EXPECT_THAT(analyse_firmware(with_manifest(fw, c.text)), HasSubstr(c.error)) << c.what;

    // Not strict: a missing BlocksToHash is 1, a missing JTAGID is 0, other keys are ignored.
    RUROZE_FIRMWARE_MFEST_INFO info;
    const BYTES loose = with_manifest(fw, head + "Jtagid=0x3\nDataRouting=2 0 1\nPausePoints=8192 4096\n");
    {
        // Each assumption is a warning of stand-alone mode.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        RUROZE_BITSTREAM_ANALYZER::analyze_firmware(loose.data(), uint32_t(loose.size()), "tolven", info, false, false);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_EQ(sink.warnings(), (std::vector<std::string>{
                                       "Cannot locate JTAG ID in MFEST info or it is in incorrect format. You should "
                                       "regenerate your FW file.",
                                       "Cannot locate BlocksToHash in MFEST info. Force it to 1. You should "
                                       "regenerate your FW file."}));
    }
    EXPECT_EQ(info.blocks_to_hash, 1u);
    EXPECT_EQ(info.jtag_id, 0u);
    EXPECT_EQ(info.pause_points, (std::vector<uint32_t>{8192, 4096}));
    EXPECT_EQ(info.routings, (std::vector<uint32_t>{2, 0, 1}));
}

// A key counts only in a line longer than its own threshold; the value is trimmed.
TEST_F(FirmwareAnalysis, ManifestKeysNeedRoomForAValue) {
    const struct {
        const char* line;
        uint32_t jtag_id;
        const char* pcf_name;
        std::vector<uint32_t> pause_points;
        const char* error;
    } cases[] = {
        {"JTAGID=0x1", 0, "", {}, ""},   {"JTAGID=0x12", 0x12, "", {}, ""}, {"JTAGID=    ", 0, "", {}, "!line.empty()"},
        {"PCFNAME=", 0, "", {}, ""},     {"PCFNAME=k", 0, "k", {}, ""},     {"PCFNAME= kx5 ", 0, "kx5", {}, ""},
        {"PausePoints=", 0, "", {}, ""}, {"PausePoints=4", 0, "", {4}, ""}, {"FirmwareId=2", 0, "", {}, "!checked[0]"},
    };
    for (const auto& c : cases) {
        const BYTES image = with_manifest(
            fw, std::string("[lsm_pr]\nFirmwareId=1\nDataRouting=2 0 1\nBlocksToHash=1\n") + c.line + "\n");
        RUROZE_FIRMWARE_MFEST_INFO info;
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ANALYZER::analyze_firmware(image.data(), uint32_t(image.size()), "tolven", info,
                                                                  true, true);
                  }),
                  c.error)
            << c.line;
        if (*c.error != 0) continue;
        EXPECT_EQ(info.jtag_id, c.jtag_id) << c.line;
        EXPECT_EQ(info.pcf_name, c.pcf_name) << c.line;
        EXPECT_EQ(info.pause_points, c.pause_points) << c.line;
    }
    // The first unit's own key needs a value too.
    const BYTES bare = with_manifest(fw, "[lsm_pr]\nFirmwareId=\nDataRouting=2 0 1\nBlocksToHash=1\n");
    EXPECT_EQ(analyse_firmware(bare), "checked[0] && checked[2]");
}

TEST_F(FirmwareAnalysis, DamagedFiles) {
    const uint32_t fixed = get_dword(fw.data());
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        const char* error;
    } cases[] = {
        {"data unit", [](BYTES& b) { b[BLOCK + 5] ^= 1; }, "verify_hash() sha256 mismatch"},
        {"FIXED announces a unit more", [](BYTES& b) { put_dword(b.data() + 12, 3); },
         "There must be MFEST info at the end of the file"},
        {"manifest length wraps", [](BYTES& b) { put_dword(b.data() + MANIFEST + 8, 0xFFFFFFF8u); },
         "MFEST info size can only be up to 4K - 12 bytes"},
        {"manifest of no text",
         [](BYTES& b) {
             put_dword(b.data() + MANIFEST + 8, 0);
             std::fill(b.begin() + MANIFEST + 12, b.end(), 0);
         },
         "There must be manifest info"},
        {"bytes after the text", [](BYTES& b) { b.back() = 1; },
         "MFST block remaining data after manifest info should be NULL"},
        {"manifest first", [](BYTES& b) { std::copy(b.begin() + MANIFEST, b.end(), b.begin()); },
         "In firmware file, first block can only be a FIXED block or Upgrade Block"},
        {"manifest in the middle",
         [](BYTES& b) {
             put_dword(b.data() + 12, 1);
             std::copy(b.begin() + MANIFEST, b.end(), b.begin() + 2 * BLOCK);
         },
         "MFEST info can only exist at the end of the firmware file"},
        {"FIXED announces units past the end", [](BYTES& b) { put_dword(b.data() + 12, 4); },
         "Expect there are more data for upgrade block"},
        {"UPGRADE action after the first unit",
         [](BYTES& b) {
             put_dword(b.data() + 12, 0);
             put_dword(b.data() + BLOCK, UPGRADE_ACTION);
         },
         "In firmware file, Upgrade block must be first block and exist once"},
        {"UPGRADE action without data",
         [](BYTES& b) {
             put_dword(b.data(), UPGRADE_ACTION);
             put_dword(b.data() + 8, 0);
         },
         "upgrade_data_count > 0"},
        {"FIXED action out of place",
         [fixed](BYTES& b) {
             put_dword(b.data() + 12, 0);
             put_dword(b.data() + BLOCK, 0);
             put_dword(b.data() + 2 * BLOCK, fixed);
         },
         "In firmware file, FIXED block must be first block or after Upgrade block and its data"},
        {"a unit passed over",
         [](BYTES& b) {
             put_dword(b.data() + 12, 1);
             put_dword(b.data() + 2 * BLOCK, 0);
         },
         "Block size is 2 but route size is 3"},
        {"one unit", [](BYTES& b) { b.resize(BLOCK); },
         "multiple of 4K size and at least two block (4096 1 0) - one for FIXED and one for MFEST"},
        {"no action before the manifest",
         [](BYTES& b) {
             b.erase(b.begin(), b.begin() + 2 * BLOCK);
             std::fill_n(b.begin(), BLOCK, 0);
         },
         "m_bitstream.size() > 0 && m_mfest_info.mfest_string.size() > 0"},
        // The second FIXED action of a two-layer file where one layer is announced.
        {"second FIXED unit in layout 1",
         [](BYTES& b) {
             put_dword(b.data() + 12, 0);
             std::copy_n(b.begin(), BLOCK, b.begin() + BLOCK);
             put_dword(b.data() + BLOCK + 12, 1);
             b = with_manifest(b, "[lsm_pr]\nFirmwareId=1\nDataRouting=2 2 1\nBlocksToHash=1\n");
         },
         "m_bitstream.at(i).type == RUROZE_CPU_BISTREAM_FIXED_DATA_BLOCK || m_bitstream.at(i).type == "
         "RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || m_bitstream.at(i).type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK"},
        {"more layers than routes",
         [](BYTES& b) {
             put_dword(b.data() + 12, 0);
             b.erase(b.begin() + BLOCK, b.begin() + MANIFEST);
             b = with_manifest(b, "[lsm_pr]\nFirmwareId=1\nDataRouting=2\nBlocksToHash=2\n");
         },
         "m_mfest_info.blocks_to_hash <= DWORD(m_mfest_info.routings.size())"},
    };
    for (const auto& c : cases) {
        BYTES damaged = fw;
        c.damage(damaged);
        EXPECT_THAT(analyse_firmware(damaged), HasSubstr(c.error)) << c.what;
    }
    EXPECT_EQ(analyse_firmware(fw), "");

    // A FIXED action without data units is its header alone, and the file then names no digest kind.
    BYTES lone(fw.begin(), fw.begin() + BLOCK);
    put_dword(lone.data() + 4, 24);
    put_dword(lone.data() + 12, 0);
    std::fill(lone.begin() + 24, lone.end(), 0);
    lone.insert(lone.end(), fw.begin() + MANIFEST, fw.end());
    lone = with_manifest(lone, "[lsm_pr]\nFirmwareId=1\nDataRouting=2\nBlocksToHash=1\n");
    RUROZE_FIRMWARE_MFEST_INFO lone_info;
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ANALYZER::analyze_firmware(lone.data(), uint32_t(lone.size()), "tolven", lone_info,
                                                              true, true);
              }),
              "");
    EXPECT_EQ(lone_info.sha384, 2);
    put_dword(lone.data() + 4, 28);
    EXPECT_EQ(analyse_firmware(lone), "size == 24 && block_count");

    // A digest table that runs past its unit, with as many data units as it counts: refused before
    // a digest beyond the unit is read.
    constexpr uint32_t COUNT = 130;
    BYTES units(fw.begin(), fw.begin() + BLOCK);
    put_dword(units.data() + 4, 24 + COUNT * 32);
    put_dword(units.data() + 12, COUNT);
    units.resize((COUNT + 2) * BLOCK, 0);
    std::string routes = "2";
    for (uint32_t i = 0; i < COUNT; ++i) routes += " 0";
    std::copy(fw.begin() + MANIFEST, fw.end(), units.end() - BLOCK);
    units = with_manifest(units, "[lsm_pr]\nFirmwareId=1\nDataRouting=" + routes + "\nBlocksToHash=1\n");
    EXPECT_EQ(analyse_firmware(units), "size == (24 + (count * (sha384 ? 48 : 32)))");
}

// The FIXED unit after its digest table holds actions like any action block, and both the firmware
// analysis and the integrity check of a bitstream that carries the unit walk them by the same rules.
// The unit's own digest is in no table of the file, and the section's chain is made after the damage,
// so the walk alone can refuse it.
TEST_F(FirmwareAnalysis, BothChecksWalkTheFixedUnitPastItsDigestTable) {
    // The sample's unit: the FIXED action with two SHA-256 digests, 24 + 2 * 32 bytes, then its name
    // comment, then padding.
    constexpr uint32_t AFTER_TABLE = 0x58;
    constexpr uint32_t COMMENT_ACTION = 15;
    ASSERT_EQ(get_dword(fw.data() + 4), AFTER_TABLE);
    ASSERT_EQ(get_dword(fw.data() + AFTER_TABLE), COMMENT_ACTION);
    const auto sized = [](uint32_t size) { return [size](BYTES& b) { put_dword(b.data() + AFTER_TABLE + 4, size); }; };
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        std::string rule;  // empty for a unit that passes
        uint32_t offset;
    } cases[] = {
        {"intact", [](BYTES&) {}, "", 0},
        {"an action past the unit", sized(0x40000000), "(index + action_size) <= block.size", AFTER_TABLE},
        {"an action shorter than its header", sized(4), "action_size >= 8 && (action_size % 4) == 0", AFTER_TABLE},
        {"an action of part of a word", sized(86), "action_size >= 8 && (action_size % 4) == 0", AFTER_TABLE},
        {"a byte after the padding", [](BYTES& b) { b[BLOCK - 1] = 1; }, "*temp == 0", BLOCK - 1},
    };
    ruroze_test::TempDir dir;
    const std::string path = dir.file("x.rbf");
    for (const auto& c : cases) {
        BYTES damaged = fw;
        c.damage(damaged);
        const auto refusal = [&](const std::string& place) {
            if (c.rule.empty()) return std::string();
            char offset[16];
            std::snprintf(offset, sizeof offset, "0x%X", c.offset);
            return c.rule + " in the FIXED unit at block " + place + ", offset " + offset;
        };
        EXPECT_EQ(analyse_firmware(damaged), refusal("0 of firmware lsm_pr")) << c.what;

        // A CORE section of one action block, then the firmware's units: the FIXED unit is block 4,
        // after the descriptors and the first hash block.
        const BYTES units(damaged.begin(), damaged.end() - BLOCK);
        ruroze_test::SECTION_SPEC spec;
        spec.pieces = {{1, 0, &units}};
        ruroze_test::write_file(path, ruroze_test::main_section_bytes(spec));
        ruroze_test::MessageSink sink;
        EXPECT_EQ(RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(path, 0), refusal("4 of the CORE section"))
            << c.what;
    }
}

// Each one-call analysis takes its own kind of input, and the constructors refuse what no kind is.
TEST_F(FirmwareAnalysis, EachEntryPointTakesItsOwnKind) {
    const BYTES cmf = sample("kx5/SHA_256/main.cmf");
    const BYTES section = ruroze_test::main_section_bytes({});
    ruroze_test::TempDir dir;
    const auto file = [&](const std::string& name, const BYTES& bytes) {
        ruroze_test::write_file(dir.file(name), bytes);
        return dir.file(name);
    };
    const auto from_file = [&](const std::string& path, const std::string& family = "tolven") {
        return error_of([&] {
            std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
            RUROZE_BLOCK_LIST_GUARD guard(blocks);
            PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
            RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(path, family, 1, blocks, hash, true, true, nullptr, nullptr);
        });
    };
    const auto from_buffer = [&](const BYTES& bytes, const std::string& family = "tolven") {
        return error_of([&] {
            std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
            RUROZE_BLOCK_LIST_GUARD guard(blocks);
            RUROZE_BITSTREAM_INFO info;
            PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
            RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(bytes.data(), uint32_t(bytes.size()), family, 1, blocks, info,
                                                         hash, true, true);
        });
    };
    const auto cmf_of = [&](const BYTES& bytes, RUROZE_CMF_INFO& info) {
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER::analyze_cmf(bytes.data(), uint32_t(bytes.size()), "tolven", info, true);
        });
    };
    const std::string base_flow = "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")";
    const std::string whole_blocks = "data != NULL && size > 0 && (size % _4K_SIZE_) == 0";

    EXPECT_EQ(from_file(file("x.cmf", cmf)), "");
    EXPECT_EQ(from_file(file("x.rbf", section)), "");
    EXPECT_EQ(from_file(file("x.fw", fw)), "(file_type & 0xFFFFFFF4) == 0");
    EXPECT_EQ(from_file(file("x.bin", section)), "extension_index");
    EXPECT_EQ(from_file(file("y.rbf", section), "nofamily"), base_flow);
    EXPECT_EQ(from_file(file("ragged.rbf", BYTES(BLOCK + 1, 0))), whole_blocks);
    EXPECT_EQ(from_file(file("empty.rbf", BYTES()), "tolven"), whole_blocks);
    // A DAT text of the section, one word a line as a dump writes it, is the same image; a fault in a
    // DAT text is named by its line.
    std::string dat = "# the section\n";
    for (size_t at = 0; at < section.size(); at += 4) {
        char line[16];
        std::snprintf(line, sizeof line, "%08X\n", get_dword(section.data() + at));
        dat += line;
    }
    EXPECT_EQ(from_file(file("x.dat", BYTES(dat.begin(), dat.end()))), "");
    const std::string damaged = "# the section\n00000000\n0000000G // a field\n";
    EXPECT_EQ(from_file(file("bad.dat", BYTES(damaged.begin(), damaged.end()))),
              "DAT file " + dir.file("bad.dat") + ", line 3: \"0000000G\" is no hexadecimal number of whole bytes");
    EXPECT_EQ(from_buffer(section, "nofamily"), base_flow);
    EXPECT_EQ(from_buffer(BYTES(BLOCK + 4, 0)), whole_blocks);
    EXPECT_EQ(from_buffer(fw), "magic_num == 0x62294895 || magic_num == 0x97566593");
    EXPECT_EQ(
        error_of([&] { RUROZE_BITSTREAM_ANALYZER(section.data(), 2 * BLOCK, "tolven", 1, true, true, true, true); }),
        "!m_repair");

    RUROZE_CMF_INFO info;
    EXPECT_EQ(cmf_of(section, info), "file_type == 1");
    BYTES both = cmf;
    both.insert(both.end(), section.begin(), section.end());
    EXPECT_EQ(cmf_of(both, info), "file_type == 1");
    EXPECT_NE(analyse_firmware(cmf), "");
    EXPECT_NE(analyse_firmware(section), "");

    // The facts of a CMF image, and stand-alone mode as it was before a quiet analysis.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    {
        ruroze_test::MessageSink sink;
        ASSERT_EQ(cmf_of(cmf, info), "");
        EXPECT_TRUE(sink.lines().empty());
    }
    EXPECT_TRUE(RUROZE_SETTING_MGR::is_standalone_exe());
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(info.version, get_dword(cmf.data() + 0x420));
    EXPECT_EQ(info.jtagid, get_dword(cmf.data() + 0x180));
    EXPECT_EQ(info.jtagmask, get_dword(cmf.data() + 0x184));
    EXPECT_NE(info.jtagid, 0U);
    EXPECT_FALSE(info.sha384);
    RUROZE_CMF_INFO sha384;
    ASSERT_EQ(cmf_of(sample("kx5/SHA_384/main.cmf"), sha384), "");
    EXPECT_TRUE(sha384.sha384);
}

// The CMF descriptor block: format, byte sums, CRC and digest, in that order, and the digest kind that
// binds the sections after it.
TEST_F(FirmwareAnalysis, CmfDescriptorChecks) {
    const BYTES lite = sample("kx5/SHA_384/main.cmf");
    const BYTES lite256 = sample("kx5/SHA_256/main.cmf");
    ASSERT_EQ(get_dword(lite.data() + 4), 0x00U);
    const auto word = [](uint32_t at, uint32_t value) {
        return [at, value](BYTES& b) { put_dword(b.data() + at, value); };
    };
    // A change past the descriptor checks that only the signature descriptor's digest would see.
    const auto kind_bits = [](uint32_t bits) {
        return [bits](BYTES& b) {
            put_dword(b.data() + 0x428, (get_dword(b.data() + 0x428) & ~0x3FU) | bits);
            RUROZE_COMMON::update_signature_block(b.data(), b.data() + BLOCK, 0, {});
        };
    };
    const auto then = [](const BYTES& tail) {
        return [tail](BYTES& b) { b.insert(b.end(), tail.begin(), tail.end()); };
    };
    // The Lite descriptor turned into a Full one: the format word, both sums, the CRC and a SHA-512
    // digest made again by hand, then the change.
    const auto full_format = [](const std::function<void(BYTES&)>& change) {
        return [change](BYTES& b) {
            put_dword(b.data() + 4, 0x10);
            ruroze_test::reseal_cmf_descriptor(b);
            change(b);
        };
    };
    const auto flip = [](size_t at) { return [at](BYTES& b) { b[at] ^= 1; }; };
    ruroze_test::SECTION_SPEC full;
    full.format = 0x01;
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        const char* family;
        const char* text;
    } cases[] = {
        {"intact", [](BYTES&) {}, "tolven", ""},
        {"SHA format 2", kind_bits(2), "tolven", "m_cmf_info.jtagid == 0 || m_cmf_info.jtagid == 1"},
        {"SHA format 3", kind_bits(3), "tolven", "m_cmf_info.jtagid == 0 || m_cmf_info.jtagid == 1"},
        {"CMF kind 3", kind_bits(0x0C | 1), "tolven", ""},
        {"CMF kind 4", kind_bits(0x10 | 1), "tolven", "Unknown CMF type 4"},
        {"format 0x30", word(4, 0x30), "tolven", "Descriptor format 0x00000030 is not supported"},
        {"format 0x20 for tolven", word(4, 0x20), "tolven",
         "Family tolven has invalid CMF version of 0x00000020 (RQ6-ES)"},
        {"format 0x00 for riverstone", [](BYTES&) {}, "riverstone",
         "Family riverstone has invalid CMF version of 0x00000000 (KX-SDM-Lite)"},
        // Format 0x10 passes the family rule; the first sum then sees the changed word.
        {"format 0x10 for tolven", word(4, 0x10), "tolven", "checksum == get_dword(&data[0x7C])"},
        {"byte before the first sum", [](BYTES& b) { b[0x40] ^= 1; }, "tolven", "checksum == get_dword(&data[0x7C])"},
        {"byte under the CRC", [](BYTES& b) { b[0x200] ^= 1; }, "tolven", "Main Descriptor CRC mismatch"},
        {"stored CRC", word(0x3B4, 0x12345678), "tolven",
         "Main Descriptor CRC mismatch, expect 0x12345678 but found 0x"},
        {"stored second sum", word(0x3B8, 0x12345678), "tolven",
         "Main Descriptor checksum mismatch, expect 0x12345678 but found 0x"},
        {"digest", [](BYTES& b) { b[0x3BC] ^= 1; }, "tolven", " [in file] at line 468"},
        {"last digest byte", [](BYTES& b) { b[0x3EF] ^= 1; }, "tolven", "verify_hash() sha384 mismatch"},
        {"after the Lite digest",
         [](BYTES& b) {
             b[0x3F0] ^= 1;
             RUROZE_COMMON::update_signature_block(b.data(), b.data() + BLOCK, 0, {});
         },
         "tolven", ""},
        {"Full format", full_format([](BYTES&) {}), "tolven", ""},
        {"Full format, a byte under its digest", full_format(flip(0x3BC)), "tolven", " [in file] at line 473"},
        {"Full format, first digest byte", full_format(flip(0x3C0)), "tolven", "verify_hash() sha512 mismatch"},
        {"Full format, last of 64 digest bytes", full_format(flip(0x3FF)), "tolven", "verify_hash() sha512 mismatch"},
        {"Full format for riverstone", full_format([](BYTES&) {}), "riverstone",
         "Family riverstone has invalid CMF version of 0x00000010 (KX-SDM-Full)"},
        {"a Lite main descriptor after a Full CMF", full_format(then(ruroze_test::main_section_bytes({}))), "tolven",
         "Inconsistent descriptor format, was KX-SDM-Full but found KX-SDM-Lite"},
        {"two blocks",
         [](BYTES& b) {
             b.resize(2 * BLOCK);
             put_dword(b.data() + 0x408, 2 * BLOCK);
         },
         "tolven", "size > (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != NULL"},
        {"SHA-256 after SHA-384", then(lite256), "tolven", "m_hash == PGM_COMMON_XML_ENUM_SHA_256"},
        {"SHA-384 after SHA-384", then(lite), "tolven", ""},
        {"SHA-384 after SHA-256",
         [&lite, &lite256](BYTES& b) {
             b = lite256;
             b.insert(b.end(), lite.begin(), lite.end());
         },
         "tolven", "m_hash == PGM_COMMON_XML_ENUM_SHA_384"},
        {"a SHA-256 section after a SHA-384 CMF", then(ruroze_test::main_section_bytes({})), "tolven",
         "m_hash == PGM_COMMON_XML_ENUM_SHA_256"},
        {"a Full main descriptor after a Lite CMF", then(ruroze_test::main_section_bytes(full)), "tolven",
         "Inconsistent descriptor format, was KX-SDM-Lite but found KX-SDM-Full"},
    };
    for (const auto& c : cases) {
        BYTES image = lite;
        c.damage(image);
        const std::string error = error_of([&] {
            std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
            RUROZE_BLOCK_LIST_GUARD guard(blocks);
            RUROZE_BITSTREAM_INFO info;
            PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
            RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), uint32_t(image.size()), c.family, 1, blocks,
                                                         info, hash, true, true);
        });
        if (*c.text == 0) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.text)) << c.what;
        }
    }
}

// Each data unit takes the route of its place in the list, and a pause point is matched against the
// units in order, the first point of the list only.
TEST_F(FirmwareAnalysis, RoutesAndPausePointsGoToTheirUnits) {
    const struct {
        const char* routes;
        const char* pauses;
        std::vector<uint32_t> types;
        std::vector<bool> paused;
    } cases[] = {
        {"2 0 1", "", {0x20103, 0x00004, 0x10004}, {false, false, false}},
        {"2 1 2", "4096 12288", {0x20103, 0x10004, 0x20004}, {true, false, true}},
        {"2 2 0", "8192 4096", {0x20103, 0x20004, 0x00004}, {false, true, false}},
        {"2 0 0", "12288 8192", {0x20103, 0x00004, 0x00004}, {false, false, true}},
    };
    for (const auto& c : cases) {
        const BYTES image = with_manifest(fw, std::string("[lsm_pr]\nFirmwareId=1\nDataRouting=") + c.routes +
                                                  "\nBlocksToHash=1\nPausePoints=" + c.pauses + "\n");
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        RUROZE_FIRMWARE_MFEST_INFO info;
        ASSERT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ANALYZER::analyze_firmware(image.data(), uint32_t(image.size()), "tolven",
                                                                  blocks, info, true, true);
                  }),
                  "")
            << c.routes;
        std::vector<uint32_t> types;
        std::vector<bool> paused;
        for (const auto& block : blocks) {
            types.push_back(block.type);
            paused.push_back(block.pause_point);
        }
        EXPECT_EQ(types, c.types) << c.routes;
        EXPECT_EQ(paused, c.paused) << c.routes;
    }
}

TEST_F(FirmwareAnalysis, ManifestWriterAndEditor) {
    ruroze_test::TempDir dir;
    const std::string path = dir.file("x.fw");
    ruroze_test::write_file(path, BYTES(BLOCK, 0x11));
    RUROZE_COMMON_FIRMWARE::write_out_mfest(path, "[x]\nFirmwareId=1\n");
    const BYTES written = ruroze_test::read_file(path);
    ASSERT_EQ(written.size(), 2 * BLOCK);
    EXPECT_EQ(RUROZE_BITSTREAM_ANALYZER::get_mfest_string(written.data() + BLOCK), "[x]\nFirmwareId=1\n");
    const BYTES text = ruroze_test::read_file(dir.file("x.mfest"));
    EXPECT_EQ(std::string(text.begin(), text.end()), "[x]\nFirmwareId=1\n");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_FIRMWARE::write_out_mfest(path, std::string(4085, 'a')); }),
              "(mfest_string.size() + 12) <= _4K_SIZE_");
    EXPECT_EQ(ruroze_test::read_file(path).size(), 2 * BLOCK);
    // A write that cannot happen is an error, not a silent success.
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_FIRMWARE::write_out_mfest(dir.file("none/y.fw"), "[y]\n"); }),
              "text_file != NULL");

    const struct {
        uint32_t value;
        uint8_t action;
        const char* result;
    } edits[] = {{2, 0x40, "2 0 1 2"}, {5, 0x01, "0 5 2"}, {0xFFFFFFFF, 0x00, "-1 1 2"}};
    for (const auto& e : edits) {
        std::string mfest = "[x]\nDataRouting=0 1 2\nBlocksToHash=1\n";
        RUROZE_COMMON_FIRMWARE::hack_mfest_string(mfest, "DataRouting=", e.value, e.action);
        EXPECT_EQ(mfest, std::string("[x]\nDataRouting=") + e.result + "\nBlocksToHash=1\n");
    }
    std::string mfest = "[x]\nDataRouting=0 1 2\n";
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_FIRMWARE::hack_mfest_string(mfest, "DataRouting=", 1, 0x43); }),
              "action_pos < DWORD(values.size())");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_FIRMWARE::hack_mfest_string(mfest, "DataRouting=", 1, 0x80); }),
              "(action >> 6) == 0 || (action >> 6) == 1");
}

TEST_F(FirmwareAnalysis, ChainEntryHeadersAreBoundedFirst) {
    BYTES descriptor(BLOCK, 0);
    bool tracking[BLOCK / 8];
    std::fill(std::begin(tracking), std::end(tracking), true);
    bool* track = tracking;
    uint32_t length, data_length, signature_length, sha_length;
    bool multi_root = false;
    auto entry = [&](uint32_t offset) {
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER::get_signature_entry_info(descriptor.data(), offset, length, data_length,
                                                                signature_length, sha_length, track, false, false,
                                                                multi_root);
        });
    };
    // A header that would reach past the chain area (and, at 0xFFF0, past the block) is never read.
    EXPECT_EQ(entry(0xEF0), "(offset + length) <= 0xF00");
    EXPECT_EQ(entry(0xFFF0), "(offset + length) <= 0xF00");
    // Lengths that add up only modulo 2^32.
    put_dword(descriptor.data() + 0x60, 0x92540917);
    put_dword(descriptor.data() + 0x64, 0x20);
    put_dword(descriptor.data() + 0x68, 0xFFFFFFF8);
    put_dword(descriptor.data() + 0x6C, 0x10);
    EXPECT_EQ(entry(0x60), "(0x18 + data_length + signature_length + sha_length) == length");

    // Each place in a chain has its magic, its lengths and its last word.
    enum PLACE { ROOT, MIDDLE, LAST };
    const struct {
        const char* what;
        PLACE place;
        std::vector<uint32_t> header;  // magic, length, data, signature and digest lengths, last word
        const char* text;
    } cases[] = {
        {"root", ROOT, {0x89259036, 0x20, 8, 0, 0, 5}, ""},
        {"multi-root root", ROOT, {0x36733624, 0x20, 8, 0, 0, 0}, ""},
        {"root of another magic",
         ROOT,
         {0x12345678, 0x20, 8, 0, 0, 0},
         "root_entry_magic_num == 0x89259036 || root_entry_magic_num == 0x36733624"},
        {"root selection 6", ROOT, {0x89259036, 0x20, 8, 0, 0, 6}, "reserve >= 0 && reserve <= 5"},
        {"signed root",
         ROOT,
         {0x89259036, 0x20, 4, 4, 0, 0},
         "data_length > 0 && signature_length == 0 && sha_length == 0"},
        {"ragged data", ROOT, {0x89259036, 0x20, 6, 2, 0, 0}, "(data_length % 4) == 0"},
        {"ragged signature", ROOT, {0x89259036, 0x20, 4, 2, 2, 0}, "(signature_length % 4) == 0"},
        {"ragged digest", ROOT, {0x89259036, 0x20, 4, 0, 2, 0}, "(sha_length % 4) == 0"},
        {"digest length",
         ROOT,
         {0x89259036, 0x20, 4, 0, 4, 0},
         "data_length > 0 && signature_length == 0 && sha_length == 0"},
        {"key", MIDDLE, {0x92540917, 0x20, 4, 4, 0, 0}, ""},
        {"key of another magic", MIDDLE, {0x15364367, 0x20, 4, 4, 0, 0}, "get_dword(&data[offset]) == 0x92540917"},
        {"unsigned key",
         MIDDLE,
         {0x92540917, 0x20, 8, 0, 0, 0},
         "data_length > 0 && signature_length > 0 && sha_length == 0"},
        {"key with a last word", MIDDLE, {0x92540917, 0x20, 4, 4, 0, 1}, "reserve == 0"},
        {"block 0 entry", LAST, {0x15364367, 0x20, 0, 8, 0, 0}, ""},
        {"block 0 entry of another magic",
         LAST,
         {0x92540917, 0x20, 0, 8, 0, 0},
         "get_dword(&data[offset]) == 0x15364367"},
        {"block 0 entry with data",
         LAST,
         {0x15364367, 0x20, 4, 4, 0, 0},
         "data_length == 0 && signature_length > 0 && sha_length == 0"},
        {"block 0 entry with a last word", LAST, {0x15364367, 0x20, 0, 8, 0, 2}, "reserve == 0"},
    };
    for (const auto& c : cases) {
        std::fill(descriptor.begin(), descriptor.end(), 0);
        for (size_t k = 0; k < c.header.size(); ++k) put_dword(descriptor.data() + 0x60 + 4 * k, c.header[k]);
        std::fill(std::begin(tracking), std::end(tracking), true);
        uint32_t offset = 0x60;
        multi_root = false;
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ANALYZER::get_signature_entry_info(
                          descriptor.data(), offset, length, data_length, signature_length, sha_length, track,
                          c.place == ROOT, c.place == LAST, multi_root);
                  }),
                  c.text)
            << c.what;
        if (*c.text != 0) continue;
        EXPECT_EQ(offset, 0x60U + 24) << c.what;
        EXPECT_EQ(multi_root, c.header[0] == 0x36733624) << c.what;
        EXPECT_EQ(data_length, c.header[2]) << c.what;
        EXPECT_EQ(signature_length, c.header[3]) << c.what;
    }
}

TEST_F(FirmwareAnalysis, IntegrityCheck) {
    ruroze_test::TempDir dir;
    const std::string path = dir.file("x.rbf");
    const BYTES cmf = sample("kx5/SHA_384/main.cmf");
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        std::string result;
    } cases[] = {
        {"intact", [](BYTES&) {}, ""},
        {"ragged", [](BYTES& b) { b.push_back(0); }, "File size is 12289 Bytes, which is not multiple of 4 KBytes"},
        {"magic", [](BYTES& b) { put_dword(b.data(), 0x12345678); },
         "Unrecognized section magic number 0x12345678 at block #0"},
        {"CMF format", [](BYTES& b) { put_dword(b.data() + 4, 0x30); },
         "Unrecognized CMF descriptor format 0x00000030"},
        {"riverstone CMF for tolven sums", [](BYTES& b) { put_dword(b.data() + 4, 0x20); },
         "checksum == get_dword(&data[0x7C])"},
        {"CRC", [](BYTES& b) { b[0x100] ^= 1; }, "Main Descriptor CRC mismatch"},
        {"descriptor digest", [](BYTES& b) { b[0x3BC] ^= 1; }, "verify_hash() sha384 mismatch"},
        {"block 0 beyond the descriptor checks", [](BYTES& b) { b[0x800] ^= 1; }, "verify_hash() sha384 mismatch"},
        {"body is not covered", [](BYTES& b) { b[0x2000] ^= 1; }, ""},
    };
    RUROZE_SETTING_MGR::set_assertion(true);
    RUROZE_SETTING_MGR::set_print_level(3);
    for (const auto& c : cases) {
        BYTES image = cmf;
        c.damage(image);
        ruroze_test::write_file(path, image);
        ruroze_test::MessageSink sink;
        const std::string result = RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(path, 0);
        if (c.result.empty()) {
            EXPECT_EQ(result, "") << c.what;
        } else {
            EXPECT_THAT(result, HasSubstr(c.result)) << c.what;
        }
        // Modes are put back, however the check ended.
        EXPECT_TRUE(RUROZE_SETTING_MGR::get_assertion()) << c.what;
        EXPECT_TRUE(RUROZE_SETTING_MGR::is_print_enabled(2)) << c.what;
        EXPECT_FALSE(RUROZE_SETTING_MGR::is_print_enabled(3)) << c.what;
    }
    EXPECT_EQ(RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(dir.file("none.rbf"), 0),
              "Fail to read " + dir.file("none.rbf") + " or the file is empty");

    // Two passes, but the reporting pass takes every digest from the silent one: the descriptor
    // block's own digest and the signature descriptor's digest of block 0.
    ruroze_test::write_file(path, cmf);
    RUROZE_DIGEST_MEMO memo;
    EXPECT_EQ(RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(path, 0), "");
    EXPECT_EQ(memo.computed(), 2u);
}

// The walk over the leading sections that settles the family, before any analysis: certificates are
// stepped over, the first main section decides, and names are compared as they are written.
TEST_F(FirmwareAnalysis, IntegrityPreCheckOfSections) {
    ruroze_test::TempDir dir;
    const std::string path = dir.file("x.rbf");
    const auto named = [](const char* name) {
        return [name](BYTES& b) {
            std::fill_n(b.begin() + 12, 4, 0);
            std::copy_n(name, std::strlen(name), b.begin() + 12);
        };
    };
    const auto certificate = [](uint32_t size) {
        return [size](BYTES& b) {
            BYTES cert(size, 0);
            put_dword(cert.data(), 0x97566593);
            put_dword(cert.data() + 8, size);
            std::copy_n("CERT", 4, cert.begin() + 12);
            b.insert(b.begin(), cert.begin(), cert.end());
        };
    };
    const struct {
        const char* what;
        std::function<void(BYTES&)> damage;
        const char* result;
    } cases[] = {
        {"intact", [](BYTES&) {}, ""},
        {"format byte 3", [](BYTES& b) { b[43] = 3; }, "Unrecognized main section CORE descriptor format 0x03"},
        {"format byte 0xFF", [](BYTES& b) { b[43] = 0xFF; }, "Unrecognized main section CORE descriptor format 0xFF"},
        {"name FOO", named("FOO"), "Unrecognized section FOO at block #0"},
        {"name in small letters", named("core"), "Unrecognized section core at block #0"},
        {"name cert in small letters", named("cert"), "Unrecognized section cert at block #0"},
        // Past the walk, the analysis sees the name its descriptor was not sealed with.
        {"another main name", named("ASIC"), "Main Descriptor CRC mismatch"},
        {"short certificate", certificate(BLOCK), "Invalid CERT section size 4096 Bytes at block #0"},
        {"long certificate", certificate(3 * BLOCK), "Invalid CERT section size 12288 Bytes at block #0"},
        {"a name after a certificate",
         [&](BYTES& b) {
             named("FOO")(b);
             certificate(2 * BLOCK)(b);
         },
         "Unrecognized section FOO at block #2"},
        {"a format after a certificate",
         [&](BYTES& b) {
             b[43] = 7;
             certificate(2 * BLOCK)(b);
         },
         "Unrecognized main section CORE descriptor format 0x07"},
    };
    for (const auto& c : cases) {
        BYTES image = ruroze_test::main_section_bytes({});
        c.damage(image);
        ruroze_test::write_file(path, image);
        ruroze_test::MessageSink sink;
        const std::string result = RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(path, 0);
        if (*c.result == 0) {
            EXPECT_EQ(result, "") << c.what;
            // The reporting pass opens with the verdict, once.
            const std::vector<std::string> texts = sink.texts();
            EXPECT_EQ(std::count(texts.begin(), texts.end(), "Integrity status: OK"), 1) << c.what;
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.front(), "Integrity status: OK") << c.what;
            continue;
        }
        EXPECT_THAT(result, ::testing::StartsWith(c.result)) << c.what;
        EXPECT_TRUE(sink.lines().empty()) << c.what;
    }

    // A failed check of the analysis comes back as the text of a quiet failure, whatever the caller's mode.
    BYTES renamed = ruroze_test::main_section_bytes({});
    std::copy_n("ASIC", 4, renamed.begin() + 12);
    ruroze_test::write_file(path, renamed);
    RUROZE_SETTING_MGR::set_assertion(true);
    RUROZE_SETTING_MGR::set_assertion_error("");
    const std::string result = RUROZE_BITSTREAM_ANALYZER::check_bitstream_integrity(path, 0);
    EXPECT_THAT(result, ::testing::StartsWith("Main Descriptor CRC mismatch"));
    EXPECT_EQ(RUROZE_SETTING_MGR::get_assertion_error(), result);
    EXPECT_TRUE(RUROZE_SETTING_MGR::get_assertion());
}
