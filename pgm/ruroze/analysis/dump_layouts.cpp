// Names the fields of the set-up, sector-group, key and upgrade actions, which the pipeline and the
// encryption build from their own tables.
#include <functional>
#include <map>
#include <string>

#include "host/common/pgm_common.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

// Turns the content of one action into labels by walking a cursor over its words from front to
// back. ruroze_decode_layout_action looks the action up by name in a table and runs the decoder it
// finds. Each decoder checks the content size first, then labels or skips words in the order they
// are stored. The cursor carries the position from one step to the next, so a step added or left
// out shifts the labels of what follows. Values that don't fit a layout are refused by the check
// macros.
constexpr uint32_t WORD = action_format::WORD_SIZE;
constexpr uint32_t IV_WORDS = action_format::IV_SIZE / WORD;
constexpr uint32_t HALF_MASK = 0xFFFF;
constexpr uint32_t HEX_DIGITS_OF_HALF = 4;
constexpr uint32_t WORD_BITS = 32;

const char* side_name(uint32_t side) {
    RUROZE_CHECK(side == decompressor_side::WEST || side == decompressor_side::EAST, "temp == 0 || temp == 1");
    return side == decompressor_side::WEST ? "--> WEST" : "--> EAST";
}

// The mask lets a caller pass a whole word with its upper half still set; bits 0 to 15 are what
// gets printed, in four digits.
std::string hex_half(uint32_t value) {
    return PGM_COMMON::convert_dword_to_hex_string(value & HALF_MASK, HEX_DIGITS_OF_HALF, true);
}

// Each library under its own label: the high half of a word holds the odd library, the low half the even.
std::string libraries_text(uint32_t odd, uint32_t word) {
    // With odd = 1 and word 0x00120034, ip1 is shown with 0012 and ip0 with 0034. The even number
    // is derived as odd - 1, so odd must be at least 1.
    return stl_format("--> ip%d addr: %s, ip%d addr: %s", int(odd),
                      hex_half(word >> setup_libraries_action::HIGH_HALF_SHIFT).c_str(), int(odd - 1),
                      hex_half(word).c_str());
}

// The size alone tells the two forms apart: four words end at ip4, six add the two predict
// settings.
void decode_setup_libraries(RUROZE_ACTION_DECODING& d) {
    const uint32_t short_words = (setup_libraries_action::SIZE - action_format::HEADER_SIZE) / WORD;
    const uint32_t long_words = (setup_libraries_action::SIZE_WITH_PREDICT - action_format::HEADER_SIZE) / WORD;
    RUROZE_CHECK(d.content_size == short_words || d.content_size == long_words,
                 "content_size == 4 || content_size == 6");
    auto& c = d.cursor;
    // peek leaves the cursor in place and is evaluated before take_named runs, so the label
    // describes the very word that is then stepped over.
    c.take_named(side_name(c.peek()));
    c.take_named(libraries_text(1, c.peek()));
    c.take_named(libraries_text(3, c.peek()));
    c.take_named("--> ip4 addr");
    if (d.content_size == long_words) {
        c.take_named("--> 2D Predict Setting 0");
        c.take_named("--> 2D Predict Setting 1");
    }
}

const char* table_name(uint32_t kind) {
    switch (kind) {
        case setup_decomp_action::TABLE_GZIP_CODEBOOK: return "GZIP codebook";
        case setup_decomp_action::TABLE_2D_IP_LIBRARY: return "2D IP lib";
        case setup_decomp_action::TABLE_2D_SECTOR_INFO: return "2D Sector info";
        // An unlisted kind stops the dump instead of getting a generic label, so a new table needs
        // its own case here.
        default: RUROZE_FAIL("temp == 2 || temp == 4 || temp == 8");
    }
}

