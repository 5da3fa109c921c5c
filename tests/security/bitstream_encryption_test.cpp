#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include "host/fio/fio_file_system.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"

#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "security/encryption_fixture.h"
#include "support/support.h"

namespace ruroze_test {
namespace {

using ::testing::HasSubstr;

constexpr uint32_t KEY_SELECT_WORD = 0xFF0;
constexpr uint8_t ENCRYPT = 1;
constexpr uint8_t DECRYPT = 2;

class BitstreamEncryption : public AnalysisTest {};

// Each configuration stream of the image, its blocks joined, as the analyser reads them.
std::vector<BYTES> streams_of(const BYTES& image) {
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    RUROZE_BITSTREAM_INFO info;
    PGM_COMMON_XML_ENUM hash = PGM_COMMON_XML_ENUM__INVALID__;
    RUROZE_BITSTREAM_ANALYZER::analyze_bitstream(image.data(), static_cast<unsigned int>(image.size()), "tolven", 1,
                                                 blocks, info, hash, false, true);
    std::vector<BYTES> streams(2);
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) {
        if (block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK ||
            block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK) {
            BYTES& stream = streams[block.type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK ? 1 : 0];
            stream.insert(stream.end(), block.data, block.data + block.size);
        }
    }
    guard.free_all();
    return streams;
}

// The decrypted streams hold the plain ones, followed by zeros only.
bool same_streams(const BYTES& decrypted, const BYTES& plain) {
    const std::vector<BYTES> got = streams_of(decrypted);
    const std::vector<BYTES> want = streams_of(plain);
    for (size_t side = 0; side < want.size(); ++side) {
        const BYTES& g = got[side];
        const BYTES& w = want[side];
        if (g.size() < w.size() || !std::equal(w.begin(), w.end(), g.begin())) return false;
        if (!std::all_of(g.begin() + static_cast<std::ptrdiff_t>(w.size()), g.end(),
                         [](unsigned char b) { return b == 0; }))
            return false;
    }
    return !want[0].empty() && !want[1].empty();
}

// The plain image as the job seals it.
BYTES plain_image(bool data_info) {
    return run_job(sector_group_section(data_info), "", 0, 0, ENCRYPT, nullptr);
}

TEST_F(BitstreamEncryption, RoundTripsForEachUpdateRatio) {
    const BYTES plain = plain_image(false);
    // Sealing is stable: a plain section passes through unchanged.
    EXPECT_EQ(run_job(plain, "", 0, 0, ENCRYPT, nullptr), plain);
    for (const uint32_t ratio : {0u, 1u, 31u}) {
        SCOPED_TRACE(ratio);
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> info = sector_group_data_info();
        const BYTES encrypted = run_job(plain, "RANDOM", 0, ratio, ENCRYPT, ratio != 0 ? &info : nullptr);
        if (ratio != 0) {
            EXPECT_TRUE(info.empty());
        }
        // Key select 0 with no chain: the section key stands in the clear.
        EXPECT_EQ(get_dword(encrypted.data() + KEY_SELECT_WORD), 0x80000000u);
        for (const BYTES& data : sector_group_data()) EXPECT_FALSE(contains_any_window(encrypted, data));
        // The encrypted image analyses (inside the job) and decrypts back to the sectors' data; key
        // rolling may leave the streams padded with zeros to whole blocks.
        const BYTES decrypted = run_job(encrypted, "RANDOM", 0, 0, DECRYPT, nullptr);
        EXPECT_TRUE(same_streams(decrypted, plain));
        if (ratio != 31) {
            EXPECT_EQ(decrypted, plain);
        }
    }
}

TEST_F(BitstreamEncryption, RefusesBadSettingsAndStates) {
    const BYTES plain = plain_image(false);
    struct CASE {
        std::string key;
        uint32_t key_select;
        uint32_t ratio;
        uint8_t direction;
        std::string text;
    };
    const std::vector<CASE> cases = {
        {"RANDOM", 0, 256, ENCRYPT, "Encryption key UPDATE ratio must be in range 0 - 255 (inclusive), but found 256"},
        // The default ratio of a description is refused.
        {"RANDOM", 0, 128, ENCRYPT, "Encryption key UPDATE ratio must be ((power of 2) - 1), but found 128"},
        {"RANDOM", 0x10000, 0, ENCRYPT, "m_key_select <= 0xFFFF"},
        {"RANDOM", 0, 0, DECRYPT, "Bitstream had not been encrypted, decryption is not supported"},
        {"RANDOM", 0, 1, ENCRYPT, "m_encryption_data_info"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> empty;
        EXPECT_THAT(error_of([&] {
                        run_job(plain, c.key, c.key_select, c.ratio, c.direction, c.ratio == 1 ? &empty : nullptr);
                    }),
                    HasSubstr(c.text));
    }
    const BYTES encrypted = run_job(plain, "RANDOM", 0, 0, ENCRYPT, nullptr);
    EXPECT_EQ(error_of([&] { run_job(encrypted, "RANDOM", 0, 0, ENCRYPT, nullptr); }),
              "Bitstream had been encrypted, double-encryption is not supported");
}

TEST_F(BitstreamEncryption, UpdateModeReadsTheSectionsOwnDataInfo) {
    const BYTES plain = plain_image(true);
    const TempDir folder;
    write_file(folder.file("plain.rbf"), plain);
    RUROZE_BITSTREAM_ENCRYPTION(folder.file("plain.rbf"), folder.file("out/enc.rbf"), "RANDOM", "", "tolven", 0, 7, 1,
                                0, ENCRYPT);
    const BYTES encrypted = read_file(folder.file("out/enc.rbf"));
    for (const BYTES& data : sector_group_data()) EXPECT_FALSE(contains_any_window(encrypted, data));
    RUROZE_BITSTREAM_ENCRYPTION(folder.file("out/enc.rbf"), folder.file("dec.rbf"), "", "", "tolven", 0, 0, 1, 0, 0);
    EXPECT_TRUE(same_streams(read_file(folder.file("dec.rbf")), plain));
    // Without the block, key rolling has nothing to size the streams by.
    write_file(folder.file("bare.rbf"), plain_image(false));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ENCRYPTION(folder.file("bare.rbf"), folder.file("x.rbf"), "RANDOM", "", "tolven", 0,
                                              7, 1, 0, ENCRYPT);
              }),
              "The bitstream is missing important information to support update mode");
}

