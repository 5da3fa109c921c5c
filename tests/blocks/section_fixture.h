#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "support/growth.h"

namespace ruroze_test {

using BLOCKS = std::vector<RUROZE_BITSTREAM_BLOCK>;

// A run of blocks of one type in a section under test.
struct RUN {
    RUROZE_BISTREAM_BLOCK_TYPE type;
    uint32_t count;
};

inline constexpr uint32_t BLOCK = 4096;
inline constexpr uint32_t DESCRIPTORS = 2;  // main and signature descriptor

// A block whose bytes differ from every other block's.
inline RUROZE_BITSTREAM_BLOCK patterned_block(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t seed, uint32_t size = BLOCK) {
    std::vector<unsigned char> bytes(size);
    for (uint32_t k = 0; k < size; ++k)
        bytes[k] = static_cast<unsigned char>((k * 7 + seed * 13 + (k >> 8) * seed) & 0xFF);
    bytes[0] = static_cast<unsigned char>(seed);
    bytes[1] = static_cast<unsigned char>(seed >> 8);
    return RUROZE_BITSTREAM_BLOCK(type, bytes.data(), size);
}

// Descriptors, then the runs in order.
inline BLOCKS section_of(const std::vector<RUN>& runs) {
    BLOCKS blocks;
    blocks.push_back(patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 1));
    blocks.push_back(patterned_block(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, 2));
    uint32_t seed = 3;
    for (const RUN& run : runs) {
        for (uint32_t i = 0; i < run.count; ++i) blocks.push_back(patterned_block(run.type, seed++));
    }
    return blocks;
}

// The digest by OpenSSL directly, apart from the host's digest service.
inline std::vector<unsigned char> sha_of(const unsigned char* data, size_t size, bool sha384) {
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data, size, digest.data(), &length, sha384 ? EVP_sha384() : EVP_sha256(), nullptr);
    digest.resize(length);
    return digest;
}

// Frees the records of the blocks under test; the memory tracker is on, so a buffer freed twice or
// never registered fails the test.
class BlocksTest : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
    }
    void TearDown() override {
        for (auto* blocks : m_owned) RUROZE_BLOCK_LIST_GUARD(*blocks).free_all();
        FreshSettings::TearDown();
    }
    BLOCKS& own(BLOCKS blocks) {
        m_kept.push_back(std::make_unique<BLOCKS>(std::move(blocks)));
        m_owned.push_back(m_kept.back().get());
        return *m_kept.back();
    }

private:
    std::vector<std::unique_ptr<BLOCKS>> m_kept;
    std::vector<BLOCKS*> m_owned;
};

}  // namespace ruroze_test
