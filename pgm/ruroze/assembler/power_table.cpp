// The power-management table of an IO-like main descriptor: the description's POWER_TABLE wins
// attribute by attribute, and the design's power-management options fill what it leaves out.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/flash_power_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

using POWER_TABLE = PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE;
using POWER_MANAGEMENT = PB::OPTIONS_POWER_MANAGEMENT;

constexpr uint32_t SKIP_SLAVE_ADDRESS = 0x3F;  // every regulator at this address: no power management

void set_if_empty(POWER_TABLE& table, const char* name, uint32_t value) {
    if (table.is_attribute_empty(name)) table.write_attribute_value(name, value);
}

void set_if_empty(POWER_TABLE& table, const char* name, PGM_COMMON_XML_ENUM value) {
    if (table.is_attribute_empty(name)) table.write_attribute_enum(name, value);
}

PGM_COMMON_XML_ENUM enable_of(bool on) {
    return on ? PGM_COMMON_XML_ENUM_ENABLE : PGM_COMMON_XML_ENUM_DISABLE;
}

// The regulator models in the element's declared order, by their option numbers.
PGM_COMMON_XML_ENUM regulator_of(uint32_t type) {
    switch (type) {
        case 0: return PGM_COMMON_XML_ENUM_REGULATOR_0;
        case 1: return PGM_COMMON_XML_ENUM_REGULATOR_1;
        case 3: return PGM_COMMON_XML_ENUM_REGULATOR_3;
        case 6: return PGM_COMMON_XML_ENUM_REGULATOR_6;
        case 7: return PGM_COMMON_XML_ENUM_REGULATOR_7;
        default: return PGM_COMMON_XML_ENUM_OTHER;
    }
}

// The option's number picks one of the element's choices, and is judged only when the description
// leaves the attribute out: a described value stands whatever the design says.
void choose_if_empty(POWER_TABLE& table, const char* name, uint32_t value,
                     std::initializer_list<PGM_COMMON_XML_ENUM> choices, const char* error) {
    if (!table.is_attribute_empty(name)) return;
    RUROZE_CHECK(value < choices.size(), error);
    table.write_attribute_enum(name, *(choices.begin() + value));
}

