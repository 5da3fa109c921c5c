#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/analysis/update/firmware_upgrader.h"
#include "pgm/ruroze/analysis/update/zip_files.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/cmd_args.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::read_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;
const std::string ARCHIVE = std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip";

// The SHA-384 of a first block, by OpenSSL.
BYTES sha384_of(const unsigned char* block) {
    BYTES digest(48);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(block, BLOCK, digest.data(), &size, EVP_sha384(), nullptr), 1);
    return digest;
}

// Inputs taken from the sample archive of kx5, SHA-256 folder; the records are freed with the test.
class FirmwareUpgrader : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_assertion(false);
        RUROZE_SETTING_MGR::set_memory_track(true);
        ASSERT_EQ(PGM_COMMON_ZIP::get_files(ARCHIVE, m_archive.files()), "");
    }
    void TearDown() override {
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        RUROZE_SETTING_MGR::set_assertion(true);
        SampleProgrammer::TearDown();
    }

    std::vector<PGM_COMMON_ZIP_FILE*> inputs(const std::vector<std::string>& names) {
        std::vector<PGM_COMMON_ZIP_FILE*> found;
        for (const auto& name : names)
            for (PGM_COMMON_ZIP_FILE* file : m_archive.files())
                if (file->name == "kx5/SHA_256/" + name) found.push_back(file);
        EXPECT_EQ(found.size(), names.size());
        return found;
    }
    std::string error_of_build(const std::vector<PGM_COMMON_ZIP_FILE*>& files, const std::string& output,
                               const std::string& sha, bool signed_upgrade, bool debug_dump = false) {
        return error_of(
            [&] { RUROZE_FIRMWARE_UPGRADER(files, output, &m_arg, sha, signed_upgrade, true, debug_dump); });
    }
    static std::string error_of_analysis(const BYTES& image, RUROZE_FIRMWARE_MFEST_INFO* info = nullptr) {
        RUROZE_FIRMWARE_MFEST_INFO own;
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER::analyze_firmware(image.data(), uint32_t(image.size()), "tolven",
                                                        info != nullptr ? *info : own, true, true);
        });
    }
    static RUROZE_FIRMWARE_MFEST_INFO analysed(const BYTES& image) {
        RUROZE_FIRMWARE_MFEST_INFO info;
        EXPECT_EQ(error_of_analysis(image, &info), "");
        return info;
    }

    RUROZE_ZIP_FILES m_archive;
    RUROZE_CMD_ARG m_arg{ruroze_tolven_cmd_arg_names()};
    ruroze_test::TempDir m_dir;
};

std::string line_of(const std::string& text, const std::string& key) {
    const size_t at = text.find(key);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
}

TEST_F(FirmwareUpgrader, UnsignedImagesGoIntoOneArchiveAndPassTheAnalyser) {
    m_arg.set_cmd_arg("firmware_id", "9");
    const std::string zip = m_dir.file("upgrade.zip");
    // Inputs of both kinds mixed: the CMF entries come first in the action all the same.
    const auto files = inputs({"io.fw", "main.cmf", "uib.fw"});
    ASSERT_EQ(error_of_build(files, zip, "", false), "");
    RUROZE_ZIP_FILES written;
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(zip, written.files()), "");
    ASSERT_EQ(written.files().size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        const PGM_COMMON_ZIP_FILE& input = *files[k == 0 ? 0 : 2];
        const PGM_COMMON_ZIP_FILE& image = *written.files()[k];
        EXPECT_EQ(image.name, input.name);
        ASSERT_EQ(image.size, input.size + BLOCK);
        const unsigned char* header = image.data;
        EXPECT_EQ(get_dword(header), 17u);
        EXPECT_EQ(get_dword(header + 4), 24u);
        EXPECT_EQ(get_dword(header + 8), 9u);
        const unsigned char* upgrade = header + 24;
        // One CMF entry of 56 bytes and two firmware entries of 40.
        EXPECT_EQ(get_dword(upgrade), 16u);
        EXPECT_EQ(get_dword(upgrade + 4), 160u);
        EXPECT_EQ(get_dword(upgrade + 12), 144u);
        EXPECT_EQ(get_dword(upgrade + 16), upgrade_action::MAGIC_NUMBER);
        EXPECT_EQ(upgrade[20], 1);
        EXPECT_EQ(upgrade[21], 2);
        // The CMF entry: a zero word, the CMF's version word, the SHA-384 of its first block.
        EXPECT_EQ(get_dword(upgrade + 24), 0u);
        EXPECT_EQ(get_dword(upgrade + 24 + 4), get_dword(files[1]->data + cmf_descriptor::VERSION));
        EXPECT_EQ(BYTES(upgrade + 24 + 8, upgrade + 24 + 56), sha384_of(files[1]->data));
        EXPECT_TRUE(std::all_of(header + 24 + 160, header + BLOCK, [](unsigned char b) { return b == 0; }));
        // The firmware follows unchanged but for its manifest block.
        EXPECT_TRUE(std::equal(input.data, input.data + input.size - BLOCK, image.data + BLOCK));

        const RUROZE_FIRMWARE_MFEST_INFO info = analysed(BYTES(image.data, image.data + image.size));
        EXPECT_EQ(info.blocks_to_hash, 2u);
        EXPECT_EQ(info.id, 9u);
        EXPECT_EQ(line_of(info.mfest_string, "DataRouting="), "DataRouting=2 2 0 1");
    }
    if (std::system("unzip -v >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq " + zip + " >/dev/null").c_str()), 0);
    }
}

