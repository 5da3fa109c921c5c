#include <cstdarg>
#include <cstring>

#include "host/common/digest.h"
#include "host/common/pgm_common_string.h"
#include "host/common/pgm_common_system.h"
#include "host/pof/pof_format.h"
#include "host/stl/stl_string.h"

namespace pof_format {

namespace {

std::string padded(const char* text) {
    std::string type(text);
    type.resize(TYPE_SIZE, '\0');
    return type;
}

uint32_t dword_at(std::string_view image, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(image[offset + i])) << (8 * i);
    return value;
}

uint16_t word_at(std::string_view image, size_t offset) {
    return uint16_t(uint8_t(image[offset]) | (uint8_t(image[offset + 1]) << 8));
}

void put_word(std::string& image, uint16_t value) {
    image.push_back(char(value & 0xFF));
    image.push_back(char(value >> 8));
}

void put_dword(std::string& image, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) image.push_back(char((value >> (8 * i)) & 0xFF));
}

uint16_t image_crc(std::string_view image, size_t count) {
    uint32_t threads = 0;
    PGM_COMMON::get_thread_count(threads);
    return PGM_COMMON::calculate_sof_crc16_in_runs(reinterpret_cast<const unsigned char*>(image.data()), count, 0xFFFF,
                                                   true, threads);
}

const KIND* kind_of(const std::string& path) {
    for (const KIND& kind : kinds())
        if (PGM_COMMON::match_extension(path, {kind.extension}) != 0) return &kind;
    return nullptr;
}

}  // namespace

std::string text(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    stl_vsprintf(out, format, args);
    va_end(args);
    return out;
}

std::string corrupted(const std::string& path, const std::string& why) {
    return text("File %s is corrupted: %s", path.c_str(), why.c_str());
}

const std::vector<KIND>& kinds() {
    static const std::vector<KIND> table = {
        {".sof", {padded("SOF"), padded("SOF_1")}},
        {".pmsf", {padded("PMSF")}},
        {".dmsf", {padded("DMSF")}},
        // The static design that a PMSF is checked against.
        {".smsf", {padded("SMSF")}},
    };
    return table;
}

std::string type_for_path(const std::string& path) {
    const KIND* kind = kind_of(path);
    return kind != nullptr ? kind->types.front() : padded("SOF");
}

void CONTAINER::add(uint16_t tag, std::string data) {
    if (data.empty()) return;
    owned.push_back(std::move(data));
    packets.push_back({tag, owned.back()});
}

std::string outline_container(const std::string& path, uint64_t size, const CONTAINER_READ& read, OUTLINE& outline) {
    const auto damaged = [&](const std::string& why) { return corrupted(path, why); };
    const auto unreadable = [&] { return text("File %s cannot be read", path.c_str()); };
    const KIND* kind = kind_of(path);
    if (kind == nullptr) return text("File %s should have .sof, .pmsf, .dmsf or .smsf extension", path.c_str());
    // Every header field, and each packet's tag and size, must leave at least one byte after it.
    if (size <= HEADER_SIZE) return damaged("the header is incomplete");
    char header[HEADER_SIZE];
    if (!read(0, HEADER_SIZE, header)) return unreadable();
    outline.type = std::string(header, TYPE_SIZE);
    bool known_type = false;
    for (const std::string& type : kind->types) known_type = known_type || type == outline.type;
    if (!known_type) return damaged("the file type does not match its extension");
    outline.version = word_at(std::string_view(header, HEADER_SIZE), TYPE_SIZE);
    const uint32_t count = dword_at(std::string_view(header, HEADER_SIZE), TYPE_SIZE + 2);
    if (count < 2) return damaged("it must hold at least two packets");
    outline.packets.clear();
    uint64_t offset = HEADER_SIZE;
    uint32_t read_count = 0;
    while (offset < size) {
        if (size - offset <= PACKET_HEADER) return damaged(text("packet %u is cut short", read_count + 1));
        char packet_header[PACKET_HEADER];
        if (!read(offset, PACKET_HEADER, packet_header)) return unreadable();
        const uint16_t tag = word_at(std::string_view(packet_header, PACKET_HEADER), 0);
        const uint32_t packet_size = dword_at(std::string_view(packet_header, PACKET_HEADER), 2);
        if (tag == 0) return damaged("a packet has the tag 0");
        if (packet_size == 0) return damaged(text("packet %u (tag %u) has no data", read_count + 1, tag));
        if (packet_size > size - offset - PACKET_HEADER)
            return damaged(text("packet %u (tag %u) passes the end of the file", read_count + 1, tag));
        const uint64_t data_at = offset + PACKET_HEADER;
        offset = data_at + packet_size;
        if (++read_count > count) return damaged("it holds more packets than its header counts");
        if (tag == TAG_TERMINATOR) {
            if (offset != size) return damaged("the terminator stands before the end of the file");
            if (packet_size != 2) return damaged("the terminator must hold 2 bytes");
            char crc[2];
            if (!read(data_at, 2, crc)) return unreadable();
            outline.crc = word_at(std::string_view(crc, 2), 0);
            break;
        }
        if (offset == size) return damaged("it does not end with a terminator");
        outline.packets.push_back({tag, data_at, packet_size});
    }
    if (read_count != count)
        outline.late_damage = damaged(text("it holds %u packets but its header counts %u", read_count, count));
    return "";
}

bool crc_matches(const std::vector<std::string_view>& pieces, uint16_t stored) {
    std::vector<PGM_COMMON::BYTE_PIECE> bytes;
    bytes.reserve(pieces.size());
    for (const std::string_view piece : pieces)
        bytes.push_back({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
    uint32_t threads = 0;
    PGM_COMMON::get_thread_count(threads);
    return PGM_COMMON::calculate_sof_crc16_of_pieces(bytes, 0xFFFF, true, threads) == stored;
}

std::string parse_container(const std::string& path, std::unique_ptr<char[]> bytes, size_t image_size,
                            CONTAINER& container) {
    container.read = std::move(bytes);
    container.image = std::string_view(container.read.get(), image_size);
    const std::string_view image = container.image;
    OUTLINE outline;
    const auto read = [&image](uint64_t offset, size_t count, char* into) {
        std::memcpy(into, image.data() + offset, count);
        return true;
    };
    if (std::string why = outline_container(path, image.size(), read, outline); !why.empty()) return why;
    if (!crc_matches({image.substr(0, image.size() - 2)}, outline.crc))
        return corrupted(path, "its CRC does not match");
    if (!outline.late_damage.empty()) return outline.late_damage;
    container.type = outline.type;
    container.version = outline.version;
    container.packets.clear();
    for (const PACKET_PLACE& place : outline.packets)
        container.packets.push_back({place.tag, image.substr(place.data_at, place.size)});
    return "";
}

std::string build_container(const CONTAINER& container) {
    std::string image = container.type;
    image.resize(TYPE_SIZE, '\0');
    put_word(image, container.version);
    put_dword(image, uint32_t(container.packets.size() + 1));
    for (const PACKET& packet : container.packets) {
        put_word(image, packet.tag);
        put_dword(image, uint32_t(packet.data.size()));
        image += packet.data;
    }
    put_word(image, TAG_TERMINATOR);
    put_dword(image, 2);
    put_word(image, image_crc(image, image.size()));
    return image;
}

}  // namespace pof_format
