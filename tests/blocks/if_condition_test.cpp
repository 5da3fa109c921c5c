#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "blocks/section_fixture.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "tests/frame/settings_fixture.h"
#include "tests/support/support.h"

using ruroze_test::error_of;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using CODE = std::vector<uint8_t>;

// An evaluator of the byte code, written from the reader's side: it checks that the code is one
// whole prefix expression and gives its value for the variables given.
struct EVALUATOR {
    const CODE& code;
    std::vector<std::pair<uint16_t, uint32_t>> variables;
    size_t at = 0;

    uint32_t node() {
        const uint8_t tag = code.at(at++);
        const auto value16 = [this] {
            const uint32_t v = code.at(at) | code.at(at + 1) << 8;
            at += 2;
            return v;
        };
        switch (tag) {
            case 0: return value16();
            case 1: {
                const uint32_t id = value16();
                for (const auto& [code_id, value] : variables)
                    if (code_id == id) return value;
                ADD_FAILURE() << "unset variable " << id;
                return 0;
            }
            case 2: return node() == 0 ? 1 : 0;
            case 3: {
                const uint32_t a = node();
                const uint32_t b = node();
                return (a != 0 && b != 0) ? 1 : 0;
            }
            case 4: {
                const uint32_t a = node();
                const uint32_t b = node();
                return (a != 0 || b != 0) ? 1 : 0;
            }
            case 5: {
                const uint32_t a = node();
                const uint32_t b = node();
                return a == b ? 1 : 0;
            }
        }
        ADD_FAILURE() << "bad tag " << int(tag);
        return 0;
    }
    uint32_t whole() {
        const uint32_t v = node();
        EXPECT_EQ(at, code.size()) << "trailing bytes";
        return v;
    }
};

// Codes of CVP, COND, DDR, PROTECT_FPGA, PROTECT_HPS.
constexpr uint16_t CVP = 1, COND = 0, DDR = 256, FPGA = 2, HPS = 4;

}  // namespace

class IfCondition : public FreshSettings {};

TEST_F(IfCondition, CompilesToPrefixCode) {
    const struct {
        const char* text;
        CODE code;
    } cases[] = {
        {"CVP", {1, 1, 0}},
        {"~CVP", {2, 1, 1, 0}},
        {"DDR=1", {5, 1, 0, 1, 0, 1, 0}},
        {"HPS_PRESENT & ~HPS_HOLD", {3, 1, 1, 1, 2, 1, 2, 1}},
        {"PROTECT_FPGA|PROTECT_HPS&DDR", {3, 4, 1, 2, 0, 1, 4, 0, 1, 0, 1}},
        {"(CVP|COND)&HPS_FIRST", {3, 4, 1, 1, 0, 1, 0, 0, 1, 3, 1}},
        {"~(CVP|COND)", {2, 4, 1, 1, 0, 1, 0, 0}},
        {"((CVP))", {1, 1, 0}},
        {"((CVP)|(COND))", {4, 1, 1, 0, 1, 0, 0}},
        {"\tPROTECT_CVP  =  0x10 ", {5, 1, 1, 0, 0, 0x10, 0}},
        {"~ CVP", {2, 1, 1, 0}},
        {"~ (CVP|COND)", {2, 4, 1, 1, 0, 1, 0, 0}},
        {"DDR = ~ HPS_HOLD", {5, 1, 0, 1, 2, 1, 2, 1}},
    };
    for (const auto& c : cases) EXPECT_EQ(RUROZE_COMMON_ACTION::get_condition(c.text), c.code) << c.text;
}

