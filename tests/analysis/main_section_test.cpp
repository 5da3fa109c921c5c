#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/sha.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "device/layout_generator.h"
#include "host/common/pgm_common_file.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using namespace ruroze_test;
using ::testing::HasSubstr;
using ::testing::Not;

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

// After a change to the first hash block: its digest in the main descriptor, the section hash and both
// seals follow it.
void rechain_first_hash_block(BYTES& image) {
    unsigned char digest[SHA384_DIGEST_LENGTH];
    const unsigned char* block = image.data() + FIRST_HASH_BLOCK;
    if ((image[main_descriptor::SECTION_MODE_FLAGS_HASH_MODE] & 3) == 1) {
        SHA384(block, BLOCK, digest);
        std::copy_n(digest, SHA384_DIGEST_LENGTH, image.begin() + main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST);
    } else {
        SHA256(block, BLOCK, digest);
        std::copy_n(digest, SHA256_DIGEST_LENGTH, image.begin() + main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST);
    }
    SHA256(block, image.size() - FIRST_HASH_BLOCK, digest);
    put_dword(image.data() + main_descriptor::SECTION_HASH, get_dword(digest));
    reseal_main(image);
    RUROZE_COMMON::update_signature_block(image.data(), image.data() + SIGNATURE, 0, {});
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

    // A main section with a flipped bit in its data, which a repair mends once it has reread the section.
    static BYTES damaged_section() {
        BYTES image = main_section_bytes({});
        image[100] ^= 1;
        return image;
    }
    // The failure of a repair, empty when it wrote its file and dump.
    static std::string error_of_repair(const std::string& input, const std::string& output) {
        return error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(input, output, "tolven", 1, true, true, 0); });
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
        {"format code", good, [](BYTES& b) { b[main_descriptor::SECTION_MODE_FLAGS_DEVICE_TYPE] = 7; },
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
        {"CMF type under the other magic", good, [](BYTES& b) { std::copy_n("CMF", 4, b.begin() + 12); },
         "gen_strcmp(section_type.c_str(), \"CMF\") != 0"},
        {"unknown type", good, [](BYTES& b) { std::copy_n("XY", 3, b.begin() + 12); },
         "PGM_COMMON::compare_strings(name, { \"CMF\", \"IO\", \"CORE\", \"PR\", \"TEST\", \"HPIO\", \"HPS\", "
         "\"ASIC\", \"CERT\", \"DCIO\" })"},
        {"one-block section", good, [](BYTES& b) { put_dword(b.data() + section_descriptor::SIZE, BLOCK); },
         "size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != NULL"},
        {"ragged section", good,
         [](BYTES& b) { put_dword(b.data() + section_descriptor::SIZE, static_cast<uint32_t>(b.size()) - 4); },
         "size >= (2 * _4K_SIZE_) && (size % _4K_SIZE_) == 0 && data != NULL"},
        // The stored word is named first, the computed one second.
        {"stored CRC", good, [](BYTES& b) { put_dword(b.data() + block_4k::CRC, 0x12345678); },
         "Main Descriptor CRC mismatch, expect 0x12345678 but found 0x"},
        {"stored section hash", good,
         [](BYTES& b) {
             put_dword(b.data() + main_descriptor::SECTION_HASH, 0x11223344);
             reseal_main(b);
         },
         "Section hash mismatch, expect 0x11223344 but found 0x"},
    };
    for (const auto& c : cases) {
        BYTES image = c.base;
        c.damage(image);
        EXPECT_THAT(error_of_analysis(image), HasSubstr(c.text)) << c.what;
    }
    EXPECT_EQ(error_of_analysis(unhashed), "");

    // Bits 1 to 0 of the digest word: 1 is SHA-384, any other value SHA-256.
    for (const uint32_t kind : {2U, 3U, 0xFCU}) {
        BYTES image = good;
        put_dword(image.data() + main_descriptor::SECTION_MODE_FLAGS_HASH_MODE, kind);
        reseal_main(image);
        RUROZE_COMMON::update_signature_block(image.data(), image.data() + SIGNATURE, 0, {});
        ANALYSIS result;
        RUROZE_BLOCK_LIST_GUARD guard(result.blocks);
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), uint32_t(image.size()), "tolven", 1,
                                                                   result.blocks, result.info, result.hash, true, true);
                  }),
                  "")
            << kind;
        EXPECT_EQ(result.hash, PGM_COMMON_XML_ENUM_SHA_256) << kind;
    }
}

