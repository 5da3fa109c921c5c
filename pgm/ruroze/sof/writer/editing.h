#pragma once

#include <cstdint>
#include <string>

#include "host/pof/pof.h"
#include "pgm/ruroze/sof/sof_helper.h"

// What the writer's editing jobs share besides the writer's own operations.
namespace sof_editing {

// Opens a design; a missing sector set or a device without assembler support is the failed check
// `refusal`. The sector set is the caller's.
POF_ISECTORS* open_design(const std::string& file, RUROZE_SOF_DEVICE_INFO& info, const std::string& fallback_pcf,
                          const char* refusal, RUROZE_SOF_ERROR_HANDLE error_handle = RUROZE_SOF_ERROR_HANDLE_FATAL);

// The sector count of a set whose sector-id list must count as many; refused as `refusal` otherwise.
uint32_t sector_count(const POF_ISECTORS& sectors, const char* refusal);
const POF_ITYPE_SECTOR_ID& sector_id(const POF_ISECTORS& sectors, uint32_t index);

// Adds "Overwrite <what>" to a job's comment, after "; " once it holds an entry.
void add_overwrite_entry(std::string& comment, const std::string& what);

// The text without the white space around it.
std::string trimmed(const std::string& text);

// A detail line at the message offset plus level: stand-alone mode with debugging on only.
void print_detail(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The CNT name of the sectors whose data the PMSF jobs move.
constexpr const char* CORE = "core";

// Calls visit(x, y, section name, data, size) for each section of each core sector, in sector and
// ascending section order; the data may be null.
template <class VISIT>
void for_each_core_section(const POF_ISECTORS& sectors, VISIT&& visit) {
    const int32_t n_sectors = sectors.get_n_sectors();
    for (int32_t i = 0; i < n_sectors; ++i) {
        const POF_ITYPE_SECTOR_ID& id = sector_id(sectors, uint32_t(i));
        if (id.get_type_name() != CORE) continue;
        for (const auto& [type, section] : sectors.get_sector(uint32_t(i)).get_sections()) {
            const POF_ITYPE_SECTION& section_type = section->get_type_section();
            visit(id.get_x1(), id.get_x0(), section_type.get_name(), section->get_data(), section_type.get_num_bytes());
        }
    }
}

}  // namespace sof_editing
