#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "device/layout_generator.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using namespace ruroze_test;
using ::testing::HasSubstr;

namespace {

struct ANALYSIS {
    BLOCKS blocks;
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
};

std::string error_of_analysis(const BYTES& image, const std::string& family = "tolven") {
    ANALYSIS result;
    RUROZE_BLOCK_LIST_GUARD guard(result.blocks);
    return error_of([&] {
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), family, 1,
                                                     result.blocks, result.info, result.hash, true, true);
    });
}

std::vector<uint32_t> types_of(const BLOCKS& blocks) {
    std::vector<uint32_t> types;
    for (const auto& block : blocks) types.push_back(block.type);
    return types;
}

void reseal_main(BYTES& image) {
    block_4k::seal(image.data());
}

}  // namespace

class MainSectionTest : public AnalysisTest {
protected:
    BLOCKS& analysed_blocks(const BYTES& image, bool keep_hash_blocks = true) {
        BLOCKS& blocks = own(BLOCKS());
        RUROZE_BITSTREAM_INFO info;
        PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), "tolven", 1,
                                                     blocks, info, hash, keep_hash_blocks, true);
        m_hash = hash;
        m_info = info;
        return blocks;
    }

    PGM_COMMON_XML_ENUM m_hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_INFO m_info;
};

TEST_F(MainSectionTest, ChainedSectionsPassForBothDigestKinds) {
    for (const bool sha384 : {false, true}) {
        SECTION_SPEC spec;
        spec.sha384 = sha384;
        const BYTES section = main_section_bytes(spec);
        BYTES image = section;
        image.insert(image.end(), section.begin(), section.end());
        BLOCKS& blocks = analysed_blocks(image);
        EXPECT_EQ(m_hash, sha384 ? PGM_COMMON_XML_ENUM_SHA_384 : PGM_COMMON_XML_ENUM_SHA_256);
        EXPECT_TRUE(m_info.valid);
        EXPECT_EQ(m_info.usercode, 0x1234U);
        const std::vector<uint32_t> one = {
            RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,        RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK,
            RUROZE_CPU_BISTREAM_UNHASHABLE_HASH_ACTION_BLOCK, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK,
            RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK,        RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK};
        std::vector<uint32_t> both = one;
        both.insert(both.end(), one.begin(), one.end());
        EXPECT_EQ(types_of(blocks), both) << sha384;
        EXPECT_EQ(bytes_of(blocks), image);
        EXPECT_EQ(RUROZE_BITSTREAM_ANALYZER::check_bitstream_sequence(blocks), 2U);
        EXPECT_EQ(analysed_blocks(image, false).size(), both.size() - 2);
    }
}

TEST_F(MainSectionTest, TwoBlockSectionAndSignedSectionPass) {
    SECTION_SPEC bare;
    bare.action_blocks = 0;
    EXPECT_EQ(types_of(analysed_blocks(main_section_bytes(bare))),
              (std::vector<uint32_t>{RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                                     RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK}));
    for (const char* curve : {"secp384r1", "prime256v1"}) {
        const auto key = private_key(curve);
        SECTION_SPEC spec;
        spec.signer = key.get();
        const BYTES signed_section = main_section_bytes(spec);
        EXPECT_EQ(error_of_analysis(signed_section), "") << curve;
        BYTES forged = signed_section;
        forged[main_descriptor::USERCODE] ^= 1;
        reseal_main(forged);
        RUROZE_COMMON::update_signature_block(forged.data(), forged.data() + SIGNATURE, 0, {});
        EXPECT_NE(error_of_analysis(forged), "") << curve;
    }
}

TEST_F(MainSectionTest, RefusesDamage) {
    const BYTES good = main_section_bytes({});
    SECTION_SPEC unhashed_spec;
    unhashed_spec.section_hash = false;
    const BYTES unhashed = main_section_bytes(unhashed_spec);
    const struct {
        const char* what;
        const BYTES& base;
        std::function<void(BYTES&)> damage;
        const char* text;
    } cases[] = {
        {"section magic", good, [](BYTES& b) { b[0] ^= 1; }, "magic_num == 0x62294895 || magic_num == 0x97566593"},
        {"section too long", good,
         [](BYTES& b) { put_dword(b.data() + section_descriptor::SIZE, static_cast<uint32_t>(b.size()) + BLOCK); },
         "index == size"},
        {"format code", good, [](BYTES& b) { b[main_descriptor::FORMAT] = 7; },
         "Descriptor format 0x07 is not supported"},
        {"main descriptor CRC", good, [](BYTES& b) { b[100] ^= 1; }, "Main Descriptor CRC mismatch, expect 0x"},
        {"first route", good,
         [](BYTES& b) {
             b[main_descriptor_chain::ROUTE_WORD] &= 0xFC;
             reseal_main(b);
         },
         "Routing retrieve from main descriptor must start with routing CPU (2), but found 0"},
        {"section hash", good, [](BYTES& b) { b[FIRST_HASH_BLOCK + 100] ^= 1; }, "Section hash mismatch, expect 0x"},
        {"main descriptor digest", unhashed, [](BYTES& b) { b[SIGNATURE] ^= 1; }, "verify_hash() sha384 mismatch"},
        {"signature descriptor CRC", unhashed, [](BYTES& b) { b[SIGNATURE + 0x800] ^= 1; },
         "Signature Block CRC mismatch, expect 0x"},
        {"hash block", unhashed, [](BYTES& b) { b[FIRST_HASH_BLOCK + 100] ^= 1; }, "verify_hash() sha256 mismatch"},
        {"action block", unhashed, [](BYTES& b) { b[3 * BLOCK + 12] ^= 1; }, "[in file] at line 856"},
        {"chain table", unhashed, [](BYTES& b) { put_dword(b.data() + SIGNATURE + signature_chains::TABLE, 1); },
         "entries == 0 && offset == 0"},
    };
    for (const auto& c : cases) {
        BYTES image = c.base;
        c.damage(image);
        EXPECT_THAT(error_of_analysis(image), HasSubstr(c.text)) << c.what;
    }
    EXPECT_EQ(error_of_analysis(unhashed), "");
}

