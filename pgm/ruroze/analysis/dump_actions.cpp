// The action block decoder: walks the actions of a 4 KB block, checks their sizes and names their fields.
#include <functional>
#include <map>
#include <string>

#include "host/common/pgm_common.h"
#include "host/msg/pgm_common_msg.h"
#include "host/security/pgm_common_security.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/h/ruroze_data_info_format.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

using block_4k::_4K_SIZE_;

namespace {

constexpr uint32_t WORD = action_format::WORD_SIZE;
constexpr uint32_t BLOCK_WORDS = _4K_SIZE_ / WORD;
constexpr uint32_t HEADER_WORDS = action_format::HEADER_SIZE / WORD;
constexpr uint32_t HALF_SHIFT = 16;
constexpr uint32_t HALF_MASK = 0xFFFF;
constexpr uint32_t BYTE_MASK = 0xFF;
constexpr uint32_t NIBBLE_MASK = 0xF;
constexpr const char* UNKNOWN_ACTION = "UNKNOWN_ACTION";
constexpr const char* UNKNOWN_TARGET = "UNKNOWN_TARGET";
constexpr const char* IPC_COMMAND_SUFFIX = "_IPC_COMMAND";
constexpr const char* ENCODED_NAME = "EncodedName";
constexpr const char* NAME_HASH = "NameHash:";
constexpr uint32_t NAME_HASH_TEXT = 73;  // the prefix and a SHA-256 in hexadecimal
constexpr uint32_t NAME_HASH_DIGITS = 64;
// The fixed text that heads the encryption-information comment, compared as stored.
constexpr uint32_t ENCRYPTION_INFO_WORDS = BLOCK_WORDS - HEADER_WORDS;

// The direction bits of a network send, named from the highest down.
constexpr const char* DIRECTION_NAMES[] = {"West", "East", "Test West", "Test East"};

std::string enum_name(const char* category, uint32_t value) {
    return get_string_from_enum(category, value, false, "");
}

bool is_standalone_detail() {
    return RUROZE_SETTING_MGR::is_standalone_exe() && RUROZE_SETTING_MGR::is_debug_enable(1);
}

bool starts_with_encryption_marker(const unsigned char* text, uint64_t size) {
    // The same marker that the pipeline writes and the encryption looks for.
    return size >= data_info_block::MARKER_SIZE &&
           std::equal(data_info_block::MARKER, data_info_block::MARKER + data_info_block::MARKER_SIZE, text);
}

std::string cnoc_text(const RUROZE_ACTION_DECODING& d, uint32_t word) {
    const uint32_t x = (word >> cnoc_send_action::HDR0_CNOC_X_SHIFT) & cnoc_send_action::CNOC_MASK;
    const uint32_t y = (word >> cnoc_send_action::HDR0_CNOC_Y_SHIFT) & cnoc_send_action::CNOC_MASK;
    if (d.cnoc_name_callback != nullptr) return "{ " + d.cnoc_name_callback(uint16_t(x), uint16_t(y), d.user) + " }";
    return stl_format("cnoc_x: %d, cnoc_y: %d", int(x), int(y));
}

void require_content(bool condition, const char* text) {
    RUROZE_CHECK(condition, text);
}

void decode_cnoc_send(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size >= 5, "content_size >= 5");
    auto& c = d.cursor;
    const uint32_t direction = c.peek();
    const uint32_t bits = direction & cnoc_send_action::DIRECTION_MASK;
    RUROZE_CHECK(bits > 0 && bits < cnoc_send_action::DIRECTION_LIMIT,
                 "(temp & 0xFFFFFF) > 0 && (temp & 0xFFFFFF) < 16");
    std::string text;
    for (int bit = 3; bit >= 0; --bit) {
        if ((bits & (1U << bit)) == 0) continue;
        text = text.empty() ? stl_format("--> %s", DIRECTION_NAMES[bit])
                            : stl_format("%s, %s", text.c_str(), DIRECTION_NAMES[bit]);
    }
    c.take_named(stl_format("%s (IOSSM Branch: %d)", text.c_str(),
                            int((direction >> cnoc_send_action::IOSSM_BRANCH_SHIFT) & 1)));
    c.take_named("Sync after");
    const uint32_t hdr0 = c.peek();
    const std::string message = enum_name("IPC_MESSAGE", (hdr0 >> cnoc_send_action::HDR0_MESSAGE_SHIFT) & NIBBLE_MASK);
    const std::string source = enum_name("IPC_SOURCE", hdr0 & NIBBLE_MASK);
    const uint32_t info = (hdr0 >> cnoc_send_action::HDR0_INFO_SHIFT) & cnoc_send_action::HDR0_INFO_MASK;
    c.take_named(stl_format("--> %s, msg:%s, info:%d, source:%s", cnoc_text(d, hdr0).c_str(), message.c_str(),
                            int(info), source.c_str()));
    const uint32_t hdr1 = c.peek();
    c.take_named(
        stl_format("--> addr reg:%d, tlen: %d, operation:%s",
                   int((hdr1 >> cnoc_send_action::HDR1_ADDR_REG_SHIFT) & (cnoc_send_action::HDR1_ADDR_REG_LIMIT - 1)),
                   int((hdr1 >> cnoc_send_action::HDR1_TLEN_SHIFT) & (cnoc_send_action::HDR1_TLEN_LIMIT - 1)),
                   enum_name("IPC_FORMAT", hdr1 & NIBBLE_MASK).c_str()));
    c.take_named("--> addr");
    if (d.content_size == 5) return;
    std::string target, command;
    RUROZE_COMMON::get_ipc_packet_info(c.peek(), target, command);
    c.take_named(command.empty() ? "--> Target: " + target
                                 : stl_format("--> Target: %s (%s)", target.c_str(), command.c_str()));
    uint32_t data_words = d.content_size - 6;
    if (target == "LSM" && command == "CRAM_PARTIAL_RECONFIG_REQUEST") {
        require_content(d.content_size == 8, "content_size == 8");
        // Counted from hdr3, which the request's two words follow.
        c.require(cram_partial_reconfig::WORDS, "(index + 3) <= block_size");
        const uint32_t frames = c.peek();
        c.name(stl_format(
                   "----> Start row: %d, Start frame: %d, Number of frame: %d",
                   int(frames & cram_partial_reconfig::START_ROW_MASK),
                   int((frames >> cram_partial_reconfig::START_FRAME_SHIFT) & cram_partial_reconfig::START_FRAME_MASK),
                   int(frames >> cram_partial_reconfig::FRAME_COUNT_SHIFT)),
               0, "(*comments)[byte_index + 4].empty()");
        c.take();
        const uint32_t opcode = c.peek() & cram_partial_reconfig::BITLINE_OPCODE_MASK;
        c.name("----> Bitline: " + get_string_from_enum("BITLINE_OPCODE", opcode, true, "UNKNOWN_BITLINE_OPCODE"), 0,
               "(*comments)[byte_index + 8].empty()");
        c.take();
        data_words = 0;
    }
    c.skip(data_words);
}