TEST_F(MainSectionTest, RefusesMalformedHashBlocks) {
    SECTION_SPEC sha384_spec;
    sha384_spec.sha384 = true;
    const BYTES sha256 = main_section_bytes({});
    const BYTES sha384 = main_section_bytes(sha384_spec);
    // Routes past the main descriptor's word of them come from the hash block.
    SECTION_SPEC long_spec;
    long_spec.action_blocks = 20;
    const BYTES long_section = main_section_bytes(long_spec);
    const auto set = [](uint32_t field, uint32_t value) {
        return [field, value](BYTES& b) { put_dword(b.data() + FIRST_HASH_BLOCK + field, value); };
    };
    const auto grow = [](uint32_t more) {
        return [more](BYTES& b) {
            const uint32_t at = FIRST_HASH_BLOCK + hash_block::ACTION_SIZE;
            put_dword(b.data() + at, get_dword(b.data() + at) + more);
        };
    };
    const char* size_text = "temp == (16 + (hash_count * (sha384 ? 48 : 32)) + (((routing_count + 15)/16) * 4))";
    const struct {
        const char* what;
        const BYTES& base;
        std::function<void(BYTES&)> change;
        const char* text;
    } cases[] = {
        {"intact", sha256, [](BYTES&) {}, ""},
        {"another action", sha256, set(hash_block::CODE, 7), "Expect it is a hash block, but found action 7"},
        {"nothing counted", sha256,
         [](BYTES& b) {
             put_dword(b.data() + FIRST_HASH_BLOCK + hash_block::HASH_COUNT, 0);
             put_dword(b.data() + FIRST_HASH_BLOCK + hash_block::ROUTE_COUNT, 0);
         },
         "hash_count != 0 || routing_count != 0"},
        {"126 SHA-256 digests", sha256, set(hash_block::HASH_COUNT, 126), size_text},
        {"127 SHA-256 digests", sha256, set(hash_block::HASH_COUNT, 127), "hash_count <= 126"},
        {"84 SHA-384 digests", sha384, set(hash_block::HASH_COUNT, 84), size_text},
        {"85 SHA-384 digests", sha384, set(hash_block::HASH_COUNT, 85), "hash_count <= 84"},
        {"192 routes", sha256, set(hash_block::ROUTE_COUNT, 192), size_text},
        {"193 routes", sha256, set(hash_block::ROUTE_COUNT, 193), "routing_count <= 192"},
        {"past the block", sha256, set(hash_block::ACTION_SIZE, BLOCK + 4), "temp <= _4K_SIZE_"},
        {"a word too long", sha256, grow(4), size_text},
        {"a word too short", sha384, grow(uint32_t(-4)), size_text},
        {"a route short of the blocks", long_section,
         [](BYTES& b) {
             const uint32_t at = FIRST_HASH_BLOCK + hash_block::ROUTE_COUNT;
             put_dword(b.data() + at, get_dword(b.data() + at) - 1);
         },
         "routings.size()"},
    };
    for (const auto& c : cases) {
        BYTES image = c.base;
        c.change(image);
        rechain_first_hash_block(image);
        EXPECT_EQ(error_of_analysis(image), c.text) << c.what;
    }
}

// A FIXED action in the section's last block announces a firmware block that never comes.
TEST_F(MainSectionTest, RefusesDataOwedAtTheEnd) {
    constexpr uint32_t FIXED_ACTION = 17;
    BYTES image = main_section_bytes({});
    const uint32_t last = static_cast<uint32_t>(image.size()) - BLOCK;
    std::fill(image.begin() + last, image.end(), 0);
    put_dword(image.data() + last, FIXED_ACTION);
    put_dword(image.data() + last + 4, 24 + 32);
    put_dword(image.data() + last + 12, 1);
    // Its digest is the hash block's third, after those of the two blocks before it.
    SHA256(image.data() + last, BLOCK, image.data() + FIRST_HASH_BLOCK + hash_block::DIGESTS + 2 * 32);
    rechain_first_hash_block(image);
    EXPECT_EQ(error_of_analysis(image),
              "check_zero_blocks at line 965: firmware 1, upgrade 0, key 0, key challenge 0, dc01 0");
}