TEST_F(FirmwareUpgrader, SignedImagesGoIntoAFolderWithManifestsAndDumps) {
    const std::string folder = m_dir.file("images") + "/";
    const auto files = inputs({"main.cmf", "io.fw"});
    ASSERT_EQ(error_of_build(files, folder, "SHA_256", true, true), "");
    const BYTES image = read_file(folder + "io.fw");
    ASSERT_EQ(image.size(), files[1]->size + 2 * BLOCK);
    const uint32_t n = get_dword(image.data() + 4);
    EXPECT_EQ(n, 24u + 56u + 40u);
    EXPECT_EQ(get_dword(image.data() + upgrade_action::BLOCK_COUNT), 1u);
    // The signature descriptor: the action's digest from its magic on, and the block's CRC.
    const std::unique_ptr<unsigned char[]> digest(PGM_COMMON::get_block_sha384(image.data() + 16, n - 16));
    EXPECT_TRUE(std::equal(digest.get(), digest.get() + 48, image.data() + BLOCK));
    EXPECT_TRUE(block_4k::is_sealed(image.data() + BLOCK));

    const RUROZE_FIRMWARE_MFEST_INFO info = analysed(image);
    EXPECT_EQ(info.blocks_to_hash, 3u);
    EXPECT_THAT(info.pause_points, ElementsAre(8192u));
    const BYTES mfest = read_file(folder + "io.mfest");
    EXPECT_EQ(std::string(mfest.begin(), mfest.end()), info.mfest_string);
    EXPECT_EQ(line_of(info.mfest_string, "DataRouting="), "DataRouting=2 2 2 0 1");
    const BYTES dump = read_file(folder + "io.fw.debug.dat");
    EXPECT_THAT(std::string(dump.begin(), dump.end()), HasSubstr("UPGRADE"));
    EXPECT_FALSE(std::filesystem::exists(folder + "main.cmf"));

    // The same images in an archive.
    const std::string zip = m_dir.file("signed.zip");
    ASSERT_EQ(error_of_build(files, zip, "SHA_256", true), "");
    RUROZE_ZIP_FILES written;
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(zip, written.files()), "");
    ASSERT_EQ(written.files().size(), 1u);
    EXPECT_EQ(BYTES(written.files()[0]->data, written.files()[0]->data + written.files()[0]->size), image);
    if (std::system("unzip -v >/dev/null 2>&1") == 0) {
        EXPECT_EQ(std::system(("unzip -tq " + zip + " >/dev/null").c_str()), 0);
    }
}

