// The firmware-file form's own text: a comment in the track that carries a digest of the output's
// name, and the manifest that the output step stores beside the ".fw" file and in its last block.

#include <memory>
#include <string>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr const char* SKIP_AUTO_COMMENT = "skip_auto_comment";
constexpr const char* NO_JTAGID = "fw_no_jtagid";
constexpr const char* JTAGID = "jtagid";
constexpr const char* NAME_HASH_PREFIX = "NameHash:";
constexpr const char* FIRMWARE_EXTENSION_TEXT = ".fw";
// The device whose base JTAG identity comes from the firmware device table.
constexpr const char* FIRMWARE_TABLE_JTAG_DEVICE = "kx6_4";
constexpr uint32_t BLOCK_SIZE = 4096;

// The switches of these arguments take their three spellings exactly.
bool switched_on(const RUROZE_CMD_ARG& args, const char* name) {
    if (!args.is_cmd_arg_defined(name)) return false;
    const std::string value = args.get_cmd_arg(name);
    return value == "ON" || value == "1" || value == "true";
}

void warn(const char* text) {
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s", text);
}

}  // namespace

void RUROZE_FAMILY_VAR1::include_fw_name(PGM_COMMON_XML_FBGEN_ASSEMBLER_FW_FILE*& fw_file) {
    RUROZE_CHECK(fw_file != nullptr, "fw_file != NULL");
    if (switched_on(m_argument->cmd_args, SKIP_AUTO_COMMENT)) return;
    const RUROZE_ELEMENT_LIST& childs = fw_file->get_childs();
    // An empty track has no first child to look at: it fails the same check as one that starts wrong.
    RUROZE_CHECK(!childs.empty() && childs.front() != nullptr &&
                     childs.front()->info.sub_class_type == PGM_COMMON_XML_ENUM_FIXED_ACTION,
                 "fw_file->get_childs().front()->info.sub_class_type == PGM_COMMON_XML_ENUM_FIXED_ACTION");
    // The digest is of the name's characters, not of any file.
    const std::string name = PGM_COMMON::get_filename(m_argument->output);
    auto comment = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    comment->init_check();
    comment->write_string(NAME_HASH_PREFIX +
                          RUROZE_COMMON::get_block_sha256_string(reinterpret_cast<const unsigned char*>(name.data()),
                                                                 static_cast<uint32_t>(name.size()), true));
    PGM_COMMON_XML_ELEMENT* second = childs.size() > 1 ? childs[1] : nullptr;
    fw_file->add_child(comment.release(), second);
}

std::string RUROZE_FAMILY_VAR1::create_mfest_string() {
    if (m_fixed_action_count == 0) warn("Fixed action is not specified, use 0 as firmware ID");
    if (m_fixed_action_count > 1)
        warn("Multiple fixed actions are not specified, use last action firmware ID as final value");
    RUROZE_CHECK(m_section_bitstream != nullptr, "m_section_bitstream != NULL");
    const std::string temp = PGM_COMMON::get_filename(m_argument->output);
    RUROZE_CHECK(temp.size() > 3, "temp.size() > 3");
    const std::string name = temp.substr(0, temp.size() - std::string(FIRMWARE_EXTENSION_TEXT).size());

    std::string text;
    const RUROZE_CMD_ARG& args = m_argument->cmd_args;
    if (switched_on(args, NO_JTAGID)) {
        warn("Disable JTAGID in firmware");
        stl_sprintf(text, "[%s]\nFirmwareId=%d\nDataRouting=", name.c_str(), static_cast<int>(m_firmware_id));
    } else {
        uint32_t id = 0, mask = 0, jtag_id = 0, base_mask = 0;
        RUROZE_COMMON_DEV::get_jtag_info("", m_argument->device_pcf, id, mask, jtag_id, base_mask);
        if (args.is_cmd_arg_defined(JTAGID)) {
            bool valid_jtag = false;
            jtag_id = PGM_COMMON::convert_string_to_dword(args.get_cmd_arg(JTAGID), true, &valid_jtag);
            RUROZE_CHECK(valid_jtag, "valid_jtag");
        }
        if (m_argument->device_pcf == FIRMWARE_TABLE_JTAG_DEVICE)
            jtag_id = RUROZE_COMMON_FIRMWARE::get_jtagid(m_argument->family_pcf, m_argument->device_pcf);
        stl_sprintf(text, "[%s]\nFirmwareId=%d\nJTAGID=0x%08X\nPCFNAME=%s\nDataRouting=", name.c_str(),
                    static_cast<int>(m_firmware_id), jtag_id, m_argument->device_pcf.c_str());
    }
    bool first = true;
    for (const RUROZE_BITSTREAM_BLOCK& block : *m_section_bitstream) {
        if (!first) text += ' ';
        text += std::to_string(static_cast<int>(block.routing));
        first = false;
    }
    text += '\n';
    if (m_pause_point) {
        // Summed in 64 bits; a track too long for the manifest's number is refused.
        const uint64_t size = uint64_t(m_section_bitstream->size()) * BLOCK_SIZE;
        RUROZE_CHECK(size <= 0x7FFFFFFF, "m_section_bitstream->size() * _4K_SIZE_ <= 0x7FFFFFFF");
        text += "PausePoints=" + std::to_string(size) + "\n";
    }
    text += "BlocksToHash=1\n";
    return text;
}