// Routes queue up when a hash block carries more than its digests need; a hash block may leave at most
// 240 of them waiting. Here the first hash block routes 192 blocks but hashes two, the second of which is
// the next hash block: the 15 routes of the main descriptor's word, less one taken since, wait beside
// those that it adds.
TEST_F(MainSectionTest, AtMost240RoutesWait) {
    SECTION_SPEC spec;
    spec.action_blocks = 15;
    const BYTES base = main_section_bytes(spec);
    const auto hash_block = [](unsigned char* block, const std::vector<const unsigned char*>& hashed, uint32_t routes) {
        std::fill(block, block + BLOCK, 0);
        const uint32_t words = (routes + 15) / 16;
        put_dword(block + hash_block::CODE, 1);
        put_dword(block + hash_block::ACTION_SIZE, uint32_t(hash_block::DIGESTS + 32 * hashed.size() + 4 * words));
        put_dword(block + hash_block::HASH_COUNT, uint32_t(hashed.size()));
        put_dword(block + hash_block::ROUTE_COUNT, routes);
        for (size_t k = 0; k < hashed.size(); ++k) SHA256(hashed[k], BLOCK, block + hash_block::DIGESTS + 32 * k);
        // Every route is the CPU's (2).
        for (uint32_t w = 0; w < words; ++w)
            put_dword(block + hash_block::DIGESTS + 32 * hashed.size() + 4 * w, 0xAAAAAAAA);
    };
    const struct {
        uint32_t second_routes;
        bool refused;
    } cases[] = {{35, false}, {36, true}};
    for (const auto& c : cases) {
        BYTES image = base;
        unsigned char* second = image.data() + 4 * BLOCK;
        hash_block(second, {second + BLOCK}, c.second_routes);
        hash_block(image.data() + FIRST_HASH_BLOCK, {image.data() + 3 * BLOCK, second}, 192);
        rechain_first_hash_block(image);
        if (c.refused)
            EXPECT_EQ(error_of_analysis(image), "routings.size() <= 240");
        else
            EXPECT_THAT(error_of_analysis(image), Not(HasSubstr("routings.size() <= 240")));
    }
}

// Set-up data that comes on the CPU's route is refused, with the first words of the block.
TEST_F(MainSectionTest, RefusesSetUpDataOnTheCpuRoute) {
    constexpr uint32_t SETUP_DECOMP_ACTION = 21;
    BYTES image = main_section_bytes({});
    unsigned char* action = image.data() + 3 * BLOCK;
    std::fill(action, action + BLOCK, 0);
    // One block of set-up data for the west side, table kind 8, no key and so no IV.
    const uint32_t words[] = {SETUP_DECOMP_ACTION, 24, 1, 0, 8, 0};
    for (size_t k = 0; k < std::size(words); ++k) put_dword(action + 4 * k, words[k]);
    unsigned char* data = image.data() + 4 * BLOCK;
    for (uint32_t k = 0; k < 4; ++k) put_dword(data + 4 * k, 0x11111111U * (k + 1));
    SHA256(action, BLOCK, image.data() + FIRST_HASH_BLOCK + hash_block::DIGESTS);
    SHA256(data, BLOCK, image.data() + FIRST_HASH_BLOCK + hash_block::DIGESTS + 32);
    rechain_first_hash_block(image);
    EXPECT_EQ(error_of_analysis(image),
              "Unexpected routing for DC01 block for setup data: 2 (11111111 22222222 33333333 44444444 ...)");
}