TEST_F(FirmwareUpgrader, SignedImagesMovePausePointsBehindTheHeader) {
    const auto files = inputs({"main.cmf", "io.fw"});
    // The firmware with pause points at its second and last data block.
    PGM_COMMON_ZIP_FILE paused = *files[1];
    BYTES bytes(paused.data, paused.data + paused.size);
    const size_t manifest = bytes.size() - BLOCK;
    std::string text(reinterpret_cast<const char*>(bytes.data() + manifest + 12),
                     get_dword(bytes.data() + manifest + 8));
    text += "PausePoints=4096 12288\n";
    put_dword(bytes.data() + manifest + 8, uint32_t(text.size()));
    std::copy(text.begin(), text.end(), bytes.begin() + long(manifest) + 12);
    paused.data = bytes.data();
    const std::string folder = m_dir.file("paused") + "/";
    ASSERT_EQ(error_of_build({files[0], &paused}, folder, "", true), "");
    const RUROZE_FIRMWARE_MFEST_INFO info = analysed(read_file(folder + "io.fw"));
    EXPECT_THAT(info.pause_points, ElementsAre(8192u, 12288u, 20480u));

    // A pause point past the firmware's last data block.
    text.replace(text.find("12288"), 5, "12292");
    std::copy(text.begin(), text.end(), bytes.begin() + long(manifest) + 12);
    EXPECT_EQ(error_of_build({files[0], &paused}, folder, "", true),
              "fw_pause_pointss.front().front() <= (file->size - _4K_SIZE_)");

    // A manifest edit names its position in six bits: 64 pause points at most.
    const auto with_points = [&](size_t count) {
        std::string many = text.substr(0, text.find("PausePoints=")) + "PausePoints=";
        for (size_t k = 0; k < count; ++k) many += k == 0 ? "4096" : " 4096";
        many += "\n";
        std::fill(bytes.begin() + long(manifest) + 12, bytes.end(), 0);
        put_dword(bytes.data() + manifest + 8, uint32_t(many.size()));
        std::copy(many.begin(), many.end(), bytes.begin() + long(manifest) + 12);
        return error_of_build({files[0], &paused}, folder, "", true);
    };
    EXPECT_EQ(with_points(64), "");
    EXPECT_EQ(with_points(65), "fw_pause_pointss.front().size() <= 64");
}

// What one upgrade action can carry: firmware IDs of a byte, 112 firmware and 77 CMF entries, and
// firmware of the digest kind asked for.
TEST_F(FirmwareUpgrader, RefusesFirmwareTheActionCannotCarry) {
    const auto files = inputs({"main.cmf", "io.fw"});
    const auto with_id = [&](uint32_t id) {
        const PGM_COMMON_ZIP_FILE& io = *files[1];
        BYTES bytes(io.data, io.data + io.size);
        const size_t manifest = bytes.size() - BLOCK;
        std::string text(reinterpret_cast<const char*>(bytes.data() + manifest + 12),
                         get_dword(bytes.data() + manifest + 8));
        const size_t at = text.find("FirmwareId=") + 11;
        text.replace(at, text.find('\n', at) - at, std::to_string(id));
        std::fill(bytes.begin() + long(manifest) + 8, bytes.end(), 0);
        put_dword(bytes.data() + manifest + 8, uint32_t(text.size()));
        std::copy(text.begin(), text.end(), bytes.begin() + long(manifest) + 12);
        put_dword(bytes.data() + 8, id);  // the FIXED action's own ID
        return bytes;
    };
    const std::string zip = m_dir.file("ids.zip");
    for (const uint32_t id : {255U, 256U}) {
        BYTES bytes = with_id(id);
        PGM_COMMON_ZIP_FILE file = *files[1];
        file.data = bytes.data();
        EXPECT_EQ(error_of_build({files[0], &file}, zip, "", false), id < 256 ? "" : "mfest_info.id < 256") << id;
    }
    const std::vector<PGM_COMMON_ZIP_FILE*> many_firmware(113, files[1]);
    EXPECT_EQ(error_of_build(many_firmware, zip, "", false), "firmware_count <= 112");
    std::vector<PGM_COMMON_ZIP_FILE*> many_cmf(78, files[0]);
    many_cmf.push_back(files[1]);
    EXPECT_EQ(error_of_build(many_cmf, zip, "", false), "cmf_count <= 77");
    size_t sha384_firmware = 0;
    for (PGM_COMMON_ZIP_FILE* file : m_archive.files()) {
        if (file->name != "kx5/SHA_384/io.fw") continue;
        ++sha384_firmware;
        EXPECT_EQ(error_of_build({file}, zip, "", false),
                  "mfest_info.sha384 == 2 || (mfest_info.sha384 == 0 && (sha == \"\" || sha == \"SHA_256\")) || "
                  "(mfest_info.sha384 == 1 && sha == \"SHA_384\")");
        EXPECT_EQ(error_of_build({file}, zip, "SHA_384", false), "");
    }
    EXPECT_EQ(sha384_firmware, 1U);
}

