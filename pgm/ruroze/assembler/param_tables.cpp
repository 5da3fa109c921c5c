// Parameter tables of the SSMs in IO, UIB and DIB sectors. A table travels in packages of CNOC writes:
// an IO package starts with a header word that numbers it and marks the last, and every IO package
// waits for the SSM's interrupt; a UIB or DIB table is written at rising byte offsets and waits once.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>
#include <memory>

#include "host/common/pgm_common_file.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// The vsection that carries a table: firmware data (type 0, subtype 1 of the object-file library).
constexpr uint32_t PARAM_TABLE_VSECTION_TYPE = 0;
constexpr uint32_t PARAM_TABLE_VSECTION_SUBTYPE = 1;

// The limit is itself a multiple of 4: 1017 words, of which an IO package can use 1016 for data.
constexpr uint32_t MAX_PACKAGE_SIZE = 4068;  // what fits one action block with its headers
// Stands in when the caller passes an interrupt wait time of 0.
constexpr uint32_t DEFAULT_WAIT_TIME = 1000;
constexpr uint32_t PACKAGE_DELAY_CYCLES = 200;
constexpr uint32_t MAX_PACKAGE_COUNT = 0x00010000;  // the IO header numbers packages in 16 bits
// The header is built by OR-ing this base, the last-package bit and the package index. The third
// and last package of a table gets 0x01000000 | 0x00010000 | 2 = 0x01010002.
constexpr uint32_t IO_PACKAGE_HEADER = 0x01000000;
constexpr uint32_t IO_LAST_PACKAGE = 0x00010000;
constexpr uint32_t IO_ADDR_REG = 6;
constexpr uint32_t UIB_DIB_ADDR_REG = 5;

bool is_table_type(PGM_COMMON_XML_ENUM type) {
    return type == PGM_COMMON_XML_ENUM_IO || type == PGM_COMMON_XML_ENUM_UIB || type == PGM_COMMON_XML_ENUM_DIB;
}
constexpr const char* TYPE_CHECK =
    "type == PGM_COMMON_XML_ENUM_IO || type == PGM_COMMON_XML_ENUM_UIB || type == PGM_COMMON_XML_ENUM_DIB";

// Runs init_check before any attribute is written. ELEMENT and kind have to agree, as nothing here
// compares them.
template <class ELEMENT>
std::unique_ptr<ELEMENT> made(PGM_COMMON_XML_ENUM kind) {
    auto element = std::make_unique<ELEMENT>(kind);
    element->init_check();
    return element;
}

// The child is released to the parent, so the returned pointer is only borrowed and must not be
// freed or kept beyond the parent's life.
template <class ELEMENT>
ELEMENT* add(PGM_COMMON_XML_ELEMENT& parent, PGM_COMMON_XML_ENUM kind) {
    ELEMENT* child = made<ELEMENT>(kind).release();
    parent.add_child(child);
    return child;
}

}  // namespace

// Fetches the table bytes from the design (source "SOF") or from a file (source "USER") and passes
// them to the overload below, which does the packaging. Any other source fails a check.
void RUROZE_FAMILY_VAR1::create_param_table(uint32_t x, uint32_t y, const std::string& source,
                                            const std::string& filepath, uint32_t interrupt_wait_time,
                                            uint32_t package_size, PGM_COMMON_XML_ENUM type) {
    RUROZE_CHECK(is_table_type(type), TYPE_CHECK);
    RUROZE_CHECK(!source.empty(), "!source.empty()");
    if (source == "SOF") {
        emission_info(1, "%sSSM Param Table SOF: %s", PGM_COMMON_XML_ENUM_STRING.at(type), filepath.c_str());
        RUROZE_CHECK(m_sof_reader != nullptr, "Cannot locate PGMIO SOF Reader");
        const RUROZE_SOF_VDATA* vdata = static_cast<RUROZE_SOF_READER*>(m_sof_reader)->get_vdata(filepath);
        // A table missing from the SOF is skipped with a warning and emits nothing, whereas a
        // table of the wrong type or size fails a check.
        if (vdata == nullptr) {
            emission_warning(
                "Could not locate IOSSM Param Table %s from SOF. Bitstream Assembler skips that for now, "
                "you should regenerate your SOF.",
                filepath.c_str());
            return;
        }
        RUROZE_CHECK(vdata->type == PARAM_TABLE_VSECTION_TYPE && vdata->subtype == PARAM_TABLE_VSECTION_SUBTYPE,
                     "vdata->type == POF_IVSECTION::TYPE::T_FIRMWARE && vdata->subtype == "
                     "POF_IVSECTION::SUBTYPE::FIRMWARE_DATA");
        // The stated size may be smaller than the buffer but not larger, which keeps the packaging
        // from reading past its end.
        RUROZE_CHECK(vdata->size <= vdata->data.size(), "vdata->size <= vdata->data.size()");
        create_param_table(x, y, vdata->size, vdata->data.data(), interrupt_wait_time, package_size, type);
        return;
    }
    RUROZE_CHECK(source == "USER", "source.empty() || source == \"USER\"");
    uint32_t size = 0;
    // The array is owned here and outlives the call below. When no data comes back, a size of 0 is
    // passed on, and the overload refuses it.
    const std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(filepath, size));
    create_param_table(x, y, data == nullptr ? 0 : size, data.get(), interrupt_wait_time, package_size, type);
}

