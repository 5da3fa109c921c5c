/*
 * Checks how the assembler turns a batch of description elements into bitstream blocks. A BATCH
 * holds elements built in code, with settings and a root; its emit hands them to fillup_bitstream,
 * and the blocks collect in the fixture's list. Tests read that list as types, words or raw bytes,
 * or take the text of a refused check from error_of. Blocks stay until clear_blocks frees them and
 * the tracker carries state from one emit to the next, so tests that loop have to reset what they
 * use. Data elements also draw on groups of streams passed to emit, and no group may be left over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembler/emission_fixture.h"
#include "host/xml/pgm_common_xml_rules.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using ruroze_test::BYTES;
using ruroze_test::error_of;
using ruroze_test::STREAM_GROUP;
using ruroze_test::words_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Action codes, as found in the first word of an action block. The word after it holds the
// action's size in bytes, header included.
constexpr uint32_t COMMENT = 15;
constexpr uint32_t SETUP_DECOMP = 21;
constexpr uint32_t CNOC_SEND = 22;
constexpr uint32_t SECTOR_GROUP = 23;
constexpr uint32_t CNOC_DELAY = 24;

// One batch of elements made in code, with the description's root around them.
class BATCH {
public:
    // The root gets one of two children: a bitstream, or a firmware file, which makes some
    // elements encode differently, such as multicast in place of unicast. fillup_bitstream refuses
    // a root with neither.
    explicit BATCH(bool bitstream_form = true) {
        settings.init_check();
        fbgen.init_check();
        if (bitstream_form) {
            adopt_child(fbgen, PGM_COMMON_XML_ENUM_BITSTREAM,
                        new PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM(PGM_COMMON_XML_ENUM_BITSTREAM));
        } else {
            fw_file = new PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE(PGM_COMMON_XML_ENUM_FW_FILE);
            adopt_child(fbgen, PGM_COMMON_XML_ENUM_FW_FILE, fw_file);
        }
    }

    // An element made elsewhere, taken into the batch.
    PGM_COMMON_XML_ELEMENT* adopt(PGM_COMMON_XML_ELEMENT* made) {
        // Null is passed through and not stored, so the caller can report a kind that has no
        // element. The raw pointer goes into the list for the assembler, while m_owned keeps the
        // element alive.
        if (made == nullptr) return nullptr;
        made->init_check();
        elements.push_back(made);
        m_owned.emplace_back(made);
        return made;
    }

    template <class ELEMENT>
    ELEMENT* add(PGM_COMMON_XML_ENUM kind, const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
        auto element = ruroze_test::element<ELEMENT>(kind, attributes);
        // The raw pointer is taken before the move, which leaves element empty. It stays valid for
        // the life of the batch, since moving a unique_ptr does not move what it points to.
        ELEMENT* kept = element.get();
        elements.push_back(kept);
        m_owned.push_back(std::move(element));
        return kept;
    }

    void emit(RUROZE_FAMILY_VAR1& assembler, std::vector<FBGEN_IMBLOCK_GROUP*> groups = {}) {
        // The iterator starts anew in each call, so a second emit sends the same elements again.
        // groups is a copy, so whatever is taken out of it leaves the caller's list as it was.
        auto it = elements.begin();
        assembler.fillup_bitstream(it, elements.end(), &fbgen, groups, &settings, hashes, startup);
    }

    PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN fbgen{PGM_COMMON_XML_ENUM_FBGEN};
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings{PGM_COMMON_XML_ENUM_SETTINGS};
    PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE* fw_file = nullptr;  // owned by fbgen
    // Raw pointers in the order of emission; m_owned holds the elements themselves.
    RUROZE_ELEMENT_LIST elements;
    std::vector<PGM_RUROZE_FIRMWARE_HASH> hashes;
    // A record still in here when the elements have run makes fillup_bitstream refuse the batch.
    std::vector<RUROZE_DATA> startup;

private:
    static void adopt_child(PGM_COMMON_XML_ELEMENT& parent, PGM_COMMON_XML_ENUM, PGM_COMMON_XML_ELEMENT* child) {
        child->init_check();
        parent.add_child(child);
    }
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> m_owned;
};

// An action of `size` bytes: its code and size, then a count.
void put_action(BYTES& bytes, uint32_t code, uint32_t size) {
    // Each word behind the header holds its own offset in the whole descriptor, so a lost,
    // repeated or moved action shows up when the bytes are compared. An action put at 0xF00 has
    // 0xF08 as its first body word. The size must be at least 8, room for the header, and a
    // multiple of 4 if every byte is to be filled.
    const size_t at = bytes.size();
    bytes.resize(at + size, 0);
    put_dword(bytes.data() + at, code);
    put_dword(bytes.data() + at + 4, size);
    for (uint32_t i = 8; i + 4 <= size; i += 4) put_dword(bytes.data() + at + i, uint32_t(at + i));
}

std::string comment_text(const RUROZE_BITSTREAM_BLOCK& block) {
    // The size word counts the 8-byte header too, so the text area is size - 8 long. It is cut at
    // the first zero byte, which drops the padding. A text of full length has no zero byte; find
    // then gives npos and all of it is kept.
    const uint32_t size = get_dword(block.data + 4);
    std::string text(reinterpret_cast<const char*>(block.data + 8), size - 8);
    return text.substr(0, text.find('\0'));
}

class BlockEmission : public EmissionFixture {
protected:
    void clear_blocks() {
        // The data is freed while the list still holds its pointers. Afterwards indices start at 0
        // again for the next round.
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
    }
    std::vector<uint32_t> types() const {
        std::vector<uint32_t> found;
        for (const auto& block : blocks.list) found.push_back(block.type);
        return found;
    }
};

TEST_F(BlockEmission, MainDescriptorBringsItsSignatureDescriptorUnlessAskedNot) {
    for (const bool signature : {true, false}) {
        // The tracker remembers the main descriptor and a second one is refused, so each round
        // starts with a fresh tracker. The repeated emit below relies on that memory.
        tracker = RUROZE_TRACKER();
        BATCH batch;
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR>(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR,
                                                                  {{"signature", signature ? "true" : "false"}});
        batch.emit(*assembler);
        if (signature) {
            EXPECT_THAT(types(), ElementsAre(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK,
                                             RUROZE_CPU_BISTREAM_SIGNATURE_DESCRIPTOR_BLOCK));
            // The emission leaves the signature descriptor's 4096 bytes at zero.
            EXPECT_EQ(BYTES(blocks.list[1].data, blocks.list[1].data + 4096), BYTES(4096, 0));
        } else {
            EXPECT_THAT(types(), ElementsAre(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK));
        }
        EXPECT_EQ(tracker.found_signature_descriptor, signature);
        // The packing marks the descriptor as found, not the emission.
        EXPECT_FALSE(tracker.found_main_descriptor);
        EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "m_tracker->main_descriptor == NULL");
        clear_blocks();
    }
}

TEST_F(BlockEmission, ActionsKeepTheirOrderAndTheirBytes) {
    BATCH batch;
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_NOP>(PGM_COMMON_XML_ENUM_NOP);
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DUMMY_PADDING_BLOCK>(
        PGM_COMMON_XML_ENUM_DUMMY_PADDING_BLOCK, {{"comment", "pad"}, {"count", "3"}, {"numbered", "true"}});
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH>(PGM_COMMON_XML_ENUM_FLUSH);
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DUMMY_PADDING_BLOCK>(PGM_COMMON_XML_ENUM_DUMMY_PADDING_BLOCK,
                                                                  {{"count", "2"}, {"numbered", "true"}});
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_ERAM_ABORT>(
        PGM_COMMON_XML_ENUM_ERAM_ABORT, {{"x", "0"}, {"y", "0"}, {"flush_count", "2"}, {"delay_cycles", "100"}});
    batch.emit(*assembler);

    // NOP and FLUSH add no block of their own, so the 8 blocks are three paddings with numbered
    // text, two without text, and three for the abort.
    ASSERT_EQ(blocks.list.size(), 8u);
    std::vector<std::string> texts;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(blocks.list[i].size, 4096u);
        // A first byte of zero means that the block holds no comment action, so there is no size
        // word to read.
        texts.push_back(blocks.list[i].data[0] == 0 ? "" : comment_text(blocks.list[i]));
    }
    EXPECT_THAT(texts, ElementsAre("pad #0", "pad #1", "pad #2", "", ""));

    // The abort request, a delay, and the flush with its two extra zero words.
    const auto request = words_of(blocks.list[5]);
    const auto delay = words_of(blocks.list[6]);
    const auto flush = words_of(blocks.list[7]);
    EXPECT_EQ(request[0], CNOC_SEND);
    EXPECT_EQ(request.back(), 0x1004u);
    EXPECT_THAT(delay, ElementsAre(CNOC_DELAY, 12u, 100u));
    EXPECT_EQ(flush[0], CNOC_SEND);
    EXPECT_EQ(flush.size(), request.size() + 2);
    // flush_count 2 gives the two zero words behind 0xF0. The flush thus ends in three payload
    // words and the request in one, so the same header word is fifth from the end in the flush and
    // third from the end in the request. The word just ahead of the payload is the address.
    EXPECT_THAT(std::vector<uint32_t>(flush.end() - 3, flush.end()), ElementsAre(0xF0u, 0u, 0u));
    // The flush writes incrementally at 0x2000 through address register 4.
    EXPECT_NE(flush[flush.size() - 5], request[request.size() - 3]);
    EXPECT_EQ(flush[flush.size() - 4], 0x2000u);
}

// Each action of the description is announced one step in and becomes one block of its own code.
TEST_F(BlockEmission, EachPlainActionIsAnnouncedAndEncodedAsItself) {
    const struct {
        PGM_COMMON_XML_ENUM kind;
        std::vector<std::pair<PGM_COMMON_XML_ENUM, std::string>> childs;  // kind and text
        std::string text;                                                 // the element's own
    } cases[] = {
        {PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION, {{PGM_COMMON_XML_ENUM_DELAY_CYCLES, "7"}}, ""},
        {PGM_COMMON_XML_ENUM_CHECK_CNT_STATUS_ACTION, {}, ""},
        {PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION, {}, ""},
        {PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION, {{PGM_COMMON_XML_ENUM_MAX_WAIT_TIME_MS, "5"}}, ""},
        {PGM_COMMON_XML_ENUM_COMMENT_ACTION, {}, "said"},
        {PGM_COMMON_XML_ENUM_FUSE_FILTER_ACTION, {}, ""},
        {PGM_COMMON_XML_ENUM_TEST_JTAG_ACTION, {}, ""},
    };
    // Both switches are static state, so they are put back once the loop is done.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    for (const auto& c : cases) {
        const std::string name = PGM_COMMON_XML_ENUM_STRING.at(c.kind);
        BATCH batch;
        PGM_COMMON_XML_ELEMENT* action = batch.adopt(PGM_COMMON_XML_RULES::create_element(c.kind));
        // A kind without an element is reported and skipped, so that the rest of the table still
        // runs.
        if (action == nullptr) {
            ADD_FAILURE() << name << " has no element";
            continue;
        }
        if (!c.text.empty()) action->write_string(c.text);
        for (const auto& [kind, text] : c.childs) {
            PGM_COMMON_XML_ELEMENT* child = PGM_COMMON_XML_RULES::create_element(kind);
            child->init_check();
            child->write_string(text);
            action->add_child(child);
        }
        // A sink for each case keeps the lines of earlier cases out of the comparison.
        ruroze_test::MessageSink sink;
        EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "") << name;
        // What an encoder says of its own comes after.
        const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
        const std::vector<ruroze_test::PrintedLine> announced = {{PGM_COMMON_MSG_TYPE_INFO, at, "Create bitstream ..."},
                                                                 {PGM_COMMON_MSG_TYPE_INFO, at + 1, "Action " + name}};
        const auto& lines = sink.lines();
        // At most two lines are taken, and fewer if fewer came, so a short list fails the
        // comparison instead of being read past its end.
        EXPECT_EQ(std::vector<ruroze_test::PrintedLine>(lines.begin(),
                                                        lines.begin() + std::min<std::ptrdiff_t>(2, std::ssize(lines))),
                  announced)
            << name;
        EXPECT_EQ(blocks.list.size(), 1u) << name;
        if (!blocks.list.empty()) {
            // The expected code is looked up by the same name that was announced, which ties the
            // message to the block.
            EXPECT_EQ(words_of(blocks.list[0])[0], get_enum_from_string("ACTION", name)) << name;
        }
        clear_blocks();
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_test_assertion(false);
}

// An ERAM abort is the three actions a description could spell out itself: the abort request, a delay,
// and the flush through address register 4 with its extra zero words; a firmware file multicasts them.
TEST_F(BlockEmission, AnEramAbortIsTheActionsItStandsFor) {
    using ATTRIBUTES = std::vector<std::pair<std::string, std::string>>;
    for (const bool bitstream_form : {true, false}) {
        SCOPED_TRACE(bitstream_form ? "bitstream" : "firmware file");
        const ATTRIBUTES at = bitstream_form ? ATTRIBUTES{{"x", "3"}, {"y", "1"}} : ATTRIBUTES{};
        // The header is addressed from the element either way: a firmware file's is left at 0, 0.
        const ATTRIBUTES header_at = bitstream_form ? at : ATTRIBUTES{{"x", "0"}, {"y", "0"}};
        // The place goes ahead of the other attributes. In the firmware form it is empty for the
        // abort element and 0, 0 for the command header.
        const auto with = [](ATTRIBUTES more, const ATTRIBUTES& place) {
            more.insert(more.begin(), place.begin(), place.end());
            return more;
        };
        const std::string message = bitstream_form ? "UNICAST" : "MULTICAST";

        BATCH abort(bitstream_form);
        abort.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_ERAM_ABORT>(PGM_COMMON_XML_ENUM_ERAM_ABORT,
                                                             with({{"flush_count", "2"}, {"delay_cycles", "100"}}, at));
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_test_assertion(true);
        {
            // The sink is scoped to the abort alone, which leaves out the messages of the batch
            // spelled out below.
            ruroze_test::MessageSink sink;
            abort.emit(*assembler);
            const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
            EXPECT_THAT(
                sink.lines(),
                ElementsAre(
                    ruroze_test::PrintedLine{PGM_COMMON_MSG_TYPE_INFO, at,
                                             bitstream_form ? "Create bitstream ..." : "Pre-create fw_file ..."},
                    ruroze_test::PrintedLine{
                        PGM_COMMON_MSG_TYPE_INFO, at + 1,
                        "ERAM_ABORT consists of CNOC_SEND's ERAM_ABORT_REQUEST action, CNOC_DELAY action and "
                        "CNOC_SEND's ERAM_ABORT_FLUSH action"}));
        }
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        RUROZE_SETTING_MGR::set_test_assertion(false);
        std::vector<BYTES> made;
        // The bytes are copied out first, because clear_blocks frees the data they are read from.
        for (const auto& block : blocks.list) made.emplace_back(block.data, block.data + block.size);
        clear_blocks();

        BATCH spelled(bitstream_form);
        auto* request = spelled.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(
            PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION, {{"type", "SECTOR"}});
        ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(
            *request, PGM_COMMON_XML_ENUM_COMMAND_HEADER,
            with({{"format", "WRINCINT"}, {"message", message}}, header_at));
        ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*request, PGM_COMMON_XML_ENUM_IPC_DATA, {},
                                                                        "0x1004");
        auto* delay =
            spelled.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
        ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(*delay, PGM_COMMON_XML_ENUM_DELAY_CYCLES,
                                                                            {}, "100");
        auto* flush = spelled.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION,
                                                                                   {{"type", "SECTOR"}});
        ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(
            *flush, PGM_COMMON_XML_ENUM_COMMAND_HEADER,
            with({{"addr_reg", "4"}, {"format", "WRINC"}, {"address", "0x2000"}, {"message", message}}, header_at));
        // The two zero words behind 0xF0 are what flush_count 2 asks for.
        for (const char* word : {"0xF0", "0", "0"})
            ruroze_test::add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*flush, PGM_COMMON_XML_ENUM_IPC_DATA, {},
                                                                            word);
        spelled.emit(*assembler);
        std::vector<BYTES> expected;
        for (const auto& block : blocks.list) expected.emplace_back(block.data, block.data + block.size);
        clear_blocks();
        // Two empty lists would be equal as well, so the count is checked first.
        EXPECT_EQ(made.size(), 3u);
        EXPECT_EQ(made, expected);
    }
}

TEST_F(BlockEmission, CommentsHoldOneTo4088Characters) {
    // 4088 is a 4096-byte block less its 8-byte header. The sizes just outside the range, 0 and
    // 4089, are refused before a block is added, so the list still holds one at the end.
    assembler->create_comment_action(std::string(4088, 'c'));
    ASSERT_EQ(blocks.list.size(), 1u);
    EXPECT_EQ(words_of(blocks.list[0])[0], COMMENT);
    EXPECT_EQ(comment_text(blocks.list[0]), std::string(4088, 'c'));
    for (const size_t size : {size_t(0), size_t(4089)})
        EXPECT_EQ(error_of([&] { assembler->create_comment_action(std::string(size, 'c')); }),
                  "!comment.empty() && comment.size() <= (_4K_SIZE_ - 8)");
    EXPECT_EQ(blocks.list.size(), 1u);
}

TEST_F(BlockEmission, ABatchUsesUpItsGroupsAndStartupRecords) {
    {
        // Option bits have to be expanded into sends before the emission; as an element of the
        // batch they are not supported.
        BATCH batch;
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS>(PGM_COMMON_XML_ENUM_OPTION_BITS);
        EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "Unsupported child element OPTION_BITS");
    }
    {
        // The batch has no data element to take this group, so it is left over at the end and
        // refused.
        BATCH batch;
        STREAM_GROUP group({BYTES(8, 1), BYTES()});
        EXPECT_EQ(error_of([&] { batch.emit(*assembler, {&group}); }), "group_iter == fbgen_data_groups.end()");
    }
    {
        BATCH batch;
        batch.startup.push_back({4, ruroze_new_block_data(4), 1});
        EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "cram_startup->size() == 0");
        // Nothing consumed the refused record, so the test still has to free its data. The block
        // is untracked before the delete, so that no freed memory stays on record.
        unsigned char* left = batch.startup[0].data;
        ruroze_untrack_block(left, true, RUROZE_WHERE::current());
        delete[] left;
    }
    {
        // The reverse of a group left over: a data element that finds no group.
        BATCH batch;
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
        EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "group_iter != fbgen_data_groups.end()");
    }
    {
        // A description with neither a bitstream nor a firmware file.
        PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN bare(PGM_COMMON_XML_ENUM_FBGEN);
        PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
        RUROZE_ELEMENT_LIST none;
        auto it = none.begin();
        std::vector<FBGEN_IMBLOCK_GROUP*> groups;
        std::vector<PGM_RUROZE_FIRMWARE_HASH> hashes;
        std::vector<RUROZE_DATA> startup;
        EXPECT_EQ(
            error_of([&] { assembler->fillup_bitstream(it, none.end(), &bare, groups, &settings, hashes, startup); }),
            "fbgen->fw_file.size() > 0");
    }
}

// A group's streams and records are let go once its data blocks are made, unless the batch's golden
// data is still to be dumped from them.
TEST_F(BlockEmission, AGroupIsReleasedOnceEmittedUnlessItsGoldenDataIsDumped) {
    // The empty string stands for an attribute that is not written at all, which acts like OFF:
    // the group is let go. With any other value tried here the group has to outlive the emission.
    for (const char* golden : {"", "OFF", "golden"}) {
        STREAM_GROUP group({BYTES(100, 7), BYTES()});
        BATCH batch;
        batch.settings.write_attribute_string("compression", "false");
        batch.settings.write_attribute_string("group_descriptor", "false");
        if (*golden != 0) batch.settings.write_attribute_string("dump_golden", golden);
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
        EXPECT_EQ(error_of([&] { batch.emit(*assembler, {&group}); }), "") << golden;
        EXPECT_EQ(group.released, std::string(golden) != "golden") << golden;
        clear_blocks();
    }
}

// The S4 set-up comes before the batch's first data element when the batch has CRAM and its settings
// ask for it: always when fragmented, when simply on only with the full SDM feature.
TEST_F(BlockEmission, TheS4SetUpComesOnlyWhereTheSettingsAndTheSdmAskForIt) {
    constexpr uint32_t SETUP_S4 = 38;
    // The last row joins FRAGMENTED with the full feature but has ERAM data alone, and no set-up
    // appears: without the CRAM flag the other two do not count.
    const struct {
        const char* enable_s4;
        PGM_COMMON_XML_ENUM feature;
        uint8_t flags;
        bool inserted;
    } cases[] = {
        {"FRAGMENTED", PGM_COMMON_XML_ENUM_LITE, RUROZE_TRACKER_HAS_CRAM, true},
        {"ON", PGM_COMMON_XML_ENUM_FULL, RUROZE_TRACKER_HAS_CRAM, true},
        {"ON", PGM_COMMON_XML_ENUM_LITE, RUROZE_TRACKER_HAS_CRAM, false},
        {"OFF", PGM_COMMON_XML_ENUM_FULL, RUROZE_TRACKER_HAS_CRAM, false},
        {"FRAGMENTED", PGM_COMMON_XML_ENUM_FULL, RUROZE_TRACKER_HAS_ERAM, false},
    };
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    for (const auto& c : cases) {
        STREAM_GROUP group({BYTES(100, 7), BYTES()});
        BATCH batch;
        batch.settings.write_attribute_string("compression", "false");
        batch.settings.write_attribute_string("group_descriptor", "false");
        batch.settings.write_attribute_string("enable_s4", c.enable_s4);
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
        assembler->m_sdm_feature = c.feature;
        // The emission clears these flags, as checked below, so they are set anew for each round.
        tracker.data_flags = c.flags;
        const std::string what = std::string(c.enable_s4) +
                                 (c.feature == PGM_COMMON_XML_ENUM_FULL ? " full" : " lite") + " flags " +
                                 std::to_string(c.flags);
        ruroze_test::MessageSink sink;
        EXPECT_EQ(error_of([&] { batch.emit(*assembler, {&group}); }), "") << what;
        // Warnings carry type 5 when is_unit_test() holds and type 1 otherwise.
        const int warning = RUROZE_SETTING_MGR::is_unit_test() ? 5 : 1;
        const auto& lines = sink.lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(),
                             ruroze_test::PrintedLine{warning, 0, "Auto-insert S4_SETUP actions"}),
                  c.inserted ? 1 : 0)
            << what;
        // The next check reads the first block, so an empty list has to stop the test here.
        ASSERT_FALSE(blocks.list.empty()) << what;
        EXPECT_EQ(words_of(blocks.list[0])[0] == SETUP_S4, c.inserted) << what;
        EXPECT_EQ(tracker.data_flags, 0u) << what;
        clear_blocks();
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
}

TEST_F(BlockEmission, HexFirmwareWithoutAGroupLeftIsRefused) {
    // The track lists no hex firmware, so the batch has no group for the element.
    BATCH batch(false);
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_HEX_FIRMWARE>(PGM_COMMON_XML_ENUM_HEX_FIRMWARE);
    EXPECT_EQ(error_of([&] { batch.emit(*assembler); }), "group_iter != fbgen_data_groups.end()");
    EXPECT_TRUE(blocks.list.empty());
}

TEST_F(BlockEmission, LargeGroupDescriptorsAreSplitAroundTheirSectorGroupActions) {
    struct ACTION {
        uint32_t code, size;
    };
    // A descriptor of 0xF00 bytes stays whole, while longer ones are split. Actions ahead of the
    // first sector group action are cut off first, then those behind the last one, which move
    // behind the data. In A S B S' C the sizes add up to 3888: A (2048) goes ahead, C (32) goes
    // behind the data, and S to S' stay together as 256 + 1536 + 16 = 1808 bytes.
    const struct {
        const char* what;
        std::vector<ACTION> descriptor;
        std::vector<uint32_t> before_data;  // sizes of the action blocks ahead of the data
        // Empty when no action follows the last sector group action, as in A S B S'.
        std::vector<uint32_t> after_data;
        // The span from the first to the last sector group action is not divided. Three actions of
        // 0x800 make 6144 bytes, more than a block holds, and are refused.
        const char* error;
        std::vector<std::string> warnings;
    } cases[] = {
        {"whole at 0xF00", {{SECTOR_GROUP, 0xF00}}, {0xF00}, {}, "", {}},
        {"split at 0xF04",
         {{COMMENT, 0xF00}, {SECTOR_GROUP, 4 + 0x100}},
         {0xF00, 0x104},
         {},
         "",
         {"GroupDescriptor size (4100 Bytes) exceeds (or almost) 4K Bytes. Try to split the action starting from front",
          "Split COMMENT_ACTION from GroupDescriptor (3840 Bytes)",
          "Split SECTOR_GROUP_ACTION from GroupDescriptor (260 Bytes)"}},
        {"A S B S' C",
         {{COMMENT, 0x800}, {SECTOR_GROUP, 0x100}, {COMMENT, 0x600}, {SECTOR_GROUP, 0x10}, {COMMENT, 0x20}},
         {0x800, 0x710},
         {0x20},
         "",
         {"GroupDescriptor size (3888 Bytes) exceeds (or almost) 4K Bytes. Try to split the action starting from front",
          "Split COMMENT_ACTION from GroupDescriptor (2048 Bytes)",
          "Early termination of action splitting because found SECTOR_GROUP_ACTION (256 Bytes)",
          "Try to split the action starting from back", "Split SECTOR_GROUP_ACTION from GroupDescriptor (1808 Bytes)",
          "Add post-GroupDescriptor after config data", "Add COMMENT_ACTION to post-GroupDescriptor (32 Bytes)"}},
        {"A S B S'",
         {{COMMENT, 0x800}, {SECTOR_GROUP, 0x100}, {COMMENT, 0x600}, {SECTOR_GROUP, 0x10}},
         {0x800, 0x710},
         {},
         "",
         {"GroupDescriptor size (3856 Bytes) exceeds (or almost) 4K Bytes. Try to split the action starting from front",
          "Split COMMENT_ACTION from GroupDescriptor (2048 Bytes)",
          "Early termination of action splitting because found SECTOR_GROUP_ACTION (256 Bytes)",
          "Try to split the action starting from back", "No action can be splitted from back",
          "Split SECTOR_GROUP_ACTION from GroupDescriptor (1808 Bytes)"}},
        {"set-up inside",
         {{COMMENT, 0xF00}, {SETUP_DECOMP, 0x18}},
         {},
         {},
         "Should not expect there is SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in GroupDescriptor, but found "
         "SETUP_DECOMP_ACTION",
         {}},
        {"span over 4 KB",
         {{SECTOR_GROUP, 0x800}, {COMMENT, 0x800}, {SECTOR_GROUP, 0x800}},
         {},
         {},
         "Illegal action size 6144 at offset 0 [Action: SECTOR_GROUP_ACTION]",
         {}},
    };
    for (const auto& c : cases) {
        BYTES descriptor;
        for (const auto& a : c.descriptor) put_action(descriptor, a.code, a.size);
        STREAM_GROUP group({BYTES(100, 7), BYTES()});
        group.descriptor = descriptor;
        BATCH batch;
        batch.settings.write_attribute_string("compression", "false");
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
        std::vector<std::string> warnings;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_test_assertion(true);
        // The warnings are copied out while the sink still exists. If emit throws, the copy is
        // skipped and the list stays empty, which does not matter, because a refused case ends
        // before its warnings are compared.
        const std::string error = error_of([&] {
            ruroze_test::MessageSink sink;
            batch.emit(*assembler, {&group});
            const int warning = RUROZE_SETTING_MGR::is_unit_test() ? 5 : 1;
            for (const auto& line : sink.lines())
                if (line.type == warning) warnings.push_back(line.text);
        });
        RUROZE_SETTING_MGR::set_test_assertion(false);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        if (*c.error != 0) {
            // Freed here too, so that blocks made before the refusal do not reach the next case.
            clear_blocks();
            continue;
        }
        EXPECT_EQ(warnings, c.warnings) << c.what;
        std::vector<uint32_t> before, after;
        BYTES actions;
        bool data_seen = false;
        // The config data block separates the two sides: action blocks seen until then count as
        // before, later ones as after. Its own bytes are left out, so that actions can be compared
        // with the descriptor as a whole.
        for (const auto& block : blocks.list) {
            if (block.type == RUROZE_DC0_BISTREAM_CONFIG_DATA_BLOCK) {
                data_seen = true;
                continue;
            }
            (data_seen ? after : before).push_back(block.size);
            actions.insert(actions.end(), block.data, block.data + block.size);
        }
        EXPECT_TRUE(data_seen) << c.what;
        EXPECT_EQ(before, c.before_data) << c.what;
        EXPECT_EQ(after, c.after_data) << c.what;
        // Nothing of the descriptor is lost or repeated, and its order stands.
        EXPECT_EQ(actions, descriptor) << c.what;
        clear_blocks();
    }
}

TEST_F(BlockEmission, TheBackScanStopsShortOfAHeaderThatDoesNotFit) {
    // A sector group action ahead of one more action and 4 stray bytes: too short for a header.
    BYTES descriptor;
    // The descriptor is 0xF00 + 8 + 4 = 3852 bytes, over 0xF00, so it gets split. Behind the
    // comment action the back scan stands at 3848, where a header would end at 3856, past the
    // descriptor.
    put_action(descriptor, SECTOR_GROUP, 0xF00);
    put_action(descriptor, COMMENT, 8);
    descriptor.resize(descriptor.size() + 4, 0xEE);
    STREAM_GROUP group({BYTES(100, 7), BYTES()});
    group.descriptor = descriptor;
    BATCH batch;
    batch.settings.write_attribute_string("compression", "false");
    batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
    EXPECT_EQ(error_of([&] { batch.emit(*assembler, {&group}); }), "(offset + 8) <= desc_size");
}

TEST_F(BlockEmission, TheSplitRefusesActionsItCannotCarry) {
    // An action header alone: its code and the size it claims.
    const auto header = [](uint32_t code, uint32_t size) {
        // The claimed size need not match the 8 bytes made here; the cases depend on that.
        BYTES bytes(8);
        put_dword(bytes.data(), code);
        put_dword(bytes.data() + 4, size);
        return bytes;
    };
    // Each descriptor is longer than 0xF00 bytes, so the split starts. Behind the sector group
    // action the scan begins at 3840, the offset in the messages; in front it begins at 0. Size 6
    // is not a multiple of 4, 4100 is more than the 4096 of a block, and 0 would never move the
    // scan on. The action that claims 0x100 would end at 4096, while the descriptor ends at 3848.
    const struct {
        const char* what;
        BYTES front;  // ahead of a sector group action of 0xF00 bytes
        BYTES back;   // behind it
        std::string error;
    } cases[] = {
        {"a size off the word",
         {},
         header(COMMENT, 6),
         "Illegal action size 6 at offset 3840 [Action: COMMENT_ACTION]"},
        {"no size", {}, header(COMMENT, 0), "Illegal action size 0 at offset 3840 [Action: COMMENT_ACTION]"},
        {"more than a block",
         {},
         header(COMMENT, 4100),
         "Illegal action size 4100 at offset 3840 [Action: COMMENT_ACTION]"},
        {"an action behind that runs past the end", {}, header(COMMENT, 0x100), "backward_offset == desc_size"},
        {"a decompression set-up behind",
         {},
         header(SETUP_DECOMP, 8),
         "Should not expect there is SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in Group descriptor, but found "
         "SETUP_DECOMP_ACTION"},
        {"a size off the word in front",
         header(COMMENT, 6),
         {},
         "Illegal action size 6 at offset 0 [Action: COMMENT_ACTION]"},
        {"a decompression set-up in front",
         header(SETUP_DECOMP, 8),
         {},
         "Should not expect there is SETUP_DECOMP_ACTION or HPS_DOWNLOAD_ACTION in GroupDescriptor, but found "
         "SETUP_DECOMP_ACTION"},
    };
    for (const auto& c : cases) {
        // put_action appends behind what is already there, so a front header keeps offset 0 and
        // the sector group action follows it at 8.
        BYTES descriptor = c.front;
        put_action(descriptor, SECTOR_GROUP, 0xF00);
        descriptor.insert(descriptor.end(), c.back.begin(), c.back.end());
        STREAM_GROUP group({BYTES(100, 7), BYTES()});
        group.descriptor = descriptor;
        BATCH batch;
        batch.settings.write_attribute_string("compression", "false");
        batch.add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(PGM_COMMON_XML_ENUM_CRAM);
        EXPECT_EQ(error_of([&] { batch.emit(*assembler, {&group}); }), c.error) << c.what;
        clear_blocks();
    }
}

}  // namespace
