#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pgm/ruroze/frame/block_format.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// Mutants of bitstream images get their checks made anew, so that the fuzzer reaches what lies behind
// them: the CMF descriptor's byte sums, CRC and digest, the 4 KB seals of descriptor and pointer blocks,
// the main descriptor's digest in its signature descriptor, the section hash and the digests of the hash
// chain: those of changed blocks are chased from the image before the mutation, and where blocks moved,
// the analyser's own repair rebuilds the chain.
namespace ruroze_fuzz {

// Reseals in place the sections that data holds, before being the image that the mutation started
// from; returns the image's size, which the repair may change but never beyond max_size.
size_t reseal_bitstream(uint8_t* data, size_t size, const uint8_t* before, size_t before_size, size_t max_size);

// The custom mutation of the targets that read bitstream images: the fuzzer's own mutation, mostly cut
// to whole 4 KB blocks, which every image has, then resealed. Inline, so that only the targets, which
// the fuzzer links, refer to its mutation.
inline size_t mutate_bitstream(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    const std::vector<uint8_t> before(data, data + size);
    size = LLVMFuzzerMutate(data, size, max_size);
    if (seed % 8 != 0 && size >= 2 * block_4k::_4K_SIZE_) size -= size % block_4k::_4K_SIZE_;
    return reseal_bitstream(data, size, before.data(), before.size(), max_size);
}

}  // namespace ruroze_fuzz
