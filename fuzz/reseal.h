#pragma once

#include <cstddef>
#include <cstdint>

// Mutants of bitstream images get their checks made anew, so that the fuzzer reaches what lies behind
// them: the CMF descriptor's byte sums, CRC and digest, the 4 KB seals of descriptor and pointer blocks,
// the main descriptor's digest in its signature descriptor, the section hash and the digests of the hash
// chain: those of changed blocks are chased from the image before the mutation, and where blocks moved,
// the analyser's own repair rebuilds the chain.
namespace ruroze_fuzz {

// Reseals in place the sections that data holds, before being the image that the mutation started
// from; returns the image's size, which the repair may change but never beyond max_size.
size_t reseal_bitstream(uint8_t* data, size_t size, const uint8_t* before, size_t before_size, size_t max_size);

}  // namespace ruroze_fuzz
