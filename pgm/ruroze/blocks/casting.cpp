// Casting actions name a set of configuration-network nodes, grouped by the direction in which the
// SDM reaches them: the description's ADDRESS children, or every node of the selected kinds less the
// excepted ones.

#include <algorithm>
#include <array>
#include <limits>

#include "h/pgm_common_xml_enum.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_action_layouts.h"
#include "pgm/ruroze/blocks/address_owner.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

using ADDRESS = PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS;
using ADDRESS_LIST = RUROZE_COMMON_ACTION::ADDRESS_LIST;

// The payload's direction order.
constexpr std::array<PGM_COMMON_XML_ENUM, casting_action::DIRECTIONS> DIRECTIONS = {
    PGM_COMMON_XML_ENUM_WEST, PGM_COMMON_XML_ENUM_EAST, PGM_COMMON_XML_ENUM_TEST_WEST, PGM_COMMON_XML_ENUM_TEST_EAST};

constexpr const char* CASTING_TYPES[] = {"MULTICAST_ACTION", "MCAST_FILTER_ACTION", "SECTOR_LIST_ACTION"};

// A node without a network address has both coordinates at this value.
constexpr uint32_t NO_CNOC_NODE = 0x3F;

// CNT kinds by mask bit, in the order in which addresses are generated.
struct CNT_KIND {
    uint32_t bit;
    PGM_COMMON_XML_ENUM kind;
    const char* name;
};
constexpr CNT_KIND CNT_KINDS[] = {{0x01, PGM_COMMON_XML_ENUM_SECTOR, "SECTOR"},
                                  {0x02, PGM_COMMON_XML_ENUM_AIB, "AIB"},
                                  {0x04, PGM_COMMON_XML_ENUM_IO, "IO"},
                                  {0x08, PGM_COMMON_XML_ENUM_UIB, "UIB"},
                                  {0x10, PGM_COMMON_XML_ENUM_DIB, "DIB"}};
constexpr uint32_t ALL_CNT_KINDS = 0x1F;

// The names a type text may combine, each folding into the kind bit beside it.
const std::vector<std::string> CNT_TYPE_NAMES = {"SECTOR", "LSM", "AIB", "SALTO", "IO", "UIB", "DIB"};
constexpr uint32_t CNT_TYPE_NAME_KIND[] = {0x01, 0x01, 0x02, 0x02, 0x04, 0x08, 0x10};

// The kinds of the firmware in scope.
struct FIRMWARE_KIND {
    PGM_COMMON_XML_ENUM firmware;
    uint32_t mask;
};
constexpr FIRMWARE_KIND FIRMWARE_KINDS[] = {{PGM_COMMON_XML_ENUM_LSM, 0x01},
                                            {PGM_COMMON_XML_ENUM_SECTOR, 0x01},
                                            {PGM_COMMON_XML_ENUM_SALTO, 0x02},
                                            {PGM_COMMON_XML_ENUM_SALTO_CAL, 0x02},
                                            {PGM_COMMON_XML_ENUM_SALTO3_SPICO, 0x02},
                                            {PGM_COMMON_XML_ENUM_SALTO3_SERDES, 0x02},
                                            {PGM_COMMON_XML_ENUM_AIB, 0x02},
                                            {PGM_COMMON_XML_ENUM_IO, 0x04},
                                            {PGM_COMMON_XML_ENUM_UIB, 0x08},
                                            {PGM_COMMON_XML_ENUM_DIB, 0x10},
                                            {PGM_COMMON_XML_ENUM__INVALID__, ALL_CNT_KINDS}};

uint32_t address_word(const ADDRESS& address) {
    const auto& xy = address.attribute.xy_address;
    return (xy.cnoc_y << casting_action::CNOC_Y_SHIFT) | (xy.cnoc_x << casting_action::CNOC_X_SHIFT);
}

