/*
 * Checks how a written operator expression is reduced to a linear one. A table drives the main
 * path: the normaliser, get_rid_sof_operation_redundancy_char, rewrites the text in place, and the
 * result goes into the splitter, get_linear_operations, which swaps inner brackets for labels such
 * as #0. Both return an error string for a bad expression and an empty one on success. The
 * remaining tests call the smaller checks directly and break the splitter's preconditions.
 */
#include "pgm/ruroze/frame/sof_expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgm/ruroze/frame/common.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;

// Tells whether a table column holds an error or a text. The prefix contains a blank, which no
// normalised text keeps, so the two can't be confused.
bool is_error(const std::string& text) {
    return text.starts_with("ERROR: ");
}

// The splitter numbers its labels from zero without gaps, so the count alone gives them: 3 means
// #0, #1, #2.
std::vector<std::string> reference_labels(size_t count) {
    std::vector<std::string> labels;
    for (size_t k = 0; k < count; ++k) labels.push_back("#" + std::to_string(k));
    return labels;
}

// One expression through the normaliser and then the splitter. Where the normaliser refuses, the
// splitter is not reached; where the splitter refuses, original holds what it appended before its checks.
struct EXPRESSION_CASE {
    std::string written;
    std::string normalised;  // the normalised text, or the normaliser's error
    std::string split;       // the rewritten text, or the splitter's error
    // Entry k is the text that #k stands for, and it may itself contain lower labels.
    std::vector<std::string> original;
};

// In ((a|b)&(c|d))|e the pair a|b closes first and becomes #0, then c|d becomes #1; the outer pair
// now reads #0&#1 and becomes #2, leaving #2|e. A pair that still encloses the whole text when the
// splitter gets it is dropped without a label: (a) gives a and records nothing.
const EXPRESSION_CASE EXPRESSIONS[] = {
    // Blanks, tabs and the written forms of the negated operators.
    {"A  |  B", "A|B", "A|B", {}},
    {"\tA\t\t|\tB\t", "A|B", "A|B", {}},
    {"  A | B  ", "A|B", "A|B", {}},
    {"a ~| b", "a!b", "a!b", {}},
    {"a~&b", "a%b", "a%b", {}},
    {"a ~^ b", "a*b", "a*b", {}},
    {"~ a & b_1", "~a&b_1", "~a&b_1", {}},
    {" \t ", "", "ERROR: String is empty!", {}},
    {"()", "", "ERROR: String is empty!", {}},
    // Brackets: enclosing pairs go, inner pairs become reference labels in the order they close.
    {"~ (a|b)&c", "~(a|b)&c", "~#0&c", {"a|b"}},
    {"((a|b))", "a|b", "a|b", {}},
    {" \t(a|b) ", "a|b", "a|b", {}},
    {"((a)|(b))", "(a)|(b)", "#0|#1", {"a", "b"}},
    {"(a)|b", "(a)|b", "#0|b", {"a"}},
    {"( (a) )", "(a)", "a", {}},
    {"~((a))", "~((a))", "~#1", {"a", "#0"}},
    {"~(a)", "~(a)", "~#0", {"a"}},
    {"((a|b)&(c|d))|e", "((a|b)&(c|d))|e", "#2|e", {"a|b", "c|d", "#0&#1"}},
    {"(a|(b&c))|d", "(a|(b&c))|d", "#1|d", {"b&c", "a|#0"}},
    {"(a)b", "(a)b", "#0b", {"a"}},
    // Refused by the normaliser, text unchanged.
    {"", "ERROR: String is empty!", "", {}},
    {"a#b", "ERROR: Character '#' is not a supported character", "", {}},
    {"a=b", "ERROR: Character '=' is not a supported character", "", {}},
    {"a!b", "ERROR: Character '!' is not a supported character", "", {}},
    {"a|\nb", "ERROR: Character '\n' is not a supported character", "", {}},
    {"a|\xE9", "ERROR: Character '\xE9' is not a supported character", "", {}},
    {"a b", "ERROR: Missing operator between labels", "", {}},
    {"a _b", "ERROR: Label cannot start with character '_' or numberic", "", {}},
    {"a| 1b", "ERROR: Label cannot start with character '_' or numberic", "", {}},
    {"a_ |b", "ERROR: Label cannot end with character '_'", "", {}},
    {"~ 1a", "ERROR: Not operator '~' must be followed by open bracket '(' or label", "", {}},
    {"~ ~a", "ERROR: Not operator '~' must be followed by open bracket '(' or label", "", {}},
    {"a~ |b", "ERROR: Not operator '~' must be followed by open bracket '(' or label", "", {}},
    {"(a|b", "ERROR: Incomplete close bracket ')'", "", {}},
    {"a|b)", "ERROR: Invalid ')' level", "", {}},
    {")a(", "ERROR: Invalid ')' level", "", {}},
    // Passed by the normaliser, refused by the checks of the splitter.
    {"a|1b", "a|1b", "a|1b", {}},
    {"a_|b", "a_|b", "a_|b", {}},
    {"1a|b", "1a|b", "ERROR: Invalid first char of label", {}},
    {"_a|b", "_a|b", "ERROR: Invalid first char of label", {}},
    {"~~a", "~~a", "ERROR: Invalid '~' operator in a label", {}},
    {"a~b", "a~b", "ERROR: Invalid '~' operator in a label", {}},
    {"a||b", "a||b", "ERROR: Invalid double operation", {}},
    {"a|", "a|", "ERROR: Invalid last char of label", {}},
    {"a|~", "a|~", "ERROR: Invalid last char of label", {}},
    {"a(b)", "a(b)", "ERROR: Missing operator between label", {"b"}},
    {"(a)(b)", "(a)(b)", "ERROR: Missing operator between label", {"a", "b"}},
    {"(a|b)|(c||d)", "(a|b)|(c||d)", "ERROR: Invalid double operation", {"a|b", "c||d"}},
    {"a|()", "a|()", "ERROR: String is empty!", {""}},
};

