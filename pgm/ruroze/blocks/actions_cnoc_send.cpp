// Packets on the configuration network: the IPC headers and data of a CNOC_SEND_ACTION, with the
// direction in which the packet leaves the SDM.

#include "h/pgm_common_xml_enum.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using CNOC_SEND = PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION;
using XY_ADDRESS = PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS;

constexpr uint32_t WORD = action_format::WORD_SIZE;

// Positions of the direction names in a direction list.
const std::vector<std::string> DIRECTION_NAMES = {"WEST", "EAST", "TEST_WEST", "TEST_EAST"};

uint32_t hdr0_word(const XY_ADDRESS& address, uint32_t message, uint32_t info, uint32_t source) {
    using namespace cnoc_send_action;
    return (address.cnoc_y << HDR0_CNOC_Y_SHIFT) | (address.cnoc_x << HDR0_CNOC_X_SHIFT) |
           (message << HDR0_MESSAGE_SHIFT) | (info << HDR0_INFO_SHIFT) | source;
}

uint32_t hdr1_word(uint32_t addr_reg, uint32_t tlen, uint32_t format) {
    using namespace cnoc_send_action;
    return (addr_reg << HDR1_ADDR_REG_SHIFT) | (tlen << HDR1_TLEN_SHIFT) | format;
}

// Writes the action's words one after another, in the order of the description.
class WORD_WRITER {
public:
    explicit WORD_WRITER(unsigned char* action) : m_next(action + cnoc_send_action::WORDS) {}
    void put(uint32_t word) {
        put_dword(m_next, word);
        m_next += WORD;
    }

private:
    unsigned char* m_next;
};

// The encoding of one action: the element, where its address is resolved, and the IOSSM flag that
// its header sets.
class CNOC_SEND_ENCODER {
public:
    CNOC_SEND_ENCODER(CNOC_SEND* action, RUROZE_DATABASE* database, PGM_COMMON_XML_ENUM kind, bool force_west,
                      bool use_test)
        : m_action(action), m_database(database), m_force_west(force_west), m_use_test(use_test) {
        m_cnt_name = RUROZE_COMMON::get_sector_cnt_type_string(kind, action->attribute.type, __FILE__, __LINE__);
    }

    uint32_t size() const {
        const CNOC_SEND& a = *m_action;
        const size_t words = a.ipc_hdr0.size() + a.ipc_hdr1.size() + a.ipc_hdr2.size() + a.ipc_hdr3.size() +
                             a.ipc_data.size() + cnoc_send_action::COMMAND_HEADER_WORDS * a.command_header.size();
        return static_cast<uint32_t>(cnoc_send_action::WORDS + WORD * words);
    }

    uint32_t direction() {
        if (!m_action->is_attribute_empty("direction")) {
            return static_cast<uint32_t>(RUROZE_COMMON::convert_string_to_bit_index(
                false, __FILE__, __LINE__, m_action->attribute.direction, DIRECTION_NAMES));
        }
        if (!m_action->command_header.empty()) return derived_direction(*m_action->command_header.front());
        if (!m_action->ipc_hdr0.empty()) return derived_direction(*m_action->ipc_hdr0.front());
        fail_direction();
    }

    void write_words(unsigned char* action) {
        WORD_WRITER out(action);
        for (PGM_COMMON_XML_ELEMENT* child : m_action->get_childs()) {
            if (auto* header = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER*>(child)) {
                write_command_header(*header, out);
            } else if (auto* hdr0 = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0*>(child)) {
                write_hdr0(*hdr0, out);
            } else if (auto* hdr1 = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR1*>(child)) {
                write_hdr1(*hdr1, out);
            } else if (auto* hdr2 = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR2*>(child)) {
                RUROZE_CHECK(m_action->ipc_hdr2.size() == 1, "action->ipc_hdr2.size() == 1");
                out.put(hdr2->attribute.address);
            } else if (auto* hdr3 = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3*>(child)) {
                write_hdr3(*hdr3, out);
            } else {
                // Only the typed children are counted in the size.
                auto* data = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA*>(child);
                RUROZE_CHECK(data != nullptr,
                             "(* cnoc_send_action_child)->info.sub_class_type == PGM_COMMON_XML_ENUM_IPC_DATA");
                out.put(data->value);
            }
        }
    }

