#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host_export.h"

// A message in protobuf text form as a tree. The root has no name; every other node is one field:
// a message field has children, a scalar field a value written as the text form writes it (strings
// quoted and escaped, enumerations by name). Repeated fields are sibling nodes of one name.
class HOST_EXPORT PGM_PROTOBUF {
public:
    std::string name;
    std::string value;
    bool is_message = false;
    std::vector<std::unique_ptr<PGM_PROTOBUF>> children;
};

namespace PGM_COMMON {

// The tree of a text in protobuf text form, one field a line as the runtime's debug text lays it out;
// null when the text is not of that form. The caller owns the tree.
HOST_EXPORT PGM_PROTOBUF* convert_string_to_pgm_protobuf(const std::string& text);

// Applies one request "path=value" to the tree. The path names fields from the root, separated by
// "."; "name[i]" picks the i-th entry of a repeated field, a bare name its first. Only a scalar field
// that the message holds is changed, to a value of its own kind (an integer, true or false, a name or
// a string): value is taken as written, except that a string field's value
// is quoted and escaped unless it is quoted already. On success option is the path and value the new
// value; on failure reason says why and the tree is unchanged.
HOST_EXPORT bool overwrite_pgm_protobuf(PGM_PROTOBUF* tree, const std::string& request, std::string& reason,
                                        std::string& option, std::string& value);

// Writes the tree in protobuf text form into text, followed by extra (more text-form fields, usually
// none). Returns the reason it cannot, empty on success.
HOST_EXPORT std::string convert_pgm_protobuf_to_string(const PGM_PROTOBUF* tree, std::string& text,
                                                       const std::string& extra);

}  // namespace PGM_COMMON
