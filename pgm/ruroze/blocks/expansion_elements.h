#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/common/pgm_common_number.h"

// Pieces that several generators build their elements from.
namespace ruroze_expansion {

// Network writes close with this many cycles of delay.
constexpr uint32_t CLOSING_DELAY_CYCLES = 0x400;

constexpr uint32_t address_x(uint32_t word) {
    return word & 0xFFFF;
}
constexpr uint32_t address_y(uint32_t word) {
    return word >> 16;
}

template <class ELEMENT>
std::unique_ptr<ELEMENT> make(PGM_COMMON_XML_ENUM kind) {
    return std::make_unique<ELEMENT>(kind);
}

// Command words travel as eight hexadecimal digits; the prefix keeps the text from reading as decimal.
inline std::string hex_word(uint32_t value) {
    return "0x" + PGM_COMMON::convert_dword_to_hex_string(value, 8, true);
}

inline void add_ipc_hex(PGM_COMMON_XML_ELEMENT& send, uint32_t value) {
    auto data = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(PGM_COMMON_XML_ENUM_IPC_DATA);
    data->write_string(hex_word(value));
    send.add_child(data.release());
}

inline void add_ipc_number(PGM_COMMON_XML_ELEMENT& send, uint32_t value) {
    auto data = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(PGM_COMMON_XML_ENUM_IPC_DATA);
    data->write_value(value);
    send.add_child(data.release());
}

// A write of the given node kind to (x, y), whose IPC data the caller appends.
inline std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION> make_write(const char* type, uint32_t x,
                                                                                   uint32_t y,
                                                                                   PGM_COMMON_XML_ENUM message) {
    auto send = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION);
    send->write_attribute_string("type", type);
    auto header = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(PGM_COMMON_XML_ENUM_COMMAND_HEADER);
    header->write_attribute_value("x", x);
    header->write_attribute_value("y", y);
    header->write_attribute_enum("message", message);
    header->write_attribute_enum("format", PGM_COMMON_XML_ENUM_WRINCINT);
    send->add_child(header.release());
    return send;
}

inline std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION> make_delay(uint32_t cycles) {
    auto delay = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
    auto value = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(PGM_COMMON_XML_ENUM_DELAY_CYCLES);
    value->write_value(cycles);
    delay->add_child(value.release());
    return delay;
}

}  // namespace ruroze_expansion
