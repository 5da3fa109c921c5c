// The numbered types of the device descriptions: one per data kind of a sector block, and the
// option-bit fields of the main descriptor.

#include <array>
#include <string_view>

#include "h/npcf_ob_data_type.h"
#include "host/device/npcf.h"

namespace {

// In the order of their numbers, from 1.
constexpr std::array<std::string_view, 16> BLOCK_TYPE_NAMES = {
    "CRAM",      "ERAM",  "CRAM_HIPI",     "BBUS",    "IO_CSR",  "AIB_CSR",  "SALTO_CSR", "HIP_KRMM",
    "EHIP_KRMM", "KRMM2", "AIBAUX_REFCLK", "REGSCAN", "UIB_CSR", "UIB_BBUS", "DIB_BBUS",  "ESRAM_BBUS"};

}  // namespace

bool NPCF_MANAGER::check_type_name_supported(uint32_t category, const std::string& name, uint32_t& type) {
    type = NPCF_BLOCK_INVALID;
    if (category == NPCF_TYPE_CATEGORY_OB_DATA) {
        for (size_t i = 0; i < NPCF_OB_DATA_TYPE_NAMES.size(); ++i) {
            if (!name.empty() && NPCF_OB_DATA_TYPE_NAMES[i] == name) {
                type = static_cast<uint32_t>(i);
                return true;
            }
        }
        return false;
    }
    if (category != NPCF_TYPE_CATEGORY_BLOCK) return false;
    for (size_t i = 0; i < BLOCK_TYPE_NAMES.size(); ++i) {
        if (BLOCK_TYPE_NAMES[i] == name) {
            type = static_cast<uint32_t>(i + 1);
            return true;
        }
    }
    return false;
}
