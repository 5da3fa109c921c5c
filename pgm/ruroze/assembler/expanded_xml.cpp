// The description as expanded so far, written beside the output for inspection.

#include <string>

#include "host/common/pgm_common_string.h"
#include "host/msg/pgm_common_msg.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr const char* EXPANDED_SUFFIX = ".auto.xml";

// The output name without any of its extensions, then the suffix: top.rbf.gz gives top.auto.xml.
std::string expanded_file_name(std::string temp) {
    for (std::string extension = PGM_COMMON::get_extension(temp); !extension.empty();
         extension = PGM_COMMON::get_extension(temp)) {
        RUROZE_CHECK(extension.size() > 1, "temp.size() > 1");
        temp.resize(temp.size() - extension.size());
    }
    return temp + EXPANDED_SUFFIX;
}

}  // namespace

void RUROZE_FAMILY_VAR1::write_xml_output(PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN* fbgen, bool announce) {
    if (!m_argument->write_auto_xml) return;
    if (m_argument->output.empty()) {
        if (RUROZE_SETTING_MGR::is_standalone_exe()) {
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s",
                                      "Final XML is not generated because m_argument->output is empty");
        }
        return;
    }
    const std::string file = expanded_file_name(m_argument->output);
    if (announce && RUROZE_SETTING_MGR::is_standalone_exe())
        ruroze_print_info_line(0, "Writing final XML to %s", file.c_str());
    // The host's writer reports its own failures; the assembly does not depend on this file.
    PGM_COMMON_XML::write_xml(file, fbgen);
}
