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

}  // namespace

size_t reseal_bitstream(uint8_t* data, size_t size, size_t max_size) {
    if (!reseal_descriptors(data, size)) return size;
    return repair(data, size, max_size);
}

}  // namespace ruroze_fuzz