TEST_F(IfCondition, ByteCodeFollowsTruthTables) {
    // Left-to-right folding, no precedence: a|b&c is (a|b)&c.
    const struct {
        const char* text;
        uint32_t (*truth)(uint32_t a, uint32_t b, uint32_t c);
    } cases[] = {
        {"CVP|COND&DDR", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return (a || b) && c; }},
        {"CVP&COND|DDR", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return (a && b) || c; }},
        {"CVP|(COND&DDR)", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return a || (b && c); }},
        {"~(CVP&~COND)|~DDR", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return !(a && !b) || !c; }},
        {"CVP=COND=DDR", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return (a == b) == c; }},
        {"(CVP|COND)&(DDR|CVP)", [](uint32_t a, uint32_t b, uint32_t c) -> uint32_t { return (a || b) && (c || a); }},
    };
    for (const auto& c : cases) {
        const CODE code = RUROZE_COMMON_ACTION::get_condition(c.text);
        for (uint32_t bits = 0; bits < 8; ++bits) {
            const uint32_t a = bits & 1, b = bits >> 1 & 1, v = bits >> 2 & 1;
            EVALUATOR e{code, {{CVP, a}, {COND, b}, {DDR, v}, {FPGA, 0}, {HPS, 0}}};
            EXPECT_EQ(e.whole(), c.truth(a, b, v)) << c.text << " with " << bits;
        }
    }
}

TEST_F(IfCondition, RefusesBadText) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1=DDR", "ERROR: Invalid first char of label"},
        {"DDR=0x10000", "Invalid CONDITION string \"0x10000\""},
        {"DDR=FOO", "Invalid CONDITION string \"FOO\""},
        {"cvp", "ERROR: Character 'v' is not a supported character"},
        {"CVP(COND)", "ERROR: Missing operator between label"},
        {"PROTECT _CVP", "ERROR: Character '_' is not a supported character"},
        {"CVP COND", "ERROR: Missing operator between labels"},
        {"CVP||COND", "ERROR: Invalid double operation"},
        {"   ", "ERROR: String is empty!"},
        {"", "ERROR: String is empty!"},
        {"~ 1", "ERROR: Not operator '~' must be followed by open bracket '(' or variable"},
        {"(CVP", "ERROR: Incomplete close bracket ')'"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(error_of([&] { RUROZE_COMMON_ACTION::get_condition(c.text); }), StartsWith(c.error)) << c.text;
    EXPECT_THAT(error_of([] { RUROZE_COMMON_ACTION::get_condition("DDR=FOO"); }),
                HasSubstr("(a) variable of \"COND\", \"CVP\""));
}

std::string repeated(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
}

// The IF action of one 4 KB block holds 4084 bytes of code after its 12-byte head: each operand is three
// bytes, each operator and "~" one. A condition's size is known from its text before it is compiled,
// and so is the number of its bracket pairs, which is held to the same bound.
TEST_F(IfCondition, RefusesAConditionLargerThanItsActionBeforeCompiling) {
    const std::string at_limit = "~CVP" + repeated("|CVP", 1020);  // 4 + 1020 x 4 = 4084 bytes
    const CODE code = RUROZE_COMMON_ACTION::get_condition(at_limit);
    ASSERT_EQ(code.size(), 4084u);
    EXPECT_EQ(code[0], 4) << "OR, folded from the left";
    EXPECT_EQ(std::count(code.begin(), code.end(), uint8_t(4)), 1020);
    const std::string nested = repeated("(", 4084) + "CVP" + repeated(")", 4084) + "|COND";
    EXPECT_EQ(RUROZE_COMMON_ACTION::get_condition(nested), (CODE{4, 1, 1, 0, 1, 0, 0}));

    const struct {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"one byte over", "~" + at_limit,
         "The IF condition compiles to 4085 bytes, more than the 4084 that its action holds"},
        {"integers count as operands", "DDR=1" + repeated("|1", 1020),
         "The IF condition compiles to 4087 bytes, more than the 4084 that its action holds"},
        {"one bracket pair over", "(" + nested + ")|CVP",
         "The IF condition has 4085 bracket pairs, more than the 4084 allowed"},
        // Found before the text is checked: no part of it is compiled.
        {"over and unsupported", at_limit + "|~cvp",
         "The IF condition compiles to 4089 bytes, more than the 4084 that its action holds"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::get_condition(c.text); }), c.error) << c.what;
}

