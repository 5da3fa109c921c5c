#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembler/sample_design_run.h"
#include "host/security/pgm_common_security.h"
#include "host/settings/host_settings.h"
#include "host/settings/pgm_common_ini.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "security/encryption_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ::testing::HasSubstr;

constexpr uint32_t KEY_SELECT_WORD = 0xFF0;
constexpr uint32_t UPDATE_RATIO_WORD = 0x114;
constexpr uint8_t ENCRYPT = 1;
constexpr uint8_t DECRYPT = 2;

// What the analyser reads of an image.
struct READ_IMAGE {
    std::vector<BYTES> streams = std::vector<BYTES>(2);  // the configuration data of DC0 and DC1
    std::vector<uint32_t> key_selects;
    std::vector<uint32_t> ratios;
    size_t data_infos = 0;  // entries of the data-info blocks of the last section
};

READ_IMAGE read_image(const BYTES& image) {
    ruroze_test::BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), "tolven", 1,
                                                 blocks, info, hash, false, true);
    READ_IMAGE read;
    size_t last_section = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const RUROZE_BITSTREAM_BLOCK& block = blocks[i];
        if (block.type == RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK) {
            read.key_selects.push_back(get_dword(block.data + KEY_SELECT_WORD));
            read.ratios.push_back(get_dword(block.data + UPDATE_RATIO_WORD));
            last_section = i;
        }
        if (block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK ||
            block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK) {
            BYTES& stream = read.streams[block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK ? 1 : 0];
            stream.insert(stream.end(), block.data, block.data + block.size);
        }
    }
    const ruroze_test::BLOCKS core(blocks.begin() + static_cast<std::ptrdiff_t>(last_section), blocks.end());
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> entries;
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(core, entries);
    read.data_infos = entries.size();
    guard.free_all();
    return read;
}

// The decrypted streams hold the plain ones, followed by zeros only (key rolling pads to whole blocks).
bool holds_streams(const READ_IMAGE& got, const READ_IMAGE& plain) {
    bool any = false;
    for (size_t side = 0; side < 2; ++side) {
        const BYTES& g = got.streams[side];
        const BYTES& w = plain.streams[side];
        if (g.size() < w.size() || !std::equal(w.begin(), w.end(), g.begin())) return false;
        if (!std::all_of(g.begin() + static_cast<std::ptrdiff_t>(w.size()), g.end(),
                         [](unsigned char b) { return b == 0; }))
            return false;
        any = any || !w.empty();
    }
    return any;
}

// Whether a 64-byte window of the stream that is not all zeros appears in the image.
bool shows_data_of(const BYTES& image, const BYTES& stream) {
    constexpr size_t WINDOW = 64;
    for (size_t at = 0; at + WINDOW <= stream.size(); at += WINDOW) {
        const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
        if (std::all_of(from, from + WINDOW, [](unsigned char b) { return b == 0; })) continue;
        if (std::search(image.begin(), image.end(), from, from + WINDOW) != image.end()) return true;
    }
    return false;
}

class EncryptedGeneration : public ruroze_test::SampleDesignRun {
protected:
    void SetUp() override {
        SampleDesignRun::SetUp();
        m_xml = write_description(ruroze_test::KX5_DESCRIPTION);
        m_comment_setting = PGM_COMMON_SECURITY::decode_string_data_string(
            PGM_COMMON_INI_BOOLEAN_ENUM_LIST[PGM_COMMON_INI_BOOLEAN_ENCRYPTION_COMMENT]);
        ASSERT_FALSE(m_comment_setting.empty());
    }
    void TearDown() override {
        HOST_SETTINGS::erase("ini", m_comment_setting);
        SampleDesignRun::TearDown();
    }

    // One generation of the design, whose options ask for encryption with key select 0 when a ratio
    // is given; comment turns the host's data-info setting on.
    BYTES generate(std::optional<uint32_t> ratio, bool comment) {
        ask_for(ratio, comment);
        RUROZE_TOLVEN_ARG argument = arguments(m_xml, m_dir.file("unused.rbf"));
        std::unique_ptr<RUROZE_FAMILY_VAR1> family = assembler(argument);
        std::vector<RUROZE_DATA> records;
        family->run(&records, nullptr, false);
        return take_bytes(records);
    }
    void ask_for(std::optional<uint32_t> ratio, bool comment) {
        PB::OPTIONS_SDM& sdm = *m_reader->get_option_data()->mutable_device()->mutable_sdm();
        sdm.set_encryption(ratio.has_value());
        sdm.set_encryption_key_select(0);
        sdm.set_encryption_update_ratio(ratio.value_or(0));
        if (comment) {
            HOST_SETTINGS::set("ini", m_comment_setting, "ON");
        } else {
            HOST_SETTINGS::erase("ini", m_comment_setting);
        }
    }
    bool recorded() const {
        return m_reader->get_device_info()->feature_info.bool_map.get_value("bitstream_encryption", nullptr, true,
                                                                            false);
    }

