#include "pgm/ruroze/frame/sof_expression.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

constexpr const char* SOF_OPERATION_CATEGORY = "SOF_OPERATION";

// Operation codes: the index of each word.
enum SOF_OPERATION_CODE : unsigned int { OR, AND, XOR, NOR, NAND, XNOR, EQ };
constexpr std::array<const char*, EQ + 1> SOF_OPERATION_WORDS = {"OR", "AND", "XOR", "NOR", "NAND", "XNOR", "EQ"};

// NOR, NAND and XNOR are written as "~" before the plain operator.
constexpr std::array<std::array<SOF_OPERATION_CODE, 2>, 3> NEGATED_OPERATIONS = {{{OR, NOR}, {AND, NAND}, {XOR, XNOR}}};

constexpr char NOT = '~';
constexpr char BLANK = ' ';
constexpr char TAB = '\t';
constexpr char UNDERSCORE = '_';
constexpr char REFERENCE = '#';

constexpr const char* EMPTY_TEXT = "ERROR: String is empty!";

// The operator characters are the names of the code table's SOF_OPERATION rows.
struct SOF_OPERATORS {
    std::string all;      // every operator, in code order
    std::string written;  // the plain ones that the user writes as they stand
    std::array<std::array<std::string, 2>, NEGATED_OPERATIONS.size()> negated;  // written form, operator
};

const SOF_OPERATORS& sof_operators() {
    static const SOF_OPERATORS operators = [] {
        SOF_OPERATORS built;
        for (unsigned int code = 0; code < SOF_OPERATION_WORDS.size(); ++code)
            built.all += get_string_from_enum(SOF_OPERATION_CATEGORY, code, false, "");
        for (size_t k = 0; k < NEGATED_OPERATIONS.size(); ++k) {
            const auto [plain, negated] = NEGATED_OPERATIONS[k];
            built.written += built.all[plain];
            built.negated[k] = {std::string{NOT, built.all[plain]}, std::string{built.all[negated]}};
        }
        return built;
    }();
    return operators;
}

bool is_operator(char c) {
    return sof_operators().all.find(c) != std::string::npos;
}

// ASCII only: no locale is consulted.
bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_letter_or_digit(char c) {
    return is_letter(c) || is_digit(c);
}

bool is_written_char(char c) {
    static constexpr std::string_view OTHERS = "_~() \t";
    return is_letter_or_digit(c) || OTHERS.find(c) != std::string_view::npos ||
           sof_operators().written.find(c) != std::string::npos;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string check_alphabet(const std::string& text) {
    for (const char c : text) {
        if (!is_written_char(c)) {
            std::string error;
            stl_sprintf(error, "ERROR: Character '%c' is not a supported character", c);
            return error;
        }
    }
    return {};
}

// Tabs become blanks, runs of blanks one blank, and the ends lose theirs.
void collapse_blanks(std::string& text) {
    std::string collapsed;
    for (char c : text) {
        if (c == TAB) c = BLANK;
        if (c != BLANK || collapsed.empty() || collapsed.back() != BLANK) collapsed += c;
    }
    if (!collapsed.empty() && collapsed.front() == BLANK) collapsed.erase(0, 1);
    if (!collapsed.empty() && collapsed.back() == BLANK) collapsed.pop_back();
    text = std::move(collapsed);
}

// After collapse_blanks no blank stands at either end, so both neighbours of a blank exist.
std::string check_not_before_blank(const std::string& text) {
    for (size_t at = text.find("~ "); at != std::string::npos; at = text.find("~ ", at + 3)) {
        const char next = text[at + 2];
        if (next != '(' && !is_letter(next))
            return "ERROR: Not operator '~' must be followed by open bracket '(' or label";
    }
    return {};
}

std::string check_blank_boundaries(const std::string& text) {
    for (size_t at = text.find(BLANK); at != std::string::npos; at = text.find(BLANK, at + 1)) {
        const char before = text[at - 1];
        const char after = text[at + 1];
        if (is_letter_or_digit(before) && is_letter_or_digit(after)) return "ERROR: Missing operator between labels";
        if (before == UNDERSCORE) return "ERROR: Label cannot end with character '_'";
        if (is_digit(after) || after == UNDERSCORE) return "ERROR: Label cannot start with character '_' or numberic";
    }
    return {};
}

std::string check_label_characters(const std::string& text) {
    bool in_label = false;
    bool after_not = false;  // the label began with "~", so a "#" may follow
    for (const char c : text) {
        if (is_operator(c)) {
            if (!in_label) return "ERROR: Invalid double operation";
            in_label = false;
        } else if (!in_label) {
            in_label = true;
            after_not = c == NOT;
        } else if (c == NOT) {
            return "ERROR: Invalid '~' operator in a label";
        } else {
            if (c == REFERENCE && !after_not) return "ERROR: Missing operator between label";
            after_not = false;
        }
    }
    return {};
}

// An error text when the brackets do not balance.
std::string check_balance(const std::string& text) {
    size_t depth = 0;
    for (const char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) return "ERROR: Invalid ')' level";
            --depth;
        }
    }
    if (depth > 0) return "ERROR: Incomplete close bracket ')'";
    return {};
}

