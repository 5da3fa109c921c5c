#pragma once

#include <array>
#include <cstdint>

#include "host/device/dev_types.h"

// The transceiver tile chips: part code, the library's tile type and generator type, the kind's name
// and the host's die type with its display text. Library, host and sample devices all read this one
// table. Codes are a letter, four digits and a revision letter; the table is in code order.
struct SALTO_TILE_ROW {
    const char* code;
    uint32_t type;
    uint32_t fbgen_type;
    const char* variant_name;
    DEV_DIE_TYPE_ENUM die_type;
    const char* die_name;
};

// clang-format off
inline constexpr std::array<SALTO_TILE_ROW, 14> SALTO_TILE_TABLE = {{
    {"T1100A", 1, 1, "salto1",  DEV_DIE_TYPE_T1100A, "salto1_reva"},
    {"T1100B", 1, 1, "salto1",  DEV_DIE_TYPE_T1100B, "salto1_revb"},
    {"T1100C", 1, 1, "salto1",  DEV_DIE_TYPE_T1100C, "salto1_revc"},
    {"T2100A", 4, 3, "salto2e", DEV_DIE_TYPE_T2100A, "salto2e_reva"},
    {"T2100B", 4, 3, "salto2e", DEV_DIE_TYPE_T2100B, "salto2e_revb"},
    {"T2100C", 4, 3, "salto2e", DEV_DIE_TYPE_T2100C, "salto2e_revc"},
    {"T2200A", 3, 2, "salto2p", DEV_DIE_TYPE_T2200A, "salto2p_reva"},
    {"T2200B", 3, 2, "salto2p", DEV_DIE_TYPE_T2200B, "salto2p_revb"},
    {"T2200C", 3, 2, "salto2p", DEV_DIE_TYPE_T2200C, "salto2p_revc"},
    {"T3100A", 5, 4, "salto3",  DEV_DIE_TYPE_T3100A, "salto3_reva"},
    {"T3100B", 5, 4, "salto3",  DEV_DIE_TYPE_T3100B, "salto3_revb"},
    {"T3100C", 5, 4, "salto3",  DEV_DIE_TYPE_T3100C, "salto3_revc"},
    {"T4100A", 7, 5, "vorl",    DEV_DIE_TYPE_T4100A, "vorl_reva"},
    {"T5100A", 9, 0, "quib",    DEV_DIE_TYPE_T5100A, "quib_reva"},
}};
// clang-format on

// The part number of a code: its four digits times 10 plus the revision index (A 0, B 1, C 2).
constexpr uint32_t salto_tile_variant(const char* code) {
    uint32_t digits = 0;
    for (int i = 1; i <= 4; ++i) digits = digits * 10 + uint32_t(code[i] - '0');
    return digits * 10 + uint32_t(code[5] - 'A');
}
