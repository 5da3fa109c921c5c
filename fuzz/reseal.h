#pragma once

#include <cstddef>
#include <cstdint>

// Mutants of bitstream images get their checks made anew, so that the fuzzer reaches what lies behind
// them: the CMF descriptor's byte sums, CRC and digest, the 4 KB seals of descriptor and pointer blocks,
// the main descriptor's digest in its signature descriptor and, through the analyser's own repair, the
// hash chain of each main section.
namespace ruroze_fuzz {

// Reseals in place the sections that data holds; returns the image's size, which the repair may
// change but never beyond max_size.
size_t reseal_bitstream(uint8_t* data, size_t size, size_t max_size);

}  // namespace ruroze_fuzz
