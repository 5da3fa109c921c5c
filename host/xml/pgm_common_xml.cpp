/*
 * Reads an XML description with libxml2 and turns it into a tree of element objects that the
 * caller owns. parse_xml makes one READER per call, and read() takes the steps in a fixed order:
 * settings, loading, schema check, pruning by conditions, then build(), which recurses from the
 * root and makes one object per XML element. Attributes and text both pass through assign(), which
 * substitutes settings and stores the typed value. A problem is printed where it is found and
 * travels up as null or false, while the smart pointers free the document and the partly built
 * tree.
 */
#include "host/xml/pgm_common_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <cstring>
#include <memory>
#include <optional>

#include "host/msg/pgm_common_msg.h"
#include "host/xml/pgm_common_xml_conditions.h"
#include "host/xml/pgm_common_xml_rules.h"

namespace {

// No network, no entity substitution and no DTD loading: a description is read as it stands.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET;

// xmlFreeDoc frees the nodes along with the document, so an xmlNode pointer must not be used after
// its DOC is gone.
struct DOC_DELETER {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using DOC = std::unique_ptr<xmlDoc, DOC_DELETER>;
using ELEMENT = std::unique_ptr<PGM_COMMON_XML_ELEMENT>;

// The first problem that libxml2 reports while it is installed, with its line and element.
class ERROR_COLLECTOR {
public:
    // The address of this object is registered with libxml2, which is why it cannot be copied: a
    // copy would not be the one that receives the errors.
    ERROR_COLLECTOR() { xmlSetStructuredErrorFunc(this, &ERROR_COLLECTOR::collect); }
    // Resets the handler to none instead of restoring an earlier one, so two collectors must not
    // be alive at once. load() and validate() each keep theirs local, and the first is gone before
    // the second starts.
    ~ERROR_COLLECTOR() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
    ERROR_COLLECTOR(const ERROR_COLLECTOR&) = delete;
    ERROR_COLLECTOR& operator=(const ERROR_COLLECTOR&) = delete;

    bool empty() const { return m_text.empty(); }
    const std::string& text() const { return m_text; }
    int line() const { return m_line; }
    const std::string& element() const { return m_element; }

private:
    static void collect(void* self, xmlError* error) {
        auto* collector = static_cast<ERROR_COLLECTOR*>(self);
        // A non-empty m_text marks that a problem was already taken, so follow-up errors do not
        // replace the cause. Warnings are below XML_ERR_ERROR and do not make a description fail.
        if (!collector->m_text.empty() || error == nullptr || error->level < XML_ERR_ERROR) return;
        // A missing message still needs some text, because empty() is what tells the callers that
        // nothing went wrong.
        collector->m_text = error->message != nullptr ? error->message : "malformed";
        // libxml2 ends its messages with a line break, which would split the one-line report.
        while (!collector->m_text.empty() && (collector->m_text.back() == '\n' || collector->m_text.back() == ' ')) {
            collector->m_text.pop_back();
        }
        collector->m_line = error->line;
        const auto* node = static_cast<const xmlNode*>(error->node);
        // Only an element node has a name worth printing and a line to fall back on; the node's
        // line is used when the error itself carries none.
        if (node != nullptr && node->type == XML_ELEMENT_NODE) {
            collector->m_element = reinterpret_cast<const char*>(node->name);
            if (collector->m_line == 0) collector->m_line = static_cast<int>(xmlGetLineNo(node));
        }
    }

    std::string m_text;
    int m_line = 0;
    std::string m_element;
};

std::string name_of(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// Keeps a missing attribute (nullopt) apart from an empty one (""). xmlGetNoNsProp returns a fresh
// copy, which has to be released with xmlFree after the text is taken over.
std::optional<std::string> attribute_of(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

// For " \n abc \n" the first non-blank is at 3 and the last at 5, so 5 - 3 + 1 = 3 characters are
// kept. Text made of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    constexpr const char* BLANKS = " \t\r\n";
    const size_t first = text.find_first_not_of(BLANKS);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

// Joins the direct text and CDATA children, then trims the whole. A comment in the middle splits
// the text into two nodes, so "ab", a comment and "cd" give "abcd". Text inside child elements is
// left to those elements.
std::string text_of(const xmlNode* node) {
    std::string text;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content != nullptr) {
            text += reinterpret_cast<const char*>(child->content);
        }
    }
    return trimmed(text);
}

// One reading of one description.
class READER {
public:
    READER(std::string path, pgm_xml::WORDS continue_words, pgm_xml::WORDS skip_words)
        : m_path(std::move(path)), m_continue(std::move(continue_words)), m_skip(std::move(skip_words)) {}