TEST(SofExpression, NormalisesAndSplitsTheTable) {
    for (const auto& c : EXPRESSIONS) {
        std::string text = c.written;
        const std::string normalise_error = get_rid_sof_operation_redundancy_char(text);
        if (is_error(c.normalised)) {
            EXPECT_EQ(normalise_error, c.normalised) << c.written;
            EXPECT_EQ(text, c.written) << "a refused text stays as written";
            continue;
        }
        ASSERT_EQ(normalise_error, "") << c.written;
        EXPECT_EQ(text, c.normalised) << c.written;

        // Declared inside the loop so that both lists start empty: the splitter demands equal
        // sizes, and the expected labels begin at #0.
        std::vector<std::string> original;
        std::vector<std::string> replacement;
        const std::string split_error = get_linear_operations(text, original, replacement);
        EXPECT_EQ(split_error, is_error(c.split) ? c.split : "") << c.written;
        // After a refusal the text is not compared, but the lists still are: (a|b)|(c||d) fails
        // with both a|b and c||d already recorded.
        if (!is_error(c.split)) {
            EXPECT_EQ(text, c.split) << c.written;
        }
        EXPECT_EQ(original, c.original) << c.written;
        EXPECT_EQ(replacement, reference_labels(c.original.size())) << c.written;
    }
}

// This check takes text whose brackets are already replaced, so it accepts the # that the
// normaliser refuses. It doesn't screen characters either: a=b passes, and =a fails only because
// of its first character.
TEST(SofExpression, LinearCheckOfReferenceLabels) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"#0|~#1", ""},
        {"#12&a", ""},
        {"~a#0", "ERROR: Missing operator between label"},
        {"~~#0", "ERROR: Invalid '~' operator in a label"},
        {"a=b", ""},
        {"=a", "ERROR: Invalid first char of label"},
        {"", "ERROR: String is empty!"},
    };
    for (const auto& c : cases) EXPECT_EQ(check_linear_operation(c.text), c.error) << c.text;
}

// Enclosing pairs are stripped at every depth, so (((a))) becomes a, but (a)|(b) stays because its
// first bracket closes before the end. An empty text is no error here, and a refused text is left
// unchanged.
TEST(SofExpression, BracketLevel) {
    const struct {
        const char* text;
        const char* after;
        const char* error;
    } cases[] = {
        {"((a)|b)", "(a)|b", ""},
        {"(a)|(b)", "(a)|(b)", ""},
        {"", "", ""},
        {"a|b", "a|b", ""},
        {"(((a)))", "a", ""},
        {"(a))(", "(a))(", "ERROR: Invalid ')' level"},
        {"((a)", "((a)", "ERROR: Incomplete close bracket ')'"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RUROZE_COMMON::check_bracket_level(text), c.error) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
}

TEST(SofExpression, SplitterPreconditionsAreInternalErrors) {
    std::vector<std::string> original;
    std::vector<std::string> replacement;
    std::string unbalanced = "(a|b";
    // The splitter relies on its caller for balanced brackets, so this shows up as a failed
    // condition caught by error_of, not as a returned message.
    EXPECT_EQ(error_of([&] { get_linear_operations(unbalanced, original, replacement); }),
              "RUROZE_COMMON::check_bracket_level(string).empty()");
    // One entry here against none in replacement breaks the rule that both lists have equal sizes.
    original = {"left over"};
    std::string text = "(a)|b";
    EXPECT_EQ(error_of([&] { get_linear_operations(text, original, replacement); }),
              "replacement.size() == original.size()");
    std::string empty;
    EXPECT_EQ(get_linear_operations(empty, original, replacement), "ERROR: String is empty!");
}

TEST(SofExpression, OperationWords) {
    const char* const words[] = {"OR", "AND", "XOR", "NOR", "NAND", "XNOR", "EQ"};
    for (unsigned int code = 0; code < std::size(words); ++code) {
        std::string word;
        EXPECT_EQ(get_sof_operation_string(code, word), "");
        EXPECT_EQ(word, words[code]);
    }
    // Filled beforehand to show that a refused code clears the output rather than leaving the old
    // word.
    std::string word = "left over";
    EXPECT_EQ(get_sof_operation_string(7, word), "ERROR: Invalid operation enum (7)");
    EXPECT_EQ(word, "");
    // The message prints the code as a signed number, so the largest unsigned value reads -1.
    EXPECT_EQ(get_sof_operation_string(0xFFFFFFFF, word), "ERROR: Invalid operation enum (-1)");
}

}  // namespace