// The pairs of brackets that enclose the whole of a balanced text, outermost first.
size_t enclosing_pairs(const std::string& text) {
    std::vector<size_t> closes(text.size(), 0);  // of each "(", where its pair closes
    std::vector<size_t> open;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '(') {
            open.push_back(at);
        } else if (text[at] == ')') {
            closes[open.back()] = at;
            open.pop_back();
        }
    }
    size_t pairs = 0;
    while (2 * pairs < text.size() && text[pairs] == '(' && closes[pairs] == text.size() - 1 - pairs) ++pairs;
    return pairs;
}

std::string reference_label(size_t number) {
    std::string label;
    stl_sprintf(label, "#%d", static_cast<int>(number));
    return label;
}

}  // namespace

std::string RUROZE_COMMON::check_bracket_level(std::string& text) {
    if (std::string error = check_balance(text); !error.empty()) return error;
    // A balanced text is one group at depth 0, opening first and closing last, exactly when its first
    // bracket pairs with its last; so are the texts inside such pairs.
    if (const size_t pairs = enclosing_pairs(text); pairs > 0) text = text.substr(pairs, text.size() - 2 * pairs);
    return {};
}

std::string get_rid_sof_operation_redundancy_char(std::string& text) {
    if (text.empty()) return EMPTY_TEXT;
    if (std::string error = check_alphabet(text); !error.empty()) return error;
    std::string copy = text;
    collapse_blanks(copy);
    if (std::string error = check_not_before_blank(copy); !error.empty()) return error;
    if (std::string error = check_blank_boundaries(copy); !error.empty()) return error;
    // The brackets are checked while the blanks still stand, so "( (a) )" keeps its inner pair.
    if (std::string error = RUROZE_COMMON::check_bracket_level(copy); !error.empty()) return error;
    std::erase(copy, BLANK);
    for (const auto& [written, normalised] : sof_operators().negated) replace_all(copy, written, normalised);
    text = std::move(copy);
    return {};
}

std::string check_linear_operation(std::string text) {
    if (text.empty()) return EMPTY_TEXT;
    const char first = text.front();
    if (is_operator(first) || is_digit(first) || first == UNDERSCORE) return "ERROR: Invalid first char of label";
    const char last = text.back();
    if (is_operator(last) || last == NOT || last == UNDERSCORE) return "ERROR: Invalid last char of label";
    return check_label_characters(text);
}

std::string get_linear_operations(std::string& text, std::vector<std::string>& original,
                                  std::vector<std::string>& replacement) {
    if (text.empty()) return EMPTY_TEXT;
    const bool balanced = RUROZE_COMMON::check_bracket_level(text).empty();
    RUROZE_CHECK(balanced, "RUROZE_COMMON::check_bracket_level(string).empty()");
    // Each group, as it closes, leaves its text (with the labels of the groups inside it) and puts its
    // label in the text around it, in one pass.
    std::vector<std::string> around(1);
    for (const char c : text) {
        if (c == '(') {
            around.emplace_back();
        } else if (c == ')') {
            original.push_back(std::move(around.back()));
            around.pop_back();
            replacement.push_back(reference_label(replacement.size()));
            around.back() += replacement.back();
        } else {
            around.back() += c;
        }
    }
    text = std::move(around.front());
    RUROZE_CHECK(replacement.size() == original.size(), "replacement.size() == original.size()");
    if (std::string error = check_linear_operation(text); !error.empty()) return error;
    for (const auto& part : original)
        if (std::string error = check_linear_operation(part); !error.empty()) return error;
    return {};
}

std::string get_sof_operation_string(unsigned int code, std::string& word) {
    if (code < SOF_OPERATION_WORDS.size()) {
        word = SOF_OPERATION_WORDS[code];
        return {};
    }
    word.clear();
    std::string error;
    stl_sprintf(error, "ERROR: Invalid operation enum (%d)", static_cast<int>(code));
    return error;
}
