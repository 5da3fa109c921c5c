#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include "host/fio/fio_file_system.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"

#include "keys/crypto_fixture.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/keys/encryption_key.h"
#include "security/encryption_fixture.h"
#include "support/support.h"

namespace ruroze_test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr uint32_t KEY_SELECT_WORD = 0xFF0;
constexpr uint8_t ENCRYPT = 1;
constexpr uint8_t DECRYPT = 2;

class BitstreamEncryption : public AnalysisTest {};

// Each configuration stream of the image, its blocks joined, as the analyser reads them.
std::vector<BYTES> streams_of(const BYTES& image) {
    BLOCKS blocks = blocks_of(image);
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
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
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> info;  // handed over with ratio 1
    };
    constexpr RUROZE_ENCRYPTION_DATA_INFO MARKER = {RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 0};
    constexpr RUROZE_BISTREAM_BLOCK_TYPE DC0 = RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK;
    constexpr RUROZE_BISTREAM_BLOCK_TYPE DC1 = RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK;
    const std::string NEW_SECTION_TEXT =
        "m_encryption_data_info->front().type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && "
        "m_encryption_data_info->front().size == 0";
    const std::vector<CASE> cases = {
        {"RANDOM",
         0,
         256,
         ENCRYPT,
         "Encryption key UPDATE ratio must be in range 0 - 255 (inclusive), but found 256",
         {}},
        // The default ratio of a description is refused.
        {"RANDOM", 0, 128, ENCRYPT, "Encryption key UPDATE ratio must be ((power of 2) - 1), but found 128", {}},
        {"RANDOM", 0x10000, 0, ENCRYPT, "m_key_select <= 0xFFFF", {}},
        {"RANDOM", 0, 0, DECRYPT, "Bitstream had not been encrypted, decryption is not supported", {}},
        {"RANDOM", 0, 1, ENCRYPT, "m_encryption_data_info", {}},
        // Wrong entries fail once the range's last block is taken, before and after the DC0 stream is
        // encrypted: every block is freed once.
        {"RANDOM",
         0,
         1,
         ENCRYPT,
         "m_encryption_data_info->front().type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK)",
         {MARKER, {DC1, 3 * BLOCK}, {DC1, BLOCK}}},
        {"RANDOM",
         0,
         1,
         ENCRYPT,
         "m_encryption_data_info->front().type == RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK)",
         {MARKER, {DC0, 3 * BLOCK}, {DC0, BLOCK}}},
        {"RANDOM",
         0,
         1,
         ENCRYPT,
         "((m_encryption_data_info->front().size + _4K_SIZE_ - 1)/_4K_SIZE_) == DWORD(blocks.size())",
         {MARKER, {DC0, 2 * BLOCK}, {DC1, BLOCK}}},
        // Each section's entries begin with the new-section marker, of size 0.
        {"RANDOM", 0, 1, ENCRYPT, NEW_SECTION_TEXT, {{DC0, 3 * BLOCK}, {DC1, BLOCK}}},
        {"RANDOM", 0, 1, ENCRYPT, NEW_SECTION_TEXT, {{RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK, 16}, {DC0, 3 * BLOCK}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> info = c.info;
        EXPECT_THAT(error_of([&] {
                        run_job(plain, c.key, c.key_select, c.ratio, c.direction, c.ratio == 1 ? &info : nullptr);
                    }),
                    HasSubstr(c.text));
        EXPECT_THAT(leaked_blocks(), IsEmpty());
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
    // A section's own list must be used up by its streams.
    BLOCKS blocks = blocks_of(plain);
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    ASSERT_EQ(get_dword(blocks[2].data + 4), data_info_block::ACTION_SIZE);
    ruroze_free_block_data(blocks[2]);
    blocks[2] = data_info_comment({1 | (3 * BLOCK << 8), 2 | (BLOCK << 8), 1 | (16 << 8)});
    const BYTES extra = sealed_section(blocks);
    guard.free_all();
    EXPECT_EQ(error_of([&] { run_job(extra, "RANDOM", 0, 1, ENCRYPT, nullptr); }),
              "local_encryption_data_info.size() == 0");
    EXPECT_THAT(leaked_blocks(), IsEmpty());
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

// The base key comes from the file that the INI setting names, when it exists; at least 64 bytes.
TEST_F(BitstreamEncryption, TakesItsBaseKeyFromTheIniFile) {
    const TempDir folder;
    const BYTES plain = plain_image(false);
    write_file(folder.file("64.bin"), BYTES(64, 0xA5));
    write_file(folder.file("63.bin"), BYTES(63, 0xA5));
    write_file(folder.file("empty.bin"), {});
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"64.bin", ""},
        {"missing.bin", ""},
        {"63.bin", "INI defined base key file " + folder.file("63.bin") +
                       " must have binary content of at least 64 Bytes size, but found 63"},
        {"empty.bin", "Fail to read INI defined base key file " + folder.file("empty.bin")},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::set("ini", "ruroze_base_key_file", folder.file(c.file));
        EXPECT_EQ(error_of([&] { run_job(plain, "RANDOM", 0, 0, ENCRYPT, nullptr); }), c.text) << c.file;
        EXPECT_THAT(leaked_blocks(), IsEmpty());
    }
    HOST_SETTINGS::erase("ini", "ruroze_base_key_file");
}

TEST_F(BitstreamEncryption, RefusesAFamilyOffTheBaseFlow) {
    BYTES input = plain_image(false);
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    EXPECT_EQ(error_of([&] {
                  RUROZE_BITSTREAM_ENCRYPTION(input.data(), static_cast<uint32_t>(input.size()), blocks, "marsh", "", 0,
                                              0, 1, 0, ENCRYPT, nullptr);
              }),
              "RUROZE_COMMON_DEV::supported_family_base_flow(m_family, \"tolven\")");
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

TEST_F(BitstreamEncryption, ACraftedSectionThatPassesItsKeyChallengeFailsWithEveryBlockFreedOnce) {
    BLOCKS blocks = blocks_of(run_job(plain_image(false), "RANDOM", 0, 0, ENCRYPT, nullptr));
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    ASSERT_EQ(blocks.size(), 11u);  // descriptors, key block, challenge, the group and its four blocks
    // Key block 0 cut to its first two slots, the dummy and the challenge key: counter mode makes
    // their ciphertext the first 64 bytes of the whole. The challenge passes; no key is left for the
    // DC1 stream, whose block comes last in the range.
    unsigned char* keys_action = blocks[2].data;
    unsigned char* key_data = blocks[3].data;
    const uint32_t fill = get_dword(keys_action + keys_action::KEY_PADDING);
    std::memmove(key_data + BLOCK - 64, key_data + fill, 64);
    std::memset(key_data, 0, BLOCK - 64);
    put_dword(keys_action + keys_action::KEY_PADDING, BLOCK - 64);
    put_dword(keys_action + keys_action::KEY_COUNT, 2);
    ASSERT_EQ(blocks[8].type, RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK);
    std::rotate(blocks.begin() + 8, blocks.begin() + 9, blocks.end());
    unsigned char* group = blocks[6].data;
    put_dword(group + get_dword(group + 4) - 4, 1U << 3);  // routing bits: DC0, DC0, DC0, DC1
    const BYTES crafted = sealed_section(blocks);
    guard.free_all();
    EXPECT_EQ(error_of([&] { run_job(crafted, "", 0, 0, DECRYPT, nullptr); }),
              "dc1_aes_offset != 0 && keys.size() > 0");
    EXPECT_THAT(leaked_blocks(), IsEmpty());
}

// The image with one word of its main descriptor changed, the section resealed.
BYTES with_descriptor_word(const BYTES& image, uint32_t offset, uint32_t value) {
    BLOCKS blocks = blocks_of(image);
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    put_dword(blocks[0].data + offset, value);
    BYTES changed = sealed_section(blocks);
    guard.free_all();
    return changed;
}

TEST_F(BitstreamEncryption, KeyWordsOfTheMainDescriptor) {
    const BYTES plain = plain_image(false);
    // Without a key chain the key select stands beside bit 31, and the section key in the clear.
    for (const uint32_t select : {1u, 2u, 5u}) {
        const BYTES encrypted = run_job(plain, "RANDOM", select, 0, ENCRYPT, nullptr);
        EXPECT_EQ(get_dword(encrypted.data() + KEY_SELECT_WORD), 0x80000000u | select);
        EXPECT_EQ(run_job(encrypted, "", 0, 0, DECRYPT, nullptr), plain) << select;
    }
    // The CNOC scrambling of the job goes into the descriptor, from where decryption takes it.
    const auto scrambled = [&](uint32_t scrambling) {
        BYTES input = plain;
        BLOCKS blocks;
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        {
            const RUROZE_BITSTREAM_ENCRYPTION job(input.data(), static_cast<uint32_t>(input.size()), blocks, "tolven",
                                                  "RANDOM", 0, 0, 1, scrambling, ENCRYPT, nullptr);
        }
        BYTES bytes = bytes_of(blocks);
        guard.free_all();
        return bytes;
    };
    for (const uint32_t scrambling : {64u, 0xFFFFFFFFu}) {
        const BYTES image = scrambled(scrambling);
        EXPECT_EQ(get_dword(image.data() + encryption_descriptor::ENCRYPTION_KEY_OFFSET), scrambling);
        EXPECT_EQ(run_job(image, "", 0, 0, DECRYPT, nullptr), plain) << scrambling;
    }
    constexpr const char* SCRAMBLING_TEXT =
        "m_cnoc_scrambling == 0 || m_cnoc_scrambling == 0xFFFFFFFF || m_cnoc_scrambling == 1 || m_cnoc_scrambling == "
        "2 || m_cnoc_scrambling == 4 || m_cnoc_scrambling == 8 || m_cnoc_scrambling == 16 || m_cnoc_scrambling == 32 "
        "|| m_cnoc_scrambling == 64";
    EXPECT_EQ(error_of([&] { scrambled(3); }), SCRAMBLING_TEXT);
    EXPECT_THAT(leaked_blocks(), IsEmpty());

    const BYTES encrypted = run_job(plain, "RANDOM", 0, 0, ENCRYPT, nullptr);
    const struct {
        const BYTES* image;
        uint32_t offset;
        uint32_t value;
        uint8_t direction;
        const char* text;
    } cases[] = {
        {&encrypted, KEY_SELECT_WORD, 0x80000003, DECRYPT, "Invalid AES root key select: 0x80000003"},
        {&encrypted, KEY_SELECT_WORD, 0x80010001, DECRYPT, "Invalid AES root key select: 0x80010001"},
        {&encrypted, KEY_SELECT_WORD, 0, DECRYPT,
         "Within section CORE, the sector group, setup decompression and/or hps download does not align with sector "
         "main descriptor"},
        {&plain, KEY_SELECT_WORD, 0x80000000, ENCRYPT,
         "Within section CORE, the sector group, setup decompression and/or hps download does not align with sector "
         "main descriptor"},
        {&encrypted, encryption_descriptor::ENCRYPTION_KEY_OFFSET, 3, DECRYPT, SCRAMBLING_TEXT},
        {&encrypted, encryption_descriptor::ENCRYPTION_MODE, 2, DECRYPT,
         "Encryption key UPDATE ratio must be ((power of 2) - 1), but found 2"},
        {&plain, encryption_descriptor::ENCRYPTION_MODE, 3, ENCRYPT,
         "Bitstream is not encrypted, but there is UPDATE ratio of 3"},
        {&plain, encryption_descriptor::ENCRYPTION_KEY_OFFSET, 2, ENCRYPT,
         "Bitstream is not encrypted, but there is CNOC scrambling ratio of 2"},
    };
    for (const auto& c : cases) {
        const BYTES changed = with_descriptor_word(*c.image, c.offset, c.value);
        EXPECT_EQ(error_of([&] { run_job(changed, "", 0, 0, c.direction, nullptr); }), c.text) << c.value;
        EXPECT_THAT(leaked_blocks(), IsEmpty());
    }
}

TEST_F(BitstreamEncryption, DecryptionRefusesDamagedKeyActions) {
    const BYTES encrypted = run_job(plain_image(false), "RANDOM", 0, 0, ENCRYPT, nullptr);
    constexpr size_t KEYS = 2, CHALLENGE = 4;  // after the two descriptors: keys action, key data, challenge
    const struct {
        size_t block;
        uint32_t offset;
        uint32_t value;
        const char* text;
    } cases[] = {
        // Four keys in key block 0: the dummy, the challenge key and one for each stream.
        {KEYS, keys_action::KEY_PADDING, 0, "Padding size (0) + Encryption size (128) == 4K"},
        {KEYS, keys_action::KEY_COUNT, 0, "number_of_key > 0 && number_of_key <= m_max_key_per_block"},
        {KEYS, keys_action::KEY_COUNT, 129, "number_of_key > 0 && number_of_key <= m_max_key_per_block"},
        {CHALLENGE, key_challenge_action::RESERVED, 1, "get_dword(section.front().data + 8) == 0"},
        {CHALLENGE, key_challenge_action::CHALLENGE_SIZE, 2047,
         "number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_"},
        {CHALLENGE, key_challenge_action::CHALLENGE_SIZE, 4097,
         "number_of_challenge_data >= _2K_SIZE_ && number_of_challenge_data <= _4K_SIZE_"},
    };
    for (const auto& c : cases) {
        BLOCKS blocks = blocks_of(encrypted);
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        put_dword(blocks[c.block].data + c.offset, c.value);
        const BYTES damaged = sealed_section(blocks);
        guard.free_all();
        EXPECT_EQ(error_of([&] { run_job(damaged, "", 0, 0, DECRYPT, nullptr); }), c.text) << c.block << " " << c.value;
        EXPECT_THAT(leaked_blocks(), IsEmpty());
    }
    // Under key rolling a key block holds at most 64 keys, whatever the decrypting job was made with.
    std::vector<RUROZE_ENCRYPTION_DATA_INFO> info = sector_group_data_info();
    BLOCKS blocks = blocks_of(run_job(plain_image(false), "RANDOM", 0, 1, ENCRYPT, &info));
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    put_dword(blocks[KEYS].data + keys_action::KEY_COUNT, 65);
    const BYTES damaged = sealed_section(blocks);
    guard.free_all();
    EXPECT_EQ(error_of([&] { run_job(damaged, "", 0, 0, DECRYPT, nullptr); }),
              "number_of_key > 0 && number_of_key <= m_max_key_per_block");
    EXPECT_THAT(leaked_blocks(), IsEmpty());
}

TEST_F(BitstreamEncryption, InformationLinesStandBelowTheMessageOffset) {
    const BYTES plain = plain_image(false);
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(4);
    const MessageSink sink;
    const BYTES encrypted = run_job(plain, "RANDOM", 0, 0, ENCRYPT, nullptr);
    run_job(encrypted, "", 0, 0, DECRYPT, nullptr);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const std::vector<std::string> expected = {
        "5 Section CORE had not been encrypted",
        "6 Encrypt section CORE (2)",
        "7 First Key Block ...",
        "7 Key Challenge ...",
        "5 Section CORE had been encrypted (0x80000000)",
        "6 UPDATE mode: 0",
        "6 Decrypt section CORE",
        "7 Use section key directly",
        "7 Retrieve keys ...",
        "7 Key Challenge ...",
    };
    // The lines of the encryption, whatever their indentation; the hashing prints lines of its own.
    const auto ours = [&](const std::string& text) {
        return std::any_of(expected.begin(), expected.end(),
                           [&](const std::string& line) { return line.substr(line.find(' ') + 1) == text; });
    };
    std::vector<std::string> got;
    for (const PrintedLine& line : sink.lines()) {
        if (ours(line.text)) got.push_back(std::to_string(line.level) + " " + line.text);
    }
    EXPECT_EQ(got, expected);
}

// The bytes that AES-256 in counter mode makes of data under a key of ours, by openssl: the key
// reversed for the schedule, the counter block the IV reversed.
BYTES openssl_ctr(const unsigned char* key, const unsigned char* iv, const unsigned char* data, size_t size) {
    const BYTES k(key, key + 32);
    const BYTES v(iv, iv + 16);
    return openssl_enc("-aes-256-ctr -nopad -K " + to_hex(reversed(k)) + " -iv " + to_hex(reversed(v)),
                       BYTES(data, data + size));
}

TEST_F(BitstreamEncryption, AUserKeyIsTheRootKeyAndNeverEntersTheBitstream) {
    const std::string hex = "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const BYTES user_key = from_hex(hex);
    const BYTES plain = plain_image(false);
    // A select of low byte 5 passes the one entry over, which then holds nothing: the user key is the
    // section key itself.
    for (const uint32_t select : {1u, 2u, 5u, 0x105u}) {
        SCOPED_TRACE(select);
        const bool user_key_opens_key_block = (select & 0xFF) == 5;
        const BYTES encrypted = run_job(plain, hex, select, 0, ENCRYPT, nullptr);
        EXPECT_EQ(std::search(encrypted.begin(), encrypted.end(), user_key.begin(), user_key.end()), encrypted.end());
        BYTES descriptor(encrypted.begin(), encrypted.begin() + BLOCK);
        unsigned char* main = descriptor.data();
        EXPECT_EQ(get_dword(main + KEY_SELECT_WORD), select);
        EXPECT_EQ(get_word(main + 0xFF4), 0xFC0);
        EXPECT_EQ(get_word(main + 0xFF6), 0);

        // The chain worked out by openssl: the section key is the user key itself or what it opens at
        // 0xFD0 (IV at 0xFC0); the section key opens key block 0, whose slot 1 is the challenge key; the
        // challenge's CRC holds.
        BLOCKS blocks = blocks_of(encrypted);
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        ASSERT_GE(blocks.size(), 6u);
        BYTES section_key = user_key;
        if (user_key_opens_key_block) {
            EXPECT_TRUE(std::all_of(main + 0xFC0, main + 0xFF0, [](unsigned char b) { return b == 0; }));
        } else {
            section_key = openssl_ctr(user_key.data(), main + 0xFC0, main + 0xFD0, 32);
        }
        const unsigned char* keys_action = blocks[2].data;
        const uint32_t fill = get_dword(keys_action + 8);
        ASSERT_EQ(get_dword(keys_action + 12) * 32, BLOCK - fill);
        const BYTES slots = openssl_ctr(section_key.data(), keys_action + 16, blocks[3].data + fill, BLOCK - fill);
        const unsigned char* challenge_action = blocks[4].data;
        const uint32_t length = get_dword(challenge_action + 12);
        ASSERT_EQ(length, BLOCK);
        const BYTES challenge = openssl_ctr(slots.data() + 32, challenge_action + 16, blocks[5].data, length);
        EXPECT_EQ(get_dword(challenge.data() + length - 4), ~reference_crc(challenge.data(), length - 4));
        guard.free_all();
        EXPECT_EQ(run_job(encrypted, hex, 0, 0, DECRYPT, nullptr), plain);
    }

    const BYTES encrypted = run_job(plain, hex, 1, 0, ENCRYPT, nullptr);
    // Without the key the section stays encrypted; with another one it fails its challenge.
    const BYTES skipped = run_job(encrypted, "", 0, 0, DECRYPT, nullptr);
    for (const BYTES& data : sector_group_data()) EXPECT_FALSE(contains_any_window(skipped, data));
    std::string other = hex;
    other[0] = '1';
    EXPECT_THAT(error_of([&] { run_job(encrypted, other, 0, 0, DECRYPT, nullptr); }),
                HasSubstr("Fail to challenge the data because CRC mismatch"));
    // The root form needs a key select that names a device key.
    EXPECT_EQ(error_of([&] { run_job(plain, hex, 0, 0, ENCRYPT, nullptr); }), "m_key_select > 0");
    EXPECT_THAT(leaked_blocks(), IsEmpty());
}

TEST_F(BitstreamEncryption, DataInfoCodesMapBothWays) {
    for (const auto& [type, byte] : M_RUROZE_ENCRYPTION_ENUM_TO_BYTE_MAP)
        EXPECT_EQ(M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.at(byte), type);
    EXPECT_EQ(M_RUROZE_ENCRYPTION_BYTE_TO_ENUM_MAP.count(6), 0u);
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

// Key rolling doubles a stream of whole blocks: a group of 18 blocks grows past 32 and takes a second
// routing word (the DC0 stream grows the action by its vector and the word, the DC1 stream by its
// vector), and decryption gives all of it back.
TEST_F(BitstreamEncryption, KeyRollingThatCrossesARoutingWordComesBack) {
    GROUP_ORDER order(18, RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK);
    order[1] = RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK;
    const BYTES first = run_job(sector_group_section(false, order), "", 0, 0, ENCRYPT, nullptr);
    // The group first in its block, and the group behind a COMMENT action, so that it grows to the
    // block's very end.
    for (const uint32_t at : {0u, BLOCK - 100 - 36}) {
        SCOPED_TRACE(at);
        BYTES plain = first;
        if (at != 0) {
            BLOCKS moved = blocks_of(first);
            RUROZE_BLOCK_LIST_GUARD moved_guard(moved);
            unsigned char* block = moved[2].data;
            std::memmove(block + at, block, 100);
            std::memset(block, 0, at);
            put_dword(block, 15);
            put_dword(block + 4, at);
            plain = run_job(sealed_section(moved), "", 0, 0, ENCRYPT, nullptr);
            moved_guard.free_all();
        }
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> info = sector_group_data_info(order);
        const BYTES encrypted = run_job(plain, "RANDOM", 0, 1, ENCRYPT, &info);
        BLOCKS blocks = blocks_of(encrypted);
        RUROZE_BLOCK_LIST_GUARD guard(blocks);
        const auto group = std::find_if(blocks.begin(), blocks.end(), [](const RUROZE_BITSTREAM_BLOCK& block) {
            return block.type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
        });
        ASSERT_NE(group, blocks.end());
        EXPECT_EQ(get_dword(group->data + at + 4), 100u + 16 + 4 + 16);
        EXPECT_EQ(get_dword(group->data + at + sector_group_action::BLOCK_COUNT), 34u + 2);
        EXPECT_EQ(blocks.end() - group, 1 + 36);
        guard.free_all();
        EXPECT_EQ(run_job(encrypted, "", 0, 0, DECRYPT, nullptr), plain);
        EXPECT_THAT(leaked_blocks(), IsEmpty());
    }
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

// Stand-alone, the job says what it does with each section and where a file job writes.
TEST_F(BitstreamEncryption, SaysWhatItDoesWithEachSection) {
    const std::string hex = "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const BYTES plain = plain_image(false);
    const BYTES encrypted = run_job(plain, hex, 1, 0, ENCRYPT, nullptr);
    const TempDir folder;
    write_file(folder.file("plain.rbf"), plain);
    write_file(folder.file("enc.rbf"), encrypted);
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(1);
    std::vector<std::string> got;
    {
        const MessageSink sink;
        run_job(plain, "", 0, 0, ENCRYPT, nullptr);
        run_job(encrypted, "", 0, 0, DECRYPT, nullptr);
        const struct {
            const char* input;
            const char* output;
            uint8_t direction;
        } files[] = {{"plain.rbf", "a.rbf", ENCRYPT}, {"enc.rbf", "b.rbf", DECRYPT}, {"enc.rbf", "c.rbf", 0}};
        for (const auto& f : files)
            RUROZE_BITSTREAM_ENCRYPTION(folder.file(f.input), folder.file(f.output), f.direction == 1 ? "RANDOM" : hex,
                                        "", "tolven", 1, 0, 1, 0, f.direction);
        for (const PrintedLine& line : sink.lines()) {
            if (line.text.find("Skip section") != std::string::npos ||
                line.text.find("crypted output") != std::string::npos ||
                line.text.find("with root key") != std::string::npos)
                got.push_back(std::to_string(line.level) + " " + line.text);
        }
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const std::vector<std::string> expected = {
        "3 Skip section CORE as the key is not specified",
        "3 Skip section CORE as the key is not specified",
        "1 \nEncrypted output: " + folder.file("a.rbf"),
        "1 \nDecrypted output: " + folder.file("b.rbf"),
        "4 Decrypt section key with root key",
        "1 \n(En/De)crypted output: " + folder.file("c.rbf"),
        "4 Decrypt section key with root key",
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(read_file(folder.file("c.rbf")), plain);
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

// The two key swizzle formats come from the host's settings, cut to a byte (defaults 2 and 3): a
// bitstream made under other formats only decrypts under the same ones.
TEST_F(BitstreamEncryption, KeySwizzleFormatsComeFromTheSettings) {
    const BYTES plain = plain_image(false);
    const struct {
        const char* setting;
        const char* value;
        uint32_t ratio;
        bool same_as_default;
    } cases[] = {
        {"ruroze_key_swizzle_format", "258", 0, true},
        {"ruroze_key_swizzle_format", "1", 0, false},
        {"ruroze_update_swizzle_format", "259", 1, true},
        {"ruroze_update_swizzle_format", "2", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " " + c.value);
        HOST_SETTINGS::set("ini", c.setting, c.value);
        std::vector<RUROZE_ENCRYPTION_DATA_INFO> info = sector_group_data_info();
        const BYTES encrypted = run_job(plain, "RANDOM", 0, c.ratio, ENCRYPT, c.ratio != 0 ? &info : nullptr);
        EXPECT_EQ(run_job(encrypted, "", 0, 0, DECRYPT, nullptr), plain);
        HOST_SETTINGS::erase("ini", c.setting);
        const std::string text = error_of([&] {
            if (run_job(encrypted, "", 0, 0, DECRYPT, nullptr) != plain) throw std::runtime_error("other data");
        });
        if (c.same_as_default)
            EXPECT_EQ(text, "");
        else
            EXPECT_NE(text, "");
        EXPECT_THAT(leaked_blocks(), IsEmpty());
    }
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

// Every section numbers its keys afresh: under one base key, two like sections get the same keys in
// their first key blocks (the dummy, the challenge key, one for each stream), though each is new.
TEST_F(BitstreamEncryption, EachSectionNumbersItsKeysAfresh) {
    const TempDir folder;
    write_file(folder.file("base.bin"), BYTES(64, 0x5A));
    HOST_SETTINGS::set("ini", "ruroze_base_key_file", folder.file("base.bin"));
    BYTES image = plain_image(false);
    const BYTES one = image;
    image.insert(image.end(), one.begin(), one.end());
    const BYTES encrypted = run_job(image, "RANDOM", 0, 0, ENCRYPT, nullptr);
    HOST_SETTINGS::erase("ini", "ruroze_base_key_file");
    BLOCKS blocks = blocks_of(encrypted);
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    ASSERT_EQ(blocks.size(), 22u);
    std::vector<BYTES> slots;
    for (const size_t section : {0u, 11u}) {
        const unsigned char* main = blocks[section].data;
        const unsigned char* keys_action = blocks[section + 2].data;
        const uint32_t fill = get_dword(keys_action + 8);
        ASSERT_EQ(fill, BLOCK - 4 * 32);
        slots.push_back(openssl_ctr(main + 0xFD0, keys_action + 16, blocks[section + 3].data + fill, 4 * 32));
    }
    guard.free_all();
    EXPECT_EQ(slots[0], slots[1]);
    for (size_t a = 0; a < 4; ++a)
        for (size_t b = a + 1; b < 4; ++b)
            EXPECT_NE(BYTES(slots[0].begin() + 32 * a, slots[0].begin() + 32 * (a + 1)),
                      BYTES(slots[0].begin() + 32 * b, slots[0].begin() + 32 * (b + 1)))
                << a << " " << b;
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {

// A key file's automatic naming gives each section the key of its own number.
TEST_F(BitstreamEncryption, EachSectionTakesTheKeyOfItsNumber) {
    const std::string first = "00112233445566778899AABBCCDDEEFF0F1E2D3C4B5A69788796A5B4C3D2E1F0";
    const std::string second = "F0E1D2C3B4A5968778695A4B3C2D1E0FFFEEDDCCBBAA99887766554433221100";
    const TempDir folder;
    const std::string keys = folder.file("user.key");
    const std::string text = "k#0\t" + first + "\nk#1\t" + second + "\n";
    write_file(keys, BYTES(text.begin(), text.end()));
    BYTES image = plain_image(false);
    const BYTES one = image;
    image.insert(image.end(), one.begin(), one.end());
    const std::string spec = keys + ":k:auto";
    const BYTES encrypted = run_job(image, spec, 1, 0, ENCRYPT, nullptr);
    EXPECT_EQ(run_job(encrypted, spec, 0, 0, DECRYPT, nullptr), image);
    // One key alone opens one section only.
    for (const std::string& key : {first, second}) {
        EXPECT_THAT(error_of([&] { run_job(encrypted, key, 0, 0, DECRYPT, nullptr); }),
                    HasSubstr("Fail to challenge the data because CRC mismatch"));
    }
    EXPECT_THAT(leaked_blocks(), IsEmpty());
}

}  // namespace
}  // namespace ruroze_test

namespace ruroze_test {
namespace {
// Every select that the analyser takes decrypts with the file it was made with; with low byte 5 the
// chain stands behind an empty entry, which the device passes over.
TEST_F(ZekEncryption, EverySelectDecryptsWithItsFile) {
    // Few derivation rounds: the file is made and read under the same count.
    HOST_SETTINGS::set("ini", "ruroze_pbkdf2_iteration_count", std::to_string(CryptoTest::ITERATIONS));
    const std::string zek = folder.file("keys.zek");
    RUROZE_ENCRYPTION_KEY(zek, "RANDOM", PASSWORD, 3, 16, 1);
    write_file(folder.file("plain.rbf"), plain_image(false));
    uint32_t chain_entries = 0;  // as select 2 gives them
    for (const uint32_t select : {2u, 5u, 0x105u}) {
        SCOPED_TRACE(select);
        RUROZE_BITSTREAM_ENCRYPTION(folder.file("plain.rbf"), folder.file("enc.rbf"), zek, PASSWORD, "tolven", select,
                                    0, 1, 0, ENCRYPT);
        BYTES image = read_file(folder.file("enc.rbf"));
        const uint32_t entries = get_word(image.data() + 0xFF6) + 1;
        EXPECT_EQ(get_word(image.data() + 0xFF4), 0xFF0 - 48 * entries);
        if ((select & 0xFF) == 5) {
            EXPECT_EQ(entries, chain_entries + 1);
            const auto first = image.begin() + 0xFF0 - 48 * entries;
            EXPECT_EQ(BYTES(first, first + 48), BYTES(48, 0));
        } else {
            chain_entries = entries;
        }
        EXPECT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_ENCRYPTION(folder.file("enc.rbf"), folder.file("dec.rbf"), zek, PASSWORD,
                                                  "tolven", 0, 0, 1, 0, DECRYPT);
                  }),
                  "");
        EXPECT_EQ(read_file(folder.file("dec.rbf")), read_file(folder.file("plain.rbf")));
    }
    HOST_SETTINGS::erase("ini", "ruroze_pbkdf2_iteration_count");
}
}  // namespace
}  // namespace ruroze_test
