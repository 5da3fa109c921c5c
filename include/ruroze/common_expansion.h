#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "ruroze/export.h"
#include "ruroze/ruroze.h"

class RUROZE_DATABASE;
namespace PB {
class OPTIONS;
}  // namespace PB

// Sector lists hold address words y << 16 | x; a group list is an ordered list of such lists.
using RUROZE_ADDRESS_WORDS = std::vector<uint32_t>;
using RUROZE_ADDRESS_GROUPS = std::vector<RUROZE_ADDRESS_WORDS>;

// Elements made by the generators: unattached, owned here until the caller hands them to a section.
using RUROZE_ELEMENTS = std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>>;

// One output of a sector's LSM at one moment of its timing sequence.
struct RUROZE_GPO_BIT_STATE {
    uint32_t bit_index = 0;  // 0 to 31, the output's place in the LSM's output list
    bool state = false;
};

// One moment, in clock cycles from the start of the sequence, at which outputs change.
struct RUROZE_GPO_TIMESTAMP {
    uint32_t cycle = 0;
    std::vector<RUROZE_GPO_BIT_STATE*> bit_states;
};

// A sector with driven outputs and its transitions in strictly rising cycle order. Each record, each
// timestamp and each bit state is made with new and registered with the memory tracker under its type
// name; whoever receives them unregisters (RUROZE_SETTING_MGR::delete_mem_ptr, is_array false) and
// deletes every one.
struct RUROZE_SECTOR_GPO {
    uint32_t x = 0;
    uint32_t y = 0;
    std::vector<RUROZE_GPO_TIMESTAMP*> transitions;
};

// The expansion of option-driven elements into element trees for the encoders.
class RUROZE_EXPORT RUROZE_COMMON_EXPANSION {
public:
    // --- Address ordering (casting.cpp) ----------------------------------------------------------
    // Puts the contents of the addresses in ascending (cnoc_y, cnoc_x) order, equal keys in list
    // order; the elements keep their places. x and y move along only with write_xy, and are then
    // marked as given.
    static void reorder_cnoc_address(std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS*>& addresses, bool write_xy);

    // --- SEU option bits (expansion_seu.cpp) -----------------------------------------------------
    // Deals the words out over ceil(n / max_seu_sectors) groups in turn; sectors must be empty.
    static void get_option_bits_group(RUROZE_ADDRESS_WORDS list, uint32_t max_seu_sectors,
                                      RUROZE_ADDRESS_GROUPS& sectors);
    static uint32_t get_total_sector_count(const RUROZE_ADDRESS_GROUPS& groups);
    // The SEU schedule of the device's sectors from the options: flags (bit 0 auto-correction),
    // repeat time and start interval, in cycles. All three stay 0 when SEU checking is off.
    static bool get_option_data(RUROZE_DATABASE* database, const PB::OPTIONS* option,
                                uint32_t total_device_sector_count, uint32_t& flags, uint32_t& repeat,
                                uint32_t& interval, uint32_t frequency, uint32_t max_seu_sectors,
                                bool skip_min_interval);
    // From groups of one sector each: drops the excepted sectors, separates those that the options
    // mark for priority checking, chooses the per-group limits of both schedules and groups both.
    static void get_option_bits_group(const RUROZE_ADDRESS_GROUPS& full_address,
                                      std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS*>& except_address,
                                      RUROZE_DATABASE* database, uint32_t max_seu_sectors, const PB::OPTIONS* option,
                                      RUROZE_ADDRESS_GROUPS& normal_sectors, uint32_t& normal_max,
                                      RUROZE_ADDRESS_GROUPS& priority_sectors, uint32_t& priority_max);
    // The write of one sector's SEU option bits.
    static std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION> create_option_bits_cnoc_send_action(
        uint32_t x, uint32_t y, bool unicast, uint32_t data, uint32_t repeat_cycles, uint32_t start_cycles);
    // The writes of a whole schedule, group after group, closed by one delay. Times in the
    // description are milliseconds, the frequency is in MHz.
    static RUROZE_ELEMENTS create_option_bits_cnoc_send_action(
        const RUROZE_ADDRESS_GROUPS& groups, RUROZE_DATABASE* database, const PB::OPTIONS* option,
        bool data_from_option, uint32_t data, bool repeat_from_option, uint32_t repeat_ms, bool start_from_option,
        uint32_t start_ms, uint32_t frequency, uint32_t max_sectors, bool priority, std::vector<RUROZE_MSG>& messages);

    // --- GPO timing sequences (expansion_gpo.cpp) ------------------------------------------------
    // The sectors whose outputs follow a timing sequence, in the options' order; the caller frees
    // the records with ruroze_delete_sector_gpos.
    static std::vector<RUROZE_SECTOR_GPO*> get_gpo_setup(const PB::OPTIONS* option, uint32_t frequency);
    // One write per sector, then a delay and an interrupt wait: gpos.size() + 2 elements.
    static RUROZE_ELEMENTS create_gpo_cnoc_send_action(const std::vector<RUROZE_SECTOR_GPO*>& gpos);

    // --- Firmware loads and multicast filters (expansion_firmware.cpp) ---------------------------
    // A filter of the CNTs at the addresses; with a database they are resolved and put in network
    // order. Without addresses every CNT of the kind passes.
    static std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION> create_mcast_filter_action(
        const std::string& type, const RUROZE_ADDRESS_WORDS& addresses, RUROZE_DATABASE* database);
    // A filter and a calibration-code load for each IO SSM, then a filter that reaches all again.
    static RUROZE_ELEMENTS create_iossm_firmwares(const RUROZE_ADDRESS_WORDS& firmware_list,
                                                  const std::string& source_if_fail,
                                                  const std::string& filepath_if_fail);
    // Nothing, or a filter followed by the firmware, as the mode decides for the active CNTs.
    static RUROZE_ELEMENTS create_filtered_firmware(bool filter, PGM_COMMON_XML_ENUM mode,
                                                    const RUROZE_ADDRESS_WORDS& active, RUROZE_DATABASE* database,
                                                    const std::string& type, const std::string& source,
                                                    const std::string& filepath, const std::string& source_if_fail,
                                                    const std::string& filepath_if_fail, const std::string& message);

    // --- Data and parameter tables (expansion_tables.cpp) ----------------------------------------
    static void set_data_source(PGM_COMMON_XML_ELEMENT* element,
                                const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source);
    static void set_address(PGM_COMMON_XML_ELEMENT* element, PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address,
                            uint32_t x, uint32_t y);
    // One DATA element per group, made after the template, with an INFO per sector.
    static RUROZE_ELEMENTS create_datas(const RUROZE_ADDRESS_GROUPS& groups,
                                        const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data);
    // One table of the kind type per SSM, made after the template; family names the assembly's family.
    static RUROZE_ELEMENTS create_param_tables(const RUROZE_ADDRESS_WORDS& list,
                                               const PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE* param_table,
                                               PGM_COMMON_XML_ENUM type, const std::string& family);

    // --- Burn-in and AIB forward-data ignore (expansion_burnin.cpp) ------------------------------
    // The burn-in command with its two arguments; argument0 and argument1 stand where the element
    // gives none.
    static std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION> create_burnin_test_jtag(
        const PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN* test_burnin, uint32_t argument0, uint32_t argument1);
    // One write per AIB CNT, then a delay.
    static RUROZE_ELEMENTS create_aib_ignore_salto_fwd_data_cnoc_send_action(const RUROZE_ADDRESS_WORDS& ignored_list);
};
