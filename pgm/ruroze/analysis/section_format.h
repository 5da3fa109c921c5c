#pragma once

#include <cstdint>

#include "h/npcf_ob_data_type.h"

// Byte layouts that the analyser reads: section descriptors, main descriptors, the chain table of a
// signature descriptor, the CMF descriptor block and the certificate. Words are little-endian. The 4 KB
// block check lives in frame/block_format.h and the hash-chain fields of a main descriptor in
// blocks/block_layout.h; the main descriptor's fields are named and placed by h/npcf_ob_data_type.h.

// Every section of a bitstream image starts with one of these words.
namespace section_magic {
constexpr uint32_t CMF = 0x62294895;
constexpr uint32_t DESCRIPTOR = 0x97566593;  // main sections and the certificate
}  // namespace section_magic

// The descriptor common to every section: at byte 0 of a section, at CMF_DESCRIPTOR of a CMF section.
namespace section_descriptor {
constexpr uint32_t MAGIC = 0x00;
constexpr uint32_t VERSION = 0x04;
constexpr uint32_t SIZE = 0x08;  // the whole section
constexpr uint32_t TYPE = 0x0C;  // up to four characters, zero-padded
constexpr uint32_t TYPE_SIZE = 4;
constexpr uint32_t CMF_VERSION = 0x20;
constexpr uint32_t DATA_STRUCTURE_HASH = 0x24;  // main sections: of the CMF they were made for
constexpr uint32_t CMF_KIND = 0x28;             // CMF only: bits 5:2 the kind of CMF
constexpr uint32_t CMF_KIND_SHIFT = 2;
constexpr uint32_t CMF_KIND_MASK = 0xF;
constexpr uint32_t CMF_DESCRIPTOR = 0x400;  // where a CMF section keeps it
}  // namespace section_descriptor

// A main descriptor starts with the common descriptor, which the field table names after the section.
static_assert(section_descriptor::MAGIC == npcf_ob::byte_of("MAGIC_NUMBER") &&
              section_descriptor::VERSION == npcf_ob::byte_of("VERSION") &&
              section_descriptor::SIZE == npcf_ob::byte_of("SECTION_SIZE") &&
              section_descriptor::TYPE == npcf_ob::byte_of("SECTION_TYPE") &&
              section_descriptor::CMF_VERSION == npcf_ob::byte_of("CMF_VERSION") &&
              section_descriptor::DATA_STRUCTURE_HASH == npcf_ob::byte_of("DATA_STRUCTURE_HASH"));

// A main section: the main descriptor, its signature descriptor, then the blocks of the hash chain.
namespace main_section {
constexpr uint32_t DESCRIPTORS = 2;
constexpr uint32_t FIRST_HASH_BLOCK = 2;  // block index of the first hash block
}  // namespace main_section

// Fields of a main descriptor (block 0 of a main section) besides the hash-chain fields, under the
// names of the field table that the writer and the dump use (h/npcf_ob_data_type.h), which places them.
namespace main_descriptor {
using npcf_ob::byte_of;
// Bits 1:0: 1 SHA-384, anything else SHA-256.
constexpr uint32_t SECTION_MODE_FLAGS_HASH_MODE = byte_of("SECTION_MODE_FLAGS_HASH_MODE");
constexpr uint32_t SECTION_MODE_FLAGS_HASH_MODE_MASK = 0x3;
constexpr uint32_t SECTION_MODE_FLAGS_HASH_MODE_SHA384 = 1;
// The descriptor's format code, one byte.
constexpr uint32_t SECTION_MODE_FLAGS_DEVICE_TYPE = byte_of("SECTION_MODE_FLAGS_DEVICE_TYPE");
// The first four bytes of the SHA-256 of the blocks after the descriptors.
constexpr uint32_t SECTION_HASH = byte_of("SECTION_HASH");
// The device that the section is made for, under the mask.
constexpr uint32_t JTAGID_VALUE = byte_of("JTAGID_VALUE");
constexpr uint32_t JTAGID_MASK = byte_of("JTAGID_MASK");
constexpr uint32_t SKIP_CONF_DONE = byte_of("SKIP_CONF_DONE");  // bit 0
constexpr uint32_t SOF_CHECKSUM = byte_of("SOF_CHECKSUM");
constexpr uint32_t USERCODE = byte_of("USERCODE");
constexpr uint32_t HPS_FLAGS = byte_of("HPS_FLAGS");  // one byte, the HPS DAP split mode in bits 1:0
constexpr uint32_t HPS_FLAGS_DAP_SPLIT_MODE_MASK = 0x3;
// One byte, the programming mode.
constexpr uint32_t CONFIGURATION_IMAGE_TYPE = byte_of("CONFIGURATION_IMAGE_TYPE");
// u16: where in the descriptor the flash table stands.
constexpr uint32_t CONFIGURATION_TABLE_OFFSET = byte_of("CONFIGURATION_TABLE_OFFSET");
constexpr uint32_t ROUTES_IN_WORD = 16;
// Where the slot tables stand when the descriptor's offsets give none, and where the pause-point table
// starts; a slot table may share that place when no pause points are set.
constexpr uint32_t PROVIDED_SLOT_TABLE = byte_of("PROVIDED_SLOT_TABLE");
constexpr uint32_t USED_SLOT_TABLE = byte_of("USED_SLOT_TABLE");
constexpr uint32_t PAUSE_POINT_TABLE = byte_of("PAUSE_POINT_TABLE");
}  // namespace main_descriptor

