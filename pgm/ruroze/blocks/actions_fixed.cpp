// Fixed and index-size actions, whose words the command arguments of an assembly can override.

#include <algorithm>
#include <optional>

#include "host/common/pgm_common_number.h"
#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Command-argument texts may carry blanks around the number; attribute texts may not.
uint32_t argument_number(const std::string& text) {
    return PGM_COMMON::convert_string_to_dword(text, true);
}
uint32_t attribute_number(const std::string& text) {
    return PGM_COMMON::convert_string_to_dword(text, false);
}

uint32_t flags_word(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FLAGS& flags) {
    uint32_t word = flags.attribute.security_permission << fixed_action::SECURITY_PERMISSION_SHIFT;
    if (flags.attribute.atomic) word |= fixed_action::FLAG_ATOMIC;
    if (flags.attribute.pause) word |= fixed_action::FLAG_PAUSE;
    if (flags.attribute.disable_hash_check) word |= fixed_action::FLAG_DISABLE_HASH_CHECK;
    return word;
}

// A packed host version (major 24-31, minor 20-23, update 16-19) in the action's layout.
uint32_t version_word(uint32_t packed) {
    return (packed & 0xFF000000U) | ((packed >> 4) & 0x000F0000U) | ((packed >> 8) & 0x00000F00U);
}

std::optional<uint32_t> firmware_version(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION& action,
                                         const RUROZE_CMD_ARG& arg) {
    if (arg.is_cmd_arg_defined("firmware_version")) {
        const std::string text = arg.get_cmd_arg("firmware_version");
        if (text.find('.') != std::string::npos) return version_word(PGM_COMMON::get_zorvane_version(text));
        return argument_number(text);
    }
    if (!action.firmware_version.empty()) return action.firmware_version.at(0)->value;
    return std::nullopt;
}

}  // namespace

void RUROZE_COMMON_ACTION::create_fixed_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FIXED_ACTION* action,
                                               std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, uint32_t& firmware_id,
                                               bool& pause_point, const std::vector<unsigned char*>* digests,
                                               RUROZE_CMD_ARG* arg) {
    RUROZE_CHECK(action != nullptr && arg != nullptr, "action != NULL && arg != NULL");
    RUROZE_CHECK(!pause_point, "!pause_point");
    const size_t digest_count = digests == nullptr ? 0 : digests->size();
    const auto size = static_cast<uint32_t>(fixed_action::DIGESTS + fixed_action::DIGEST_SIZE * digest_count);
    unsigned char* fixed =
        create_bitstream_action_block(blocks, get_action_code(action), size, RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK) -
        action_format::PAYLOAD;

    firmware_id = arg->is_cmd_arg_defined("firmware_id") ? argument_number(arg->get_cmd_arg("firmware_id"))
                                                         : action->firmware_id.at(0)->value;
    put_dword(fixed + fixed_action::FIRMWARE_ID, firmware_id);
    if (digests != nullptr) put_dword(fixed + fixed_action::DIGEST_COUNT, static_cast<uint32_t>(digest_count));
    if (!action->flags.empty()) {
        const PGM_COMMON_XML_FBGEN_ASSEMBLER_FLAGS& flags = *action->flags.at(0);
        put_dword(fixed + fixed_action::FLAGS, flags_word(flags));
        if (flags.attribute.pause) pause_point = true;
    }
    if (const auto version = firmware_version(*action, *arg)) put_dword(fixed + fixed_action::VERSION, *version);
    for (size_t i = 0; i < digest_count; ++i) {
        std::copy_n((*digests)[i], fixed_action::DIGEST_SIZE,
                    fixed + fixed_action::DIGESTS + fixed_action::DIGEST_SIZE * i);
    }
}

void RUROZE_COMMON_ACTION::create_indexsize_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_INDEXSIZE_ACTION* action,
                                                   std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_CMD_ARG* arg) {
    RUROZE_CHECK(arg != nullptr, "arg != NULL");
    RUROZE_CHECK(action != nullptr, "action != NULL");
    unsigned char* values = create_bitstream_action_block(blocks, get_action_code(action), indexsize_action::SIZE,
                                                          RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
                            action_format::PAYLOAD + indexsize_action::VALUES;

    const auto& attribute = action->attribute;
    const std::string* const aregs[] = {&attribute.areg1, &attribute.areg2, &attribute.areg3, &attribute.areg4,
                                        &attribute.areg5, &attribute.areg6, &attribute.areg7};
    std::optional<std::vector<std::string>> overrides;
    for (uint32_t i = 0; i < indexsize_action::VALUE_COUNT; ++i) {
        uint32_t value = 0;
        if (i == 0) {
            value = arg->is_cmd_arg_defined("indexsize_flags") ? argument_number(arg->get_cmd_arg("indexsize_flags"))
                                                               : attribute_number(attribute.flags);
        } else {
            if (!overrides && arg->is_cmd_arg_defined("indexsize_aregs")) {
                overrides = PGM_COMMON::split_string(arg->get_cmd_arg("indexsize_aregs"), ",");
                RUROZE_CHECK(!overrides->empty(), "values.size() > 0");
            }
            const bool overridden = overrides && i - 1 < overrides->size() && (*overrides)[i - 1] != "-1";
            value = overridden ? argument_number((*overrides)[i - 1]) : attribute_number(*aregs[i - 1]);
        }
        RUROZE_CHECK((value & 0xFFFF0000U) == 0, "(value & 0xFFFF0000) == 0");
        put_word(values + 2 * i, static_cast<uint16_t>(value));
    }
}