void fill_from_options(POWER_TABLE& table, const POWER_MANAGEMENT& pm) {
    RUROZE_CHECK(pm.has_vid_mode() && pm.vid_mode() != POWER_MANAGEMENT::DISABLE_ON_VID_PART,
                 "power_management.has_vid_mode() && power_management.vid_mode() != "
                 "::PB::OPTIONS_POWER_MANAGEMENT_VID_MODE_DISABLE_ON_VID_PART");
    RUROZE_CHECK(pm.has_version(), "power_management.has_version()");
    set_if_empty(table, "version", pm.version());
    RUROZE_CHECK(pm.has_mode(), "power_management.has_mode()");
    choose_if_empty(table, "mode", pm.mode(),
                    {PGM_COMMON_XML_ENUM_PMBUS_MASTER, PGM_COMMON_XML_ENUM_PMBUS_SLAVE, PGM_COMMON_XML_ENUM_PWM_MASTER},
                    "Unsupported Power Management Mode");
    RUROZE_CHECK(pm.has_voltage_stable_delay_millis(), "power_management.has_voltage_stable_delay_millis()");
    set_if_empty(table, "volt_stable_delay", pm.voltage_stable_delay_millis());
    RUROZE_CHECK(pm.has_fpga_release_delay_millis(), "power_management.has_fpga_release_delay_millis()");
    set_if_empty(table, "fpga_release_delay", pm.fpga_release_delay_millis());
    RUROZE_CHECK(pm.has_initial_delay_millis(), "power_management.has_initial_delay_millis()");
    set_if_empty(table, "initial_delay", pm.initial_delay_millis());
    RUROZE_CHECK(pm.has_bus_speed_mode_khz(), "power_management.has_bus_speed_mode_khz()");
    choose_if_empty(table, "bus_speed_mode", pm.bus_speed_mode_khz(),
                    {PGM_COMMON_XML_ENUM_100KHZ, PGM_COMMON_XML_ENUM_400KHZ},
                    "Unsupported Power Management Bus Speed Mode");
    RUROZE_CHECK(pm.has_slave_device_type(), "power_management.has_slave_device_type()");
    set_if_empty(table, "slave_device_type", regulator_of(pm.slave_device_type()));
    RUROZE_CHECK(pm.has_vid_enable(), "power_management.has_vid_enable()");
    set_if_empty(table, "vid_enable", enable_of(pm.vid_enable()));
    RUROZE_CHECK(pm.slave_address_size() == power_table::SLAVE_ADDRESS_COUNT,
                 "power_management.slave_address_size() == 8");
    for (int i = 0; i < pm.slave_address_size(); ++i) {
        RUROZE_CHECK(pm.slave_address(i).has_slave_address(), "power_management.slave_address(i).has_slave_address()");
        set_if_empty(table, ("slave_addr" + std::to_string(i)).c_str(), pm.slave_address(i).slave_address());
    }
    RUROZE_CHECK(pm.has_direct_format(), "power_management.has_direct_format()");
    const PB::OPTIONS_DIRECT_FORMAT& direct = pm.direct_format();
    RUROZE_CHECK(direct.has_m(), "power_management.direct_format().has_m()");
    set_if_empty(table, "coefficient_m", static_cast<uint32_t>(direct.m()));
    RUROZE_CHECK(direct.has_b(), "power_management.direct_format().has_b()");
    set_if_empty(table, "coefficient_b", static_cast<uint32_t>(direct.b()));
    RUROZE_CHECK(direct.has_r(), "power_management.direct_format().has_r()");
    set_if_empty(table, "coefficient_r", static_cast<uint32_t>(direct.r()));
    RUROZE_CHECK(pm.has_vout_format(), "power_management.has_vout_format()");
    choose_if_empty(table, "vout_format", pm.vout_format(),
                    {PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_DIRECT, PGM_COMMON_XML_ENUM_LINEAR},
                    "Unsupported Power Management VOUT Format");
    RUROZE_CHECK(pm.has_linear_format_n(), "power_management.has_linear_format_n()");
    set_if_empty(table, "linear_format", static_cast<uint32_t>(pm.linear_format_n()));
    RUROZE_CHECK(pm.has_voltage_unit(), "power_management.has_voltage_unit()");
    choose_if_empty(table, "vout_unit", pm.voltage_unit(), {PGM_COMMON_XML_ENUM_VOLT, PGM_COMMON_XML_ENUM_MILIVOLT},
                    "Unsupported Power Management VOUT Unit");
    RUROZE_CHECK(pm.has_page_command_enable(), "power_management.has_page_command_enable()");
    set_if_empty(table, "page_command_support", enable_of(pm.page_command_enable()));
    if (pm.has_feedback_read_error_margin()) {
        set_if_empty(table, "feedback_read_error_margin", pm.feedback_read_error_margin());
    }
}

bool skips_power_management(const POWER_TABLE& table) {
    const auto& a = table.attribute;
    const uint32_t addresses[] = {a.slave_addr0, a.slave_addr1, a.slave_addr2, a.slave_addr3,
                                  a.slave_addr4, a.slave_addr5, a.slave_addr6, a.slave_addr7};
    for (const uint32_t address : addresses) {
        if (address != SKIP_SLAVE_ADDRESS) return false;
    }
    return a.vid_enable == PGM_COMMON_XML_ENUM_ENABLE && a.mode == PGM_COMMON_XML_ENUM_PMBUS_MASTER;
}

}  // namespace

void RUROZE_FAMILY_VAR1::update_power_table(PB::OPTIONS* option, uint8_t*& power_data) {
    RUROZE_CHECK(power_data != nullptr, "power_data != NULL");
    // The description's table, or one with the element's defaults for this call alone.
    RUROZE_TRACKED_OBJECT<POWER_TABLE> defaults;
    POWER_TABLE* table = nullptr;
    const auto& tables = m_tracker->main_descriptor->power_table;
    if (!tables.empty()) {
        table = tables.front();
    } else {
        defaults = RUROZE_TRACKED_OBJECT<POWER_TABLE>::track(new POWER_TABLE(PGM_COMMON_XML_ENUM_POWER_TABLE));
        table = defaults.get();
    }
    RUROZE_CHECK(table != nullptr, "power_table != NULL");
    if (option != nullptr) {
        RUROZE_CHECK(option->has_device(), "option->has_device()");
        const PB::OPTIONS_DEVICE& device = option->device();
        RUROZE_CHECK(device.has_sdm(), "device.has_sdm()");
        RUROZE_CHECK(device.sdm().has_power_management(), "sdm.has_power_management()");
        fill_from_options(*table, device.sdm().power_management());
    }
    if (skips_power_management(*table)) print_external_info(m_msgs, 1, 0, "%s", "Skip Power Management");
    RUROZE_COMMON_ACTION::get_power_table(power_data, table);
}
