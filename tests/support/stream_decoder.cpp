/*
 * Takes a bitstream apart block by block into sections, groups and sector records, and can replay
 * those records onto sector images. decode_bitstream finds the main sections and hands them to
 * read_main_section, which walks the blocks with three lists: digests still to be matched, routes
 * by block index, and announcements of data to come. Action blocks add announcements and data
 * blocks use them up; a completed sector group goes to decode_group, which rebuilds its two
 * streams and parses their records. Order matters throughout, because a block's meaning follows
 * from the blocks before it. Input that fails a check ends the decoding with an exception, not a
 * partial result.
 */
#include "support/stream_decoder.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstring>
#include <deque>
#include <stdexcept>

#include "host/fbgen/fbgen.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace ruroze_test {
namespace {

// Reads four bytes with the lowest first, so 17 00 00 00 in hex gives 23. The bound is checked
// here, which lets callers read fields at computed offsets without a check of their own.
uint32_t word(const std::vector<unsigned char>& b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("read past the end");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Bits count from the lowest of each byte: n = 10 is bit 2 of byte 1. at() throws when the byte
// lies past the end.
bool bit(const std::vector<unsigned char>& b, uint64_t n) {
    return (b.at(n / 8) >> (n % 8)) & 1;
}

void set_bit(std::vector<unsigned char>& b, uint64_t n, bool v) {
    if (v)
        b.at(n / 8) |= static_cast<unsigned char>(1u << (n % 8));
    else
        b.at(n / 8) &= static_cast<unsigned char>(~(1u << (n % 8)));
}

}  // namespace

// Finds the routing table by stepping over what precedes it, since the sides vary in length: a
// header, then as many thread set-ups and templates as the side's own counts say. The result is an
// offset that has not been compared with the descriptor's size, so readers of the table use at().
size_t sector_group_routing_table(const std::vector<unsigned char>& d) {
    namespace sg = sector_group_action;
    const bool encrypted = word(d, sg::AES_KEY_SELECT) != 0;
    size_t at = sg::SIDES;
    for (uint32_t side = 0; side < decompressor_side::COUNT; ++side) {
        const uint32_t threads = word(d, at + sg::SIDE_THREAD_COUNT), counts = word(d, at + sg::SIDE_TEMPLATE_COUNT);
        // One word packs two template counts, the plain ones in the low bits and the test ones
        // above them; both kinds take up room in the side.
        const uint32_t templates =
            (counts & sg::TEMPLATE_COUNT_MASK) + ((counts >> sg::TEST_TEMPLATE_SHIFT) & sg::TEMPLATE_COUNT_MASK);
        at +=
            sg::SIDE_HEADER_SIZE + uint64_t(threads) * sg::THREAD_SETUP_SIZE + uint64_t(templates) * sg::TEMPLATE_SIZE;
        // An IV follows a side's templates only if the action is encrypted and the side has
        // templates. Counting one for an empty side would shift the other offsets after it.
        if (encrypted && templates > 0) at += action_format::IV_SIZE;
    }
    return at;
}

namespace {

// The descriptor tells, chunk by chunk, which side's stream a data block continues.
void split_chunks(const std::vector<unsigned char>& d, const std::vector<std::vector<unsigned char>>& chunks,
                  std::vector<unsigned char> streams[2]) {
    // The second word must equal the descriptor's whole length, so one that was cut short or has
    // extra bytes is refused before its counts are used.
    if (word(d, 0) != 23 || word(d, 4) != d.size()) throw std::runtime_error("not a sector-group action");
    const uint32_t blocks = word(d, 8);
    if (blocks != chunks.size()) throw std::runtime_error("block count differs from the data");
    const size_t at = sector_group_routing_table(d);
    for (uint32_t i = 0; i < blocks; ++i) {
        // Block 10, for example, has its bit at position 2 of the table's second byte. A set bit
        // selects streams[1], a clear one streams[0], and blocks of one side are joined in arrival
        // order.
        const bool east = (d.at(at + i / 8) >> (i % 8)) & 1;
        streams[east].insert(streams[east].end(), chunks[i].begin(), chunks[i].end());
    }
}

// Checks a stream's 24-byte header and returns the records behind it, inflated if need be. The
// flags and the record count go out through the references. Bytes after the stated body are
// ignored, so a stream may end before its last block does.
std::vector<unsigned char> stream_records(const std::vector<unsigned char>& s, uint32_t& flags, uint32_t& count) {
    if (word(s, 0) != 0x54534246) throw std::runtime_error("not a stream");
    flags = word(s, 8);
    count = word(s, 12);
    const uint32_t body = word(s, 16), raw = word(s, 20);
    // The sum is made in 64 bits; in 32 bits a huge body length could wrap round and pass the
    // test.
    if (24 + uint64_t(body) > s.size()) throw std::runtime_error("stream body past the data");
    std::vector<unsigned char> out(s.begin() + 24, s.begin() + 24 + body);
    if (flags & 1) {
        std::vector<unsigned char> inflated(raw);
        // uncompress takes the buffer's capacity in size and leaves the number of bytes written
        // there, so a body that inflates to fewer than raw bytes is caught too.
        uLongf size = raw;
        if (uncompress(inflated.data(), &size, out.data(), body) != Z_OK || size != raw)
            throw std::runtime_error("stream does not inflate");
        out = std::move(inflated);
    }
    // This matters for a body stored without compression, whose length must already equal the raw
    // length.
    if (out.size() != raw) throw std::runtime_error("stream size mismatch");
    return out;
}

// Parses the record at the given offset and moves the offset to the next one. A record is a
// 40-byte header, 12 bytes for each range, the payload and, if flag bit 1 is set, a second payload
// of equal length.
DECODED_SECTOR record_at(const std::vector<unsigned char>& r, size_t& at) {
    if (word(r, at) != 0x52534246) throw std::runtime_error("not a record");
    const uint32_t size = word(r, at + 4);
    DECODED_SECTOR s;
    s.data_type = word(r, at + 8);
    // Both coordinates share a word: 0x00030005 is x = 5, y = 3.
    s.x = word(r, at + 12) & 0xFFFF;
    s.y = word(r, at + 12) >> 16;
    s.frame_bits = word(r, at + 16);
    s.frame_count = word(r, at + 20);
    const uint32_t ranges = word(r, at + 24), flags = word(r, at + 28);
    s.eram_blocks = flags & 1;
    s.data_bits = word(r, at + 32);
    // The header gives the payload in bits, rounded up here to whole bytes: 13 bits take 2 bytes.
    const uint32_t payload_bytes = (word(r, at + 36) + 7) / 8;
    size_t p = at + 40;
    for (uint32_t i = 0; i < ranges; ++i, p += 12) s.ranges.push_back({word(r, p), word(r, p + 4), word(r, p + 8)});
    if (p + payload_bytes * ((flags & 2) ? 2 : 1) > at + size) throw std::runtime_error("record payload too long");
    s.payload.assign(r.begin() + long(p), r.begin() + long(p + payload_bytes));
    if (flags & 2) s.second.assign(r.begin() + long(p + payload_bytes), r.begin() + long(p + 2 * payload_bytes));
    // The step is the record's stated size, not the bytes parsed, so spare bytes after the payload
    // are passed over.
    at += size;
    return s;
}

}  // namespace

// Decodes a complete, unencrypted sector group. The chunks must come in block order, as the
// routing table gives only the side of each and not its place in the stream.
DECODED_GROUP decode_group(const std::vector<unsigned char>& descriptor,
                           const std::vector<std::vector<unsigned char>>& chunks) {
    std::vector<unsigned char> streams[2];
    split_chunks(descriptor, chunks, streams);
    DECODED_GROUP group;
    for (int side = 0; side < 2; ++side) {
        // A side that received no blocks has no stream header to read, so its record list stays
        // empty.
        if (streams[side].empty()) continue;
        uint32_t count = 0;
        const auto records = stream_records(streams[side], group.side_flags[side], count);
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) group.sides[side].push_back(record_at(records, at));
        // The stated number of records must use up the stream exactly; left-over bytes mean that
        // the count or a record size disagrees with the data.
        if (at != records.size()) throw std::runtime_error("bytes after the last record");
    }
    return group;
}