// The size and the key select must tell the same story: the short form goes with key select 0, the
// long form with any other value, because only then does an IV follow.
void decode_setup_decomp(RUROZE_ACTION_DECODING& d) {
    const uint32_t short_words = (setup_decomp_action::SIZE - action_format::HEADER_SIZE) / WORD;
    const uint32_t long_words = (setup_decomp_action::SIZE_WITH_IV - action_format::HEADER_SIZE) / WORD;
    RUROZE_CHECK(d.content_size == short_words || d.content_size == long_words,
                 "content_size == 4 || content_size == 8");
    auto& c = d.cursor;
    const uint32_t blocks = c.peek();
    RUROZE_CHECK(blocks > 0, "temp > 0");
    c.take_named(stl_format("--> %d blocks data", int(blocks)));
    c.take_named(side_name(c.peek()));
    c.take_named(std::string("--> Table: ") + table_name(c.peek()));
    // take_named also returns the word it labels, which is how the key select steers the rest.
    const uint32_t key_select = c.take_named("--> AES key select");
    if (key_select == 0) {
        RUROZE_CHECK(d.content_size == short_words, "content_size == 4");
        return;
    }
    RUROZE_CHECK(d.content_size == long_words, "content_size == 8");
    c.name("--> AES IV");
    // name labels the current place without moving, so the skip is needed to step over the IV's
    // words.
    c.skip(IV_WORDS);
}

std::string sector_group_flags(uint32_t flags) {
    const auto bit = [flags](uint32_t mask) { return (flags & mask) != 0 ? 1 : 0; };
    using namespace sector_group_action;
    // Arguments are matched to the format by position, so a new flag must be put at the same place
    // in the text and in the list.
    return stl_format(
        "--> flags (Dont flush DC0/1 FIFO: %d, 4CNOC mode: %d, 1CNOC mode: %d, Vexlar GZIP mode: %d, 2D mode: %d, "
        "2D PR mode: %d, S4 mask mode: %d, IOSSM branch: %d)",
        bit(FLAG_NO_FIFO_FLUSH), bit(FLAG_4_CNOC), bit(FLAG_1_CNOC), bit(FLAG_VEXLAR_GZIP), bit(FLAG_2D),
        bit(FLAG_2D_PR), bit(FLAG_S4_MASK), bit(FLAG_IOSSM_BRANCH));
}

// Labels one thread's set-up block. The words consumed here must add up to THREAD_SETUP_SIZE,
// which decode_sector_group uses to require room for all threads before calling this.
void decode_thread_setup(RUROZE_ACTION_CURSOR& c, uint32_t side, uint32_t thread) {
    using namespace sector_group_action;
    c.take_named(stl_format("--> DC%d Decompression + S4 Setup #%d ----> framesizes", int(side), int(thread)));
    c.take_named("----> 2d_params ");
    c.take_named("----> 2d_offsets2blocks");
    c.take_named("----> 2d_offsets2blocks");
    c.take_named("----> 2d_num_erams_row");
    c.take_named("----> 2d_offsets2eram");
    c.take_named("----> pr_start_end");
    c.skip(1);
    // Three labels share one word, at byte offsets 0, 1 and 2. The cursor stays on that word until
    // the skip below, so the offsets count from the same start.
    c.name("----> s4_sector_row", 0);
    c.name("s4_start_row", 1, "(*comments)[byte_index + 1].empty()");
    c.name("s4_flags", 2, "(*comments)[byte_index + 2].empty()");
    c.skip(1);
    for (uint32_t reg = 0; reg < THREAD_SECTOR_REGISTER_COUNT; ++reg)
        c.take_named(stl_format("--> <cnoc>secn_reg%d", int(reg)));
}

void decode_templates(RUROZE_ACTION_CURSOR& c, uint32_t side, uint32_t count, bool test) {
    using namespace sector_group_action;
    // The product is taken in 64 bits because count comes from the dumped data; a large one could
    // wrap in 32 bits and pass for a small requirement.
    c.require(uint64_t(count) * (TEMPLATE_SIZE / WORD));
    for (uint32_t t = 0; t < count; ++t) {
        // The kind bit sits in a template's first word, so it has to be read before the skip. It
        // is compared with the kind the caller expects at this place.
        const bool found_test = (c.peek() & TEMPLATE_TEST_BIT) != 0;
        RUROZE_CHECKF(found_test == test, "Expect to have DC%d %s Templates Setup, but found %s Templates Setup",
                      int(side), test ? "TEST" : "USER", found_test ? "TEST" : "USER");
        c.name(stl_format("--> DC%d %sTemplates Setup #%d", int(side), test ? "(TEST) " : "", int(t)));
        c.skip(TEMPLATE_SIZE / WORD);
    }
}