// An UPGRADE action owns the blocks that it counts, and only those: the block after them is an action
// block again.
TEST_F(MainSectionTest, AnUpgradeActionOwnsTheBlocksItCounts) {
    constexpr uint32_t UPGRADE_ACTION = 16;
    BYTES image = main_section_bytes({});
    const uint32_t first = 3 * BLOCK;
    std::fill(image.begin() + first, image.begin() + first + BLOCK, 0);
    put_dword(image.data() + first, UPGRADE_ACTION);
    put_dword(image.data() + first + 4, 24);
    put_dword(image.data() + first + upgrade_action::BLOCK_COUNT, 1);
    SHA256(image.data() + first, BLOCK, image.data() + FIRST_HASH_BLOCK + hash_block::DIGESTS);
    rechain_first_hash_block(image);
    ASSERT_EQ(error_of_analysis(image), "");
    const std::vector<uint32_t> types = types_of(analysed_blocks(image));
    EXPECT_EQ(std::vector<uint32_t>(types.begin() + 3, types.end()),
              (std::vector<uint32_t>{RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, RUROZE_CPU_BISTREAM_UPGRADE_DATA_BLOCK,
                                     RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK}));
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

// The summary that the main descriptors give, by its conversion tables; every section must give the same.
TEST_F(MainSectionTest, SummaryOfTheMainDescriptors) {
    const auto byte_at = [](uint32_t at, unsigned char value) { return [at, value](BYTES& b) { b[at] = value; }; };
    const auto word_at = [](uint32_t at, uint32_t value) {
        return [at, value](BYTES& b) { put_dword(b.data() + at, value); };
    };
    const struct {
        const char* what;
        std::function<void(BYTES&)> change;
        uint32_t checksum, prog_mode, hps_dap_split_mode;
        bool skip_conf_done_check;
        const char* text;  // of a section that follows an unchanged one
    } cases[] = {
        {"unchanged", [](BYTES&) {}, 0, 0xFFFFFFFF, 18, false, ""},
        {"checksum", word_at(main_descriptor::SOF_CHECKSUM, 0xC0FFEE), 0xC0FFEE, 0xFFFFFFFF, 18, false,
         "m_bitstream_info.checksum == checksum"},
        {"mode 8", byte_at(main_descriptor::CONFIGURATION_IMAGE_TYPE, 8), 0, 22, 18, false,
         "m_bitstream_info.prog_mode == prog_mode"},
        {"mode 9", byte_at(main_descriptor::CONFIGURATION_IMAGE_TYPE, 9), 0, 13, 18, false,
         "m_bitstream_info.prog_mode == prog_mode"},
        {"mode 13", byte_at(main_descriptor::CONFIGURATION_IMAGE_TYPE, 13), 0, 21, 18, false,
         "m_bitstream_info.prog_mode == prog_mode"},
        {"mode 14", byte_at(main_descriptor::CONFIGURATION_IMAGE_TYPE, 14), 0, 20, 18, false,
         "m_bitstream_info.prog_mode == prog_mode"},
        {"mode 10 has no code", byte_at(main_descriptor::CONFIGURATION_IMAGE_TYPE, 10), 0, 0xFFFFFFFF, 18, false, ""},
        {"split mode 1", byte_at(main_descriptor::HPS_FLAGS, 0x01), 0, 0xFFFFFFFF, 19, false,
         "m_bitstream_info.hps_dap_split_mode == hps_dap_split_mode"},
        {"split mode 2 under other bits", byte_at(main_descriptor::HPS_FLAGS, 0xF6), 0, 0xFFFFFFFF, 20, false,
         "m_bitstream_info.hps_dap_split_mode == hps_dap_split_mode"},
        {"split mode 3 has no code", byte_at(main_descriptor::HPS_FLAGS, 0x03), 0, 0xFFFFFFFF, 0, false,
         "m_bitstream_info.hps_dap_split_mode == hps_dap_split_mode"},
        {"skip CONF_DONE", word_at(main_descriptor::SKIP_CONF_DONE, 0x3), 0, 0xFFFFFFFF, 18, true,
         "m_bitstream_info.skip_conf_done_check == skip_conf_done_check"},
        {"bit 1 of the skip word", word_at(main_descriptor::SKIP_CONF_DONE, 0x2), 0, 0xFFFFFFFF, 18, false, ""},
    };
    const BYTES plain = main_section_bytes({});
    for (const auto& c : cases) {
        BYTES changed = plain;
        c.change(changed);
        reseal_main(changed);
        RUROZE_COMMON::update_signature_block(changed.data(), changed.data() + SIGNATURE, 0, {});
        analysed_blocks(changed);
        EXPECT_EQ(m_info.usercode, 0x1234U) << c.what;
        EXPECT_EQ(m_info.checksum, c.checksum) << c.what;
        EXPECT_EQ(m_info.prog_mode, c.prog_mode) << c.what;
        EXPECT_EQ(uint32_t(m_info.hps_dap_split_mode), c.hps_dap_split_mode) << c.what;
        EXPECT_EQ(m_info.skip_conf_done_check, c.skip_conf_done_check) << c.what;
        BYTES pair = plain;
        pair.insert(pair.end(), changed.begin(), changed.end());
        EXPECT_EQ(error_of_analysis(pair), c.text) << c.what;
    }
}

TEST_F(MainSectionTest, WarnsOfWhatItTolerates) {
    SECTION_SPEC unhashed_spec;
    unhashed_spec.section_hash = false;
    const BYTES unhashed = main_section_bytes(unhashed_spec);
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    {
        MessageSink sink;
        ANALYSIS result;
        RUROZE_BLOCK_LIST_GUARD guard(result.blocks);
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(unhashed.data(), uint32_t(unhashed.size()), "tolven", 1,
                                                     result.blocks, result.info, result.hash, true, false);
        EXPECT_EQ(sink.warnings(), std::vector<std::string>{"This bitstream might be generated by older tool which "
                                                            "still does not support section hash yet"});
    }
    // Repair mode lets a wrong seal of the main descriptor pass, with a warning.
    const TempDir folder;
    BYTES image = main_section_bytes({});
    put_dword(image.data() + block_4k::CRC, get_dword(image.data() + block_4k::CRC) ^ 1);
    write_file(folder.file("damaged.rbf"), image);
    {
        MessageSink sink;
        RUROZE_BITSTREAM_ANALYZER analyzer(folder.file("damaged.rbf"), "tolven", 1, true, true, false);
        EXPECT_THAT(sink.warnings(), ::testing::Contains("Detect CRC mismatched at main descriptor"));
    }
    // And an action block whose digest no longer agrees, in a section without a section hash.
    BYTES body = unhashed;
    body[FIRST_HASH_BLOCK + BLOCK + 8] ^= 1;  // a letter of its comment
    write_file(folder.file("body.rbf"), body);
    {
        MessageSink sink;
        RUROZE_BITSTREAM_ANALYZER analyzer(folder.file("body.rbf"), "tolven", 1, true, true, false);
        EXPECT_THAT(sink.warnings(), ::testing::Contains("Detect sha/hash mismatched"));
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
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
    const TempDir folder;
    BYTES image = main_section_bytes({});
    image[100] ^= 1;
    const std::string damaged = folder.file("damaged.rbf");
    write_file(damaged, image);
    const auto repair_into = [&](const std::string& output) {
        return error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(damaged, output, "tolven", 1, true, true, 0); });
    };
    const BYTES before = {1, 2, 3, 4};
    const std::string existing = folder.file("existing.rbf");
    write_file(existing, before);
    // Without a programmer folder the dump has no layouts to name the fields by.
    EXPECT_EQ(repair_into(existing), "pcf_info != NULL");
    EXPECT_EQ(read_file(existing), before);
    EXPECT_FALSE(std::filesystem::exists(folder.file("existing.dat")));

    const SAMPLE_FOLDER programmer;
    const std::string firmware = folder.file("existing.fw");
    write_file(firmware, before);
    EXPECT_EQ(repair_into(firmware),
              "Repaired file " + firmware + " must end in .rbf, the kind of its input " + damaged);
    EXPECT_EQ(read_file(firmware), before);
    {
        // In place, with every write past the first block failing: the dump, written first, says so.
        const FILE_SIZE_LIMIT limit(BLOCK);
        EXPECT_EQ(repair_into(damaged), "Cannot write file " + folder.file("damaged.dat") + ": File too large");
    }
    EXPECT_EQ(read_file(damaged), image);

    const std::string unreadable = folder.file("repaired.bin");
    EXPECT_EQ(repair_into(unreadable), "Repaired file " + unreadable + " must end in .rbf, .fw, .cmf or .cert");
    EXPECT_FALSE(std::filesystem::exists(unreadable));

    ASSERT_EQ(repair_into(damaged), "");
    EXPECT_EQ(error_of_analysis(read_file(damaged)), "");
    EXPECT_TRUE(std::filesystem::exists(folder.file("damaged.dat")));

    // In stand-alone mode the two analyses of the job are listed apart by an empty line.
    write_file(damaged, image);
    const std::string repaired = folder.file("repaired.rbf");
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    EXPECT_EQ(
        error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(damaged, repaired, "tolven", 1, true, false, 0); }), "");
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const std::vector<std::string> texts = sink.texts();
    std::vector<size_t> inputs;
    for (size_t k = 0; k < texts.size(); ++k)
        if (texts[k].starts_with("Input file   : ")) inputs.push_back(k);
    ASSERT_EQ(inputs.size(), 2U);
    EXPECT_EQ(texts[0], "Input file   : " + damaged);
    EXPECT_EQ(texts[inputs[1]], "Input file   : " + repaired);
    EXPECT_EQ(texts[inputs[1] - 1], "");
    EXPECT_NE(texts[inputs[1] - 2], "");
}

