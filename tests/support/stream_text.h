#pragma once

#include <string>
#include <vector>

// A whole bitstream as text, for golden comparisons: the CMF section by its descriptor fields and
// digest, then every main section with its main descriptor field by field (named as the main
// descriptor's field table names them), its signature descriptor, and every block of its hash chain
// in stream order: hash blocks with their counts and routes, action blocks action by action with their
// fields (a sector group's descriptor side by side, thread by thread, and the sector records that its
// data decodes to), and data by the digest of each run of blocks that one action announced. The walk
// is decode_bitstream's, so any fault that it finds throws.
namespace ruroze_test {

std::string bitstream_text(const std::vector<unsigned char>& rbf);

}  // namespace ruroze_test