// Returns the sector's image after one record. Without ranges the payload is the entire new image;
// with ranges it holds just the bits for the places they name, and the other bits keep their old
// values.
std::vector<unsigned char> apply_sector(const DECODED_SECTOR& s, std::vector<unsigned char> image) {
    if (s.ranges.empty()) return s.payload;
    image.resize((uint64_t(s.data_bits) + 7) / 8);
    // The payload position runs on across ranges, while the target position jumps to wherever a
    // range points.
    uint64_t from = 0;
    auto put = [&](uint64_t to, uint64_t count, uint32_t opcode) {
        for (uint64_t i = 0; i < count; ++i) {
            // The opcode is a four-entry truth table, indexed by the payload bit times two plus
            // the old image bit. Opcode 0xC therefore copies the payload, 0xE ORs it in, 0x8 ANDs
            // it and 0x6 XORs it. Since the old bit is an input, it has to be read before set_bit
            // replaces it.
            const unsigned index = (bit(s.payload, from + i) ? 2 : 0) + (bit(image, to + i) ? 1 : 0);
            set_bit(image, to + i, (opcode >> index) & 1);
        }
        from += count;
    };
    for (const auto& r : s.ranges) {
        if (!s.eram_blocks) {
            // Ranges include their last frame: frames 3 to 5 of 100 bits cover 300 bits from bit
            // 300.
            put(uint64_t(r.first) * s.frame_bits, uint64_t(r.last - r.first + 1) * s.frame_bits, r.opcode);
            continue;
        }
        // Here a range counts memory blocks of 512 rows by 40 bits, laid side by side across a
        // frame. With 80-bit frames there are two in a row, so block 3 starts at bit (1 * 512 + 0)
        // * 80 + 40 = 41000. The payload holds a block's 512 rows together before the next
        // block's, although they are scattered in the image.
        const uint32_t per_row = s.frame_bits / 40;
        for (uint32_t b = r.first; b <= r.last; ++b)
            for (uint32_t row = 0; row < 512; ++row)
                put((uint64_t(b / per_row) * 512 + row) * s.frame_bits + (b % per_row) * 40, 40, r.opcode);
    }
    return image;
}