    bool iossm() const { return m_iossm; }

private:
    [[noreturn]] static void fail_direction() {
        RUROZE_FAIL("Not able to auto-determine CNOC_SEND's direction. You need to manually define it");
    }

    // Resolves the header's address in place; the database's layout name replaces the node kind.
    template <class HEADER>
    void resolve(HEADER& header) {
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(&header, __FILE__, __LINE__);
        m_cnt_name = m_database->get_xy_address_info(by_xy, header.attribute.xy_address, m_cnt_name);
    }

    template <class HEADER>
    uint32_t derived_direction(HEADER& header) {
        resolve(header);
        const RUROZE_SECTOR_INFO* sector = m_database->get_sector_info();
        if (header.is_attribute_empty("message")) fail_direction();
        const PGM_COMMON_XML_ENUM message = header.attribute.message;
        if (message == PGM_COMMON_XML_ENUM_BROADCAST || message == PGM_COMMON_XML_ENUM_MULTICAST) {
            return m_database->get_sector_possible_direction(m_cnt_name, m_force_west, m_use_test);
        }
        RUROZE_CHECK(sector != nullptr,
                     "Not able to auto-determine CNOC_SEND's direction. You need to manually define it");
        return m_database->get_sector_direction_value(sector->dir, sector->test_dir, m_force_west, m_use_test);
    }

    template <class HEADER>
    uint32_t header_hdr0(HEADER& header) {
        resolve(header);
        const uint32_t message = get_enum_from_string_enum("IPC_MESSAGE", header.attribute.message, false);
        const uint32_t source = get_enum_from_string_enum("IPC_SOURCE", header.attribute.source, false);
        RUROZE_CHECK(message < cnoc_send_action::HDR0_FIELD_LIMIT, "msg < 16");
        RUROZE_CHECK(source < cnoc_send_action::HDR0_FIELD_LIMIT, "source < 16");
        m_iossm = header.attribute.xy_address.type == PGM_COMMON_XML_ENUM_IO;
        return hdr0_word(header.attribute.xy_address, message, header.attribute.info, source);
    }

    static uint32_t format_code(PGM_COMMON_XML_ENUM format) {
        const uint32_t code = get_enum_from_string_enum("IPC_FORMAT", format, false);
        RUROZE_CHECK(code < cnoc_send_action::HDR1_FORMAT_LIMIT, "format < 16");
        return code;
    }

    void write_command_header(PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER& header, WORD_WRITER& out) {
        RUROZE_CHECK(m_action->command_header.size() == 1, "action->command_header.size() == 1");
        const uint32_t hdr0 = header_hdr0(header);
        const uint32_t format = format_code(header.attribute.format);
        RUROZE_CHECK(header.attribute.tlen < cnoc_send_action::HDR1_TLEN_LIMIT,
                     "action->command_header.at(0)->attribute.tlen < 1024");
        RUROZE_CHECK(header.attribute.addr_reg < cnoc_send_action::HDR1_ADDR_REG_LIMIT,
                     "action->command_header.at(0)->attribute.addr_reg < 8");
        out.put(hdr0);
        out.put(hdr1_word(header.attribute.addr_reg, header.attribute.tlen, format));
        out.put(header.attribute.address);
    }

    void write_hdr0(PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0& header, WORD_WRITER& out) {
        RUROZE_CHECK(m_action->ipc_hdr0.size() == 1, "action->ipc_hdr0.size() == 1");
        out.put(header_hdr0(header));
    }

