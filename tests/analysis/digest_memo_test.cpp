#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <vector>

#include "pgm/ruroze/analysis/digest_memo.h"

namespace {

std::vector<unsigned char> sha256(const std::vector<unsigned char>& bytes) {
    std::vector<unsigned char> digest(SHA256_DIGEST_LENGTH);
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

}  // namespace

// A block copied into a buffer that is freed and reused for another block between the two passes
// of the integrity check must not get the first block's digest.
TEST(DigestMemo, RemembersOnlyTheImageItServes) {
    // The image is the first 8 KB of a larger buffer, so that bytes running past its end are readable.
    std::vector<unsigned char> buffer(12288, 0x11);
    const std::vector<unsigned char> image(buffer.begin(), buffer.begin() + 8192);
    std::vector<unsigned char> copy(4096, 0x22);
    RUROZE_DIGEST_MEMO memo;
    RUROZE_DIGEST_MEMO::serve_image(buffer.data(), 8192);

    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(buffer.data() + 4096, 4096, 32), sha256({image.begin() + 4096, image.end()}));
    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(buffer.data() + 4096, 4096, 32), sha256({image.begin() + 4096, image.end()}));
    EXPECT_EQ(memo.computed(), 1u);

    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(copy.data(), 4096, 32), sha256(copy));
    copy.assign(4096, 0x33);  // the same address, other bytes
    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(copy.data(), 4096, 32), sha256(copy));
    // Bytes that run past the image's end are not the image's either.
    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(buffer.data() + 8150, 100, 32).size(), 32u);
    EXPECT_EQ(memo.computed(), 1u);

    // Another image over the same bytes drops what the memo kept: the block is hashed again.
    RUROZE_DIGEST_MEMO::serve_image(buffer.data(), buffer.size());
    std::fill(buffer.begin() + 4096, buffer.begin() + 8192, 0x44);
    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(buffer.data() + 4096, 4096, 32),
              sha256(std::vector<unsigned char>(4096, 0x44)));
    EXPECT_EQ(memo.computed(), 2u);
}

// Digests taken ahead on workers, one run of blocks each, serve the later look-ups of their blocks.
TEST(DigestMemo, BlocksTakenAheadServeTheirLookups) {
    std::vector<unsigned char> image(4 * 4096);
    for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<unsigned char>(k / 4096 + 1);
    const auto block = [&image](size_t k) {
        return std::vector<unsigned char>(image.begin() + long(k * 4096), image.begin() + long((k + 1) * 4096));
    };
    RUROZE_DIGEST_MEMO memo;
    RUROZE_DIGEST_MEMO::serve_image(image.data(), uint32_t(image.size()));
    // A run that would pass the image's end is not taken.
    RUROZE_DIGEST_MEMO::prefill_blocks(image.data() + 4096, 4, 4096, 32, 2);
    EXPECT_EQ(memo.computed(), 0u);
    RUROZE_DIGEST_MEMO::prefill_blocks(image.data() + 4096, 3, 4096, 32, 2);
    EXPECT_EQ(memo.computed(), 3u);
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(image.data() + k * 4096, 4096, 32), sha256(block(k))) << k;
    EXPECT_EQ(memo.computed(), 3u);
    EXPECT_EQ(RUROZE_DIGEST_MEMO::digest(image.data(), 4096, 32), sha256(block(0)));
    EXPECT_EQ(memo.computed(), 4u);
}
