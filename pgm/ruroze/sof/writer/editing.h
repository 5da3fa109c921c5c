#pragma once

#include <cstdint>
#include <string>

#include "pgm/ruroze/sof/sof_helper.h"

class POF_ISECTORS;
class POF_ISECTOR;
class POF_ITYPE_SECTOR_ID;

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

}  // namespace sof_editing