void decode_casting(RUROZE_ACTION_DECODING& d, bool empty_allowed) {
    require_content(d.content_size > 2 || (empty_allowed && d.content_size == 2), "content_size > 2");
    auto& c = d.cursor;
    uint64_t counts[casting_action::DIRECTIONS];
    for (uint32_t pair = 0; pair < casting_action::DIRECTIONS / 2; ++pair) {
        const uint32_t word = c.take();
        counts[2 * pair] = word & casting_action::COUNT_MASK;
        counts[2 * pair + 1] = word >> HALF_SHIFT;
    }
    RUROZE_CHECK(counts[0] + counts[1] + counts[2] + counts[3] + 2 == d.content_size,
                 "(count[0] + count[1] + count[2] + count[3] + 2) == content_size");
    for (uint32_t direction = 0; direction < casting_action::DIRECTIONS; ++direction) {
        for (uint64_t k = 0; k < counts[direction]; ++k) {
            const uint32_t address = c.peek();
            const std::string where = cnoc_text(d, address);
            c.take_named(d.cnoc_name_callback != nullptr
                             ? stl_format("--> %s %s", DIRECTION_NAMES[direction], where.c_str())
                             : stl_format("--> %s, %s", DIRECTION_NAMES[direction], where.c_str()));
        }
    }
}

