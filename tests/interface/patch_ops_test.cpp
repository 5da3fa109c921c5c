// Patches of a finished sample bitstream: every block touched must still check, by a CRC and a
// digest computed here and not by the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

using BYTES = std::vector<unsigned char>;
using QSPI = PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE;

// The stored check word of a 4 KB unit: the complement of a CRC-32 taken bit by bit, most
// significant bit first, over its first 4092 bytes.
uint32_t reference_check(const unsigned char* block) {
    return ~ruroze_test::reference_crc(block, 4092);
}

// Needs 4096 readable bytes: the last four hold the check word for the 4092 before them.
bool checks(const unsigned char* block) {
    return get_dword(block + 4092) == reference_check(block);
}

// To be called after a test edits a block by hand, so that the edit does not also leave a stale
// check word.
void block_reseal(std::vector<unsigned char>& block) {
    put_dword(block.data() + 4092, reference_check(block.data()));
}

// The digest covers the whole 4096 bytes, check word included. A patch therefore has to renew the
// descriptor's check word before it takes the digest for the signature block.
BYTES reference_sha384(const unsigned char* data) {
    BYTES digest(48);
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data, 4096, digest.data(), &size, EVP_sha384(), nullptr), 1);
    return digest;
}

// The digest is the first 48 bytes of a signature block.
BYTES digest_in(const BYTES& signature) {
    return BYTES(signature.begin(), signature.begin() + 48);
}

// A flash table with count settings entries whose values start at seed.
std::unique_ptr<QSPI> flash_table(size_t count, int seed) {
    // The count must be at least 1, because count - 1 is unsigned and would wrap at zero. A count
    // of 2 is written as "1".
    std::vector<std::pair<std::string, std::string>> attributes = {
        {"flash_count_minus_one", std::to_string(count - 1)}};
    for (size_t f = 0; f < count; ++f) attributes.push_back({"flash" + std::to_string(f) + "_map", std::to_string(f)});
    auto table = ruroze_test::element<QSPI>(PGM_COMMON_XML_ENUM_QSPI_TABLE, attributes);
    for (size_t d = 0; d < count; ++d) {
        std::vector<std::pair<std::string, std::string>> settings = {{"v1", "QUAD"}};
        // The values differ by key, entry and seed: with seed 100, v7 is 107 in the first entry
        // and 108 in the second. Seeds 7 and 100 thus give tables that differ in each of these
        // values.
        for (int k = 7; k <= 25; ++k) settings.push_back({"v" + std::to_string(k), std::to_string(seed + k + d)});
        ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVICE_SETTINGS>(
            *table, PGM_COMMON_XML_ENUM_DEVICE_SETTINGS, settings);
    }
    return table;
}

class PatchOps : public ruroze_test::InterfaceTest {
protected:
    // Assembles the sample design once per test and copies out the three pieces that the patches
    // work on, so they stay valid after the reader and the records are gone. A fatal failure here
    // keeps the test body from running.
    void SetUp() override {
        InterfaceTest::SetUp();
        const std::string sof = design("kx5");
        const ruroze_test::READER_HANDLE reader(open(sof));
        ASSERT_NE(reader.reader, nullptr);
        const auto records = create_records(ruroze_test::KX5_PART, sof, reader.reader, "FULL");
        ASSERT_GE(records.size(), 3u);
        m_cmf.assign(records.front().data, records.front().data + records.front().size);
        // The first record is already taken as the CMF. Stopping one short of the end keeps
        // records[i + 1], the signature block that follows a descriptor, within the list.
        for (size_t i = 1; i + 1 < records.size(); ++i) {
            const unsigned char* d = records[i].data;
            // The size is compared first, so the reads at offsets 0 and 12 stay inside the record.
            // The name is compared as four bytes, zeros included.
            if (records[i].size == 4096 && get_dword(d) == 0x97566593 && std::memcmp(d + 12, "IO\0\0", 4) == 0) {
                m_descriptor.assign(d, d + 4096);
                m_signature.assign(records[i + 1].data, records[i + 1].data + 4096);
            }
        }
        // The pointer block lies at 0x1000 to 0x1FFF, so the tests need at least 8192 bytes.
        ASSERT_GE(m_cmf.size(), 8192u);
        ASSERT_EQ(m_descriptor.size(), 4096u) << "no IO main descriptor";
        // The blocks must check before a test patches them; otherwise a later mismatch could not
        // be put down to the patch.
        ASSERT_TRUE(checks(m_cmf.data() + 0x1000) && checks(m_descriptor.data()) && checks(m_signature.data()));
    }
    void patch_flash(BYTES& descriptor, BYTES& signature, const QSPI* table) {
        RUROZE_MGR::update_io_main_descriptor_flash_info(descriptor.data(), signature.data(), table);
    }
    BYTES m_cmf, m_descriptor, m_signature;
};