    PGM_COMMON_XML_ELEMENT* read(const std::string& schema, const std::string& settings_text) {
        std::string error;
        const std::optional<pgm_xml::SETTINGS> settings = pgm_xml::parse_settings(settings_text, error);
        if (!settings) return report(0, "", error);
        m_settings = *settings;
        const DOC doc = load();
        // Validation sees the document before pruning, so elements that will be excluded must
        // follow the schema as well. Both calls have printed their own error by the time this
        // returns null.
        if (!doc || (!schema.empty() && !validate(*doc, schema))) return nullptr;
        xmlNode* root = xmlDocGetRootElement(doc.get());
        // drop_excluded looks at the children of the node it is given, so the root's own
        // conditions need this separate check.
        if (!kept(root)) return report(line_of(root), name_of(root), "the root element is excluded by its conditions");
        drop_excluded(root);
        if (name_of(root) != PGM_COMMON_XML_RULES::tag_of(PGM_COMMON_XML_ENUM_FBGEN)) {
            return report(line_of(root), name_of(root), "the root element must be <fbgen>");
        }
        ELEMENT tree = build(root, PGM_COMMON_XML_ENUM__INVALID__);
        // Ownership leaves the smart pointer here; after a failed build this releases null.
        return tree.release();
    }

private:
    static int line_of(const xmlNode* node) { return static_cast<int>(xmlGetLineNo(node)); }

    // Prints one line such as "a.xml:12: <tag>: reason". Returning nullptr_t lets a caller write
    // "return report(...)" where a raw or smart pointer is expected; functions returning bool add
    // ", false" instead.
    std::nullptr_t report(int line, const std::string& element, const std::string& reason) const {
        std::string text = m_path + ":" + std::to_string(line) + ":";
        if (!element.empty()) text += " <" + element + ">:";
        text += " " + reason;
        PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_ERROR, 0, "%s", text.c_str());
        return nullptr;
    }

    DOC load() const {
        const ERROR_COLLECTOR errors;
        DOC doc(xmlReadFile(m_path.c_str(), nullptr, PARSE_OPTIONS));
        // Both tests are needed: libxml2 can hand back a document although it reported an error,
        // for instance for an undeclared namespace prefix.
        if (!doc || !errors.empty()) {
            report(errors.line(), errors.element(), errors.empty() ? "cannot be read" : errors.text());
            return nullptr;
        }
        // Entities can be declared only in a document type declaration, so after this check
        // text_of has no entity references to deal with.
        if (doc->intSubset != nullptr || doc->extSubset != nullptr) {
            report(line_of(xmlDocGetRootElement(doc.get())), "",
                   "a description may not have a document type declaration");
            return nullptr;
        }
        return doc;
    }

    bool validate(xmlDoc& doc, const std::string& schema) const {
        const ERROR_COLLECTOR errors;
        xmlSchemaParserCtxt* parser = xmlSchemaNewParserCtxt(schema.c_str());
        xmlSchema* compiled = parser != nullptr ? xmlSchemaParse(parser) : nullptr;
        // The compiled schema does not depend on its parser context, and the free functions used
        // here accept null, so the failure path needs no extra cleanup.
        xmlSchemaFreeParserCtxt(parser);
        if (compiled == nullptr) {
            report(0, "", "the schema " + schema + " cannot be read");
            return false;
        }
        xmlSchemaValidCtxt* validator = xmlSchemaNewValidCtxt(compiled);
        // Zero means valid, a positive number is a validation error and -1 an internal one; a
        // validator that could not be made is treated like the latter.
        const int result = validator != nullptr ? xmlSchemaValidateDoc(validator, &doc) : -1;
        // The validation context refers to the compiled schema, so it is freed first.
        xmlSchemaFreeValidCtxt(validator);
        xmlSchemaFree(compiled);
        if (result == 0) return true;
        report(errors.line(), errors.element(), errors.empty() ? "does not follow the schema" : errors.text());
        return false;
    }

    // A missing condition attribute counts as an empty one, and an element without conditions is
    // therefore kept. The raw text is judged, before settings are substituted.
    bool kept(const xmlNode* node) const {
        return pgm_xml::is_kept(attribute_of(node, "__if_continue__").value_or(""),
                                attribute_of(node, "__if_skip__").value_or(""), m_continue, m_skip);
    }

    void drop_excluded(xmlNode* node) const {
        for (xmlNode* child = node->children; child != nullptr;) {
            // The sibling is fetched first because child may be freed below.
            xmlNode* next = child->next;
            if (child->type == XML_ELEMENT_NODE) {
                if (kept(child)) {
                    drop_excluded(child);
                } else {
                    // xmlFreeNode does not detach a node from its parent, so it is unlinked first.
                    // The whole subtree goes with it, and conditions further down are not looked
                    // at.
                    xmlUnlinkNode(child);
                    xmlFreeNode(child);
                }
            }
            child = next;
        }
    }