// Tens of thousands of nested groups, each adding an operand, are refused in time and memory that grow
// with the text alone. The child has little memory to spare, so that a compiler that copies each group
// into the next runs out of it rather than taking the machine's.
TEST_F(IfCondition, ALargeNestedConditionCostsLinearTimeAndMemory) {
    bool refused = true;
    const auto seconds_for = [&refused](uint32_t groups) {
        const std::string text = repeated("(", groups) + "CVP" + repeated("|COND)", groups);
        std::string error;
        const double seconds =
            ruroze_test::seconds_of([&] { error = error_of([&] { RUROZE_COMMON_ACTION::get_condition(text); }); });
        const uint64_t code = 4 * uint64_t(groups) + 3;
        if (code > 4084)
            refused = refused && error == "The IF condition compiles to " + std::to_string(code) +
                                              " bytes, more than the 4084 that its action holds";
        return seconds;
    };
    EXPECT_EXIT(
        {
            ruroze_test::limit_spare_memory(size_t(256) << 20);
            const bool linear = ruroze_test::grows_linearly(seconds_for);
            std::cerr << (!refused ? "not refused" : linear ? "grows linearly" : "grows faster") << std::endl;
            ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "grows linearly");
}

TEST_F(IfCondition, StandAloneModePrintsTheConditionAndItsParts) {
    const std::vector<ruroze_test::PrintedLine> expected = {
        {2, 3, "IF Condition => ~(CVP OR COND) AND DDR EQ 1"},
        {2, 4, "Temp IF Condition #0 : CVP|COND"},
        {2, 4, "Temp IF Condition #root : ~#0&DDR=1"},
    };
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_info_offset(1);
    RUROZE_SETTING_MGR::set_debug_level(1);
    {
        ruroze_test::MessageSink sink;
        RUROZE_COMMON_ACTION::get_condition("~(CVP|COND) & DDR=1");
        ASSERT_EQ(sink.lines().size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(sink.lines()[i].type, expected[i].type) << i;
            EXPECT_EQ(sink.lines()[i].level, expected[i].level) << i;
            EXPECT_EQ(sink.lines()[i].text, expected[i].text) << i;
        }
    }
    // Below debug level 1 only the parts are printed, and in unit-test mode with the shifted type.
    RUROZE_SETTING_MGR::set_debug_level(0);
    RUROZE_SETTING_MGR::set_unit_test(true);
    {
        ruroze_test::MessageSink sink;
        RUROZE_COMMON_ACTION::get_condition("(CVP|COND)");
        ASSERT_EQ(sink.lines().size(), 1u);
        EXPECT_EQ(sink.lines()[0].type, 6);
        EXPECT_EQ(sink.lines()[0].text, "Temp IF Condition #root : CVP|COND");
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_debug_level(2);
    ruroze_test::MessageSink sink;
    RUROZE_COMMON_ACTION::get_condition("(CVP|COND)&DDR");
    EXPECT_TRUE(sink.lines().empty());
}

TEST_F(IfCondition, LinearPartsGuardTheirShape) {
    const struct {
        const char* part;
        const char* error;
    } cases[] = {
        {"", "equation.size()"},
        {"~~CVP", "isdigit(c) || isupper(c) || c == '#'"},
        {"~|CVP", "isdigit(c) || isupper(c) || c == '#'"},
        {"CVP~COND", "label.empty()"},
        {"~CVP~", "!inverted"},
        {"|CVP", "operation_count == label_count"},
        {"CVP&|COND", "operation_count == label_count"},
        {"CVP&", "label_count == (operation_count + 1)"},
        {"~", "label_count == (operation_count + 1)"},
    };
    for (const auto& c : cases) {
        std::vector<RUROZE_IF_CONDITION> conditions;
        EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::get_linear_if_condition(conditions, "#root", c.part); }),
                  c.error)
            << c.part;
    }
    std::vector<RUROZE_IF_CONDITION> conditions;
    const CODE part = RUROZE_COMMON_ACTION::get_linear_if_condition(conditions, "#0", "CVP|2");
    EXPECT_EQ(part, (CODE{4, 1, 1, 0, 0, 2, 0}));
    EXPECT_EQ(RUROZE_COMMON_ACTION::get_linear_if_condition(conditions, "#root", "~#0=#0"),
              (CODE{5, 2, 4, 1, 1, 0, 0, 2, 0, 4, 1, 1, 0, 0, 2, 0}));
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0].label, "#0");
    EXPECT_EQ(conditions[1].label, "#root");
    EXPECT_EQ(conditions[1].data.size(), 16u);
    CODE code;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::perform_if_condition(conditions, "CVP", false, code, 2); }),
              "operation == 0 || operation == 1 || operation == 6");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::perform_if_condition(conditions, "", false, code, 0); }),
              "!label.empty()");
}