// A link at a repair's paths is followed: the repaired file and its dump take the places of the files
// that the links name, as a plain analysis writes its dump through a link, and the links stay.
TEST_F(MainSectionTest, ARepairWritesThroughLinksAtItsPaths) {
    const TempDir folder;
    const SAMPLE_FOLDER programmer;
    const std::string damaged = folder.file("damaged.rbf");
    write_file(damaged, damaged_section());
    ASSERT_EQ(error_of_repair(damaged, folder.file("plain.rbf")), "");

    std::filesystem::create_directories(folder.file("store/deeper"));
    write_file(folder.file("store/deeper/real.rbf"), {1, 2, 3, 4});
    write_file(folder.file("store/deeper/real.dat"), {'o', 'l', 'd', '\n'});
    // An absolute link to a link relative to its own folder, and a relative link.
    std::filesystem::create_symlink(folder.file("store/middle.rbf"), folder.file("linked.rbf"));
    std::filesystem::create_symlink("deeper/real.rbf", folder.file("store/middle.rbf"));
    std::filesystem::create_symlink("store/deeper/real.dat", folder.file("linked.dat"));
    ASSERT_EQ(error_of_repair(damaged, folder.file("linked.rbf")), "");
    for (const char* link : {"linked.rbf", "linked.dat", "store/middle.rbf"})
        EXPECT_TRUE(std::filesystem::is_symlink(folder.file(link))) << link;
    EXPECT_EQ(read_file(folder.file("store/deeper/real.rbf")), read_file(folder.file("plain.rbf")));
    EXPECT_EQ(read_file(folder.file("store/deeper/real.dat")), read_file(folder.file("plain.dat")));
}

