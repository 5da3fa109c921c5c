#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/export.h"
#include "pgm/ruroze/frame/file_writer.h"
#include "ruroze/bitstream_format.h"

// The blocks' bytes as the pieces of a file, in order; they point into the blocks.
std::vector<RUROZE_FILE_PIECE> ruroze_file_pieces(const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream);

// write_rbf with bytes to follow the blocks (empty for none) and the way the file takes the place of
// what stands at the path.
void ruroze_write_rbf(std::string path, const std::vector<RUROZE_BITSTREAM_BLOCK>& bitstream,
                      const std::vector<unsigned char>& trailer, RUROZE_WRITE_MODE mode);

// The digest worker's body for one block: sets its hash_data to its SHA-384 when `sha384` is set,
// else its SHA-256. Returns null.
void* ruroze_bitstream_block_calculate_hash(void* block);

// Walks the actions of a FIXED unit after its digest table (the digest count at 12, digests of
// digest_size bytes from 24) to the unit's end, by the rules of any CPU action block: each action at
// least 8 bytes, whole words and inside the unit, and only zeros after the padding. The data blocks
// that the table counts are all the unit announces, so announcing actions are checked, not collected.
// A refusal names the rule, then place and the offset: "<rule> in <place>, offset 0x<offset>".
void ruroze_walk_fixed_unit(const unsigned char* unit, uint32_t unit_size, uint32_t digest_size,
                            const std::string& place);