std::string firmware_version_text(uint32_t version) {
    const uint32_t b1 = (version >> 8) & BYTE_MASK, b2 = (version >> 16) & BYTE_MASK, b3 = version >> 24;
    if (b3 == 0) return "--> firmware version (Unknown)";
    return b1 != 0 ? stl_format("--> firmware version (%d.%d.%d)", int(b3), int(b2), int(b1))
                   : stl_format("--> firmware version (%d.%d)", int(b3), int(b2));
}

void decode_fixed(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size >= 4, "content_size >= 4");
    auto& c = d.cursor;
    c.take_named("--> firmware ID");
    const uint32_t count = c.take_named("--> count");
    c.take_named("--> flags");
    c.take_named(firmware_version_text(c.peek()));
    RUROZE_CHECK(count == 0 || d.digest_dwords > 0, "index <= block_size");
    c.require(uint64_t(count) * d.digest_dwords);
    for (uint32_t k = 0; k < count; ++k) {
        c.name("--> hash data");
        c.skip(d.digest_dwords);
    }
}

void decode_config_pin(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size == 1, "content_size == 1");
    const uint32_t word = d.cursor.peek();
    d.cursor.take_named(stl_format("--> pin:%s, state:%s", enum_name("PIN_ROLE", word & HALF_MASK).c_str(),
                                   enum_name("PIN_STATE", word >> HALF_SHIFT).c_str()));
}

// Actions of a fixed size whose words carry no names.
void decode_unnamed(RUROZE_ACTION_DECODING& d, uint32_t words, const char* text) {
    require_content(d.content_size == words, text);
    d.cursor.skip(words);
}

std::string comment_text(const std::string& text) {
    if (text.starts_with(std::string(ENCODED_NAME) + ":")) {
        const auto parts = PGM_COMMON::split_string(text, ":");
        if (parts.size() == 2 && parts[0] == ENCODED_NAME) {
            const std::string decoded = PGM_COMMON_SECURITY::decode_string_data_string(parts[1]);
            if (!decoded.empty()) return "File name: " + decoded;
        }
        return text;
    }
    if (text.size() == NAME_HASH_TEXT && text.starts_with(NAME_HASH)) {
        const std::string firmware =
            RUROZE_COMMON_FIRMWARE::get_firmware_from_hashname(text.substr(text.size() - NAME_HASH_DIGITS));
        return stl_format("%s [Filename: %s]", text.c_str(), firmware.c_str());
    }
    return text;
}

void decode_comment(RUROZE_ACTION_DECODING& d, const RUROZE_BYTE_VIEW& block) {
    auto& c = d.cursor;
    c.require(d.content_size, "(index + content_size) <= block_size");
    const uint64_t bytes = uint64_t(d.content_size) * WORD;
    const unsigned char* content = block.bytes(uint64_t(c.position()) * WORD, bytes);
    const bool encryption_info =
        d.content_size == ENCRYPTION_INFO_WORDS && starts_with_encryption_marker(content, bytes);
    if (d.content_size > 0 && !encryption_info) {
        const std::string text = PGM_COMMON::get_null_termination_string(content, uint32_t(bytes));
        if (!text.empty()) c.name(comment_text(text));
    }
    c.skip(d.content_size);
}

void decode_fuse_filter(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size == 2, "content_size == 2");
    d.cursor.take_named("--> type");
    d.cursor.take_named("--> value");
}

void decode_if(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size >= 2, "content_size >= 2");
    const uint32_t counts = d.cursor.peek();
    d.cursor.take_named(
        stl_format("--> Skip %d Actions and %d Data", int(counts & HALF_MASK), int(counts >> HALF_SHIFT)));
    d.cursor.take_named("--> Condition");
    d.cursor.skip(d.content_size - 2);
}

