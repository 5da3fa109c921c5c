/*
 * Packs the tile and interface-bus die records of a device into a compatibility ID with a matching
 * mask, and turns salto codes, types and packed values into readable names. The records are the
 * shared state: get_uib_die_info() fills the bus dies from the part database, and
 * assign_die_info() then copies whatever the records hold, so they must be complete before it
 * runs. Codes are put in upper case before they are looked up in the salto tables. Part queries
 * leave their output alone when the part is empty or unknown, or refuse an empty name, while an
 * unknown salto code is a failure.
 */
#include "pgm/ruroze/frame/unit_prologue.h"

#include <memory>

#include "host/common/pgm_common.h"
#include "host/device/pgmdev.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/dev_tables.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

uint32_t ruroze_uib_mask();

namespace {

// Compatibility layout: tile slot (x, y) takes ten bits from x * 32 + y * 10; the interface-bus dies
// (0,0), (0,1) and (1,0) nine bits each from bit 64; die (1,1) is split over the four gaps.
constexpr uint32_t SALTO_BITS = 10;
// Three tiles take 30 of a column's 32 bits. Column 0 fills bits 0 to 29 and column 1 bits 32 to
// 61, which leaves 30, 31, 62 and 63 for pieces of the last bus die.
constexpr uint32_t SALTO_COLUMN_BITS = 32;
constexpr uint32_t UIB_BITS = 9;
constexpr uint32_t UIB_FIRST_BIT = 64;

// One run of bits moved from a die value to the ID. The piece {7, 30, 2} puts value bits 7 and 8
// into ID bits 30 and 31. The sizes of all pieces must add up to UIB_BITS (2 + 3 + 2 + 2 = 9), or
// part of the die is lost.
struct UIB_PIECE {
    uint32_t value_bit;
    uint32_t array_bit;
    uint32_t size;
};
// Die (1,1): type, manufacturer, revision, density, in the order they are written.
constexpr UIB_PIECE LAST_UIB_PIECES[] = {{0, 91, 2}, {4, 93, 3}, {7, 30, 2}, {2, 62, 2}};

constexpr uint32_t HBM_MFG_AB = 1;
constexpr uint32_t HBM_MFG_JK = 0;
constexpr uint32_t UIB_TYPE_HBM = 1;
constexpr uint32_t UIB_TYPE_ASIC = 2;
// Follows the rule used for HBM dies, type * 10 + revision: type 2 with revision 0 gives 20.
constexpr uint32_t UIB_ASIC_VARIANT = 20;

std::string upper(std::string text) {
    stl_toupper(text);
    return text;
}

// Value and mask go to the same positions, so that each mask bit stays lined up with the ID bit it
// belongs to.
void copy_both(RUROZE_DIE_INFO& info, uint32_t value, uint32_t mask, uint32_t value_bit, uint32_t array_bit,
               uint32_t size) {
    RUROZE_COMMON::copy_bits(value, value_bit, info.compat_id, array_bit, size);
    RUROZE_COMMON::copy_bits(mask, value_bit, info.compat_id_mask, array_bit, size);
}

// Builds the enum's name from the coordinates, so (1, 0) becomes UIB_10. The limit of 2 keeps both
// to one digit, and the range check rejects a name that resolves to some other die location.
DEV_DIE_LOCATION_ENUM uib_location(uint32_t x, uint32_t y) {
    RUROZE_CHECK(x < 2 && y < 2, "x < 2 && y < 2");
    const std::string name = "UIB_" + std::to_string(x) + std::to_string(y);
    const auto location = dstr_get_dev_die_location_enum_by_string(name);
    RUROZE_CHECKF(location >= DEV_DIE_LOCATION_UIB_00 && location <= DEV_DIE_LOCATION_UIB_11,
                  "Invalid UIB die location %s", name.c_str());
    return location;
}

// Density and manufacturer by HBM code; false for a code outside the set.
bool hbm_code_fields(const std::string& code, uint32_t& density, uint32_t& mfg_id) {
    struct ROW {
        const char* code;
        uint32_t density;
        uint32_t mfg_id;
    };
    static constexpr ROW ROWS[] = {{"A", 0, HBM_MFG_AB}, {"B", 0, HBM_MFG_AB}, {"C", 1, HBM_MFG_AB},
                                   {"J", 0, HBM_MFG_JK}, {"K", 0, HBM_MFG_JK}, {"L", 1, HBM_MFG_JK}};
    for (const auto& row : ROWS)
        if (PGM_COMMON::compare_string(code, row.code, false)) {
            density = row.density;
            mfg_id = row.mfg_id;
            return true;
        }
    return false;
}

}  // namespace