TEST_F(MainSectionTest, FamilyAndDigestKindMustAgree) {
    SECTION_SPEC sha384;
    sha384.sha384 = true;
    BYTES mixed = main_section_bytes({});
    const BYTES second = main_section_bytes(sha384);
    mixed.insert(mixed.end(), second.begin(), second.end());
    EXPECT_EQ(error_of_analysis(mixed), "m_hash == PGM_COMMON_XML_ENUM_SHA_384");

    SECTION_SPEC other_user;
    other_user.usercode = 7;
    BYTES disagreeing = main_section_bytes({});
    const BYTES third = main_section_bytes(other_user);
    disagreeing.insert(disagreeing.end(), third.begin(), third.end());
    EXPECT_EQ(error_of_analysis(disagreeing), "m_bitstream_info.usercode == usercode");

    SECTION_SPEC riverstone;
    riverstone.format = 0x02;
    EXPECT_EQ(error_of_analysis(main_section_bytes(riverstone)),
              "Family tolven has invalid CMF version of 0x02 (RQ6-ES)");
    EXPECT_EQ(error_of_analysis(main_section_bytes({}), "riverstone"),
              "Family riverstone has invalid CMF version of 0x00 (KX-SDM-Lite)");
}

TEST_F(MainSectionTest, ModesAreRestoredAfterAFailure) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    BYTES image = main_section_bytes({});
    image[0] ^= 1;
    EXPECT_NE(error_of_analysis(image), "");
    EXPECT_TRUE(RUROZE_SETTING_MGR::is_standalone_exe());
    EXPECT_FALSE(RUROZE_SETTING_MGR::get_assertion());
}

// Repair mode: the rebuilt section passes its own analysis.
TEST_F(MainSectionTest, RepairRebuildsWhatItTolerates) {
    const TempDir folder;
    SECTION_SPEC unhashed_spec;
    unhashed_spec.section_hash = false;
    SECTION_SPEC bare_spec;
    bare_spec.action_blocks = 0;
    const auto wrong_digest = [](BYTES& b) {
        b[SIGNATURE] ^= 1;
        block_4k::seal(b.data() + SIGNATURE);
    };
    const struct {
        const char* what;
        SECTION_SPEC spec;
        std::function<void(BYTES&)> damage;
    } cases[] = {
        {"action block digest", unhashed_spec, [](BYTES& b) { b[3 * BLOCK + 12] ^= 1; }},
        {"main descriptor CRC only", SECTION_SPEC{}, [](BYTES& b) { b[100] ^= 1; }},
        {"main descriptor digest", SECTION_SPEC{}, wrong_digest},
        {"main descriptor digest, descriptors alone", bare_spec, wrong_digest},
    };
    for (const auto& c : cases) {
        BYTES image = main_section_bytes(c.spec);
        c.damage(image);
        ASSERT_NE(error_of_analysis(image), "") << c.what;
        const std::string file = folder.file("damaged.rbf");
        write_file(file, image);
        BLOCKS& repaired = own(BLOCKS());
        RUROZE_BITSTREAM_ANALYZER analyzer(file, "tolven", 2, true, true, true);
        analyzer.get_bitstream(repaired, true);
        EXPECT_EQ(error_of_analysis(bytes_of(repaired)), "") << c.what;
    }
}

TEST_F(MainSectionTest, RepairKeepsAWrongSectionHashFatal) {
    const TempDir folder;
    BYTES image = main_section_bytes({});
    image[3 * BLOCK + 12] ^= 1;
    const std::string file = folder.file("damaged.rbf");
    write_file(file, image);
    EXPECT_THAT(error_of([&] { RUROZE_BITSTREAM_ANALYZER(file, "tolven", 1, true, true, true); }),
                HasSubstr("Section hash mismatch"));
}

// The repair job writes its file whole or not at all, and only a file that it can read back for the dump.
TEST_F(MainSectionTest, RepairJobKeepsWhatStandsAtItsOutputOnAFailure) {
    // The dump names the fields by the sample devices' layouts.
    const SAMPLE_FOLDER programmer;
    const TempDir folder;
    BYTES image = main_section_bytes({});
    image[100] ^= 1;
    const std::string damaged = folder.file("damaged.rbf");
    write_file(damaged, image);
    const auto repair_into = [&](const std::string& output) {
        return error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(damaged, output, "tolven", 1, true, true, 0); });
    };
    {
        // In place, with every write past the first block failing.
        const FILE_SIZE_LIMIT limit(BLOCK);
        EXPECT_EQ(repair_into(damaged), "RBF file " + damaged + " is not good to write");
    }
    EXPECT_EQ(read_file(damaged), image);

    const std::string unreadable = folder.file("repaired.bin");
    EXPECT_EQ(repair_into(unreadable), "Repaired file " + unreadable + " must end in .rbf, .fw, .cmf or .cert");
    EXPECT_FALSE(std::filesystem::exists(unreadable));

    ASSERT_EQ(repair_into(damaged), "");
    EXPECT_EQ(error_of_analysis(read_file(damaged)), "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("damaged.dat")));
}