void decode_hps_download(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size >= 6, "content_size >= 6");
    auto& c = d.cursor;
    c.take_named("--> Compressed block number");
    c.take_named("--> Flags");
    const uint32_t ranges = c.take_named("--> Address range number");
    const uint32_t key_select = c.take_named("--> AES key select");
    if (key_select != 0) {
        c.name("--> AES IV");
        c.skip(action_format::IV_SIZE / WORD);
    }
    c.require(uint64_t(ranges) * (hps_download_action::RANGE_SIZE / WORD));
    for (uint32_t r = 0; r < ranges; ++r) {
        c.take_named(stl_format("--> Addr %d", int(r)));
        c.take_named(stl_format("--> Length %d", int(r)));
    }
}

void decode_test_jtag(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size >= 1, "content_size >= 1");
    d.cursor.take_named("--> Command");
    d.cursor.require(d.content_size - 1);
    for (uint32_t k = 0; k + 1 < d.content_size; ++k) d.cursor.take_named(stl_format("--> Argument #%d", int(k)));
}

void decode_config_tnm_esram(RUROZE_ACTION_DECODING& d) {
    require_content(d.content_size > 2, "content_size > 2");
    auto& c = d.cursor;
    c.name("Reserved");
    c.name("BitSize", config_tnm_esram_action::BITSIZE - config_tnm_esram_action::RESERVED,
           "(*comments)[byte_index + 2].empty()");
    c.take();
    c.take_named("--> " + cnoc_text(RUROZE_ACTION_DECODING{c, 0, 0, 0, nullptr, nullptr}, c.peek()));
    c.take_named(stl_format("Data (%d Bytes)", int(d.size - config_tnm_esram_action::DATA)));
    c.skip(d.content_size - 3);
}

using DECODER = std::function<void(RUROZE_ACTION_DECODING&, const RUROZE_BYTE_VIEW&)>;

const std::map<std::string, DECODER>& decoders() {
    static const std::map<std::string, DECODER> table = [] {
        const auto plain = [](void (*decode)(RUROZE_ACTION_DECODING&)) {
            return [decode](RUROZE_ACTION_DECODING& d, const RUROZE_BYTE_VIEW&) { decode(d); };
        };
        const auto unnamed = [](uint32_t words, const char* text) {
            return
                [words, text](RUROZE_ACTION_DECODING& d, const RUROZE_BYTE_VIEW&) { decode_unnamed(d, words, text); };
        };
        const auto casting = [](bool empty_allowed) {
            return [empty_allowed](RUROZE_ACTION_DECODING& d, const RUROZE_BYTE_VIEW&) {
                decode_casting(d, empty_allowed);
            };
        };
        return std::map<std::string, DECODER>{
            {"CNOC_SEND_ACTION", plain(decode_cnoc_send)},
            {"MULTICAST_ACTION", casting(true)},
            {"MCAST_FILTER_ACTION", casting(true)},
            {"SECTOR_LIST_ACTION", casting(false)},
            {"FIXED_ACTION", plain(decode_fixed)},
            {"CONFIG_PIN_ACTION", plain(decode_config_pin)},
            {"CNOC_DELAY_ACTION", unnamed(1, "content_size == 1")},
            {"INTERRUPT_WAIT_ACTION", unnamed(1, "content_size == 1")},
            {"SEND_REDUNDANCY_ACTION", unnamed(1, "content_size == 1")},
            {"OPERATION_ACTION", unnamed(1, "content_size == 1")},
            {"TIMING_SYNC_ACTION", unnamed(0, "content_size == 0")},
            {"CHECK_CNT_STATUS_ACTION", unnamed(0, "content_size == 0")},
            {"INDEXSIZE_ACTION", unnamed(4, "content_size == 4")},
            {"COMMENT_ACTION", decode_comment},
            {"FUSE_FILTER_ACTION", plain(decode_fuse_filter)},
            {"IF_ACTION", plain(decode_if)},
            {"HPS_DOWNLOAD_ACTION", plain(decode_hps_download)},
            {"TEST_JTAG_ACTION", plain(decode_test_jtag)},
            {"CONFIG_TNM_ESRAM_ACTION", plain(decode_config_tnm_esram)},
        };
    }();
    return table;
}

