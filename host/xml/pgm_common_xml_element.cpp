/*
 * Holds the typed side of an XML element: each attribute, and the content, is a row that pairs the
 * given text with a pointer to a typed field. Text is parsed by the row's type and written through
 * the pointer, and numbers and enum values are first turned into text so that they take the same
 * path. A constructor registers rows, and init_check then puts defaults into the fields.
 * pgm_xml_assign returns an error text, while the write methods turn the same error into an
 * internal error that does not return. Elements own their children and delete them.
 */
#include "host/xml/pgm_common_xml_element.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "host/common/blanks.h"
#include "host/msg/msg_internal_error.h"
#include "host/xml/pgm_common_xml_rules.h"

namespace {

constexpr const char* COMPONENT = "RUROZE";
// Assigning this word has the same effect as assigning an empty text: the row goes back to its
// default.
constexpr const char* INVALID_WORD = "_INVALID__";
// The constructor registers these first and in this order, entry i being backed by m_control[i],
// so they come before the attributes of the element itself.
constexpr const char* CONTROL_ATTRIBUTES[] = {"__if_continue__", "__if_skip__", "__hidden__"};

// Does not return, and callers rely on that: row_of, for one, indexes the vector right after its
// check.
[[noreturn]] void fail(const std::string& text, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), COMPONENT, __FILE__, line);
}

// The comparison is case-sensitive, and "1" and "0" are not accepted as text.
std::optional<bool> parse_bool(const std::string& text) {
    if (text == "ON" || text == "true") return true;
    if (text == "OFF" || text == "false") return false;
    return std::nullopt;
}

// Decimal, or hexadecimal after "0x"; a leading "-" gives the two's complement.
std::optional<uint32_t> parse_u32(const std::string& text) {
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (negative) digits.remove_prefix(1);
    int base = 10;
    // "0x" alone has only two characters, stays decimal and is then refused because of the "x". A
    // leading zero does not mean octal: "010" is ten.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    // Checked by hand because strtoull itself would accept leading blanks and a sign and would
    // stop silently at the first bad character.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [base](unsigned char c) {
            return base == 16 ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
        })) {
        return std::nullopt;
    }
    const std::string number(digits);
    // strtoull sets errno on overflow but does not clear it on success, so an old value has to be
    // wiped first.
    errno = 0;
    const unsigned long long magnitude = std::strtoull(number.c_str(), nullptr, base);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFULL) return std::nullopt;
    const auto value = static_cast<uint32_t>(magnitude);
    // "-1" gives 0xFFFFFFFF and "-0x10" gives 0xFFFFFFF0. The range check is on the magnitude, so
    // negative numbers below -2147483648 pass too and wrap.
    return negative ? static_cast<uint32_t>(0U - value) : value;
}

// Pairs of hexadecimal digits, byte 0 first; blanks between pairs are ignored.
std::optional<PGM_COMMON_XML_BYTES> parse_bytes(const std::string& text) {
    PGM_COMMON_XML_BYTES bytes;
    for (size_t at = 0; at < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[at])) != 0) {
            ++at;
            continue;
        }
        // A last digit without a partner, as the C in "ABC", makes the whole text invalid.
        if (at + 1 >= text.size()) return std::nullopt;
        const int high = host_text::hex_digit(text[at]);
        const int low = host_text::hex_digit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "0A ff" becomes the two bytes 10 and 255; length is set from the vector at the end, so
        // the two agree.
        bytes.data.push_back(static_cast<uint8_t>(high * 16 + low));
        at += 2;
    }
    bytes.length = static_cast<uint32_t>(bytes.data.size());
    return bytes;
}

std::optional<PGM_COMMON_XML_ENUM> vocabulary_value(const std::string& word) {
    // Entry 0 is not compared, so its word cannot be chosen by text.
    for (size_t value = 1; value < PGM_COMMON_XML_ENUM__MAX__; ++value) {
        if (word == PGM_COMMON_XML_ENUM_STRING[value]) return static_cast<PGM_COMMON_XML_ENUM>(value);
    }
    return std::nullopt;
}