TEST_F(PatchOps, PointersAndCountsKeepThePointerBlockChecked) {
    BYTES cmf = m_cmf;
    // Pointer i goes to 0x1F08 + 8 * i, so the fourth lands at 0x1F20. Its value uses the upper 32
    // bits too, which shows that the full 64 bits are stored.
    RUROZE_MGR::update_cmf_main_image_pointers(cmf.data(), {0x1111, 0x2222, 0x3333, 0x4444000055556666}, {});
    EXPECT_EQ(get_qword(cmf.data() + 0x1F20), 0x4444000055556666u);
    // With an empty RSU list, what lies between the four pointers and the check word must stay as
    // it was.
    EXPECT_TRUE(std::equal(cmf.begin() + 0x1F28, cmf.begin() + 0x1FFC, m_cmf.begin() + 0x1F28));
    EXPECT_TRUE(checks(cmf.data() + 0x1000));

    std::vector<uint64_t> rsu(14);
    for (size_t j = 0; j < rsu.size(); ++j) rsu[j] = 0xA000 + j;
    // The other way round: an empty first list leaves the main pointers in place, so 0x1111 is
    // still at 0x1F08. The fourteenth RSU pointer, 0xA000 + 13, lands at 0x1F30 + 8 * 13 = 0x1F98.
    RUROZE_MGR::update_cmf_main_image_pointers(cmf.data(), {}, rsu);
    EXPECT_EQ(get_qword(cmf.data() + 0x1F08), 0x1111u);
    EXPECT_EQ(get_qword(cmf.data() + 0x1F30 + 8 * 13), 0xA00Du);
    EXPECT_TRUE(checks(cmf.data() + 0x1000));

    const uint32_t present = get_dword(cmf.data() + 0x1F00);
    // The count may rise by one at a time and no higher than 4, so a sample that already holds 4
    // has no next step to try.
    if (present < 4) {
        RUROZE_MGR::update_cmf_main_image_count(cmf.data(), present + 1);
        EXPECT_EQ(get_dword(cmf.data() + 0x1F00), present + 1);
        EXPECT_TRUE(checks(cmf.data() + 0x1000));
    }
    // Zero is accepted whatever the count was, and from there 1 is the next step.
    RUROZE_MGR::update_cmf_main_image_count(cmf.data(), 0);
    RUROZE_MGR::update_cmf_main_image_count(cmf.data(), 1);
    EXPECT_EQ(get_dword(cmf.data() + 0x1F00), 1u);
    EXPECT_TRUE(checks(cmf.data() + 0x1000));
    // Nothing outside the pointer block moved.
    EXPECT_TRUE(std::equal(cmf.begin(), cmf.begin() + 0x1000, m_cmf.begin()));
    EXPECT_TRUE(std::equal(cmf.begin() + 0x2000, cmf.end(), m_cmf.begin() + 0x2000));
}

TEST_F(PatchOps, AFlashTableReplacesTheOneBeforeAndTheSignatureFollows) {
    BYTES once = m_descriptor, once_signature = m_signature;
    // The temporary table lives until the end of this full statement, which is long enough for the
    // call.
    patch_flash(once, once_signature, flash_table(2, 100).get());
    EXPECT_TRUE(checks(once.data()));
    EXPECT_TRUE(checks(once_signature.data()));
    EXPECT_EQ(digest_in(once_signature), reference_sha384(once.data()));
    EXPECT_NE(once, m_descriptor);
    // Only the table's bytes and the check word changed.
    const uint32_t offset = get_word(m_descriptor.data() + 0xA0);
    EXPECT_TRUE(std::equal(once.begin(), once.begin() + offset, m_descriptor.begin()));
    EXPECT_TRUE(std::equal(once.begin() + offset + 104, once.begin() + 4092, m_descriptor.begin() + offset + 104));
    // In the signature block, what lies between the digest and the check word stays the same.
    EXPECT_TRUE(std::equal(once_signature.begin() + 48, once_signature.begin() + 4092, m_signature.begin() + 48));

    // The first patch uses other values, so if any of them survived the second, the result would
    // differ from patching once.
    BYTES twice = m_descriptor, twice_signature = m_signature;
    patch_flash(twice, twice_signature, flash_table(2, 7).get());
    patch_flash(twice, twice_signature, flash_table(2, 100).get());
    EXPECT_EQ(twice, once);
    EXPECT_EQ(twice_signature, once_signature);
}

