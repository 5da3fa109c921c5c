#pragma once

#include <map>
#include <string>
#include <vector>

// Data names of mask and writeback designs by the kind of sector data they belong to. The maps order
// their kinds byte-wise ("cram", "eram", "regscan"); a name stands in one list only, and names match
// whole and case-sensitively.
using RUROZE_SOF_DATA_LIST = std::map<std::string, std::vector<std::string>>;

// The kinds of the data records that the mask analysis of a PR or ASIC design examines. The per-sector
// data that a writeback design takes from the writeback data are RUROZE_WRITEBACK_SOF_DATA_LIST.
const RUROZE_SOF_DATA_LIST& ruroze_pr_sof_data_list();
// The kind whose list holds the name, or null.
const std::string* ruroze_sof_data_kind(const RUROZE_SOF_DATA_LIST& list, const std::string& data_name);
