#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/sof/sof_data_lists.h"

#include <algorithm>

const RUROZE_SOF_DATA_LIST& ruroze_pr_sof_data_list() {
    static const RUROZE_SOF_DATA_LIST list = {
        {"cram",
         {"cram", "hipi", "region_mask_cram", "region_mask_freeze", "region_mask_freeze_ram", "region_mask_lutram",
          "region_mask_freeze_rowclk", "region_mask_power", "region_mask_latchoff", "region_mask_precfg",
          "region_mask_bypass", "region_mask_rtmux_pull", "region_mask_cram_aclr", "region_mask_unused_routing",
          "cram_clear", "regscan"}},
        {"eram", {"eram", "region_mask_eram", "region_mask_initialized_eram"}},
    };
    return list;
}

const std::string* ruroze_sof_data_kind(const RUROZE_SOF_DATA_LIST& list, const std::string& data_name) {
    for (const auto& [kind, names] : list)
        if (std::find(names.begin(), names.end(), data_name) != names.end()) return &kind;
    return nullptr;
}