class ZekEncryption : public BitstreamEncryption {
protected:
    const std::string PASSWORD = "correct horse battery";
    const TempDir folder;
    std::string encrypt(const std::string& zek, uint32_t ratio) {
        write_file(folder.file("plain.rbf"), plain_image(ratio != 0));
        RUROZE_BITSTREAM_ENCRYPTION(folder.file("plain.rbf"), folder.file("enc.rbf"), zek, PASSWORD, "tolven", 1, ratio,
                                    1, 0, ENCRYPT);
        return folder.file("enc.rbf");
    }
};

TEST_F(ZekEncryption, DecryptsOnlyWithTheRightFileAndPassword) {
    const std::string zek = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(zek, "RANDOM", PASSWORD, 3, 16, 1);
    const std::string encrypted = encrypt(zek, 1);
    const BYTES image = read_file(encrypted);
    EXPECT_EQ(get_dword(image.data() + KEY_SELECT_WORD), 1u);
    // The section key is not in the clear: it differs between two runs only through its chain.
    RUROZE_BITSTREAM_ENCRYPTION(encrypted, folder.file("dec.rbf"), zek, PASSWORD, "tolven", 0, 0, 1, 0, DECRYPT);
    EXPECT_EQ(read_file(folder.file("dec.rbf")), read_file(folder.file("plain.rbf")));

    const std::string other = folder.file("other.zek");
    RUROZE_ENCRYPTION_KEY(other, "RANDOM", PASSWORD, 3, 16, 1);
    write_file(folder.file("out.rbf"), {1, 2, 3});
    const auto decrypt_with = [&](const std::string& file, const std::string& password) {
        return error_of([&] {
            RUROZE_BITSTREAM_ENCRYPTION(encrypted, folder.file("out.rbf"), file, password, "tolven", 0, 0, 1, 0,
                                        DECRYPT);
        });
    };
    EXPECT_THAT(decrypt_with(other, PASSWORD), HasSubstr("Fail to challenge the data because CRC mismatch"));
    EXPECT_FALSE(decrypt_with(zek, "wrong password, long enough").empty());
    // A failure leaves the input and an earlier output as they were.
    EXPECT_EQ(read_file(encrypted), image);
    EXPECT_EQ(read_file(folder.file("out.rbf")), BYTES({1, 2, 3}));
}

