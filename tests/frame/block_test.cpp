#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using BLOCK = std::vector<unsigned char>;

BLOCK patterned_block(unsigned seed) {
    BLOCK block(block_4k::_4K_SIZE_);
    for (size_t k = 0; k < block.size(); ++k) block[k] = static_cast<unsigned char>(k * 131 + seed);
    return block;
}

// The digest that the openssl tool gives of the bytes, written to a file.
std::vector<unsigned char> openssl_sha384(const BLOCK& bytes) {
    const ruroze_test::TempDir folder;
    const std::string path = folder.file("main_descriptor.bin");
    ruroze_test::write_file(path, bytes);
    const std::string command = "openssl dgst -sha384 -binary '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::vector<unsigned char> digest(64);
    digest.resize(fread(digest.data(), 1, digest.size(), pipe));
    return pclose(pipe) == 0 ? digest : std::vector<unsigned char>{};
}

// Leaves the settings as it found them.
class StandAlone {
public:
    explicit StandAlone(bool on) : m_was(RUROZE_SETTING_MGR::is_standalone_exe()) {
        RUROZE_SETTING_MGR::set_standalone_exe(on);
    }
    ~StandAlone() { RUROZE_SETTING_MGR::set_standalone_exe(m_was); }
    StandAlone(const StandAlone&) = delete;
    StandAlone& operator=(const StandAlone&) = delete;

private:
    bool m_was;
};

}  // namespace

TEST(BlockCrc, SealOfZeroBlockAndOnlyTheCheckWordChanges) {
    BLOCK zeros(block_4k::_4K_SIZE_, 0);
    unsigned char* block = zeros.data();
    RUROZE_COMMON::update_block_with_crc(block, {}, {}, {});
    EXPECT_THAT(BLOCK(zeros.begin() + block_4k::CRC, zeros.end()), ElementsAre(0x06, 0xDC, 0x20, 0x91));
    EXPECT_TRUE(is_zero_byte_array(zeros.data(), block_4k::CRC));

    BLOCK patterned = patterned_block(7);
    const BLOCK before = patterned;
    block = patterned.data();
    RUROZE_COMMON::update_block_with_crc(block, {}, {}, {});
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + block_4k::CRC, patterned.begin()));
    EXPECT_TRUE(block_4k::is_sealed(patterned.data()));
    patterned[100] ^= 1;
    EXPECT_FALSE(block_4k::is_sealed(patterned.data()));
}

TEST(BlockCrc, PatchesInOrderThenReseals) {
    BLOCK bytes(block_4k::_4K_SIZE_, 0);
    unsigned char* block = bytes.data();
    unsigned char first[] = {1, 2, 3, 4};
    unsigned char second[] = {9, 9};
    unsigned char last[] = {0xAB};
    unsigned char into_check[] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    RUROZE_COMMON::update_block_with_crc(block, {10, 12, 4095, 4090, 20}, {4, 2, 1, 6, 0},
                                         {first, second, last, into_check, nullptr});
    EXPECT_THAT(BLOCK(bytes.begin() + 10, bytes.begin() + 15), ElementsAre(1, 2, 9, 9, 0));
    EXPECT_EQ(bytes[4090], 0xEE);
    EXPECT_EQ(bytes[4091], 0xEE);
    // Patches that reach the check word are overwritten there by the new check.
    EXPECT_TRUE(block_4k::is_sealed(bytes.data()));
}

