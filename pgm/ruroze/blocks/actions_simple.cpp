// Actions of a fixed or directly computed size, one record per element.

#include <algorithm>
#include <mutex>

#include "host/msg/pgm_common_msg.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr uint32_t MILLISECONDS_TO_WAIT_UNITS = 1000;

void require_action(const PGM_COMMON_XML_ELEMENT* action) {
    RUROZE_CHECK(action != nullptr, "action != NULL");
}

// A one-word action: the payload is the value of the element's single child.
void create_one_word_action(const PGM_COMMON_XML_ELEMENT* action, uint32_t value,
                            std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    unsigned char* payload = RUROZE_COMMON_ACTION::create_bitstream_action_block(
        blocks, RUROZE_COMMON_ACTION::get_action_code(action), one_word_action::SIZE,
        RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    put_dword(payload, value);
}

// The code of a choice's word in a category of the code table.
uint32_t code_of_choice(const char* category, PGM_COMMON_XML_ENUM value) {
    return get_enum_from_string_enum(category, value, false);
}

// The block type that a generic action's code asks for; the codes are looked up once.
RUROZE_BISTREAM_BLOCK_TYPE generic_action_block_type(uint32_t code) {
    struct PLACED_CODE {
        const char* name;
        RUROZE_BISTREAM_BLOCK_TYPE type;
        uint32_t code;
    };
    static PLACED_CODE placed[] = {
        {"FIXED_ACTION", RUROZE_CPU_BISTREAM_FIXED_ACTION_BLOCK, 0},
        {"UPGRADE_ACTION", RUROZE_CPU_BISTREAM_UPGRADE_ACTION_BLOCK, 0},
        {"KEYS_ACTION", RUROZE_CPU_BISTREAM_KEYS_ACTION_BLOCK, 0},
        {"KEY_CHALLENGE_ACTION", RUROZE_CPU_BISTREAM_KEY_CHALLENGE_ACTION_BLOCK, 0},
    };
    static std::once_flag looked_up;
    std::call_once(looked_up, [] {
        for (PLACED_CODE& row : placed) row.code = get_enum_from_string("ACTION", row.name);
    });
    const auto* row = std::find_if(std::begin(placed), std::end(placed),
                                   [code](const PLACED_CODE& candidate) { return candidate.code == code; });
    return row == std::end(placed) ? RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK : row->type;
}

void copy_text(unsigned char* destination, const std::string& text) {
    std::copy(text.begin(), text.end(), destination);
}

}  // namespace

void RUROZE_COMMON_ACTION::create_no_child_no_attribute_action(const PGM_COMMON_XML_ELEMENT* action,
                                                               std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    RUROZE_CHECK(action->info.sub_class_type == PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION ||
                     action->info.sub_class_type == PGM_COMMON_XML_ENUM_CHECK_CNT_STATUS_ACTION,
                 "action->info.sub_class_type == PGM_COMMON_XML_ENUM_TIMING_SYNC_ACTION || "
                 "action->info.sub_class_type == PGM_COMMON_XML_ENUM_CHECK_CNT_STATUS_ACTION");
    create_bitstream_action_block(blocks, get_action_code(action), action_format::HEADER_SIZE,
                                  RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
}

void RUROZE_COMMON_ACTION::create_interrupt_wait_action(
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION* action, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    const uint32_t code = get_action_code(action);
    uint32_t wait = 0;
    if (!action->is_attribute_empty("max_wait_time")) {
        RUROZE_CHECK(action->max_wait_time_ms.empty(), "action->max_wait_time_ms.size() == 0");
        // In units of cycles / 256, as written.
        wait = action->attribute.max_wait_time;
    } else {
        RUROZE_CHECK(action->max_wait_time_ms.size() == 1, "action->max_wait_time_ms.size() == 1");
        // The old millisecond form, kept as it always was: the value times 1000, in 32 bits.
        wait = action->max_wait_time_ms.at(0)->value * MILLISECONDS_TO_WAIT_UNITS;
        if (RUROZE_SETTING_MGR::is_standalone_exe()) {
            const int type = host_msg_type(PGM_COMMON_MSG_TYPE_WARNING);
            PGM_COMMON_MSG::print_msg(type, 0, "%s",
                                      "You should change the usage of interrupt wait to be <interrupt_wait_action "
                                      "max_wait_time=\"??\"> where max_wait_time is unit of (cycles/256)");
            PGM_COMMON_MSG::print_msg(type, 0, "The final max_wait_time is %d", wait);
        }
    }
    unsigned char* payload =
        create_bitstream_action_block(blocks, code, one_word_action::SIZE, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    put_dword(payload, wait);
}

void RUROZE_COMMON_ACTION::create_cnoc_delay_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION* action,
                                                    std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    create_one_word_action(action, action->delay_cycles.at(0)->value, blocks);
}

void RUROZE_COMMON_ACTION::create_send_redundancy_action(
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_SEND_REDUNDANCY_ACTION* action, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    create_one_word_action(action, action->info_type.at(0)->value, blocks);
}

void RUROZE_COMMON_ACTION::create_operation_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_OPERATION_ACTION* action,
                                                   std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    create_one_word_action(action, action->operation.at(0)->value, blocks);
}

