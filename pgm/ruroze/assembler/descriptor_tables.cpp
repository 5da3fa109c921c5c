// The flash and pin-role tables of the IO-like main descriptors, and the slot entries through which a
// section declares the digests it provides and the ones it expects from other sections.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/flash_power_format.h"
#include "pgm/ruroze/blocks/main_descriptor_tables.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"

namespace {

constexpr uint32_t SOF_PIN_COUNT = 17;  // the SDM pins that the options describe

// The role of an SDM pin function of the options: reset and flash pins by their prefix.
std::string pin_role_of(const std::string& function) {
    // Only the start of the name counts, so AS_CLK becomes QSPI. A function with neither prefix is
    // passed on as it is and has to be a role name itself.
    if (function.rfind("KRST", 0) == 0) return "KRST";
    if (function.rfind("AS_", 0) == 0) return "QSPI";
    return function;
}

}  // namespace

// The tracker and its main descriptor must be set before the call, and qspi_data needs room for
// MOST_SIZE bytes. When the description has several tables, only the first is used.
void RUROZE_FAMILY_VAR1::update_qspi_table(PB::OPTIONS* option, uint8_t*& qspi_data) {
    RUROZE_CHECK(qspi_data != nullptr, "qspi_data != NULL");
    const auto& tables = m_tracker->main_descriptor->qspi_table;
    if (!tables.empty()) {
        const PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE* table = tables.front();
        RUROZE_CHECK(table != nullptr, "qspi_table != NULL");
        // Built aside and placed only once its size is known to fit.
        std::array<uint8_t, qspi_table::SETTINGS + qspi_table::SETTINGS_SIZE * qspi_table::MOST_SETTINGS> scratch{};
        uint8_t* bytes = scratch.data();
        uint32_t size = 0;
        RUROZE_COMMON_ACTION::get_qspi_table(bytes, table, size);
        RUROZE_CHECK(size <= qspi_table::MOST_SIZE, "qspi_data_size <= 208");
        // Copies just the bytes in use, so anything behind them in qspi_data keeps its content.
        std::copy(scratch.begin(), scratch.begin() + size, qspi_data);
        return;
    }
    if (option != nullptr) {
        RUROZE_CHECK(option->has_device(), "option->has_device()");
        RUROZE_CHECK(option->device().has_configuration_scheme(), "option->device().has_configuration_scheme()");
    }
}

// Works in two layers whose order matters: the options fill pins 0 to 16, then the description's
// pin table overwrites single pins by index, so the description wins. A pin that neither layer
// sets keeps the byte the caller put there.
void RUROZE_FAMILY_VAR1::update_pin_table(PB::OPTIONS* option, uint8_t*& pin_data) {
    RUROZE_CHECK(pin_data != nullptr, "pin_data != NULL");
    if (option != nullptr) {
        RUROZE_CHECK(option->has_device(), "option->has_device()");
        const PB::OPTIONS_DEVICE& device = option->device();
        RUROZE_CHECK(device.has_sdm(), "device.has_sdm()");
        const PB::OPTIONS_SDM& sdm = device.sdm();
        RUROZE_CHECK(sdm.pinmux_size() == SOF_PIN_COUNT, "sdm.pinmux_size() == 17");
        for (uint32_t i = 0; i < SOF_PIN_COUNT; ++i) {
            const PB::OPTIONS_PIN& pin = sdm.pinmux(static_cast<int>(i));
            if (!pin.has_function() || PGM_COMMON::compare_string(pin.function(), "NA")) continue;
            const uint32_t pin_value = get_enum_from_string("PIN_ROLE", pin_role_of(pin.function()));
            // Tested before the cast, which would cut 256 to 0 and so turn one role into another.
            RUROZE_CHECK(pin_value < 256, "pin_value < 256");
            pin_data[i] = static_cast<uint8_t>(pin_value);
        }
    }
    const auto& tables = m_tracker->main_descriptor->pin_table;
    if (tables.empty()) return;
    RUROZE_CHECK(tables.front() != nullptr, "pin_table != NULL");
    // One bit for each pin already seen, so a pin listed twice in the table fails instead of the
    // last entry winning. Index 10 is byte 10 >> 3 = 1, bit 10 & 7 = 2. Pins set from the options
    // are not marked, so replacing one of those is no duplicate.
    uint8_t pin_set[main_descriptor_tables::PIN_COUNT / 8] = {};
    for (const PGM_COMMON_XML_FBGEN_ASSEMBLER_PIN* pin : tables.front()->pin) {
        const uint32_t pin_index = pin->attribute.index;
        RUROZE_CHECK(pin_index < main_descriptor_tables::PIN_COUNT, "pin_index < 32");
        RUROZE_CHECK((pin_set[pin_index >> 3] & (1 << (pin_index & 7))) == 0,
                     "(pin_set[pin_index >> 3] & (1 << (pin_index & 7))) == 0");
        pin_set[pin_index >> 3] |= static_cast<uint8_t>(1 << (pin_index & 7));
        const uint32_t pin_value = get_enum_from_string_enum("PIN_ROLE", pin->attribute.role, false);
        RUROZE_CHECK(pin_value < 256, "pin_value < 256");
        pin_data[pin_index] = static_cast<uint8_t>(pin_value);
    }
}

// Appends one entry of fixed size and counts it. The checks come before the first change, so a
// failed one leaves the table and its count in step. The hash must hold HASH_SIZE bytes; it is
// only read, and freeing it stays with the caller.
void RUROZE_FAMILY_VAR1::update_provided_used_slot_table(uint32_t& slot_number, std::vector<uint8_t>& slot_table,
                                                         uint8_t shift, uint32_t id, const uint8_t* hash,
                                                         std::string slot) {
    namespace entry = slot_entry;
    // The position in this list is the number stored in the entry: IO 0, PR 1, CVP 2, HPIO 3.
    // Reordering the names would change the meaning of the bytes written. An unknown name ends the
    // search at 4 and fails the check.
    const std::array<std::string, 4> kinds = {"IO", "PR", "CVP", "HPIO"};
    uint8_t kind = 0;
    while (kind < kinds.size() && kinds[kind] != slot) ++kind;
    RUROZE_CHECK(kind < kinds.size(), "slot == \"IO\" || slot == \"PR\" || slot == \"CVP\" || slot == \"HPIO\"");
    RUROZE_CHECK(hash != nullptr, "hash != NULL");
    // Starts as zeros, so a byte that no field below covers goes out as zero.
    std::array<uint8_t, entry::SIZE> bytes{};
    bytes[entry::MARK0] = entry::MARK;
    bytes[entry::MARK1] = entry::MARK;
    bytes[entry::SHIFT] = shift;
    bytes[entry::KIND] = kind;
    put_dword(bytes.data() + entry::ID, id);
    std::copy(hash, hash + entry::HASH_SIZE, bytes.begin() + entry::HASH);
    slot_table.insert(slot_table.end(), bytes.begin(), bytes.end());
    ++slot_number;
}