namespace {

using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;

// Hashes the bytes in one call, giving 48 bytes for SHA-384 and 32 for SHA-256. The length check
// ties the buffer's size to the algorithm chosen.
BYTES digest_of(const unsigned char* data, size_t size, bool sha384) {
    BYTES out(sha384 ? 48 : 32);
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, sha384 ? EVP_sha384() : EVP_sha256(), nullptr) != 1 ||
        length != out.size())
        throw std::runtime_error("digest failed");
    return out;
}

uint32_t action_code(const char* name) {
    return get_enum_from_string("ACTION", name, false);
}

// Data blocks that an action announced and that have not all arrived yet.
struct ANNOUNCEMENT {
    uint32_t count = 0;
    // A group checks its blocks' routes one by one against routing; the other kinds expect the
    // single route in side.
    bool group = false;
    bool hps = false;
    bool encrypted = false;     // its data is ciphertext: counted and routed, not decoded
    uint32_t side = 0;          // the route of set-up or HPS data
    BYTES descriptor;           // a sector group's action
    std::vector<bool> routing;  // a sector group's: true where a block goes to DC1
    std::vector<BYTES> chunks;
    // Counts the arrived blocks of announcements other than groups; a group goes by the size of
    // chunks.
    uint32_t seen = 0;
    DECODED_HPS_DOWNLOAD download;  // an HPS download's ranges
    uint32_t ordinal = 0;           // among the section's announcing actions
};

