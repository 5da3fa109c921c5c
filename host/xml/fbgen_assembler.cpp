// The bodies of the element classes, expanded from the declarations.

#include "h/pgm_common_xml_fbgen_assembler.h"

#include <cctype>
#include <unordered_map>

#include "host/msg/msg_internal_error.h"
#include "host/xml/pgm_common_xml_rules.h"

namespace {

constexpr uint32_t PGM_XML_COUNT_0 = 0;
constexpr uint32_t PGM_XML_COUNT_1 = 1;
constexpr uint32_t PGM_XML_COUNT_2 = 2;
constexpr uint32_t PGM_XML_COUNT_MANY = 0xFFFFFFFF;

template <class CONTENT>
void* content_pointer(CONTENT& content) {
    return &content;
}
void* content_pointer(PGM_COMMON_XML_NO_CONTENT& /*content*/) {
    return nullptr;
}

void check_kind(PGM_COMMON_XML_ENUM class_type, PGM_COMMON_XML_ENUM kind) {
    if (kind <= PGM_COMMON_XML_ENUM__INVALID__ || kind >= PGM_COMMON_XML_ENUM__MAX__ ||
        PGM_COMMON_XML_RULES::class_of_kind(kind) != class_type) {
        const std::string text =
            "kind " + std::to_string(kind) + " is not one of the element " + PGM_COMMON_XML_ENUM_STRING[class_type];
        MSG_INTERNAL_ERROR::report(text.c_str(), "RUROZE", __FILE__, __LINE__);
    }
}

bool check_count(size_t count, uint32_t fewest, uint32_t most, PGM_COMMON_XML_ENUM child, std::string& error) {
    if (count >= fewest && count <= most) return true;
    const std::string tag = "<" + PGM_COMMON_XML_RULES::tag_of(child) + ">";
    error = count < fewest ? "has " + std::to_string(count) + " " + tag + ", needs at least " + std::to_string(fewest)
                           : "has " + std::to_string(count) + " " + tag + ", takes at most " + std::to_string(most);
    return false;
}

template <class CHILD>
bool file_child(std::vector<CHILD*>& list, PGM_COMMON_XML_ELEMENT* child) {
    // An element of the class made through the bare base stays in the ordered list only.
    auto* typed = dynamic_cast<CHILD*>(child);
    if (typed == nullptr) return false;
    list.push_back(typed);
    return true;
}

}  // namespace