// Gives the place where the record for slot (x, y) is to be read. A device without a map, or a
// slot without an entry, maps to itself. If a slot has several entries, the first one wins.
void RUROZE_COMMON_DEV::get_salto_dev_location(const std::string& device_pcf, uint32_t x, uint32_t y, uint32_t& new_x,
                                               uint32_t& new_y, bool verbose) {
    RUROZE_CHECK(!device_pcf.empty(), "device_pcf.size()");
    RUROZE_CHECK(x < 256 && y < 256, "x < 256 && y < 256");
    // Set before the lookup, because both the early return and a loop without a match leave the
    // result at these values.
    new_x = x;
    new_y = y;
    const auto i = M_RUROZE_SALTO_DEV_LOCATION_MAP.find(upper(device_pcf));
    if (i == M_RUROZE_SALTO_DEV_LOCATION_MAP.end()) return;
    for (const auto& entry : i->second) {
        if (entry.from_x != x || entry.from_y != y) continue;
        new_x = entry.to_x;
        new_y = entry.to_y;
        if (verbose && RUROZE_SETTING_MGR::is_standalone_exe())
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                      "Remap salto DEV location x%dy%d to x%dy%d", x, y, new_x, new_y);
        return;
    }
}

// Fills compat_id and compat_id_mask from the die records. The bits written run from 0 to 95, with
// no position used twice.
void RUROZE_COMMON_DEV::assign_tolven_die_info(const std::string& device_pcf, RUROZE_DIE_INFO* info, bool verbose) {
    RUROZE_CHECK(device_pcf.size(), "device_pcf.size()");
    RUROZE_CHECK(info != nullptr, "info != NULL");
    {
        const RUROZE_TOLVEN_DIE_INFO reference;
        info->check_integrity(reference);
    }
    for (uint32_t x = 0; x < info->MAX_SALTO_X; ++x) {
        for (uint32_t y = 0; y < info->MAX_SALTO_Y; ++y) {
            uint32_t from_x = 0, from_y = 0;
            // The slot (x, y) fixes the position in the ID, while the remapped place only selects
            // the record. If (0, 1) maps to (1, 0), bits 10 to 19 receive the tile stored at
            // salto_die[1][0].
            get_salto_dev_location(device_pcf, x, y, from_x, from_y, verbose);
            // The slot limits protect the layout: a fourth tile in column 0 would start at bit 30,
            // inside the last bus die's revision, and a third column at bit 64, on the first bus
            // die. The other two limits guard the array against a bad map entry.
            RUROZE_CHECKF(x < 2 && y < 3 && from_x < info->MAX_SALTO_X && from_y < info->MAX_SALTO_Y,
                          "assign_tolven_die_info() invalid x%dy%d location", x, y);
            const auto& tile = info->salto_die[from_x][from_y];
            copy_both(*info, tile.get_value(), tile.mask, 0, x * SALTO_COLUMN_BITS + y * SALTO_BITS, SALTO_BITS);
        }
    }
    // These three dies are stored in one piece each, at bits 64 to 72, 73 to 81 and 82 to 90.
    // Their order here decides their place in the ID.
    const uint32_t whole[][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
        const auto& die = info->uib_die[whole[k][0]][whole[k][1]];
        copy_both(*info, die.get_value(), die.mask, 0, UIB_FIRST_BIT + k * UIB_BITS, UIB_BITS);
    }
    // Only five bits remain from 91 to 95, too few for nine, so this die also uses the two spare
    // bits of each tile column.
    const auto& last = info->uib_die[1][1];
    const uint32_t value = last.get_value();
    for (const auto& piece : LAST_UIB_PIECES)
        copy_both(*info, value, last.mask, piece.value_bit, piece.array_bit, piece.size);
}

void RUROZE_COMMON_DEV::assign_die_info(const std::string& device_pcf, RUROZE_DIE_INFO* info, bool verbose) {
    RUROZE_CHECK(device_pcf.size(), "device_pcf.size()");
    RUROZE_CHECK(info != nullptr, "info != NULL");
    // The bit layout below holds for this kind of record alone, so any other name is refused
    // before a bit is written.
    RUROZE_CHECKF(info->NAME == "TOLVEN", "Unsupported RUROZE_DIE_INFO for \"%s\"", info->NAME.c_str());
    assign_tolven_die_info(device_pcf, info, verbose);
}

// Looks up a salto code regardless of its case. The part name serves only to make the failure
// message more exact and may be empty.
void RUROZE_COMMON_DEV::get_die_info(const std::string& code, uint32_t& type, uint32_t& fbgen_type, uint32_t& variant,
                                     uint32_t& mask, const std::string& part_name) {
    const auto i = M_RUROZE_SALTO_INFO_MAP.find(upper(code));
    if (i == M_RUROZE_SALTO_INFO_MAP.end()) {
        if (part_name.empty()) RUROZE_FAILF("Salto type %s is not supported", code.c_str());
        RUROZE_FAILF("Part %s has unsupported salto type %s", part_name.c_str(), code.c_str());
    }
    // Both range checks come before the first output is written, so a failure leaves the caller's
    // variables unchanged.
    RUROZE_CHECK(i->second.type <= 0xFFFF, "type <= 0xFFFF");
    RUROZE_CHECK(i->second.fbgen_type <= 0xFFFF, "fbgen_type <= 0xFFFF");
    type = i->second.type;
    fbgen_type = i->second.fbgen_type;
    variant = i->second.variant;
    mask = i->second.get_mask();
}