void RUROZE_COMMON_ACTION::create_config_pin_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_PIN_ACTION* action,
                                                    std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    const uint32_t role = code_of_choice("PIN_ROLE", action->pin_role.at(0)->value);
    const uint32_t state = code_of_choice("PIN_STATE", action->pin_state.at(0)->value);
    unsigned char* action_start =
        create_bitstream_action_block(blocks, get_action_code(action), config_pin_action::SIZE,
                                      RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
        action_format::PAYLOAD;
    put_word(action_start + config_pin_action::ROLE, static_cast<uint16_t>(role));
    put_word(action_start + config_pin_action::STATE, static_cast<uint16_t>(state));
}

void RUROZE_COMMON_ACTION::create_comment_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION* action,
                                                 std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    RUROZE_CHECK(action != nullptr && !action->value.empty(), "action != NULL && !action->value.empty()");
    const auto length = static_cast<uint32_t>(action->value.size());
    unsigned char* payload = create_bitstream_action_block(
        blocks, get_action_code(action), action_format::HEADER_SIZE + action_format::padded_text_size(length),
        RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    copy_text(payload, action->value);
}

void RUROZE_COMMON_ACTION::create_fuse_filter_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_FUSE_FILTER_ACTION* action,
                                                     std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    unsigned char* action_start =
        create_bitstream_action_block(blocks, get_action_code(action), fuse_filter_action::SIZE,
                                      RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
        action_format::PAYLOAD;
    put_dword(action_start + fuse_filter_action::FILTER_TYPE, action->attribute.type);
    put_dword(action_start + fuse_filter_action::VALUE, action->attribute.value);
}

void RUROZE_COMMON_ACTION::create_test_jtag_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION* action,
                                                   std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    const uint32_t code = get_action_code(action);
    const size_t count = action->argument.size();
    const auto size = static_cast<uint32_t>(test_jtag_action::ARGUMENTS + action_format::WORD_SIZE * count);
    unsigned char* action_start =
        create_bitstream_action_block(blocks, code, size, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
        action_format::PAYLOAD;
    RUROZE_CHECK(action->attribute.command < test_jtag_action::FIELD_LIMIT, "action->attribute.command < 0x800");
    RUROZE_CHECK(count < test_jtag_action::FIELD_LIMIT, "action->argument.size() < 0x800");
    put_dword(action_start + test_jtag_action::COMMAND,
              action->attribute.command | (static_cast<uint32_t>(count) << test_jtag_action::COUNT_SHIFT));
    for (size_t i = 0; i < count; ++i) {
        put_dword(action_start + test_jtag_action::ARGUMENTS + action_format::WORD_SIZE * i,
                  action->argument[i]->value);
    }
}

