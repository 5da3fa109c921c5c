#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/device/dev_types.h"
#include "host/fbgen/fbgen.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "ruroze/die_info.h"
#include "ruroze/export.h"

namespace PB {
class OPTIONS;
}  // namespace PB
// The SOF reader behind a handle of RUROZE_MGR::get_sof_reader_ptr.
class RUROZE_SOF_READER;

// The device model's static operations: families and base flows, tiles and interface-bus dies and
// their compatibility packing, the part list and JTAG identities. Die models and other out-arguments
// are the caller's. A failure ends in assertion (ruroze/frame.h): with assertion mode off a
// std::runtime_error whose text says why, else the host's internal-error report.
class RUROZE_EXPORT RUROZE_COMMON_DEV {
public:
    // --- Families --------------------------------------------------------------------------------
    // Lower case without a trailing "_family".
    static std::string simplify_family_name(const std::string& name, bool* removed = nullptr);
    static bool natural_supported_family(const std::string& family_pcf, std::string* base_flow = nullptr);
    static bool supported_family(const std::string& family, const std::vector<std::string>& families = {},
                                 std::string* base_flow = nullptr);
    static bool supported_family_base_flow(const std::string& pcf, const std::string& base_flow);
    static bool family_is_tolven_base_flow(const std::string& family);
    static bool device_is_tolven_base_flow(const std::string& device_pcf);
    static std::string get_pcf_family_pcf(const std::string& device_pcf, bool must_succeed);
    static FBGEN_KX_FAMILY_FORMAT get_fbgen_family(const std::string& family);
    static uint32_t convert_section_name_to_pgmio_data_type_map(const std::string& name, uint32_t flag);

    // --- Die model packing -----------------------------------------------------------------------
    static void get_salto_dev_location(const std::string& device_pcf, uint32_t x, uint32_t y, uint32_t& new_x,
                                       uint32_t& new_y, bool verbose);
    static void assign_tolven_die_info(const std::string& device_pcf, RUROZE_DIE_INFO* info, bool verbose);
    static void assign_die_info(const std::string& device_pcf, RUROZE_DIE_INFO* info, bool verbose);

    // --- Tiles and interface-bus dies ------------------------------------------------------------
    static void get_die_info(const std::string& code, uint32_t& type, uint32_t& fbgen_type, uint32_t& variant,
                             uint32_t& mask, const std::string& part_name);
    static std::string get_salto_name(uint32_t type, uint32_t rev);
    static std::string get_salto_name_info(uint32_t value);
    static std::string get_salto_mask_info(uint32_t value);
    static std::string get_salto_name_from_internal_name(const std::string& code);
    static std::string get_salto_name_info(const RUROZE_SALTO_DIE_INFO& info, bool verbose);
    static void get_uib_die_info(const std::string& part_name, RUROZE_DIE_INFO* info);
    static void get_dev_part_info(const std::string& part_name, RUROZE_SOF_BASIC_INFO& info);

    // --- Die-information sources (die_sources.cpp) ----------------------------------------------
    // Each source starts from a cleared model. The options' tile-chiplet entries; false when there
    // are none.
    static bool get_die_info_from_option(const PB::OPTIONS* options, const std::string& part_name,
                                         RUROZE_DIE_INFO* info);
    // The tile codes of the design's transceiver sectors; false when there is none.
    static bool get_die_info_from_sof_data(const RUROZE_SOF_READER* sof_reader, RUROZE_DIE_INFO* info);
    // The dies of the host's part database; false for a part that it does not know.
    static bool get_die_info_from_dev(const std::string& part_name, RUROZE_DIE_INFO* info);
    // salto_pcf_info: columns X, rows Y, then X * Y generator tile types minus one, row by row.
    static void get_die_info_from_pcf(RUROZE_DIE_INFO* info, const std::vector<uint32_t>& salto_pcf_info);
    // Tries the sources that retry_code names (bits 0-3 the count, then four bits per source: 0 the
    // options, 1 the design's sector data, 2 the part database), falls back to the device
    // description, adds the interface-bus dies and packs the model. The source used, or 4 for the
    // description.
    static uint32_t retry_to_get_die_info(const RUROZE_SOF_READER* sof_reader, const std::string& device_pcf,
                                          const std::vector<uint32_t>& salto_pcf_info, RUROZE_DIE_INFO* info,
                                          uint32_t retry_code, const std::string& external_part_name);

    // --- Part list and JTAG identities -----------------------------------------------------------
    static void read_pcf_from_pgm_parts(const std::string& part_name, std::string& device_pcf, std::string& family_pcf);
    static void get_device_pcfs(const std::string& part_name, std::string& device_pcf, std::string& family_pcf);
    static bool read_jtag_from_pgm_parts(const std::string& part_name, uint32_t& id, uint32_t& mask);
    static bool read_jtag_from_pgm_parts(DEV_DEVICE_ENUM& device, const std::string& device_pcf, uint32_t& id,
                                         uint32_t& mask);
    static void get_jtag_info(const std::string& device_name, const std::string& device_pcf, uint32_t& id,
                              uint32_t& mask, uint32_t& base_id, uint32_t& base_mask);
    static void get_part_jtag_info(const std::string& part_name, const std::string& pcf, uint32_t& id, uint32_t& mask);
};
