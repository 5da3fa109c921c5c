#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Reads sector-group data back as docs/generator-stream.md describes it, independently of the
// generator's code: from the group descriptor and the group's 4 KB data blocks to each sector's bits.
namespace ruroze_test {

struct DECODED_RANGE {
    uint32_t first, last, opcode;
};

struct DECODED_SECTOR {
    uint32_t data_type = 0;
    uint32_t x = 0, y = 0;
    uint32_t frame_bits = 0, frame_count = 0, data_bits = 0;
    bool eram_blocks = false;
    std::vector<DECODED_RANGE> ranges;
    std::vector<unsigned char> payload;  // the named frames or blocks, or the whole data
    std::vector<unsigned char> second;   // empty unless the record has a second image
};

struct DECODED_GROUP {
    uint32_t side_flags[2] = {0, 0};
    std::vector<DECODED_SECTOR> sides[2];
    bool encrypted = false;  // its data is ciphertext, so no side is decoded
};

// Where a sector-group action's routing table starts: after both sides' thread set-ups, user and test
// templates and, when the action's key select is set, the vector of each side that has templates.
size_t sector_group_routing_table(const std::vector<unsigned char>& action);

// The chunks are the group's data blocks in order (4096 bytes each). Any fault throws.
DECODED_GROUP decode_group(const std::vector<unsigned char>& descriptor,
                           const std::vector<std::vector<unsigned char>>& chunks);

// A sector's whole data from a record without ranges; or, with ranges, the record applied to an image
// of the sector (each bit becomes opcode bit (2 * new + old)).
std::vector<unsigned char> apply_sector(const DECODED_SECTOR& sector, std::vector<unsigned char> image);

}  // namespace ruroze_test

namespace ruroze_test {

// The data of one HPS download: the ranges of the HPS's memory that it fills and the bytes laid out
// over them, inflated from the action's data blocks.
struct DECODED_HPS_DOWNLOAD {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // start address, size
    std::vector<unsigned char> data;                    // empty when encrypted
    bool encrypted = false;
};

// One main section of a finished bitstream, read back from its own bytes.
struct DECODED_SECTION {
    std::string type;                            // the descriptor's type text, "IO", "CORE", ...
    std::vector<unsigned char> main_descriptor;  // its 4 KB
    std::vector<DECODED_GROUP> groups;           // every sector group, in stream order
    std::vector<DECODED_HPS_DOWNLOAD> hps;       // every HPS download, in stream order
    uint32_t firmware_blocks = 0;                // fixed data blocks of firmware loads
};

// Walks a whole bitstream (the .rbf bytes): the CMF section first when there is one, then every main
// section by its descriptor's size, and in each the hash chain from the main descriptor through every
// hash block. Each block after the first hash block is told apart by its route: data blocks go to the
// action before them that announced them (set-up tables, HPS data, sector groups), and the fixed
// data of a firmware load follows the FIXED action that lists its digests; every sector group is
// decoded with decode_group and every HPS download inflated. In an encrypted section the key blocks
// and the key challenge announce their data blocks too, and encrypted data is counted and routed but
// not decoded. A block outside the chain, a wrong route,
// a count that does not add up or a digest that differs throws.
std::vector<DECODED_SECTION> decode_bitstream(const std::vector<unsigned char>& rbf);

// What a block after a main section's descriptors is, as decode_bitstream tells it apart.
enum class BLOCK_ROLE { HASH, ACTIONS, FIRMWARE_HEAD, FIRMWARE_DATA, DATA };

// One such block as the walk meets it. The owner of a data block is the ordinal, within its section,
// of the action that announced it (counting only actions that announce data blocks); that of a
// firmware data block the ordinal of the firmware head before it.
struct WALKED_BLOCK {
    uint32_t section = 0;
    uint32_t index = 0;  // within the section, the descriptors being 0 and 1
    uint32_t route = 0;
    BLOCK_ROLE role = BLOCK_ROLE::DATA;
    uint32_t owner = 0;
    const std::vector<unsigned char>* bytes = nullptr;
};
using BLOCK_VISITOR = std::function<void(const WALKED_BLOCK&)>;

// decode_bitstream, handing each block of the hash chains to visit in stream order.
std::vector<DECODED_SECTION> decode_bitstream(const std::vector<unsigned char>& rbf, const BLOCK_VISITOR& visit);

// Every sector record of a section in stream order: groups, DC0 before DC1, records.
std::vector<const DECODED_SECTOR*> sectors_of(const DECODED_SECTION& section);

// A device's sector images: the bits of each sector, by the records' data kind, x and y.
using SECTOR_IMAGES = std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<unsigned char>>;

// Applies a partial-reconfiguration bitstream to images: decodes it with decode_bitstream and applies
// every sector record with apply_sector, in stream order (sections, groups, DC0 before DC1, records),
// so that a later record works on what the earlier ones left. A record of a sector that the images do
// not hold, or of another size, throws. Returns the number of records applied.
size_t apply_pr_bitstream(const std::vector<unsigned char>& rbf, SECTOR_IMAGES& images);

}  // namespace ruroze_test