// Type 0 stands for no die and is accepted only with revision 0. For other types an exact table
// row is preferred; otherwise a name is made up from the first row of the same type.
std::string RUROZE_COMMON_DEV::get_salto_name(uint32_t type, uint32_t rev) {
    RUROZE_CHECK(rev < 16, "rev < 16");
    if (type == 0) {
        RUROZE_CHECK(rev == 0, "rev == 0");
        return "NULL";
    }
    // The last decimal digit of a variant is its revision, so revisions 10 to 15 never match here
    // and go on to the second search.
    for (const auto& [code, row] : M_RUROZE_SALTO_INFO_MAP)
        if (row.type == type && row.variant % 10 == rev) return code + "/" + dstr_get_user_string(row.die_type);
    std::string name;
    for (const auto& [code, row] : M_RUROZE_SALTO_INFO_MAP) {
        if (row.type != type) continue;
        name = code;
        // The code's last letter is the revision, counted from A: revision 2 turns a code ending
        // in A into one ending in C.
        name.back() = char('A' + rev);
        name += "/" + row.variant_name;
        break;
    }
    // An empty name means that no row has this type.
    RUROZE_CHECK(name.size(), "name.size()");
    return name;
}

// Splits a packed tile value into four bits of type, two of pof id and four of revision. 0x095
// gives type 5, pof id 1 and revision 2. Higher bits are ignored here, and a type absent from the
// table fails in get_salto_name().
std::string RUROZE_COMMON_DEV::get_salto_name_info(uint32_t value) {
    const uint32_t type = value & 0xF, pof_id = (value >> 4) & 0x3, revision = (value >> 6) & 0xF;
    char text[256];
    snprintf(text, sizeof(text), "type: %s, pof id: %d, rev id: %d", get_salto_name(type, revision).c_str(), pof_id,
             revision);
    return text;
}

std::string RUROZE_COMMON_DEV::get_salto_mask_info(uint32_t value) {
    // With the value held to ten bits, the revision below needs no mask of its own after the
    // shift.
    RUROZE_CHECK(value <= 0x3FF, "value <= 0x3FF");
    char text[128];
    snprintf(text, sizeof(text), "mask: 0x%03X (4bits-type: %X, 2bits-pof-id: %X, 4bits-rev-id: %X", value, value & 0xF,
             (value >> 4) & 0x3, value >> 6);
    return text;
}

std::string RUROZE_COMMON_DEV::get_salto_name_from_internal_name(const std::string& code) {
    const std::string key = upper(code);
    const auto i = M_RUROZE_SALTO_INFO_MAP.find(key);
    RUROZE_CHECKF(i != M_RUROZE_SALTO_INFO_MAP.end(), "Unknown internal name %s", key.c_str());
    return dstr_get_user_string(i->second.die_type);
}

// Describes a tile record by its variant, from which it rebuilds the internal code. A record whose
// packed value is zero is reported as NULL without a table lookup.
std::string RUROZE_COMMON_DEV::get_salto_name_info(const RUROZE_SALTO_DIE_INFO& info, bool verbose) {
    if (info.get_value() == 0) return "NULL";
    // The code's letter is the same for every kind.
    std::string code(1, char(std::tolower(M_RUROZE_SALTO_INFO_MAP.begin()->first[0])));
    // The tens of the variant are the code's number and the last digit its letter: variant 12
    // gives 1C after the leading letter. The lower-case first letter does no harm, as the lookup
    // turns the code to upper case.
    code += std::to_string(info.variant / 10) + char('A' + info.variant % 10);
    std::string name = get_salto_name_from_internal_name(code);
    if (!verbose) return name;
    char text[256];
    snprintf(text, sizeof(text), "%s (%s, type: %d, pof id: %d, rev: %d)", name.c_str(), code.c_str(), info.type,
             info.pof_id, info.revision);
    return text;
}