// A dump is of another kind than a bitstream, so it may not take the place of the file it dumps, nor
// of the repaired file, under any name; a full dump is a .dat input's own kind and may.
TEST_F(MainSectionTest, ADumpIsRefusedOverTheFileItDumps) {
    const TempDir folder;
    const SAMPLE_FOLDER programmer;
    const BYTES good = main_section_bytes({});
    const std::string input = folder.file("input.rbf");
    const std::string damaged = folder.file("damaged.rbf");
    write_file(input, good);
    write_file(damaged, damaged_section());
    const std::string refusal = " itself, which writing it would destroy; name another output";
    std::filesystem::create_hard_link(input, folder.file("second.dat"));
    std::filesystem::create_symlink(damaged, folder.file("over.dat"));
    write_file(folder.file("repaired.rbf"), {1, 2, 3, 4});
    std::filesystem::create_symlink(folder.file("repaired.rbf"), folder.file("repaired.dat"));
    const struct {
        const char* what;
        std::string input, output;
        bool repair;
        std::string error;
    } cases[] = {
        {"a dump over its input", input, folder.file("second.dat"), false,
         "Dump file " + folder.file("second.dat") + " is the input file " + input + refusal},
        {"a repair's dump over its input", damaged, folder.file("over.rbf"), true,
         "Dump file " + folder.file("over.dat") + " is the input file " + damaged + refusal},
        {"a repair's dump over the repaired file", damaged, folder.file("repaired.rbf"), true,
         "Dump file " + folder.file("repaired.dat") + " is the repaired file " + folder.file("repaired.rbf") + refusal},
    };
    for (const auto& c : cases) {
        const BYTES before = read_file(c.input);
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ANALYZER::analyze_file(c.input, c.output, "tolven", 1, c.repair, true, 0);
                  }),
                  c.error)
            << c.what;
        EXPECT_EQ(read_file(c.input), before) << c.what;
    }
    EXPECT_EQ(read_file(folder.file("repaired.rbf")), (BYTES{1, 2, 3, 4}));

    // The full dump of a .dat input reads back as the same bytes: it may take the input's place.
    const std::string dat = folder.file("input.dat");
    ASSERT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(input, dat, "tolven", 1, false, true, 0); }), "");
    EXPECT_EQ(error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(dat, dat, "tolven", 1, false, true, 0); }), "");
    uint32_t size = 0;
    const std::unique_ptr<uint8_t[]> bytes(PGM_COMMON::convert_dat_to_rbf(dat, size));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(BYTES(bytes.get(), bytes.get() + size), good);
}

