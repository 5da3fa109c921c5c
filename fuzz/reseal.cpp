#include "fuzz/reseal.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/common/digest.h"
#include "pgm/ruroze/analysis/bitstream_analyzer.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"

namespace ruroze_fuzz {

namespace {

using block_4k::_4K_SIZE_;

constexpr uint32_t SECTION_HASH_DIGEST = 32;  // the section hash is cut from a SHA-256

uint32_t byte_sum(const uint8_t* data, uint32_t count) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) sum += data[i];
    return sum;
}

void put_digest(uint8_t* to, const uint8_t* data, uint32_t count, uint32_t width) {
    unsigned char* sha = PGM_COMMON::get_block_sha(data, count, width);
    if (sha == nullptr) return;
    std::memcpy(to, sha, width);
    delete[] sha;
}

void reseal_cmf(uint8_t* cmf, size_t room) {
    const uint32_t format = get_dword(cmf + cmf_descriptor::FORMAT);
    put_dword(cmf + cmf_descriptor::FIRST_SUM, byte_sum(cmf, cmf_descriptor::FIRST_SUM));
    put_dword(cmf + cmf_descriptor::CRC,
              ~PGM_COMMON::msb_calculate_crc32(cmf, 0, cmf_descriptor::CRC_BYTES * 8, block_4k::CRC_INITIAL,
                                               block_4k::CRC_POLYNOMIAL, true));
    put_dword(cmf + cmf_descriptor::SECOND_SUM, byte_sum(cmf, cmf_descriptor::SECOND_SUM));
    put_digest(
        cmf + cmf_descriptor::DIGEST, cmf, cmf_descriptor::DIGEST,
        format == cmf_descriptor::LITE_FORMAT ? cmf_descriptor::LITE_DIGEST_SIZE : cmf_descriptor::FULL_DIGEST_SIZE);
    RUROZE_COMMON::update_signature_block(cmf, cmf + _4K_SIZE_, 0, {});
    if (room >= cmf_pointer_block::START + _4K_SIZE_) block_4k::seal(cmf + cmf_pointer_block::START);
}

// Checked before the hash chain, which repair rebuilds, so it is made for the mutant's blocks; the
// repair then makes it anew for the rebuilt ones. Zero stands for a section without one.
void reseal_section_hash(uint8_t* section, uint32_t length, size_t room) {
    if (get_dword(section + main_descriptor::SECTION_HASH) == 0) return;
    if (length <= main_section::DESCRIPTORS * _4K_SIZE_ || length > room) return;
    const uint32_t start = main_section::DESCRIPTORS * _4K_SIZE_;
    uint8_t digest[SECTION_HASH_DIGEST];
    put_digest(digest, section + start, length - start, SECTION_HASH_DIGEST);
    put_dword(section + main_descriptor::SECTION_HASH, get_dword(digest));
}

// The descriptor and signature seals of every section; returns whether a main section was met.
bool reseal_descriptors(uint8_t* data, size_t size) {
    bool main_sections = false;
    size_t offset = 0;
    while (offset + 2 * _4K_SIZE_ <= size) {
        uint8_t* section = data + offset;
        const uint32_t magic = get_dword(section);
        uint32_t length = 0;
        if (magic == section_magic::CMF) {
            length = get_dword(section + section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE);
            reseal_cmf(section, size - offset);
        } else if (magic == section_magic::DESCRIPTOR) {
            length = get_dword(section + section_descriptor::SIZE);
            reseal_section_hash(section, length, size - offset);
            block_4k::seal(section);
            RUROZE_COMMON::update_signature_block(section, section + _4K_SIZE_, 0, {});
            main_sections = true;
        } else {
            break;
        }
        if (length < 2 * _4K_SIZE_ || length % _4K_SIZE_ != 0) break;
        offset += length;
    }
    return main_sections;
}

// The analyser in repair mode rebuilds what the mutation broke of the hash chains and seals.
size_t repair(uint8_t* data, size_t size, size_t max_size) {
    const std::string path = scratch_file("mutant.rbf", data, size);
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    attempt([&] {
        for (const char* family : {"tolven", "riverstone"}) {
            try {
                RUROZE_BITSTREAM_ANALYZER analyzer(path, family, 1, true, false, true);
                analyzer.get_bitstream(blocks, true);
                return;
            } catch (const HOST_INTERNAL_ERROR&) {
            }
        }
    });
    size_t total = 0;
    for (const auto& block : blocks) total += block.size;
    if (blocks.empty() || total > max_size) return size;
    size_t at = 0;
    for (const auto& block : blocks) {
        std::memcpy(data + at, block.data, block.size);
        at += block.size;
    }
    return total;
}

// The digest of a changed block stands where the original's stood: in a hash block, an action or the
// main descriptor, always before the block. Going from the last block back, a block that a replacement
// changed has its own digest chased in turn.
void chase_digests(uint8_t* data, const uint8_t* before, size_t size) {
    size_t offset = 0;
    while (offset + 2 * _4K_SIZE_ <= size) {
        const uint8_t* original = before + offset;
        const uint32_t magic = get_dword(original);
        uint32_t length = 0;
        if (magic == section_magic::CMF) {
            length = get_dword(original + section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE);
        } else if (magic == section_magic::DESCRIPTOR) {
            length = get_dword(original + section_descriptor::SIZE);
        } else {
            return;
        }
        if (length < 2 * _4K_SIZE_ || length % _4K_SIZE_ != 0 || length > size - offset) return;
        if (magic == section_magic::DESCRIPTOR) {
            const bool sha384 = (get_dword(original + main_descriptor::SECTION_MODE_FLAGS_HASH_MODE) &
                                 main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_MASK) ==
                                main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_SHA384;
            const uint32_t width = sha384 ? 48 : 32;
            uint8_t* section = data + offset;
            for (uint32_t i = length / _4K_SIZE_ - 1; i >= main_section::FIRST_HASH_BLOCK; --i) {
                const size_t at = size_t{i} * _4K_SIZE_;
                if (std::memcmp(section + at, original + at, _4K_SIZE_) == 0) continue;
                uint8_t old_digest[48], new_digest[48];
                put_digest(old_digest, original + at, _4K_SIZE_, width);
                put_digest(new_digest, section + at, _4K_SIZE_, width);
                // Blocks of equal contents share a digest, which stands once for each of them in block order.
                uint32_t equal_before = 0;
                for (uint32_t j = main_section::FIRST_HASH_BLOCK; j < i; ++j)
                    if (std::memcmp(original + size_t{j} * _4K_SIZE_, original + at, _4K_SIZE_) == 0) ++equal_before;
                for (size_t p = 0; p + width <= length; ++p) {
                    if (std::memcmp(section + p, old_digest, width) != 0) continue;
                    if (equal_before-- == 0) {
                        std::memcpy(section + p, new_digest, width);
                        break;
                    }
                    p += width - 1;
                }
            }
        }
        offset += length;
    }
}

}  // namespace

size_t reseal_bitstream(uint8_t* data, size_t size, const uint8_t* before, size_t before_size, size_t max_size) {
    if (size == before_size) chase_digests(data, before, size);
    if (!reseal_descriptors(data, size)) return size;
    // Blocks that moved are beyond chasing; the analyser's repair rebuilds what it can.
    if (size == before_size) return size;
    return repair(data, size, max_size);
}

}  // namespace ruroze_fuzz