// Addresses without a direction take their sector's.
void resolve_directions(const ADDRESS_LIST& addresses, RUROZE_DATABASE& database, bool force_west, bool use_test) {
    for (ADDRESS* address : addresses) {
        if (address->attribute.cnoc != PGM_COMMON_XML_ENUM__INVALID__) continue;
        const RUROZE_SECTOR_INFO* sector = database.get_linear_sector_info(address->attribute.xy_address.linear_index);
        address->write_attribute_enum(
            "cnoc", database.get_sector_direction_enum(sector->dir, sector->test_dir, force_west, use_test));
        RUROZE_CHECK(address->attribute.cnoc != PGM_COMMON_XML_ENUM__INVALID__,
                     "(* address)->attribute.cnoc != PGM_COMMON_XML_ENUM__INVALID__");
    }
}

// Addresses of any other direction are neither counted nor written.
std::array<uint64_t, casting_action::DIRECTIONS> count_directions(const ADDRESS_LIST& addresses) {
    std::array<uint64_t, casting_action::DIRECTIONS> counts{};
    for (const ADDRESS* address : addresses) {
        const auto* d = std::find(DIRECTIONS.begin(), DIRECTIONS.end(), address->attribute.cnoc);
        if (d != DIRECTIONS.end()) ++counts[size_t(d - DIRECTIONS.begin())];
    }
    return counts;
}

void write_payload(unsigned char* action, const ADDRESS_LIST& addresses,
                   const std::array<uint64_t, casting_action::DIRECTIONS>& counts, uint32_t multiply) {
    using namespace casting_action;
    for (size_t d = 0; d < DIRECTIONS.size(); ++d) {
        put_word(action + WEST_COUNT + COUNT_SIZE * d, static_cast<uint16_t>((counts[d] * multiply) & COUNT_MASK));
    }
    unsigned char* next = action + ADDRESSES;
    for (const PGM_COMMON_XML_ENUM direction : DIRECTIONS) {
        for (const ADDRESS* address : addresses) {
            if (address->attribute.cnoc != direction) continue;
            const uint32_t word = address_word(*address);
            for (uint32_t copy = 0; copy < multiply; ++copy, next += action_format::WORD_SIZE) put_dword(next, word);
        }
    }
}

// Resolves each child from x/y or cnoc_x/cnoc_y, whichever it gives.
void resolve_children(const ADDRESS_LIST& children, RUROZE_DATABASE& database, const std::string& cnt_kind,
                      const std::string& file, uint32_t line) {
    for (ADDRESS* child : children) {
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(child, file, line);
        database.get_xy_address_info(by_xy, child->attribute.xy_address, cnt_kind);
    }
}

// Removes and destroys the first generated node of each exception; an exception that matches no node
// is passed over.
void remove_exceptions(const PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION& action, RUROZE_DATABASE& database,
                       ADDRESS_LIST& addresses, const std::string& cnt_kind, const std::string& file, uint32_t line) {
    for (PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS* except : action.except_address) {
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(except, file, line);
        auto& xy = except->attribute.xy_address;
        database.get_xy_address_info(by_xy, xy, cnt_kind);
        const auto match = std::find_if(addresses.begin(), addresses.end(), [&](const ADDRESS* a) {
            return a->attribute.xy_address.cnoc_x == xy.cnoc_x && a->attribute.xy_address.cnoc_y == xy.cnoc_y;
        });
        if (match == addresses.end()) continue;
        ADDRESS* removed = *match;
        addresses.erase(match);
        ruroze_delete_address(removed);
    }
}

// What reordering moves of an address.
struct ADDRESS_CONTENT {
    uint32_t x, y, cnoc_x, cnoc_y, linear_index;
    PGM_COMMON_XML_ENUM type, cnoc;

    uint32_t key() const { return cnoc_y * 256 + cnoc_x; }
};

ADDRESS_CONTENT content_of(const ADDRESS& address) {
    const auto& xy = address.attribute.xy_address;
    return {xy.x, xy.y, xy.cnoc_x, xy.cnoc_y, xy.linear_index, xy.type, address.attribute.cnoc};
}

}  // namespace