// The layout is a fixed head, then one section per decompressor side, then the routing words. The
// counts inside each section decide where the next one starts, so no part can be decoded on its
// own.
void decode_sector_group(RUROZE_ACTION_DECODING& d) {
    using namespace sector_group_action;
    auto& c = d.cursor;
    RUROZE_CHECK(d.content_size > 4 && c.position() < UINT32_MAX, "content_size > 4 && index < block_size");
    const uint32_t blocks = c.peek();
    RUROZE_CHECK(blocks > 0, "blocks > 0");
    c.take_named("--> number of block");
    c.take_named(sector_group_flags(c.peek()));
    const uint32_t type = c.peek();
    // An unknown type is still labelled, as Unknown, and decoding goes on, since the type doesn't
    // affect the layout here. The size test also guards the index into the name map.
    c.take_named(type < M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP.size()
                     ? "--> type (" + std::string(M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP[type]) + ")"
                     : std::string("--> type (Unknown)"));
    const uint32_t key_select = c.take_named("--> AES key select");
    for (uint32_t side = 0; side < decompressor_side::COUNT; ++side) {
        const uint32_t threads = c.take_named(stl_format("--> DC%d Decompression Thread Count", int(side)));
        const uint32_t counts = c.peek();
        // One word packs both template counts and the interleave bit. User and test counts have
        // the same width, so one mask serves both after the shift.
        const uint32_t user = counts & TEMPLATE_COUNT_MASK;
        const uint32_t test = (counts >> TEST_TEMPLATE_SHIFT) & TEMPLATE_COUNT_MASK;
        c.take_named(stl_format("--> DC%d Templates Count (User: %d, Test: %d), ERAM interleave mode: %d", int(side),
                                int(user), int(test), (counts & ERAM_INTERLEAVE_BIT) != 0 ? 1 : 0));
        c.take_named(stl_format("--> DC%d 2D Row Info", int(side)));
        c.require(uint64_t(threads) * (THREAD_SETUP_SIZE / WORD));
        for (uint32_t thread = 0; thread < threads; ++thread) decode_thread_setup(c, side, thread);
        // User templates are stored ahead of test templates; swapping the calls would trip the
        // kind check in decode_templates.
        decode_templates(c, side, user, false);
        decode_templates(c, side, test, true);
        // A side has an IV only if a key is selected and it has at least one template. A side with
        // neither kind goes straight on to the next section.
        if (key_select != 0 && user + test != 0) {
            c.name("--> AES IV");
            c.skip(IV_WORDS);
        }
    }
    // Rounds up, so a partly filled last word counts as a whole one: one block more than a word
    // holds gives two words. The 64-bit sum keeps the rounding from wrapping for a block count
    // near the 32-bit limit.
    const uint64_t routing_words = (uint64_t(blocks) + ROUTING_BLOCKS_PER_WORD - 1) / ROUTING_BLOCKS_PER_WORD;
    c.require(routing_words);
    c.name(stl_format("--> Data routing that used up %d DWORD(s) or %d Bytes", int(routing_words),
                      int(routing_words * WORD)));
    c.skip(routing_words);
}

// The short and long forms have no fields in common, so the size picks one of two separate label
// lists.
void decode_setup_s4(RUROZE_ACTION_DECODING& d) {
    using namespace setup_s4_action;
    RUROZE_CHECK(d.content_size == SHORT_WORDS || d.content_size == LONG_WORDS,
                 "content_size == 12 || content_size == 34");
    auto& c = d.cursor;
    if (d.content_size == SHORT_WORDS) {
        for (uint32_t k = 0; k < SHORT_MASKS; ++k) c.take_named(stl_format("--> s4mask%d", int(k)));
        for (uint32_t k = 0; k < SHORT_IP_LENGTHS; ++k) c.take_named(stl_format("--> iplength%d", int(k)));
        return;
    }
    c.take_named("--> CORE IP Length");
    c.take_named("--> CORE IP Start");
    // All even entries come before all odd ones, hence two loops over the same IP numbers instead
    // of one that alternates.
    for (uint32_t k = 0; k < LONG_IP_COUNT; ++k) c.take_named(stl_format("--> IP%d EVEN S4 Mask and Length", int(k)));
    for (uint32_t k = 0; k < LONG_IP_COUNT; ++k) c.take_named(stl_format("--> IP%d ODD S4 Mask and Length", int(k)));
}

void decode_keys(RUROZE_ACTION_DECODING& d) {
    RUROZE_CHECK(d.content_size == (keys_action::SIZE - action_format::HEADER_SIZE) / WORD, "content_size == 6");
    d.cursor.take_named("Key padding");
    d.cursor.take_named("Key count");
    d.cursor.name("AES IV");
    d.cursor.skip(IV_WORDS);
}