// Cuts the table into packages and emits a CNOC send for each. With 100 bytes and a package size
// of 44, IO has room for 40 data bytes a package and sends 40, 40 and 20 under headers 0x01000000,
// 0x01000001 and 0x01010002, each followed by a delay and a wait. UIB or DIB sends 44, 44 and 12
// at offsets 0, 44 and 88, with one delay and wait at the end.
void RUROZE_FAMILY_VAR1::create_param_table(uint32_t x, uint32_t y, uint32_t data_size, const uint8_t* data,
                                            uint32_t interrupt_wait_time, uint32_t package_size,
                                            PGM_COMMON_XML_ENUM type) {
    RUROZE_CHECK(is_table_type(type), TYPE_CHECK);
    RUROZE_CHECK(data_size != 0 && ((data_size % 4) == 0) && data != nullptr,
                 "data_size != 0 && ((data_size % 4) == 0) && data != NULL");
    RUROZE_CHECK(package_size != 0 && ((package_size % 4) == 0) && package_size <= MAX_PACKAGE_SIZE,
                 "package_size != 0 && ((package_size % 4) == 0) && package_size <= 4068");
    const bool io = type == PGM_COMMON_XML_ENUM_IO;
    // An IO package gives one word to its header.
    const uint32_t chunk = io ? package_size - 4 : package_size;
    // Without room for data a package would never shrink the table, and the package count would end
    // it only after 0x10000 packages: it ends with the same refusal at once.
    RUROZE_CHECK(chunk != 0, "cnoc_index < 0x00010000");
    const uint32_t wait = interrupt_wait_time == 0 ? DEFAULT_WAIT_TIME : interrupt_wait_time;
    const RUROZE_BYTE_VIEW table(data, data_size, "parameter table");
    uint32_t remaining = data_size;
    uint32_t position = 0;
    uint32_t offset = 0;
    for (uint32_t index = 0; remaining != 0; ++index) {
        // A larger index would run into the last-package bit of the IO header. At the largest
        // package size this caps an IO table at 65536 * 4064 = 266338304 bytes.
        RUROZE_CHECK(index < MAX_PACKAGE_COUNT, "cnoc_index < 0x00010000");
        const uint32_t n = std::min(chunk, remaining);
        remaining -= n;
        // Must be worked out after n is subtracted; the format, the header word and the wait all
        // depend on it.
        const bool last = remaining == 0;

        auto send = made<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION);
        send->write_attribute_enum("type", type);
        auto* header = add<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(*send, PGM_COMMON_XML_ENUM_COMMAND_HEADER);
        RUROZE_COMMON_EXPANSION::set_address(header, header->attribute.xy_address, x, y);
        header->write_attribute_enum("message", PGM_COMMON_XML_ENUM_UNICAST);
        // The interrupt format is chosen on the same condition as the wait further down. The two
        // must change together, or a wait would have no matching write.
        header->write_attribute_enum("format", io || last ? PGM_COMMON_XML_ENUM_WRINCINT : PGM_COMMON_XML_ENUM_WRINC);
        header->write_attribute_value("addr_reg", io ? IO_ADDR_REG : UIB_DIB_ADDR_REG);
        // IO packages all go to address 0 and are told apart by the index in their header; the
        // others carry their byte offset instead.
        header->write_attribute_value("address", io ? 0 : offset);
        if (io)
            add<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*send, PGM_COMMON_XML_ENUM_IPC_DATA)
                ->write_value(IO_PACKAGE_HEADER | (last ? IO_LAST_PACKAGE : 0) | index);
        // Both the table size and the chunk are multiples of 4, so n is too and no partial word is
        // left over.
        for (uint32_t at = 0; at < n; at += 4)
            add<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*send, PGM_COMMON_XML_ENUM_IPC_DATA)
                ->write_value(table.dword_at(position + at));
        // The action stays owned by send and is freed at the end of this pass, after the call has
        // returned.
        add_cnoc_send_action(send.get());
        position += n;

        // The delay is emitted after the package and before the wait; the section keeps the order
        // of these calls.
        if (io || last) {
            auto delay = made<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(PGM_COMMON_XML_ENUM_CNOC_DELAY_ACTION);
            add<PGM_COMMON_XML_FBGEN_ASSEMBLER_DELAY_CYCLES>(*delay, PGM_COMMON_XML_ENUM_DELAY_CYCLES)
                ->write_value(PACKAGE_DELAY_CYCLES);
            RUROZE_COMMON_ACTION::create_cnoc_delay_action(delay.get(), *m_section_bitstream);
            auto interrupt =
                made<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION);
            interrupt->write_attribute_value("max_wait_time", wait);
            RUROZE_COMMON_ACTION::create_interrupt_wait_action(interrupt.get(), *m_section_bitstream);
        }
        // Advances by the full chunk while position advances by n. They differ only when the last
        // package is short, and the loop ends there.
        offset += chunk;
    }
}