// Compares whole pieces between the bars, so "ON" is not found in "ONE|TWO". For "OFF" in
// "ON|OFF", the first piece covers 0 to 2, the second starts at 3, and min() ends it at the
// length, 6.
bool is_listed(const std::string& word, const std::string& choices) {
    size_t start = 0;
    while (start <= choices.size()) {
        const size_t end = std::min(choices.find('|', start), choices.size());
        if (choices.compare(start, end - start, word) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::optional<PGM_COMMON_XML_ENUM> parse_choice(const std::string& text, const std::string& choices) {
    // The word has to pass both tests: a non-empty list narrows the vocabulary but cannot add
    // words to it. An empty list allows the whole vocabulary.
    if (!choices.empty() && !is_listed(text, choices)) return std::nullopt;
    return vocabulary_value(text);
}

// The pointer carries no type, so VALUE must be exactly the type of the field behind it. When
// parsing failed the field is not touched and keeps its earlier value.
template <class VALUE>
bool store_parsed(void* pointer, const std::optional<VALUE>& parsed) {
    if (!parsed) return false;
    *static_cast<VALUE*>(pointer) = *parsed;
    return true;
}

// Converts text into the row's field; false when it does not fit the row's type.
bool store(PGM_COMMON_XML_ATTRIBUTE_INFO& row, const std::string& text) {
    // The row's type also states what pointer refers to: bool, unsigned char for tristate,
    // PGM_COMMON_XML_ENUM, uint32_t, std::string or PGM_COMMON_XML_BYTES. Registering a field
    // under another type would write the wrong object through it.
    switch (row.type) {
        case PGM_XML_TYPE_BOOL: return store_parsed(row.pointer, parse_bool(text));
        case PGM_XML_TYPE_TRI: {
            const std::optional<bool> flag = parse_bool(text);
            const std::optional<unsigned char> tristate =
                text == "tristate" ? std::optional<unsigned char>(PGM_XML_BOOL_TRISTATE)
                : flag             ? std::optional<unsigned char>(*flag ? PGM_XML_BOOL_TRUE : PGM_XML_BOOL_FALSE)
                                   : std::nullopt;
            return store_parsed(row.pointer, tristate);
        }
        case PGM_XML_TYPE_CHOICE: return store_parsed(row.pointer, parse_choice(text, row.choices));
        case PGM_XML_TYPE_U32: return store_parsed(row.pointer, parse_u32(text));
        case PGM_XML_TYPE_TEXT: *static_cast<std::string*>(row.pointer) = text; return true;
        case PGM_XML_TYPE_BYTES: return store_parsed(row.pointer, parse_bytes(text));
        default: return false;
    }
}

// Completes the sentence "... is not ..." in pgm_xml_assign, so each answer must read well after
// those words.
std::string describe(unsigned char type, const std::string& choices) {
    switch (type) {
        case PGM_XML_TYPE_BOOL: return "ON, OFF, true or false";
        case PGM_XML_TYPE_TRI: return "ON, OFF, true, false or tristate";
        case PGM_XML_TYPE_CHOICE: return choices.empty() ? "a word of the vocabulary" : "one of " + choices;
        case PGM_XML_TYPE_U32: return "a 32-bit number";
        case PGM_XML_TYPE_BYTES: return "pairs of hexadecimal digits";
        default: return "nothing";
    }
}

void store_default(PGM_COMMON_XML_ATTRIBUTE_INFO& row) {
    // An element without content has no field to fill.
    if (row.pointer == nullptr) return;
    if (!row.default_value.empty()) {
        // Defaults come from the code that registered the row, not from a description, so one that
        // does not parse is an internal error.
        if (!store(row, row.default_value))
            fail("the default \"" + row.default_value + "\" of " + row.name + " does not fit", __LINE__);
        return;
    }
    // Without a default text the field gets a neutral value. Note that tristate starts as
    // undecided, not as false. In neither case is row.value set, so the attribute still counts as
    // not given.
    switch (row.type) {
        case PGM_XML_TYPE_BOOL: *static_cast<bool*>(row.pointer) = false; break;
        case PGM_XML_TYPE_TRI: *static_cast<unsigned char*>(row.pointer) = PGM_XML_BOOL_TRISTATE; break;
        case PGM_XML_TYPE_CHOICE:
            *static_cast<PGM_COMMON_XML_ENUM*>(row.pointer) = PGM_COMMON_XML_ENUM__INVALID__;
            break;
        case PGM_XML_TYPE_U32: *static_cast<uint32_t*>(row.pointer) = 0; break;
        case PGM_XML_TYPE_TEXT: static_cast<std::string*>(row.pointer)->clear(); break;
        case PGM_XML_TYPE_BYTES: *static_cast<PGM_COMMON_XML_BYTES*>(row.pointer) = {}; break;
        default: break;
    }
}

// The text that write_attribute_value gives a number for a row of the given type.
std::string text_of_number(const PGM_COMMON_XML_ATTRIBUTE_INFO& row, uint32_t value) {
    // An empty result means that the number does not fit. For a choice the number is an index into
    // the vocabulary, for a tristate 0, 1 and 2 are false, true and tristate, and byte fields
    // cannot be set from a number.
    switch (row.type) {
        case PGM_XML_TYPE_BOOL: return value == 0 ? "false" : value == 1 ? "true" : "";
        case PGM_XML_TYPE_TRI: return value == 0 ? "false" : value == 1 ? "true" : value == 2 ? "tristate" : "";
        case PGM_XML_TYPE_CHOICE: return value < PGM_COMMON_XML_ENUM__MAX__ ? PGM_COMMON_XML_ENUM_STRING[value] : "";
        case PGM_XML_TYPE_U32:
        case PGM_XML_TYPE_TEXT: return std::to_string(value);
        default: return "";
    }
}

}  // namespace

// Returns an empty string on success and otherwise the reason. An empty text is not an error but a
// reset: the given text is forgotten and the default goes back into the field.
std::string pgm_xml_assign(PGM_COMMON_XML_ATTRIBUTE_INFO& row, const std::string& text) {
    if (text.empty() || text == INVALID_WORD) {
        row.value.clear();
        store_default(row);
        return {};
    }
    if (row.pointer == nullptr || !store(row, text)) {
        return "\"" + text + "\" is not " +
               describe(row.pointer == nullptr ? static_cast<unsigned char>(PGM_XML_TYPE_NONE) : row.type, row.choices);
    }
    // Set only after the field was stored, so a refused text leaves both the old text and the old
    // field value in place.
    row.value = text;
    return {};
}

// Only records the pointer, which the row does not own. The field gets its default later, through
// init_check or an assignment of an empty text.
PGM_COMMON_XML_ATTRIBUTE_INFO::PGM_COMMON_XML_ATTRIBUTE_INFO(std::string name, unsigned char type, unsigned char exist,
                                                             std::string default_value, std::string choices,
                                                             void* value)
    : name(std::move(name)),
      default_value(std::move(default_value)),
      choices(std::move(choices)),
      type(type),
      exist(exist),
      pointer(value) {}

PGM_COMMON_XML_ATTRIBUTE_INFO::~PGM_COMMON_XML_ATTRIBUTE_INFO() = default;

// Validates its arguments, since a bad class, content type or exist rule is a mistake in the
// calling code. With PGM_XML_TYPE_NONE the content pointer is dropped, and from then on the row
// refuses text and has no default to store.
PGM_COMMON_XML_ELEMENT::PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM class_type, PGM_COMMON_XML_ENUM sub_class_type,
                                               unsigned char content_type, unsigned char content_exist,
                                               std::string default_text, std::string choices, void* content)
    : content_info("", content_type, content_exist, std::move(default_text), std::move(choices),
                   content_type == PGM_XML_TYPE_NONE ? nullptr : content) {
    if (class_type <= PGM_COMMON_XML_ENUM__INVALID__ || class_type >= PGM_COMMON_XML_ENUM__MAX__) {
        fail("element class " + std::to_string(class_type) + " is outside the vocabulary", __LINE__);
    }
    if (content_type > PGM_XML_TYPE_LAST)
        fail("content type " + std::to_string(content_type) + " is unknown", __LINE__);
    if (content_exist > PGM_XML_EXIST_OPTIONAL)
        fail("exist rule " + std::to_string(content_exist) + " is unknown", __LINE__);
    info.class_type = class_type;
    info.sub_class_type = sub_class_type;
    // The control rows point into this object's own m_control, so they are valid only as long as
    // the element stays where it is.
    for (uint32_t index = 0; index < FIRST_OWN_ATTRIBUTE; ++index) {
        add_attribute(CONTROL_ATTRIBUTES[index], PGM_XML_TYPE_TEXT, PGM_XML_EXIST_OPTIONAL, "", "", &m_control[index]);
    }
}

// Deleting the root therefore deletes the whole tree, except for children that were detached
// before.
PGM_COMMON_XML_ELEMENT::~PGM_COMMON_XML_ELEMENT() {
    for (PGM_COMMON_XML_ELEMENT* child : m_childs) delete child;
}

// The order of calls fixes each attribute's index, on which overwrite_attribute_string depends.
// The vector may move its rows when it grows, so a reference to a row must not be held across this
// call.
void PGM_COMMON_XML_ELEMENT::add_attribute(const char* name, unsigned char type, unsigned char exist,
                                           const char* default_value, const char* choices, void* value) {
    attribute_info.emplace_back(name, type, exist, default_value, choices, value);
}

// Writes defaults through the row pointers, so the fields they refer to must be constructed by
// then. It can be called again after more rows were added: m_initialized remembers how far it got,
// and earlier rows are not reset.
void PGM_COMMON_XML_ELEMENT::init_check() {
    for (; m_initialized < attribute_info.size(); ++m_initialized) {
        PGM_COMMON_XML_ATTRIBUTE_INFO& row = attribute_info[m_initialized];
        // A row that was already given a text keeps it.
        if (row.value.empty()) store_default(row);
    }
    if (!m_content_initialized && content_info.value.empty()) store_default(content_info);
    m_content_initialized = true;
}

// Names are compared exactly and the first match wins. The -1 for an unknown name must be checked
// before use as an index; READER reports it to the user, while the methods here treat it as an
// internal error.
int32_t PGM_COMMON_XML_ELEMENT::get_attribute_index(const std::string& name) const {
    for (size_t index = 0; index < attribute_info.size(); ++index) {
        if (attribute_info[index].name == name) return static_cast<int32_t>(index);
    }
    return -1;
}

namespace {

PGM_COMMON_XML_ATTRIBUTE_INFO& row_of(std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& rows, int32_t index,
                                      const std::string& name, PGM_COMMON_XML_ENUM kind) {
    // Without this check -1 would become a huge index in the cast below.
    if (index < 0) {
        fail("<" + PGM_COMMON_XML_RULES::tag_of(kind) + "> has no attribute \"" + name + "\"", __LINE__);
    }
    return rows[static_cast<size_t>(index)];
}

// For values set by code: the error that parsing would print for a description is fatal here.
void assign_or_fail(PGM_COMMON_XML_ATTRIBUTE_INFO& row, const std::string& text, PGM_COMMON_XML_ENUM kind) {
    const std::string error = pgm_xml_assign(row, text);
    if (!error.empty()) {
        const std::string what = row.name.empty() ? "the content" : "attribute \"" + row.name + "\"";
        fail(what + " of <" + PGM_COMMON_XML_RULES::tag_of(kind) + ">: " + error, __LINE__);
    }
}

std::string text_of_number_or_fail(const PGM_COMMON_XML_ATTRIBUTE_INFO& row, uint32_t value, PGM_COMMON_XML_ENUM kind) {
    std::string text = text_of_number(row, value);
    // The empty text has to be caught before it reaches pgm_xml_assign, where it would quietly
    // mean "back to the default". Writing 3 to a tristate attribute is stopped here.
    if (text.empty()) {
        fail(std::to_string(value) + " does not fit " + (row.name.empty() ? "the content" : row.name) + " of <" +
                 PGM_COMMON_XML_RULES::tag_of(kind) + ">",
             __LINE__);
    }
    return text;
}

}  // namespace

// Tells whether a text was given, not whether the field is zero: an attribute that holds only its
// default counts as empty. The index is checked here because row_of takes rows that can be
// changed.
bool PGM_COMMON_XML_ELEMENT::is_attribute_empty(const std::string& name) const {
    const int32_t index = get_attribute_index(name);
    if (index < 0) {
        fail("<" + PGM_COMMON_XML_RULES::tag_of(info.sub_class_type) + "> has no attribute \"" + name + "\"", __LINE__);
    }
    return attribute_info[static_cast<size_t>(index)].value.empty();
}

void PGM_COMMON_XML_ELEMENT::write_attribute_string(const std::string& name, const std::string& text) {
    assign_or_fail(row_of(attribute_info, get_attribute_index(name), name, info.sub_class_type), text,
                   info.sub_class_type);
}

void PGM_COMMON_XML_ELEMENT::write_attribute_value(const std::string& name, uint32_t value) {
    PGM_COMMON_XML_ATTRIBUTE_INFO& row = row_of(attribute_info, get_attribute_index(name), name, info.sub_class_type);
    // The number takes the way through text, so 1 written to a bool attribute stores "true" as its
    // text and true in its field, and the two cannot drift apart.
    assign_or_fail(row, text_of_number_or_fail(row, value, info.sub_class_type), info.sub_class_type);
}

void PGM_COMMON_XML_ELEMENT::write_attribute_enum(const std::string& name, PGM_COMMON_XML_ENUM value) {
    // Guards the array access below.
    if (value < PGM_COMMON_XML_ENUM__INVALID__ || value >= PGM_COMMON_XML_ENUM__MAX__) {
        fail(std::to_string(value) + " is outside the vocabulary", __LINE__);
    }
    // Goes by the word, so the attribute's list of choices applies to values set by code as well.
    write_attribute_string(name, PGM_COMMON_XML_ENUM_STRING[value]);
}

void PGM_COMMON_XML_ELEMENT::write_string(const std::string& text) {
    assign_or_fail(content_info, text, info.sub_class_type);
}

// The content counterpart of write_attribute_value, with the same conversion and the same failure
// for a number that does not fit.
void PGM_COMMON_XML_ELEMENT::write_value(uint32_t value) {
    assign_or_fail(content_info, text_of_number_or_fail(content_info, value, info.sub_class_type), info.sub_class_type);
}

// Starts the groups over with clear_childs and passes the children to group_child in list order.
// Needed whenever the list changes other than at its end.
void PGM_COMMON_XML_ELEMENT::regroup() {
    clear_childs();
    for (PGM_COMMON_XML_ELEMENT* child : m_childs) group_child(child);
}

// Takes ownership of child. The same pointer must not be added twice or to two parents, because
// each list entry is deleted by the destructor.
void PGM_COMMON_XML_ELEMENT::add_child(PGM_COMMON_XML_ELEMENT* child, PGM_COMMON_XML_ELEMENT* before) {
    if (child == nullptr) fail("a null child cannot be added", __LINE__);
    if (before == nullptr) {
        m_childs.push_back(child);
        // A child added at the end comes last in its group too, so the earlier ones need not be
        // grouped again.
        group_child(child);
        return;
    }
    const auto at = std::find(m_childs.begin(), m_childs.end(), before);
    if (at == m_childs.end()) fail("the child to insert before is not a child of this element", __LINE__);
    m_childs.insert(at, child);
    regroup();
}

void PGM_COMMON_XML_ELEMENT::remove_child(PGM_COMMON_XML_ELEMENT* child, bool destroy) {
    const auto at = std::find(m_childs.begin(), m_childs.end(), child);
    if (at == m_childs.end()) fail("the child to remove is not a child of this element", __LINE__);
    m_childs.erase(at);
    // Done before the delete, so that grouping no longer works from a list that holds the removed
    // child. Without destroy, ownership passes to the caller.
    regroup();
    if (destroy) delete child;
}

void PGM_COMMON_XML_ELEMENT::set_childs(std::vector<PGM_COMMON_XML_ELEMENT*>& childs) {
    // Replacing existing children would lose their pointers without deleting them.
    if (!m_childs.empty()) fail("set_childs needs an element without children", __LINE__);
    m_childs = std::move(childs);
    // A moved-from vector has unspecified contents; clearing it makes sure that the caller is left
    // with no pointers to elements it no longer owns.
    childs.clear();
    regroup();
}

void PGM_COMMON_XML_ELEMENT::ungroup_all_child() {
    // Forgets the children without deleting them, so whoever holds the pointers owns them from now
    // on. Afterwards the destructor has no children to delete.
    m_childs.clear();
    clear_childs();
}

namespace {

bool matches(const PGM_COMMON_XML_ELEMENT* child, PGM_COMMON_XML_ENUM kind, bool by_sub_class) {
    // The invalid kind serves as a wildcard, so get_child_count with it counts all children and
    // get_element indexes the whole list.
    if (kind == PGM_COMMON_XML_ENUM__INVALID__) return true;
    return (by_sub_class ? child->info.sub_class_type : child->info.class_type) == kind;
}

}  // namespace

uint32_t PGM_COMMON_XML_ELEMENT::get_child_count(PGM_COMMON_XML_ENUM kind, bool by_sub_class) const {
    return static_cast<uint32_t>(
        std::count_if(m_childs.begin(), m_childs.end(),
                      [&](const PGM_COMMON_XML_ELEMENT* child) { return matches(child, kind, by_sub_class); }));
}

PGM_COMMON_XML_ELEMENT* PGM_COMMON_XML_ELEMENT::get_element(PGM_COMMON_XML_ENUM kind, uint32_t index,
                                                            bool by_sub_class) const {
    for (PGM_COMMON_XML_ELEMENT* child : m_childs) {
        // index is lowered only for children that match, as the right side of && is skipped
        // otherwise. With index 1 the first match brings it to 0 and the second is returned; with
        // fewer matches the result is null.
        if (matches(child, kind, by_sub_class) && index-- == 0) return child;
    }
    return nullptr;
}

// Accepts any set of children and leaves error untouched. READER::build calls it once an element
// is complete and prints error when the answer is false.
bool PGM_COMMON_XML_ELEMENT::check_child_count(std::string& /*error*/) const {
    return true;
}