bool stands_alone(const std::string& action) {
    return action == "FIXED_ACTION" || action == "KEYS_ACTION" || action == "KEY_CHALLENGE_ACTION";
}

bool ends_block(const std::string& action) {
    return action == "KEYS_ACTION" || action == "KEY_CHALLENGE_ACTION";
}

void check_zero_from(const RUROZE_BYTE_VIEW& block, uint64_t offset) {
    for (uint64_t byte = offset; byte < block.size(); ++byte) {
        const uint8_t value = block.byte_at(byte);
        RUROZE_CHECKF(value == 0, "Expect data at index %d is 0, but found 0x%02X", int(byte), value);
    }
}

}  // namespace

uint32_t RUROZE_ACTION_CURSOR::peek() const {
    RUROZE_CHECK(m_position < m_block_size, "index < block_size");
    return get_dword(m_data + uint64_t(m_position) * WORD);
}

uint32_t RUROZE_ACTION_CURSOR::take() {
    const uint32_t value = peek();
    ++m_position;
    return value;
}

void RUROZE_ACTION_CURSOR::name(const std::string& text, uint32_t byte, const char* check_text) {
    RUROZE_CHECK(m_position < m_block_size, "index < block_size");
    std::string& entry = m_comments[uint64_t(m_position) * WORD + byte];
    RUROZE_CHECK(entry.empty(), check_text);
    entry = text;
}

void RUROZE_ACTION_CURSOR::require(uint64_t words, const char* check_text) const {
    RUROZE_CHECK(m_position + words <= m_block_size, check_text);
}

void RUROZE_ACTION_CURSOR::skip(uint64_t words) {
    require(words);
    m_position += uint32_t(words);
}

void RUROZE_COMMON::get_action_debug_bitstream(const std::string& action_string, uint32_t& index,
                                               const unsigned char* data, std::string** comments, uint32_t block_size,
                                               uint32_t digest_dwords, RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback,
                                               void* user) {
    RUROZE_CHECK(action_string.size() && comments != nullptr && *comments != nullptr,
                 "action_string.size() && *comments != NULL");
    // The comment array covers one 4 KB block.
    RUROZE_CHECK(block_size <= BLOCK_WORDS && uint64_t(index) + 1 < block_size, "index < block_size");
    const RUROZE_BYTE_VIEW block(data, uint64_t(block_size) * WORD, "action block");
    const uint32_t start = index + 1;
    const uint32_t size = block.dword_at(uint64_t(start) * WORD);
    RUROZE_CHECK(action_format::is_valid_size(size), "(size >= 8) && ((size % 4) == 0)");
    const uint32_t content_size = size / WORD - HEADER_WORDS;
    RUROZE_ACTION_CURSOR cursor(data, *comments, block_size, start + 1);
    cursor.require(0);
    RUROZE_ACTION_DECODING decoding{cursor, size, content_size, digest_dwords, cnoc_name_callback, user};
    const auto decoder = decoders().find(action_string);
    if (decoder != decoders().end()) {
        decoder->second(decoding, block);
    } else if (action_string.starts_with(UNKNOWN_ACTION)) {
        cursor.skip(content_size);
    } else if (!ruroze_decode_layout_action(action_string, decoding)) {
        cursor.skip(content_size);
        if (RUROZE_SETTING_MGR::is_standalone_exe())
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "Unknown action: %s",
                                      action_string.c_str());
    }
    const uint64_t expected = uint64_t(start) + content_size;
    const uint32_t found = cursor.position() - 1;
    RUROZE_CHECKF(found == expected, "get_action_debug_bitstream(%s) - Expect end index %d but found %d",
                  action_string.c_str(), int(uint32_t(expected)), int(found));
    index = found;
}