// The HPS data is one zlib stream over the chunks; the last chunk is padded with zeros.
BYTES inflate_hps(const std::vector<BYTES>& chunks, uint64_t laid_out) {
    BYTES stream;
    for (const BYTES& chunk : chunks) stream.insert(stream.end(), chunk.begin(), chunk.end());
    // The spare byte exposes data longer than its ranges: such a stream fills it and then fails
    // the size test. It also keeps the buffer from being empty when the ranges add up to zero.
    BYTES out(laid_out + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflate");
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // The input and the output room are both complete, so one call has to reach the end of the
    // stream. Inflating stops there, which leaves the zero padding of the last chunk unread.
    const int status = inflate(&z, Z_FINISH);
    const uint64_t size = z.total_out;
    // The state is freed before the checks, so that a throw does not leak it.
    inflateEnd(&z);
    if (status != Z_STREAM_END || size != laid_out) throw std::runtime_error("HPS data does not inflate to its ranges");
    out.resize(size);
    return out;
}

// A block that starts with a FIXED action heads a firmware: the action's digests are those of the
// firmware's data blocks right after it, which come before the rest of the chain. The firmware's
// bytes are its own, so nothing else of the block is read.
bool read_firmware_head(const BYTES& block, size_t digest_size, std::deque<BYTES>& digests, uint32_t& firmware_blocks) {
    static const uint32_t FIXED = action_code("FIXED_ACTION");
    // On false the digests and the block count are untouched, and the caller can read the block as
    // ordinary actions.
    if (word(block, action_format::CODE) != FIXED) return false;
    const uint32_t count = word(block, fixed_action::DIGEST_COUNT);
    if (fixed_action::DIGESTS + uint64_t(count) * digest_size > block.size())
        throw std::runtime_error("firmware digests past the block");
    // Going backwards while pushing to the front keeps the order: with R waiting, D1 and then D0
    // go in, leaving D0, D1, R. The unsigned countdown also copes with a count of zero.
    for (uint32_t d = count; d-- > 0;) {
        const auto from = block.begin() + long(fixed_action::DIGESTS + d * digest_size);
        digests.emplace_front(from, from + long(digest_size));
    }
    firmware_blocks = count;
    return true;
}

// The actions of one CPU action block, each that announces data blocks queued in order.
void read_action_block(const BYTES& block, std::deque<ANNOUNCEMENT>& pending, uint32_t& announced) {
    static const uint32_t SECTOR_GROUP = action_code("SECTOR_GROUP_ACTION");
    static const uint32_t SETUP_DECOMP = action_code("SETUP_DECOMP_ACTION");
    static const uint32_t HPS_DOWNLOAD = action_code("HPS_DOWNLOAD_ACTION");
    static const uint32_t HASHES = action_code("HASHES_ACTION");
    static const uint32_t KEYS = action_code("KEYS_ACTION");
    static const uint32_t KEY_CHALLENGE = action_code("KEY_CHALLENGE_ACTION");
    size_t at = 0;
    while (at + action_format::HEADER_SIZE <= block.size()) {
        const uint32_t code = word(block, at + action_format::CODE);
        // Padding ends the actions; the loop at the end of the function then requires zeros from
        // this point to the end of the block.
        if (code == action_format::PADDING_CODE) break;
        const uint32_t size = word(block, at + action_format::SIZE);
        // An action must lie wholly inside its block, since the copy below takes size bytes and
        // the fields are read from that copy.
        if (!action_format::is_valid_size(size) || at + size > block.size())
            throw std::runtime_error("action crosses its block");
        // read_main_section picks out the hash blocks that are in their proper place, so a hash
        // action met here has broken the chain's order.
        if (code == HASHES) throw std::runtime_error("hash action outside a hash block");
        const BYTES action(block.begin() + long(at), block.begin() + long(at + size));
        ANNOUNCEMENT a;
        if (code == SECTOR_GROUP) {
            a.group = true;
            a.count = word(action, sector_group_action::BLOCK_COUNT);
            a.encrypted = word(action, sector_group_action::AES_KEY_SELECT) != 0;
            const size_t table = sector_group_routing_table(action);
            // The routes are unpacked now so that take_data_block can check each block as it
            // arrives, before the group is complete.
            for (uint32_t i = 0; i < a.count; ++i) a.routing.push_back((action.at(table + i / 8) >> (i % 8)) & 1);
            a.descriptor = action;
        } else if (code == SETUP_DECOMP) {
            a.count = word(action, setup_decomp_action::BLOCK_COUNT);
            a.side = word(action, setup_decomp_action::SIDE);
        } else if (code == HPS_DOWNLOAD) {
            a.count = word(action, hps_download_action::CHUNK_COUNT);
            a.side = FBGEN_BLOCK_ROUTING_FIFO0;
            a.hps = true;
            a.encrypted = word(action, hps_download_action::KEY_SELECT) != 0;
            // An encrypted download has its IV ahead of the ranges, which moves the range table by
            // that much.
            const size_t ranges_at = hps_download_action::RANGES + (a.encrypted ? hps_download_action::IV_SIZE : 0);
            const uint32_t ranges = word(action, hps_download_action::RANGE_COUNT);
            for (uint32_t r = 0; r < ranges; ++r) {
                const size_t range = ranges_at + size_t(r) * hps_download_action::RANGE_SIZE;
                a.download.ranges.emplace_back(word(action, range + hps_download_action::RANGE_ADDRESS),
                                               word(action, range + hps_download_action::RANGE_BYTES));
            }
        } else if (code == KEYS) {
            // The key block's keys follow in one block of the key channel.
            a.count = 1;
            a.side = FBGEN_BLOCK_ROUTING_TYPE2;
            a.encrypted = true;
        } else if (code == KEY_CHALLENGE) {
            a.count = 1;
            a.side = FBGEN_BLOCK_ROUTING_FIFO0;
            a.encrypted = true;
        }
        // An action without data is not queued. At the head of the queue it would claim the next
        // block, which belongs to a later action. It takes no ordinal either, so ordinals number
        // just the announcing actions.
        if (a.count > 0) {
            a.ordinal = announced++;
            pending.push_back(std::move(a));
        }
        at += size;
    }
    // This also covers a tail too short to hold an action header.
    for (; at < block.size(); ++at)
        if (block[at] != 0) throw std::runtime_error("bytes after the padding");
}

// A data block goes to the first announcement still waiting for blocks.
void take_data_block(const BYTES& block, uint32_t route, std::deque<ANNOUNCEMENT>& pending, DECODED_SECTION& out) {
    if (pending.empty()) throw std::runtime_error("a data block that no action announced");
    // The reference stays valid until pop_front, so whatever is kept from the announcement is
    // moved out first.
    ANNOUNCEMENT& a = pending.front();
    if (a.group) {
        const uint32_t i = uint32_t(a.chunks.size());
        if (route != (a.routing[i] ? FBGEN_BLOCK_ROUTING_FIFO1 : FBGEN_BLOCK_ROUTING_FIFO0))
            throw std::runtime_error("a group's data block routed to the other side");
        a.chunks.push_back(block);
        // The group is popped as soon as its last block arrives, which keeps the routing index
        // above within bounds.
        if (a.chunks.size() == a.count) {
            DECODED_GROUP group;
            // Ciphertext cannot be parsed into records, yet the group is still added, so the
            // groups in the result match the section's group actions in number and order.
            if (a.encrypted)
                group.encrypted = true;
            else
                group = decode_group(a.descriptor, a.chunks);
            out.groups.push_back(std::move(group));
            pending.pop_front();
        }
        return;
    }
    if (route != a.side) throw std::runtime_error("a set-up data block routed to the other side");
    // Set-up and key blocks are counted and checked for their route, but their bytes are not kept.
    if (a.hps) a.chunks.push_back(block);
    if (++a.seen < a.count) return;
    if (a.hps) {
        uint64_t laid_out = 0;
        // The sum of the range lengths is the size that the inflated data must have.
        for (const auto& range : a.download.ranges) laid_out += range.second;
        if (!a.encrypted) a.download.data = inflate_hps(a.chunks, laid_out);
        a.download.encrypted = a.encrypted;
        out.hps.push_back(std::move(a.download));
    }
    pending.pop_front();
}

// Walks one main section. Apart from the first hash block, whose digest the main descriptor holds,
// a block must match the digest at the front of the queue. Hash blocks refill that queue and
// extend the routes, and firmware heads put their own digests in front. The route, together with
// the state left by earlier blocks, then decides how a block is read. walked comes by value with
// its section number set; the other fields are filled in for each visit.
DECODED_SECTION read_main_section(const unsigned char* section, uint32_t size, WALKED_BLOCK walked,
                                  const BLOCK_VISITOR& visit) {
    // A section of its descriptors alone carries nothing, so it has no hash chain either.
    if (size % BLOCK != 0 || size < BLOCK * main_section::DESCRIPTORS) throw std::runtime_error("main section size");
    const uint32_t blocks = size / BLOCK;
    auto block_at = [&](uint32_t i) { return BYTES(section + uint64_t(i) * BLOCK, section + uint64_t(i + 1) * BLOCK); };
    DECODED_SECTION out;
    out.main_descriptor = block_at(0);
    const BYTES& md = out.main_descriptor;
    // The type ends at the first zero byte or at the field's full width, so a name that fills the
    // field needs no terminator.
    for (uint32_t i = 0; i < section_descriptor::TYPE_SIZE && md[section_descriptor::TYPE + i] != 0; ++i)
        out.type += char(md[section_descriptor::TYPE + i]);
    if (!block_4k::is_sealed(md.data()) || !block_4k::is_sealed(section + BLOCK))
        throw std::runtime_error("descriptor check word");
    // Leaving here skips the hash mode and the routes, and the visitor is not called.
    if (blocks == main_section::DESCRIPTORS) return out;
    const bool sha384 =
        (word(md, main_descriptor::SECTION_MODE_FLAGS_HASH_MODE) &
         main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_MASK) == main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_SHA384;
    const size_t digest_size = sha384 ? 48 : 32;

    // Routes by block index; the main descriptor gives the first hash block's and those of the blocks
    // right after it.
    std::vector<uint32_t> routes;
    const uint32_t route_word = word(md, main_descriptor_chain::ROUTE_WORD);
    if ((route_word & 3) != main_descriptor_chain::FIRST_HASH_BLOCK_ROUTE) throw std::runtime_error("first route");
    const uint32_t first = main_section::FIRST_HASH_BLOCK;
    // The lowest route in the word is that of the first hash block, hence i + 1. Routes are taken
    // just for blocks that exist, because the last check wants exactly one for each block after
    // the first hash block.
    for (uint32_t i = 0; i < main_descriptor_chain::MAX_ROUTES && first + 1 + i < blocks; ++i)
        routes.push_back((route_word >> (hash_block::ROUTE_BITS * (i + 1))) & 3);

    std::deque<ANNOUNCEMENT> pending;
    std::deque<BYTES> digests;     // those of the current hash block not yet matched
    uint32_t firmware_blocks = 0;  // of the firmware being read
    uint32_t announced = 0, firmware_heads = 0;
    auto show = [&](uint32_t index, uint32_t route, BLOCK_ROLE role, uint32_t owner, const BYTES& block) {
        if (!visit) return;
        walked.index = index;
        walked.route = route;
        walked.role = role;
        walked.owner = owner;
        // The pointer refers to the block of the current step, so a visitor that wants the bytes
        // later has to copy them.
        walked.bytes = &block;
        visit(walked);
    };
    const BYTES first_digest = BYTES(md.begin() + main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
                                     md.begin() + long(main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST + digest_size));
    for (uint32_t i = first; i < blocks; ++i) {
        const BYTES block = block_at(i);
        const BYTES own = digest_of(block.data(), block.size(), sha384);
        if (i > first && i - first - 1 >= routes.size()) throw std::runtime_error("a block without a route");
        // Routes start with the block after the first hash block: block first + 3 uses routes[2].
        const uint32_t route = i == first ? main_descriptor_chain::FIRST_HASH_BLOCK_ROUTE : routes[i - first - 1];
        // A later hash block is the one that the last digest of the one before it names.
        const bool hash_block =
            i == first || (firmware_blocks == 0 && digests.size() == 1 && route == FBGEN_BLOCK_ROUTING_TYPE1 &&
                           word(block, hash_block::CODE) == action_code("HASHES_ACTION"));
        if (i > first) {
            const bool chained = !digests.empty() && digests.front() == own;
            if (!chained) throw std::runtime_error("a block outside the hash chain");
            digests.pop_front();
        }
        if (hash_block) {
            if (i == first && own != first_digest) throw std::runtime_error("first hash block's digest");
            if (route != FBGEN_BLOCK_ROUTING_TYPE1 || !digests.empty())
                throw std::runtime_error("hash block out of place");
            const uint32_t count = word(block, hash_block::HASH_COUNT),
                           route_count = word(block, hash_block::ROUTE_COUNT);
            // The routes follow the digests and are rounded up to whole words, so a single route
            // still takes four bytes.
            const size_t route_at = hash_block::DIGESTS + count * digest_size;
            if (word(block, hash_block::ACTION_SIZE) !=
                route_at + 4 * ((route_count + hash_block::ROUTES_PER_WORD - 1) / hash_block::ROUTES_PER_WORD))
                throw std::runtime_error("hash block size");
            for (uint32_t d = 0; d < count; ++d) {
                const auto from = block.begin() + long(hash_block::DIGESTS + d * digest_size);
                digests.emplace_back(from, from + long(digest_size));
            }
            // These routes go behind those already known, and so belong to the blocks that follow
            // the ones routed so far.
            for (uint32_t r = 0; r < route_count; ++r)
                routes.push_back((block.at(route_at + r / hash_block::ROUTES_PER_BYTE) >>
                                  (hash_block::ROUTE_BITS * (r % hash_block::ROUTES_PER_BYTE))) &
                                 3);
            show(i, route, BLOCK_ROLE::HASH, 0, block);
            continue;
        }
        // Firmware is set aside before the route is looked at, or its bytes would be read as
        // actions or counted as announced data.
        if (firmware_blocks > 0) {
            if (route == FBGEN_BLOCK_ROUTING_TYPE2) throw std::runtime_error("firmware routed to the key channel");
            --firmware_blocks;
            ++out.firmware_blocks;
            // The head raised the counter when it was shown, so the firmware now being read is one
            // below it.
            show(i, route, BLOCK_ROLE::FIRMWARE_DATA, firmware_heads - 1, block);
            continue;
        }
        switch (route) {
            case FBGEN_BLOCK_ROUTING_FIFO0:
            case FBGEN_BLOCK_ROUTING_FIFO1:
            case FBGEN_BLOCK_ROUTING_TYPE2:
                if (pending.empty()) throw std::runtime_error("a data block that no action announced");
                // The visit comes first, because take_data_block may pop the announcement whose
                // ordinal is passed here.
                show(i, route, BLOCK_ROLE::DATA, pending.front().ordinal, block);
                take_data_block(block, route, pending, out);
                break;
            case FBGEN_BLOCK_ROUTING_TYPE1:
                if (read_firmware_head(block, digest_size, digests, firmware_blocks)) {
                    // The counter goes up even without a visitor, as arguments are evaluated
                    // before show returns early.
                    show(i, route, BLOCK_ROLE::FIRMWARE_HEAD, firmware_heads++, block);
                } else {
                    read_action_block(block, pending, announced);
                    show(i, route, BLOCK_ROLE::ACTIONS, 0, block);
                }
                break;
            default: throw std::runtime_error("a block of an unknown route");
        }
    }
    // The section has to end with nothing outstanding. A digest, announcement, firmware block or
    // route left over means that blocks are missing from its end.
    if (!digests.empty()) throw std::runtime_error("digests of blocks past the section");
    if (!pending.empty() || firmware_blocks > 0) throw std::runtime_error("announced data blocks missing");
    if (routes.size() != blocks - first - 1) throw std::runtime_error("routes of blocks past the section");
    return out;
}

}  // namespace