TEST_F(IfCondition, ActionsAreBackPatchedWithTheirCounts) {
    std::vector<RUROZE_BITSTREAM_BLOCK> blocks;
    RUROZE_BLOCK_LIST_GUARD guard(blocks);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION first(PGM_COMMON_XML_ENUM_IF_ACTION);
    first.attribute.condition = "CVP";
    PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION second(PGM_COMMON_XML_ENUM_IF_ACTION);
    second.attribute.condition = "DDR=1";

    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::update_if_action(blocks); }),
              "Not able to find IF action for END_IF termination");
    RUROZE_COMMON_ACTION::create_if_action(&first, blocks);
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::update_if_action(blocks); }), "(action_count + data_count) > 0");
    ASSERT_EQ(blocks[0].size, 16u);
    EXPECT_EQ(CODE(blocks[0].data + 8, blocks[0].data + 16), (CODE{0, 0, 0, 0, 1, 1, 0, 0}));
    RUROZE_COMMON_ACTION::create_bitstream_action_block(blocks, 27, 8, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    RUROZE_COMMON_ACTION::update_if_action(blocks);
    EXPECT_EQ(get_word(blocks[0].data + 8), 1);

    RUROZE_COMMON_ACTION::create_if_action(&second, blocks);
    EXPECT_EQ(blocks.back().size, 20u);
    const size_t if_index = blocks.size() - 1;
    for (int i = 0; i < 2; ++i)
        RUROZE_COMMON_ACTION::create_bitstream_action_block(blocks, 27, 8, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    const std::vector<unsigned char> page(4096, 0xA5);
    for (auto type : {RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
                      RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK})
        blocks.emplace_back(type, page.data(), 4096);
    RUROZE_COMMON_ACTION::update_if_action(blocks);
    EXPECT_EQ(get_word(blocks[if_index].data + 8), 2);
    EXPECT_EQ(get_word(blocks[if_index].data + 10), 3);
    EXPECT_EQ(get_word(blocks[0].data + 8), 1);  // the earlier IF keeps its own counts

    blocks.emplace_back(RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK, page.data(), 100);
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::update_if_action(blocks); }), "(* iter).size == _4K_SIZE_");
    blocks.emplace_back(RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, page.data(), 24);
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::update_if_action(blocks); }),
              "(* iter).type != RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK");
}

// Each count field is 16 bits wide: 65535 governed records fit, one more is refused.
TEST_F(IfCondition, CountsStopAtSixteenBits) {
    std::vector<RUROZE_BITSTREAM_BLOCK> owned;
    RUROZE_BLOCK_LIST_GUARD guard(owned);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION condition(PGM_COMMON_XML_ENUM_IF_ACTION);
    condition.attribute.condition = "CVP";
    RUROZE_COMMON_ACTION::create_if_action(&condition, owned);
    // Plain records that share one buffer: counting reads only their types, sizes and codes.
    std::vector<unsigned char> page(4096, 0);
    put_dword(page.data(), 27);
    const struct {
        RUROZE_BISTREAM_BLOCK_TYPE type;
        uint32_t size;
        size_t field;
        const char* text;
    } cases[] = {
        {RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, 8, 8, "action_count <= 0xFFFF"},
        {RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK, 4096, 10, "data_count <= 0xFFFF"},
    };
    for (const auto& c : cases) {
        RUROZE_BITSTREAM_BLOCK record;
        record.set_type(c.type);
        record.size = c.size;
        record.data = page.data();
        std::vector<RUROZE_BITSTREAM_BLOCK> blocks(1, owned[0]);
        blocks.resize(1 + 0xFFFF, record);
        RUROZE_COMMON_ACTION::update_if_action(blocks);
        EXPECT_EQ(get_word(owned[0].data + c.field), 0xFFFF) << c.text;
        blocks.push_back(record);
        EXPECT_EQ(error_of([&] { RUROZE_COMMON_ACTION::update_if_action(blocks); }), c.text);
    }
}