    std::string m_xml;
    std::string m_comment_setting;
};

TEST_F(EncryptedGeneration, DesignOptionsEncryptAndTheSectorsComeBack) {
    const BYTES plain = generate(std::nullopt, false);
    EXPECT_FALSE(recorded());
    const READ_IMAGE plain_read = read_image(plain);
    ASSERT_EQ(plain_read.key_selects, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(plain_read.data_infos, 0u);
    ASSERT_TRUE(shows_data_of(plain, plain_read.streams[0]));

    for (const uint32_t ratio : {0u, 31u}) {
        for (const bool comment : {false, true}) {
            SCOPED_TRACE(std::to_string(ratio) + (comment ? " with data-info blocks" : ""));
            const BYTES encrypted = generate(ratio, comment);
            EXPECT_TRUE(recorded());
            const READ_IMAGE read = read_image(encrypted);
            // Key select 0 of the design is the device's key 1; the section key stands in the clear.
            EXPECT_EQ(read.key_selects, (std::vector<uint32_t>{0x80000001, 0x80000001}));
            EXPECT_EQ(read.ratios, (std::vector<uint32_t>{ratio, ratio}));
            for (const BYTES& stream : plain_read.streams) EXPECT_FALSE(shows_data_of(encrypted, stream));
            const BYTES decrypted = ruroze_test::run_job(encrypted, "RANDOM", 0, 0, DECRYPT, nullptr);
            EXPECT_TRUE(holds_streams(read_image(decrypted), plain_read));
        }
    }
}

TEST_F(EncryptedGeneration, KeyRollingFollowsAPlainGenerationOnTheSameAssembler) {
    ask_for(std::nullopt, false);
    RUROZE_TOLVEN_ARG argument = arguments(m_xml, m_dir.file("unused.rbf"));
    std::unique_ptr<RUROZE_FAMILY_VAR1> family = assembler(argument);
    std::vector<RUROZE_DATA> records;
    family->run(&records, nullptr, false);
    const READ_IMAGE plain = read_image(take_bytes(records));
    ask_for(31, false);
    ASSERT_EQ(error_of([&] { family->partial_run(m_sof, "", &records, nullptr, false); }), "");
    const BYTES encrypted = take_bytes(records);
    EXPECT_EQ(read_image(encrypted).ratios, (std::vector<uint32_t>{31, 31}));
    const BYTES decrypted = ruroze_test::run_job(encrypted, "RANDOM", 0, 0, DECRYPT, nullptr);
    EXPECT_TRUE(holds_streams(read_image(decrypted), plain));
}

TEST_F(EncryptedGeneration, KeyRollingOfAFinishedFileNeedsTheDataInfoBlocks) {
    // The job over a finished file has no list of the run, only what the sections carry.
    const BYTES bare = generate(std::nullopt, false);
    EXPECT_THAT(error_of([&] { ruroze_test::run_job(bare, "RANDOM", 0, 31, ENCRYPT, nullptr); }),
                HasSubstr("The bitstream is missing important information to support update mode"));

    // The whole file: the core section lists its streams, the IO section's block lists none.
    const BYTES listed = generate(std::nullopt, true);
    EXPECT_GT(read_image(listed).data_infos, 0u);
    const BYTES plain = read_image(bare).streams[0];
    const std::string input = m_dir.file("listed.rbf");
    ruroze_test::write_file(input, listed);
    const std::string zek = m_dir.file("keys.zek");
    const std::string password = "correct horse battery";
    RUROZE_ENCRYPTION_KEY(zek, "RANDOM", password, 3, 16, 1);
    struct CASE {
        std::string key;
        std::string password;
        uint32_t key_select;
        uint32_t key_select_word;
    };
    for (const CASE& c : {CASE{"RANDOM", "", 0, 0x80000000}, CASE{zek, password, 1, 1}}) {
        SCOPED_TRACE(c.key);
        const std::string encrypted = m_dir.file("encrypted.rbf");
        const std::string decrypted = m_dir.file("decrypted.rbf");
        // The file job runs in the constructor.
        const RUROZE_BITSTREAM_ENCRYPTION encrypt(input, encrypted, c.key, c.password, "tolven", c.key_select, 31, 1, 0,
                                                  ENCRYPT);
        const BYTES image = ruroze_test::read_file(encrypted);
        const READ_IMAGE read = read_image(image);
        EXPECT_EQ(read.ratios, (std::vector<uint32_t>{31, 31}));
        EXPECT_EQ(read.key_selects, (std::vector<uint32_t>{c.key_select_word, c.key_select_word}));
        EXPECT_FALSE(shows_data_of(image, plain));
        const RUROZE_BITSTREAM_ENCRYPTION decrypt(encrypted, decrypted, c.key, c.password, "tolven", 0, 0, 1, 0,
                                                  DECRYPT);
        EXPECT_TRUE(holds_streams(read_image(ruroze_test::read_file(decrypted)), read_image(bare)));
    }
}

}  // namespace
