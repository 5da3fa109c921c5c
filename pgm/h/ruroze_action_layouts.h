#pragma once

#include <cstdint>

// Payload layouts of the actions beyond the simple ones, from the first byte of the action.

// IF: the counts of what the condition governs, then its prefix byte code, zero-padded to a word.
namespace if_action {
constexpr uint32_t ACTION_COUNT = 8;  // u16: action records after the IF that belong to it
constexpr uint32_t DATA_COUNT = 10;   // u16: 4 KB fixed data blocks that belong to it
constexpr uint32_t CONDITION = 12;
constexpr uint32_t COUNT_LIMIT = 0xFFFF;
}  // namespace if_action

// Nodes of a compiled condition, each a tag byte and what follows it; there is no terminator.
namespace if_condition_tag {
constexpr uint8_t INTEGER = 0;   // u16 value
constexpr uint8_t VARIABLE = 1;  // u16 code of an IF_VARIABLE
constexpr uint8_t NOT = 2;       // one node
constexpr uint8_t AND = 3;       // two nodes
constexpr uint8_t OR = 4;
constexpr uint8_t EQ = 5;
}  // namespace if_condition_tag

// Casting payload of MULTICAST_ACTION, MCAST_FILTER_ACTION and SECTOR_LIST_ACTION: four u16 counts,
// then the address words of every west node, every east, every test-west and every test-east one.
namespace casting_action {
constexpr uint32_t WEST_COUNT = 8;  // u16 each, in direction order
constexpr uint32_t COUNT_SIZE = 2;
constexpr uint32_t DIRECTIONS = 4;
constexpr uint32_t ADDRESSES = 16;
constexpr uint32_t CNOC_X_SHIFT = 20;  // cnoc_y in bits 26-31, cnoc_x in bits 20-25, bits 0-19 zero
constexpr uint32_t CNOC_Y_SHIFT = 26;
constexpr uint32_t COUNT_MASK = 0xFFFF;
}  // namespace casting_action

// The actions below are built by the pipeline and the encryption from their own tables; these are
// the layouts that their readers check. Offsets count from the action's first byte; the payload words
// d0, d1, ... start at action_format::PAYLOAD.

// The two decompressors of the data path, by the side that feeds them.
namespace decompressor_side {
constexpr uint32_t WEST = 0;  // DC0
constexpr uint32_t EAST = 1;  // DC1
constexpr uint32_t COUNT = 2;
}  // namespace decompressor_side

// Addresses of up to five IP libraries, two 16-bit halves a word, and two optional 2D prediction words.
namespace setup_libraries_action {
constexpr uint32_t SIDE = 8;
constexpr uint32_t LIBRARIES_0_1 = 12;  // library 0 in the low half, 1 in the high half
constexpr uint32_t LIBRARIES_2_3 = 16;
constexpr uint32_t LIBRARY_4 = 20;  // a whole word
constexpr uint32_t PREDICT_0 = 24;
constexpr uint32_t PREDICT_1 = 28;
constexpr uint32_t SIZE = 24;
constexpr uint32_t SIZE_WITH_PREDICT = 32;
constexpr uint32_t HIGH_HALF_SHIFT = 16;
constexpr uint32_t MOST_LIBRARIES = 5;
}  // namespace setup_libraries_action

// Announces a table that follows in set-up data blocks of its side.
namespace setup_decomp_action {
constexpr uint32_t BLOCK_COUNT = 8;  // 4 KB blocks of the table, rounded up, above 0
constexpr uint32_t SIDE = 12;
constexpr uint32_t TABLE_KIND = 16;
constexpr uint32_t AES_KEY_SELECT = 20;  // not 0: a 16-byte vector follows
constexpr uint32_t AES_IV = 24;
constexpr uint32_t SIZE = 24;
constexpr uint32_t SIZE_WITH_IV = 40;
constexpr uint32_t TABLE_GZIP_CODEBOOK = 2;
constexpr uint32_t TABLE_2D_IP_LIBRARY = 4;
constexpr uint32_t TABLE_2D_SECTOR_INFO = 8;
}  // namespace setup_decomp_action

