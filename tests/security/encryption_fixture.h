#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "pgm/ruroze/security/bitstream_encryption.h"

namespace ruroze_test {

// The configuration blocks of a sector group, in block order: DC0, DC1, DC0, DC0 unless given.
using GROUP_ORDER = std::vector<RUROZE_BISTREAM_BLOCK_TYPE>;
extern const GROUP_ORDER DEFAULT_GROUP_ORDER;

// A plain main section with one sector group of configuration blocks in that order, sealed and
// hash-chained by the block packer. With a data-info block it also lists its streams' lengths.
BYTES sector_group_section(bool data_info_block, const GROUP_ORDER& order = DEFAULT_GROUP_ORDER);
// Gives a main section's descriptor its head fields, hash-chains its blocks (main descriptor first,
// no hash blocks) as the block packer does, seals both descriptors and lays the section end to end;
// the blocks stay the caller's.
BYTES sealed_section(BLOCKS& blocks);
// The blocks of an image as the analyser reads them, without hash blocks; the caller frees them.
BLOCKS blocks_of(const BYTES& image);
// A data-info COMMENT block of these entry words (type byte, size above it) and block index, sealed.
RUROZE_BITSTREAM_BLOCK data_info_comment(const std::vector<uint32_t>& words, uint32_t index = 0);
// The data-info list of that section for a caller that hands it over.
std::vector<RUROZE_ENCRYPTION_DATA_INFO> sector_group_data_info(const GROUP_ORDER& order = DEFAULT_GROUP_ORDER);
// The configuration blocks of the section, in block order.
std::vector<BYTES> sector_group_data(const GROUP_ORDER& order = DEFAULT_GROUP_ORDER);

// The job over bytes in memory; the result laid end to end.
BYTES run_job(const BYTES& image, const std::string& key, uint32_t key_select, uint32_t ratio, uint8_t direction,
              std::vector<RUROZE_ENCRYPTION_DATA_INFO>* data_info);

// Whether any 64-byte window of a needle appears in the haystack.
bool contains_any_window(const BYTES& haystack, const BYTES& needle);

}  // namespace ruroze_test
