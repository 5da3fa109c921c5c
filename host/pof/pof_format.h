#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The design file: a packet container (12-byte header, tagged packets, a CRC-16 terminator) in which
// every part of a design is a packet. Texts are bare bytes and numbers 32-bit little-endian; a packet
// that would be empty is left out.
namespace pof_format {
constexpr size_t TYPE_SIZE = 6;
constexpr size_t HEADER_SIZE = 12;   // type, version (2), packet count (4)
constexpr size_t PACKET_HEADER = 6;  // tag (2), size (4)
constexpr uint16_t FILE_VERSION = 1;

constexpr uint16_t TAG_CREATOR = 1;
constexpr uint16_t TAG_DEVICE = 2;
constexpr uint16_t TAG_COMMENT = 3;
constexpr uint16_t TAG_TERMINATOR = 8;
constexpr uint16_t TAG_JTAG_USER = 19;
constexpr uint16_t TAG_POFID = 23;
constexpr uint16_t TAG_ICD_DEVICE = 43;
constexpr uint16_t TAG_VSECTION = 44;  // a VSECTION message
constexpr uint16_t TAG_METADATA_TEXT4 = 47;
constexpr uint16_t TAG_PROG_MODE = 52;
constexpr uint16_t TAG_DIRECTORY = 54;    // the DIRECTORY message
constexpr uint16_t TAG_SECTOR_DATA = 58;  // every section's bytes, in directory order
constexpr uint16_t TAG_DESIGN_HASH = 59;
constexpr uint16_t TAG_EMBEDDED_VERSION = 60;
constexpr uint16_t TAG_EMBEDDED_BITSTREAM = 61;
constexpr uint16_t TAG_BOOTLOADER = 62;  // shown as the vsection BOOTLOADER_VSECTION

constexpr const char* BOOTLOADER_VSECTION = "BITSTREAM_BOOTLOADER";
// The design file kinds, by extension, with their accepted type texts.
struct KIND {
    const char* extension;
    std::vector<std::string> types;  // each padded with zero bytes to TYPE_SIZE
};
const std::vector<KIND>& kinds();

// A packet's data is a view into the container's image or its own texts.
struct PACKET {
    uint16_t tag = 0;
    std::string_view data;
};

struct CONTAINER {
    std::string type;  // TYPE_SIZE bytes as stored
    uint16_t version = FILE_VERSION;
    std::vector<PACKET> packets;    // without the terminator
    std::unique_ptr<char[]> read;   // what was read
    std::string_view image;         // its bytes
    std::deque<std::string> owned;  // the data of packets made in memory

    // Appends a packet of its own data; an empty one is left out.
    void add(uint16_t tag, std::string data);
};

// printf-style text.
std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reason a design file is damaged, in the form its readers report.
std::string corrupted(const std::string& path, const std::string& why);

// Where a packet's data lie in its container.
struct PACKET_PLACE {
    uint16_t tag = 0;
    uint64_t data_at = 0;
    uint32_t size = 0;
};

// A container as its header and each packet's tag and size describe it, every check but that of the
// CRC made.
struct OUTLINE {
    std::string type;  // TYPE_SIZE bytes as stored
    uint16_t version = FILE_VERSION;
    std::vector<PACKET_PLACE> packets;  // without the terminator
    uint16_t crc = 0;                   // as the terminator holds it, of every byte before it
    std::string late_damage;            // found past the terminator: it counts once the CRC matches
};

// Reads count bytes of a container from offset into a buffer; false when they cannot be read.
using CONTAINER_READ = std::function<bool(uint64_t offset, size_t count, char* into)>;

// Outlines a container of size bytes; returns the reason it is damaged, empty when it is sound. path
// names the file in the reason and chooses the expected type text by its extension.
std::string outline_container(const std::string& path, uint64_t size, const CONTAINER_READ& read, OUTLINE& outline);
// Reads a container image, its CRC checked; returns the reason it is damaged, empty when it is sound.
std::string parse_container(const std::string& path, std::unique_ptr<char[]> image, size_t size, CONTAINER& container);
// The CRC check of a container whose bytes before the terminator's CRC are the pieces, in order.
bool crc_matches(const std::vector<std::string_view>& pieces, uint16_t stored);
// The image of a container, its packet count and terminator CRC computed.
std::string build_container(const CONTAINER& container);
// The type text for an output path: its kind's first type, "SOF" for an unknown extension.
std::string type_for_path(const std::string& path);
}  // namespace pof_format