TEST_F(ZekEncryption, ADamagedSectionFails) {
    const std::string zek = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(zek, "RANDOM", PASSWORD, 3, 16, 1);
    BYTES image = read_file(encrypt(zek, 0));
    // A flipped byte inside the key challenge's ciphertext, resealed, still fails its check.
    image[5 * BLOCK + 100] ^= 0x40;
    write_file(folder.file("damaged.rbf"), image);
    const std::string text = error_of([&] {
        RUROZE_BITSTREAM_ENCRYPTION(folder.file("damaged.rbf"), folder.file("x.rbf"), zek, PASSWORD, "tolven", 0, 0, 1,
                                    0, DECRYPT);
    });
    EXPECT_FALSE(text.empty());
    EXPECT_FALSE(FIO_FILE_SYSTEM::exists(folder.file("x.rbf")));
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

TEST_F(BitstreamEncryption, AnOutputThatCannotBeWrittenFailsAndLeavesNoFile) {
    const TempDir folder;
    write_file(folder.file("plain.rbf"), plain_image(false));
    std::filesystem::create_directories(folder.file("taken"));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ENCRYPTION(folder.file("plain.rbf"), folder.file("taken"), "RANDOM", "", "tolven", 0,
                                              0, 1, 0, ENCRYPT);
              }),
              "Output file " + folder.file("taken") + " is not good");
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("taken")));
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ENCRYPTION(folder.file("missing.rbf"), folder.file("out.rbf"), "RANDOM", "",
                                              "tolven", 0, 0, 1, 0, ENCRYPT);
              }),
              "data_input != NULL && data_input_size > 0");
}

// Bytes cut into action-block records.
BLOCKS section_blocks(const BYTES& image) {
    BLOCKS blocks;
    for (size_t at = 0; at < image.size(); at += BLOCK) {
        RUROZE_BITSTREAM_BLOCK block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, image.data() + at, BLOCK);
        blocks.push_back(block);
    }
    return blocks;
}

TEST_F(BitstreamEncryption, DataInfoIsReadOnlyWhenWhole) {
    const BYTES image = sector_group_section(true);
    // The block that begins with the COMMENT action and the marker.
    const auto marker = std::search(image.begin(), image.end(), data_info_block::MARKER,
                                    data_info_block::MARKER + data_info_block::MARKER_SIZE);
    ASSERT_NE(marker, image.end());
    const auto first = image.begin() + (marker - image.begin()) / BLOCK * BLOCK;
    BLOCKS& blocks = own(section_blocks(BYTES(first, first + BLOCK)));
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> info;
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(blocks, info);
    const auto expected = sector_group_data_info();
    ASSERT_EQ(info.size(), 2u);
    EXPECT_EQ(info[0].type, expected[1].type);
    EXPECT_EQ(info[0].size, expected[1].size);
    EXPECT_EQ(info[1].type, expected[2].type);
    // A damaged block gives nothing; so does a block index out of turn.
    blocks[0].data[data_info_block::ENTRIES] ^= 1;
    info.clear();
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(blocks, info);
    EXPECT_TRUE(info.empty());
    blocks[0].data[data_info_block::ENTRIES] ^= 1;
    put_dword(blocks[0].data + data_info_block::BLOCK_INDEX, 1);
    RUROZE_BITSTREAM_ENCRYPTION::retrieve_encryption_data_info(blocks, info);
    EXPECT_TRUE(info.empty());
}

TEST_F(BitstreamEncryption, DataInfoCodesMapBothWays) {
    for (const auto& [type, byte] : M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP)
        EXPECT_EQ(M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.at(byte), type);
    EXPECT_EQ(M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.count(6), 0u);
}

}  // namespace
}  // namespace ruroze_test
