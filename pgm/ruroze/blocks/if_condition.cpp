// The condition language of IF actions: names of IF_VARIABLE codes and 16-bit integers joined by
// "|", "&" and "=", negated with "~" and grouped with brackets. Operators fold strictly from left to
// right; there is no precedence. The compiled form is prefix byte code (action_layouts.h).

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "host/common/pgm_common.h"
#include "host/stl/stl_string.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/firmware_units.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/frame/sof_expression.h"

namespace {

constexpr uint32_t NO_OPERATION = 0xFFFFFFFF;
constexpr uint32_t OPERATION_OR = 0;
constexpr uint32_t OPERATION_AND = 1;
constexpr uint32_t OPERATION_EQ = 6;
constexpr uint32_t VALUE_LIMIT = 0xFFFF;
// The most code that the IF action of one 4 KB block holds.
constexpr uint64_t CODE_LIMIT = block_4k::_4K_SIZE_ - if_action::CONDITION;
constexpr uint64_t OPERAND_CODE = 3;    // tag and 16-bit value
constexpr size_t MAX_INDEX_DIGITS = 9;  // of a temporary label looked up by its index
constexpr uint32_t DETAIL_INDENT = 2;   // over the message offset, for the whole condition
constexpr uint32_t PART_INDENT = 3;     // for its parts

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_operator(char c) {
    return c == '|' || c == '&' || c == '=';
}

// Blanks, operators, brackets, upper-case names and the digits of decimal and hexadecimal integers.
bool is_basic_char(char c) {
    return c == ' ' || c == '\t' || is_operator(c) || c == '~' || c == '(' || c == ')' || c == 'x' ||
           (c >= 'a' && c <= 'f') || is_upper(c) || is_digit(c);
}

std::string collapse_blanks(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool condition_printing() {
    return RUROZE_SETTING_MGR::is_standalone_exe();
}

void print_condition_detail(uint32_t indent, const std::string& text) {
    PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), RUROZE_SETTING_MGR::get_info_offset() + indent,
                              "%s", text.c_str());
}

// The condition with each operator spelt out, for the detail line.
std::string spelt_out(const std::string& condition) {
    std::string out;
    for (char c : condition) {
        if (!is_operator(c)) {
            out += c;
            continue;
        }
        std::string word;
        get_sof_operation_string(get_enum_from_string("SOF_OPERATION", std::string(1, c)), word);
        out += " " + word + " ";
    }
    return out;
}

// What a condition compiles to, from its text alone: each operand is three bytes of code, each
// operator and "~" one, brackets and blanks none; each pair of brackets is a part.
struct CONDITION_SIZE {
    uint64_t code = 0;
    uint64_t groups = 0;
};

// Taken before anything else is done, so that a condition too large for its action costs no more
// than this pass.
CONDITION_SIZE size_of_condition(const std::string& condition) {
    const auto in_name = [](char c) { return is_upper(c) || is_digit(c) || (c >= 'a' && c <= 'z') || c == '_'; };
    CONDITION_SIZE size;
    char previous = '\0';
    for (const char c : condition) {
        if (in_name(c) && !in_name(previous)) size.code += OPERAND_CODE;
        if (is_operator(c) || c == '~') size.code += 1;
        if (c == '(') size.groups += 1;
        previous = c;
    }
    return size;
}

// Each part's code is copied into the part around it, so the work is the groups times the code. A
// condition that fits its action needs no more groups than its code has bytes: a group that does
// more than enclose one operand holds an operator.
void check_condition_size(const std::string& condition) {
    const CONDITION_SIZE size = size_of_condition(condition);
    RUROZE_CHECKF(size.code <= CODE_LIMIT,
                  "The IF condition compiles to %llu bytes, more than the %llu that its action holds",
                  static_cast<unsigned long long>(size.code), static_cast<unsigned long long>(CODE_LIMIT));
    RUROZE_CHECKF(size.groups <= CODE_LIMIT, "The IF condition has %llu bracket pairs, more than the %llu allowed",
                  static_cast<unsigned long long>(size.groups), static_cast<unsigned long long>(CODE_LIMIT));
}

// The compiled part of a temporary label. The parts of one compilation are "#0", "#1", ... in order,
// so such a label is first looked for at its own index.
const RUROZE_IF_CONDITION* find_part(const std::vector<RUROZE_IF_CONDITION>& conditions, const std::string& label) {
    if (label.size() > 1 && label.size() <= MAX_INDEX_DIGITS + 1 && label[0] == '#' &&
        std::all_of(label.begin() + 1, label.end(), is_digit)) {
        const size_t index = std::stoul(label.substr(1));
        if (index < conditions.size() && conditions[index].label == label) return &conditions[index];
    }
    const auto part = std::find_if(conditions.begin(), conditions.end(),
                                   [&label](const RUROZE_IF_CONDITION& c) { return c.label == label; });
    return part != conditions.end() ? &*part : nullptr;
}

