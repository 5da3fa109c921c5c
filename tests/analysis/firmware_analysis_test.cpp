#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/digest_memo.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = 4096;
constexpr uint32_t MANIFEST = 3 * BLOCK;  // the sample firmware: FIXED, DC0, DC1, MFST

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
    };
    for (const auto& c : cases) EXPECT_THAT(analyse_firmware(with_manifest(fw, c.text)), HasSubstr(c.error)) << c.what;

    // Not strict: a missing BlocksToHash is 1, a missing JTAGID is 0, other keys are ignored.
    RUROZE_FIRMWARE_MFEST_INFO info;
    const BYTES loose = with_manifest(fw, head + "Jtagid=0x3\nDataRouting=2 0 1\nPausePoints=8192 4096\n");
    RUROZE_BITSTREAM_ANALYZER::analyze_firmware(loose.data(), uint32_t(loose.size()), "tolven", info, false, true);
    EXPECT_EQ(info.blocks_to_hash, 1u);
    EXPECT_EQ(info.jtagid, 0u);
    EXPECT_EQ(info.pause_points, (std::vector<uint32_t>{8192, 4096}));
    EXPECT_EQ(info.routings, (std::vector<uint32_t>{2, 0, 1}));
}

TEST_F(FirmwareAnalysis, DamagedFiles) {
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
        {"bytes after the text", [](BYTES& b) { b.back() = 1; },
         "MFST block remaining data after manifest info should be NULL"},
        {"manifest first", [](BYTES& b) { std::copy(b.begin() + MANIFEST, b.end(), b.begin()); },
         "In firmware file, first block can only be a FIXED block or Upgrade Block"},
    };
    for (const auto& c : cases) {
        BYTES damaged = fw;
        c.damage(damaged);
        EXPECT_THAT(analyse_firmware(damaged), HasSubstr(c.error)) << c.what;
    }
    EXPECT_EQ(analyse_firmware(fw), "");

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
