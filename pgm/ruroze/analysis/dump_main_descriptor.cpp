// Names of a main descriptor's fields, bit by bit, from the family's description, with the values of
// the fields a reader wants to see decoded.
#include <memory>
#include <string>
#include <string_view>

#include "h/npcf_ob_data_type.h"
#include "host/common/pgm_common.h"
#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/device/pgmdev.h"
#include "pgm/ruroze/analysis/dump.h"
#include "pgm/ruroze/analysis/section_format.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/byte_view.h"
#include "pgm/ruroze/frame/check.h"

using block_4k::_4K_SIZE_;

namespace {

// Labels a main descriptor in an array with one string per bit, where a byte offset times 8 gives
// the index. get_pcf_main_descriptor fills the array with field names from the family's
// description, leaving out the two slot tables. ruroze_main_descriptor_names then goes over the
// named bits, adds decoded values from the data and collects the table offsets in SLOT_OFFSETS.
// The slot tables are placed last, because their position is known only once those offsets have
// been read.
constexpr uint32_t BITS = _4K_SIZE_ * 8;
constexpr const char* TOLVEN = "tolven";
constexpr const char* PROVIDED_SLOT_TABLE = "PROVIDED_SLOT_TABLE";
constexpr const char* USED_SLOT_TABLE = "USED_SLOT_TABLE";
constexpr const char* PAUSE_POINT_TABLE = "PAUSE_POINT_TABLE";

// The tool version word keeps major in bits 24-31, minor in 16-19 and update in 8-11; the host's
// version has minor in 20-23 and update in 16-19.
constexpr uint32_t VERSION_MAJOR_MASK = 0xFF000000;
constexpr uint32_t VERSION_MINOR_MASK = 0x000F0000;
constexpr uint32_t VERSION_UPDATE_MASK = 0x00000F00;
// Bits 12-15 and 20-23, the gaps between the version fields, which must be zero.
constexpr uint32_t VERSION_UNUSED_MASK = 0x00F0F000;
constexpr uint32_t VERSION_SHIFT = 4;
constexpr uint32_t VERSION_UPDATE_SHIFT = 8;

// An OPN field: bits 30-31 tell an enumerated part from a hashed one.
constexpr uint32_t OPN_KIND_SHIFT = 30;
constexpr uint32_t OPN_VALUE_MASK = 0x3FFFFFFF;
// The second word gives its upper 18 bits to the hash, above the 30 from the first, 48 in all. For
// printing, its upper 16 bits are exactly hash bits 32-47.
constexpr uint32_t OPN_HASH_HIGH_SHIFT = 14;
constexpr uint32_t OPN_HASH_PRINT_SHIFT = 16;

constexpr uint32_t SALTO_FIELD_BITS = 10;
constexpr uint32_t SALTO_FIELD_MASK = 0x3FF;

// The tables' byte offsets, as the descriptor gives them.
struct SLOT_OFFSETS {
    // Zero stands for an offset that is not given, so these defaults also cover a description
    // without the offset fields.
    uint32_t pause_point = 0;
    uint32_t provided = 0;
    uint32_t used = 0;
};

std::string or_unknown(const std::string& name) {
    return name.empty() ? "Unknown" : name;
}

// The value holds three 10-bit fields, y0 lowest; bits 30-31 are ignored. For example 0x00300801
// splits into 1, 2 and 3. The mask flag only chooses which lookup turns a field into text.
std::string salto_text(const std::string& name, uint32_t value, uint32_t die_column, bool mask) {
    std::string parts[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t field = (value >> (k * SALTO_FIELD_BITS)) & SALTO_FIELD_MASK;
        parts[k] = mask ? RUROZE_COMMON_DEV::get_salto_mask_info(field) : RUROZE_COMMON_DEV::get_salto_name_info(field);
    }
    const int column = int(die_column);
    return stl_format("%s ([Salto x%dy0 %s], [Salto x%dy1 %s], [Salto x%dy2 %s])", name.c_str(), column,
                      parts[0].c_str(), column, parts[1].c_str(), column, parts[2].c_str());
}

std::string opn_text(const std::string& name, const RUROZE_BYTE_VIEW& view, uint32_t byte) {
    const uint32_t value = view.dword_at(byte);
    switch (value >> OPN_KIND_SHIFT) {
        case 0:
            // The stored number is one above the lookup's index, which leaves 0 free to mean an
            // unknown part; 1 looks up entry 0.
            return stl_format("%s (Enum: %d, Part: %s)", name.c_str(), int(value),
                              value == 0 ? "Unknown" : or_unknown(PGMDEV_MGR::get_opn(value - 1)).c_str());
        case 1: {
            const uint32_t next = view.dword_at(uint64_t(byte) + 4);
            // Widening before the shift keeps the bits above 31. With value 0x40000001 and next
            // 0x00014000, next >> 14 is 5, the hash is 0x140000001, and it prints as
            // 0x000140000001.
            const uint64_t hash = (value & OPN_VALUE_MASK) | (uint64_t(next >> OPN_HASH_HIGH_SHIFT) << OPN_KIND_SHIFT);
            return stl_format("OPN_HASH (Hash: 0x%04X%08X, Part: %s)", next >> OPN_HASH_PRINT_SHIFT, uint32_t(hash),
                              or_unknown(PGMDEV_MGR::get_opn_from_hash(hash)).c_str());
        }
        default: return "Do not know how to interpret OPN ID";
    }
}

std::string tool_version_text(const std::string& name, uint32_t version) {
    RUROZE_CHECK((version & VERSION_UNUSED_MASK) == 0, "(version & 0x00F00000) == 0 && (version & 0x0000F000) == 0");
    // Major stays in place, minor moves up 4 bits and update up 8: 0x15020300 becomes 0x15230000.
    // The low byte of the word is dropped.
    const uint32_t host_version = (version & VERSION_MAJOR_MASK) | ((version & VERSION_MINOR_MASK) << VERSION_SHIFT) |
                                  ((version & VERSION_UPDATE_MASK) << VERSION_UPDATE_SHIFT);
    return name + " (" + PGM_COMMON::get_zorvane_full_version_string(host_version) + ")";
}

// Rewrites the entry of a field whose value the dump shows; keeps the table offsets it reads.
void decode_field(RUROZE_COMMENTS& names, uint32_t bit, const RUROZE_BYTE_VIEW& view, SLOT_OFFSETS& slots) {
    const std::string name = names.at(bit, "");
    const uint32_t byte = bit / 8;
    if (name == "SECTION_TYPE") {
        RUROZE_CHECK((bit % 8) == 0, "(i % 8) == 0");
        const std::string type = PGM_COMMON::get_null_termination_string(view.bytes(byte, 4), 4);
        names.rename(bit, name + " (" + type + ")", "");
    } else if (name == "TOOL_VERSION") {
        names.rename(bit, tool_version_text(name, view.dword_at(byte)), "");
    } else if (name == "TOOL_BUILD_NUMBER") {
        names.rename(bit, stl_format("%s (Build %d)", name.c_str(), int(view.dword_at(byte))), "");
    } else if (name == "COMPATIBLE_ID0_VALUE" || name == "COMPATIBLE_ID0_MASK") {
        // Value and mask fields share a branch, and the name's ending selects how the bits are
        // read. The fixed 0 here and 1 below are the x column shown in the text.
        names.rename(bit, salto_text(name, view.dword_at(byte), 0, name.ends_with("MASK")), "");
    } else if (name == "COMPATIBLE_ID1_VALUE" || name == "COMPATIBLE_ID1_MASK") {
        names.rename(bit, salto_text(name, view.dword_at(byte), 1, name.ends_with("MASK")), "");
    } else if (name == "PAUSE_POINT_TABLE_OFFSET") {
        slots.pause_point = view.word_at(byte);
    } else if (name == "PROVIDED_SLOT_TABLE_OFFSET") {
        slots.provided = view.word_at(byte);
    } else if (name == "USED_SLOT_TABLE_OFFSET") {
        slots.used = view.word_at(byte);
    } else if (name == "OPN_ENUM0" || name == "OPN_ENUM_REVISION") {
        // These entries are blanked, so no label is left at their bits.
        names.rename(bit, "", "");
    } else if (name == "OPN_ENUM") {
        names.rename(bit, opn_text(name, view, byte), "");
    }
}

// Labels one table at the byte offset the descriptor gives; offset 0 places nothing. The target
// entry must be empty, with one exception for the pause point table's default place.
void place_slot_table(RUROZE_COMMENTS& names, uint32_t offset, const SLOT_OFFSETS& slots, const char* table,
                      const char* check_text) {
    if (offset == 0) return;
    // An offset past the block names nothing the dump prints; it is refused as the table's place.
    const uint64_t bit = uint64_t(offset) * 8;
    // The pause label may be replaced only when the descriptor gives no pause offset and the slot
    // table sits exactly at that default place. Testing inside first keeps at from being asked
    // about a bit past the array.
    const bool shares_pause_table = slots.pause_point == 0 && offset == main_descriptor::PAUSE_POINT_TABLE &&
                                    names.inside(bit) && names.at(bit, check_text) == PAUSE_POINT_TABLE;
    RUROZE_CHECK(names.inside(bit) && (names.at(bit, check_text).empty() || shares_pause_table), check_text);
    names.rename(bit, table, check_text);
}

// The defaults apply to the pair, not to each table. With provided 0 and used 3000, only bit 24000
// is labelled and the provided table gets no label.
void place_slot_tables(RUROZE_COMMENTS& names, const SLOT_OFFSETS& slots) {
    const bool at_defaults = (slots.provided == 0 || slots.provided == main_descriptor::PROVIDED_SLOT_TABLE) &&
                             (slots.used == 0 || slots.used == main_descriptor::USED_SLOT_TABLE);
    if (at_defaults) {
        names.name(main_descriptor::PROVIDED_SLOT_TABLE * 8, PROVIDED_SLOT_TABLE, "comments[1024 << 3].empty()");
        names.name(main_descriptor::USED_SLOT_TABLE * 8, USED_SLOT_TABLE, "comments[2048 << 3].empty()");
        return;
    }
    place_slot_table(names, slots.provided, slots, PROVIDED_SLOT_TABLE,
                     "comments[provided_table << 3].empty() || (pause_point_table == 0 && provided_table == 816 && "
                     "comments[provided_table << 3] == \"PAUSE_POINT_TABLE\")");
    // Placed second, so a used table at the same offset as the provided one is refused: the entry
    // already holds the other table's label.
    place_slot_table(names, slots.used, slots, USED_SLOT_TABLE,
                     "comments[used_table << 3].empty() || (pause_point_table == 0 && used_table == 816 && "
                     "comments[used_table << 3] == \"PAUSE_POINT_TABLE\")");
}

}  // namespace