// Makes a file immutable while it lives, where the user and the file system allow it.
class IMMUTABLE_FILE {
public:
    explicit IMMUTABLE_FILE(std::string path) : m_path(std::move(path)) { m_held = set(true); }
    ~IMMUTABLE_FILE() {
        if (m_held) set(false);
    }
    IMMUTABLE_FILE(const IMMUTABLE_FILE&) = delete;
    IMMUTABLE_FILE& operator=(const IMMUTABLE_FILE&) = delete;
    bool held() const { return m_held; }

private:
    bool set(bool on) const {
        const int descriptor = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return done;
    }

    std::string m_path;
    bool m_held = false;
};

// The repaired file and its dump change together: whatever stops one of them leaves both as they
// were, with no file of the job's own left beside them, and the text says what failed.
TEST_F(MainSectionTest, AFailedRepairLeavesTheFileAndItsDumpAsTheyWere) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
    const TempDir folder;
    const SAMPLE_FOLDER programmer;
    BYTES image = main_section_bytes({});
    image[100] ^= 1;
    const std::string damaged = folder.file("damaged.rbf");
    write_file(damaged, image);
    const std::string output = folder.file("out.rbf");
    const std::string dump = folder.file("out.dat");
    const auto repair = [&] {
        return error_of([&] { RUROZE_BITSTREAM_ANALYZER::analyze_file(damaged, output, "tolven", 1, true, true, 0); });
    };
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> before = {"damaged.rbf", "out.dat", "out.rbf"};
    const BYTES old_output = {1, 2, 3, 4};
    const BYTES old_dump = {'o', 'l', 'd', '\n'};
    write_file(output, old_output);
    write_file(dump, old_dump);

    // The repaired file fits under the limit, its dump does not.
    EXPECT_EXIT(
        {
            const FILE_SIZE_LIMIT limit(image.size());
            std::cerr << repair() << std::flush;
            ::_exit(0);  // a forked child: the parent's folders and files are not this one's to clean up
        },
        ::testing::ExitedWithCode(0), "^Cannot write file .*/out\\.dat: File too large$");
    EXPECT_EQ(read_file(output), old_output);
    EXPECT_EQ(read_file(dump), old_dump);
    EXPECT_EQ(names(), before);

    // Either path a folder, which no file can replace: found before the other file moves.
    const struct {
        const std::string& folder;
        const std::string& file;
        const BYTES& old_file;
    } folders[] = {{dump, output, old_output}, {output, dump, old_dump}};
    for (const auto& c : folders) {
        std::filesystem::remove(c.folder);
        std::filesystem::create_directory(c.folder);
        write_file(c.file, c.old_file);
        EXPECT_EQ(repair(), "Cannot replace file " + c.folder + ": Is a directory");
        EXPECT_EQ(read_file(c.file), c.old_file) << c.folder;
        EXPECT_TRUE(std::filesystem::is_directory(c.folder));
        EXPECT_EQ(names(), before) << c.folder;
        std::filesystem::remove(c.folder);
    }

    // An output that cannot be replaced is found only when its turn comes, after the dump: the dump
    // goes back as it was, a file or nothing.
    write_file(output, old_output);
    const IMMUTABLE_FILE fixed(output);
    if (!fixed.held()) GTEST_SKIP() << "no immutable files here (the root user on a file system that keeps the flag)";
    for (const bool dump_existed : {true, false}) {
        std::filesystem::remove(dump);
        if (dump_existed) write_file(dump, old_dump);
        EXPECT_EQ(repair(), "Cannot replace file " + output + ": Operation not permitted");
        EXPECT_EQ(read_file(output), old_output);
        EXPECT_EQ(std::filesystem::exists(dump), dump_existed);
        if (dump_existed) {
            EXPECT_EQ(read_file(dump), old_dump);
            EXPECT_EQ(names(), before);
        } else {
            EXPECT_EQ(names(), (std::set<std::string>{"damaged.rbf", "out.rbf"}));
        }
    }
}

