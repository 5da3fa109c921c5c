#pragma once

#include <array>
#include <span>
#include <string_view>

// The CNT kinds of each family, in layout order: the data items that sectors of a kind receive and
// the kind's sector type names, indexed by a sector's type number. The library's device database and
// the sample devices both read this table.
struct RUROZE_CNT_ROW {
    std::string_view key;
    std::span<const std::string_view> data;
    std::span<const std::string_view> type;
};

struct RUROZE_FAMILY_CNT_ROW {
    std::string_view family;
    std::span<const RUROZE_CNT_ROW> kinds;
};

namespace ruroze_cnt_table {
inline constexpr std::string_view SECTOR_DATA[] = {"CRAM", "ERAM", "BBUS", "CRAM_HIPI", "REGSCAN"};
inline constexpr std::string_view AIB_DATA[] = {"AIB_CSR",   "SALTO_CSR", "HIP_KRMM",
                                                "EHIP_KRMM", "KRMM2",     "AIBAUX_REFCLK"};
inline constexpr std::string_view IO_DATA[] = {"IO_CSR"};
inline constexpr std::string_view UIB_DATA[] = {"UIB_CSR", "UIB_BBUS"};
inline constexpr std::string_view DIB_DATA[] = {"DIB_BBUS"};
inline constexpr std::string_view ESRAM_DATA[] = {"ESRAM_BBUS"};

inline constexpr std::string_view TOLVEN_SECTOR_TYPES[] = {
    "dummy", "cl", "f1", "f6", "fc", "ir",     "jl",     "kl",     "kr",     "lr",     "mi",     "pl", "pr",
    "rl",    "yl", "g1", "pb", "ll", "f6_top", "lr_top", "rl_top", "ir_top", "jl_top", "f1_top", "ip", "mp"};
inline constexpr std::string_view RIVERSTONE_SECTOR_TYPES[] = {"dummy", "fs", "apls", "afs", "pls", "vpls", "vfs"};
inline constexpr std::string_view FIVE_TYPES[] = {"1", "2", "3", "4", "5"};
inline constexpr std::string_view THREE_TYPES[] = {"1", "2", "3"};
inline constexpr std::string_view ONE_TYPE[] = {"1"};

inline constexpr RUROZE_CNT_ROW TOLVEN[] = {
    {"SECTOR", SECTOR_DATA, TOLVEN_SECTOR_TYPES},
    {"AIB", AIB_DATA, FIVE_TYPES},
    {"IO", IO_DATA, THREE_TYPES},
    {"UIB", UIB_DATA, THREE_TYPES},
    {"DIB", DIB_DATA, ONE_TYPE},
};
inline constexpr RUROZE_CNT_ROW RIVERSTONE[] = {
    {"SECTOR", SECTOR_DATA, RIVERSTONE_SECTOR_TYPES},
    {"AIB", AIB_DATA, FIVE_TYPES},
    {"IO", IO_DATA, THREE_TYPES},
    {"UIB", UIB_DATA, THREE_TYPES},
    {"ESRAM", ESRAM_DATA, ONE_TYPE},
};
}  // namespace ruroze_cnt_table

inline constexpr RUROZE_FAMILY_CNT_ROW RUROZE_FAMILY_CNT_TABLE[] = {
    {"tolven", ruroze_cnt_table::TOLVEN},
    {"riverstone", ruroze_cnt_table::RIVERSTONE},
};
