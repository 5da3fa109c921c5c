#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "host/device/pgmdev.h"
#include "host/zip/pgm_common_zip.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class AnalysisOperations : public ruroze_test::InterfaceTest {
protected:
    // The sample device's CMF image, as its firmware archive holds it.
    static BYTES sample_cmf() {
        PGM_COMMON_ZIP_FILE file{"kx5/SHA_256/main.cmf", 0, nullptr, 0};
        EXPECT_EQ(PGM_COMMON_ZIP::get_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip", file), "");
        BYTES bytes(file.data, file.data + file.size);
        delete[] file.data;
        return bytes;
    }
    // A CMF section and a CORE section whose descriptor names the part; the CMF counts the one
    // section after it, as the assembler writes it.
    static BYTES bitstream(const std::string& part, uint32_t action_blocks = 3) {
        ruroze_test::SECTION_SPEC spec;
        spec.action_blocks = action_blocks;
        spec.opn_id = part.empty() ? 0 : uint64_t(PGMDEV_MGR::get_opn_enum(part)) + 1;
        BYTES bytes = sample_cmf();
        put_dword(bytes.data() + cmf_pointer_block::ADDRESS_COUNT, 1);
        block_4k::seal(bytes.data() + cmf_pointer_block::START);
        const BYTES section = ruroze_test::main_section_bytes(spec);
        bytes.insert(bytes.end(), section.begin(), section.end());
        return bytes;
    }
    std::string rbf(const BYTES& bytes, const std::string& name = "design.rbf") {
        const std::string path = m_dir.file(name);
        ruroze_test::write_file(path, bytes);
        return path;
    }
};

TEST_F(AnalysisOperations, HandBlocksOverAsTypedRecords) {
    const BYTES bytes = bitstream("TV5X040A");
    const uint32_t cmf_size = uint32_t(sample_cmf().size());
    std::vector<RUROZE_DATA>& records = keep({{4096, new unsigned char[4096](), 7}});
    RUROZE_BITSTREAM_INFO info;
    ASSERT_EQ(RUROZE_MGR::analyze_bitstream(rbf(bytes), records, info), "");
    EXPECT_TRUE(RUROZE_SETTING_MGR::get_assertion());
    // The record already there stays first; then the CMF, the CORE descriptor and type 1 for the rest,
    // the hash block included.
    ASSERT_EQ(records.size(), 1u + 1u + 2u + 1u + 3u);
    std::vector<unsigned int> types;
    for (const auto& r : records) types.push_back(r.type);
    EXPECT_THAT(types, ElementsAre(7, 2, 4, 1, 1, 1, 1, 1));
    EXPECT_EQ(records[1].size, cmf_size);
    uint64_t offset = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_LE(offset + records[i].size, bytes.size());
        EXPECT_TRUE(std::equal(records[i].data, records[i].data + records[i].size, bytes.begin() + long(offset)))
            << "record " << i;
        offset += records[i].size;
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(info.opn, "TV5X040A");
    EXPECT_EQ(info.family, "tolven");
    EXPECT_EQ(info.usercode, 0x1234u);
    EXPECT_THAT(RUROZE_MGR::get_rbf_opn_info(rbf(bytes)), ElementsAre("TV5X040A", "tolven"));
    EXPECT_EQ(RUROZE_MGR::check_bitstream_integrity(rbf(bytes), 0), "");
}

