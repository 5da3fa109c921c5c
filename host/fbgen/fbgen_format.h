#pragma once

#include <cstdint>

// The generator's output formats, described for readers in docs/generator-stream.md. All words are
// little-endian; bit n of a bit string is bit n % 8 of byte n / 8.

// The stream of one side (DC0 or DC1) of a sector group: a header, then the side's sub-block records in
// load order, deflated (zlib) when the flag says so. The data path pads the stream with zeros to whole
// 4 KB blocks; the header's sizes say where it ends.
namespace fbgen_stream {
constexpr uint32_t MAGIC = 0x54534246;  // "FBST"
constexpr uint32_t VERSION = 1;
constexpr uint32_t OFF_MAGIC = 0;
constexpr uint32_t OFF_VERSION = 4;
constexpr uint32_t OFF_FLAGS = 8;
constexpr uint32_t OFF_RECORD_COUNT = 12;
constexpr uint32_t OFF_BODY_SIZE = 16;  // bytes stored after the header
constexpr uint32_t OFF_RAW_SIZE = 20;   // bytes of the records before deflating
constexpr uint32_t HEADER_SIZE = 24;
constexpr uint32_t MAX_SIZE = 0xFFFFFF;
// Flags
constexpr uint32_t DEFLATED = 1u << 0;
constexpr uint32_t INTERLEAVE = 1u << 1;
constexpr uint32_t MULTICAST = 1u << 2;
constexpr uint32_t TWO_D = 1u << 3;
constexpr uint32_t S4 = 1u << 4;
constexpr int DEFLATE_LEVEL = 1;  // fast
}  // namespace fbgen_stream

// One sub-block's record: the sector's data, or only the named frames of it where ranges are given.
namespace fbgen_record {
constexpr uint32_t MAGIC = 0x52534246;  // "FBSR"
constexpr uint32_t OFF_MAGIC = 0;
constexpr uint32_t OFF_SIZE = 4;       // the whole record, a multiple of 4
constexpr uint32_t OFF_DATA_TYPE = 8;  // the data kind's type code
constexpr uint32_t OFF_POSITION = 12;  // y in bits 31-16, x in bits 15-0
constexpr uint32_t OFF_FRAME_BITS = 16;
constexpr uint32_t OFF_FRAME_COUNT = 20;
constexpr uint32_t OFF_RANGE_COUNT = 24;
constexpr uint32_t OFF_FLAGS = 28;
constexpr uint32_t OFF_DATA_BITS = 32;     // the sector's whole data
constexpr uint32_t OFF_PAYLOAD_BITS = 36;  // what the record carries of it
constexpr uint32_t HEADER_SIZE = 40;
// Each range: first, last (inclusive), bit-line opcode.
constexpr uint32_t RANGE_SIZE = 12;
constexpr uint32_t RANGE_FIRST = 0;
constexpr uint32_t RANGE_LAST = 4;
constexpr uint32_t RANGE_OPCODE = 8;
// Flags
constexpr uint32_t ERAM_BLOCKS = 1u << 0;  // ranges count ERAM blocks, else frames
constexpr uint32_t SECOND_DATA = 1u << 1;  // a second payload of the same size follows the first
// ERAM blocks: 512 rows by 40 bits, counted row of blocks by row of blocks.
constexpr uint32_t ERAM_BLOCK_ROWS = 512;
constexpr uint32_t ERAM_BLOCK_BITS = 40;
constexpr uint32_t OPCODE_REPLACE = 12;  // the bit-line table whose result is the new bit
}  // namespace fbgen_record

// The group descriptor: one SECTOR_GROUP_ACTION. The layout is the device's; the library's readers
// name the same offsets in their own format header, and the tests hold the two together.
namespace fbgen_group_descriptor {
constexpr uint32_t ACTION_CODE = 23;  // SECTOR_GROUP_ACTION
constexpr uint32_t OFF_CODE = 0;
constexpr uint32_t OFF_SIZE = 4;
constexpr uint32_t OFF_BLOCK_COUNT = 8;
constexpr uint32_t OFF_FLAGS = 12;
constexpr uint32_t OFF_TYPE = 16;
constexpr uint32_t OFF_KEY_SELECT = 20;
constexpr uint32_t OFF_SIDES = 24;
// A side: thread count, template word (user count in byte 0, test count in byte 1), 2D row word, the
// thread set-ups, then the templates.
constexpr uint32_t SIDE_THREADS = 0;
constexpr uint32_t SIDE_TEMPLATES = 4;
constexpr uint32_t SIDE_ROW_INFO = 8;
constexpr uint32_t SIDE_HEADER = 12;
constexpr uint32_t THREAD_SETUP_SIZE = 68;
constexpr uint32_t THREAD_FRAME_SIZE = 0;
constexpr uint32_t THREAD_2D_PARAMS = 4;
constexpr uint32_t THREAD_PR_START = 24;
constexpr uint32_t THREAD_PR_END = 28;
constexpr uint32_t THREAD_S4 = 32;
constexpr uint32_t THREAD_SECTOR_REGS = 36;  // eight words: sector addresses of the side, y << 16 | x, bit 31 set
constexpr uint32_t SECTOR_REG_COUNT = 8;
constexpr uint32_t SECTOR_REG_VALID = 1u << 31;
constexpr uint32_t TEMPLATE_SIZE = 24;
constexpr uint32_t TEMPLATE_TEST = 1u << 8;  // in the first word
constexpr uint32_t TEMPLATE_STREAM_SIZE = 4;
constexpr uint32_t TEMPLATE_RECORD_COUNT = 8;
constexpr uint32_t ROUTING_BLOCKS_PER_WORD = 32;
constexpr uint32_t MAX_SIZE = 0xF00;
// Flags
constexpr uint32_t FLAG_ONE_CNOC = 1u << 2;
constexpr uint32_t FLAG_GZIP = 1u << 3;
constexpr uint32_t FLAG_2D = 1u << 4;
constexpr uint32_t FLAG_2D_PR = 1u << 5;
constexpr uint32_t FLAG_S4 = 1u << 11;
// Data types
constexpr uint32_t TYPE_OTHERS = 0;
constexpr uint32_t TYPE_CRAM = 1;
constexpr uint32_t TYPE_ERAM = 2;
constexpr uint32_t TYPE_REGSCAN = 5;
constexpr uint32_t CHUNK_SIZE = 4096;
}  // namespace fbgen_group_descriptor
