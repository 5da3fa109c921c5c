/*
 * Renders a finished bitstream as indented text that can be compared between runs, writing
 * <random> where keys, vectors, ciphertext or digests over them would stand. bitstream_text first
 * has decode_bitstream walk the bytes, keeps a copy of each block visited, and then prints section
 * by section: the two descriptors, then the blocks in walk order. Action blocks are split into
 * actions whose payloads go to a printer chosen by action name, while data blocks that follow each
 * other are merged into runs shown by digest. SECTION_STATE links the two: action blocks fill it,
 * and data runs and decoded groups are matched through its counters, so blocks have to be printed
 * in the order they were visited.
 */
#include "support/stream_text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string_view>

#include "h/npcf_ob_data_type.h"
#include "host/fbgen/fbgen.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/security/bitstream_encryption.h"
#include "support/stream_decoder.h"

namespace ruroze_test {
namespace {

using BYTES = std::vector<unsigned char>;
constexpr uint32_t BLOCK = block_4k::_4K_SIZE_;
constexpr size_t HEX_BYTES_PER_LINE = 32;
// Eight words are 32 bytes, so word dumps and hex dumps both advance by 0x20 a line.
constexpr size_t WORDS_PER_LINE = 8;
constexpr size_t SHOWN_DIGEST_BYTES = 16;  // enough to tell any two runs apart
// What differs from run to run by nature: keys, vectors, ciphertext and whatever digests them.
constexpr const char* RANDOM = "<random>";

// Built byte by byte, so the host's byte order and the alignment of b do not matter: bytes 78 56
// 34 12 give 0x12345678. There is no bounds check here; the overload below makes it for vectors.
uint32_t word(const unsigned char* b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The printers read their fields through this overload, so an action too short for its layout ends
// the dump with an exception instead of yielding bytes from beyond it.
uint32_t word(const BYTES& b, size_t at) {
    if (at + 4 > b.size()) throw std::runtime_error("read past the end");
    return word(b.data(), at);
}

// Little-endian as well; at() makes a read past the end throw std::out_of_range.
uint32_t u16(const BYTES& a, size_t at) {
    return uint32_t(a.at(at)) | uint32_t(a.at(at + 1)) << 8;
}
std::string u16_at(const BYTES& a, size_t at) {
    return std::to_string(u16(a, at));
}

// The longest text is 0x, sixteen digits and the terminator, 19 characters, which fits the buffer.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string hex_bytes(const unsigned char* b, size_t size) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        text += DIGITS[b[i] >> 4];
        text += DIGITS[b[i] & 0xF];
    }
    return text;
}

// Padded to eight digits so that the columns of a word dump line up; hex() above is for single
// values and does not pad.
std::string word_text(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// The leading bytes of a SHA-256, as hex.
std::string digest_text(const BYTES& data) {
    unsigned char digest[32];
    unsigned int length = 0;
    // EVP_Digest returns 1 on success. It writes all 32 bytes of the SHA-256, of which the text
    // keeps the first 16, as 32 hex digits.
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("digest failed");
    return "sha256 " + hex_bytes(digest, SHOWN_DIGEST_BYTES);
}

// Takes the route as the walk reports it. Whatever is not one of the three named routes is printed
// as KEY.
const char* route_name(uint32_t route) {
    switch (route) {
        case FBGEN_BLOCK_ROUTING_FIFO0: return "DC0";
        case FBGEN_BLOCK_ROUTING_FIFO1: return "DC1";
        case FBGEN_BLOCK_ROUTING_TYPE1: return "CPU";
        default: return "KEY";
    }
}

// Collects the whole output in one string. The other methods go through line(), so each entry ends
// in a newline and is indented by two spaces a level.
class TEXT {
public:
    void line(int indent, const std::string& text) {
        m_text.append(size_t(indent) * 2, ' ');
        m_text += text;
        m_text += '\n';
    }
    // Bytes in hex lines of their offset; all zero, a single line that says so.
    void bytes(int indent, const std::string& name, const unsigned char* b, size_t size) {
        // After the loop, used is the length without trailing zeros. A 40-byte field whose last
        // nonzero byte is at offset 5 has used = 6 and prints a heading with "zero after 6" and
        // one line of six bytes.
        size_t used = size;
        while (used > 0 && b[used - 1] == 0) --used;
        // A size of 0 ends here too, as zero (0 bytes).
        if (used == 0) return line(indent, name + " = zero (" + std::to_string(size) + " bytes)");
        // A field short enough for one line is printed in full, trailing zeros included, so its
        // width stays visible without a size.
        if (used <= HEX_BYTES_PER_LINE && size <= HEX_BYTES_PER_LINE)
            return line(indent, name + " = " + hex_bytes(b, size));
        line(indent, name + " (" + std::to_string(size) + " bytes, zero after " + std::to_string(used) + "):");
        for (size_t at = 0; at < used; at += HEX_BYTES_PER_LINE)
            line(indent + 1, "+" + hex(at) + " " + hex_bytes(b + at, std::min(HEX_BYTES_PER_LINE, used - at)));
    }
    // Words from a byte offset, a few a line, each line led by its offset.
    void words(int indent, const BYTES& b, size_t from, size_t to) {
        // Takes whole words only and prints nothing when from is at or past to, so printers can
        // pass the rest of an action without checking that there is one. Ten words from 0x20 give
        // a line +0x20 with eight and a line +0x40 with two.
        for (size_t at = from; at + 4 <= to; at += 4 * WORDS_PER_LINE) {
            std::string text = "+" + hex(at);
            for (size_t w = at; w + 4 <= std::min(to, at + 4 * WORDS_PER_LINE); w += 4)
                text += " " + word_text(word(b, w));
            line(indent, text);
        }
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// A field of a descriptor, as bits little-endian; wider fields as bytes.
uint64_t bits_of(const unsigned char* b, uint32_t first, uint32_t width) {
    // Bit 0 is the lowest bit of byte 0. With first = 12 and width = 8, the high half of byte 1
    // becomes the low four bits of the result and the low half of byte 2 the high four. The width
    // may be at most 64, which the caller checks before it comes here.
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value |= uint64_t((b[(first + i) / 8] >> ((first + i) % 8)) & 1) << i;
    return value;
}

// A nonzero key select in the main descriptor marks the section as encrypted. Both descriptor
// printers depend on this one test to decide what to replace with <random>.
bool is_encrypted(const BYTES& md) {
    return word(md, encryption_descriptor::KEY_SELECT) != 0;
}

// The key area of an encrypted section: its words are the layout's, its keys and vectors random.
void key_area_text(TEXT& out, const BYTES& md) {
    namespace ed = encryption_descriptor;
    const uint32_t start = u16(md, ed::KX_MAIN_DESCRIPTOR_AES_INTERMEDIATE_KEY_OFFSET);
    out.line(2, "KEY_AREA: KEY_SELECT = " + hex(word(md, ed::KEY_SELECT)) + ", KEY_OFFSET = " + hex(start) +
                    ", INTERMEDIATE_KEYS = " + std::to_string(u16(md, ed::INTERMEDIATE_KEY_COUNT)) + ", keys " +
                    RANDOM);
}

// Prints the named fields in the order of their position, then whatever nonzero bits no field
// accounts for, so that a change anywhere in the 4 KB shows up unless it falls in a part printed
// as <random> or left out of the key area's line.
void main_descriptor_text(TEXT& out, const BYTES& md) {
    // Fields that take a digest or check of ciphertext, and the key area, differ from run to run.
    static const std::string_view DIGESTS[] = {"SECTION_HASH", "FIRST_HASH_BLOCK_DIGEST", "SECTION_CRC32"};
    const bool encrypted = is_encrypted(md);
    out.line(1, std::string("main descriptor") + (encrypted ? " of an encrypted section" : ""));
    std::vector<NPCF_OB_FIELD> fields(std::begin(npcf_ob::FIELDS), std::end(npcf_ob::FIELDS));
    // The table is copied so that it can be sorted by position. The sort is stable, so fields that
    // start at the same bit keep their table order and the text stays the same from run to run.
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.bit < b.bit; });
    std::vector<unsigned char> covered(BLOCK, 0);  // the bits of each byte that a field names
    for (const NPCF_OB_FIELD& f : fields) {
        // Marked before the choice of how to print, so that fields shown as <random> count as
        // named and their bytes are not reported as stray below.
        for (uint32_t i = f.bit; i < f.bit + f.width; ++i) covered[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
        if (encrypted && std::find(std::begin(DIGESTS), std::end(DIGESTS), f.name) != std::end(DIGESTS)) {
            out.line(2, std::string(f.name) + " = " + RANDOM);
        } else if (encrypted && f.name == "KEY_AREA") {
            key_area_text(out, md);
        } else if (f.width <= 64) {
            out.line(2, std::string(f.name) + " = " + hex(bits_of(md.data(), f.bit, f.width)));
        } else {
            // Wide fields are taken as whole bytes, so they have to start and end on a byte
            // boundary: 384 bits at bit 4096 are the 48 bytes from offset 512.
            out.bytes(2, std::string(f.name), md.data() + f.bit / 8, f.width / 8);
        }
    }
    // Whatever the table does not name must be zero; a stray byte is shown where it stands.
    for (size_t at = 0; at < BLOCK; ++at) {
        // Keeps the set bits that no field covers: a byte 0x13 whose low four bits are named
        // leaves 0x10.
        const unsigned stray = md[at] & ~covered[at] & 0xFF;
        if (stray != 0) out.line(2, "bits outside the fields at +" + hex(at) + " = " + hex(stray));
    }
}

// Takes encrypted from the main descriptor, since the choice to hide DIGEST cannot be made from
// this block alone.
void signature_descriptor_text(TEXT& out, const BYTES& sd, bool encrypted) {
    out.line(1, "signature descriptor");
    if (encrypted)
        out.line(2, std::string("DIGEST = ") + RANDOM);
    else
        out.bytes(2, "DIGEST", sd.data() + signature_descriptor::DIGEST, signature_descriptor::DIGEST_SIZE);
    out.line(2, "ADDRESS_COUNT = " + hex(word(sd, signature_descriptor::ADDRESS_COUNT)));
    const size_t after_digest = signature_descriptor::DIGEST + signature_descriptor::DIGEST_SIZE;
    // A signature is recognised by content: one nonzero byte between the digest and ADDRESS_COUNT
    // is enough.
    const bool is_signed =
        std::any_of(sd.begin() + long(after_digest), sd.begin() + long(signature_descriptor::ADDRESS_COUNT),
                    [](auto b) { return b != 0; });
    if (is_signed) {
        // The chain table's offsets and counts are the layout's; keys and signatures are random.
        out.bytes(2, "BEFORE_CHAINS", sd.data() + after_digest, signature_chains::TABLE - after_digest);
        std::string table = "CHAIN_TABLE =";
        for (uint32_t at = signature_chains::TABLE; at < signature_chains::AREA; at += 4)
            table += " " + hex(word(sd, at));
        out.line(2, table);
        out.line(2, std::string("CHAINS = ") + RANDOM);
    } else {
        // Reached only when this whole stretch is zero, so it prints as the single "zero" line.
        out.bytes(2, "CHAINS", sd.data() + after_digest, signature_descriptor::ADDRESS_COUNT - after_digest);
    }
    // The rest of the block between the ADDRESS_COUNT word, four bytes long, and the CRC, so that
    // nonzero bytes there are not passed over.
    out.bytes(2, "TAIL", sd.data() + signature_descriptor::ADDRESS_COUNT + 4,
              block_4k::CRC - signature_descriptor::ADDRESS_COUNT - 4);
    // Signing alone is enough to hide the CRC, whereas DIGEST stays visible in a section that is
    // signed but not encrypted.
    out.line(2, "CRC = " + (encrypted || is_signed ? std::string(RANDOM) : hex(word(sd, block_4k::CRC))));
}

// Shows the counts and the routes but not the digests themselves. The digest size has to come from
// the section's hash mode, because the routes are packed right behind the digests.
void hash_block_text(TEXT& out, const WALKED_BLOCK& b, size_t digest_size) {
    const BYTES& block = *b.bytes;
    const uint32_t count = word(block, hash_block::HASH_COUNT), routes = word(block, hash_block::ROUTE_COUNT);
    out.line(1, "block " + std::to_string(b.index) + " hash: " + std::to_string(count) + " digests, " +
                    std::to_string(routes) + " routes");
    // With three digests of 48 bytes the routes start 144 bytes after DIGESTS; with 32-byte
    // digests it would be 96. A wrong size would read digest bytes as routes.
    const size_t at = hash_block::DIGESTS + count * digest_size;
    std::string text;
    for (uint32_t r = 0; r < routes; ++r) {
        // Routes are packed several to a byte, the lowest bits first, and each becomes one digit
        // from 0 to 3.
        text += char('0' + ((block.at(at + r / hash_block::ROUTES_PER_BYTE) >>
                             (hash_block::ROUTE_BITS * (r % hash_block::ROUTES_PER_BYTE))) &
                            3));
        // Writes out a full line or the last partial one: 70 routes give a line of 64 and a line
        // of 6, and no routes give no line.
        if (text.size() == 64 || r + 1 == routes) {
            out.line(2, "routes " + text);
            text.clear();
        }
    }
}

// The sector records that one group's data decodes to.
void group_records_text(TEXT& out, const DECODED_GROUP& group) {
    for (int side = 0; side < 2; ++side) {
        // A side without records is left out altogether, its stream flags included.
        if (group.sides[side].empty()) continue;
        out.line(3, "decoded DC" + std::to_string(side) + ": stream flags " + hex(group.side_flags[side]) + ", " +
                        std::to_string(group.sides[side].size()) + " records");
        for (const DECODED_SECTOR& s : group.sides[side]) {
            std::string text = "record type " + std::to_string(s.data_type) + " x " + std::to_string(s.x) + " y " +
                               std::to_string(s.y) + " frame_bits " + std::to_string(s.frame_bits) + " frames " +
                               std::to_string(s.frame_count) + " data_bits " + std::to_string(s.data_bits) +
                               (s.eram_blocks ? " eram_blocks" : "");
            if (!s.ranges.empty()) {
                text += " ranges";
                for (const auto& r : s.ranges)
                    text += " " + std::to_string(r.first) + "-" + std::to_string(r.last) + ":" + hex(r.opcode);
            }
            // The data is shown by digest only, which keeps each record on one line however large
            // the sector is.
            text += " payload " + digest_text(s.payload);
            if (!s.second.empty()) text += " second " + digest_text(s.second);
            out.line(4, text);
        }
    }
}

// Walks the action from front to back with a running offset, because the parts have no fixed
// place: the thread and template counts of DC0 decide where DC1 starts, and both sides decide
// where the routing table starts. group is the decoded form of the same action and may be null.
void sector_group_text(TEXT& out, const BYTES& a, const DECODED_GROUP* group) {
    namespace sg = sector_group_action;
    // This key select belongs to the action, not to the section; it decides whether vectors stand
    // in the action.
    const bool encrypted = word(a, sg::AES_KEY_SELECT) != 0;
    out.line(3, "BLOCK_COUNT = " + std::to_string(word(a, sg::BLOCK_COUNT)) + ", FLAGS = " + hex(word(a, sg::FLAGS)) +
                    ", DATA_TYPE = " + std::to_string(word(a, sg::DATA_TYPE)) +
                    ", AES_KEY_SELECT = " + hex(word(a, sg::AES_KEY_SELECT)));
    size_t at = sg::SIDES;
    for (uint32_t side = 0; side < decompressor_side::COUNT; ++side) {
        const uint32_t threads = word(a, at + sg::SIDE_THREAD_COUNT), counts = word(a, at + sg::SIDE_TEMPLATE_COUNT);
        // One word holds two counts, the user templates in its low bits and the test templates
        // from TEST_TEMPLATE_SHIFT up. Both kinds have the same size, so their sum is enough to
        // step over them.
        const uint32_t templates =
            (counts & sg::TEMPLATE_COUNT_MASK) + ((counts >> sg::TEST_TEMPLATE_SHIFT) & sg::TEMPLATE_COUNT_MASK);
        out.line(3, "DC" + std::to_string(side) + ": threads " + std::to_string(threads) + ", template counts " +
                        hex(counts) + ", 2D row info " + hex(word(a, at + sg::SIDE_2D_ROW_INFO)));
        at += sg::SIDE_HEADER_SIZE;
        for (uint32_t t = 0; t < threads; ++t, at += sg::THREAD_SETUP_SIZE) {
            std::string text = "thread " + std::to_string(t) + ":";
            for (size_t w = 0; w < sg::THREAD_SETUP_SIZE; w += 4) text += " " + word_text(word(a, at + w));
            out.line(4, text);
        }
        // The user templates, then the test ones.
        for (uint32_t t = 0; t < templates; ++t, at += sg::TEMPLATE_SIZE) {
            std::string text = "template " + std::to_string(t) + ":";
            for (size_t w = 0; w < sg::TEMPLATE_SIZE; w += 4) text += " " + word_text(word(a, at + w));
            out.line(4, text);
        }
        // The vector is there only for a side that has templates. Skipping it for a side without
        // them would shift everything that follows.
        if (templates > 0 && encrypted) {
            out.line(4, std::string("iv ") + RANDOM);
            at += action_format::IV_SIZE;
        }
    }
    // Compares the offset reached here with the one the decoder works out from the same action. On
    // a mismatch the bits read next would be no routing table, so the dump stops.
    if (at != sector_group_routing_table(a))
        throw std::runtime_error("the group's routing table is not where the walk says");
    std::string routing;
    // One bit for each data block, the lowest bit of each byte first: a byte 0x05 prints as
    // 10100000, sending blocks 0 and 2 the other way from the rest.
    for (uint32_t i = 0; i < word(a, sg::BLOCK_COUNT); ++i) routing += char('0' + ((a.at(at + i / 8) >> (i % 8)) & 1));
    for (size_t r = 0; r < routing.size(); r += 64) out.line(3, "routing " + routing.substr(r, 64));
    // The table takes up whole words, so the division rounds up: one block already needs a full
    // word, and no blocks need none. Words after the table are printed raw.
    const size_t table_end = at + (word(a, sg::BLOCK_COUNT) + sg::ROUTING_BLOCKS_PER_WORD - 1) /
                                      sg::ROUTING_BLOCKS_PER_WORD * action_format::WORD_SIZE;
    if (table_end < a.size()) out.words(3, a, table_end, a.size());
    // Without a decoded group the action's own fields have still been printed; only the records
    // are missing.
    if (group == nullptr) return;
    if (group->encrypted)
        out.line(3, "decoded: encrypted");
    else
        group_records_text(out, *group);
}

uint32_t action_code(const char* name) {
    return get_enum_from_string("ACTION", name, false);
}

// Whether an action announces data blocks, which the text names by the action's ordinal, and whether
// those blocks are ciphertext or keys.
struct ANNOUNCED {
    bool blocks = false;
    // Read only when blocks is set; an action that announces nothing leaves no entry in
    // SECTION_STATE::random.
    bool random = false;
};
// Decides which actions receive an ordinal, so it has to agree with the way the walk numbers the
// owners of data blocks. An action whose block count is zero announces nothing and takes no
// number; counting it would attach each later run in the section to the wrong action.
ANNOUNCED announced_by(uint32_t code, const BYTES& a) {
    static const uint32_t SECTOR_GROUP = action_code("SECTOR_GROUP_ACTION");
    static const uint32_t SETUP_DECOMP = action_code("SETUP_DECOMP_ACTION");
    static const uint32_t HPS_DOWNLOAD = action_code("HPS_DOWNLOAD_ACTION");
    static const uint32_t KEYS = action_code("KEYS_ACTION");
    static const uint32_t KEY_CHALLENGE = action_code("KEY_CHALLENGE_ACTION");
    if (code == SECTOR_GROUP)
        return {word(a, sector_group_action::BLOCK_COUNT) > 0, word(a, sector_group_action::AES_KEY_SELECT) != 0};
    if (code == SETUP_DECOMP)
        return {word(a, setup_decomp_action::BLOCK_COUNT) > 0, word(a, setup_decomp_action::AES_KEY_SELECT) != 0};
    if (code == HPS_DOWNLOAD)
        return {word(a, hps_download_action::CHUNK_COUNT) > 0, word(a, hps_download_action::KEY_SELECT) != 0};
    // Announced without looking at a count, and treated as random whatever the action holds.
    if (code == KEYS || code == KEY_CHALLENGE) return {true, true};
    return {};
}

std::string name_of(const char* category, uint32_t code) {
    return get_string_from_enum(category, code, true, "");
}

// Cuts the x and y coordinates out of a word and prints them as (x,y). Packet headers and the
// address lists of other actions keep them at the same shifts, so this serves both.
std::string cnoc_text(uint32_t address_word) {
    return "(" + std::to_string((address_word >> cnoc_send_action::HDR0_CNOC_X_SHIFT) & cnoc_send_action::CNOC_MASK) +
           "," + std::to_string((address_word >> cnoc_send_action::HDR0_CNOC_Y_SHIFT) & cnoc_send_action::CNOC_MASK) +
           ")";
}

// The payload of each kind of action, field by field; what a layout does not name is shown as words.
using PAYLOAD_TEXT = void (*)(TEXT& out, const BYTES& a);

// Shared by the action kinds whose payload is a single value; the action's name on the line above
// tells them apart.
void one_word_text(TEXT& out, const BYTES& a) {
    out.line(3, "VALUE = " + hex(word(a, one_word_action::VALUE)));
    // Prints nothing when the action ends where its layout does. If it is longer, the extra words
    // appear instead of being dropped; the other payload printers end the same way where their
    // layout has a fixed end.
    out.words(3, a, one_word_action::SIZE, a.size());
}

void config_pin_text(TEXT& out, const BYTES& a) {
    const uint32_t role = u16(a, config_pin_action::ROLE), state = u16(a, config_pin_action::STATE);
    out.line(3, "ROLE = " + name_of("PIN_ROLE", role) + ", STATE = " + name_of("PIN_STATE", state));
    out.words(3, a, config_pin_action::SIZE, a.size());
}

// hdr0 to hdr2 lead the packet; hdr3 and the data words follow and are shown as words.
void cnoc_send_text(TEXT& out, const BYTES& a) {
    namespace cs = cnoc_send_action;
    out.line(3, "DIRECTION = " + hex(word(a, cs::DIRECTION)) + ", SYNC_AFTER = " + hex(word(a, cs::SYNC_AFTER)));
    // A packet too short to hold its three header words is dumped raw, since the field reads below
    // would run past the end and throw.
    if (a.size() < cs::WORDS + cs::COMMAND_HEADER_WORDS * 4) return out.words(3, a, cs::WORDS, a.size());
    const uint32_t hdr0 = word(a, cs::WORDS), hdr1 = word(a, cs::WORDS + 4);
    // Bits of hdr1 outside its fields, shown only when set.
    const uint32_t stray = hdr1 & ~((0x7U << cs::HDR1_ADDR_REG_SHIFT) |
                                    ((cs::HDR1_TLEN_LIMIT - 1) << cs::HDR1_TLEN_SHIFT) | (cs::HDR1_FORMAT_LIMIT - 1));
    // Each field is shifted down and masked. The LIMIT constants less one serve as masks, which
    // works only while they are powers of two.
    out.line(3, "hdr0 " + cnoc_text(hdr0) + " " + name_of("IPC_MESSAGE", (hdr0 >> cs::HDR0_MESSAGE_SHIFT) & 0xF) +
                    " info " + hex((hdr0 >> cs::HDR0_INFO_SHIFT) & cs::HDR0_INFO_MASK) + " from " +
                    name_of("IPC_SOURCE", hdr0 & 0xF) + ", hdr1 addr_reg " +
                    std::to_string((hdr1 >> cs::HDR1_ADDR_REG_SHIFT) & 0x7) + " tlen " +
                    std::to_string((hdr1 >> cs::HDR1_TLEN_SHIFT) & (cs::HDR1_TLEN_LIMIT - 1)) + " " +
                    name_of("IPC_FORMAT", hdr1 & (cs::HDR1_FORMAT_LIMIT - 1)) +
                    (stray != 0 ? " stray " + hex(stray) : "") + ", hdr2 " + hex(word(a, cs::WORDS + 8)));
    out.words(3, a, cs::WORDS + cs::COMMAND_HEADER_WORDS * 4, a.size());
}

// The nodes of each direction on one line.
void casting_text(TEXT& out, const BYTES& a) {
    // Indexed by d below, so these names must stay in the order in which the counts are stored.
    static const char* const DIRECTIONS[] = {"WEST", "EAST", "TEST_WEST", "TEST_EAST"};
    size_t at = casting_action::ADDRESSES;
    std::string text;
    for (uint32_t d = 0; d < casting_action::DIRECTIONS; ++d) {
        // The counts stand side by side, while the addresses form one list shared by the
        // directions, and at carries on from one to the next. Counts of 2, 1, 0 and 0 give the
        // first two addresses to WEST, the third to EAST, and print the test directions as empty
        // brackets.
        const uint32_t count = u16(a, casting_action::WEST_COUNT + d * casting_action::COUNT_SIZE);
        text += std::string(d == 0 ? "" : " ") + DIRECTIONS[d] + " [";
        // Also stops at the end of the action, so a count larger than the list gives a shorter
        // line and not an exception.
        for (uint32_t i = 0; i < count && at + 4 <= a.size(); ++i, at += 4) {
            const uint32_t address = word(a, at);
            text += (i == 0 ? "" : " ") + cnoc_text(address);
            // The low 20 bits are not part of the printed coordinates; they are added only when
            // set, as in (3,4)+0x10.
            if ((address & 0xFFFFF) != 0) text += "+" + hex(address & 0xFFFFF);
        }
        text += "]";
    }
    out.line(3, text);
    out.words(3, a, at, a.size());
}

void config_tnm_esram_text(TEXT& out, const BYTES& a) {
    namespace ce = config_tnm_esram_action;
    out.line(3, "RESERVED = " + u16_at(a, ce::RESERVED) + ", BITSIZE = " + u16_at(a, ce::BITSIZE) + ", cnoc " +
                    cnoc_text(word(a, ce::ADDRESS)) + ", low bits " + hex(word(a, ce::ADDRESS) & 0xFFFFF));
    out.words(3, a, ce::DATA, a.size());
}

void setup_libraries_text(TEXT& out, const BYTES& a) {
    namespace sl = setup_libraries_action;
    std::string text = "SIDE = " + std::to_string(word(a, sl::SIDE)) + ", libraries";
    // Each of these words holds two libraries, printed low half first to keep them in number
    // order; the fifth has a word of its own.
    for (const uint32_t at : {sl::LIBRARIES_0_1, sl::LIBRARIES_2_3})
        text += " " + hex(word(a, at) & 0xFFFF) + " " + hex(word(a, at) >> sl::HIGH_HALF_SHIFT);
    out.line(3, text + " " + hex(word(a, sl::LIBRARY_4)));
    // The two predict words are optional, and only the action's size tells whether they are there.
    // The dump of remaining words has to start after them in that case, hence the same test below.
    if (a.size() >= sl::SIZE_WITH_PREDICT)
        out.line(3, "PREDICT = " + hex(word(a, sl::PREDICT_0)) + " " + hex(word(a, sl::PREDICT_1)));
    out.words(3, a, a.size() >= sl::SIZE_WITH_PREDICT ? sl::SIZE_WITH_PREDICT : sl::SIZE, a.size());
}

void setup_decomp_text(TEXT& out, const BYTES& a) {
    namespace sd = setup_decomp_action;
    out.line(3, "BLOCK_COUNT = " + std::to_string(word(a, sd::BLOCK_COUNT)) + ", SIDE = " +
                    std::to_string(word(a, sd::SIDE)) + ", TABLE_KIND = " + std::to_string(word(a, sd::TABLE_KIND)) +
                    ", AES_KEY_SELECT = " + hex(word(a, sd::AES_KEY_SELECT)));
    // With a key select the action also carries a vector, so the remaining words start further on.
    // Starting at SIZE would print the vector, which differs between runs.
    const size_t end = word(a, sd::AES_KEY_SELECT) != 0 ? sd::SIZE_WITH_IV : sd::SIZE;
    if (end > sd::SIZE && a.size() >= end) out.line(3, std::string("iv ") + RANDOM);
    out.words(3, a, end, a.size());
}

void hps_download_text(TEXT& out, const BYTES& a) {
    namespace hd = hps_download_action;
    const uint32_t ranges = word(a, hd::RANGE_COUNT), key_select = word(a, hd::KEY_SELECT);
    out.line(3, "CHUNK_COUNT = " + std::to_string(word(a, hd::CHUNK_COUNT)) + ", FLAGS = " + hex(word(a, hd::FLAGS)) +
                    ", RANGE_COUNT = " + std::to_string(ranges) + ", KEY_SELECT = " + hex(key_select));
    size_t at = hd::RANGES;
    if (key_select != 0) {
        out.line(3, std::string("iv ") + RANDOM);
        // The vector stands before the ranges and moves them back, so it has to be skipped before
        // the first range is read.
        at += hd::IV_SIZE;
    }
    // Ends at RANGE_COUNT or at the last range that fits in the action, whichever comes first.
    for (uint32_t r = 0; r < ranges && at + hd::RANGE_SIZE <= a.size(); ++r, at += hd::RANGE_SIZE)
        out.line(3, "range " + hex(word(a, at + hd::RANGE_ADDRESS)) + " size " + hex(word(a, at + hd::RANGE_BYTES)));
    out.words(3, a, at, a.size());
}

// The word at KEY_PADDING is printed under the label KEY_START. The vector is named but not shown,
// as in the other printers.
void keys_text(TEXT& out, const BYTES& a) {
    out.line(3, "KEY_START = " + hex(word(a, keys_action::KEY_PADDING)) +
                    ", KEY_COUNT = " + std::to_string(word(a, keys_action::KEY_COUNT)) + ", iv " + RANDOM);
    out.words(3, a, keys_action::SIZE, a.size());
}

void key_challenge_text(TEXT& out, const BYTES& a) {
    out.line(3, "RESERVED = " + hex(word(a, key_challenge_action::RESERVED)) +
                    ", CHALLENGE_SIZE = " + hex(word(a, key_challenge_action::CHALLENGE_SIZE)) + ", iv " + RANDOM);
    out.words(3, a, key_challenge_action::SIZE, a.size());
}

// The condition is taken to run from CONDITION to the end of the action, so no words are left to
// dump afterwards.
void if_text(TEXT& out, const BYTES& a) {
    out.line(3, "ACTION_COUNT = " + u16_at(a, if_action::ACTION_COUNT) +
                    ", DATA_COUNT = " + u16_at(a, if_action::DATA_COUNT) + ", condition " +
                    hex_bytes(a.data() + if_action::CONDITION, a.size() - if_action::CONDITION));
}

// Maps an action's name to its printer. The keys are views of string literals, so they stay valid
// for the whole run. Sector groups are absent because their printer also needs the decoded group;
// other actions without an entry are shown as raw words, so a new kind needs a line here to be
// printed field by field.
const std::map<std::string_view, PAYLOAD_TEXT>& payload_texts() {
    static const std::map<std::string_view, PAYLOAD_TEXT> texts = {
        {"INTERRUPT_WAIT_ACTION", one_word_text},
        {"CNOC_DELAY_ACTION", one_word_text},
        {"SEND_REDUNDANCY_ACTION", one_word_text},
        {"OPERATION_ACTION", one_word_text},
        {"CONFIG_PIN_ACTION", config_pin_text},
        {"CNOC_SEND_ACTION", cnoc_send_text},
        {"MULTICAST_ACTION", casting_text},
        {"MCAST_FILTER_ACTION", casting_text},
        {"SECTOR_LIST_ACTION", casting_text},
        {"CONFIG_TNM_ESRAM_ACTION", config_tnm_esram_text},
        {"SETUP_LIBRARIES_ACTION", setup_libraries_text},
        {"SETUP_DECOMP_ACTION", setup_decomp_text},
        {"HPS_DOWNLOAD_ACTION", hps_download_text},
        {"IF_ACTION", if_text},
        {"KEYS_ACTION", keys_text},
        {"KEY_CHALLENGE_ACTION", key_challenge_text},
    };
    return texts;
}

// Made afresh for each section, because owners of data blocks and positions in the decoded lists
// count from the section's start. It outlives the single action block, as a section can have
// several and data may follow much later.
struct SECTION_STATE {
    const DECODED_SECTION* decoded = nullptr;
    // Equals random.size(), since both grow together; the value before the increment is the
    // ordinal printed after the # sign.
    uint32_t announced = 0;    // announcing actions seen
    uint32_t groups = 0;       // sector groups seen
    uint32_t downloads = 0;    // HPS downloads seen
    std::vector<bool> random;  // by announcing action: its data is ciphertext or keys
};

void action_block_text(TEXT& out, const WALKED_BLOCK& b, SECTION_STATE& state) {
    static const uint32_t SECTOR_GROUP = action_code("SECTOR_GROUP_ACTION");
    static const uint32_t HPS_DOWNLOAD = action_code("HPS_DOWNLOAD_ACTION");
    const BYTES& block = *b.bytes;
    out.line(1, "block " + std::to_string(b.index) + " actions");
    size_t at = 0;
    // Steps from action to action by their sizes, which include the header. The list ends at the
    // padding code or where no further header fits in the block.
    while (at + action_format::HEADER_SIZE <= block.size()) {
        const uint32_t code = word(block, at + action_format::CODE);
        if (code == action_format::PADDING_CODE) break;
        const uint32_t size = word(block, at + action_format::SIZE);
        // Each action is copied out so that the printers can use offsets from its own start and
        // a.size() as its end.
        const BYTES a(block.begin() + long(at), block.begin() + long(at + size));
        std::string head =
            get_string_from_enum("ACTION", code, true, "UNKNOWN_ACTION") + " size " + std::to_string(size);
        const ANNOUNCED announced = announced_by(code, a);
        if (announced.blocks) {
            // The number given here is the one that close_run prints as "data of #", which lets a
            // reader match a run to its action.
            head += " announces #" + std::to_string(state.announced++);
            state.random.push_back(announced.random);
        }
        out.line(2, head);
        const std::string name = get_string_from_enum("ACTION", code, true, "");
        const auto named = payload_texts().find(name);
        if (code == SECTOR_GROUP) {
            const auto& groups = state.decoded->groups;
            // Counted for each sector group, including one without data blocks, to keep pace with
            // the decoded list, which holds every group in stream order.
            sector_group_text(out, a, state.groups < groups.size() ? &groups[state.groups] : nullptr);
            ++state.groups;
        } else if (named != payload_texts().end()) {
            named->second(out, a);
        } else {
            out.words(3, a, action_format::PAYLOAD, a.size());
        }
        // The digest here is of the inflated data, while the run of blocks shows the digest of the
        // data as stored. If only the latter changes between two dumps, the contents are the same
        // and only their packing differs. The counter moves on for encrypted downloads too, or
        // later ones would be paired with the wrong entry.
        if (code == HPS_DOWNLOAD && state.downloads < state.decoded->hps.size()) {
            const DECODED_HPS_DOWNLOAD& download = state.decoded->hps[state.downloads++];
            if (!download.encrypted)
                out.line(3, "inflated " + hex(download.data.size()) + " bytes: " + digest_text(download.data));
        }
        at += size;
    }
}

// Blocks of one kind and owner that follow each other are shown as one run, by their digest.
struct RUN {
    // False when there is no run to print; the other members mean nothing then.
    bool open = false;
    BLOCK_ROLE role = BLOCK_ROLE::DATA;
    uint32_t owner = 0, route = 0, first = 0, last = 0;
    BYTES bytes;
};

void close_run(TEXT& out, RUN& run, const SECTION_STATE& state) {
    // Makes the call harmless without a run, so callers close before each other kind of block
    // without checking.
    if (!run.open) return;
    // Only DATA owners are ordinals of announcing actions. A firmware owner counts firmware heads,
    // so looking it up in random would pick an unrelated action.
    const bool random = run.role == BLOCK_ROLE::DATA && run.owner < state.random.size() && state.random[run.owner];
    const std::string what = run.role == BLOCK_ROLE::DATA ? "data of #" : "firmware data of head ";
    const std::string blocks = run.first == run.last
                                   ? "block " + std::to_string(run.first)
                                   : "blocks " + std::to_string(run.first) + "-" + std::to_string(run.last);
    out.line(1, blocks + " " + what + std::to_string(run.owner) + " to " + route_name(run.route) + ": " +
                    (random ? std::string(RANDOM) : digest_text(run.bytes)));
    // Clears the collected bytes along with the rest, so the next run's digest starts from
    // nothing.
    run = RUN{};
}

void add_to_run(TEXT& out, RUN& run, const WALKED_BLOCK& b, const SECTION_STATE& state) {
    // A change of role, owner or route, or a gap in the block numbers, ends the run. For one
    // action with blocks 5 and 6 to DC0, 7 to DC1 and 8 to DC0, the text has three runs: 5-6, 7
    // and 8.
    if (run.open && (run.role != b.role || run.owner != b.owner || run.route != b.route || run.last + 1 != b.index))
        close_run(out, run, state);
    // True for the first block and also right after close_run above, which has reset the run.
    if (!run.open) {
        run.open = true;
        run.role = b.role;
        run.owner = b.owner;
        run.route = b.route;
        run.first = b.index;
    }
    run.last = b.index;
    run.bytes.insert(run.bytes.end(), b.bytes->begin(), b.bytes->end());
}

// Prints the leading fields and a digest of the entire block, so a change in the digests it lists
// is noticed although they are not printed.
void firmware_head_text(TEXT& out, const WALKED_BLOCK& b) {
    const BYTES& block = *b.bytes;
    out.line(1, "block " + std::to_string(b.index) + " firmware head " + std::to_string(b.owner) + ": FIRMWARE_ID " +
                    hex(word(block, fixed_action::FIRMWARE_ID)) + ", DIGEST_COUNT " +
                    std::to_string(word(block, fixed_action::DIGEST_COUNT)) + ", FLAGS " +
                    hex(word(block, fixed_action::FLAGS)) + ", VERSION " + hex(word(block, fixed_action::VERSION)) +
                    ", block " + digest_text(block));
}

// The CMF section stands at the very start of the file, so the field offsets are used directly as
// positions in rbf.
void cmf_text(TEXT& out, const BYTES& rbf, uint32_t size) {
    out.line(0, "CMF section size " + hex(size));
    const struct {
        const char* name;
        uint32_t at;
    } fields[] = {
        {"FORMAT", cmf_descriptor::FORMAT},
        {"FLAGS", cmf_descriptor::FLAGS},
        {"JTAG_ID", cmf_descriptor::JTAG_ID},
        {"JTAG_MASK", cmf_descriptor::JTAG_MASK},
        {"VERSION", cmf_descriptor::VERSION},
        {"DIGEST_KIND", cmf_descriptor::DIGEST_KIND},
        {"BUILD_NUMBER", cmf_descriptor::BUILD_NUMBER},
        {"POINTER_COUNT", cmf_pointer_block::ADDRESS_COUNT},
    };
    for (const auto& f : fields) out.line(1, std::string(f.name) + " = " + hex(word(rbf, f.at)));
    // The count comes from the file; the second limit keeps the loop inside the pointer table if
    // the count is larger.
    for (uint32_t i = 0; i < word(rbf, cmf_pointer_block::ADDRESS_COUNT) && i < cmf_pointer_block::MOST_IMAGES; ++i)
        out.line(1, "MAIN_IMAGE_POINTER " + std::to_string(i) + " = " +
                        hex(word(rbf, cmf_pointer_block::MAIN_IMAGE_POINTERS + i * cmf_pointer_block::POINTER_SIZE)));
    // Covers the whole section, so a difference in a part not listed above still changes the text.
    out.line(1, "section " + digest_text(BYTES(rbf.begin(), rbf.begin() + size)));
}

}  // namespace

// Works in two passes, because the decoded sections that the action printers need are available
// only when decode_bitstream returns. A fault in the bitstream throws during that first pass,
// before any text is built.
std::string bitstream_text(const BYTES& rbf) {
    std::vector<WALKED_BLOCK> walked;
    std::vector<BYTES> copies;
    copies.reserve(rbf.size() / BLOCK);
    const std::vector<DECODED_SECTION> sections = decode_bitstream(rbf, [&](const WALKED_BLOCK& b) {
        // Each block's bytes are copied during the visit, so the second pass does not depend on
        // how long the walker's own buffer lives.
        copies.push_back(*b.bytes);
        walked.push_back(b);
    });
    // Set only now that copies has stopped growing, since a vector that reallocates moves its
    // elements and would leave earlier pointers dangling.
    for (size_t i = 0; i < walked.size(); ++i) walked[i].bytes = &copies[i];

    TEXT out;
    out.line(0, "bitstream " + hex(rbf.size()) + " bytes, " + std::to_string(sections.size()) + " main sections");
    uint64_t at = 0;
    if (rbf.size() >= 4 && word(rbf, 0) == section_magic::CMF) {
        // With a CMF section in front, the first main section starts at that section's size;
        // otherwise it starts at 0.
        at = word(rbf, section_descriptor::CMF_DESCRIPTOR + section_descriptor::SIZE);
        cmf_text(out, rbf, uint32_t(at));
    }
    // Declared outside the loop because walked is one list for the whole file, in stream order;
    // each section continues where the one before it stopped.
    size_t next = 0;
    for (uint32_t s = 0; s < sections.size(); ++s) {
        const uint32_t size = word(rbf, at + section_descriptor::SIZE);
        out.line(0, "section " + std::to_string(s) + " " + sections[s].type + " at " + hex(at) + " size " + hex(size));
        // A main section opens with its two descriptors, 4 KB each. They are read from the file
        // itself, as the walk hands over only the blocks after them.
        const BYTES md(rbf.begin() + long(at), rbf.begin() + long(at + BLOCK));
        const BYTES sd(rbf.begin() + long(at + BLOCK), rbf.begin() + long(at + 2 * BLOCK));
        main_descriptor_text(out, md);
        signature_descriptor_text(out, sd, is_encrypted(md));
        // SHA-384 digests take 48 bytes; every other hash mode value is treated as having 32.
        const size_t digest_size =
            (word(md, main_descriptor::SECTION_MODE_FLAGS_HASH_MODE) &
             main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_MASK) == main_descriptor::SECTION_MODE_FLAGS_HASH_MODE_SHA384
                ? 48
                : 32;
        SECTION_STATE state;
        state.decoded = &sections[s];
        RUN run;
        for (; next < walked.size() && walked[next].section == s; ++next) {
            const WALKED_BLOCK& b = walked[next];
            if (b.role == BLOCK_ROLE::DATA || b.role == BLOCK_ROLE::FIRMWARE_DATA) {
                add_to_run(out, run, b, state);
                continue;
            }
            // The pending run is printed first, so that its line stands ahead of the block that
            // ended it.
            close_run(out, run, state);
            if (b.role == BLOCK_ROLE::HASH) hash_block_text(out, b, digest_size);
            if (b.role == BLOCK_ROLE::ACTIONS) action_block_text(out, b, state);
            if (b.role == BLOCK_ROLE::FIRMWARE_HEAD) firmware_head_text(out, b);
        }
        // A section may end in data blocks, with no other block to close their run. Without this
        // call that run would be missing from the text.
        close_run(out, run, state);
        // Moves to the next section by the size in the descriptor, the same value printed in the
        // section's heading.
        at += size;
    }
    return out.text();
}

}  // namespace ruroze_test
