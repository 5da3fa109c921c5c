#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/device/dev_tables.h"

#include "h/ruroze_cnt_table.h"
#include "h/salto_tiles.h"
#include "host/device/pgmdev.h"
#include "host/settings/cfg.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"

namespace {

// Masks of a packed tile value without its programming-object bits, and of an interface-bus die.
constexpr int DEFAULT_SALTO_MASK = 0x3CF;
constexpr int DEFAULT_UIB_MASK = 511;
constexpr uint32_t SALTO_MASK_BITS = 0x3FF;

std::map<std::string, RUROZE_SALTO_INFO> make_salto_map() {
    std::map<std::string, RUROZE_SALTO_INFO> map;
    for (const auto& row : SALTO_TILE_TABLE)
        map.emplace(row.code, RUROZE_SALTO_INFO{row.type, row.fbgen_type, salto_tile_variant(row.code),
                                                row.variant_name, row.die_type});
    return map;
}

std::vector<std::string> texts(std::span<const std::string_view> list) {
    return {list.begin(), list.end()};
}

std::map<std::string, std::vector<RUROZE_CNT_INFO>> make_cnt_map() {
    std::map<std::string, std::vector<RUROZE_CNT_INFO>> map;
    for (const auto& family : RUROZE_FAMILY_CNT_TABLE) {
        auto& kinds = map[std::string(family.family)];
        for (const auto& kind : family.kinds)
            kinds.emplace_back(std::string(kind.key), texts(kind.data), texts(kind.type));
    }
    return map;
}

// time << 8 | count.
constexpr uint32_t seu(uint32_t time, uint32_t count) {
    return time << 8 | count;
}

const std::vector<RUROZE_SALTO_DEV_LOCATION> SWAPPED_TILE_ROWS = {
    {0, 1, 0, 2}, {0, 2, 0, 1}, {1, 1, 1, 2}, {1, 2, 1, 1}};

std::vector<RUROZE_FIRMWARE_INFO> tolven_firmware(bool with_dib, uint32_t io_kb) {
    std::vector<RUROZE_FIRMWARE_INFO> list = {
        {"LSM", FBGEN_KX_LSM_FW_TYPE, 16},
        {"AIB", FBGEN_KX_AIB_FW_TYPE, 32},
        {"SALTO", FBGEN_KX_SALTO_FW_TYPE, 32},
        {"SALTO_CAL", FBGEN_KX_SALTO_CAL_FW_TYPE, 32},
        {"SALTO3_SPICO", FBGEN_KX_SALTO3_SPICO_FW_TYPE, 32},
        {"SALTO3_SERDES", FBGEN_KX_SALTO3_SERDES_FW_TYPE, 32},
        {"IO", FBGEN_KX_IO_FW_TYPE, io_kb},
        {"UIB", FBGEN_KX_UIB_FW_TYPE, 128},
    };
    if (with_dib) list.push_back({"DIB", FBGEN_KX_DIB_FW_TYPE, 64});
    return list;
}

}  // namespace

uint32_t RUROZE_SALTO_INFO::get_mask() const {
    const int general = cfg_get_int_value("RUROZE_COMPAT_ID_SALTO_MASK", DEFAULT_SALTO_MASK);
    std::string key = "RUROZE_COMPAT_ID_SALTO_" + dstr_get_user_string(die_type) + "_MASK";
    stl_toupper(key);
    return uint32_t(cfg_get_int_value(key, general)) & SALTO_MASK_BITS;
}

bool ruroze_known_part(DEV_PART_ENUM part) {
    return part != DEV_PART_INVALID && part != DEV_PART_GENERIC && part < DEV_PART_MAX;
}

uint32_t ruroze_uib_mask() {
    return uint32_t(cfg_get_int_value("RUROZE_COMPAT_ID_UIB_MASK", DEFAULT_UIB_MASK));
}

RUROZE_CNT_SOF_CNT_DATA_NAME::RUROZE_CNT_SOF_CNT_DATA_NAME(std::string cnt_name, std::string data_name,
                                                           const std::vector<std::string>& variants)
    : cnt_name(std::move(cnt_name)), data_name(std::move(data_name)) {
    RUROZE_CHECK((variants.size() % 3) == 0, "(family_variant.size() % 3) == 0");
    for (size_t i = 0; i < variants.size(); i += 3) {
        RUROZE_CHECK(variants[i].size(), "family_variant[i].size()");
        RUROZE_CHECK(variants[i + 1].size(), "family_variant[i+1].size()");
        RUROZE_CHECK(variants[i + 2].size(), "family_variant[i+2].size()");
        family_variant.insert_or_assign(variants[i], RUROZE_CNT_SOF_CNT_DATA_NAME(variants[i + 1], variants[i + 2]));
    }
}

