/*
 * Runs a kx5 assembler against archive members and small made-up files, then checks the section's
 * block list, the reader's firmware records and the error texts. The fixture owns the argument,
 * tracker, block list and reader and gives the assembler plain pointers to them, so a test steers
 * the next call by changing those members. A CMF goes in through merge_cmf_data as one block
 * described by a small XML file, while main section firmware goes through create_firmware_data.
 * Blocks and records pile up across the calls of one test, so later checks look at the last block
 * or compare counts. Expected bytes are read straight from the archive, without the assembler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "host/settings/host_settings.h"
#include "host/xml/pgm_common_xml.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using BYTES = std::vector<unsigned char>;
using DESCRIPTION = std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>;

const std::string ARCHIVE = std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip";

// Reads one archive entry as the expected bytes. The data comes back as a heap array that the
// caller must release, so it is copied into a vector and deleted here. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
BYTES member(const std::string& zip, const std::string& name) {
    PGM_COMMON_ZIP_FILE file{name, 0, nullptr, 0};
    EXPECT_EQ(PGM_COMMON_ZIP::get_file(zip, file), "") << name;
    BYTES bytes(file.data, file.data + file.size);
    delete[] file.data;
    return bytes;
}

// Gives the digest as 64 lower-case hex digits, the form the reader's records are compared in.
// Each byte keeps its leading zero, so 0x0A becomes "0a"; the third char of the buffer holds the
// terminator.
std::string sha256_text(const BYTES& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr), 1);
    std::string text;
    for (unsigned char b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// An assembler of kx5 whose current section is a CMF or main section of this test.
class CmfMerge : public SampleProgrammer {
protected:
    // The order matters: the programmer directory and the device name are set before the assembler
    // is constructed, and the tracker, block list and reader are attached before a test makes its
    // first call.
    void SetUp() override {
        SampleProgrammer::SetUp();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER,
                           std::string(RUROZE_PROGRAMMER_DIR) + "/");
        m_argument.device_pcf = "kx5";
        // The assembler gets the address of m_argument, not a copy made here, so command arguments
        // that a test sets later still reach it.
        m_assembler = std::make_unique<RUROZE_TOLVEN>(&m_argument, false, false);
        m_tracker.hash = PGM_COMMON_XML_ENUM_SHA_256;
        m_assembler->m_tracker = &m_tracker;
        m_assembler->m_section_bitstream = &m_blocks;
        m_assembler->setup_sof_reader(&m_reader);
    }
    // The block list belongs to the fixture, so the data of its blocks is freed here. The
    // assembler goes before the base class tears down its own part.
    void TearDown() override {
        for (RUROZE_BITSTREAM_BLOCK& block : m_blocks) ruroze_free_block_data(block);
        m_assembler.reset();
        SampleProgrammer::TearDown();
    }
    // Writes a one-section description and parses it. The stream is a temporary, so the file is
    // flushed and closed before parse_xml opens it. The attributes are pasted in as they are and
    // must already be valid XML. Callers pass .get() of the returned temporary, which lives until
    // the end of the full expression and so outlasts the merge call.
    DESCRIPTION cmf(const std::string& attributes) {
        const std::string path = m_dir.file("description.xml");
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fbgen><bitstream><cmf_section " << attributes
                            << "/></bitstream></fbgen>\n";
        return DESCRIPTION(static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(
            PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", "")));
    }
    // Labels in the order the records were made. They build up in the reader over a whole test, so
    // a call that adds no block can still show up here.
    std::vector<std::string> labels() const {
        std::vector<std::string> found;
        for (const auto& record : m_reader.get_device_info()->firmware_hash_list) found.push_back(record.label);
        return found;
    }
    TempDir m_dir;
    RUROZE_TOLVEN_ARG m_argument;
    RUROZE_TRACKER m_tracker;
    RUROZE_BLOCK_LIST m_blocks;
    RUROZE_SOF_READER m_reader;
    // Declared last so that it is destroyed first, before the members it points to.
    std::unique_ptr<RUROZE_TOLVEN> m_assembler;
};

// The CMF of the official archive becomes the section's one block, byte for byte; its facts, name and
// digest are kept, and the pointer block takes the address count under its own CRC.
TEST_F(CmfMerge, TakesTheOfficialCmfWithItsFactsAndPointerBlock) {
    const BYTES expected = member(ARCHIVE, "kx5/SHA_256/main.cmf");
    // The image must fill whole 4 KB blocks, because merge_cmf_data refuses any other size.
    ASSERT_EQ(expected.size() % 4096, 0u);
    ASSERT_TRUE(m_assembler->merge_cmf_data(cmf("source=\"PROD\" filepath=\"main\"").get()));
    ASSERT_EQ(m_blocks.size(), 1u);
    const RUROZE_BITSTREAM_BLOCK& block = m_blocks[0];
    EXPECT_EQ(block.type, RUROZE_CPU_BISTREAM_CMF_BLOCK);
    EXPECT_EQ(block.routing, 2u);
    EXPECT_FALSE(block.hashable);
    ASSERT_EQ(block.size, expected.size());
    EXPECT_EQ(BYTES(block.data, block.data + block.size), expected);
    // The facts are read as dwords from fixed offsets in the first 4 KB of the image; the 32-byte
    // hash at 0x560 is compared as raw bytes.
    EXPECT_EQ(m_assembler->m_cmf_version, get_dword(expected.data() + 0x420));
    EXPECT_EQ(m_assembler->m_cmf_data_structure_hash, get_dword(expected.data() + 0x424));
    EXPECT_EQ(m_assembler->m_cmf_build_number, get_dword(expected.data() + 0x42C));
    EXPECT_EQ(m_assembler->m_cmf_firmware_file_hash, get_dword(expected.data() + 0x430));
    EXPECT_EQ(0, std::memcmp(m_assembler->m_cmf_internal_data_structure_hash, expected.data() + 0x560, 32));
    const RUROZE_SOF_DEVICE_INFO& info = *m_reader.get_device_info();
    ASSERT_EQ(info.firmware_hash_list.size(), 1u);
    // A label is the filepath followed by the source in brackets. "main (PROD)" has 11 characters,
    // and as the only record it also sets the maximum label length.
    EXPECT_EQ(info.firmware_hash_list[0].label, "main (PROD)");
    EXPECT_EQ(info.max_firmware_label_length, std::string("main (PROD)").size());
    EXPECT_EQ(info.firmware_hash_list[0].digest, sha256_text(expected));

    // Three addresses go in, so the count at 0x1F00 must read 3. That dword lies in the second 4
    // KB block, at 0x1000 + 0xF00, and the block must be sealed again after the change.
    m_assembler->update_cmf_section({0x3000, 0x8000, 0x9000});
    EXPECT_EQ(get_dword(block.data + 0x1F00), 3u);
    EXPECT_TRUE(block_4k::is_sealed(block.data + 0x1000));
    // Nothing else of the image changed.
    BYTES changed(block.data, block.data + block.size);
    // Puts back the two dwords that may differ, the count and the one at 0x1FFC that ends the same
    // block. Full equality then proves that the update left every other byte as it was in the
    // archive.
    std::memcpy(changed.data() + 0x1F00, expected.data() + 0x1F00, 4);
    std::memcpy(changed.data() + 0x1FFC, expected.data() + 0x1FFC, 4);
    EXPECT_EQ(changed, expected);
}

TEST_F(CmfMerge, TakesTheCallersArchiveAndFilesAndRefusesBadOnes) {
    const BYTES image = member(ARCHIVE, "kx5/SHA_256/main.cmf");
    // The caller's archive stands in for the official one; the label still names the description's source.
    const std::string zip = m_dir.file("mine.zip");
    std::filesystem::copy_file(ARCHIVE, zip);
    m_argument.cmd_args.set_cmd_arg("cmf_firmware_source", zip);
    ASSERT_TRUE(m_assembler->merge_cmf_data(cmf("source=\"PROD\" filepath=\"main\"").get()));
    EXPECT_EQ(BYTES(m_blocks.back().data, m_blocks.back().data + m_blocks.back().size), image);
    // A file of the user ignores it; without include_in_bitstream only the checks and the record are made.
    const std::string user = m_dir.file("main.cmf");
    ruroze_test::write_file(user, image);
    // The result is false because no block was added, so the count stays at 1 while the record
    // list grows to two. With no source attribute the label says USER and shows only the file
    // name, not its folder.
    EXPECT_FALSE(m_assembler->merge_cmf_data(cmf("filepath=\"" + user + "\" include_in_bitstream=\"false\"").get()));
    EXPECT_EQ(m_blocks.size(), 1u);
    EXPECT_THAT(labels(), ElementsAre("main (PROD)", "main.cmf (USER)"));
    m_argument.cmd_args.set_cmd_arg("cmf_firmware_source", "");

    const std::string odd = m_dir.file("odd.cmf");
    // 10000 bytes is two 4 KB blocks plus 1808 bytes, so the size check must refuse it.
    ruroze_test::write_file(odd, BYTES(10000, 1));
    // Each text is a fragment of the expected message. A user's CMF must be a path ending in
    // exactly ".cmf", compared with case, whereas PROD takes a bare entry name such as "main"; the
    // same "main" is refused under USER.
    const struct {
        const char* what;
        std::string attributes;
        std::string text;
    } cases[] = {
        {"upper-case extension", "filepath=\"main.CMF\"",
         "Cannot find CMF from folder, expect \"main.CMF\" to be filepath with \".cmf\" extension"},
        {"no extension", "source=\"USER\" filepath=\"main\"", "expect \"main\" to be filepath"},
        {"an entry the archive lacks", "source=\"PROD\" filepath=\"none\"", "expect \"none\" to be filepath"},
        {"a size off the 4 KB grid", "filepath=\"" + odd + "\"", "CMF source: USER, path: " + odd + ", size: 10000"},
        {"a missing file", "filepath=\"" + m_dir.file("gone.cmf") + "\"", "data != NULL"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(error_of([&] { m_assembler->merge_cmf_data(cmf(c.attributes).get()); }), HasSubstr(c.text))
            << c.what;
    // Calls the zip callback directly without a description: the null must be reported as an error
    // instead of being followed.
    unsigned int size = 0;
    EXPECT_THAT(error_of([&] { callback_get_zip_firmware("PROD", "main", ".cmf", size, nullptr); }),
                HasSubstr("fbgen != NULL"));
}

// A section that is not hashed still asks the archive for the member in the folder of its setting.
TEST_F(CmfMerge, UnhashedSectionsTakeTheMemberOfTheirSettingsFolder) {
    const BYTES image = member(ARCHIVE, "kx5/SHA_256/main.cmf");
    BYTES off_image = image;
    // Flipping all bits guarantees a different byte whatever was there, and the size stays on the
    // 4 KB grid.
    off_image[0x200] ^= 0xFF;  // tells the two members apart
    const std::string zip = m_dir.file("unhashed.zip");
    std::vector<PGM_COMMON_ZIP_FILE*> files;
    // The first std::pair fixes the element type, which is what allows the second entry to be bare
    // braces. Both images are held as pointers to const, since image is const.
    for (const auto& [name, bytes] : {std::pair{"kx5/SHA_NONE/main.cmf", &image}, {"kx5/OFF/main.cmf", &off_image}}) {
        auto* file = new PGM_COMMON_ZIP_FILE{name, uint32_t(bytes->size()), new uint8_t[bytes->size()], 0};
        std::copy(bytes->begin(), bytes->end(), file->data);
        files.push_back(file);
    }
    // An empty string means success. The test stops here on failure, as both merges below read
    // this archive.
    ASSERT_EQ(PGM_COMMON_ZIP::add_files(files, zip), "");
    m_argument.cmd_args.set_cmd_arg("cmf_firmware_source", zip);
    // Only the tracker's hash changes between the rounds. Each setting has its own image, so
    // taking both from one folder would fail the byte comparison.
    for (const auto& [hash, expected] :
         {std::pair{PGM_COMMON_XML_ENUM_SHA_NONE, &image}, {PGM_COMMON_XML_ENUM_OFF, &off_image}}) {
        m_tracker.hash = hash;
        // The ASSERT inside the lambda leaves only the lambda, so a false result is recorded and
        // the loop goes on. A thrown error comes back as text and ends the test at the next check.
        const std::string error =
            error_of([&] { ASSERT_TRUE(m_assembler->merge_cmf_data(cmf("source=\"PROD\" filepath=\"main\"").get())); });
        ASSERT_EQ(error, "") << PGM_COMMON_XML_ENUM_STRING[hash];
        EXPECT_EQ(BYTES(m_blocks.back().data, m_blocks.back().data + m_blocks.back().size), *expected)
            << PGM_COMMON_XML_ENUM_STRING[hash];
    }
    m_argument.cmd_args.set_cmd_arg("cmf_firmware_source", "");
}

// Firmware of a main section goes in as the blocks of its image, after its manifest is checked.
TEST_F(CmfMerge, AppendsMainSectionFirmwareAfterItsManifest) {
    // The empty strings mean there is no retry source or path. The bare name "io" selects io.fw in
    // the folder of the section's hash.
    m_assembler->create_firmware_data("PROD", "io", "", "", 0);
    const BYTES image = member(ARCHIVE, "kx5/SHA_256/io.fw");
    ASSERT_FALSE(m_blocks.empty());
    BYTES joined;
    for (const RUROZE_BITSTREAM_BLOCK& block : m_blocks)
        joined.insert(joined.end(), block.data, block.data + block.size);
    // The blocks of the image, in order; the manifest closes the image but is no block of its own.
    ASSERT_EQ(joined.size(), image.size() - 4096);
    // This form of std::equal reads as many bytes from image as joined holds; the size check above
    // makes sure they are there.
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), image.begin()));
    EXPECT_THAT(labels(), ElementsAre("io (PROD)"));

    const std::string user = m_dir.file("io.fw");
    ruroze_test::write_file(user, image);
    const std::string short_file = m_dir.file("short.fw");
    // 6144 bytes is one and a half 4 KB blocks.
    ruroze_test::write_file(short_file, BYTES(6144, 0));
    // PROD wants a bare name and USER a path ending in exactly ".fw". A retry is refused for a
    // user's file even when the file itself is good. The SOF row fails because m_input_file is not
    // set yet, since "fw" has no extension to object to.
    const struct {
        const char* what;
        std::string source, path, retry_source, retry_path;
        std::string text;
    } cases[] = {
        {"an archive entry with an extension", "PROD", "io.fw", "", "", "XML source input: PROD, path input: io.fw"},
        {"an upper-case extension", "USER", m_dir.file("io.FW"), "", "",
         "extension != NULL && strcmp(extension, \".fw\") == 0"},
        {"an unknown source", "NIGHTLY", user, "", "", "XML source input: NIGHTLY"},
        {"a user file with a retry", "", user, "USER", user, "source_if_fail.empty() && firmware_path_if_fail.empty()"},
        {"a size off the 4 KB grid", "USER", short_file, "", "", "size: 6144"},
        {"a user file that is not there", "USER", m_dir.file("gone.fw"), "", "",
         "Fail to read firmware " + m_dir.file("gone.fw") + " "},
        {"the design's firmware without inputs", "SOF", "fw", "USER", user,
         "extension == NULL && m_input_file != NULL"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(
            error_of([&] { m_assembler->create_firmware_data(c.source, c.path, c.retry_source, c.retry_path, 0); }),
            HasSubstr(c.text))
            << c.what;

    // The design has no such firmware vsection: the retry source takes over, under its own label.
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INPUT_FILE inputs(PGM_COMMON_XML_ENUM_INPUT_FILE);
    // An empty input list satisfies the check for inputs yet holds no firmware, so the SOF try
    // gets as far as the lookup and fails there.
    m_assembler->m_input_file = &inputs;
    // Counts the blocks of one io image, provided the refused cases above added none. The later
    // check for twice this number depends on that.
    const size_t before = m_blocks.size();
    std::vector<ruroze_test::PrintedLine> said;
    // This setting is static and outlives the test, so it is switched back right after the
    // capture.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    {
        ruroze_test::MessageSink sink;
        m_assembler->create_firmware_data("SOF", "fw", "USER", user, 0);
        // rfind with position 0 matches only at the start of the line. Other messages are dropped,
        // and the order of the kept ones is preserved.
        for (const auto& line : sink.lines())
            for (const char* start : {"Firmware SOF", "Could not locate", "User Firmware"})
                if (line.text.rfind(start, 0) == 0) said.push_back(line);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(m_blocks.size(), 2 * before);
    // The failed SOF try and the refused cases leave no record; only firmware that went in is
    // listed.
    EXPECT_THAT(labels(), ElementsAre("io (PROD)", "io.fw (USER)"));
    // Each try is named, one step in; the retry is a warning.
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset() + 1;
    const int warning = RUROZE_SETTING_MGR::is_unit_test() ? 5 : 1;
    EXPECT_THAT(said, ElementsAre(ruroze_test::PrintedLine{0, at, "Firmware SOF: fw"},
                                  ruroze_test::PrintedLine{warning, 0,
                                                           "Could not locate FW from SOF. Retry with source: USER, "
                                                           "filepath:" +
                                                               user},
                                  ruroze_test::PrintedLine{0, at, "User Firmware: " + user}));
    // The retry must name a source other than SOF, and source and path must come together. With
    // neither given, the missing firmware is an error instead of a warning.
    EXPECT_THAT(error_of([&] { m_assembler->create_firmware_data("SOF", "fw", "SOF", "other", 0); }),
                HasSubstr("source_if_fail != \"SOF\""));
    EXPECT_THAT(error_of([&] { m_assembler->create_firmware_data("SOF", "fw", "USER", "", 0); }),
                HasSubstr("source_if_fail.empty() && firmware_path_if_fail.empty()"));
    EXPECT_THAT(error_of([&] { m_assembler->create_firmware_data("SOF", "fw", "", "", 0); }),
                HasSubstr("Could not locate FW from SOF"));
    // Takes the reader away for one call to reach its own error, then puts it back so that the
    // assembler is whole again.
    void* reader = m_assembler->m_sof_reader;
    m_assembler->m_sof_reader = nullptr;
    EXPECT_EQ(error_of([&] { m_assembler->create_firmware_data("SOF", "fw", "USER", user, 0); }),
              "Cannot locate PGMIO SOF Reader");
    m_assembler->m_sof_reader = reader;
    // inputs is a local of this test, while the assembler lives on until TearDown, so the pointer
    // is cleared before it would dangle.
    m_assembler->m_input_file = nullptr;
}

// A firmware's digests are of its section's kind: one of the other kind is refused, with its path and
// both kinds, before any of its blocks goes in. Each firmware is a user's file here.
TEST_F(CmfMerge, RefusesFirmwareOfTheOtherDigestKind) {
    // All four pairings of section and file kind; a null error marks a pairing that must be
    // accepted.
    const struct {
        PGM_COMMON_XML_ENUM section;
        const char* kind;
        const char* error;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_SHA_256, "SHA_256", nullptr},
        {PGM_COMMON_XML_ENUM_SHA_384, "SHA_384", nullptr},
        {PGM_COMMON_XML_ENUM_SHA_256, "SHA_384", "its digests are SHA_384 but the section's are SHA_256"},
        {PGM_COMMON_XML_ENUM_SHA_384, "SHA_256", "its digests are SHA_256 but the section's are SHA_384"},
    };
    for (const auto& c : cases) {
        // The kind is part of the path, so the SHA_256 and SHA_384 files can both be called io.fw,
        // and the path in the error shows which one was refused.
        const std::string user = m_dir.file(std::string(c.kind) + "/io.fw");
        std::filesystem::create_directories(m_dir.file(c.kind));
        ruroze_test::write_file(user, member(ARCHIVE, std::string("kx5/") + c.kind + "/io.fw"));
        m_tracker.hash = c.section;
        // Taken anew for each row, because accepted firmware makes the list longer.
        const size_t before = m_blocks.size();
        const std::string error = error_of([&] { m_assembler->create_firmware_data("USER", user, "", "", 0); });
        if (c.error == nullptr) {
            EXPECT_EQ(error, "") << c.kind;
            EXPECT_GT(m_blocks.size(), before) << c.kind;
        } else {
            EXPECT_EQ(error, "Firmware source: USER, path: " + user + " - " + c.error);
            // An unchanged count shows that the refusal came before the first block was appended.
            EXPECT_EQ(m_blocks.size(), before) << c.kind;
        }
    }
}

// The command arguments build up through this test, so the order of the checks matters. At first
// neither manifest_pcf_name nor base_jtagid is set: a different name with the device's own PCF
// passes, and so does an empty PCF.
TEST_F(CmfMerge, ChecksTheManifestAgainstTheDevice) {
    EXPECT_EQ(error_of([&] { m_assembler->verify_firmware_mfest_info("other", "kx5", 0x1234, "io"); }), "");
    EXPECT_EQ(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "", 0, "io"); }), "");
    EXPECT_THAT(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "kx1", 0, "io"); }),
                HasSubstr("RBF PCF kx5 mismatch with firmware MFEST file PCF kx1"));
    // Once this argument is given, the call refused just above passes, even though the manifest
    // still says kx1 and the argument says kx5.
    m_argument.cmd_args.set_cmd_arg("manifest_pcf_name", "kx5");
    EXPECT_EQ(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "kx1", 0, "io"); }), "");
    // The argument is hex text, compared as a number with the manifest's ID: 0x12345678 is refused
    // and 0x02A0C0DD passes. The PCF is left empty so that only the ID decides.
    m_argument.cmd_args.set_cmd_arg("base_jtagid", "0x02A0C0DD");
    EXPECT_THAT(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "", 0x12345678, "io"); }),
                HasSubstr("RBF base JTAGID 0x02A0C0DD mismatch with firmware MFEST file JTAGID 0x12345678"));
    EXPECT_EQ(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "", 0x02A0C0DD, "io"); }), "");
    // Text that is not a number is reported as such, before any comparison with the manifest's ID.
    m_argument.cmd_args.set_cmd_arg("base_jtagid", "zz");
    EXPECT_THAT(error_of([&] { m_assembler->verify_firmware_mfest_info("io", "", 1, "io"); }), HasSubstr("valid_jtag"));
}

}  // namespace
