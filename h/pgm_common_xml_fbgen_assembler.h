#pragma once

// The element classes of the description language, expanded from the declarations in
// pgm_common_xml_fbgen_assembler.def. A class PGM_COMMON_XML_FBGEN_ASSEMBLER_<word> keeps its
// attributes in `attribute` (of type _attribute_), its text content in `value`, and a typed list per
// declared child list, named like the child's tag.

#include <cstdint>
#include <string>
#include <vector>

#include "h/pgm_common_xml_enum.h"
#include "host/host_export.h"
#include "host/xml/pgm_common_xml_element.h"

#include "h/pgm_common_xml_fbgen_assembler.def"

// The text content of an element that has none.
struct PGM_COMMON_XML_NO_CONTENT {};

#define PGM_XML_FIELD_NONE PGM_COMMON_XML_NO_CONTENT
#define PGM_XML_FIELD_BOOL bool
#define PGM_XML_FIELD_TRI unsigned char
#define PGM_XML_FIELD_CHOICE PGM_COMMON_XML_ENUM
#define PGM_XML_FIELD_U32 uint32_t
#define PGM_XML_FIELD_TEXT std::string
#define PGM_XML_FIELD_BYTES PGM_COMMON_XML_BYTES

#define PGM_XML_DECLARE_RECORD_FIELD(F, name, type, exist, default_value, choices) PGM_XML_FIELD_##type name{};
#define PGM_XML_DECLARE_FIELD(name, type, exist, default_value, choices) PGM_XML_FIELD_##type name{};
#define PGM_XML_DECLARE_RECORD(record, field) PGM_COMMON_XML_FBGEN_ASSEMBLER_##record field;
#define PGM_XML_DECLARE_LIST(child, list, fewest, most) std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_##child*> list;
#define PGM_XML_DECLARE_NO_LIST(child)

struct HOST_EXPORT PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS {
    PGM_XML_RECORD_XY_ADDRESS(PGM_XML_DECLARE_RECORD_FIELD, xy_address)
};

struct HOST_EXPORT PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE {
    PGM_XML_RECORD_DATA_SOURCE(PGM_XML_DECLARE_RECORD_FIELD, data_source)
};

#define PGM_XML_FORWARD_CLASS(cls, tag, content_type, content_exist, content_default, content_choices) \
    class PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls;
PGM_XML_ELEMENTS(PGM_XML_FORWARD_CLASS)
#undef PGM_XML_FORWARD_CLASS

#define PGM_XML_DECLARE_CLASS(cls, tag, content_type, content_exist, content_default, content_choices)             \
    class HOST_EXPORT PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls : public PGM_COMMON_XML_ELEMENT {                       \
    public:                                                                                                        \
        explicit PGM_COMMON_XML_FBGEN_ASSEMBLER_##cls(PGM_COMMON_XML_ENUM kind);                                   \
        struct _attribute_ {                                                                                       \
            PGM_XML_ATTRIBUTES_##cls(PGM_XML_DECLARE_FIELD, PGM_XML_DECLARE_RECORD)                                \
        } attribute;                                                                                               \
        PGM_XML_FIELD_##content_type value{};                                                                      \
        PGM_XML_CHILDREN_##cls(PGM_XML_DECLARE_LIST,                                                               \
                               PGM_XML_DECLARE_NO_LIST) bool check_child_count(std::string& error) const override; \
        void clear_childs() override;                                                                              \
        void group_child(PGM_COMMON_XML_ELEMENT* child) override;                                                  \
    };
PGM_XML_ELEMENTS(PGM_XML_DECLARE_CLASS)
#undef PGM_XML_DECLARE_CLASS