// The part of a signature descriptor that holds the signature chains (the block-0 digest and the
// address count are in frame/block_format.h).
namespace signature_chains {
constexpr uint32_t TABLE = 0x40;
// Single-root families: four rows of (entry count, first entry offset).
constexpr uint32_t SINGLE_ROOT_SLOTS = 4;
constexpr uint32_t SINGLE_ROOT_ROW = 8;
// Multi-root families: eight first-entry offsets; the chain runs to its first block-0 entry.
constexpr uint32_t MULTI_ROOT_SLOTS = 8;
constexpr uint32_t MULTI_ROOT_ROW = 4;
constexpr uint32_t AREA = 0x60;  // the chains lie in AREA up to AREA_END
constexpr uint32_t AREA_END = 0xF00;
constexpr uint32_t MIN_SINGLE_ROOT_ENTRIES = 2;
}  // namespace signature_chains

// The first 4 KB of a CMF section: its own descriptor block.
namespace cmf_descriptor {
constexpr uint32_t MAGIC = 0x000;
constexpr uint32_t FORMAT = 0x004;
constexpr uint32_t FLAGS = 0x00C;
constexpr uint32_t CREATION_DATE = 0x010;
constexpr uint32_t TOOL_INFO = 0x080;
constexpr uint32_t ROM_EXT_OFFSET = 0x0F8;  // of the ROM extension inside the second-stage loader
constexpr uint32_t SSBL_CODE_SIZE = 0x100;  // the second-stage loader: size, address, offset, key, CRC
constexpr uint32_t SSBL_CODE_ADDR = 0x104;
constexpr uint32_t SSBL_CODE_OFFSET = 0x108;
constexpr uint32_t SSBL_CODE_KEY_ID = 0x110;
constexpr uint32_t SSBL_CODE_CRC32 = 0x114;
constexpr uint32_t SSBL_SHA_TYPE = 0x13C;
constexpr uint32_t SSBL_CODE_DIGEST = 0x140;
constexpr uint32_t SHA_TYPE = 0x3BC;
constexpr uint32_t FIRST_SUM = 0x07C;  // byte sum of the bytes before it
constexpr uint32_t JTAG_ID = 0x180;
constexpr uint32_t JTAG_MASK = 0x184;
constexpr uint32_t CRC = 0x3B4;  // complement of the CRC-32 of the CRC_BYTES before it
constexpr uint32_t CRC_BYTES = 948;
constexpr uint32_t SECOND_SUM = 0x3B8;  // byte sum of the bytes before it
constexpr uint32_t DIGEST = 0x3C0;      // SHA-384 (Lite) or SHA-512 of the DIGEST bytes before it
constexpr uint32_t VERSION = 0x420;
constexpr uint32_t HASH = 0x424;         // data-structure hash
constexpr uint32_t DIGEST_KIND = 0x428;  // bits 1:0: 0 SHA-256, 1 SHA-384
constexpr uint32_t BUILD_NUMBER = 0x42C;
constexpr uint32_t FIRMWARE_FILE_HASH = 0x430;
constexpr uint32_t INTERNAL_DATA_STRUCTURE_HASH = 0x560;
constexpr uint32_t INTERNAL_DATA_STRUCTURE_HASH_SIZE = 32;
constexpr uint32_t SIZE = 1024;  // the part of block 0 that the descriptor checks cover
// Descriptor formats at FORMAT: a Lite descriptor is digested with SHA-384, the others with SHA-512.
constexpr uint32_t LITE_FORMAT = 0x00;
constexpr uint32_t FULL_FORMAT_BIT = 0x10;
constexpr uint32_t RIVERSTONE_FORMAT = 0x20;
constexpr uint32_t LITE_DIGEST_SIZE = 48;
constexpr uint32_t FULL_DIGEST_SIZE = 64;
}  // namespace cmf_descriptor

// The second 4 KB of a CMF section, which points to the main sections: sealed as a 4 KB block of its
// own, with the number of section addresses at ADDRESS_COUNT (offsets from the section's start).
namespace cmf_pointer_block {
constexpr uint32_t START = 0x1000;
constexpr uint32_t ADDRESS_COUNT = 0x1F00;  // also the main-image count
constexpr uint32_t MOST_IMAGES = 4;
constexpr uint32_t MAIN_IMAGE_POINTERS = 0x1F08;  // u64 each
constexpr uint32_t RSU_POINTERS = 0x1F30;         // u64 each
constexpr uint32_t MOST_RSU_POINTERS = 14;
constexpr uint32_t POINTER_SIZE = 8;
}  // namespace cmf_pointer_block

// An 8 KB certificate section.
namespace certificate {
constexpr uint32_t SIZE = 8192;
constexpr uint32_t VERSION = 0x20;
constexpr uint32_t FLAG = 0x24;
constexpr uint32_t IDENTITY_COUNT = 0x28;
constexpr uint32_t UID = 0x40;
constexpr uint32_t UID_SIZE = 8;
constexpr uint32_t ROOT_KEY_HASH = 0x80;  // engineering certificates: the root-key hash, 0x80 to 0xBF
constexpr uint32_t ROOT_KEY_HASH_SIZE = 64;
constexpr uint32_t DEVICE_IDENTITIES = 0x100;
constexpr uint32_t DEVICE_IDENTITY_SIZE = 32;
constexpr uint32_t MAX_DEVICE_IDENTITIES = 8;
}  // namespace certificate