    // Builds the object for node and then, depth first, those of its children. A null result means
    // that the error has already been printed; the half-built element and the children it took
    // over are deleted on the way out.
    ELEMENT build(const xmlNode* node, PGM_COMMON_XML_ENUM parent_class) {
        const std::string tag = name_of(node);
        const int line = line_of(node);
        const PGM_COMMON_XML_ENUM kind = PGM_COMMON_XML_RULES::kind_of_tag(tag);
        if (kind == PGM_COMMON_XML_ENUM__INVALID__) return report(line, tag, "is an unknown element");
        // The root is passed with the invalid class and skips this check. For other nodes the
        // class of the element is compared, not its exact kind, so kinds that share a class are
        // allowed in the same places.
        if (parent_class != PGM_COMMON_XML_ENUM__INVALID__ &&
            !PGM_COMMON_XML_RULES::allows_child(parent_class, PGM_COMMON_XML_RULES::class_of_kind(kind))) {
            return report(line, tag, "is an unknown element here");
        }
        ELEMENT element(PGM_COMMON_XML_RULES::create_element(kind));
        element->line = static_cast<uint32_t>(line);
        // Attributes and text are filled in before the children are visited, so of several errors
        // the one on the outer element is reported.
        if (!read_attributes(node, *element) || !read_content(node, *element)) return nullptr;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            ELEMENT built = build(child, element->info.class_type);
            if (!built) return nullptr;
            // The element deletes its children, so the smart pointer must let go of this one.
            element->add_child(built.release());
        }
        std::string error;
        // Runs after the loop because the check needs the complete set of children.
        if (!element->check_child_count(error)) return report(line, tag, error);
        return element;
    }

    bool read_attributes(const xmlNode* node, PGM_COMMON_XML_ELEMENT& element) {
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            const std::string name = reinterpret_cast<const char*>(attribute->name);
            const int32_t index = element.get_attribute_index(name);
            if (index < 0) return report(line_of(node), name_of(node), "has no attribute \"" + name + "\""), false;
            const std::string text = attribute_of(node, name.c_str()).value_or("");
            // The condition attributes are stored as written, without substitution, which matches
            // the text that kept() judged.
            const bool condition = index == static_cast<int32_t>(PGM_COMMON_XML_ELEMENT::IF_CONTINUE) ||
                                   index == static_cast<int32_t>(PGM_COMMON_XML_ELEMENT::IF_SKIP);
            if (!assign(node, element.attribute_info[static_cast<size_t>(index)], text, !condition)) return false;
        }
        // A required attribute given as "" also counts as missing, since assigning an empty text
        // leaves the row's value empty.
        for (const PGM_COMMON_XML_ATTRIBUTE_INFO& row : element.attribute_info) {
            if (row.exist == PGM_XML_EXIST_REQUIRED && row.value.empty()) {
                return report(line_of(node), name_of(node), "misses the attribute \"" + row.name + "\""), false;
            }
        }
        return true;
    }

    bool read_content(const xmlNode* node, PGM_COMMON_XML_ELEMENT& element) {
        const std::string text = text_of(node);
        // An element that takes no text may still hold blanks and line breaks between its
        // children, because text_of trims them away.
        if (element.content_info.type == PGM_XML_TYPE_NONE) {
            if (!text.empty()) return report(line_of(node), name_of(node), "takes no text"), false;
            return true;
        }
        if (!assign(node, element.content_info, text, true)) return false;
        if (element.content_info.exist == PGM_XML_EXIST_REQUIRED && element.content_info.value.empty()) {
            return report(line_of(node), name_of(node), "misses its text"), false;
        }
        return true;
    }

    // An empty error string stands for success. When substitution fails it has filled in error,
    // and the value is not assigned.
    bool assign(const xmlNode* node, PGM_COMMON_XML_ATTRIBUTE_INFO& row, const std::string& text, bool substituted) {
        std::string error;
        std::optional<std::string> value = substituted ? pgm_xml::substitute(text, m_settings, error) : text;
        if (value) error = pgm_xml_assign(row, *value);
        if (error.empty()) return true;
        // The content row has an empty name, which is how it is told apart from an attribute.
        const std::string what = row.name.empty() ? "text" : "attribute \"" + row.name + "\"";
        report(line_of(node), name_of(node), what + ": " + error);
        return false;
    }

    std::string m_path;
    pgm_xml::WORDS m_continue;
    pgm_xml::WORDS m_skip;
    pgm_xml::SETTINGS m_settings;
};

}  // namespace

PGM_COMMON_XML_ELEMENT* PGM_COMMON_XML::parse_xml(uint32_t /*file_kind*/, const std::string& path,
                                                  const std::string& schema, bool /*flag*/,
                                                  const std::string& continue_text, const std::string& skip_text,
                                                  const std::string& settings_text) {
    READER reader(path, pgm_xml::split_words(continue_text), pgm_xml::split_words(skip_text));
    return reader.read(schema, settings_text);
}

// Goes by position in attribute_info; texts beyond the last attribute are ignored. Unlike in
// parse_xml, a text that does not fit its attribute ends in an internal error, because
// write_attribute_string does not return a failure.
void PGM_COMMON_XML::overwrite_attribute_string(PGM_COMMON_XML_ELEMENT* element,
                                                const std::vector<std::string>& texts) {
    for (size_t index = 0; index < texts.size() && index < element->attribute_info.size(); ++index) {
        if (!texts[index].empty()) element->write_attribute_string(element->attribute_info[index].name, texts[index]);
    }
}

// Besides the tristate value, which gives the fallback, whatever differs from PGM_XML_BOOL_TRUE
// counts as false.
bool PGM_COMMON_XML::get_final_booloean(unsigned char tristate, bool fallback) {
    return tristate == PGM_XML_BOOL_TRISTATE ? fallback : tristate == PGM_XML_BOOL_TRUE;
}
