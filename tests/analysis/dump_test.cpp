/*
 * The tests build 4 KB blocks from 32-bit words, hand them to the library's dump functions and
 * compare the field names or the refusal text that comes back. Names arrive as an array with one
 * string for each byte of a block, or for each bit in a main descriptor, so a check is mostly an
 * index into that array. Refusals are compared as text through error_of, where an empty text means
 * that the call went through. Damaged input starts from a well-formed block with a few words
 * changed, so that one known check answers. A complete signed section, built by the fixture, feeds
 * the two tests that look at whole dumps: one converts the text back to bytes, the other compares
 * it with a stored text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_fixture.h"
#include "device/layout_generator.h"
#include "host/common/pgm_common.h"
#include "host/device/pgmdev.h"
#include "host/security/pgm_common_security.h"
#include "host/stl/stl_string.h"
#include "host/zip/pgm_common_zip.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "support/golden_text.h"
#include "support/support.h"

using namespace ruroze_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using WORDS = std::vector<uint32_t>;

// The code comes from the library's own ACTION enumeration, so the blocks built here follow that
// table and hold no action numbers of their own.
uint32_t code_of(const char* action) {
    return get_enum_from_string("ACTION", action);
}

// A text and its ending zero byte, as content words.
WORDS text_words(const std::string& text) {
    BYTES bytes(text.begin(), text.end());
    // Adding 4 before rounding down leaves at least one zero byte at the end: 3 characters give 7
    // & ~3 = 4 bytes, and 4 characters give 8, not 4.
    bytes.resize((text.size() + 4) & ~size_t(3), 0);
    WORDS words(bytes.size() / 4);
    for (size_t k = 0; k < words.size(); ++k) words[k] = get_dword(bytes.data() + 4 * k);
    return words;
}

// One action: its code, its size and the content words.
WORDS action(const char* name, const WORDS& content) {
    // The size word counts the action's own two header words: one content word gives 12, and an
    // action without content gives 8, the smallest size the dump accepts.
    WORDS words{code_of(name), uint32_t(8 + 4 * content.size())};
    words.insert(words.end(), content.begin(), content.end());
    return words;
}

// The size is a minimum and not a limit: shorter content is filled up with zeros, while longer
// content makes a longer result. A caller that needs exactly one block from too many words has to
// cut it itself.
BYTES bytes_of_words(const WORDS& words, uint32_t size = 0) {
    BYTES bytes(std::max<size_t>(size, words.size() * 4), 0);
    for (size_t k = 0; k < words.size(); ++k) put_dword(bytes.data() + 4 * k, words[k]);
    return bytes;
}

// A 4 KB block holding these actions one after the other.
BYTES action_block(const std::vector<WORDS>& actions) {
    // The zeros after the last action matter: a zero code ends the walk over the block, and the
    // dump refuses a nonzero byte behind that point.
    WORDS all;
    for (const auto& a : actions) all.insert(all.end(), a.begin(), a.end());
    return bytes_of_words(all, BLOCK);
}

// Each content word carries fields that the name tests read back. In the first, bit 24 is the
// IOSSM branch and 2 is East; the third holds y = 2 from bit 26, x = 3 from bit 20 and info = 5
// from bit 4. The fourth gives register 1, tlen 2 and operation WR. In 0x00050203 the start row is
// 3, the start frame 2 and the number of frames 5.
const WORDS CNOC_SEND = action("CNOC_SEND_ACTION", {0x01000002, 0, (2U << 26) | (3U << 20) | (5U << 4),
                                                    (1U << 16) | (2U << 5) | 3, 0x1234, 0x00001013, 0x00050203, 6});
// Seven head words, a run of 17, a run of 6 and five closing words make 35 content words, so the
// size is 8 + 4 * 35 = 148. Counts in the head have to agree with the runs behind them: a test
// that raises content word 5 must also insert another six words.
const WORDS SECTOR_GROUP = [] {
    WORDS content{33, 0, 1, 0, 1, 1, 0};
    content.insert(content.end(), 17, 7);
    content.insert(content.end(), 6, 0);
    content.insert(content.end(), {0, 0, 0, 0xFFFFFFFF, 1});
    return action("SECTOR_GROUP_ACTION", content);
}();
// The content is 4 + 14 + 2 + 8 = 28 words, 120 bytes with the header. The distinct fill values
// 0xC, 0x42 and 0xF keep the parts apart when the dump of this action is read.
const WORDS UPGRADE = [] {
    WORDS content{1, 0x100, upgrade_action::MAGIC_NUMBER, 1 | (1U << 8)};
    content.insert(content.end(), 14, 0xC);
    content.insert(content.end(), {0x42, 0});
    content.insert(content.end(), 8, 0xF);
    return action("UPGRADE_ACTION", content);
}();

// Actions of every kind the short action blocks carry.
std::vector<WORDS> every_action() {
    // The 21 actions take 138 words, 552 bytes, so they fit in one block with zeros behind them;
    // an addition has to keep the sum under 4096 bytes. KEYS_ACTION cannot join the list, since it
    // is accepted only as the first action of a block. In MULTICAST_ACTION the counts 1 + 1 + 0 +
    // 0 plus 2 equal its four content words, as the dump requires.
    return {CNOC_SEND,
            action("MULTICAST_ACTION", {1 | (1U << 16), 0, 1U << 20, 2U << 26}),
            action("MCAST_FILTER_ACTION", {0, 0}),
            action("SECTOR_LIST_ACTION", {1, 0, 5U << 20}),
            action("CONFIG_PIN_ACTION", {2 | (1U << 16)}),
            action("CNOC_DELAY_ACTION", {10}),
            action("INTERRUPT_WAIT_ACTION", {1}),
            action("SEND_REDUNDANCY_ACTION", {2}),
            action("OPERATION_ACTION", {3}),
            action("TIMING_SYNC_ACTION", {}),
            action("CHECK_CNT_STATUS_ACTION", {}),
            action("INDEXSIZE_ACTION", {1, 2, 3, 4}),
            action("COMMENT_ACTION", {0x6C6C6568, 0x6F}),
            action("FUSE_FILTER_ACTION", {1, 2}),
            action("HPS_DOWNLOAD_ACTION", {1, 0, 1, 0, 0xFFE00000, 0x100}),
            action("TEST_JTAG_ACTION", {5 | (1U << 12), 9}),
            action("CONFIG_TNM_ESRAM_ACTION", {32U << 16, 3U << 20, 0xAB}),
            action("SETUP_LIBRARIES_ACTION", {1, 0x00020001, 0x00040003, 5}),
            action("SETUP_DECOMP_ACTION", {3, 1, 2, 0}),
            SECTOR_GROUP,
            action("SETUP_S4_ACTION", WORDS(12, 1))};
}

RUROZE_BITSTREAM_BLOCK record(RUROZE_BISTREAM_BLOCK_TYPE type, const BYTES& bytes) {
    return RUROZE_BITSTREAM_BLOCK(type, bytes.data(), uint32_t(bytes.size()));
}

// One running number is passed by reference through all the calls, so the headings count from #0
// across the whole list. A refused block ends the loop with the library's error, and no text is
// returned.
std::string dump_of(BLOCKS& blocks, const std::string& family) {
    std::ostringstream text;
    uint32_t number = 0;
    for (auto& block : blocks)
        RUROZE_BITSTREAM_FORMAT::debug_bitstream(&text, block, number, 32, family, nullptr, nullptr);
    return text.str();
}

// The helpers share two conventions: name arrays pass through names_of, which copies and frees
// them, and a failed call leaves the caller's names as they were, so an empty vector marks a
// refusal.
class DumpTest : public AnalysisTest {
protected:
    // The names of a block's fields, freed after the call.
    std::vector<std::string> names_of(std::string* comments, uint32_t size = BLOCK) {
        // The size has to equal the length of the array the library made, because that many
        // strings are read: BLOCK for names by byte, BLOCK * 8 for the main descriptor's names by
        // bit.
        std::vector<std::string> names(comments, comments + size);
        // The array is released only after its strings are copied; the tests then work on the
        // vector alone and have nothing to free.
        RUROZE_COMMON::free_comment_array(comments);
        return names;
    }
    // Element k of the result is the name of the field that starts at byte k of the block. The
    // other bytes of a field and unnamed words have an empty text.
    std::vector<std::string> action_names(const BYTES& block, RUROZE_CNOC_NAME_CALLBACK callback = nullptr) {
        return names_of(RUROZE_COMMON::get_action_debug_bitstream(block.data(), 8, callback, nullptr, false));
    }
    // The names of a signature descriptor with these words changed (byte, value), or its error.
    std::string signature_names(BYTES descriptor, const std::vector<std::pair<uint32_t, uint32_t>>& words,
                                const std::string& family, std::vector<std::string>& names) {
        // The descriptor is a parameter by value, so these changes touch a copy and the next row
        // of a table starts from the intact bytes again.
        for (const auto& [at, value] : words) put_dword(descriptor.data() + at, value);
        return error_of([&] {
            // The assignment happens only if the call returns, so after a refusal the vector still
            // holds what the caller gave it.
            names = names_of(RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(descriptor.data(), "CMF", family));
        });
    }
    std::string action_error(const BYTES& block) {
        // The names still go through names_of although nobody looks at them, since an accepted
        // block would otherwise leave its array unfreed.
        return error_of(
            [&] { names_of(RUROZE_COMMON::get_action_debug_bitstream(block.data(), 8, nullptr, nullptr, false)); });
    }

    // A main section of every kind of action, packed, chained and signed by the library's own builders.
    BYTES packed_section(BLOCKS& blocks, const RUROZE_PRIVATE_SIGNING_KEY& signer) {
        const BYTES zero(BLOCK, 0);
        // The two descriptors enter the list first, as zeros, because they lead the section. Their
        // contents depend on the blocks behind them and are written in place once those are
        // complete.
        blocks.push_back(record(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, zero));
        blocks.push_back(record(RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK, zero));
        for (const auto& a : every_action())
            blocks.push_back(record(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bytes_of_words(a)));
        blocks.push_back(record(RUROZE_DC1_BISTREAM_CONFIG_DATA_BLOCK, BYTES(BLOCK, 0x5A)));
        // Until here each action is a record only as long as the action itself. The packer gathers
        // them into 4 KB blocks, the one size that the dump takes for an action block.
        RUROZE_BITSTREAM_FORMAT::bitstream_resize_and_repack_data(blocks, false, BLOCK, false);
        // Key and upgrade blocks are whole blocks of their own that the packer does not take.
        blocks.push_back(
            record(RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, action_block({action("KEYS_ACTION", WORDS(6, 3))})));
        blocks.push_back(record(RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, action_block({UPGRADE})));
        // Hashing waits until the last content block is in the list, since the digests and routes
        // have to cover the key and upgrade blocks too.
        const auto routes = RUROZE_BITSTREAM_FORMAT::hash_and_route_data(blocks, PGM_COMMON_XML_ENUM_SHA_256, 1, 2, 15,
                                                                         BLOCK, 192, 240, 16, false);
        // The routes returned by the hashing step go into the main descriptor here, at the two
        // offsets given as the last arguments. This has to come before the descriptor is sealed
        // and signed.
        RUROZE_BITSTREAM_FORMAT::insert_main_descriptor_hash_and_route(
            blocks, PGM_COMMON_XML_ENUM_SHA_256, routes, 0, 2, main_descriptor_chain::FIRST_HASH_BLOCK_DIGEST,
            main_descriptor_chain::ROUTE_WORD);
        unsigned char* main = blocks[0].data;
        put_dword(main + section_descriptor::MAGIC, section_magic::DESCRIPTOR);
        std::copy_n("CORE", 4, main + section_descriptor::TYPE);
        // The seal follows the last write to the main descriptor and precedes the signature. A
        // byte changed after this point would no longer be what the chain's block0 entry signs.
        block_4k::seal(main);
        const BYTES chain = CHAIN_BUILDER(signer).block0(signer, BYTES(main, main + BLOCK)).bytes();
        // In the single-root form a table row is an entry count followed by an offset: two
        // entries, the root and block0, starting at the chain area.
        put_dword(blocks[1].data + signature_chains::TABLE, 2);
        put_dword(blocks[1].data + signature_chains::TABLE + 4, signature_chains::AREA);
        std::copy(chain.begin(), chain.end(), blocks[1].data + signature_chains::AREA);
        // This runs last, when both the sealed main descriptor and the chain in the signature
        // block are final.
        RUROZE_COMMON::update_signature_block(main, blocks[1].data, 0, {});
        return bytes_of(blocks);
    }
};

// Output is one line for each 32-bit word, so a 4096-byte unit gives 1024 lines. Names on
// different bytes of one word share its line.
TEST_F(DumpTest, PrintsAWordALineWithItsNames) {
    BYTES unit(BLOCK, 0);
    unit[0] = 0x11;
    std::string* comments = RUROZE_COMMON::create_comment_array(BLOCK);
    comments[4] = "A";
    comments[6] = "B";
    comments[10] = "C";
    std::ostringstream text;
    RUROZE_COMMON::print_debug_bitstream(&text, comments, BLOCK, unit.data(), "Block #0 (Data) - Routing: DC0", false);
    RUROZE_COMMON::free_comment_array(comments);
    std::istringstream lines(text.str());
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all[0], "00000011 // { Block #0 (Data) - Routing: DC0 }");
    EXPECT_EQ(all[1], "00000000 // A + B");
    EXPECT_EQ(all[2], "00000000 // C");
    EXPECT_EQ(all[3], "00000000");

    // The bit form needs eight times as many strings for the same unit. Bit 40 is byte 5, which is
    // in word 1, so its name belongs on the second line.
    comments = RUROZE_COMMON::create_comment_array(BLOCK * 8);
    comments[40] = "BIT40";
    std::ostringstream bits;
    RUROZE_COMMON::print_debug_bitstream(&bits, comments, BLOCK * 8, unit.data(), "info", true);
    RUROZE_COMMON::free_comment_array(comments);
    EXPECT_THAT(bits.str(), HasSubstr("00000011 // { info }\n00000000 // BIT40\n"));
    // The array is null and the size is 100, yet the call ends with the text of its argument
    // check: the check comes before any name is read.
    EXPECT_EQ(error_of([&] { RUROZE_COMMON::print_debug_bitstream(&bits, nullptr, 100, unit.data(), "x", false); }),
              "output != NULL && block_size == _4K_SIZE_ && data != NULL && block_info.size()");
}

// A hash block has a 16-byte head (type, size, digest count, route count), then the digests, then
// the routes. The size in the head has to account for all of it.
TEST_F(DumpTest, NamesHashBlocksAndAcceptsRoutesWithoutDigests) {
    // With 32-byte digests, size 116 leaves 100 bytes after the head. Five routes take 4 of them,
    // and 96 / 32 = 3 must equal the count. Size 20 leaves just the 4 route bytes, hence no
    // digest, which is still accepted.
    const struct {
        const char* what;
        WORDS head;
        const char* text;  // empty: accepted
    } cases[] = {
        {"3 digests, 5 routes", {1, 116, 3, 5}, ""},
        {"routes, no digests", {1, 20, 0, 5}, ""},
        {"count off by one", {1, 116, 2, 5}, "((raw_hash_size - routing_data_byte)/ hash_byte_size) == count"},
        {"routes past the size", {1, 20, 0, 0xFFFFFFFF}, "((raw_hash_size - routing_data_byte) % hash_byte_size) == 0"},
        {"not a hash action", {2, 116, 3, 5}, "type == 1"},
        {"size past the block", {1, 0x10000, 3, 5}, "size > 16 && size <= _4K_SIZE_"},
    };
    for (const auto& c : cases) {
        const BYTES block = bytes_of_words(c.head, BLOCK);
        // The pointer starts as null for each row, and a refused block leaves it so; the check
        // below uses that to skip the names.
        std::string* comments = nullptr;
        const std::string error =
            error_of([&] { RUROZE_COMMON::get_hash_block_debug_bitstream(&comments, BLOCK, block.data(), 32); });
        EXPECT_EQ(error, c.text) << c.what;
        if (comments == nullptr) continue;
        const auto names = names_of(comments);
        EXPECT_EQ(names[12], "Number of data routing 5") << c.what;
        // Routes follow the last digest: byte 16 + 3 * 32 = 112 with three digests, byte 16 with
        // none.
        EXPECT_EQ(names[16 + c.head[2] * 32], "Routes") << c.what;
        if (c.head[2] == 3) {
            // Digests are numbered from 0, so the third one starts at 16 + 2 * 32 = 80.
            EXPECT_EQ(names[80], "Hash #2");
        }
    }
    std::string* comments = nullptr;
    const BYTES block = bytes_of_words({1, 116, 3, 5}, BLOCK);
    // The block itself is the accepted one from the table; only the digest size is zero. It ends
    // in the text of the remainder check and not in a division by zero.
    EXPECT_EQ(error_of([&] { RUROZE_COMMON::get_hash_block_debug_bitstream(&comments, BLOCK, block.data(), 0); }),
              "((raw_hash_size - routing_data_byte) % hash_byte_size) == 0");
}

// This looks for the names of many action kinds in one block without asking where they stand;
// positions are checked for selected actions only.
TEST_F(DumpTest, NamesTheFieldsOfEveryActionKind) {
    const auto names = action_names(action_block(every_action()));
    // The search covers the whole array, so a text that two actions share is satisfied by either
    // of them.
    const auto has = [&](const std::string& text) {
        return std::find(names.begin(), names.end(), text) != names.end();
    };
    for (const char* text : {"CNOC_SEND_ACTION",
                             "--> East (IOSSM Branch: 1)",
                             "--> cnoc_x: 3, cnoc_y: 2, msg:UNICAST, info:5, source:SDM",
                             "--> addr reg:1, tlen: 2, operation:WR",
                             "--> Target: LSM (CRAM_PARTIAL_RECONFIG_REQUEST)",
                             "----> Start row: 3, Start frame: 2, Number of frame: 5",
                             "----> Bitline: LUT2_XOR",
                             "--> West, cnoc_x: 1, cnoc_y: 0",
                             "--> East, cnoc_x: 0, cnoc_y: 2",
                             "--> pin:QSPI, state:ASSERT",
                             "hello",
                             "--> Address range number",
                             "--> Length 0",
                             "--> Argument #0",
                             "BitSize",
                             "Data (4 Bytes)",
                             "--> EAST",
                             "--> ip1 addr: 0002, ip0 addr: 0001",
                             "--> ip3 addr: 0004, ip2 addr: 0003",
                             "--> Table: GZIP codebook",
                             "--> 3 blocks data",
                             "--> type (CRAM)",
                             "--> DC0 Templates Count (User: 1, Test: 0), ERAM interleave mode: 0",
                             "--> DC0 Decompression + S4 Setup #0 ----> framesizes",
                             "--> <cnoc>secn_reg7",
                             "--> DC0 Templates Setup #0",
                             "--> Data routing that used up 2 DWORD(s) or 8 Bytes",
                             "--> s4mask7",
                             "--> iplength3"}) {
        EXPECT_TRUE(has(text)) << text;
    }

    // With a callback the sector's text replaces the coordinates. It receives x = 3 and y = 2 from
    // the third content word, which starts at byte 8 + 2 * 4 = 16.
    const auto named = action_names(action_block({CNOC_SEND}), [](uint16_t x, uint16_t y, void*) {
        return "sector " + std::to_string(x) + "/" + std::to_string(y);
    });
    EXPECT_EQ(named[16], "--> { sector 3/2 }, msg:UNICAST, info:5, source:SDM");

    // The version is the fourth content word, at byte 20. The eight words behind it are one
    // 32-byte digest, which the dump requires for the count of 1 in the second word.
    const auto fixed = [&](uint32_t version) {
        return action_names(action_block({action("FIXED_ACTION", {7, 1, 0, version, 1, 2, 3, 4, 5, 6, 7, 8})}))[20];
    };
    // The version reads from the top byte down: 01, 02, 03 gives 1.2.3. A zero third byte is
    // dropped from the text, and a zero top byte makes the version unknown.
    EXPECT_EQ(fixed(0x01020300), "--> firmware version (1.2.3)");
    EXPECT_EQ(fixed(0x01020000), "--> firmware version (1.2)");
    EXPECT_EQ(fixed(0x00020300), "--> firmware version (Unknown)");
    EXPECT_EQ(action_names(action_block({action("FIXED_ACTION", {7, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8})}))[24],
              "--> hash data");

    // An action with an unknown code is passed over by its size: 99 has size 12, its content word
    // at byte 8 stays unnamed, and the walk goes on with the next action at byte 12.
    const auto unknown = action_names(action_block({{99, 12, 5}, action("TIMING_SYNC_ACTION", {})}));
    EXPECT_EQ(unknown[0], "UNKNOWN_ACTION { 99 or 0x63 }");
    EXPECT_EQ(unknown[8], "");
    EXPECT_EQ(unknown[12], "TIMING_SYNC_ACTION");

    // Content word 3, at byte 8 + 12 = 20, packs the two counts. Four head words and the 14 CMF
    // words put the firmware ID at 8 + 18 * 4 = 80, and its two words put the SHA_256 digest at
    // 88.
    const auto upgrade = action_names(action_block({UPGRADE}));
    EXPECT_EQ(upgrade[20], "--> #1 CMF, #1 Firmware");
    EXPECT_EQ(upgrade[80], "--> Firmware0 ID, Flags[31:16]");
    EXPECT_EQ(upgrade[88], "--> Firmware0 SHA_256");
    // A zero code on the first word ends the walk at once, so the block is accepted and each of
    // its strings is empty.
    EXPECT_EQ(action_names(BYTES(BLOCK, 0)), std::vector<std::string>(BLOCK));
}

// Fields that only some forms of an action carry, each named on its first byte (the action's content
// starts at byte 8).
TEST_F(DumpTest, NamesOptionalFieldsInTheirPlaces) {
    // Four words make the 16 bytes of an AES IV. Where an action carries one, the fields behind it
    // move 16 bytes further, which the rows with an IV check.
    const WORDS iv{0x11, 0x22, 0x33, 0x44};
    const std::string encoded = PGM_COMMON_SECURITY::encode_string_data_string("a.sof");
    // The marker text is filled with zeros to a given number of content words. The length decides
    // the outcome: with two header words, BLOCK / 4 - 2 words fill the block exactly, and one word
    // fewer makes it an ordinary comment.
    const auto marker_words = [](size_t words) {
        WORDS content = text_words(data_info_block::MARKER);
        content.resize(words, 0);
        return content;
    };
    // The IV goes between the head and the tail because it follows the key-select word and comes
    // before, for example, the address ranges of an HPS download.
    const auto with_iv = [&iv](WORDS head, const WORDS& tail = {}) {
        head.insert(head.end(), iv.begin(), iv.end());
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // Content word k stands at byte 8 + 4 * k, and an expected empty name says that no field
    // starts there. Direction bits are named from the highest down: 0xA has bits 3 and 1, Test
    // East and East. A nonzero key select brings in the IV: HPS_DOWNLOAD_ACTION with select 5 has
    // it at byte 24 and its first address at 40, while select 0 leaves it out.
    const struct {
        const char* what;
        WORDS action;
        std::vector<std::pair<uint32_t, std::string>> names;  // byte, name
    } cases[] = {
        {"every direction",
         action("CNOC_SEND_ACTION", {0xF, 0, 0, 3, 0}),
         {{8, "--> Test East, Test West, East, West (IOSSM Branch: 0)"}, {24, "--> addr"}}},
        {"two directions and the IOSSM branch",
         action("CNOC_SEND_ACTION", {(1U << 24) | 0xA, 0, 0, 3, 0}),
         {{8, "--> Test East, East (IOSSM Branch: 1)"}, {12, "Sync after"}}},
        {"a multicast of no address", action("MULTICAST_ACTION", {0, 0}), {{8, ""}, {12, ""}}},
        {"west alone", action("CNOC_SEND_ACTION", {1, 0, 0, 3, 0}), {{8, "--> West (IOSSM Branch: 0)"}}},
        {"another LSM command, no frames",
         action("CNOC_SEND_ACTION", {2, 0, 0, 3, 0x1234, 0x00001FFF}),
         {{28, "--> Target: LSM"}, {32, ""}}},
        // The host's encoded form has a colon of its own, so the name splits in three and stays as written.
        {"a file name in the host's encoded form",
         action("COMMENT_ACTION", text_words("EncodedName:" + encoded)),
         {{8, "EncodedName:" + encoded}}},
        {"an encoded name of three parts",
         action("COMMENT_ACTION", text_words("EncodedName:x:y")),
         {{8, "EncodedName:x:y"}}},
        // The encryption-information block: one comment that fills the block, its text unnamed.
        {"encryption information", action("COMMENT_ACTION", marker_words(BLOCK / 4 - 2)), {{8, ""}}},
        {"the marker in a comment short of the block",
         action("COMMENT_ACTION", marker_words(BLOCK / 4 - 3)),
         {{8, data_info_block::MARKER}}},
        {"a text after its zero byte is not read", action("COMMENT_ACTION", {0x00636261, 0x64636261}), {{8, "abc"}}},
        {"fixed action with its digests",
         action("FIXED_ACTION", {7, 2, 0, 0x01020300, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         {{8, "--> firmware ID"},
          {12, "--> count"},
          {16, "--> flags"},
          {20, "--> firmware version (1.2.3)"},
          {24, "--> hash data"},
          {56, "--> hash data"},
          {60, ""}}},
        {"IF condition",
         action("IF_ACTION", {3 | (2U << 16), 0x0101, 0x5, 0x6}),
         {{8, "--> Skip 3 Actions and 2 Data"}, {12, "--> Condition"}, {16, ""}, {20, ""}}},
        {"decompression table with its IV",
         action("SETUP_DECOMP_ACTION", with_iv({3, 0, 8, 1})),
         {{8, "--> 3 blocks data"},
          {12, "--> WEST"},
          {16, "--> Table: 2D Sector info"},
          {20, "--> AES key select"},
          {24, "--> AES IV"},
          {28, ""}}},
        // Counts print as signed numbers: one past the signed range reads negative.
        {"a block count past the signed range",
         action("SETUP_DECOMP_ACTION", {0x80000000, 0, 2, 0}),
         {{8, "--> -2147483648 blocks data"}}},
        {"keys",
         action("KEYS_ACTION", with_iv({0, 2})),
         {{8, "Key padding"}, {12, "Key count"}, {16, "AES IV"}, {20, ""}}},
        {"key challenge",
         action("KEY_CHALLENGE_ACTION", with_iv({0, 64})),
         {{8, ""}, {12, "Size of challenge after decryption"}, {16, "AES IV"}, {20, ""}}},
        {"HPS download with its IV",
         action("HPS_DOWNLOAD_ACTION", with_iv({1, 0, 1, 5}, {0xFFE00000, 0x100})),
         {{20, "--> AES key select"}, {24, "--> AES IV"}, {28, ""}, {40, "--> Addr 0"}, {44, "--> Length 0"}}},
    };
    for (const auto& c : cases) {
        // Each action is dumped alone at the start of its block, so the byte offsets of the table
        // hold as they are written.
        const auto names = action_names(action_block({c.action}));
        for (const auto& [byte, name] : c.names) EXPECT_EQ(names[byte], name) << c.what << " at byte " << byte;
    }
}

// The dump stops at the first check that fails, so each block here is well formed up to its one
// damaged place, and the text of the error identifies the check.
TEST_F(DumpTest, RefusesDamagedActionBlocks) {
    // With no actions at all the zero code at word 0 ends the walk, and the byte at index 100 is
    // then data where only zeros may follow.
    BYTES trailing = action_block({});
    trailing[100] = 0x5A;
    // The two words of TIMING_SYNC_ACTION push KEYS_ACTION to word 2, and a key action is accepted
    // at word 0 alone.
    BYTES keys_late = action_block({action("TIMING_SYNC_ACTION", {}), action("KEYS_ACTION", WORDS(6, 0))});
    // The key action is 8 + 6 * 4 = 32 bytes long, so byte 40 lies behind it, where the rest of
    // the block has to be zero.
    BYTES keys_then_data = action_block({action("KEYS_ACTION", WORDS(6, 0))});
    keys_then_data[40] = 1;
    // A second six-word template set-up goes in behind the first, at 2 header words + 7 + 17 + 6.
    // The size grows by the same 24 bytes so that the earlier length checks still pass. Bit 8 in
    // its first word marks it as a test template, while the count promises two user ones.
    WORDS second_is_test = SECTOR_GROUP;
    second_is_test[2 + 5] = 2;  // two user templates
    second_is_test.insert(second_is_test.begin() + 2 + 7 + 17 + 6, {1U << 8, 0, 0, 0, 0, 0});
    second_is_test[1] += 24;
    // A partial-reconfiguration request whose hdr3 is the block's third word from the end.
    BYTES request_at_the_end = action_block({action("COMMENT_ACTION", WORDS(1013, 0)), CNOC_SEND});
    // The comment takes 1015 words and CNOC_SEND 10, one more than the block's 1024, so the last
    // word is cut off here. The request needs three words from word 1022 on, and 1022 + 3 = 1025
    // is past the end.
    request_at_the_end.resize(BLOCK);
    // Several rows hold counts whose 32-bit products would wrap. A count of 0x40000000 digests of
    // eight words is 2^33 words, which is 0 in 32 bits, so a check on the wrapped product would
    // let it through. Size 0xFFFFFFF0 is a multiple of 4 and passes the size rule; only the
    // comparison with the block's length stops it.
    const struct {
        const char* what;
        BYTES block;
        const char* text;
    } cases[] = {
        {"data after the last action", trailing, "Expect data at index 100 is 0, but found 0x5A"},
        {"keys not first", keys_late, "dw == 0"},
        {"data after keys", keys_then_data, "Expect data at index 40 is 0, but found 0x01"},
        {"bad size", action_block({{code_of("COMMENT_ACTION"), 6}}), "(size >= 8) && ((size % 4) == 0)"},
        {"comment past the block", action_block({{code_of("COMMENT_ACTION"), 0x10000, 0x41}}),
         "(index + content_size) <= block_size"},
        {"reconfiguration request past the block", request_at_the_end, "(index + 3) <= block_size"},
        {"unknown code past the block", action_block({{99, 0xFFFFFFF0}}), "index <= block_size"},
        {"digest count past the block", action_block({action("FIXED_ACTION", {1, 0x40000000, 0, 0})}),
         "index <= block_size"},
        {"address ranges past the block", action_block({action("HPS_DOWNLOAD_ACTION", {1, 0, 0xFFFFFFFF, 0, 0, 0})}),
         "index <= block_size"},
        {"casting counts that wrap", action_block({action("MULTICAST_ACTION", {0xFFFFFFFF, 0xFFFFFFFF, 0})}),
         "(count[0] + count[1] + count[2] + count[3] + 2) == content_size"},
        {"no direction", action_block({action("CNOC_SEND_ACTION", {0, 0, 0, 0, 0})}),
         "(temp & 0xFFFFFF) > 0 && (temp & 0xFFFFFF) < 16"},
        {"empty sector list", action_block({action("SECTOR_LIST_ACTION", {0, 0})}), "content_size > 2"},
        {"test template among user ones", action_block({second_is_test}),
         "Expect to have DC0 USER Templates Setup, but found TEST Templates Setup"},
        {"bad table kind", action_block({action("SETUP_DECOMP_ACTION", {3, 1, 6, 0})}),
         "temp == 2 || temp == 4 || temp == 8"},
        {"short S4 set-up", action_block({action("SETUP_S4_ACTION", WORDS(20, 0))}),
         "content_size == 12 || content_size == 34"},
        {"fields short of the size", action_block({action("CONFIG_PIN_ACTION", {2 | (1U << 16), 0})}),
         "content_size == 1"},
        {"IF without its condition", action_block({action("IF_ACTION", {1})}), "content_size >= 2"},
        {"IF of its two words alone", action_block({action("IF_ACTION", {1, 0x0101})}), ""},
        // No message kind has code 4.
        {"unnamed message kind", action_block({action("CNOC_SEND_ACTION", {1, 0, 4U << 16, 3, 0})}),
         "(m != (* map).second.end() && !string.empty()) || allow_unknown"},
    };
    // The comparison is on the complete text, so a refusal by another check counts as a failure
    // too. A row with an empty text has to be accepted.
    for (const auto& c : cases) EXPECT_EQ(action_error(c.block), c.text) << c.what;
}

TEST_F(DumpTest, NamesIpcTargetsAndCommands) {
    // Bits 12 to 15 select the target: 0x00001013 gives 1, LSM, and 0x0000F000 gives 15, which has
    // no name and is printed in decimal and hex. The rows whose command has no name expect an
    // empty text.
    const struct {
        uint32_t value;
        const char* target;
        const char* command;
    } cases[] = {{0x00001013, "LSM", "CRAM_PARTIAL_RECONFIG_REQUEST"},
                 {0x0000F000, "UNKNOWN_TARGET { 15 or 0xF }", ""},
                 {0x00006001, "DFT", ""},
                 {0x00009FFF, "DIB", ""}};
    for (const auto& c : cases) {
        // Whatever the caller's texts held before.
        std::string target = "stale", command = "stale";
        // Both texts are set by each call, also when there is nothing to name; otherwise a caller
        // that reuses its strings would print the command of an earlier packet.
        RUROZE_COMMON::get_ipc_packet_info(c.value, target, command);
        EXPECT_EQ(target, c.target) << c.value;
        EXPECT_EQ(command, c.command) << c.value;
    }
    const std::string hash(64, 'A');
    // The first comment is 12 bytes long, so the second starts at byte 12 and its text at byte 20.
    // "NameHash:" and the 64 hash characters are 73 bytes, padded to 76, which leaves three zero
    // bytes to end the text.
    const BYTES block = action_block({action("COMMENT_ACTION", {0x41}), [&] {
                                          WORDS w{code_of("COMMENT_ACTION"), 8 + 76};
                                          const std::string text = "NameHash:" + hash;
                                          BYTES b(76, 0);
                                          std::copy(text.begin(), text.end(), b.begin());
                                          for (size_t k = 0; k < b.size(); k += 4) w.push_back(get_dword(b.data() + k));
                                          return w;
                                      }()});
    // The search passes the plain comment and stops at the one with a name hash. A hash that
    // matches no firmware gives "Unknown Firmware", while a block without any name hash gives an
    // empty text.
    EXPECT_EQ(RUROZE_COMMON::search_firmware_name(block.data(), BLOCK), "Unknown Firmware");
    EXPECT_EQ(action_names(block)[20], "NameHash:" + hash + " [Filename: Unknown Firmware]");
    EXPECT_EQ(RUROZE_COMMON::search_firmware_name(action_block({}).data(), BLOCK), "");
    // The encryption-information block is passed over.
    WORDS marker = text_words(data_info_block::MARKER);
    // With the two header words this makes exactly 1024 words, the length at which the comment
    // counts as the encryption-information block.
    marker.resize(BLOCK / 4 - 2, 0);
    EXPECT_EQ(RUROZE_COMMON::search_firmware_name(action_block({action("COMMENT_ACTION", marker)}).data(), BLOCK), "");
    // Actions that fill the block to its last byte end the walk there.
    WORDS filling{code_of("COMMENT_ACTION"), BLOCK - 8, 0x41};
    // The comment covers 4088 bytes and the timing action the last 8, so the walk arrives at byte
    // 4096 exactly and must end there without reading another code.
    filling.resize(BLOCK / 4 - 2);
    EXPECT_EQ(error_of([&] {
                  EXPECT_EQ(RUROZE_COMMON::search_firmware_name(
                                action_block({filling, {code_of("TIMING_SYNC_ACTION"), 8}}).data(), BLOCK),
                            "");
              }),
              "");
    // An action that starts in the block's last word has no size inside it.
    WORDS short_of_the_end{code_of("COMMENT_ACTION"), BLOCK - 4, 0x41};
    // The comment covers 4092 bytes, so the next code is the last word. Its size would be at byte
    // 4096, and 4092 + 4 < 4096 is false, which is the check that answers.
    short_of_the_end.resize(BLOCK / 4 - 1);
    EXPECT_EQ(error_of([&] {
                  RUROZE_COMMON::search_firmware_name(
                      action_block({short_of_the_end, {code_of("TIMING_SYNC_ACTION")}}).data(), BLOCK);
              }),
              "(byte + 4) < _4K_SIZE_");
}

// The dump is meant to be lossless: each word's value is printed before its names, so converting
// the text back has to give the section byte for byte.
TEST_F(DumpTest, DumpOfASignedSectionConvertsBackToItsBytes) {
    const SAMPLE_FOLDER folder;
    const auto key = private_key("secp384r1");
    BLOCKS blocks;
    // The guard is set up while the list is still empty. A failed ASSERT returns from the test at
    // once, and the guard's destructor runs on that way out as well.
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    // The bytes are taken before the dump, so the comparison at the end is with the section as it
    // was built.
    const BYTES section = packed_section(blocks, *key);
    const std::string text = dump_of(blocks, "tolven");
    for (const char* name :
         {"{ Block #0 (Main Descriptor) - Routing: CPU }", "SECTION_TYPE (CORE)", "PROVIDED_SLOT_TABLE",
          "SHA384 Hash over Main Descriptor descriptor block", "Entry #0 - Root Magic Number",
          "Entry #1 - Block0 Magic Number", "Curve Magic number - secp384r1", "(Hash Block) - Routing: CPU", "Hash #0",
          "Routes", "--> ip1 addr: 0002", "(Signed Upgrader)", "Key count", "(Data) - Routing: DC1"}) {
        EXPECT_THAT(text, HasSubstr(name)) << name;
    }

    TempDir dir;
    const std::string dat = dir.file("section.dat");
    write_file(dat, BYTES(text.begin(), text.end()));
    uint32_t size = 0;
    // The converter returns a plain array that the caller owns; the unique_ptr releases it, also
    // when the assertion on the next line ends the test.
    std::unique_ptr<uint8_t[]> back(PGM_COMMON::convert_dat_to_rbf(dat, size));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BYTES(back.get(), back.get() + size), section);

    // A damaged action block stops the dump with its text.
    BLOCKS damaged;
    RUROZE_BLOCK_LIST_GUARD damaged_guard(damaged);
    // CONFIG_PIN_ACTION takes exactly one content word, and this one has two.
    BYTES bad = action_block({action("CONFIG_PIN_ACTION", {2, 0})});
    damaged.push_back(record(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, bad));
    EXPECT_EQ(error_of([&] { dump_of(damaged, "tolven"); }), "content_size == 1");
    damaged.push_back(record(RUROZE_BISTREAM_BLOCK_TYPE(0x00020012), BYTES(BLOCK, 0)));
    EXPECT_EQ(error_of([&] {
                  std::ostringstream out;
                  uint32_t n = 0;
                  // The second block is dumped by itself, because dump_of would stop at the
                  // damaged action block in front of it and never get to the unknown kind.
                  RUROZE_BITSTREAM_FORMAT::debug_bitstream(&out, damaged[1], n, 32, "tolven", nullptr, nullptr);
              }),
              "Unknown bitstream block 00020012");
}

// The annotated dump of a CMF, a certificate and a signed section of every action kind, word by word:
// each named word with its place in its 4 KB unit. Signatures are random, so the words of signature
// descriptors are masked; the values elsewhere are the builders' own (the section's bytes come back
// whole from its dump above).
TEST_F(DumpTest, DumpNamesGiveTheirReviewedText) {
    const SAMPLE_FOLDER folder;
    const auto key = private_key("secp384r1");
    BLOCKS blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    // The CMF is taken from the programmer's firmware archive, so the expected text also depends
    // on that archive's contents.
    PGM_COMMON_ZIP_FILE cmf{"kx5/SHA_384/main.cmf", 0, nullptr, 0};
    ASSERT_EQ(PGM_COMMON_ZIP::get_file(std::string(RUROZE_PROGRAMMER_DIR) + "/firmware/tolven_kx5.zip", cmf), "");
    const BYTES cmf_bytes(cmf.data, cmf.data + cmf.size);
    // The archive function hands over an array that is the caller's to delete; its bytes are in
    // cmf_bytes by now.
    delete[] cmf.data;
    // A certificate is two units: the descriptor and the signature descriptor behind it. Its size
    // field therefore says 2 * BLOCK.
    BYTES cert(2 * BLOCK, 0);
    put_dword(cert.data(), section_magic::DESCRIPTOR);
    put_dword(cert.data() + section_descriptor::SIZE, 2 * BLOCK);
    std::copy_n("CERT", 4, cert.begin() + section_descriptor::TYPE);
    put_dword(cert.data() + certificate::FLAG, 0x100);
    put_dword(cert.data() + certificate::IDENTITY_COUNT, 2);
    // The seal comes after the last field of the descriptor is written, and the signature block is
    // updated from the sealed bytes afterwards.
    block_4k::seal(cert.data());
    RUROZE_COMMON::update_signature_block(cert.data(), cert.data() + BLOCK, 0, {});

    BLOCKS section;
    RUROZE_BLOCK_LIST_GUARD section_guard(section);
    // The call is made for the list it fills; the bytes it returns are not needed here.
    packed_section(section, *key);
    std::string text = dump_of(section, "tolven");
    BLOCKS heads;
    RUROZE_BLOCK_LIST_GUARD heads_guard(heads);
    heads.push_back(record(RUROZE_CPU_BISTREAM_CMF_BLOCK, cmf_bytes));
    heads.push_back(record(RUROZE_CPU_BISTREAM_CERT_BLOCK, cert));
    // CMF and certificate stand before the section in the stored text. They come from a separate
    // dump, so block numbers begin at #0 again where the section starts.
    text = dump_of(heads, "tolven") + text;

    std::istringstream lines(text);
    std::ostringstream named;
    // Both values carry over from line to line: the mask holds from one block heading to the next,
    // and the word number counts on until a heading resets it.
    bool masked = false;
    uint32_t word = 0;
    for (std::string line; std::getline(lines, line); ++word) {
        const size_t comment = line.find(" // ");
        // A heading is on the first word of its block, so the number restarts at 0 on that same
        // line. The mask is decided again there, which also ends it after a signature descriptor.
        if (line.find("{ Block #") != std::string::npos) {
            word = 0;
            masked = line.find("Signature Descriptor") != std::string::npos;
        }
        // Lines without a name are left out of the result but still counted: the loop's increment
        // runs on continue too, so the printed numbers remain true positions.
        if (comment == std::string::npos) continue;
        // In signature descriptors just the value is masked. Names and positions stay in the
        // comparison, so a field that moves there is still noticed.
        named << stl_format("%04u ", word) << (masked ? "????????" : line.substr(0, comment)) << line.substr(comment)
              << "\n";
    }
    expect_golden_text(std::string(RUROZE_SOURCE_DIR) + "/tests/golden/analysis/dump_names.txt", named.str());
}

// Every structural check of a single-root chain, one damaged word a row. The chain is a root entry
// (0x60, 152 bytes: header, two words, one secp384r1 key) and a block0 entry (0xF8, 136 bytes: header
// and a signature at 0x110).
TEST_F(DumpTest, RefusesDamagedSingleRootChains) {
    const auto key = private_key("secp384r1");
    const BYTES chain = CHAIN_BUILDER(*key).block0(*key, BYTES(BLOCK, 7)).bytes();
    BYTES good(BLOCK, 0);
    // Byte 64 holds the number of entries and byte 68 the offset of the first one, which is why
    // rows of the table patch 64 and 68.
    put_dword(good.data() + signature_chains::TABLE, 2);
    put_dword(good.data() + signature_chains::TABLE + 4, signature_chains::AREA);
    std::copy(chain.begin(), chain.end(), good.data() + signature_chains::AREA);
    // Root at 0x60: 24 header bytes, two words, a 24-byte key head and two 48-byte coordinates are
    // 152, and 0x60 + 152 = 0xF8. Block0 has 24 header bytes before its signature at 0x110, then
    // 16 + 2 * 48 = 112 bytes of it, 136 in all.
    constexpr uint32_t ROOT = 0x60, BLOCK0 = 0xF8, SIGNATURE = 0x110;
    // These three checks tie the fixed offsets to what the builder wrote. If its layout changed,
    // the rows below would damage other words than they name, so the test stops here.
    ASSERT_EQ(get_dword(good.data() + ROOT + 4), 152U);
    ASSERT_EQ(get_dword(good.data() + BLOCK0), 0x15364367U);
    ASSERT_EQ(get_dword(good.data() + SIGNATURE), 0x74881520U);
    // Damage is chosen to pass the earlier checks. Length 3752 is a multiple of 8 and fails on the
    // limit of 3744 alone. Offset 0xE00 and length 0x300 are each in range, but 3584 + 768 = 4352
    // is past 4096. Data length 124 is a multiple of 4, yet 24 + 124 no longer gives 152.
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // byte, value
        const char* text;
    } cases[] = {
        {"intact", {}, ""},
        {"SHA-512 named", {{SIGNATURE + 12, 0x46652138}}, ""},
        {"an offset without entries", {{64, 0}}, "entries == 0 && offset == 0"},
        {"entries without an offset", {{68, 0}}, "entries == 0 && offset == 0"},
        {"one entry", {{64, 1}}, "int(entries) >= 2"},
        {"an offset before the area", {{68, 0x58}}, "offset >= 0x60 && offset < (0x60+3744)"},
        {"an offset past the area", {{68, 0x60 + 3744}}, "offset >= 0x60 && offset < (0x60+3744)"},
        {"length 0", {{ROOT + 4, 0}}, "length > 0 && (length % 8) == 0 && length <= 3744"},
        {"length off 8", {{ROOT + 4, 156}}, "length > 0 && (length % 8) == 0 && length <= 3744"},
        {"length past the area", {{ROOT + 4, 3752}}, "length > 0 && (length % 8) == 0 && length <= 3744"},
        {"an entry past the descriptor", {{68, 0xE00}, {0xE04, 0x300}}, "(offset + length) <= _4K_SIZE_"},
        {"a second chain on the same slots", {{72, 2}, {76, ROOT}}, "tracking[k/8]"},
        {"data length off 4", {{ROOT + 8, 130}}, "(data_length % 4) == 0"},
        {"signature length off 4", {{ROOT + 12, 2}}, "(signature_length % 4) == 0"},
        {"SHA length off 4", {{ROOT + 16, 2}}, "(sha_length % 4) == 0"},
        {"root selection 6",
         {{ROOT + 20, 6}},
         "root_hash_select_or_reserved >= 0 && root_hash_select_or_reserved <= 5"},
        {"block0 reserved word", {{BLOCK0 + 20, 1}}, "root_hash_select_or_reserved == 0"},
        {"lengths that do not add up",
         {{ROOT + 8, 124}},
         "(0x18 + data_length + signature_length + sha_length) == length"},
        {"a multi-root magic", {{ROOT, 0x36733624}}, "get_dword(&data[offset]) == 0x89259036"},
        {"block0 before the last entry", {{64, 3}}, "!is_single_root_family || entry == (entries - 1)"},
        {"a key entry last", {{BLOCK0, 0x92540917}}, "!is_single_root_family || entry < (entries - 1)"},
        {"another entry magic", {{BLOCK0, 0x12345678}}, "get_dword(&data[offset]) == 0x92540917"},
        {"root word after the digest", {{ROOT + 28, 1}}, "get_dword(&data[offset + 4]) == 0"},
        {"a multi-root key magic", {{ROOT + 32, 0x40656643}}, "magic_number == 0x58700660"},
        {"a curve of the multi-root form",
         {{ROOT + 44, 0x38183011}},
         "curve_magic_number == 0x21339360 || curve_magic_number == 0x54326648"},
        {"X size of another curve", {{ROOT + 36, 32}}, "current_curve_size == xsize && current_curve_size == ysize"},
        {"another curve, the data as long",
         {{ROOT + 44, 0x21339360}},
         "data_length == (extra_offset + 24 + (2 * current_curve_size))"},
        {"signature magic", {{SIGNATURE, 0x12345678}}, "get_dword(&data[offset]) == 0x74881520"},
        {"R size 0", {{SIGNATURE + 4, 0}}, "rsize > 0 && ssize > 0"},
        {"S size 0", {{SIGNATURE + 8, 0}}, "rsize > 0 && ssize > 0"},
        {"R size of another curve",
         {{SIGNATURE + 4, 32}},
         "(curve_size == rsize && curve_size == ssize) || !is_single_root_family"},
        {"hash magic",
         {{SIGNATURE + 12, 0x12345678}},
         "signature_hash_magic == 0x00113305 || signature_hash_magic == 0x30548820 || signature_hash_magic == "
         "0x46652138"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(signature_names(good, c.words, "tolven", names), c.text) << c.what;
        // Just the two accepted rows have names. The intact one has no changed words and shows
        // SHA384; the other replaced the hash magic and shows SHA512.
        if (!names.empty()) {
            EXPECT_EQ(names[SIGNATURE + 12], c.words.empty() ? "SHA384" : "SHA512") << c.what;
        }
    }
}

// The checks of the multi-root form: a root entry of two secp384r1 keys, a public-key entry and a
// block0 entry, damaged one word a row (offsets from the entries' starts).
TEST_F(DumpTest, RefusesDamagedMultiRootChains) {
    const auto first = private_key("secp384r1");
    const auto second = private_key("secp384r1", 1);
    // The builder takes two root keys and the selection 0xFFFFFFFF, with which the first key is
    // the chosen one. The first key signs the public-key entry, and the second, which that entry
    // introduces, signs block0.
    CHAIN_BUILDER builder({first.get(), second.get()}, 0xFFFFFFFF);
    builder.public_key(*first, *second).block0(*second, BYTES(BLOCK, 7));
    BYTES good(BLOCK, 0);
    // In the multi-root form the table holds offsets alone, without the entry counts of the
    // single-root form.
    put_dword(good.data() + signature_chains::TABLE, signature_chains::AREA);
    std::copy(builder.bytes().begin(), builder.bytes().end(), good.data() + signature_chains::AREA);
    ASSERT_EQ(builder.entries().size(), 3U);
    // The builder gives entry positions relative to the start of the chain, so the area's offset
    // is added to make them positions in the descriptor.
    const uint32_t root = signature_chains::AREA + uint32_t(builder.entries()[0]);
    const uint32_t key_entry = signature_chains::AREA + uint32_t(builder.entries()[1]);
    const uint32_t block0 = signature_chains::AREA + uint32_t(builder.entries()[2]);
    const uint32_t keys = root + 32;  // after the header, the key digest and the selection
    // A key is a 24-byte head and two 48-byte coordinates, 120 bytes in all, so the second one
    // starts 120 bytes after the first.
    const uint32_t second_key = keys + 24 + 96;
    // The signature follows the entry's 24-byte header and its data; the data length is the word
    // at byte 8 of the entry.
    const uint32_t signature = block0 + 24 + get_dword(good.data() + block0 + 8);
    ASSERT_EQ(get_dword(good.data() + signature), 0x74881520U);
    const uint32_t brainpool = 0x38183011, sm2 = 0x94912983;
    // A selection is the byte distance from the first root key: 120 picks the second, and 8
    // matches no key. Rows that shorten something change the entry length together with the part's
    // length, so that the sum check passes. The root data goes from 248 to 120 bytes, less than
    // the 8 + 24 + 96 = 128 its first key needs.
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // byte, value
        const char* text;
    } cases[] = {
        {"intact", {}, ""},
        {"the second root key selected", {{root + 28, second_key - keys}}, ""},
        {"a key before the selected one on another curve",
         {{root + 28, second_key - keys}, {keys + 12, brainpool}},
         ""},
        // Root keys after the selected one are as free as those before it: the chain builder writes such
        // chains when it selects an earlier key.
        {"a key after the selected one on another curve", {{second_key + 12, brainpool}}, ""},
        // The curve is set by the selected key alone: with none selected it stays unset.
        {"a selection between keys", {{root + 28, 8}}, "chain_curve_magic_number"},
        {"a single-root magic", {{root, 0x89259036}}, "get_dword(&data[offset]) == 0x36733624"},
        {"a single-root key magic", {{keys, 0x58700660}}, "magic_number == 0x40656643"},
        {"a curve of none of the four",
         {{keys + 12, 0x12345678}},
         "curve_magic_number == 0x21339360 || curve_magic_number == 0x54326648 || curve_magic_number == 0x38183011 || "
         "curve_magic_number == 0x94912983"},
        // A smaller curve leaves the walk inside the first key, where no curve magic stands.
        {"a first key of a smaller curve",
         {{keys + 12, sm2}},
         "curve_magic_number == 0x21339360 || curve_magic_number == 0x54326648 || curve_magic_number == 0x38183011 || "
         "curve_magic_number == 0x94912983"},
        {"root data shorter than its first key",
         {{root + 4, get_dword(good.data() + root + 4) - 128}, {root + 8, get_dword(good.data() + root + 8) - 128}},
         "data_length >= (extra_offset + 24 + (2 * current_curve_size))"},
        {"a key entry on another curve of its size",
         {{key_entry + 24 + 12, brainpool}},
         "Mix of curve type, previous detected curve is 0x54326648, current detected curve is 0x38183011"},
        {"a key entry with an X size", {{key_entry + 24 + 4, 48}}, "entry == 0 || xsize == 0 && ysize == 0"},
        {"a key entry with a Y size", {{key_entry + 24 + 8, 48}}, "entry == 0 || xsize == 0 && ysize == 0"},
        {"an R size", {{signature + 4, 48}}, "rsize == 0 && ssize == 0"},
        {"an S size", {{signature + 8, 48}}, "rsize == 0 && ssize == 0"},
        {"a signature too short for the curve",
         {{block0 + 4, get_dword(good.data() + block0 + 4) - 8},
          {block0 + 12, get_dword(good.data() + block0 + 12) - 8}},
         "(16 + (2 * curve_size)) == signature_length"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        // The family name picks the form: "riverstone" is read with multi-root rules, where
        // "tolven" in the single-root test is read with the stricter set.
        EXPECT_EQ(signature_names(good, c.words, "riverstone", names), c.text) << c.what;
        // Size words that hold values in the single-root form are named as other fields here:
        // "Fuse Enablement" in a root key, "Reserved" in the key entry and in the signature.
        if (!names.empty()) {
            EXPECT_EQ(names[keys + 4], "Fuse Enablement") << c.what;
            EXPECT_EQ(names[key_entry + 24 + 4], "Reserved") << c.what;
            EXPECT_EQ(names[signature + 4], "Reserved") << c.what;
            EXPECT_EQ(names[key_entry], "Entry #1 - Public Key Magic Number") << c.what;
        }
    }
}

// The main descriptor's fields whose values the dump decodes, and where it puts the slot tables.
TEST_F(DumpTest, DecodesMainDescriptorFieldsAndPlacesTheSlotTables) {
    const SAMPLE_FOLDER folder;
    // This array has a string for each bit, so a field that starts at byte b is at index 8 * b.
    const auto names_for = [this](const BYTES& block, const std::string& family = "tolven") {
        return names_of(ruroze_main_descriptor_names(block.data(), family), BLOCK * 8);
    };
    // Where the sample family keeps each field, from an all-zero descriptor.
    const std::vector<std::string> zero = names_for(BYTES(BLOCK, 0));
    // Offsets are looked up by name, so the rows follow the sample family's layout. Names contain
    // the decoded value, so the search text has to be the one for zero. A name that is not found
    // fails the test and gives 4096, which lies outside the block.
    const auto byte_of = [&zero](const std::string& name) {
        const auto at = std::find(zero.begin(), zero.end(), name);
        EXPECT_NE(at, zero.end()) << name;
        return uint32_t(at - zero.begin()) / 8;
    };
    const uint32_t type = byte_of("SECTION_TYPE ()");
    const uint32_t tool = byte_of("TOOL_VERSION (" + PGM_COMMON::get_zorvane_full_version_string(0) + ")");
    const uint32_t build = byte_of("TOOL_BUILD_NUMBER (Build 0)");
    const uint32_t opn = byte_of("OPN_ENUM (Enum: 0, Part: Unknown)");
    const uint32_t pause = byte_of("PAUSE_POINT_TABLE_OFFSET");
    const uint32_t provided = byte_of("PROVIDED_SLOT_TABLE_OFFSET");
    const uint32_t used = byte_of("USED_SLOT_TABLE_OFFSET");
    const uint32_t pause_table = byte_of("PAUSE_POINT_TABLE");
    const uint32_t qspi = byte_of("QSPI_TABLE");
    // With zero in their offset fields the tables get fixed places: 816, 1024 and 2048. The rows
    // below move them away from these.
    ASSERT_EQ(pause_table, 816U);
    ASSERT_EQ(byte_of("PROVIDED_SLOT_TABLE"), 1024U);
    ASSERT_EQ(byte_of("USED_SLOT_TABLE"), 2048U);

    // The descriptor stores the part's number plus one, which keeps 0 free to mean that no part is
    // given.
    const uint32_t index = PGMDEV_MGR::get_opn_enum("TV5X040A") + 1;
    const uint64_t hash = PGMDEV_MGR::get_opn_hash("TV5X040H");
    // The top two bits hold the form, 1 for a hash, and leave room for the hash's low 30 bits. The
    // rest goes into the next word from bit 14 up.
    const uint32_t hash_low = uint32_t(1U << 30) | uint32_t(hash & 0x3FFFFFFF);
    const uint32_t hash_high = uint32_t((hash >> 30) << 14);
    // Bits 30 and 31 of the hash are bits 14 and 15 of the second word, so shifting that word
    // right by 16 leaves bits 32 to 47, the first four hex digits of the printed hash.
    const std::string hashed =
        stl_format("OPN_HASH (Hash: 0x%04X%08X, Part: TV5X040H)", unsigned(hash_high >> 16), unsigned(uint32_t(hash)));
    // The version 0x01020300 is regrouped to 0x01230000: the second and third bytes give one hex
    // digit each, so their high halves, bits 20 to 23 and 12 to 15, must be zero. An offset of 816
    // puts a slot table on the pause-point table's own place, which is accepted only while the
    // pause-point offset is zero.
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> words;     // byte, value (16 bits at the slot offsets)
        std::vector<std::pair<uint32_t, std::string>> names;  // byte, name
        const char* text;
    } cases[] = {
        {"type", {{type, 0x00535048}}, {{type, "SECTION_TYPE (HPS)"}}, ""},
        {"tool version",
         {{tool, 0x01020300}},
         {{tool, "TOOL_VERSION (" + PGM_COMMON::get_zorvane_full_version_string(0x01230000) + ")"}},
         ""},
        {"tool version, its low byte unused",
         {{tool, 0x010203FF}},
         {{tool, "TOOL_VERSION (" + PGM_COMMON::get_zorvane_full_version_string(0x01230000) + ")"}},
         ""},
        {"tool version bit 12", {{tool, 0x00001000}}, {}, "(version & 0x00F00000) == 0 && (version & 0x0000F000) == 0"},
        {"tool version bit 20", {{tool, 0x00100000}}, {}, "(version & 0x00F00000) == 0 && (version & 0x0000F000) == 0"},
        {"build", {{build, 77}}, {{build, "TOOL_BUILD_NUMBER (Build 77)"}}, ""},
        {"build past the signed range", {{build, 0xFFFFFFFF}}, {{build, "TOOL_BUILD_NUMBER (Build -1)"}}, ""},
        {"part index", {{opn, index}}, {{opn, stl_format("OPN_ENUM (Enum: %u, Part: TV5X040A)", index)}}, ""},
        {"an index of no part", {{opn, 0x3FFFFFFF}}, {{opn, "OPN_ENUM (Enum: 1073741823, Part: Unknown)"}}, ""},
        {"part hash", {{opn, hash_low}, {opn + 4, hash_high}}, {{opn, hashed}}, ""},
        {"a hash of no part", {{opn, (1U << 30) | 5}}, {{opn, "OPN_HASH (Hash: 0x000000000005, Part: Unknown)"}}, ""},
        {"OPN form 2", {{opn, 2U << 30}}, {{opn, "Do not know how to interpret OPN ID"}}, ""},
        {"OPN form 3", {{opn, 3U << 30}}, {{opn, "Do not know how to interpret OPN ID"}}, ""},
        {"tables at their places",
         {{provided, 1024}, {used, 2048}},
         {{1024, "PROVIDED_SLOT_TABLE"}, {2048, "USED_SLOT_TABLE"}},
         ""},
        {"provided table elsewhere", {{provided, 1280}}, {{1280, "PROVIDED_SLOT_TABLE"}, {1024, ""}, {2048, ""}}, ""},
        {"used table elsewhere", {{used, 2304}}, {{2304, "USED_SLOT_TABLE"}, {1024, ""}}, ""},
        {"provided table on the pause-point table", {{provided, 816}}, {{816, "PROVIDED_SLOT_TABLE"}}, ""},
        {"used table on the pause-point table", {{used, 816}}, {{816, "USED_SLOT_TABLE"}}, ""},
        {"provided table on a moved pause-point table",
         {{provided, 816}, {pause, 900}},
         {},
         "comments[provided_table << 3].empty() || (pause_point_table == 0 && provided_table == 816 && "
         "comments[provided_table << 3] == \"PAUSE_POINT_TABLE\")"},
        {"used table on another field",
         {{used, qspi}},
         {},
         "comments[used_table << 3].empty() || (pause_point_table == 0 && used_table == 816 && "
         "comments[used_table << 3] == \"PAUSE_POINT_TABLE\")"},
    };
    for (const auto& c : cases) {
        BYTES block(BLOCK, 0);
        for (const auto& [at, value] : c.words) {
            // The three table offsets are 16-bit fields. Writing four bytes there would also
            // overwrite the field behind each of them.
            const bool half = at == pause || at == provided || at == used;
            for (uint32_t k = 0; k < (half ? 2U : 4U); ++k) block[at + k] = uint8_t(value >> (8 * k));
        }
        std::vector<std::string> names;
        EXPECT_EQ(error_of([&] { names = names_for(block); }), c.text) << c.what;
        // Rows that expect a refusal have no names to compare; their check was the error text
        // above.
        if (names.empty()) continue;
        for (const auto& [at, name] : c.names) EXPECT_EQ(names[8 * at], name) << c.what << " at byte " << at;
    }
    EXPECT_EQ(error_of([&] { names_for(BYTES(BLOCK, 0), "nofamily"); }), "Unsupported family nofamily");
    // An empty family name is stopped by a check of its own and is not reported as an unsupported
    // family.
    EXPECT_EQ(error_of([&] { names_for(BYTES(BLOCK, 0), ""); }), "family.size() > 0");
}

// What the dump needs of the family's description: a block of descriptor fields, each of a field kind.
TEST_F(DumpTest, RefusesFamilyDescriptionsWithoutUsableDescriptorFields) {
    const BYTES bytes = read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/tolven_family.npcf");
    const std::string sample(bytes.begin(), bytes.end());
    // The replacement acts on each match, so all parameters of group 47 disappear from the
    // description, not just the first.
    const std::string without_fields =
        std::regex_replace(sample, std::regex("parameter \\{\n  group: 47\n[^}]*\\}\n"), "");
    // These two assertions show that the sample has the group and that the expression removed it.
    // Without them a changed file format could leave the description intact and make the first row
    // meaningless.
    ASSERT_THAT(sample, HasSubstr("group: 47"));
    ASSERT_THAT(without_fields, Not(HasSubstr("group: 47")));
    // The second row keeps the sample whole and appends one more field of the same group, whose
    // number 600 is not below the count of field kinds.
    const struct {
        const char* what;
        std::string description;
        const char* text;
    } cases[] = {
        {"no descriptor fields", without_fields, "iter != block_list->end()"},
        {"a field of no kind", sample + "parameter {\n  group: 47\n  number: 600\n  value: 0\n  value: 8\n}\n",
         "field.get_length() > 0 && field.get_number() < npcf_ob::TYPE_COUNT"},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        write_file(dir.file("tolven_family.npcf"), BYTES(c.description.begin(), c.description.end()));
        // The sample folder is pointed at the temporary directory, so the family is described by
        // the altered file for as long as this object lives.
        const SAMPLE_FOLDER folder(dir.path().string());
        EXPECT_EQ(error_of([&] { names_of(RUROZE_BITSTREAM_FORMAT::get_pcf_main_descriptor("tolven"), BLOCK * 8); }),
                  c.text)
            << c.what;
    }
}

// The information line of every kind of 4 KB block, the running number counting on.
TEST_F(DumpTest, HeadsEachBlockKindWithItsInformation) {
    const SAMPLE_FOLDER folder;
    const BYTES zero(BLOCK, 0);
    // Hash blocks cannot be zeros, since their type word must be 1. This is the smallest with a
    // digest: 16 + 32 = 48 bytes, one digest and no routes.
    const BYTES hashes = bytes_of_words({1, 48, 1, 0}, BLOCK);
    // The upper half of the type picks the routing: 0 is DC0, 1 is DC1, 2 is CPU and 3 is KEY. A
    // block name adds the "data =>" part to the heading of a data block.
    const struct {
        uint32_t type;
        const BYTES* bytes;
        const char* name;
        const char* information;
    } cases[] = {
        {0x20001, &zero, "", "(Main Descriptor) - Routing: CPU"},
        {0x20002, &zero, "", "(Signature Descriptor) - Routing: CPU"},
        {0x20103, &zero, "", "(Firmware action) - Routing: CPU"},
        {0x20004, &zero, "", "(Firmware action) - Routing: CPU"},
        {0x20105, &zero, "", "(Signed Upgrader) - Routing: CPU"},
        {0x20106, &zero, "", "(Upgrade Signature Descriptor) - Routing: CPU"},
        {0x2000B, &hashes, "", "(Hash Block) - Routing: CPU"},
        {0x2010B, &hashes, "", "(Hash Block) - Routing: CPU"},
        {0x20107, &zero, "", "(Bitstream Action) - Routing: CPU"},
        {0x20109, &zero, "", "(Bitstream Action) - Routing: CPU"},
        {0x2010C, &zero, "", "(Bitstream Action) - Routing: CPU"},
        {0x4, &zero, "", "(Firmware) - Routing: DC0"},
        {0x10A, &zero, "", "(Key Challenge data) - Routing: DC0"},
        {0x10D, &zero, "", "(Data) - Routing: DC0"},
        {0x10D, &zero, "cram", "(Data) - Routing: DC0 (data => cram)"},
        {0x10E, &zero, "", "(Setup Data) - Routing: DC0"},
        {0x10F, &zero, "", "(HPS Data) - Routing: DC0"},
        {0x10004, &zero, "", "(Firmware) - Routing: DC1"},
        {0x1010D, &zero, "", "(Data) - Routing: DC1"},
        {0x1010D, &zero, "eram", "(Data) - Routing: DC1 (data => eram)"},
        {0x1010E, &zero, "", "(Setup Data) - Routing: DC1"},
        {0x30108, &zero, "", "(Key Data) - Routing: KEY"},
    };
    // The count starts at 5 to show that headings take the caller's number and do not begin at
    // zero for each call.
    uint32_t number = 5;
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK block(RUROZE_BISTREAM_BLOCK_TYPE(c.type), c.bytes->data(), BLOCK);
        // The name is set before the block goes into the list, because the dump below reads the
        // element in the list.
        block.name = c.name;
        BLOCKS owner;
        RUROZE_BLOCK_LIST_GUARD guard(owner);
        owner.push_back(block);
        std::ostringstream out;
        const uint32_t before = number;
        ASSERT_EQ(error_of([&] {
                      RUROZE_BITSTREAM_FORMAT::debug_bitstream(&out, owner.back(), number, 32, "tolven", nullptr,
                                                               nullptr);
                  }),
                  "")
            << c.information;
        const std::string text = out.str();
        const std::string first = text.substr(0, text.find('\n'));
        // The heading is compared by its ending, since the first line begins with the word's value
        // and can hold the name of the first field as well.
        EXPECT_THAT(first, ::testing::EndsWith(stl_format("{ Block #%u %s }", before, c.information))) << c.type;
        // A 4 KB block advances the number by exactly one, whatever its kind, and still prints its
        // 1024 lines.
        EXPECT_EQ(number, before + 1) << c.type;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1024) << c.type;
    }
    // The order of the checks shows in the rows: whole units first, then the single-unit rule,
    // then the kind. Type 0x20012 with two units is therefore refused for its size and with one
    // unit for its kind.
    const struct {
        const char* what;
        uint32_t type;
        size_t size;
        const char* text;
    } refused[] = {
        {"two units, neither a CMF nor a certificate", 0x10D, 2 * BLOCK, "block.size == _4K_SIZE_"},
        {"two units of no known kind: the size is checked first", 0x20012, 2 * BLOCK, "block.size == _4K_SIZE_"},
        {"one unit of no known kind", 0x20012, BLOCK, "Unknown bitstream block 00020012"},
        {"no whole unit", 0x10D, BLOCK + 4, "block.size > 0 && (block.size % _4K_SIZE_) == 0"},
    };
    for (const auto& c : refused) {
        BLOCKS one;
        RUROZE_BLOCK_LIST_GUARD guard(one);
        one.push_back(record(RUROZE_BISTREAM_BLOCK_TYPE(c.type), BYTES(c.size, 0)));
        EXPECT_EQ(error_of([&] { dump_of(one, "tolven"); }), c.text) << c.what;
    }
}

TEST_F(DumpTest, NamesMultiRootChainsWithTheFirstKeySelected) {
    const auto first = private_key("secp384r1");
    const auto second = private_key("secp384r1", 1);
    const BYTES block0(BLOCK, 7);
    BYTES descriptor(BLOCK, 0);
    // The selection is the only thing that varies between chains made here; both root keys are
    // given in the same order, and the first one signs block0.
    const auto chain_with = [&](uint32_t selection) {
        return CHAIN_BUILDER({first.get(), second.get()}, selection).block0(*first, block0).bytes();
    };
    const BYTES chain = chain_with(0xFFFFFFFF);
    put_dword(descriptor.data() + signature_chains::TABLE, signature_chains::AREA);
    std::copy(chain.begin(), chain.end(), descriptor.data() + signature_chains::AREA);
    const auto names =
        names_of(RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(descriptor.data(), "CMF", "riverstone"));
    EXPECT_EQ(names[0], "SHA384 Hash over CMF descriptor block");
    EXPECT_EQ(names[64], "1st signature chain - first entry offset");
    EXPECT_EQ(names[signature_chains::AREA], "Entry #0 - Root Magic Number");
    // The first root key starts 24 header bytes and two words into the entry, and its second word
    // is 4 bytes further.
    EXPECT_EQ(names[signature_chains::AREA + 24 + 8 + 4], "Fuse Enablement");
    // The family is matched as it is written: any other text takes the multi-root form.
    EXPECT_EQ(names_of(RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(descriptor.data(), "CMF", "Tolven")), names);

    // A second chain over the same entries shares their slots.
    put_dword(descriptor.data() + signature_chains::TABLE + 4, signature_chains::AREA);
    // The second table word now points at the same entry as the first. Each 8-byte slot may belong
    // to one chain only, so the walk stops at the first slot it meets again.
    EXPECT_EQ(error_of([&] {
                  names_of(RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(descriptor.data(), "CMF", "riverstone"));
              }),
              "tracking[k/8]");
    // A length that runs past the descriptor is refused before any byte there is read.
    BYTES long_entry(BLOCK, 0);
    // Both values pass their own checks: 0xE00 lies in the area, and 3744 is the largest length
    // allowed and a multiple of 8. Only the sum fails: 3584 + 3744 = 7328, past 4096.
    put_dword(long_entry.data() + signature_chains::TABLE, 0xE00);
    put_dword(long_entry.data() + 0xE04, 3744);
    EXPECT_EQ(error_of([&] {
                  names_of(RUROZE_BITSTREAM_FORMAT::debug_signature_bitstream(long_entry.data(), "CMF", "riverstone"));
              }),
              "(offset + length) <= _4K_SIZE_");
}

}  // namespace