// Fills a record for each interface-bus location of a part. An empty or unknown part returns
// before the null check, so info may be null in those cases.
void RUROZE_COMMON_DEV::get_uib_die_info(const std::string& part_name, RUROZE_DIE_INFO* info) {
    if (part_name.empty()) return;
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(part_name);
    if (!ruroze_known_part(part)) return;
    RUROZE_CHECK(info != nullptr, "info != NULL");
    RUROZE_CHECK(info->MAX_UIB_X > 0 && info->MAX_UIB_Y > 0, "info->MAX_UIB_X > 0 && info->MAX_UIB_Y > 0");
    for (uint32_t x = 0; x < info->MAX_UIB_X; ++x) {
        for (uint32_t y = 0; y < info->MAX_UIB_Y; ++y) {
            const DEV_DIE_TYPE_ENUM die = DEV_PART_MANAGER::get_device_die_type_of(part, uib_location(x, y));
            auto& record = info->uib_die[x][y];
            // The mask is set for empty locations too, not just for those with a die.
            record.mask = ruroze_uib_mask();
            if (die == DEV_DIE_TYPE_UIB_HBM_REVA || die == DEV_DIE_TYPE_UIB_HBM_REVB) {
                const std::string code = DEV_PART_MANAGER::get_hbm_code_of(part);
                // Without a code the density and manufacturer keep what the record already held;
                // this earns a warning in the standalone program but is no failure.
                if (code.empty()) {
                    if (RUROZE_SETTING_MGR::is_standalone_exe())
                        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                                  "Part %s has HBM die of UIB_HBM_REVA, but its HBM code is empty",
                                                  part_name.c_str());
                } else if (!hbm_code_fields(code, record.density, record.mfg_id)) {
                    RUROZE_FAILF(
                        "Part %s has HBM die of UIB_HBM_REVA, expects HBM code to be empty, A, B, C, J, K, L "
                        "but found \"%s\"",
                        part_name.c_str(), code.c_str());
                }
                record.type = UIB_TYPE_HBM;
                record.revision = die == DEV_DIE_TYPE_UIB_HBM_REVA ? 0 : 1;
                // Type 1 gives variant 10 for REVA and 11 for REVB.
                record.variant_code = record.type * 10 + record.revision;
            } else if (die == DEV_DIE_TYPE_UIB_ASIC) {
                record.type = UIB_TYPE_ASIC;
                record.mfg_id = 0;
                record.revision = 0;
                record.variant_code = UIB_ASIC_VARIANT;
            } else {
                // Any die type not handled above fails here. For an empty location just the mask
                // and variant code are written, so the other fields depend on the record the
                // caller passed in.
                RUROZE_CHECK(die == DEV_DIE_TYPE_NULL, "die == DEV_DIE_TYPE_NULL");
                record.variant_code = 0;
            }
        }
    }
}

// Collects the variant flags of a part. The list must be empty on entry, and for an unknown part
// it stays so.
void RUROZE_COMMON_DEV::get_dev_part_info(const std::string& part_name, RUROZE_SOF_BASIC_INFO& info) {
    RUROZE_CHECK(!part_name.empty(), "!part_name.empty()");
    RUROZE_CHECK(info.family_variant.size() == 0, "info.family_variant.size() == 0");
    const DEV_PART_ENUM part = dstr_get_dev_part_enum_by_string(part_name);
    if (!ruroze_known_part(part)) return;
    auto& flags = info.family_variant;
    if (DEV_PART_MANAGER::get_device_resource_count_of(part, DEV_RESOURCE_HPS) > 0) flags.push_back("PART_IS_SOC");
    if (DEV_PART_MANAGER::get_family_variant_of(part) == DEV_FAMILY_VARIANT_UIB) flags.push_back("PART_HAS_UIB");
    // Needed only for the limits of the location loops, which stop at the first ASIC die.
    const RUROZE_TOLVEN_DIE_INFO shape;
    bool asic = false;
    for (uint32_t x = 0; x < shape.MAX_UIB_X && !asic; ++x)
        for (uint32_t y = 0; y < shape.MAX_UIB_Y && !asic; ++y)
            asic = DEV_PART_MANAGER::get_device_die_type_of(part, uib_location(x, y)) == DEV_DIE_TYPE_UIB_ASIC;
    if (asic) flags.push_back("PART_HAS_UIB_ASIC");
    const DEV_DIE_TYPE_ENUM main_die = DEV_PART_MANAGER::get_device_die_type_of(part, DEV_DIE_LOCATION_MAIN);
    // The ASIC flag can only be the last one at this point, so looking at the end of the list is
    // enough. A part with an ASIC die gets neither HBM flag; a new flag pushed in between would
    // break this test.
    if (flags.empty() || flags.back() != "PART_HAS_UIB_ASIC") {
        if (main_die == DEV_DIE_TYPE_KX4_HBM_REVA) flags.push_back("KX4_PART_HAS_UIB_HBM_REVA");
        if (main_die == DEV_DIE_TYPE_KX4_HBM_REVB) flags.push_back("KX4_PART_HAS_UIB_HBM_REVB");
    }
    if (main_die == DEV_DIE_TYPE_RQ6_REVA) flags.push_back("RQ6_REVA");
}