uint8_t operation_tag(uint32_t operation) {
    switch (operation) {
        case OPERATION_OR: return if_condition_tag::OR;
        case OPERATION_AND: return if_condition_tag::AND;
        default: return if_condition_tag::EQ;
    }
}

void push_value(std::vector<uint8_t>& code, uint8_t tag, uint32_t value) {
    code.push_back(tag);
    code.push_back(uint8_t(value & 0xFF));
    code.push_back(uint8_t(value >> 8));
}

}  // namespace

uint32_t ruroze_if_action_code() {
    static const uint32_t CODE = get_enum_from_string("ACTION", "IF_ACTION");
    return CODE;
}

bool RUROZE_COMMON_ACTION::is_additional_no_space_chars(char c, char previous, char next,
                                                        const std::string& extra_chars) {
    return extra_chars.find(c) != std::string::npos && is_upper(previous) && is_upper(next);
}

std::string RUROZE_COMMON_ACTION::get_rid_if_condition_operation_redundancy_char(std::string& condition,
                                                                                 const std::string& extra_chars) {
    if (condition.empty()) return "ERROR: String is empty!";
    for (size_t i = 0; i < condition.size(); ++i) {
        const char c = condition[i];
        const char previous = i > 0 ? condition[i - 1] : '\0';
        const char next = i + 1 < condition.size() ? condition[i + 1] : '\0';
        if (!is_basic_char(c) && !is_additional_no_space_chars(c, previous, next, extra_chars)) {
            std::string error;
            stl_sprintf(error, "ERROR: Character '%c' is not a supported character", c);
            return error;
        }
    }
    std::string text = collapse_blanks(condition);
    if (text.empty()) return "ERROR: String is empty!";
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '~' && i + 1 < text.size() && text[i + 1] == ' ' &&
            !(i + 2 < text.size() && (is_upper(text[i + 2]) || text[i + 2] == '(')))
            return "ERROR: Not operator '~' must be followed by open bracket '(' or variable";
    }
    const auto is_name_char = [](char c) { return is_upper(c) || is_digit(c); };
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == ' ' && is_name_char(text[i - 1]) && is_name_char(text[i + 1]))
            return "ERROR: Missing operator between labels";
    }
    if (std::string error = RUROZE_COMMON::check_bracket_level(text); !error.empty()) return error;
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    condition = text;
    return {};
}

std::vector<uint8_t> RUROZE_COMMON_ACTION::get_condition(std::string condition) {
    check_condition_size(condition);
    if (std::string error = get_rid_if_condition_operation_redundancy_char(condition, "_"); !error.empty())
        RUROZE_FAIL(error.c_str());
    if (condition_printing() && RUROZE_SETTING_MGR::is_debug_enable(1))
        print_condition_detail(DETAIL_INDENT, "IF Condition => " + spelt_out(condition));
    std::vector<std::string> groups;
    std::vector<std::string> labels;
    if (std::string error = get_linear_operations(condition, groups, labels); !error.empty())
        RUROZE_FAIL(error.c_str());
    std::vector<RUROZE_IF_CONDITION> conditions;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (condition_printing())
            print_condition_detail(PART_INDENT, "Temp IF Condition " + labels[k] + " : " + groups[k]);
        get_linear_if_condition(conditions, labels[k], groups[k]);
    }
    if (condition_printing()) print_condition_detail(PART_INDENT, "Temp IF Condition #root : " + condition);
    return get_linear_if_condition(conditions, "#root", condition);
}

std::vector<uint8_t> RUROZE_COMMON_ACTION::get_linear_if_condition(std::vector<RUROZE_IF_CONDITION>& conditions,
                                                                   std::string label, const std::string& expression) {
    RUROZE_CHECK(!expression.empty(), "equation.size()");
    std::vector<uint8_t> code;
    std::string operand;
    bool inverted = false;
    bool must_be_label = false;
    bool must_not_be_operation = false;
    uint32_t label_count = 0;
    uint32_t operation_count = 0;
    for (char c : expression) {
        if (must_be_label) RUROZE_CHECK(is_digit(c) || is_upper(c) || c == '#', "isdigit(c) || isupper(c) || c == '#'");
        if (c == '~') {
            RUROZE_CHECK(!inverted, "!inverted");
            RUROZE_CHECK(operand.empty(), "label.empty()");
            inverted = true;
            must_be_label = true;
        } else if (is_operator(c)) {
            ++operation_count;
            RUROZE_CHECK(operation_count == label_count, "operation_count == label_count");
            RUROZE_CHECK(!operand.empty(), "!label.empty()");
            RUROZE_CHECK(!must_not_be_operation, "!must_not_be_operation");
            perform_if_condition(conditions, operand, inverted, code,
                                 get_enum_from_string("SOF_OPERATION", std::string(1, c)));
            operand.clear();
            inverted = false;
            must_not_be_operation = true;
        } else {
            if (operand.empty()) ++label_count;
            operand += c;
            must_be_label = false;
            must_not_be_operation = false;
        }
    }
    RUROZE_CHECK(label_count == operation_count + 1, "label_count == (operation_count + 1)");
    RUROZE_CHECK(!operand.empty() && !must_be_label, "!label.empty() && !must_be_label");
    perform_if_condition(conditions, operand, inverted, code, NO_OPERATION);
    conditions.push_back({std::move(label), code});
    return code;
}

