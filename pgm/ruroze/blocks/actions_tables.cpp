// The QSPI flash table and the power table of the IO main descriptor.

#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/flash_power_format.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"

namespace {

using DEVICE_SETTINGS = PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVICE_SETTINGS;

uint32_t width(PGM_COMMON_XML_ENUM choice) {
    if (choice == PGM_COMMON_XML_ENUM_SINGLE) return qspi_table::WIDTH_SINGLE;
    if (choice == PGM_COMMON_XML_ENUM_DUAL) return qspi_table::WIDTH_DUAL;
    return qspi_table::WIDTH_QUAD;
}

// The twelve words of one device-settings entry, from its attributes by position.
void put_device_settings(unsigned char* words, const DEVICE_SETTINGS& settings) {
    const auto& v = settings.attribute;
    const uint32_t entry[qspi_table::SETTINGS_WORDS] = {
        v.v9,
        v.v7 | (v.v13 << 8) | (v.v19 << 16) | (v.v20 << 24),
        v.v11 | (width(v.v4) << 8) | (width(v.v26) << 12) | (width(v.v5) << 16) | (v.v10 << 24),
        v.v27 | (width(v.v3) << 12) | (width(v.v1) << 16) | (v.v18 << 24),
        v.v2 | (v.v8 << 4),
        v.v21,
        v.v12 | (uint32_t{v.v6} << 31),
        v.v22 | (v.v23 << 8) | (v.v24 << 16) | (v.v25 << 24),
        v.v15,
        v.v14,
        v.v17,
        v.v16,
    };
    for (uint32_t i = 0; i < qspi_table::SETTINGS_WORDS; ++i) put_dword(words + 4 * i, entry[i]);
}

// The device-settings entry that flash i uses; a flash beyond the count has none and maps to 0.
uint32_t flash_map(const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE& table, uint32_t flash) {
    const std::string map_name = "flash" + std::to_string(flash) + "_map";
    const int32_t index = table.get_attribute_index(map_name);
    RUROZE_CHECK(index >= 0 && table.attribute_info.at(static_cast<size_t>(index)).name == map_name,
                 "qspi_table->attribute_info.at(map).name == map_name");
    const std::string& text = table.attribute_info.at(static_cast<size_t>(index)).value;
    if (flash > table.attribute.flash_count_minus_one) {
        RUROZE_CHECKF(text.empty(), "Flash %d map must not be given for only %d flash devices", flash,
                      table.attribute.flash_count_minus_one + 1);
        return 0;
    }
    RUROZE_CHECKF(text == "0" || text == "1" || text == "2" || text == "3",
                  "Flash %d map must be 0, 1, 2 or 3 (found \"%s\")", flash, text.c_str());
    const uint32_t map = static_cast<uint32_t>(text[0] - '0');
    RUROZE_CHECK(map < table.device_settings.size(), "map < DWORD(qspi_table->device_settings.size())");
    return map;
}

uint32_t control_word(const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE& table) {
    uint32_t word = table.attribute.flash_count_minus_one << qspi_table::CONTROL_COUNT_SHIFT;
    if (table.attribute.activity != PGM_COMMON_XML_ENUM_ACTIVE) word |= qspi_table::CONTROL_INACTIVE;
    if (table.attribute.level != PGM_COMMON_XML_ENUM_LOW) word |= qspi_table::CONTROL_HIGH;
    if (table.attribute.select_mode != PGM_COMMON_XML_ENUM_INDIVIDUAL) word |= qspi_table::CONTROL_EXTERNALLY_DECODE;
    return word;
}

// The byte that the power table gives each choice of its attributes.
struct POWER_CHOICE {
    PGM_COMMON_XML_ENUM choice;
    uint8_t code;
};
constexpr POWER_CHOICE POWER_CHOICES[] = {
    {PGM_COMMON_XML_ENUM_PMBUS_MASTER, 0}, {PGM_COMMON_XML_ENUM_PMBUS_SLAVE, 1}, {PGM_COMMON_XML_ENUM_PWM_MASTER, 2},
    {PGM_COMMON_XML_ENUM_100KHZ, 0},       {PGM_COMMON_XML_ENUM_400KHZ, 1},      {PGM_COMMON_XML_ENUM_REGULATOR_0, 0},
    {PGM_COMMON_XML_ENUM_REGULATOR_1, 1},  {PGM_COMMON_XML_ENUM_REGULATOR_3, 3}, {PGM_COMMON_XML_ENUM_REGULATOR_6, 6},
    {PGM_COMMON_XML_ENUM_REGULATOR_7, 7},  {PGM_COMMON_XML_ENUM_OTHER, 0xFF},    {PGM_COMMON_XML_ENUM_DISABLE, 0},
    {PGM_COMMON_XML_ENUM_ENABLE, 1},       {PGM_COMMON_XML_ENUM_AUTO, 0},        {PGM_COMMON_XML_ENUM_DIRECT, 1},
    {PGM_COMMON_XML_ENUM_LINEAR, 2},       {PGM_COMMON_XML_ENUM_VOLT, 0},        {PGM_COMMON_XML_ENUM_MILIVOLT, 1},
};

uint8_t choice_byte(PGM_COMMON_XML_ENUM choice) {
    for (const POWER_CHOICE& row : POWER_CHOICES) {
        if (row.choice == choice) return row.code;
    }
    RUROZE_FAILF("Power table choice %s is not supported", PGM_COMMON_XML_ENUM_STRING.at(choice));
}

}  // namespace