TEST_F(PatchOps, TheSignatureBlockTakesADigestOrItsHash) {
    BYTES signature = m_signature;
    // With true the library hashes the 4096 bytes it is given; with false, below, it stores the 48
    // bytes as they are.
    RUROZE_MGR::update_cmf_hash_in_signature_block(signature.data(), m_cmf.data(), true);
    EXPECT_EQ(digest_in(signature), reference_sha384(m_cmf.data()));
    EXPECT_TRUE(checks(signature.data()));

    BYTES digest(48);
    // The bytes run from 0xC0 to 0xEF without a repeat, so a shifted or shortened copy would show.
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<unsigned char>(0xC0 + i);
    RUROZE_MGR::update_cmf_hash_in_signature_block(signature.data(), digest.data(), false);
    EXPECT_EQ(digest_in(signature), digest);
    EXPECT_TRUE(checks(signature.data()));
    EXPECT_TRUE(std::equal(signature.begin() + 48, signature.begin() + 4092, m_signature.begin() + 48));
}

TEST(PatchDigestKind, LowTwoBitsOfOneMeanSha384) {
    const struct {
        unsigned char value;
        const char* kind;
    } cases[] = {{0x00, "SHA_256"}, {0x01, "SHA_384"}, {0x02, "SHA_256"}, {0x03, "SHA_256"}, {0x05, "SHA_384"}};
    for (const auto& c : cases) {
        // The 0xFF filler has both low bits set and so reads as SHA_256. A look at the wrong byte
        // would therefore fail the SHA_384 cases, 0x01 and 0x05.
        BYTES section(2048, 0xFF);
        section[40] = c.value;
        EXPECT_EQ(RUROZE_MGR::get_bitstream_hash(section.data(), false), c.kind) << int(c.value);
        // Puts the filler back, so that the second call can get its answer only from byte 1064,
        // which is byte 40 moved on by 1024.
        section[40] = 0xFF;
        section[1064] = c.value;
        EXPECT_EQ(RUROZE_MGR::get_bitstream_hash(section.data(), true), c.kind) << int(c.value);
    }
}