void RUROZE_COMMON_ACTION::create_casting_action(const std::string& casting_type,
                                                 std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_DATABASE* database,
                                                 ADDRESS_LIST& addresses, bool empty_address, bool force_west,
                                                 bool use_test, bool delete_addresses, uint32_t multiply) {
    RUROZE_CHECK(std::find(std::begin(CASTING_TYPES), std::end(CASTING_TYPES), casting_type) != std::end(CASTING_TYPES),
                 "casting_type == \"MULTICAST_ACTION\" || casting_type == \"MCAST_FILTER_ACTION\" || casting_type == "
                 "\"SECTOR_LIST_ACTION\"");
    RUROZE_CHECK(database != nullptr, "database != NULL");
    RUROZE_CHECK(multiply > 0, "multiply > 0");
    RUROZE_CHECK(!addresses.empty() || empty_address, "addresses.size() || empty_address");
    resolve_directions(addresses, *database, force_west, use_test);
    const auto counts = count_directions(addresses);
    uint64_t total = 0;
    for (const uint64_t count : counts) total += count * multiply;
    RUROZE_CHECK(total > 0 || empty_address, "total_byte > 0 || empty_address");
    const uint64_t size = casting_action::ADDRESSES + action_format::WORD_SIZE * total;
    // A multiplier that no record can hold would otherwise wrap the size.
    RUROZE_CHECK(size <= std::numeric_limits<uint32_t>::max(), "size <= 0xFFFFFFFF");
    const uint32_t code = get_enum_from_string("ACTION", casting_type, false);
    unsigned char* action = create_bitstream_action_block(blocks, code, static_cast<uint32_t>(size),
                                                          RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) -
                            action_format::PAYLOAD;
    write_payload(action, addresses, counts, multiply);
    if (!delete_addresses) return;
    while (!addresses.empty()) {
        ruroze_delete_address(addresses.back());
        addresses.pop_back();
    }
}

void RUROZE_COMMON_ACTION::create_casting_action(PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION* action,
                                                 std::vector<RUROZE_BITSTREAM_BLOCK>& blocks, RUROZE_DATABASE* database,
                                                 bool force_west, bool use_test, PGM_COMMON_XML_ENUM firmware_type,
                                                 const std::string& file, uint32_t line) {
    RUROZE_CHECK(action != nullptr, "action != NULL");
    RUROZE_CHECK(database != nullptr, "database != NULL");
    const PGM_COMMON_XML_ENUM kind = action->info.sub_class_type;
    RUROZE_CHECK(kind == PGM_COMMON_XML_ENUM_MULTICAST_ACTION || kind == PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION,
                 "action->info.sub_class_type == PGM_COMMON_XML_ENUM_MULTICAST_ACTION || "
                 "action->info.sub_class_type == PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION");
    const std::string casting_type = PGM_COMMON_XML_ENUM_STRING.at(kind);
    const std::string& type = action->attribute.type;

    if (!action->address.empty()) {
        RUROZE_CHECK(action->except_address.empty(), "action->except_address.size() == 0");
        // The description's own elements: reordered in place, never destroyed here.
        ADDRESS_LIST children(action->address.begin(), action->address.end());
        resolve_children(children, *database, get_casting_cnt_type_string(firmware_type, type, file, line), file, line);
        RUROZE_COMMON_EXPANSION::reorder_cnoc_address(children, false);
        create_casting_action(casting_type, blocks, database, children, false, force_west, use_test, false, 1);
        return;
    }

    RUROZE_ADDRESS_OWNER generated;
    bool empty_address = false;
    if (kind == PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION) {
        RUROZE_CHECK(action->except_address.empty(), "action->except_address.size() == 0");
        empty_address = true;
    } else {
        const uint32_t mask = get_casting_cnt_type_value(firmware_type, type, file, line);
        for (const CNT_KIND& cnt : CNT_KINDS) {
            if ((mask & cnt.bit) == 0) continue;
            for (ADDRESS* address : get_cnt_casting_action_address(database, cnt.name))
                generated.list().push_back(address);
        }
        if (!action->except_address.empty()) {
            remove_exceptions(*action, *database, generated.list(),
                              get_casting_cnt_type_string(firmware_type, type, file, line), file, line);
            empty_address = generated.list().empty();
        } else {
            RUROZE_CHECK(!generated.list().empty(), "addresses.size() || empty_address");
        }
        if (!generated.list().empty()) RUROZE_COMMON_EXPANSION::reorder_cnoc_address(generated.list(), false);
    }
    create_casting_action(casting_type, blocks, database, generated.list(), empty_address, force_west, use_test, true,
                          1);
}