#define PGM_XML_REGISTER_FIELD(name, type, exist, default_value, choices) \
    add_attribute(#name, PGM_XML_TYPE_##type, PGM_XML_EXIST_##exist, default_value, choices, &attribute.name);
#define PGM_XML_REGISTER_RECORD_FIELD(F, name, type, exist, default_value, choices) \
    add_attribute(#name, PGM_XML_TYPE_##type, PGM_XML_EXIST_##exist, default_value, choices, &attribute.F.name);
#define PGM_XML_REGISTER_RECORD(record, field) PGM_XML_RECORD_##record(PGM_XML_REGISTER_RECORD_FIELD, field)
#define PGM_XML_CHECK_LIST(child, list, fewest, most) \
    &&check_count(list.size(), PGM_XML_COUNT_##fewest, PGM_XML_COUNT_##most, PGM_COMMON_XML_ENUM_##child, error)
#define PGM_XML_CLEAR_LIST(child, list, fewest, most) list.clear();
#define PGM_XML_GROUP_LIST(child_type, list, fewest, most) \
    if (child_class == PGM_COMMON_XML_ENUM_##child_type && file_child(list, child)) return;
#define PGM_XML_NO_LIST(child)

#define PGM_XML_DEFINE_CLASS(cls, tag, content_type, content_exist, content_default, content_choices)         \
    PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls::PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls(PGM_COMMON_XML_ENUM kind)      \
        : PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM_##cls, kind, PGM_XML_TYPE_##content_type,                \
                                 PGM_XML_EXIST_##content_exist, content_default, content_choices,             \
                                 content_pointer(value)) {                                                    \
        check_kind(PGM_COMMON_XML_ENUM_##cls, kind);                                                          \
        PGM_XML_ATTRIBUTES_##cls(PGM_XML_REGISTER_FIELD, PGM_XML_REGISTER_RECORD) init_check();               \
    }                                                                                                         \
    bool PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls::check_child_count([[maybe_unused]] std::string& error) const { \
        return true PGM_XML_CHILDREN_##cls(PGM_XML_CHECK_LIST, PGM_XML_NO_LIST);                              \
    }                                                                                                         \
    void PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls::clear_childs() {                                               \
        PGM_XML_CHILDREN_##cls(PGM_XML_CLEAR_LIST, PGM_XML_NO_LIST)                                           \
    }                                                                                                         \
    void PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls::group_child([[maybe_unused]] PGM_COMMON_XML_ELEMENT* child) {  \
        [[maybe_unused]] const PGM_COMMON_XML_ENUM child_class = child->info.class_type;                      \
        PGM_XML_CHILDREN_##cls(PGM_XML_GROUP_LIST, PGM_XML_NO_LIST)                                           \
    }
PGM_XML_ELEMENTS(PGM_XML_DEFINE_CLASS)

// Kinds, tags and nesting.

namespace {

// clang-format off
#define PGM_XML_OWN_KIND_SELF(cls) \
    case PGM_COMMON_XML_ENUM_##cls: return PGM_COMMON_XML_ENUM_##cls;
#define PGM_XML_OWN_KIND_NONE(cls) \
    case PGM_COMMON_XML_ENUM_##cls: return PGM_COMMON_XML_ENUM_##cls;
#define PGM_XML_OWN_KIND_KINDS(cls)
#define PGM_XML_OWN_KIND(cls, tag, content_type, content_exist, content_default, content_choices) \
    PGM_XML_OWN_KIND_##tag(cls)
#define PGM_XML_SHARED_KIND(cls, kind) \
    case PGM_COMMON_XML_ENUM_##kind: return PGM_COMMON_XML_ENUM_##cls;

#define PGM_XML_HAS_TAG_SELF true
#define PGM_XML_HAS_TAG_KINDS true
#define PGM_XML_HAS_TAG_NONE false
#define PGM_XML_HAS_TAG(cls, tag, content_type, content_exist, content_default, content_choices) \
    case PGM_COMMON_XML_ENUM_##cls: return PGM_XML_HAS_TAG_##tag;

#define PGM_XML_ALLOW_LIST(child, list, fewest, most) || child_class == PGM_COMMON_XML_ENUM_##child
#define PGM_XML_ALLOW_CLASS(child) || child_class == PGM_COMMON_XML_ENUM_##child
#define PGM_XML_ALLOW(cls, tag, content_type, content_exist, content_default, content_choices) \
    case PGM_COMMON_XML_ENUM_##cls: return false PGM_XML_CHILDREN_##cls(PGM_XML_ALLOW_LIST, PGM_XML_ALLOW_CLASS);

#define PGM_XML_CREATE(cls, tag, content_type, content_exist, content_default, content_choices) \
    case PGM_COMMON_XML_ENUM_##cls: return new PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls(kind);
// clang-format on

// The switches below are expanded from the declarations, one case a class or kind, so that many of
// their cases have equal bodies is by design.
// NOLINTBEGIN(bugprone-branch-clone)
bool class_has_tag(PGM_COMMON_XML_ENUM class_type) {
    switch (class_type) {
        PGM_XML_ELEMENTS(PGM_XML_HAS_TAG)
        default: return false;
    }
}

}  // namespace

PGM_COMMON_XML_ENUM PGM_COMMON_XML_RULES::class_of_kind(PGM_COMMON_XML_ENUM kind) {
    switch (kind) {
        PGM_XML_ELEMENTS(PGM_XML_OWN_KIND)
        PGM_XML_KINDS(PGM_XML_SHARED_KIND)
        default: return PGM_COMMON_XML_ENUM__INVALID__;
    }
}

bool PGM_COMMON_XML_RULES::is_tag(PGM_COMMON_XML_ENUM kind) {
    const PGM_COMMON_XML_ENUM class_type = class_of_kind(kind);
    return class_type != PGM_COMMON_XML_ENUM__INVALID__ && class_has_tag(class_type);
}

std::string PGM_COMMON_XML_RULES::tag_of(PGM_COMMON_XML_ENUM kind) {
    std::string tag = kind >= 0 && kind < PGM_COMMON_XML_ENUM__MAX__ ? PGM_COMMON_XML_ENUM_STRING[kind] : "";
    for (char& c : tag) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tag;
}

PGM_COMMON_XML_ENUM PGM_COMMON_XML_RULES::kind_of_tag(const std::string& tag) {
    static const std::unordered_map<std::string, PGM_COMMON_XML_ENUM> kinds = [] {
        std::unordered_map<std::string, PGM_COMMON_XML_ENUM> map;
        for (int value = 1; value < PGM_COMMON_XML_ENUM__MAX__; ++value) {
            const auto kind = static_cast<PGM_COMMON_XML_ENUM>(value);
            if (is_tag(kind)) map.emplace(tag_of(kind), kind);
        }
        return map;
    }();
    const auto found = kinds.find(tag);
    return found == kinds.end() ? PGM_COMMON_XML_ENUM__INVALID__ : found->second;
}

bool PGM_COMMON_XML_RULES::allows_child(PGM_COMMON_XML_ENUM parent_class, PGM_COMMON_XML_ENUM child_class) {
    switch (parent_class) {
        PGM_XML_ELEMENTS(PGM_XML_ALLOW)
        default: return false;
    }
}

// NOLINTEND(bugprone-branch-clone)

PGM_COMMON_XML_ELEMENT* PGM_COMMON_XML_RULES::create_element(PGM_COMMON_XML_ENUM kind) {
    switch (class_of_kind(kind)) {
        PGM_XML_ELEMENTS(PGM_XML_CREATE)
        default: return nullptr;
    }
}