void RUROZE_COMMON_ACTION::perform_if_condition(std::vector<RUROZE_IF_CONDITION>& conditions, const std::string& label,
                                                bool inverted, std::vector<uint8_t>& code, uint32_t operation) {
    RUROZE_CHECK(operation == OPERATION_OR || operation == OPERATION_AND || operation == OPERATION_EQ ||
                     operation == NO_OPERATION,
                 "operation == 0 || operation == 1 || operation == 6");
    RUROZE_CHECK(!label.empty(), "!label.empty()");
    push_back_label_or_data(conditions, code, label, inverted);
    if (operation != NO_OPERATION) code.insert(code.begin(), operation_tag(operation));
}

void RUROZE_COMMON_ACTION::push_back_label_or_data(std::vector<RUROZE_IF_CONDITION>& conditions,
                                                   std::vector<uint8_t>& code, const std::string& label,
                                                   bool inverted) {
    const RUROZE_IF_CONDITION* part = find_part(conditions, label);
    if (part == nullptr) {
        push_back_label(code, label, inverted);
        return;
    }
    if (inverted) code.push_back(if_condition_tag::NOT);
    code.insert(code.end(), part->data.begin(), part->data.end());
}

void RUROZE_COMMON_ACTION::push_back_label(std::vector<uint8_t>& code, const std::string& label, bool inverted) {
    if (inverted) code.push_back(if_condition_tag::NOT);
    bool found = false;
    const uint32_t variable = get_enum_from_string("IF_VARIABLE", label, true, &found);
    if (found) {
        RUROZE_CHECK(variable <= VALUE_LIMIT, "variable <= 0xFFFF");
        push_value(code, if_condition_tag::VARIABLE, variable);
        return;
    }
    bool valid = false;
    const uint32_t value = PGM_COMMON::convert_string_to_dword(label, false, &valid);
    RUROZE_CHECKF(valid && value <= VALUE_LIMIT,
                  "Invalid CONDITION string \"%s\", supported CONDITION are \n    (a) variable of %s \n    (b) integer "
                  "of range from 0 - 0xFFFF",
                  label.c_str(), get_supported_enum_from_category("IF_VARIABLE").c_str());
    push_value(code, if_condition_tag::INTEGER, value);
}

void RUROZE_COMMON_ACTION::create_if_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_IF_ACTION* action,
                                            std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    RUROZE_CHECK(action != nullptr, "action != NULL");
    std::vector<uint8_t> condition = get_condition(action->attribute.condition);
    RUROZE_CHECK(!condition.empty(), "condition.size() > 0");
    condition.resize(action_format::padded_text_size(uint32_t(condition.size())), 0);
    const uint32_t code = get_enum_from_string_enum("ACTION", action->info.sub_class_type, false);
    unsigned char* payload = create_bitstream_action_block(
        blocks, code, if_action::CONDITION + uint32_t(condition.size()), RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    RUROZE_CHECK(payload != nullptr, "data != NULL");
    std::memcpy(payload + (if_action::CONDITION - action_format::PAYLOAD), condition.data(), condition.size());
}

void RUROZE_COMMON_ACTION::update_if_action(std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    uint32_t action_count = 0;
    uint32_t data_count = 0;
    auto iter = blocks.rbegin();
    for (; iter != blocks.rend(); ++iter) {
        if (iter->type == RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) {
            if (get_dword(iter->data + action_format::CODE) == ruroze_if_action_code()) break;
            ++action_count;
            continue;
        }
        RUROZE_CHECK(iter->type != RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK,
                     "(* iter).type != RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK");
        RUROZE_CHECK(
            iter->type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || iter->type == RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK,
            "(* iter).type == RUROZE_DC0_BISTREAM_FIXED_DATA_BLOCK || (* iter).type == "
            "RUROZE_DC1_BISTREAM_FIXED_DATA_BLOCK");
        RUROZE_CHECK(iter->size == block_4k::_4K_SIZE_, "(* iter).size == _4K_SIZE_");
        ++data_count;
    }
    RUROZE_CHECK(iter != blocks.rend(), "Not able to find IF action for END_IF termination");
    RUROZE_CHECK(action_count + data_count > 0, "(action_count + data_count) > 0");
    RUROZE_CHECK(action_count <= if_action::COUNT_LIMIT, "action_count <= 0xFFFF");
    RUROZE_CHECK(data_count <= if_action::COUNT_LIMIT, "data_count <= 0xFFFF");
    put_word(iter->data + if_action::ACTION_COUNT, uint16_t(action_count));
    put_word(iter->data + if_action::DATA_COUNT, uint16_t(data_count));
}