TEST(BlockCrc, RefusesBadPatchesAndKeepsTheEarlierOnes) {
    unsigned char data[100] = {0x11};
    const struct {
        const char* what;
        std::vector<uint32_t> index, size;
        std::vector<unsigned char*> data;
        const char* text;
        bool first_written;
    } cases[] = {
        {"lists of unequal length",
         {0, 10},
         {1, 1},
         {data},
         "update_index.size() == update_size.size() && update_index.size() == update_data.size()",
         false},
        {"offset at the end", {0, 4096}, {1, 1}, {data, data}, "update_index.front() < _4K_SIZE_", true},
        {"patch past the end",
         {0, 4000},
         {1, 97},
         {data, data},
         "(update_index.front() + update_size.front()) <= _4K_SIZE_",
         true},
        {"length beyond 32 bits",
         {0, 1},
         {1, 0xFFFFFFFFu},
         {data, data},
         "(update_index.front() + update_size.front()) <= _4K_SIZE_",
         true},
    };
    for (const auto& c : cases) {
        BLOCK bytes(block_4k::_4K_SIZE_, 0);
        unsigned char* block = bytes.data();
        EXPECT_EQ(error_of([&] { RUROZE_COMMON::update_block_with_crc(block, c.index, c.size, c.data); }), c.text)
            << c.what;
        EXPECT_EQ(bytes[0], c.first_written ? 0x11 : 0) << c.what;
        EXPECT_TRUE(is_zero_byte_array(bytes.data() + block_4k::CRC, 4)) << c.what << ": not resealed";
    }
}

TEST(SignatureDescriptor, DigestMatchesOpensslAndCountIsStored) {
    BLOCK main = patterned_block(3);
    block_4k::seal(main.data());
    BLOCK signature = patterned_block(200);
    const BLOCK before = signature;

    RUROZE_COMMON::update_signature_block(main.data(), signature.data(), 1, {0x1000, 0x2000, 0x3000});

    const std::vector<unsigned char> expected = openssl_sha384(main);
    ASSERT_EQ(expected.size(), signature_descriptor::DIGEST_SIZE) << "openssl dgst failed";
    // Digest and count are written, the check renewed, and nothing else of the descriptor changes.
    BLOCK expected_signature = before;
    std::copy(expected.begin(), expected.end(), expected_signature.begin() + signature_descriptor::DIGEST);
    put_dword(expected_signature.data() + signature_descriptor::ADDRESS_COUNT, 3);
    block_4k::seal(expected_signature.data());
    EXPECT_EQ(signature, expected_signature);
    EXPECT_TRUE(block_4k::is_sealed(signature.data()));
}

TEST(SignatureDescriptor, WithoutDescriptorOrAddressesOnlyReseals) {
    BLOCK signature = patterned_block(5);
    const BLOCK before = signature;
    RUROZE_COMMON::update_signature_block(nullptr, signature.data(), 0, {});
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + block_4k::CRC, signature.begin()));
    EXPECT_TRUE(block_4k::is_sealed(signature.data()));

    RUROZE_COMMON::update_signature_block(nullptr, signature.data(), 0, {7, 8});
    EXPECT_EQ(get_dword(signature.data() + signature_descriptor::ADDRESS_COUNT), 2u);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + signature_descriptor::ADDRESS_COUNT, signature.begin()));

    EXPECT_EQ(error_of([] { RUROZE_COMMON::update_signature_block(nullptr, nullptr, 0, {}); }),
              "signature_block != NULL");
}

TEST(SignatureDescriptor, ProgressLineOnlyStandAloneAndPastTheFirstBlock) {
    BLOCK main = patterned_block(1);
    BLOCK signature = patterned_block(2);
    const uint32_t offset = RUROZE_SETTING_MGR::get_info_offset();
    const struct {
        bool stand_alone;
        uint32_t index;
        bool printed;
    } cases[] = {{true, 4, true}, {true, 0, false}, {false, 4, false}};
    for (const auto& c : cases) {
        const StandAlone mode(c.stand_alone);
        const ruroze_test::MessageSink sink;
        RUROZE_COMMON::update_signature_block(main.data(), signature.data(), c.index, {});
        if (!c.printed) {
            EXPECT_THAT(sink.texts(), IsEmpty()) << c.index;
            continue;
        }
        ASSERT_EQ(sink.lines().size(), 1u);
        EXPECT_EQ(sink.lines()[0].type, 0);
        EXPECT_EQ(sink.lines()[0].level, offset);
        EXPECT_EQ(sink.lines()[0].text, "Inserting hash value of main descriptor to signature descriptor at index 4");
    }
}

TEST(BlockDigest, Sha256TextInEitherCase) {
    const auto* abc = reinterpret_cast<const unsigned char*>("abc");
    EXPECT_EQ(RUROZE_COMMON::get_block_sha256_string(abc, 3, false),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(RUROZE_COMMON::get_block_sha256_string(abc, 3, true),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}
