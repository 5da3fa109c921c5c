#include <cstdarg>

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

std::string parse_container(const std::string& path, std::unique_ptr<char[]> bytes, size_t image_size,
                            CONTAINER& container) {
    container.read = std::move(bytes);
    container.image = std::string_view(container.read.get(), image_size);
    const std::string_view image = container.image;
    const auto damaged = [&](const std::string& why) {
        return text("File %s is corrupted: %s", path.c_str(), why.c_str());
    };
    const KIND* kind = kind_of(path);
    if (kind == nullptr) return text("File %s should have .sof, .pmsf, .dmsf or .smsf extension", path.c_str());
    // Every header field, and each packet's tag and size, must leave at least one byte after it.
    if (image.size() <= HEADER_SIZE) return damaged("the header is incomplete");
    container.type = std::string(image.substr(0, TYPE_SIZE));
    bool known_type = false;
    for (const std::string& type : kind->types) known_type = known_type || type == container.type;
    if (!known_type) return damaged("the file type does not match its extension");
    container.version = word_at(image, TYPE_SIZE);
    const uint32_t count = dword_at(image, TYPE_SIZE + 2);
    if (count < 2) return damaged("it must hold at least two packets");
    container.packets.clear();
    size_t offset = HEADER_SIZE;
    uint32_t read = 0;
    while (offset < image.size()) {
        if (image.size() - offset <= PACKET_HEADER) return damaged(text("packet %u is cut short", read + 1));
        const uint16_t tag = word_at(image, offset);
        const uint32_t size = dword_at(image, offset + 2);
        if (tag == 0) return damaged("a packet has the tag 0");
        if (size == 0) return damaged(text("packet %u (tag %u) has no data", read + 1, tag));
        if (size > image.size() - offset - PACKET_HEADER)
            return damaged(text("packet %u (tag %u) passes the end of the file", read + 1, tag));
        const size_t data_at = offset + PACKET_HEADER;
        offset = data_at + size;
        if (++read > count) return damaged("it holds more packets than its header counts");
        if (tag == TAG_TERMINATOR) {
            if (offset != image.size()) return damaged("the terminator stands before the end of the file");
            if (size != 2) return damaged("the terminator must hold 2 bytes");
            if (image_crc(image, image.size() - 2) != word_at(image, data_at)) return damaged("its CRC does not match");
            break;
        }
        if (offset == image.size()) return damaged("it does not end with a terminator");
        container.packets.push_back({tag, image.substr(data_at, size)});
    }
    if (read != count) return damaged(text("it holds %u packets but its header counts %u", read, count));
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
