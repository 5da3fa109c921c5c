/*
 * Checks, word by word, the records that the encoders reached through A append to a block list,
 * and the texts of the errors they raise on bad input. A table pairs small hand-built elements
 * with their expected words, and one test runs each row through its encoder; the other tests cover
 * sizes, warnings, refusals and padding. An element's record starts with two header words, a code
 * and the length in bytes, header included, and the payload follows. The expected length is
 * therefore four times the number of words in a row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "frame/settings_fixture.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::add_child;
using ruroze_test::BLOCKS;
using ruroze_test::element;
using ruroze_test::error_of;
using ruroze_test::words_of;
using testing::ElementsAreArray;
using testing::HasSubstr;
using A = RUROZE_COMMON_ACTION;

namespace {

// The list is not emptied between the steps of a test, so an index into it counts from the first
// block that test created.
class Actions : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
    }
    BLOCKS blocks;
};

// The overload given a code, 27, and a size, 8, writes both as the header. The one given just a
// size leaves all its words zero, so 16 bytes read back as four zeros.
TEST_F(Actions, RecordsAreZeroFilledWholeWordsOfAtLeastAHeader) {
    A::create_bitstream_action_block(blocks.list, 27, 8, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    A::create_bitstream_action_block(blocks.list, 16, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
    ASSERT_EQ(blocks.list.size(), 2U);
    EXPECT_THAT(words_of(blocks.list[0]), ElementsAreArray({27U, 8U}));
    EXPECT_THAT(words_of(blocks.list[1]), ElementsAreArray({0U, 0U, 0U, 0U}));
    EXPECT_EQ(blocks.list[1].type, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK);
    EXPECT_TRUE(blocks.list[1].hashable);
    EXPECT_EQ(blocks.list[1].routing, FBGEN_BLOCK_ROUTING_TYPE1);
    // 0 and 4 are multiples of four but too short for the 8-byte header, while 9 and 10 are long
    // enough but not whole words, so both halves of the condition are tried.
    for (uint32_t size : {0U, 4U, 9U, 10U}) {
        EXPECT_EQ(error_of([&] {
                      A::create_bitstream_action_block(blocks.list, size, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
                  }),
                  "size >= 8 && (size % 4) == 0")
            << size;
    }
}

// Each row builds one element and names the words its record must hold.
struct ELEMENT_CASE {
    const char* what;
    // Must append exactly one block to the list it gets, since the test stops at a row that yields
    // none or several.
    std::function<void(std::vector<RUROZE_BITSTREAM_BLOCK>&)> encode;
    std::vector<uint32_t> words;
    RUROZE_BISTREAM_BLOCK_TYPE type = RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK;
};

template <class ELEMENT>
using MADE = std::unique_ptr<ELEMENT>;

// The lambdas run later, in the test, not while the table is built. Each one makes its own element
// inside its body, which keeps the element alive until the encoder has written the record.
std::vector<ELEMENT_CASE> element_cases() {
    std::vector<ELEMENT_CASE> cases;
    cases.push_back(
        {"timing sync",
         [](auto& b) {
             A::create_no_child_no_attribute_action(
                 element<PGM_COMMON_XML_FBGEN_ASSEMBLER_TIMING_SYNC_ACTION>(PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION)
                     .get(),
                 b);
         },
         {27, 8}});
    cases.push_back({"interrupt wait in cycles / 256",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(
                             PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION, {{"max_wait_time", "5"}});
                         A::create_interrupt_wait_action(e.get(), b);
                     },
                     {29, 12, 5}});
    // Without the attribute the wait comes from the child element and is converted: 2 ms is stored
    // as 2000, a factor of 1000.
    cases.push_back({"interrupt wait in milliseconds",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(
                             PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION);
                         add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAX_WAIT_TIME_MS>(
                             *e, PGM_COMMON_XML_ENUM_MAX_WAIT_TIME_MS, {}, "2");
                         A::create_interrupt_wait_action(e.get(), b);
                     },
                     {29, 12, 2000}});
    cases.push_back(
        {"delay",
         [](auto& b) {
             auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
             add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(*e, PGM_COMMON_XML_ENUM_DELAY_CYCLES, {}, "1234");
             A::create_cnoc_delay_action(e.get(), b);
         },
         {24, 12, 1234}});
    cases.push_back({"send redundancy",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_SEND_REDUNDANCY_ACTION>(
                             PGM_COMMON_XML_ENUM_SEND_REDUNDANCY_ACTION);
                         add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO_TYPE>(*e, PGM_COMMON_XML_ENUM_INFO_TYPE, {},
                                                                             "3");
                         A::create_send_redundancy_action(e.get(), b);
                     },
                     {26, 12, 3}});
    cases.push_back(
        {"operation",
         [](auto& b) {
             auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPERATION_ACTION>(PGM_COMMON_XML_ENUM_OPERATION_ACTION);
             add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPERATION>(*e, PGM_COMMON_XML_ENUM_OPERATION, {}, "0x12345678");
             A::create_operation_action(e.get(), b);
         },
         {33, 12, 0x12345678}});
    // Role and state are given by name and packed into a single payload word, 0x00010080, so the
    // record stays at 12 bytes.
    cases.push_back(
        {"pin",
         [](auto& b) {
             auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_PIN_ACTION>(PGM_COMMON_XML_ENUM_CONFIG_PIN_ACTION);
             add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN_ROLE>(*e, PGM_COMMON_XML_ENUM_PIN_ROLE, {}, "CONF_DONE");
             add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN_STATE>(*e, PGM_COMMON_XML_ENUM_PIN_STATE, {}, "ASSERT");
             A::create_config_pin_action(e.get(), b);
         },
         {30, 12, (1U << 16) | 128U}});
    // Text is packed four characters to a word, the first in the lowest byte: 'a' is 0x61, hence
    // 0x64636261 for abcd. A fifth character opens a new word, 0x65, whose other three bytes are
    // zero, and the length grows from 12 to 16.
    for (const auto& [text, words] : std::vector<std::pair<std::string, std::vector<uint32_t>>>{
             {"abcd", {15, 12, 0x64636261}}, {"abcde", {15, 16, 0x64636261, 0x65}}}) {
        // The lambda outlives the vector this loop runs over, so it needs its own copy of the
        // text.
        cases.push_back({"comment",
                         [text = text](auto& b) {
                             auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(
                                 PGM_COMMON_XML_ENUM_COMMENT_ACTION);
                             e->write_string(text);
                             A::create_comment_action(e.get(), b);
                         },
                         words});
    }
    cases.push_back({"fuse filter",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_FUSE_FILTER_ACTION>(
                             PGM_COMMON_XML_ENUM_FUSE_FILTER_ACTION, {{"type", "3"}, {"value", "0x55"}});
                         A::create_fuse_filter_action(e.get(), b);
                     },
                     {36, 16, 3, 0x55}});
    // The third word combines the command with the number of arguments shifted left by 12: two
    // arguments give 0x2000, and with 0x7FF that makes 0x27FF. The arguments follow in the order
    // they were added, so the length is 8 + 4 + 2 * 4 = 20.
    cases.push_back({"test JTAG",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION>(
                             PGM_COMMON_XML_ENUM_TEST_JTAG_ACTION, {{"command", "0x7FF"}});
                         for (const char* v : {"7", "9"}) {
                             add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_ARGUMENT>(*e, PGM_COMMON_XML_ENUM_ARGUMENT, {},
                                                                                v);
                         }
                         A::create_test_jtag_action(e.get(), b);
                     },
                     {44, 20, 0x27FF, 7, 9}});
    // 57 bits need 8 bytes, which is what the data attribute supplies. The bit size sits in the
    // upper half of the third word. The fourth holds cnoc_x from bit 20 and cnoc_y from bit 26.
    // The data bytes follow, lowest byte first, so 01 02 03 04 reads back as 0x04030201.
    cases.push_back({"eSRAM",
                     [](auto& b) {
                         auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION>(
                             PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION,
                             {{"bitsize", "57"}, {"data", "0102030405060708"}, {"cnoc_x", "3"}, {"cnoc_y", "5"}});
                         A::create_config_tnm_esram_action(e.get(), b);
                     },
                     {47, 24, 57U << 16, (5U << 26) | (3U << 20), 0x04030201, 0x08070605}});
    // The raw words are the record itself, header included: 17 is the code, and 12 must equal the
    // byte length of the three words. The block type differs from the other rows, so it is spelled
    // out.
    cases.push_back(
        {"generic fixed",
         [](auto& b) {
             auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION>(PGM_COMMON_XML_ENUM_GENERIC_ACTION);
             for (const char* v : {"17", "12", "0xABCD"}) {
                 add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, v);
             }
             A::create_generic_action(e.get(), b);
         },
         {17, 12, 0xABCD},
         RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK});
    return cases;
}

TEST_F(Actions, ElementsGiveTheirActionsWords) {
    for (const auto& c : element_cases()) {
        BLOCKS made;
        c.encode(made.list);
        // ASSERT rather than EXPECT, because the lines below index the first block and must not
        // run on an empty list.
        ASSERT_EQ(made.list.size(), 1U) << c.what;
        EXPECT_THAT(words_of(made.list[0]), ElementsAreArray(c.words)) << c.what;
        EXPECT_EQ(made.list[0].type, c.type) << c.what;
    }
}

// The wait is converted to 2000 as in the table. The matcher fixes the number of messages as well
// as their order, advice first and the resulting value second.
TEST_F(Actions, MillisecondWaitsWarnInStandAloneMode) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION);
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAX_WAIT_TIME_MS>(*e, PGM_COMMON_XML_ENUM_MAX_WAIT_TIME_MS, {}, "2");
    A::create_interrupt_wait_action(e.get(), blocks.list);
    EXPECT_THAT(sink.texts(), ElementsAreArray({"You should change the usage of interrupt wait to be "
                                                "<interrupt_wait_action max_wait_time=\"??\"> where max_wait_time is "
                                                "unit of (cycles/256)",
                                                "The final max_wait_time is 2000"}));
}

// The helpers return the text of the error raised, or an empty string when the element is
// accepted. The text tells which check answered, so the order of checks in an encoder matters
// where an input breaks two rules.
TEST_F(Actions, RefusesElementsOutOfRange) {
    const auto jtag = [&](const char* command, size_t arguments) {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION>(PGM_COMMON_XML_ENUM_TEST_JTAG_ACTION,
                                                                          {{"command", command}});
        for (size_t i = 0; i < arguments; ++i) {
            add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_ARGUMENT>(*e, PGM_COMMON_XML_ENUM_ARGUMENT, {}, "1");
        }
        return error_of([&] { A::create_test_jtag_action(e.get(), blocks.list); });
    };
    const auto esram = [&](const char* bitsize, const char* data) {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION>(
            PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION,
            {{"bitsize", bitsize}, {"data", data}, {"cnoc_x", "1"}, {"cnoc_y", "1"}});
        return error_of([&] { A::create_config_tnm_esram_action(e.get(), blocks.list); });
    };
    const auto generic = [&](const std::vector<const char*>& raw) {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION>(PGM_COMMON_XML_ENUM_GENERIC_ACTION);
        for (const char* v : raw)
            add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, v);
        return error_of([&] { A::create_generic_action(e.get(), blocks.list); });
    };
    // Attribute and child exclude each other: once max_wait_time is present, the encoder accepts
    // no millisecond child.
    const auto wait_both = [&] {
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(
            PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION, {{"max_wait_time", "1"}});
        add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAX_WAIT_TIME_MS>(*e, PGM_COMMON_XML_ENUM_MAX_WAIT_TIME_MS, {}, "2");
        return error_of([&] { A::create_interrupt_wait_action(e.get(), blocks.list); });
    };
    EXPECT_EQ(jtag("0x800", 0), "action->attribute.command < 0x800");
    EXPECT_EQ(jtag("1", 0x800), "action->argument.size() < 0x800");
    EXPECT_EQ(esram("32", "0102030405060708"), "(action->attribute.data.length - bytesize) < 4");
    EXPECT_EQ(esram("65", "0102030405060708"), "bytesize <= action->attribute.data.length");
    EXPECT_THAT(esram("8", "010203"),
                HasSubstr("(currently Not NULL) with length of multiple of 4 Bytes (currently 3"));
    // One word has no length field. In the next line three words occupy 12 bytes while the second
    // one claims 8, so that record is refused too.
    EXPECT_THAT(generic({"27"}), HasSubstr("Generic action is used incorrectly.\n    There must"));
    EXPECT_THAT(generic({"27", "8", "0"}), HasSubstr("Generic action is used incorrectly."));
    EXPECT_EQ(wait_both(), "action->max_wait_time_ms.size() == 0");
    // The list is taken by value, so a valid size and data can be appended to it: 32 bits match 4
    // bytes exactly, which leaves the coordinates and the reserved field to decide.
    const auto esram_at = [&](std::vector<std::pair<std::string, std::string>> attributes) {
        attributes.insert(attributes.end(), {{"bitsize", "32"}, {"data", "01020304"}});
        auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION>(
            PGM_COMMON_XML_ENUM_CONFIG_TNM_ESRAM_ACTION, attributes);
        return error_of([&] { A::create_config_tnm_esram_action(e.get(), blocks.list); });
    };
    const char* const cnoc_text = "action->attribute.cnoc_x < 64 && action->attribute.cnoc_y < 64";
    EXPECT_EQ(esram_at({{"cnoc_x", "64"}, {"cnoc_y", "1"}}), cnoc_text);
    EXPECT_EQ(esram_at({{"cnoc_x", "1"}, {"cnoc_y", "64"}}), cnoc_text);
    // These are the largest accepted values: 63 fills the six bits of a coordinate, and 0xFFFF
    // fills sixteen.
    EXPECT_EQ(esram_at({{"cnoc_x", "63"}, {"cnoc_y", "63"}, {"reserved", "0xFFFF"}}), "");
    EXPECT_EQ(esram_at({{"cnoc_x", "1"}, {"cnoc_y", "1"}, {"reserved", "0x10000"}}),
              "action->attribute.reserved < 0x10000");
    // This size also needs more bytes than the four given, so the text shows that the 16-bit limit
    // is checked first.
    EXPECT_EQ(esram("65536", "01020304"), "action->attribute.bitsize < 0x10000");
    // With no attribute there has to be exactly one millisecond child, the counterpart of the
    // wait_both case.
    EXPECT_EQ(error_of([&] {
                  A::create_interrupt_wait_action(element<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(
                                                      PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION)
                                                      .get(),
                                                  blocks.list);
              }),
              "action->max_wait_time_ms.size() == 1");
    EXPECT_EQ(error_of([&] {
                  A::create_comment_action(
                      element<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(PGM_COMMON_XML_ENUM_COMMENT_ACTION).get(),
                      blocks.list);
              }),
              "action != NULL && !action->value.empty()");
    EXPECT_EQ(error_of([&] { A::create_fuse_filter_action(nullptr, blocks.list); }), "action != NULL");
    EXPECT_EQ(error_of([&] {
                  A::create_no_child_no_attribute_action(
                      element<PGM_COMMON_XML_FBGEN_ASSEMBLER_NOP>(PGM_COMMON_XML_ENUM_NOP).get(), blocks.list);
              }),
              "action->info.sub_class_type == PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION || "
              "action->info.sub_class_type == PGM_COMMON_XML_ENUM_CHECK_CNT_STATUS_ACTION");
}

TEST_F(Actions, GenericActionsFillAWholeRecordAndNoMore) {
    auto e = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION>(PGM_COMMON_XML_ENUM_GENERIC_ACTION);
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, "15");
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, "4096");
    // Two words are already there, so indexes 2 to 1023 bring the total to 1024 words, the 4096
    // bytes stated in the second one.
    for (int i = 2; i < 1024; ++i)
        add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, "1");
    A::create_generic_action(e.get(), blocks.list);
    EXPECT_EQ(blocks.list.back().size, 4096U);
    // Encoding leaves the element usable, so it can be extended and passed again. Word 1025 makes
    // 4100 bytes while the second word still says 4096.
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_RAW_DATA>(*e, PGM_COMMON_XML_ENUM_RAW_DATA, {}, "1");
    EXPECT_THAT(error_of([&] { A::create_generic_action(e.get(), blocks.list); }), HasSubstr("Generic action"));
}

// An empty comment yields a block of zeros with no header: 4096 / 4 = 1024 zero words. With abc
// the block opens with a comment record of 12 bytes, header and one text word, and stays zero
// after it.
TEST_F(Actions, PaddingBlocksHoldACommentAndZeros) {
    A::create_dummy_padding_block("", blocks.list, 4096);
    A::create_dummy_padding_block("abc", blocks.list, 4096);
    const auto empty = words_of(blocks.list[0]);
    EXPECT_EQ(std::count(empty.begin(), empty.end(), 0U), 1024);
    const auto comment = words_of(blocks.list[1]);
    EXPECT_THAT(std::vector<uint32_t>(comment.begin(), comment.begin() + 4),
                ElementsAreArray({15U, 12U, 0x636261U, 0U}));
    EXPECT_EQ(std::count(comment.begin() + 3, comment.end(), 0U), 1024 - 3);
    // The header takes 8 of the 4096 bytes, which leaves 4088 for the text rounded up to whole
    // words; 4089 characters round up to 4092.
    EXPECT_EQ(error_of([&] { A::create_dummy_padding_block(std::string(4089, 'x'), blocks.list, 4096); }),
              "DWORD(comment.size()) <= (block_size - 8)");
    // A block too small for any header is refused, not wrapped around.
    EXPECT_EQ(error_of([&] { A::create_dummy_padding_block("a", blocks.list, 4); }),
              "DWORD(comment.size()) <= (block_size - 8)");
    EXPECT_EQ(error_of([&] { A::create_dummy_padding_block("", blocks.list, 6); }),
              "block_size > 0 && (block_size % 4) == 0");
}

}  // namespace