// Builds the names from the description alone, without descriptor data. The caller receives the
// array through release and takes over its ownership.
std::string* RUROZE_BITSTREAM_FORMAT::get_pcf_main_descriptor(const std::string& family) {
    RUROZE_CHECK(RUROZE_COMMON_DEV::supported_family_base_flow(family, TOLVEN),
                 "RUROZE_COMMON_DEV::supported_family_base_flow(family, \"tolven\")");
    // The description is freed on return, which is fine because the names are stored as strings of
    // their own.
    const std::unique_ptr<NPCF_INFO> pcf_info(
        NPCF_DATA_SERVER::zorvane_get_npcf_info(family + "_family", false, false, true));
    RUROZE_CHECK(pcf_info != nullptr, "pcf_info != NULL");
    RUROZE_COMMENTS names(BITS);
    uint32_t fields = 0;
    // The descriptor's block of the description is its group of parameters: each a field, numbered by
    // its kind and holding its first bit.
    for (const auto& field : pcf_info->get_device_info()->get_parameters()) {
        if (field.get_group() != npcf_group::MAIN_DESCR) continue;
        ++fields;
        // The number indexes the name table below, so its range has to be checked first.
        RUROZE_CHECK(field.get_length() > 0 && field.get_number() < npcf_ob::TYPE_COUNT,
                     "field.get_length() > 0 && field.get_number() < npcf_ob::TYPE_COUNT");
        const uint32_t bit = field.get_const_value(0);
        // Two fields that start at the same bit are refused, so one can't silently overwrite the
        // other's name.
        RUROZE_CHECK(names.inside(bit) && names.at(bit, "").empty(), "comments[(*ob_iter)->get_bit_index()].empty()");
        const std::string_view name = NPCF_OB_DATA_TYPE_NAMES[field.get_number()];
        // The slot tables are left unnamed because the descriptor can move them; a label set here
        // would make the later check for an empty entry fail.
        if (name != PROVIDED_SLOT_TABLE && name != USED_SLOT_TABLE) names.rename(bit, std::string(name), "");
    }
    // A description with no main descriptor fields is an error, not an empty result.
    RUROZE_CHECK(fields > 0, "iter != block_list->end()");
    return names.release();
}

// The data must hold a full 4K block, since the view is made with that size whatever the caller
// passes. The returned array belongs to the caller.
std::string* ruroze_main_descriptor_names(const unsigned char* data, const std::string& family) {
    RUROZE_CHECK(family.size() > 0, "family.size() > 0");
    RUROZE_CHECKF(RUROZE_COMMON_DEV::supported_family_base_flow(family, TOLVEN), "Unsupported family %s",
                  family.c_str());
    // Takes over the array released by the first step, so the same strings are rewritten in place.
    RUROZE_COMMENTS names(RUROZE_BITSTREAM_FORMAT::get_pcf_main_descriptor(family), BITS);
    const RUROZE_BYTE_VIEW view(data, _4K_SIZE_, "main descriptor");
    SLOT_OFFSETS slots;
    for (uint32_t bit = 0; bit < BITS; ++bit) {
        // Unnamed bits are passed over, so the data is read only where the description starts a
        // field.
        if (!names.get()[bit].empty()) decode_field(names, bit, view, slots);
    }
    place_slot_tables(names, slots);
    return names.release();
}
