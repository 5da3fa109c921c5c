#pragma once

#include <string>

#include "h/pgm_common_xml_enum.h"
#include "host/host_export.h"

class PGM_COMMON_XML_ELEMENT;

// What the declarations of the description language say about kinds, tags and nesting, for the
// parser, the writer and the schema generator.
namespace PGM_COMMON_XML_RULES {

// The class of an element kind; _INVALID__ when no element has that kind.
HOST_EXPORT PGM_COMMON_XML_ENUM class_of_kind(PGM_COMMON_XML_ENUM kind);
// Whether a description may name the kind as a tag.
HOST_EXPORT bool is_tag(PGM_COMMON_XML_ENUM kind);
// The tag of a kind: its word in lower case.
HOST_EXPORT std::string tag_of(PGM_COMMON_XML_ENUM kind);
// The kind whose tag this is; _INVALID__ for any other text.
HOST_EXPORT PGM_COMMON_XML_ENUM kind_of_tag(const std::string& tag);
// Whether an element of child_class may stand inside one of parent_class.
HOST_EXPORT bool allows_child(PGM_COMMON_XML_ENUM parent_class, PGM_COMMON_XML_ENUM child_class);
// A new element of the kind's class, at its defaults; null for a kind that has no element.
HOST_EXPORT PGM_COMMON_XML_ELEMENT* create_element(PGM_COMMON_XML_ENUM kind);

}  // namespace PGM_COMMON_XML_RULES