// The descriptor of one sector group: a head, a part per decompressor (DC0 then DC1) and the data
// routing table, one bit a data block.
namespace sector_group_action {
constexpr uint32_t BLOCK_COUNT = 8;  // above 0
constexpr uint32_t FLAGS = 12;
constexpr uint32_t DATA_TYPE = 16;       // named by M_RUROZE_SECTOR_GROUP_DATA_TYPE_NAME_MAP
constexpr uint32_t AES_KEY_SELECT = 20;  // not 0: a vector follows the templates of a side that has some
constexpr uint32_t SIDES = 24;
constexpr uint32_t FEWEST_SIZE = 28;

// Flag bits.
constexpr uint32_t FLAG_NO_FIFO_FLUSH = 1U << 0;
constexpr uint32_t FLAG_4_CNOC = 1U << 1;
constexpr uint32_t FLAG_1_CNOC = 1U << 2;
constexpr uint32_t FLAG_VEXLAR_GZIP = 1U << 3;
constexpr uint32_t FLAG_2D = 1U << 4;
constexpr uint32_t FLAG_2D_PR = 1U << 5;
constexpr uint32_t FLAG_S4_MASK = 1U << 11;
constexpr uint32_t FLAG_IOSSM_BRANCH = 1U << 24;

// A side's part, from its first byte: thread count, template counts, 2D row word, then T thread
// set-ups, U user and V test templates and, with a key select, the vector.
constexpr uint32_t SIDE_THREAD_COUNT = 0;
constexpr uint32_t SIDE_TEMPLATE_COUNT = 4;  // user count in bits 0-7, test count in 8-15, ERAM interleave bit 16
constexpr uint32_t SIDE_2D_ROW_INFO = 8;
constexpr uint32_t SIDE_HEADER_SIZE = 12;
constexpr uint32_t TEST_TEMPLATE_SHIFT = 8;
constexpr uint32_t TEMPLATE_COUNT_MASK = 0xFF;
constexpr uint32_t ERAM_INTERLEAVE_BIT = 1U << 16;

// One thread set-up of 17 words.
constexpr uint32_t THREAD_FRAME_SIZES = 0;
constexpr uint32_t THREAD_2D_PARAMS = 4;
constexpr uint32_t THREAD_2D_OFFSETS_TO_BLOCKS = 8;  // two words
constexpr uint32_t THREAD_2D_ERAMS_PER_ROW = 16;
constexpr uint32_t THREAD_2D_OFFSETS_TO_ERAM = 20;
constexpr uint32_t THREAD_PR_START_END = 24;  // two words
constexpr uint32_t THREAD_S4 = 32;            // byte 0 sector row, byte 1 start row, byte 2 flags
constexpr uint32_t THREAD_SECTOR_REGISTERS = 36;
constexpr uint32_t THREAD_SECTOR_REGISTER_COUNT = 8;
constexpr uint32_t THREAD_SETUP_SIZE = 68;

// A template of 6 words; bit 8 of its first word tells a test template from a user one.
constexpr uint32_t TEMPLATE_SIZE = 24;
constexpr uint32_t TEMPLATE_TEST_BIT = 1U << 8;

constexpr uint32_t ROUTING_BLOCKS_PER_WORD = 32;
}  // namespace sector_group_action

// The S4 set-up data, taken whole from the generator, in one of two forms.
namespace setup_s4_action {
constexpr uint32_t SHORT_WORDS = 12;  // eight S4 masks, four IP lengths
constexpr uint32_t SHORT_MASKS = 8;
constexpr uint32_t SHORT_IP_LENGTHS = 4;
constexpr uint32_t LONG_WORDS = 34;  // core IP length and start, then even and odd mask-and-length of 16 IPs
constexpr uint32_t LONG_CORE_IP_LENGTH = 8;
constexpr uint32_t LONG_CORE_IP_START = 12;
constexpr uint32_t LONG_EVEN_IPS = 16;
constexpr uint32_t LONG_ODD_IPS = 80;
constexpr uint32_t LONG_IP_COUNT = 16;
}  // namespace setup_s4_action

// The first action of a key block; nothing follows it in its block.
namespace keys_action {
constexpr uint32_t KEY_PADDING = 8;
constexpr uint32_t KEY_COUNT = 12;
constexpr uint32_t AES_IV = 16;
constexpr uint32_t SIZE = 32;
}  // namespace keys_action

// The first action of a key-challenge block; nothing follows it in its block.
namespace key_challenge_action {
constexpr uint32_t RESERVED = 8;         // zero
constexpr uint32_t CHALLENGE_SIZE = 12;  // the challenge's size after decryption
constexpr uint32_t AES_IV = 16;
constexpr uint32_t SIZE = 32;
}  // namespace key_challenge_action

// What a firmware upgrade carries: C CMF entries, then F firmware entries, padded to 8 bytes.
namespace upgrade_action {
constexpr uint32_t BLOCK_COUNT = 8;
constexpr uint32_t SIGNED_LENGTH = 12;
constexpr uint32_t MAGIC = 16;
constexpr uint32_t COUNTS = 20;  // CMF count in bits 0-7, firmware count in 8-15
constexpr uint32_t ENTRIES = 24;
constexpr uint32_t FEWEST_SIZE = 20;
constexpr uint32_t MAGIC_NUMBER = 0x6DABF6E8;
constexpr uint32_t FIRMWARE_COUNT_SHIFT = 8;
constexpr uint32_t COUNT_MASK = 0xFF;
// A CMF entry: a 2-word version and a SHA-384 digest.
constexpr uint32_t CMF_VERSION_SIZE = 8;
constexpr uint32_t CMF_ENTRY_SIZE = 56;
// A firmware entry: identity and flags (flags in bits 16-31 of the first word), a version word when
// flag bit 0 (bit 16) is set, then the section's digest.
constexpr uint32_t FIRMWARE_ID_SIZE = 8;
constexpr uint32_t FIRMWARE_HAS_VERSION = 1U << 16;
constexpr uint32_t FIRMWARE_VERSION_SIZE = 4;
constexpr uint32_t ALIGNMENT = 8;  // within its block
}  // namespace upgrade_action