TEST_F(AnalysisOperations, ReturnTheReasonAndLeaveTheRecordsAlone) {
    BYTES bad_magic = bitstream("TV5X040A");
    put_dword(bad_magic.data(), 0x12345678);
    BYTES damaged = bitstream("TV5X040A");
    damaged[damaged.size() - 100] ^= 1;
    const struct {
        const char* what;
        BYTES bytes;
        std::string error;
    } cases[] = {
        {"one block", BYTES(4096, 0),
         "File size must be at least 8K Bytes and multiple of 4K Byts, but found 4096 Bytes"},
        {"not whole blocks", BYTES(12289, 0),
         "File size must be at least 8K Bytes and multiple of 4K Byts, but found 12289 Bytes"},
        {"empty", BYTES(), "Fail to read file"},
        {"another magic word", bad_magic, "Magic word expects to be 0x62294895 or 0x97566593, but found 0x12345678"},
        {"no part named", bitstream(""), "Not able to find OPN information"},
        {"a damaged block", damaged, "Fail to check bitstream integrity"},
    };
    for (const auto& c : cases) {
        std::vector<RUROZE_DATA> records;
        RUROZE_BITSTREAM_INFO info;
        EXPECT_EQ(RUROZE_MGR::analyze_bitstream(rbf(c.bytes), records, info), c.error) << c.what;
        EXPECT_TRUE(records.empty()) << c.what;
        EXPECT_TRUE(RUROZE_SETTING_MGR::get_assertion()) << c.what;
    }
    const std::string no_rbf = m_dir.file("design.bin");
    ruroze_test::write_file(no_rbf, bitstream("TV5X040A"));
    for (const std::string& name : {no_rbf, m_dir.file("missing.rbf"), std::string()}) {
        const std::string error = "RBF file " + name + " must be exist and with extension \".rbf\"";
        std::vector<RUROZE_DATA> records;
        RUROZE_BITSTREAM_INFO info;
        EXPECT_EQ(error_of([&] { RUROZE_MGR::analyze_bitstream(name, records, info); }), error);
        EXPECT_EQ(error_of([&] { RUROZE_MGR::get_rbf_opn_info(name); }), error);
    }
    EXPECT_THAT(RUROZE_MGR::get_rbf_opn_info(rbf(BYTES(4096, 0))), ::testing::IsEmpty());
    EXPECT_THAT(RUROZE_MGR::get_rbf_opn_info(rbf(bitstream(""))), ::testing::IsEmpty());
    const std::string broken = rbf(damaged);
    EXPECT_NE(RUROZE_MGR::check_bitstream_integrity(broken, 0), "");
    EXPECT_EQ(RUROZE_MGR::check_bitstream_integrity(broken, 0), RUROZE_MGR::check_bitstream_integrity(broken, 3));
}

// Whatever the caller's modes, a failed check inside the analyser comes back as the operation's text
// and leaves its own text as the last assertion error, the way a check fails with assertion mode off;
// the caller's modes are put back.
TEST_F(AnalysisOperations, AFailedCheckArrivesAsTheLastAssertionError) {
    BYTES damaged = bitstream("TV5X040A");
    damaged[damaged.size() - 100] ^= 1;
    const std::string path = rbf(damaged);
    const struct { bool assertion, standalone; } modes[] = {{true, false}, {true, true}, {false, false}};
    for (const auto& m : modes) {
        RUROZE_SETTING_MGR::set_assertion(m.assertion);
        RUROZE_SETTING_MGR::set_standalone_exe(m.standalone);
        RUROZE_SETTING_MGR::set_assertion_error("");
        std::vector<RUROZE_DATA> records;
        RUROZE_BITSTREAM_INFO info;
        std::string result;
        {
            ruroze_test::MessageSink sink;
            result = RUROZE_MGR::analyze_bitstream(path, records, info);
        }
        const std::string error = RUROZE_SETTING_MGR::get_assertion_error();
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_EQ(result, "Fail to check bitstream integrity") << m.assertion << m.standalone;
        EXPECT_NE(error, "") << m.assertion << m.standalone;
        EXPECT_EQ(RUROZE_SETTING_MGR::get_assertion(), m.assertion) << m.assertion << m.standalone;
        EXPECT_TRUE(records.empty());
    }
    RUROZE_SETTING_MGR::set_assertion(true);
}

TEST_F(AnalysisOperations, CheckSofFilesThroughTheObjectFileLibrary) {
    // The parser's report lives in the temporary folder only while the check runs.
    ruroze_test::TempDir temp;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    const std::string sof = design("kx5");
    EXPECT_EQ(RUROZE_MGR::check_sof_integrity(sof), "");
    std::vector<unsigned char> bytes = ruroze_test::read_file(sof);
    bytes.resize(bytes.size() / 2);
    ruroze_test::write_file(m_dir.file("cut.sof"), bytes);
    EXPECT_NE(RUROZE_MGR::check_sof_integrity(m_dir.file("cut.sof")), "");
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
    if (previous != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(AnalysisOperations, ReadTheTextsAndTerminatorOfAProgrammingFile) {
    const std::string sof = design("kx5");
    const std::vector<unsigned char> bytes = ruroze_test::read_file(sof);
    unsigned short terminator = 0;
    std::string creator, comment = "unchanged";
    RUROZE_MGR::read_legacy_pgm_file(sof, &terminator, &creator, &comment);
    EXPECT_EQ(terminator, uint16_t(bytes[bytes.size() - 2] | (bytes[bytes.size() - 1] << 8)));
    EXPECT_THAT(creator, HasSubstr("Version 23.1.0"));
    RUROZE_MGR::read_legacy_pgm_file(sof, nullptr, nullptr, nullptr);
    EXPECT_THAT(
        error_of([&] { RUROZE_MGR::read_legacy_pgm_file(m_dir.file("none.sof"), &terminator, &creator, &comment); }),
        HasSubstr("does not exist"));
}

}  // namespace
