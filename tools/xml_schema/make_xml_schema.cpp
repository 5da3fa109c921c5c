// Writes the schema of the description language, made from the element declarations, to each file
// named on the command line. The schema sees a description before its conditions and settings are
// applied, so it fixes only tags, nesting, attribute names and which elements have text: children
// stand in any order and number, and every attribute is an optional text.

#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "host/xml/pgm_common_xml_element.h"
#include "host/xml/pgm_common_xml_rules.h"

namespace {

// The name comes from the tag of the class, so callers pass a class and not a kind. A class whose
// tag is "x" gives "x_type".
std::string type_name(PGM_COMMON_XML_ENUM class_type) {
    return PGM_COMMON_XML_RULES::tag_of(class_type) + "_type";
}

// Collects the enumerators that stand for tags, in numeric order, which also fixes the order of
// the schema's output. Value 0 and the end marker are left out.
std::vector<PGM_COMMON_XML_ENUM> tag_kinds() {
    std::vector<PGM_COMMON_XML_ENUM> kinds;
    for (int value = 1; value < PGM_COMMON_XML_ENUM__MAX__; ++value) {
        const auto kind = static_cast<PGM_COMMON_XML_ENUM>(value);
        if (PGM_COMMON_XML_RULES::is_tag(kind)) kinds.push_back(kind);
    }
    return kinds;
}

// Whether a child is allowed depends on its class, but the element is named by its kind. Two kinds
// of one class therefore become two elements that share a type.
void write_children(std::ostream& out, PGM_COMMON_XML_ENUM class_type, const std::vector<PGM_COMMON_XML_ENUM>& kinds) {
    std::ostringstream children;
    for (const PGM_COMMON_XML_ENUM kind : kinds) {
        const PGM_COMMON_XML_ENUM child_class = PGM_COMMON_XML_RULES::class_of_kind(kind);
        if (!PGM_COMMON_XML_RULES::allows_child(class_type, child_class)) continue;
        children << "      <xs:element name=\"" << PGM_COMMON_XML_RULES::tag_of(kind) << "\" type=\""
                 << type_name(child_class) << "\"/>\n";
    }
    // A class without children gets no choice group at all, which leaves its content empty.
    if (children.str().empty()) return;
    out << "    <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n" << children.str() << "    </xs:choice>\n";
}

void write_attributes(std::ostream& out, const PGM_COMMON_XML_ELEMENT& element, const char* indent) {
    for (const PGM_COMMON_XML_ATTRIBUTE_INFO& row : element.attribute_info) {
        out << indent << "<xs:attribute name=\"" << row.name << "\" type=\"xs:string\"/>\n";
    }
}

void write_type(std::ostream& out, PGM_COMMON_XML_ENUM kind, const std::vector<PGM_COMMON_XML_ENUM>& kinds) {
    // The element is made only to read its declarations and is freed on return.
    const std::unique_ptr<PGM_COMMON_XML_ELEMENT> element(PGM_COMMON_XML_RULES::create_element(kind));
    const PGM_COMMON_XML_ENUM class_type = element->info.class_type;
    out << "  <xs:complexType name=\"" << type_name(class_type) << "\">\n";
    // In XML Schema, a type that has plain text and attributes extends a simple type. This branch
    // writes no children, so an element with text cannot hold any.
    if (element->content_info.type != PGM_XML_TYPE_NONE) {
        out << "    <xs:simpleContent>\n      <xs:extension base=\"xs:string\">\n";
        write_attributes(out, *element, "        ");
        out << "      </xs:extension>\n    </xs:simpleContent>\n";
    } else {
        // XML Schema wants the child group ahead of the attributes, so these two calls must keep
        // their order.
        write_children(out, class_type, kinds);
        write_attributes(out, *element, "    ");
    }
    out << "  </xs:complexType>\n";
}

// Only the root is declared at the top level; the other elements are declared inside the types
// that allow them.
std::string schema() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<!-- Made from the element declarations when the project is built. -->\n"
        << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
        << "  <xs:element name=\"" << PGM_COMMON_XML_RULES::tag_of(PGM_COMMON_XML_ENUM_FBGEN) << "\" type=\""
        << type_name(PGM_COMMON_XML_ENUM_FBGEN) << "\"/>\n";
    const std::vector<PGM_COMMON_XML_ENUM> kinds = tag_kinds();
    std::set<PGM_COMMON_XML_ENUM> written;
    for (const PGM_COMMON_XML_ENUM kind : kinds) {
        // Several kinds may share a class, and defining a type name twice would make the schema
        // invalid. The insert succeeds only for the first kind of a class, and that kind's
        // declarations supply the type's text and attributes.
        if (written.insert(PGM_COMMON_XML_RULES::class_of_kind(kind)).second) write_type(out, kind, kinds);
    }
    out << "</xs:schema>\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    // The whole text is built before a file is opened, so an exception while building it truncates
    // none of them.
    const std::string text = schema();
    for (int index = 1; index < argc; ++index) {
        std::ofstream file(argv[index], std::ios::binary | std::ios::trunc);
        file << text;
        // Closing flushes the buffer, so a write that fails only then still shows in the test
        // below. The first failure ends the run, and files already written stay.
        file.close();
        if (!file) {
            std::cerr << argv[index] << ": cannot be written\n";
            return 1;
        }
    }
    return 0;
}