const std::map<std::string, std::string> M_RUROZE_SUPPORTED_FAMILY_MAP = {{"tolven", "tolven"},
                                                                          {"riverstone", "tolven"}};
const std::map<std::string, FBGEN_KX_FAMILY_FORMAT> M_RUROZE_FBGEN_FAMILY_MAP = {
    {"tolven", FBGEN_KX_FAMILY_TOLVEN}, {"riverstone", FBGEN_KX_FAMILY_RIVERSTONE}};
const std::map<std::string, uint32_t> RUROZE_SECTION_NAME_TO_PGMIO_DATA_TYPE_MAP = {
    {"CMF", 2},  {"IO", 3},   {"CORE", 4}, {"PR", 5},    {"ASIC", 6},
    {"HPIO", 7}, {"DCIO", 8}, {"HPS", 9},  {"TEST", 10}, {"CERT", 11}};
const std::map<std::string, RUROZE_SALTO_INFO> M_RUROZE_SALTO_INFO_MAP = make_salto_map();
const std::map<std::string, std::vector<RUROZE_SALTO_DEV_LOCATION>> M_RUROZE_SALTO_DEV_LOCATION_MAP = {
    {"KX2", SWAPPED_TILE_ROWS}, {"KX4", SWAPPED_TILE_ROWS}, {"KX6_4", SWAPPED_TILE_ROWS}};
std::map<std::string, DEVICE_PCF_JTAG_INFO> M_DEVICE_PCF_JTAG_INFO_MAP;
std::map<DEV_DEVICE_ENUM, DEVICE_ENUM_JTAG_INFO> M_DEVICE_ENUM_JTAG_INFO_MAP;
std::map<std::string, DEVICE_ENUM_JTAG_INFO> M_DEVICE_PART_JTAG_INFO_MAP;
const std::map<std::string, std::vector<RUROZE_CNT_INFO>> M_RUROZE_FAMILY_CNT_INFO = make_cnt_map();
const std::map<std::string, RUROZE_CNT_SOF_CNT_DATA_NAME> M_RUROZE_CNT_SOF_NAME_MAP = {
    {"sector+cram", {"core", "cram"}},        {"sector+eram", {"core", "eram"}},
    {"sector+bbus", {"core", "beadbus"}},     {"sector+cram_hipi", {"core", "hipi"}},
    {"sector+regscan", {"core", "regscan"}},  {"aib+aib_csr", {"aib", "cff"}},
    {"aib+salto_csr", {"hssi", "cff"}},       {"aib+hip_krmm", {"hssi", "krmm"}},
    {"aib+ehip_krmm", {"hssi", "krmm"}},      {"aib+krmm2", {"hssi", "krmm2"}},
    {"aib+aibaux_refclk", {"hssi", "krmm2"}}, {"io+io_csr", {"io", "cff", {"riverstone", "pio", "cff"}}},
    {"uib+uib_csr", {"uib", "cff"}},          {"uib+uib_bbus", {"uib", "beadbus"}},
    {"dib+dib_bbus", {"dib", "beadbus"}},     {"esram+esram_bbus", {"esram", "beadbus"}},
};
const std::map<std::string, uint32_t> M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP = {
    {"kx0", seu(450000, 1)}, {"kx1", seu(450000, 2)},     {"kx2", seu(450000, 4)},        {"kx4", seu(450000, 6)},
    {"kx5", seu(450000, 8)}, {"kx5revb", seu(450000, 8)}, {"kx6_4", seu(450000, 6)},      {"kx7", seu(450000, 10)},
    {"rq6", seu(540000, 5)}, {"tolven", seu(450000, 2)},  {"riverstone", seu(540000, 2)},
};
const std::map<std::string, std::vector<RUROZE_FIRMWARE_INFO>> M_RUROZE_SUPPORTED_FIRMWARE_MAP = {
    {"tolven", tolven_firmware(true, 96)}, {"riverstone", tolven_firmware(false, 120)}};
