#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "host/xml/pgm_common_xml_element.h"

// The host's XML service: descriptions are read into element trees and written back.
class HOST_EXPORT PGM_COMMON_XML {
public:
    // Reads the description at path into a tree of element classes, whose root the caller owns. In
    // this order: validates it against the schema (an empty schema path skips that), drops the elements
    // that their conditions exclude, substitutes "${KEY}" from settings_text ("KEY=VALUE" pairs joined
    // by "|") and builds the typed tree with its checks. Any failure prints the file, the line and the
    // reason as an error and returns null. file_kind and flag are not looked at.
    static PGM_COMMON_XML_ELEMENT* parse_xml(uint32_t file_kind, const std::string& path, const std::string& schema,
                                             bool flag, const std::string& continue_text, const std::string& skip_text,
                                             const std::string& settings_text);

    // Writes tags, given attributes and text content in order; false, with an error printed, when the
    // file cannot be written.
    static bool write_xml(const std::string& path, const PGM_COMMON_XML_ELEMENT* root);

    // texts[i] is written to attribute i (control attributes included); empty texts are passed over.
    static void overwrite_attribute_string(PGM_COMMON_XML_ELEMENT* element, const std::vector<std::string>& texts);

    // A tristate field as a bool: PGM_XML_BOOL_TRISTATE gives the fallback.
    static bool get_final_booloean(unsigned char tristate, bool fallback);
};
