#include "analysis/analysis_fixture.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <numeric>

#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

namespace ruroze_test {

namespace {

constexpr uint32_t COMMENT_ACTION = 15;
constexpr uint32_t COMMENT_SIZE = 16;
constexpr uint32_t OPN_ID = 0x70;  // 64 bits

RUROZE_BITSTREAM_BLOCK comment_block(uint32_t seed) {
    BYTES bytes(BLOCK, 0);
    put_dword(bytes.data(), COMMENT_ACTION);
    put_dword(bytes.data() + 4, COMMENT_SIZE);
    put_dword(bytes.data() + 8, 0x746E6F63);  // "cont"
    put_dword(bytes.data() + 12, seed);
    return RUROZE_BITSTREAM_BLOCK(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes.data(), BLOCK);
}

constexpr uint32_t FIXED_ACTION = 17;
constexpr uint32_t FIXED_DIGEST_COUNT = 12;
constexpr uint32_t FIXED_DIGESTS = 24;

// A FIXED action and its firmware blocks, each of its own bytes, the action holding their digests.
void add_firmware(BLOCKS& blocks, uint32_t count, bool sha384, uint32_t seed) {
    const uint32_t width = sha384 ? SHA384_DIGEST_LENGTH : SHA256_DIGEST_LENGTH;
    BYTES action(BLOCK, 0);
    put_dword(action.data(), FIXED_ACTION);
    put_dword(action.data() + 4, FIXED_DIGESTS + count * width);
    put_dword(action.data() + FIXED_DIGEST_COUNT, count);
    std::vector<BYTES> firmware;
    for (uint32_t i = 0; i < count; ++i) {
        BYTES& block = firmware.emplace_back(BLOCK, static_cast<unsigned char>(seed + i));
        put_dword(block.data(), seed * 0x10000 + i);
        unsigned char* digest = action.data() + FIXED_DIGESTS + i * width;
        sha384 ? SHA384(block.data(), BLOCK, digest) : SHA256(block.data(), BLOCK, digest);
    }
    blocks.emplace_back(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, action.data(), BLOCK);
    for (const BYTES& block : firmware) blocks.emplace_back(RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, block.data(), BLOCK);
}

void add_units(BLOCKS& blocks, const BYTES& units) {
    blocks.emplace_back(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, units.data(), BLOCK);
    for (size_t at = BLOCK; at + BLOCK <= units.size(); at += BLOCK)
        blocks.emplace_back(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, units.data() + at, BLOCK);
}

void add_blocks(BLOCKS& blocks, const SECTION_SPEC& spec) {
    if (spec.pieces.empty()) {
        for (uint32_t i = 0; i < spec.action_blocks; ++i) blocks.push_back(comment_block(i + 1));
        return;
    }
    uint32_t seed = 1;
    for (const SECTION_PIECE& piece : spec.pieces) {
        for (uint32_t i = 0; i < piece.actions; ++i) blocks.push_back(comment_block(seed++));
        if (piece.firmware > 0) add_firmware(blocks, piece.firmware, spec.sha384, seed++);
        if (piece.units != nullptr) add_units(blocks, *piece.units);
    }
}

void fill_main_descriptor(unsigned char* d, const SECTION_SPEC& spec) {
    put_dword(d + section_descriptor::MAGIC, section_magic::DESCRIPTOR);
    put_dword(d + section_descriptor::VERSION, 1);
    d[section_descriptor::TYPE] = 'C';
    d[section_descriptor::TYPE + 1] = 'O';
    d[section_descriptor::TYPE + 2] = 'R';
    d[section_descriptor::TYPE + 3] = 'E';
    put_dword(d + main_descriptor::SECTION_MODE_FLAGS_HASH_MODE, spec.sha384 ? 1 : 0);
    d[main_descriptor::SECTION_MODE_FLAGS_DEVICE_TYPE] = spec.format;
    put_dword(d + main_descriptor::USERCODE, spec.usercode);
    put_qword(d + OPN_ID, spec.opn_id);
}

}  // namespace

void sign_block0(const unsigned char* block0, unsigned char* signature, const RUROZE_PRIVATE_SIGNING_KEY& signer) {
    const BYTES signed_block(block0, block0 + BLOCK);
    const BYTES chain = CHAIN_BUILDER(signer).block0(signer, signed_block).bytes();
    put_dword(signature + signature_chains::TABLE, 2);
    put_dword(signature + signature_chains::TABLE + 4, signature_chains::AREA);
    std::copy(chain.begin(), chain.end(), signature + signature_chains::AREA);
}

void reseal_cmf_descriptor(BYTES& cmf) {
    const auto byte_sum = [&cmf](size_t end) { return std::accumulate(cmf.begin(), cmf.begin() + long(end), 0U); };
    put_dword(cmf.data() + 0x7C, byte_sum(0x7C));
    put_dword(cmf.data() + 0x3B4, ~reference_crc(cmf.data(), 0x3B4));
    put_dword(cmf.data() + 0x3B8, byte_sum(0x3B8));
    const EVP_MD* kind = get_dword(cmf.data() + 4) == 0 ? EVP_sha384() : EVP_sha512();
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(cmf.data(), 0x3C0, cmf.data() + 0x3C0, &length, kind, nullptr), 1);
    RUROZE_COMMON::update_signature_block(cmf.data(), cmf.data() + BLOCK, 0, {});
}

BYTES bytes_of(const BLOCKS& blocks) {
    BYTES bytes;
    for (const RUROZE_BITSTREAM_BLOCK& block : blocks) bytes.insert(bytes.end(), block.data, block.data + block.size);
    return bytes;
}

BYTES main_section_bytes(const SECTION_SPEC& spec) {
    const BYTES zero(BLOCK, 0);
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    blocks.emplace_back(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
    blocks.emplace_back(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero.data(), BLOCK);
    add_blocks(blocks, spec);
    const PGM_COMMON_XML_ENUM hash = spec.sha384 ? PGM_COMMON_XML_ENUM_SHA_384 : PGM_COMMON_XML_ENUM_SHA_256;
    unsigned char* main = blocks[0].data;
    fill_main_descriptor(main, spec);
    if (blocks.size() > 2) {
        const auto routes =
            RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, hash, 1, 2, 15, BLOCK, 192, 240, 16, false);
        RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(blocks, hash, routes, 0, 2,
                                                                       main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
                                                                       main_descriptor_chain::ROUTE_WORD);
    }
    main = blocks[0].data;
    put_dword(main + section_descriptor::SIZE, static_cast<uint32_t>(blocks.size()) * BLOCK);
    if (spec.section_hash && blocks.size() > 2) {
        put_dword(main + main_descriptor::SECTION_HASH, RUROZE_BITSTREAM_FORMAT::get_section_hash(&blocks, 2));
    }
    block_4k::seal(main);
    if (spec.signer != nullptr) sign_block0(main, blocks[1].data, *spec.signer);
    RUROZE_COMMON::update_signature_block(main, blocks[1].data, 0, {});
    BYTES bytes = bytes_of(blocks);
    guard.free_all();
    return bytes;
}

}  // namespace ruroze_test