// The first descriptor names the format that every later one of the bitstream must have.
TEST_F(MainSectionTest, SectionsKeepTheFormatOfTheFirst) {
    SECTION_SPEC full_spec;
    full_spec.format = 0x01;
    const BYTES lite = main_section_bytes({});
    const BYTES full = main_section_bytes(full_spec);
    BYTES lite_then_full = lite;
    lite_then_full.insert(lite_then_full.end(), full.begin(), full.end());
    EXPECT_EQ(error_of_analysis(lite_then_full),
              "Inconsistent descriptor format, was KX-SDM-Lite but found KX-SDM-Full");
    BYTES full_then_lite = full;
    full_then_lite.insert(full_then_lite.end(), lite.begin(), lite.end());
    EXPECT_EQ(error_of_analysis(full_then_lite),
              "Inconsistent descriptor format, was KX-SDM-Full but found KX-SDM-Lite");
    BYTES full_twice = full;
    full_twice.insert(full_twice.end(), full.begin(), full.end());
    EXPECT_EQ(error_of_analysis(full_twice), "");

    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    {
        ANALYSIS result;
        RUROZE_BLOCK_LIST_GUARD guard(result.blocks);
        RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(full.data(), uint32_t(full.size()), "tolven", 1, result.blocks,
                                                     result.info, result.hash, true, false);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(sink.texts(), ::testing::Contains("Descriptor format: KX-SDM-Full"));
}

// An analyser made before the host switched tracking on or off frees its blocks, unregistering just
// those that were registered, when it ends and when it hands its blocks out without the hash blocks.
TEST(AnalyzerDeathTest, EndsWhatWasMadeBeforeTrackingWasSwitched) {
    using ANALYZER = std::unique_ptr<RUROZE_BITSTREAM_ANALYZER>;
    const BYTES image = main_section_bytes({});
    const auto make = [&] {
        return std::make_unique<RUROZE_BITSTREAM_ANALYZER>(image.data(), static_cast<unsigned int>(image.size()),
                                                           "tolven", 1, true, false, true, true);
    };
    const struct {
        const char* what;
        void (*end)(ANALYZER&);
    } cases[] = {
        {"deleted", [](ANALYZER& analyzer) { analyzer.reset(); }},
        {"blocks handed out",
         [](ANALYZER& analyzer) {
             BLOCKS blocks;
             analyzer->get_bitstream(blocks, false);
             for (auto& block : blocks) ruroze_free_block_data(block);
             analyzer.reset();
         }},
    };
    for (const auto& c : cases) expect_clean_end_across_a_tracking_switch(c.what, make, c.end);
}
