#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "host/msg/pgm_common_msg.h"
#include "host/xml/pgm_common_xml.h"
#include "host/xml/pgm_common_xml_rules.h"

namespace {

const xmlChar* xml_text(const std::string& text) {
    return reinterpret_cast<const xmlChar*>(text.c_str());
}

xmlNode* node_of(xmlDoc* doc, const PGM_COMMON_XML_ELEMENT& element) {
    xmlNode* node =
        xmlNewDocNode(doc, nullptr, xml_text(PGM_COMMON_XML_RULES::tag_of(element.info.sub_class_type)), nullptr);
    for (const PGM_COMMON_XML_ATTRIBUTE_INFO& row : element.attribute_info) {
        if (!row.value.empty()) xmlNewProp(node, xml_text(row.name), xml_text(row.value));
    }
    if (!element.content_info.value.empty()) xmlNodeAddContent(node, xml_text(element.content_info.value));
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) xmlAddChild(node, node_of(doc, *child));
    return node;
}

}  // namespace

bool PGM_COMMON_XML::write_xml(const std::string& path, const PGM_COMMON_XML_ELEMENT* root) {
    const std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(xmlNewDoc(xml_text("1.0")), xmlFreeDoc);
    xmlDocSetRootElement(doc.get(), node_of(doc.get(), *root));
    if (xmlSaveFormatFileEnc(path.c_str(), doc.get(), "UTF-8", 1) < 0) {
        PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_ERROR, 0, "%s: the description cannot be written", path.c_str());
        return false;
    }
    return true;
}
