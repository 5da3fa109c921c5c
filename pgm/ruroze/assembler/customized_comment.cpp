// The comment that records, in the first auto-created section, which description a bitstream came from.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <memory>

#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"

namespace {

bool comment_is_skipped(const RUROZE_CMD_ARG& args) {
    if (!args.is_cmd_arg_defined("skip_auto_comment")) return false;
    const std::string value = args.get_cmd_arg("skip_auto_comment");
    return value == "ON" || value == "1" || value == "true";
}

}  // namespace

void RUROZE_FAMILY_VAR1::include_customized_xml_comment(std::vector<PGM_COMMON_XML_ELEMENT*>& new_childs,
                                                        PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section) {
    if (m_customized_comment_included || !m_argument->customized_xml || comment_is_skipped(m_argument->cmd_args))
        return;
    RUROZE_CHECK(new_childs.size() == 0, "new_childs.size() == 0");
    RUROZE_CHECK(section != nullptr && section->get_child_count() > 0,
                 "section != NULL && section->get_child_count() > 0");

    const std::string text =
        stl_format(m_has_sof_reader ? "Programmer Customizd XML: %s" : "Standalone EXE Customizd XML: %s",
                   m_argument->xml_file.c_str());
    // The comment is one action of a 4 KB block, behind the action's header.
    RUROZE_CHECK(text.size() <= (block_4k::_4K_SIZE_ - 8), "string.size() <= (_4K_SIZE_ - 8)");
    auto comment = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    comment->write_string(text);
    m_customized_comment_included = true;

    PGM_COMMON_XML_ELEMENT* head = section->get_childs().front();
    if (head->info.sub_class_type == PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR) {
        new_childs.reserve(2);
        section->remove_child(head, false);
        new_childs.push_back(head);
    }
    new_childs.push_back(comment.release());
}