std::vector<DECODED_SECTION> decode_bitstream(const std::vector<unsigned char>& rbf) {
    return decode_bitstream(rbf, nullptr);
}

// Splits the bitstream into main sections, after a CMF section if it starts with one. The pointer
// block's section count is enforced in that case alone; otherwise sections are read until the data
// ends.
std::vector<DECODED_SECTION> decode_bitstream(const std::vector<unsigned char>& rbf, const BLOCK_VISITOR& visit) {
    std::vector<DECODED_SECTION> sections;
    uint64_t at = 0;
    int64_t remaining = -1;  // main sections still to come, as the CMF pointer block counts them
    if (rbf.size() >= 4 && word(rbf, 0) == section_magic::CMF) {
        at = word(rbf, section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE);
        remaining = word(rbf, cmf_pointer_block::ADDRESS_COUNT);
        if (at <= 2 * BLOCK || at % BLOCK != 0 || at > rbf.size()) throw std::runtime_error("CMF section size");
        if (!block_4k::is_sealed(rbf.data() + cmf_pointer_block::START)) throw std::runtime_error("CMF pointer block");
    }
    while (at < rbf.size()) {
        if (word(rbf, at) != section_magic::DESCRIPTOR) throw std::runtime_error("not a main section");
        const uint32_t size = word(rbf, at + section_descriptor::SIZE);
        // The offset is 64 bits wide, so adding the section's size cannot wrap round.
        if (at + size > rbf.size()) throw std::runtime_error("section past the end");
        WALKED_BLOCK walked;
        walked.section = uint32_t(sections.size());
        // A size of zero is refused in here, so the loop moves forward with each section.
        sections.push_back(read_main_section(rbf.data() + at, size, walked, visit));
        // Each signature descriptor counts the sections after its own.
        const uint32_t after = word(rbf, at + BLOCK + signature_descriptor::ADDRESS_COUNT);
        at += size;
        if (remaining < 0) continue;
        --remaining;
        // With three sections the descriptors must say 2, 1 and 0. A section beyond the count
        // takes remaining to -1, which no unsigned count equals.
        if (int64_t(after) != remaining) throw std::runtime_error("section count");
    }
    if (remaining > 0) throw std::runtime_error("sections missing");
    return sections;
}