std::string* RUROZE_COMMON::get_action_debug_bitstream(const unsigned char* data, uint32_t digest_dwords,
                                                       RUROZE_CNOC_NAME_CALLBACK cnoc_name_callback, void* user,
                                                       bool print) {
    const RUROZE_BYTE_VIEW block(data, _4K_SIZE_, "action block");
    RUROZE_COMMENTS names(_4K_SIZE_);
    const bool detail = print && is_standalone_detail();
    if (detail)
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL), RUROZE_SETTING_MGR::get_info_offset(),
                                  "New action block");
    uint32_t dw = 0;
    while (dw < BLOCK_WORDS) {
        const uint32_t code = block.dword_at(uint64_t(dw) * WORD);
        if (code == action_format::PADDING_CODE) break;
        const std::string action = get_string_from_enum("ACTION", code, true, UNKNOWN_ACTION);
        if (detail)
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_DETAIL),
                                      RUROZE_SETTING_MGR::get_info_offset() + 1, "%s", action.c_str());
        names.name(uint64_t(dw) * WORD, action, "(*comments)[byte_index].empty()");
        if (stands_alone(action)) RUROZE_CHECK(dw == 0, "dw == 0");
        std::string* entries = names.get();
        get_action_debug_bitstream(action, dw, data, &entries, BLOCK_WORDS, digest_dwords, cnoc_name_callback, user);
        RUROZE_CHECK(dw < BLOCK_WORDS, "dw < (_4K_SIZE_/4)");
        ++dw;
        if (ends_block(action)) break;
    }
    check_zero_from(block, uint64_t(dw) * WORD);
    return names.release();
}

std::string RUROZE_COMMON::search_firmware_name(const unsigned char* data, uint32_t data_size) {
    RUROZE_CHECK(data != nullptr && data_size == _4K_SIZE_, "data != NULL && data_size == _4K_SIZE_");
    const RUROZE_BYTE_VIEW block(data, data_size, "firmware block");
    std::string firmware;
    uint64_t byte = 0;
    while (byte < _4K_SIZE_) {
        const uint32_t code = block.dword_at(byte);
        if (code == action_format::PADDING_CODE) {
            check_zero_from(block, byte);
            break;
        }
        RUROZE_CHECK(byte + action_format::SIZE < _4K_SIZE_, "(byte + 4) < _4K_SIZE_");
        const uint32_t size = block.dword_at(byte + action_format::SIZE);
        RUROZE_CHECK(action_format::is_valid_size(size) && byte + size <= _4K_SIZE_,
                     "size >= 8 && (size % 4) == 0 && (byte + size) <= _4K_SIZE_");
        if (get_string_from_enum("ACTION", code, true, UNKNOWN_ACTION) == "COMMENT_ACTION") {
            RUROZE_CHECK(size >= comment_action::FEWEST_SIZE, "size >= 12");
            const unsigned char* text = block.bytes(byte + comment_action::TEXT, size - comment_action::TEXT);
            const bool encryption_info =
                size == _4K_SIZE_ && starts_with_encryption_marker(text, size - comment_action::TEXT);
            const std::string comment =
                encryption_info ? std::string()
                                : PGM_COMMON::get_null_termination_string(text, size - comment_action::TEXT);
            if (comment.size() == NAME_HASH_TEXT && comment.starts_with(NAME_HASH))
                firmware = RUROZE_COMMON_FIRMWARE::get_firmware_from_hashname(
                    comment.substr(NAME_HASH_TEXT - NAME_HASH_DIGITS));
        }
        byte += size;
    }
    return firmware;
}

void RUROZE_COMMON::get_ipc_packet_info(uint32_t value, std::string& target, std::string& command) {
    target = get_string_from_enum("IPC_TARGET", (value >> cnoc_send_action::HDR3_ID_SHIFT) & NIBBLE_MASK, true,
                                  UNKNOWN_TARGET);
    command.clear();
    if (target.starts_with(UNKNOWN_TARGET)) return;
    const RUROZE_ENUM_CATEGORY* category = SUPPORTED_ENUM_MAP.find(target + IPC_COMMAND_SUFFIX);
    if (category == nullptr) return;
    const uint32_t code = value & (cnoc_send_action::HDR3_OPERATION_LIMIT - 1);
    for (const auto& row : category->rows) {
        if (row.value == code) {
            command = std::string(row.name);
            return;
        }
    }
}
