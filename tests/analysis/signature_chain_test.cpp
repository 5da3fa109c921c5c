/*
 * Checks how the bitstream analyzer reads the signature chain table in a section's signature
 * descriptor. The table tests take a well-formed main section, overwrite words of the table or
 * move the chain itself, and pass the result to error_of_section, which seals it and runs the
 * analyzer on it. The text of the failed check comes back as a string, empty when the section is
 * accepted. The last test asks an analyzer for the names of permission bits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "analysis/analysis_fixture.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

using namespace ruroze_test;
using ::testing::HasSubstr;

class SignatureChainTest : public AnalysisTest {
protected:
    // The section's own analysis, which verifies its signature descriptor.
    static std::string error_of_section(BYTES section, const std::string& family = "tolven") {
        // The section comes in by value, so the seal and the signature update work on a copy that
        // already holds the test's edits, and the caller's bytes stay as they were.
        block_4k::seal(section.data());
        RUROZE_COMMON::update_signature_block(section.data(), section.data() + SIGNATURE, 0, {});
        return error_of([&] {
            RUROZE_BITSTREAM_ANALYZER(section.data(), static_cast<unsigned int>(section.size()), family, 1, true, false,
                                      true, true);
        });
    }
};

TEST_F(SignatureChainTest, RefusesBadChainTables) {
    SECTION_SPEC spec;
    spec.action_blocks = 0;
    const BYTES bare = main_section_bytes(spec);
    const struct {
        const char* what;
        uint32_t word;
        uint32_t value;
        const char* text;
    } cases[] = {
        {"count without offset", signature_chains::TABLE, 3, "entries == 0 && offset == 0"},
        {"offset without count", signature_chains::TABLE + 4, 0x100, "entries == 0 && offset == 0"},
        {"one entry", signature_chains::TABLE + 8, 1, "int(entries) >= 2"},
        {"negative count", signature_chains::TABLE + 16, 0xFFFFFFFF, "int(entries) >= 2"},
    };
    for (const auto& c : cases) {
        BYTES section = bare;
        put_dword(section.data() + SIGNATURE + c.word, c.value);
        // A table entry is two words, count then offset. The counts 1 and -1 get an offset beside
        // them, so that they fail on the count's range and not on a missing offset. The value 3 is
        // left out because its case needs the offset to stay zero.
        if (c.word % 8 == 0 && c.value != 3) put_dword(section.data() + SIGNATURE + c.word + 4, 0x100);
        EXPECT_EQ(error_of_section(section), c.text) << c.what;
    }
    // 0x5C is one word below the lowest offset allowed, and 0xF00 is the first value past the
    // range.
    for (const uint32_t offset : {0x5CU, 0xF00U}) {
        BYTES section = bare;
        put_dword(section.data() + SIGNATURE + signature_chains::TABLE, 2);
        put_dword(section.data() + SIGNATURE + signature_chains::TABLE + 4, offset);
        EXPECT_EQ(error_of_section(section), "offset >= 0x60 && offset < 0xF00") << offset;
    }
    EXPECT_EQ(error_of_section(bare), "");
}

TEST_F(SignatureChainTest, ChainsMustFitTheFamilyAndNotOverlap) {
    const auto key = private_key("secp384r1");
    SECTION_SPEC spec;
    spec.action_blocks = 0;
    spec.signer = key.get();
    const BYTES signed_section = main_section_bytes(spec);
    EXPECT_EQ(error_of_section(signed_section), "");

    // A chain must end inside the entry area: moved to its end it fits.
    const uint32_t chain_at = get_dword(signed_section.data() + SIGNATURE + signature_chains::TABLE + 4);
    ASSERT_EQ(chain_at, uint32_t(signature_chains::AREA));
    constexpr uint32_t CHAIN = 152 + 136;  // a root entry of one secp384r1 key, and the block0 entry
    const auto moved_to = [&](uint32_t offset) {
        BYTES moved = signed_section;
        unsigned char* signature = moved.data() + SIGNATURE;
        // The old place is zeroed before the copy, because the two ranges may overlap and clearing
        // afterwards would wipe part of the moved chain.
        std::fill_n(signature + chain_at, CHAIN, 0);
        std::copy_n(signed_section.data() + SIGNATURE + chain_at, CHAIN, signature + offset);
        put_dword(signature + signature_chains::TABLE + 4, offset);
        return moved;
    };
    EXPECT_EQ(error_of_section(moved_to(signature_chains::AREA_END - CHAIN)), "");
    // Its bytes are claimed inside the area; its next entry's header must lie in the room left.
    EXPECT_EQ(error_of_section(moved_to(signature_chains::AREA_END - CHAIN + 8)), "j >= 0x60 && j < 0xF00");
    // Of the 160 bytes the root entry takes 152, which leaves 8, too few for the 24-byte header of
    // the next entry.
    EXPECT_EQ(error_of_section(moved_to(signature_chains::AREA_END - 160)), "(offset + 24) < size");

    BYTES shared = signed_section;
    // A second chain of two entries points at the bytes of the first. Its count and offset are in
    // range, so it is the record of claimed bytes that refuses it.
    put_dword(shared.data() + SIGNATURE + signature_chains::TABLE + 8, 2);
    put_dword(shared.data() + SIGNATURE + signature_chains::TABLE + 12, signature_chains::AREA);
    EXPECT_EQ(error_of_section(shared), "tracking[j]");

    // The multi-root layout reads the first word as an offset; a single-root chain is refused there.
    spec.format = 0x02;
    BYTES multi = main_section_bytes(spec);
    put_dword(multi.data() + SIGNATURE + signature_chains::TABLE, signature_chains::AREA);
    put_dword(multi.data() + SIGNATURE + signature_chains::TABLE + 4, 0);
    EXPECT_EQ(error_of_section(multi, "riverstone"), "Family riverstone should have multi-Root ZKY");
}

TEST_F(SignatureChainTest, NamesPermissions) {
    const BYTES section = main_section_bytes({});
    RUROZE_BITSTREAM_ANALYZER analyzer(section.data(), static_cast<unsigned int>(section.size()), "tolven", 1, true,
                                       false, true, true);
    // Bit 5 alone reads as None although the value is not zero. Names come in bit order: 0x7F001F
    // sets bits 0 to 4 and 16 to 22, which gives twelve names.
    const struct {
        uint32_t permission;
        const char* text;
    } cases[] = {
        {0xFFFFFFFF, "Full"},
        {0, "None"},
        {1U << 5, "None"},
        {1U | (1U << 16) | (1U << 17), "SIGN_CODE, SIGN_CERT, SIGN_LICENCE"},
        {0x7F001F,
         "SIGN_CODE, SIGN_CORE, SIGN_HPS, SIGN_DEBUG_ENABLE, SIGN_BKP_DH, SIGN_CERT, SIGN_LICENCE, "
         "SIGN_UPGRADE, SIGN_ENGUP, SIGN_UNLOCK, SIGN_ECIES_CMND, SIGN_ROMEXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(analyzer.get_chain_permission_info(c.permission), c.text) << c.permission;
}
