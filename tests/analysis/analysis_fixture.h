#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "keys/key_fixture.h"

namespace ruroze_test {

// A main section made by hand: descriptors with the fields the analyser reads, action blocks of one
// COMMENT action each, chained by the block packer's own hash-chain builder.
// A run of blocks after a section's descriptors: action blocks, then, when firmware is above 0, a
// FIXED action that holds the digests of the firmware blocks that follow it.
struct SECTION_PIECE {
    uint32_t actions = 0;
    uint32_t firmware = 0;
    // A firmware's own units (its FIXED unit, then its data units, sent to DC0) in place of made-up
    // firmware blocks, when given.
    const BYTES* units = nullptr;
};

struct SECTION_SPEC {
    bool sha384 = false;
    uint32_t action_blocks = 3;
    std::vector<SECTION_PIECE> pieces;  // when given, the blocks in place of action_blocks
    bool section_hash = true;           // else the word stays 0
    unsigned char format = 0x00;
    uint32_t usercode = 0x1234;
    uint64_t opn_id = 0;  // the ordering part number's code, 0 for none
    // Signs the main descriptor with a single-root chain of this key, when given.
    const RUROZE_PRIVATE_SIGNING_KEY* signer = nullptr;
};

// The section's bytes, block after block.
BYTES main_section_bytes(const SECTION_SPEC& spec);
// Puts a single-root chain of the key, whose last entry signs block 0, into the first slot of the
// signature descriptor (whose seal is left to the caller).
void sign_block0(const unsigned char* block0, unsigned char* signature, const RUROZE_PRIVATE_SIGNING_KEY& signer);
// Seals a CMF descriptor block again after a change: both byte sums, the CRC and the digest (SHA-384
// for the Lite format 0x00, else SHA-512), each made by hand or by OpenSSL, then the signature
// descriptor's digest of the block.
void reseal_cmf_descriptor(BYTES& cmf);
// Blocks laid end to end.
BYTES bytes_of(const BLOCKS& blocks);

// Byte offsets inside a section.
inline constexpr uint32_t SIGNATURE = BLOCK;
inline constexpr uint32_t FIRST_HASH_BLOCK = 2 * BLOCK;

// The analyser's tests run with the memory tracker on and assertion mode off, so that a failed
// check comes back as its text.
class AnalysisTest : public BlocksTest {
protected:
    void SetUp() override {
        BlocksTest::SetUp();
        RUROZE_SETTING_MGR::set_assertion(false);
    }
};

}  // namespace ruroze_test