void RUROZE_COMMON_ACTION::get_qspi_table(unsigned char*& qspi_data,
                                          const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* qspi_table, uint32_t& size) {
    RUROZE_CHECK(qspi_data != nullptr, "qspi_data != NULL");
    RUROZE_CHECK(qspi_table != nullptr, "qspi_table != NULL");
    size = 0;
    const auto& table = *qspi_table;
    const size_t entries = table.device_settings.size();
    RUROZE_CHECK(table.attribute.flash_count_minus_one < qspi_table::FLASH_COUNT,
                 "qspi_table->attribute.flash_count_minus_one < 16");
    RUROZE_CHECK(entries <= table.attribute.flash_count_minus_one + 1,
                 "DWORD(qspi_table->device_settings.size()) <= (qspi_table->attribute.flash_count_minus_one + 1)");
    RUROZE_CHECK(entries > 0 && entries <= qspi_table::MOST_SETTINGS,
                 "qspi_table->device_settings.size() > 0 && qspi_table->device_settings.size() <= 4");
    put_dword(qspi_data + qspi_table::CONTROL, control_word(table));
    // Built from nothing, so that a table written over an earlier one keeps none of its maps.
    uint32_t maps = 0;
    for (uint32_t flash = 0; flash < qspi_table::FLASH_COUNT; ++flash) {
        maps |= flash_map(table, flash) << (qspi_table::FLASH_MAP_BITS * flash);
    }
    put_dword(qspi_data + qspi_table::FLASH_MAP, maps);
    for (size_t d = 0; d < entries; ++d) {
        RUROZE_CHECK(table.device_settings[d] != nullptr, "device_settings != NULL");
        put_device_settings(qspi_data + qspi_table::SETTINGS + qspi_table::SETTINGS_SIZE * d,
                            *table.device_settings[d]);
    }
    size = static_cast<uint32_t>(qspi_table::SETTINGS + qspi_table::SETTINGS_SIZE * entries);
}

void RUROZE_COMMON_ACTION::get_power_table(unsigned char*& power_data,
                                           const PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE* power_table) {
    RUROZE_CHECK(power_data != nullptr, "power_data != NULL");
    RUROZE_CHECK(power_table != nullptr, "power_table != NULL");
    const auto& a = power_table->attribute;
    unsigned char* out = power_data;
    const auto byte = [out](uint32_t offset, uint32_t value) { out[offset] = static_cast<uint8_t>(value); };
    byte(power_table::VERSION, a.version);
    byte(power_table::MODE, choice_byte(a.mode));
    byte(power_table::VOLT_STABLE_DELAY, a.volt_stable_delay);
    byte(power_table::FPGA_RELEASE_DELAY, a.fpga_release_delay);
    byte(power_table::INITIAL_DELAY, a.initial_delay);
    byte(power_table::BUS_SPEED_MODE, choice_byte(a.bus_speed_mode));
    byte(power_table::SLAVE_DEVICE_TYPE, choice_byte(a.slave_device_type));
    byte(power_table::VID_ENABLE, choice_byte(a.vid_enable));
    const uint32_t addresses[power_table::SLAVE_ADDRESS_COUNT] = {a.slave_addr0, a.slave_addr1, a.slave_addr2,
                                                                  a.slave_addr3, a.slave_addr4, a.slave_addr5,
                                                                  a.slave_addr6, a.slave_addr7};
    for (uint32_t i = 0; i < power_table::SLAVE_ADDRESS_COUNT; ++i) {
        put_word(out + power_table::SLAVE_ADDRESSES + 2 * i, static_cast<uint16_t>(addresses[i]));
    }
    put_word(out + power_table::COEFFICIENT_M, static_cast<uint16_t>(a.coefficient_m));
    put_word(out + power_table::COEFFICIENT_B, static_cast<uint16_t>(a.coefficient_b));
    byte(power_table::COEFFICIENT_R, a.coefficient_r);
    byte(power_table::VOUT_FORMAT, choice_byte(a.vout_format));
    byte(power_table::LINEAR_FORMAT, a.linear_format);
    byte(power_table::VOUT_UNIT, choice_byte(a.vout_unit));
    byte(power_table::PAGE_COMMAND_SUPPORT, choice_byte(a.page_command_support));
    byte(power_table::FEEDBACK_READ_ERROR_MARGIN, a.feedback_read_error_margin);
}