void decode_key_challenge(RUROZE_ACTION_DECODING& d) {
    RUROZE_CHECK(d.content_size == (key_challenge_action::SIZE - action_format::HEADER_SIZE) / WORD,
                 "content_size == 6");
    // The first word must be zero and gets no label; take moves past it so that the next label
    // lands on the size.
    RUROZE_CHECK(d.cursor.take() == 0, "get_dword(data + byte_index) == 0");
    d.cursor.take_named("Size of challenge after decryption");
    d.cursor.name("AES IV");
    d.cursor.skip(IV_WORDS);
}

// After the fixed head come the CMF entries, then the firmware entries. Firmware entries vary in
// length with a flag and with the digest size, so they can only be walked in order.
void decode_upgrade(RUROZE_ACTION_DECODING& d) {
    using namespace upgrade_action;
    RUROZE_CHECK(d.content_size >= (FEWEST_SIZE - action_format::HEADER_SIZE) / WORD, "content_size >= 3");
    auto& c = d.cursor;
    c.take_named("--> Number of data blocks");
    c.take_named("--> Length of data to be signed");
    RUROZE_CHECK(c.peek() == MAGIC_NUMBER, "get_dword(data + byte_index) == 0x6DABF6E8");
    c.take_named("--> Magic number");
    const uint32_t counts = c.peek();
    // The low field counts CMFs and the one above it firmwares, both cut with the same mask.
    const uint32_t cmfs = counts & COUNT_MASK;
    const uint32_t firmwares = (counts >> FIRMWARE_COUNT_SHIFT) & COUNT_MASK;
    c.take_named(stl_format("--> #%d CMF, #%d Firmware", int(cmfs), int(firmwares)));
    for (uint32_t k = 0; k < cmfs; ++k) {
        c.name(stl_format("--> CMF%d version", int(k)));
        c.skip(CMF_VERSION_SIZE / WORD);
        c.name(stl_format("--> CMF%d SHA_384", int(k)));
        // What is left of an entry after its version is the digest, so the two skips together
        // cover exactly CMF_ENTRY_SIZE.
        c.skip((CMF_ENTRY_SIZE - CMF_VERSION_SIZE) / WORD);
    }
    for (uint32_t k = 0; k < firmwares; ++k) {
        // The flag shares a word with the ID and must be read before the cursor leaves it; it
        // decides whether a version word sits between ID and digest.
        const bool has_version = (c.peek() & FIRMWARE_HAS_VERSION) != 0;
        c.name(stl_format("--> Firmware%d ID, Flags[31:16]", int(k)));
        c.skip(FIRMWARE_ID_SIZE / WORD);
        if (has_version) c.take_named(stl_format("--> Firmware%d version because Flags[16] is set", int(k)));
        RUROZE_CHECK(d.digest_dwords > 0, "index <= block_size");
        // The digest's name comes from its length: 12 words of 32 bits give SHA_384.
        c.name(stl_format("--> Firmware%d SHA_%d", int(k), int(d.digest_dwords * WORD_BITS)));
        c.skip(d.digest_dwords);
    }
    // Steps over a single word of padding when the entries end off the alignment, and over none
    // when they end on it.
    if (c.position() % (ALIGNMENT / WORD) != 0) c.skip(1);
}

// Built once, on first use. Keys are matched exactly, and a new decoder takes effect only when it
// is entered here.
const std::map<std::string, void (*)(RUROZE_ACTION_DECODING&)>& layout_decoders() {
    static const std::map<std::string, void (*)(RUROZE_ACTION_DECODING&)> table = {
        {"SETUP_LIBRARIES_ACTION", decode_setup_libraries},
        {"SETUP_DECOMP_ACTION", decode_setup_decomp},
        {"SECTOR_GROUP_ACTION", decode_sector_group},
        {"SETUP_S4_ACTION", decode_setup_s4},
        {"KEYS_ACTION", decode_keys},
        {"KEY_CHALLENGE_ACTION", decode_key_challenge},
        {"UPGRADE_ACTION", decode_upgrade},
    };
    return table;
}

}  // namespace

// Returns false, with the decoding untouched, for an action that has no entry in the table. True
// means its decoder ran to the end.
bool ruroze_decode_layout_action(const std::string& action, RUROZE_ACTION_DECODING& decoding) {
    const auto decoder = layout_decoders().find(action);
    if (decoder == layout_decoders().end()) return false;
    decoder->second(decoding);
    return true;
}
