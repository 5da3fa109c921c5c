#pragma once

#include <cstdint>

// Actions are the SDM's commands inside a main section: little-endian records of an 8-byte header
// (code, size) and a payload of 32-bit words. Two 16-bit fields share a word, the first in the low
// half. Inside a 4 KB block actions follow each other without gaps; a code of 0 where the next action
// would begin is padding, and every byte from there to the end of the block is zero.
namespace action_format {
constexpr uint32_t CODE = 0;
constexpr uint32_t SIZE = 4;
constexpr uint32_t PAYLOAD = 8;
constexpr uint32_t HEADER_SIZE = 8;
constexpr uint32_t WORD_SIZE = 4;
constexpr uint32_t PADDING_CODE = 0;
constexpr uint32_t IV_SIZE = 16;  // the AES vector of an action whose key select is set
// The size of an action is at least its header and a whole number of words.
constexpr bool is_valid_size(uint32_t size) {
    return size >= HEADER_SIZE && size % WORD_SIZE == 0;
}
// Text is copied without a terminator and zero-padded to a whole word.
constexpr uint32_t padded_text_size(uint32_t length) {
    return (length + 3) & ~3U;
}
}  // namespace action_format

// One word after the header: interrupt wait (cycles / 256), delay, send redundancy, operation.
namespace one_word_action {
constexpr uint32_t VALUE = 8;
constexpr uint32_t SIZE = 12;
}  // namespace one_word_action

namespace config_pin_action {
constexpr uint32_t ROLE = 8;    // u16, PIN_ROLE code
constexpr uint32_t STATE = 10;  // u16, PIN_STATE code
constexpr uint32_t SIZE = 12;
}  // namespace config_pin_action

namespace comment_action {
constexpr uint32_t TEXT = 8;
constexpr uint32_t FEWEST_SIZE = 12;
}  // namespace comment_action

namespace fuse_filter_action {
constexpr uint32_t FILTER_TYPE = 8;
constexpr uint32_t VALUE = 12;
constexpr uint32_t SIZE = 16;
}  // namespace fuse_filter_action

namespace test_jtag_action {
constexpr uint32_t COMMAND = 8;  // command in bits 0-10, bit 11 zero, argument count in bits 12-22
constexpr uint32_t ARGUMENTS = 12;
constexpr uint32_t COUNT_SHIFT = 12;
constexpr uint32_t FIELD_LIMIT = 0x800;  // command and count each stay below it
}  // namespace test_jtag_action

namespace config_tnm_esram_action {
constexpr uint32_t RESERVED = 8;  // u16
constexpr uint32_t BITSIZE = 10;  // u16
constexpr uint32_t ADDRESS = 12;  // cnoc_y in bits 26-31, cnoc_x in bits 20-25
constexpr uint32_t DATA = 16;
constexpr uint32_t CNOC_X_SHIFT = 20;
constexpr uint32_t CNOC_Y_SHIFT = 26;
constexpr uint32_t CNOC_LIMIT = 64;
}  // namespace config_tnm_esram_action

// A generic action is written word by word from the description, its header included.
namespace generic_action {
constexpr uint32_t FEWEST_WORDS = 2;
constexpr uint32_t MOST_WORDS = 1024;  // a whole 4 KB record
}  // namespace generic_action

// Heads a firmware track: its identity, version, flags and the digests of the track's data.
namespace fixed_action {
constexpr uint32_t FIRMWARE_ID = 8;
constexpr uint32_t DIGEST_COUNT = 12;
constexpr uint32_t FLAGS = 16;
constexpr uint32_t VERSION = 20;  // major in bits 24-31, minor in 16-19, update in 8-11
constexpr uint32_t DIGESTS = 24;
constexpr uint32_t DIGEST_SIZE = 32;
constexpr uint32_t FLAG_ATOMIC = 1U << 0;
constexpr uint32_t FLAG_PAUSE = 1U << 1;
constexpr uint32_t FLAG_DISABLE_HASH_CHECK = 1U << 15;
constexpr uint32_t SECURITY_PERMISSION_SHIFT = 16;
}  // namespace fixed_action