uint32_t RUROZE_COMMON_ACTION::get_casting_cnt_type_value(PGM_COMMON_XML_ENUM firmware_type,
                                                          const std::string& cnt_type, const std::string& file,
                                                          uint32_t line) {
    if (cnt_type.empty()) {
        const auto* kind = std::find_if(std::begin(FIRMWARE_KINDS), std::end(FIRMWARE_KINDS),
                                        [&](const FIRMWARE_KIND& k) { return k.firmware == firmware_type; });
        RUROZE_CHECKF(kind != std::end(FIRMWARE_KINDS), "Unsupported FW CNT type at file %s line %d", file.c_str(),
                      static_cast<int>(line));
        return kind->mask;
    }
    const uint64_t names = RUROZE_COMMON::convert_string_to_bit_index(false, file, line, cnt_type, CNT_TYPE_NAMES);
    uint32_t mask = 0;
    for (size_t i = 0; i < CNT_TYPE_NAMES.size(); ++i)
        if ((names >> i) & 1U) mask |= CNT_TYPE_NAME_KIND[i];
    return mask;
}

std::string RUROZE_COMMON_ACTION::get_casting_cnt_type_string(PGM_COMMON_XML_ENUM firmware_type,
                                                              const std::string& cnt_type, const std::string& file,
                                                              uint32_t line) {
    // One word only: a combination of kinds is refused here.
    if (!cnt_type.empty()) RUROZE_COMMON::get_string_xml_enum(cnt_type);
    const uint32_t mask = get_casting_cnt_type_value(firmware_type, cnt_type, file, line);
    const auto* kind =
        std::find_if(std::begin(CNT_KINDS), std::end(CNT_KINDS), [&](const CNT_KIND& k) { return k.bit == mask; });
    RUROZE_CHECKF(kind != std::end(CNT_KINDS), "Invalid CNT (0x%08X) at file %s line %d", mask, file.c_str(),
                  static_cast<int>(line));
    return RUROZE_COMMON::get_sector_cnt_type_string(kind->kind, PGM_COMMON_XML_ENUM__INVALID__, file, line);
}

RUROZE_COMMON_ACTION::ADDRESS_LIST RUROZE_COMMON_ACTION::get_cnt_casting_action_address(RUROZE_DATABASE* database,
                                                                                        const std::string& cnt_name) {
    RUROZE_CHECK(!cnt_name.empty(), "!cnt_name.empty()");
    database->reset_cnt_loop();
    if (!database->get_possible_cnt_in_loop(cnt_name)) return {};
    const RUROZE_CNT_SECTOR_INFO* layout = database->get_cnt_sector_info();
    RUROZE_ADDRESS_OWNER made;
    for (uint16_t x = 0; x < layout->max_x; ++x) {
        for (uint16_t y = 0; y < layout->max_y; ++y) {
            const RUROZE_SECTOR_INFO* sector = database->get_sector_info(x, y);
            if (sector->cnoc_x == NO_CNOC_NODE && sector->cnoc_y == NO_CNOC_NODE) continue;
            made.list().push_back(ruroze_new_address());
            database->copy_sector_info_to_address(made.list().back()->attribute.xy_address);
        }
    }
    return made.release();
}

void RUROZE_COMMON_EXPANSION::reorder_cnoc_address(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>& addresses,
                                                   bool write_xy) {
    RUROZE_CHECK(!addresses.empty(), "addresses.size()");
    std::vector<ADDRESS_CONTENT> sorted;
    sorted.reserve(addresses.size());
    for (const ADDRESS* address : addresses) sorted.push_back(content_of(*address));
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ADDRESS_CONTENT& a, const ADDRESS_CONTENT& b) { return a.key() < b.key(); });
    for (size_t i = 0; i < addresses.size(); ++i) {
        ADDRESS& target = *addresses[i];
        const ADDRESS_CONTENT& c = sorted[i];
        auto& xy = target.attribute.xy_address;
        xy.cnoc_x = c.cnoc_x;
        xy.cnoc_y = c.cnoc_y;
        xy.type = c.type;
        xy.linear_index = c.linear_index;
        target.attribute.cnoc = c.cnoc;
        if (write_xy) {
            target.write_attribute_value("x", c.x);
            target.write_attribute_value("y", c.y);
        }
    }
}