void RUROZE_COMMON_ACTION::create_config_tnm_esram_action(
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_TNM_ESRAM_ACTION* action, std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    const uint32_t code = get_action_code(action);
    const auto& attribute = action->attribute;
    const bool has_data = !attribute.data.data.empty();
    const uint32_t length = has_data ? attribute.data.length : 0;
    RUROZE_CHECKF(
        has_data && length > 0 && length % action_format::WORD_SIZE == 0 && attribute.data.data.size() >= length,
        "config_tnm_esram_action must define data (currently %sNULL) with length of multiple of 4 Bytes "
        "(currently %d Bytes)",
        has_data ? "Not " : "", length);
    RUROZE_CHECK(attribute.cnoc_x < config_tnm_esram_action::CNOC_LIMIT &&
                     attribute.cnoc_y < config_tnm_esram_action::CNOC_LIMIT,
                 "action->attribute.cnoc_x < 64 && action->attribute.cnoc_y < 64");
    unsigned char* action_start = create_bitstream_action_block(blocks, code, config_tnm_esram_action::DATA + length,
                                                                RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
                                  action_format::PAYLOAD;
    RUROZE_CHECK(attribute.reserved < 0x10000, "action->attribute.reserved < 0x10000");
    put_word(action_start + config_tnm_esram_action::RESERVED, static_cast<uint16_t>(attribute.reserved));
    RUROZE_CHECK(attribute.bitsize < 0x10000, "action->attribute.bitsize < 0x10000");
    put_word(action_start + config_tnm_esram_action::BITSIZE, static_cast<uint16_t>(attribute.bitsize));
    put_dword(action_start + config_tnm_esram_action::ADDRESS,
              (attribute.cnoc_y << config_tnm_esram_action::CNOC_Y_SHIFT) |
                  (attribute.cnoc_x << config_tnm_esram_action::CNOC_X_SHIFT));
    const uint32_t bytesize = (attribute.bitsize + 7) / 8;
    RUROZE_CHECK(bytesize <= length, "bytesize <= action->attribute.data.length");
    RUROZE_CHECK(length - bytesize < action_format::WORD_SIZE, "(action->attribute.data.length - bytesize) < 4");
    std::copy_n(attribute.data.data.begin(), length, action_start + config_tnm_esram_action::DATA);
}

void RUROZE_COMMON_ACTION::create_generic_action(const PGM_COMMON_XML_FBGEN_ASSEMBLER_GENERIC_ACTION* action,
                                                 std::vector<RUROZE_BITSTREAM_BLOCK>& blocks) {
    require_action(action);
    const size_t count = action->raw_data.size();
    RUROZE_CHECK(count >= generic_action::FEWEST_WORDS && count <= generic_action::MOST_WORDS &&
                     action->raw_data[1]->value == action_format::WORD_SIZE * count,
                 "Generic action is used incorrectly.\n"
                 "    There must at least two raw data but less than 1024 raw data.\n"
                 "    First data indicates the type.\n"
                 "    Second data indicates the action size which need to match up as well");
    const auto size = static_cast<uint32_t>(action_format::WORD_SIZE * count);
    unsigned char* record =
        create_bitstream_action_block(blocks, size, generic_action_block_type(action->raw_data[0]->value));
    for (size_t i = 0; i < count; ++i) put_dword(record + action_format::WORD_SIZE * i, action->raw_data[i]->value);
}

void RUROZE_COMMON_ACTION::create_dummy_padding_block(const std::string& comment,
                                                      std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                                      uint32_t block_size) {
    RUROZE_CHECK(block_size > 0 && block_size % action_format::WORD_SIZE == 0,
                 "block_size > 0 && (block_size % 4) == 0");
    RUROZE_CHECK(block_size >= action_format::HEADER_SIZE && comment.size() <= block_size - action_format::HEADER_SIZE,
                 "DWORD(comment.size()) <= (block_size - 8)");
    if (comment.empty()) {
        // Zeros read as padding from the first byte.
        create_bitstream_action_block(blocks, block_size, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
        return;
    }
    unsigned char* payload = create_bitstream_action_block(blocks, get_enum_from_string("ACTION", "COMMENT_ACTION"),
                                                           block_size, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
    copy_text(payload, comment);
    // The comment action ends after its text; the zeros up to block_size read as padding.
    put_dword(payload - action_format::PAYLOAD + action_format::SIZE,
              action_format::HEADER_SIZE + action_format::padded_text_size(static_cast<uint32_t>(comment.size())));
}
