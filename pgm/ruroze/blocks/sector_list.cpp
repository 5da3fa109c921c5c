// A sector list tells the SDM the network addresses of the sectors whose data follows, in the order of
// their data. Its payload is the casting payload.

#include "h/pgm_common_xml_enum.h"
#include "pgm/ruroze/blocks/address_owner.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/frame/check.h"

namespace {

constexpr uint32_t NO_SEQUENCE = 0xFFFFFFFF;

// The elements of one list either all carry a sequence number or none does.
enum class LIST_STYLE { UNKNOWN, IN_ELEMENT_ORDER, BY_SEQUENCE };

bool is_direction(PGM_COMMON_XML_ENUM value) {
    return value == PGM_COMMON_XML_ENUM_WEST || value == PGM_COMMON_XML_ENUM_EAST ||
           value == PGM_COMMON_XML_ENUM_TEST_WEST || value == PGM_COMMON_XML_ENUM_TEST_EAST;
}

// Where the element's address goes; it checks the element against the style seen so far.
uint32_t slot_of(const PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO& info, uint32_t position,
                 const RUROZE_ADDRESS_OWNER::LIST& slots, LIST_STYLE& style) {
    const uint32_t sequence = info.attribute.group_sector_sequence;
    if (sequence == NO_SEQUENCE) {
        RUROZE_CHECK(style != LIST_STYLE::BY_SEQUENCE, "tracking_correctness == 0 || tracking_correctness == 1");
        style = LIST_STYLE::IN_ELEMENT_ORDER;
        return position;
    }
    RUROZE_CHECK(style != LIST_STYLE::IN_ELEMENT_ORDER, "tracking_correctness == 0 || tracking_correctness == 2");
    style = LIST_STYLE::BY_SEQUENCE;
    RUROZE_CHECK(sequence < slots.size(), "(* i)->attribute.group_sector_sequence < DWORD(info.size())");
    RUROZE_CHECK(is_direction(info.attribute.cnoc_dir),
                 "(* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_WEST || (* i)->attribute.cnoc_dir == "
                 "PGM_COMMON_XML_ENUM_EAST || (* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_TEST_WEST || "
                 "(* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_TEST_EAST");
    RUROZE_CHECK(slots[sequence] == nullptr, "addresses[(* i)->attribute.group_sector_sequence] == NULL");
    return sequence;
}

}  // namespace

void RUROZE_COMMON_ACTION::create_sector_list_action(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*>& info,
                                                     std::vector<RUROZE_BITSTREAM_BLOCK>& blocks,
                                                     RUROZE_DATABASE* database, bool force_west, bool use_test,
                                                     uint32_t multiply) {
    RUROZE_CHECK(!info.empty(), "info.size() > 0");
    RUROZE_ADDRESS_OWNER addresses;
    auto& slots = addresses.list();
    slots.assign(info.size(), nullptr);
    LIST_STYLE style = LIST_STYLE::UNKNOWN;
    for (uint32_t k = 0; k < info.size(); ++k) {
        const PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO& element = *info[k];
        const uint32_t slot = slot_of(element, k, slots, style);
        PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS* address = ruroze_new_address();
        slots[slot] = address;
        const auto& from = element.attribute.xy_address;
        auto& to = address->attribute.xy_address;
        to.cnoc_x = from.cnoc_x;
        to.cnoc_y = from.cnoc_y;
        to.linear_index = from.linear_index;
        // Without a sequence the direction is left to the encoder, which asks the database.
        if (style == LIST_STYLE::BY_SEQUENCE) address->write_attribute_enum("cnoc", element.attribute.cnoc_dir);
    }
    for (const auto* address : slots) RUROZE_CHECK(address != nullptr, "addresses[index] != NULL");
    create_casting_action("SECTOR_LIST_ACTION", blocks, database, slots, false, force_west, use_test, true, multiply);
}
