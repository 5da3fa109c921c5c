#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The fields of the main descriptor (the generator's block "KX_MAIN_DESCR"): kind number, name, first
// bit and width in bits. Bit n is bit n % 8 of byte n / 8. This one table feeds the family
// descriptions of the sample devices (from which the generator answers field positions) and the
// names of NPCF_OB_DATA_TYPE_NAMES. Positions that the library reads or patches directly are fixed, and
// its readers name them after this table (byte_of); every other field lies in the gaps below the
// pause-point table.
struct NPCF_OB_FIELD {
    uint32_t type;
    std::string_view name;
    uint32_t bit;
    uint32_t width;
};

namespace npcf_ob {
constexpr uint32_t B(uint32_t byte, uint32_t bit = 0) {
    return byte * 8 + bit;
}
constexpr uint32_t MAIN_DESCR_MAGIC = 0x97566593;
constexpr uint32_t MAIN_DESCR_VERSION = 1;
constexpr uint32_t TYPE_COUNT = 512;  // kind numbers lie below this

inline constexpr NPCF_OB_FIELD FIELDS[] = {
    {300, "MAGIC_NUMBER", B(0x00), 32},
    {301, "VERSION", B(0x04), 32},
    {304, "SECTION_SIZE", B(0x08), 32},
    {305, "SECTION_TYPE", B(0x0C), 32},
    {307, "CMF_VERSION", B(0x20), 32},
    {308, "DATA_STRUCTURE_HASH", B(0x24), 32},
    {309, "SECTION_MODE_FLAGS_HASH_MODE", B(0x28), 2},
    {310, "SECTION_MODE_FLAGS_TEST_MODE", B(0x28, 2), 1},
    {311, "SECTION_MODE_FLAGS_DEVICE_TYPE", B(0x2B), 8},
    {312, "CMF_BUILD_NUMBER", B(0x2C), 32},
    {313, "FIRMWARE_FILE_HASH", B(0x30), 32},
    {314, "TOOL_VERSION", B(0x34), 32},
    {315, "TOOL_BUILD_NUMBER", B(0x38), 32},
    {393, "SECTION_HASH", B(0x3C), 32},
    {316, "JTAGID_VALUE", B(0x40), 32},
    {317, "JTAGID_MASK", B(0x44), 32},
    {320, "COMPATIBLE_ID0_VALUE", B(0x48), 32},
    {321, "COMPATIBLE_ID0_MASK", B(0x4C), 32},
    {322, "COMPATIBLE_ID1_VALUE", B(0x50), 32},
    {323, "COMPATIBLE_ID1_MASK", B(0x54), 32},
    {324, "COMPATIBLE_ID2_VALUE", B(0x58), 32},
    {325, "COMPATIBLE_ID2_MASK", B(0x5C), 32},
    {329, "OSC_CLK_1_FREQ", B(0x60), 28},
    {334, "AS_CLK", B(0x64), 32},
    {395, "SCRAMBLER_RATIO", B(0x68), 32},
    {438, "NON_AS_DEVICE", B(0x6C), 1},
    {390, "OPN_ENUM", B(0x70), 30},
    {397, "OPN_ENUM_REVISION", B(0x70, 30), 2},
    {396, "OPN_ENUM0", B(0x70, 46), 18},
    {326, "SKIP_CONF_DONE", B(0x74), 1},
    {391, "SOF_CHECKSUM", B(0x78), 32},
    {333, "LSM_FLAGS", B(0x7C), 8},
    {389, "DDR_WIDTH", B(0x7D), 8},
    {386, "ENABLE_FAULT_INJECTION", B(0x7E), 1},
    {387, "ENABLE_FULL_CHIP_OFFLOAD_FIRMWARE", B(0x7F), 1},
    {385, "BITSTREAM_VARIABLES", B(0x80), 32},
    {398, "RSU_MAX_RETRY", B(0x84), 8},
    {439, "FUSE_CANCELLATION_PERMIT", B(0x85), 8},
    {399, "SO_JTAG_DISABLE", B(0x86), 8},
    {400, "SO_SECURE_CLOCK", B(0x87), 8},
    {402, "SO_AES_KEY_UPDATE", B(0x88), 8},
    {409, "SO_VIRTUAL_EFUSE_DISABLE", B(0x89), 8},
    {410, "SO_SECURITY_EFUSE_CRC_ENABLE", B(0x8A), 8},
    {412, "SO_HPS_FPGA_DEBUG_DISABLE", B(0x8B), 8},
    {413, "SO_EFUSE_KEY_DISABLE", B(0x8C), 8},
    {414, "SO_BBRAM_KEY_DISABLE", B(0x8D), 8},
    {328, "USERCODE", B(0x90), 32},
    {339, "PIN_TABLE_OFFSET", B(0x94), 16},
    {341, "POWER_TABLE_OFFSET", B(0x96), 16},
    {424, "ATO_GLOBAL_TAMPER_DETECTION_ENABLE", B(0x98), 8},
    {332, "HPS_FLAGS", B(0x99), 8},
    {426, "ATO_FREQ_TAMPER_DETECT_ENABLE", B(0x9A), 1},
    {306, "CONFIGURATION_IMAGE_TYPE", B(0x9B), 8},
    {340, "PAUSE_POINT_TABLE_OFFSET", B(0x9C), 16},
    {343, "PROVIDED_SLOT_NUMBER", B(0x9E), 16},
    {338, "CONFIGURATION_TABLE_OFFSET", B(0xA0), 16},
    {345, "USED_SLOT_NUMBER", B(0xA2), 16},
    {342, "PROVIDED_SLOT_TABLE_OFFSET", B(0xA4), 16},
    {344, "USED_SLOT_TABLE_OFFSET", B(0xA6), 16},
    {425, "ATO_FREQ_DIFF_TRIGGER_THRESHOLD", B(0xA8), 32},
    {429, "ATO_TEMP_TAMPER_DETECT_ENABLE", B(0xAC), 1},
    {432, "ATO_VCCL_TAMPER_DETECT_ENABLE", B(0xAD), 1},
    {431, "ATO_VCCL_SDM_TAMPER_DETECT_ENABLE", B(0xAE), 1},
    {428, "ATO_TEMP_UPPER_BOUND_VALUE", B(0xB0), 16},
    {427, "ATO_TEMP_LOWER_BOUND_VALUE", B(0xB2), 16},
    {430, "ATO_VOLT_DIFF_TRIGGER_THRESHOLD", B(0xB4), 32},
    {318, "ROUTE_WORD", B(0xBC), 32},
    {319, "FIRST_HASH_BLOCK_DIGEST", B(0xC0), 48 * 8},
    {353, "DESIGN_HASH", B(0xF0), 32 * 8},
    {346, "ENCRYPTION_MODE", B(0x114), 32},
    {347, "ENCRYPTION_KEY_OFFSET", B(0x11C), 32},
    {394, "INTERNAL_DATASTRUCTURE_HASH", B(0x120), 32 * 8},
    {354, "PIN_FUNCTIONS", B(0x140), 32 * 8},
    {355, "POWER_TABLE", B(0x160), 42 * 8},
    {356, "QSPI_TABLE", B(0x190), 208 * 8},
    {357, "PAUSE_POINT_TABLE", B(0x330), (0x400 - 0x330) * 8},
    {358, "PROVIDED_SLOT_TABLE", B(0x400), 0x400 * 8},
    {359, "USED_SLOT_TABLE", B(0x800), 0x400 * 8},
    {348, "KEY_AREA", B(0xC00), (0xFF8 - 0xC00) * 8},
    {360, "SECTION_CRC32", B(0xFFC), 32},
};

// The kind number of a field named in the table, settled at compile time (an unknown name does not
// compile).
consteval uint32_t kind_of(std::string_view name) {
    for (const auto& f : FIELDS) {
        if (f.name == name) return f.type;
    }
    throw "no main-descriptor field of that name";
}

// The first byte of a field named in the table, for the readers that address the descriptor's bytes
// directly: the analyser, the encryption, the hash chain. A field that does not start on a byte does not
// compile.
consteval uint32_t byte_of(std::string_view name) {
    for (const auto& f : FIELDS) {
        if (f.name != name) continue;
        if (f.bit % 8 != 0) throw "a main-descriptor field that does not start on a byte";
        return f.bit / 8;
    }
    throw "no main-descriptor field of that name";
}

constexpr std::array<std::string_view, TYPE_COUNT> make_names() {
    std::array<std::string_view, TYPE_COUNT> names{};
    for (const auto& f : FIELDS) names[f.type] = f.name;
    return names;
}
}  // namespace npcf_ob

// The name of each field kind, indexed by its number; empty for a number that names no field.
inline constexpr std::array<std::string_view, npcf_ob::TYPE_COUNT> NPCF_OB_DATA_TYPE_NAMES = npcf_ob::make_names();