TEST_F(PatchOps, RefusesBadRequestsAndLeavesTheBuffersAsTheyWere) {
    const auto table = flash_table(1, 0);
    const auto at_offset = [&](uint16_t offset) {
        // The offset is captured by value because the parameter is gone once the outer lambda
        // returns; the table is captured by reference and lives as long as the test.
        return [&, offset](BYTES& cmf, BYTES& descriptor, BYTES& signature) {
            (void)cmf;
            put_word(descriptor.data() + 0xA0, offset);
            // The check word is renewed so that the offset is the one thing out of order in the
            // descriptor.
            block_reseal(descriptor);
            RUROZE_MGR::update_io_main_descriptor_flash_info(descriptor.data(), signature.data(), table.get());
        };
    };
    using CALL = std::function<void(BYTES&, BYTES&, BYTES&)>;
    const struct {
        const char* what;
        CALL call;
        const char* text;
    } cases[] = {
        {"five pointers",
         [](BYTES& c, BYTES&, BYTES&) {
             RUROZE_MGR::update_cmf_main_image_pointers(c.data(), {1, 2, 3, 4, 5}, {});
         },
         "pointers.size() >= 0 && pointers.size() <= 4"},
        {"fifteen RSU pointers",
         [](BYTES& c, BYTES&, BYTES&) {
             RUROZE_MGR::update_cmf_main_image_pointers(c.data(), {}, std::vector<uint64_t>(15, 1));
         },
         "rsu_pointers.size() >= 0 && rsu_pointers.size() <= 14"},
        {"no pointers", [](BYTES& c, BYTES&, BYTES&) { RUROZE_MGR::update_cmf_main_image_pointers(c.data(), {}, {}); },
         "pointers.size() > 0 || rsu_pointers.size() > 0"},
        {"count of five", [](BYTES& c, BYTES&, BYTES&) { RUROZE_MGR::update_cmf_main_image_count(c.data(), 5); },
         "image_count <= 4"},
        {"count that skips one",
         [](BYTES& c, BYTES&, BYTES&) {
             // Sets the stored count to 1 whatever the sample holds, so that 3 skips a step. The
             // check word is renewed because the loop below expects the pointer block to check
             // after the refusal.
             put_dword(c.data() + 0x1F00, 1);
             put_dword(c.data() + 0x1FFC, reference_check(c.data() + 0x1000));
             RUROZE_MGR::update_cmf_main_image_count(c.data(), 3);
         },
         "(image_count == 0) || ((image_count > 0) && ((get_dword(&data[0x1F00]) + 1) == image_count))"},
        {"no magic",
         [&](BYTES&, BYTES& d, BYTES& s) {
             // The name is spoiled as well, so the expected text also shows that the magic is
             // looked at before the name.
             d[0] = 0;
             std::memcpy(d.data() + 12, "CORE", 4);
             RUROZE_MGR::update_io_main_descriptor_flash_info(d.data(), s.data(), table.get());
         },
         "main_descriptor_data[0] == 0x93"},
        {"not IO",
         [&](BYTES&, BYTES& d, BYTES& s) {
             std::memcpy(d.data() + 12, "CORE", 4);
             RUROZE_MGR::update_io_main_descriptor_flash_info(d.data(), s.data(), table.get());
         },
         "main_descriptor_data[12] == 0x49"},
        {"no table",
         [](BYTES&, BYTES& d, BYTES& s) {
             RUROZE_MGR::update_io_main_descriptor_flash_info(d.data(), s.data(), nullptr);
         },
         "qspi_table != NULL"},
        {"no table, before the magic is looked at",
         [](BYTES&, BYTES& d, BYTES& s) {
             // Both the table and the magic are bad here, and the refusal must name the table.
             d[0] = 0;
             RUROZE_MGR::update_io_main_descriptor_flash_info(d.data(), s.data(), nullptr);
         },
         "qspi_table != NULL"},
        {"no descriptor",
         [&](BYTES&, BYTES&, BYTES& s) {
             RUROZE_MGR::update_io_main_descriptor_flash_info(nullptr, s.data(), table.get());
         },
         "main_descriptor_data != NULL && signature_data != NULL"},
        {"no signature block",
         [&](BYTES&, BYTES& d, BYTES&) {
             RUROZE_MGR::update_io_main_descriptor_flash_info(d.data(), nullptr, table.get());
         },
         "main_descriptor_data != NULL && signature_data != NULL"},
        {"pointers without data",
         [](BYTES&, BYTES&, BYTES&) { RUROZE_MGR::update_cmf_main_image_pointers(nullptr, {1}, {}); }, "data != NULL"},
        {"a count without data", [](BYTES&, BYTES&, BYTES&) { RUROZE_MGR::update_cmf_main_image_count(nullptr, 0); },
         "data != NULL"},
        {"table over the magic", at_offset(0), "does not fit"},
        {"table over the check word", at_offset(4092 - 55), "does not fit"},
        {"table past the block", at_offset(0xFFF0), "does not fit"},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, so that an edit made by one does not reach the next.
        BYTES cmf = m_cmf, descriptor = m_descriptor, signature = m_signature;
        const std::string error = ruroze_test::error_of([&] { c.call(cmf, descriptor, signature); });
        EXPECT_THAT(error, testing::HasSubstr(c.text)) << c.what;
        EXPECT_TRUE(checks(cmf.data() + 0x1000)) << c.what;
        EXPECT_EQ(signature, m_signature) << c.what;
        // These cases come from at_offset, which edits the descriptor before the refusal. The
        // expected block is therefore the sample with the same offset and a renewed check word,
        // and nothing else changed.
        if (std::string(c.text) == "does not fit") {
            BYTES untouched = m_descriptor;
            put_word(untouched.data() + 0xA0, get_word(descriptor.data() + 0xA0));
            block_reseal(untouched);
            EXPECT_EQ(descriptor, untouched) << c.what;
        }
    }
    // A table that ends right at the check word still goes in.
    BYTES descriptor = m_descriptor, signature = m_signature;
    // A table of one entry takes 56 bytes: from 4036 it ends at 4092, where the check word begins.
    // Starting at 4037, as in the refused case above, it would run one byte into it.
    at_offset(4092 - 56)(m_cmf, descriptor, signature);
    EXPECT_TRUE(checks(descriptor.data()));
    EXPECT_EQ(digest_in(signature), reference_sha384(descriptor.data()));
}

}  // namespace