// The analyser's checks of the header that each kind of upgrade image puts in front of its firmware:
// a FIXED and an UPGRADE action in one block, or an UPGRADE action alone before its signature block.
TEST_F(FirmwareUpgrader, DamagedUpgradeHeadersAreRefused) {
    m_arg.set_cmd_arg("firmware_id", "9");
    const auto files = inputs({"main.cmf", "io.fw"});
    const std::string zip = m_dir.file("plain.zip");
    ASSERT_EQ(error_of_build(files, zip, "", false), "");
    const std::string folder = m_dir.file("signed") + "/";
    ASSERT_EQ(error_of_build(files, folder, "", true), "");
    const BYTES plain = [&] {
        RUROZE_ZIP_FILES written;
        EXPECT_EQ(PGM_COMMON_ZIP::get_files(zip, written.files()), "");
        return BYTES(written.files()[0]->data, written.files()[0]->data + written.files()[0]->size);
    }();
    const BYTES signed_image = read_file(folder + "io.fw");
    constexpr uint32_t UPGRADE = 24;  // the UPGRADE action after the 24-byte FIXED action
    const uint32_t upgrade_size = get_dword(plain.data() + UPGRADE + 4);
    const struct {
        const char* what;
        bool is_signed;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // byte, value
        const char* text;
    } cases[] = {
        {"plain", false, {}, ""},
        {"FIXED size short", false, {{4, 20}}, "fixed_size >= 24 && fixed_size < _4K_SIZE_ && (fixed_size % 4) == 0"},
        {"FIXED size off 4", false, {{4, 26}}, "fixed_size >= 24 && fixed_size < _4K_SIZE_ && (fixed_size % 4) == 0"},
        {"FIXED size of the block",
         false,
         {{4, BLOCK}},
         "fixed_size >= 24 && fixed_size < _4K_SIZE_ && (fixed_size % 4) == 0"},
        {"FIXED id", false, {{8, 10}}, "MFST ID is 9, but FIXED action ID is 10"},
        {"no room for the UPGRADE header",
         false,
         {{4, BLOCK - 20}},
         "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"UPGRADE code", false, {{UPGRADE, 0x17}}, "get_dword(block.data + fixed_size) == UPGRADE_ACTION"},
        {"UPGRADE size short",
         false,
         {{UPGRADE + 4, 20}},
         "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"UPGRADE size off 4",
         false,
         {{UPGRADE + 4, upgrade_size + 2}},
         "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"UPGRADE past the block",
         false,
         {{UPGRADE + 4, BLOCK - 16}},
         "upgrade_size >= 24 && (fixed_size + upgrade_size) <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"UPGRADE magic", false, {{UPGRADE + 16, 0x6DABF6E9}}, "get_dword(block.data + fixed_size + 16) == 0x6DABF6E8"},
        {"data after the actions", false, {{BLOCK - 4, 0x01000000}}, "block.data[index] == 0"},
        {"signed", true, {}, ""},
        {"signed UPGRADE size short",
         true,
         {{4, 20}},
         "upgrade_size >= 24 && upgrade_size <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"signed UPGRADE size off 4",
         true,
         {{4, 122}},
         "upgrade_size >= 24 && upgrade_size <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"signed UPGRADE size past the block",
         true,
         {{4, BLOCK + 4}},
         "upgrade_size >= 24 && upgrade_size <= _4K_SIZE_ && (upgrade_size % 4) == 0"},
        {"signed UPGRADE magic", true, {{16, 0}}, "get_dword(block.data + 16) == 0x6DABF6E8"},
        {"signed data after the action", true, {{BLOCK - 4, 0x01000000}}, "block.data[upgrade_size] == 0"},
    };
    for (const auto& c : cases) {
        BYTES image = c.is_signed ? signed_image : plain;
        for (const auto& [at, value] : c.words) put_dword(image.data() + at, value);
        EXPECT_EQ(error_of_analysis(image), c.text) << c.what;
    }

    // The steps of each kind in stand-alone mode, each with its indentation past the info offset.
    const auto steps_of = [](const BYTES& image) {
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        ruroze_test::MessageSink sink;
        RUROZE_FIRMWARE_MFEST_INFO info;
        RUROZE_BITSTREAM_ANALYZER::analyze_firmware(image.data(), uint32_t(image.size()), "tolven", info, true, false);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        std::vector<std::string> steps;
        for (const ruroze_test::PrintedLine& line : sink.lines()) {
            if (line.text.ends_with(" ...") || line.text.starts_with("ID: "))
                steps.push_back(std::to_string(line.level - RUROZE_SETTING_MGR::get_info_offset()) + " " + line.text);
        }
        return steps;
    };
    // The upgrade's own ID first, then the firmware's.
    const std::string firmware_id = "3 ID: " + std::to_string(get_dword(files[1]->data + 8));
    EXPECT_THAT(steps_of(plain), ElementsAre("2 FIXED Upgrade ...", "3 ID: 9", "2 FIXED Firmware ...", firmware_id));
    EXPECT_THAT(steps_of(signed_image), ::testing::IsSupersetOf({"2 SIGNED Upgrade ...", "2 FIXED Firmware ..."}));
}

// The file analysis of a firmware: a repair output img.fw gets its dump as img.dat, and a dump
// of a firmware is always full, whatever the mode asks for.
TEST_F(FirmwareUpgrader, AFirmwareFileIsRewrittenWithItsDumpBeside) {
    const PGM_COMMON_ZIP_FILE& io = *inputs({"io.fw"})[0];
    const std::string input = m_dir.file("io.fw");
    ruroze_test::write_file(input, BYTES(io.data, io.data + io.size));
    const std::string output = m_dir.file("img.fw");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(input, output, "tolven", 1, true, true, 2); }),
              "");
    EXPECT_EQ(read_file(output), read_file(input));
    const BYTES full = read_file(m_dir.file("img.dat"));
    const BYTES summary_asked = [&] {
        const std::string dump = m_dir.file("summary.dat");
        EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(input, dump, "tolven", 1, false, true, 1); }),
                  "");
        return read_file(dump);
    }();
    EXPECT_FALSE(full.empty());
    EXPECT_EQ(summary_asked, full);
    EXPECT_EQ(std::string(full.begin(), full.end()).find("????????"), std::string::npos);
}