// Lists the sectors group by group, side 0 before side 1. The pointers lead into the section,
// which must outlive them and stay unchanged.
std::vector<const DECODED_SECTOR*> sectors_of(const DECODED_SECTION& section) {
    std::vector<const DECODED_SECTOR*> sectors;
    for (const DECODED_GROUP& group : section.groups)
        for (const auto& side : group.sides)
            for (const DECODED_SECTOR& sector : side) sectors.push_back(&sector);
    return sectors;
}

// Replays the records onto the images in bitstream order, so a later record of a sector builds on
// the result of an earlier one. Decoding finishes before the first image is touched: a malformed
// bitstream changes none, whereas a record that fits no image throws after those before it were
// applied. The result counts records, not distinct sectors.
size_t apply_pr_bitstream(const std::vector<unsigned char>& rbf, SECTOR_IMAGES& images) {
    size_t applied = 0;
    for (const DECODED_SECTION& section : decode_bitstream(rbf))
        for (const DECODED_SECTOR* sector : sectors_of(section)) {
            const auto image = images.find({sector->data_type, sector->x, sector->y});
            if (image == images.end()) throw std::runtime_error("a record of a sector outside the image");
            // apply_sector would resize the image to the record's length, so a mismatch has to be
            // caught before the call.
            if (image->second.size() != (uint64_t(sector->data_bits) + 7) / 8)
                throw std::runtime_error("a record of another size than its sector's image");
            image->second = apply_sector(*sector, std::move(image->second));
            ++applied;
        }
    return applied;
}

}  // namespace ruroze_test