    void write_hdr1(const PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR1& header, WORD_WRITER& out) const {
        RUROZE_CHECK(m_action->ipc_hdr1.size() == 1, "action->ipc_hdr1.size() == 1");
        const uint32_t format = format_code(header.attribute.format);
        RUROZE_CHECK(header.attribute.tlen < cnoc_send_action::HDR1_TLEN_LIMIT,
                     "action->ipc_hdr1.at(0)->attribute.tlen < 1024");
        RUROZE_CHECK(header.attribute.addr_reg < cnoc_send_action::HDR1_ADDR_REG_LIMIT,
                     "action->ipc_hdr1.at(0)->attribute.addr_reg < 8");
        out.put(hdr1_word(header.attribute.addr_reg, header.attribute.tlen, format));
    }

    void write_hdr3(const PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3& header, WORD_WRITER& out) const {
        using namespace cnoc_send_action;
        RUROZE_CHECK(m_action->ipc_hdr3.size() == 1, "action->ipc_hdr3.size() == 1");
        const auto& a = header.attribute;
        RUROZE_CHECK(a.operation < HDR3_OPERATION_LIMIT, "action->ipc_hdr3.at(0)->attribute.operation < 4096");
        RUROZE_CHECK(a.id < HDR3_ID_LIMIT, "action->ipc_hdr3.at(0)->attribute.id < 16");
        RUROZE_CHECK(a.data < HDR3_DATA_LIMIT, "action->ipc_hdr3.at(0)->attribute.data < 65536");
        out.put((a.data << HDR3_DATA_SHIFT) | (a.id << HDR3_ID_SHIFT) | a.operation);
    }

    CNOC_SEND* m_action;
    RUROZE_DATABASE* m_database;
    bool m_force_west;
    bool m_use_test;
    std::string m_cnt_name;
    bool m_iossm = false;
};

}  // namespace

bool RUROZE_COMMON_ACTION::check_address_xy(const PGM_COMMON_XML_ELEMENT* element, const std::string& file,
                                            uint32_t line) {
    const bool no_x = element->is_attribute_empty("x");
    const bool no_y = element->is_attribute_empty("y");
    const bool no_cnoc_x = element->is_attribute_empty("cnoc_x");
    const bool no_cnoc_y = element->is_attribute_empty("cnoc_y");
    if (!no_x && !no_y && no_cnoc_x && no_cnoc_y) return true;
    if (no_x && no_y && !no_cnoc_x && !no_cnoc_y) return false;
    RUROZE_FAILF(
        "Invalid address input at file %s line %d: You must either define { \"x\", \"y\" } or { \"cnoc_x\", "
        "\"cnoc_y\" }",
        file.c_str(), static_cast<int>(line));
}

void RUROZE_COMMON_ACTION::create_cnoc_send_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION* action,
                                                   std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                                   RUROZE_DATABASE* database, PGM_COMMON_XML_ENUM kind, bool force_west,
                                                   bool use_test) {
    RUROZE_CHECK(action != nullptr && database != nullptr, "action != NULL && database != NULL");
    if (!action->command_header.empty()) {
        RUROZE_CHECK(action->ipc_hdr0.empty() && action->ipc_hdr1.empty() && action->ipc_hdr2.empty(),
                     "action->ipc_hdr0.size() == 0 && action->ipc_hdr1.size() == 0 && action->ipc_hdr2.size() == 0");
    }
    const uint32_t code = get_action_code(action);
    CNOC_SEND_ENCODER encoder(action, database, kind, force_west, use_test);
    const uint32_t size = encoder.size();
    RUROZE_CHECK(size != cnoc_send_action::WORDS, "size != 16");
    unsigned char* send = create_bitstream_action_block(blocks, code, size, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
                          action_format::PAYLOAD;

    uint32_t direction = encoder.direction();
    put_dword(send + cnoc_send_action::SYNC_AFTER, action->attribute.sync_after);
    encoder.write_words(send);
    const bool branch = action->is_attribute_empty("iossm_branch") ? encoder.iossm() : action->attribute.iossm_branch;
    if (branch) direction |= 1U << cnoc_send_action::IOSSM_BRANCH_SHIFT;
    put_dword(send + cnoc_send_action::DIRECTION, direction);
}