TEST_F(FirmwareUpgrader, RefusesInputsThatMakeNoImage) {
    const std::string zip = m_dir.file("refused.zip");
    const struct {
        const char* what;
        std::vector<std::string> names;
        const char* sha;
        bool signed_upgrade;
        const char* text;
    } cases[] = {
        {"no input", {}, "", false, "cmf_data.size() != 0 || firmware_data.size() != 0"},
        {"CMF alone", {"main.cmf"}, "", false, "Upgrade must have FW input(s)"},
        {"signed without CMF", {"io.fw"}, "", true, "Signed upgrade must have CMF input(s)"},
        {"CMF of the other digest kind",
         {"main.cmf", "io.fw"},
         "SHA_384",
         false,
         "(info.sha384 == false && (sha == \"\" || sha == \"SHA_256\")) || (info.sha384 == true && sha == "
         "\"SHA_384\")"},
        {"unknown digest kind", {"io.fw"}, "SHA_512", false, "sha == \"\" || sha == \"SHA_256\" || sha == \"SHA_384\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of_build(inputs(c.names), zip, c.sha, c.signed_upgrade), c.text) << c.what;
        EXPECT_FALSE(std::filesystem::exists(zip)) << c.what;
    }

    // An upgrade image is no plain firmware.
    ASSERT_EQ(error_of_build(inputs({"io.fw"}), zip, "", false), "");
    RUROZE_ZIP_FILES images;
    ASSERT_EQ(PGM_COMMON_ZIP::get_files(zip, images.files()), "");
    EXPECT_EQ(error_of_build(images.files(), m_dir.file("again.zip"), "", false), "mfest_info.blocks_to_hash == 1");
    // An archive that cannot be written: its folder would be a file.
    const std::string unwritable = zip + "/x.zip";
    EXPECT_EQ(error_of_build(inputs({"io.fw"}), unwritable, "", false), "Output file " + unwritable + " is not good");
}

}  // namespace