// Eight 16-bit set-up values: the flags, then areg1 to areg7.
namespace indexsize_action {
constexpr uint32_t VALUES = 8;
constexpr uint32_t VALUE_COUNT = 8;
constexpr uint32_t SIZE = VALUES + 2 * VALUE_COUNT;
}  // namespace indexsize_action

// A packet on the configuration network: direction, wait, then the IPC header and data words.
namespace cnoc_send_action {
constexpr uint32_t DIRECTION = 8;  // bit 0 West, 1 East, 2 Test West, 3 Test East; IOSSM branch in 24-31
constexpr uint32_t SYNC_AFTER = 12;
constexpr uint32_t WORDS = 16;
constexpr uint32_t COMMAND_HEADER_WORDS = 3;  // hdr0, hdr1 and hdr2
constexpr uint32_t IOSSM_BRANCH_SHIFT = 24;

// hdr0: the target's network address, message, info and source.
constexpr uint32_t HDR0_CNOC_Y_SHIFT = 26;
constexpr uint32_t HDR0_CNOC_X_SHIFT = 20;
constexpr uint32_t HDR0_MESSAGE_SHIFT = 16;
constexpr uint32_t HDR0_INFO_SHIFT = 4;
constexpr uint32_t HDR0_FIELD_LIMIT = 16;  // message and source
// hdr1: address register, transfer length and format.
constexpr uint32_t HDR1_ADDR_REG_SHIFT = 16;
constexpr uint32_t HDR1_TLEN_SHIFT = 5;
constexpr uint32_t HDR1_FORMAT_LIMIT = 16;
constexpr uint32_t HDR1_TLEN_LIMIT = 1024;
constexpr uint32_t HDR1_ADDR_REG_LIMIT = 8;
// hdr3: data, the IPC target (id) and its command (operation).
constexpr uint32_t HDR3_DATA_SHIFT = 16;
constexpr uint32_t HDR3_ID_SHIFT = 12;
constexpr uint32_t HDR3_OPERATION_LIMIT = 4096;
constexpr uint32_t HDR3_ID_LIMIT = 16;
constexpr uint32_t HDR3_DATA_LIMIT = 65536;
constexpr uint32_t DIRECTION_MASK = 0xFFFFFF;  // below the IOSSM branch
constexpr uint32_t DIRECTION_LIMIT = 16;
constexpr uint32_t HDR0_INFO_MASK = 0xFFF;
constexpr uint32_t CNOC_MASK = 0x3F;  // cnoc_x and cnoc_y
}  // namespace cnoc_send_action

// The two data words of an LSM partial-reconfiguration request after hdr3.
namespace cram_partial_reconfig {
constexpr uint32_t WORDS = 2;
constexpr uint32_t START_ROW_MASK = 0x3F;  // bits 0-5
constexpr uint32_t START_FRAME_SHIFT = 8;  // bits 8-15
constexpr uint32_t START_FRAME_MASK = 0xFF;
constexpr uint32_t FRAME_COUNT_SHIFT = 16;     // bits 16-31
constexpr uint32_t BITLINE_OPCODE_MASK = 0xF;  // second word, bits 0-3
}  // namespace cram_partial_reconfig

// Places HPS data into the HPS's on-chip RAM. The compressed data follows in HPS data blocks.
namespace hps_download_action {
constexpr uint32_t CHUNK_COUNT = 8;
constexpr uint32_t FLAGS = 12;
constexpr uint32_t RANGE_COUNT = 16;
constexpr uint32_t KEY_SELECT = 20;  // non-zero: a 16-byte AES IV precedes the ranges
constexpr uint32_t IV_SIZE = action_format::IV_SIZE;
constexpr uint32_t RANGES = 24;  // per range: start address, size rounded up to the unit
constexpr uint32_t RANGE_SIZE = 8;
constexpr uint32_t RANGE_ADDRESS = 0;
constexpr uint32_t RANGE_BYTES = 4;
constexpr int COMPRESSION_LEVEL = 8;
constexpr uint32_t DEFAULT_UNIT_SIZE = 16;
constexpr uint32_t UNIT_GRANULE = 8;  // the unit is a multiple of it
}  // namespace hps_download_action
