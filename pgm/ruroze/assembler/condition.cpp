// The conditions of an assembly: the continue and skip texts that the description parser applies,
// the condition bits of the requested bitstream, and the test of hidden-feature lists.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/pgm_common_string.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// The words of a continue condition, word i setting condition bit i: a word's place is its bit, so a
// new word goes at the end.
const std::vector<std::string> CONDITION_WORDS = {
    "PERIPH", "FULL", "PR", "CVP_CAPABLE", "HPS_FIRST_HPS_PHASE", "HPS_FIRST_FPGA_PHASE", "FPGA_FIRST",
};

uint64_t condition_bits(const std::string& condition) {
    return RUROZE_COMMON::convert_string_to_bit_index(false, __FILE__, __LINE__, condition, CONDITION_WORDS);
}

// The bitstreams that can be asked for: the bits of each condition of the list.
bool is_accepted(uint64_t condition) {
    for (const auto& accepted : BITSTREAM_CONDITIONS)
        if (condition == condition_bits(accepted.name)) return true;
    return false;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += "|";
        text += part;
    }
    return text;
}

}  // namespace

uint64_t condition_bit(std::string_view word) {
    for (size_t i = 0; i < CONDITION_WORDS.size(); ++i)
        if (CONDITION_WORDS[i] == word) return uint64_t(1) << i;
    RUROZE_FAILF("%.*s is no condition word", int(word.size()), word.data());
}

void RUROZE_FAMILY_VAR1::check_and_expand_continue_skip_string() {
    // The names that describe this device and design, in upper case.
    std::string condition = m_argument->device_pcf;
    RUROZE_CHECK(condition.size(), "condition.size()");
    if (m_sof_reader != nullptr) {
        const RUROZE_SOF_DEVICE_INFO* info = static_cast<const RUROZE_SOF_READER*>(m_sof_reader)->get_device_info();
        for (const std::string& word : info->basic_info.family_variant) condition += "|" + word;
        bool found = false;
        if (info->feature_info.bool_map.get_value("asic", &found, false, false) && found)
            condition += "|DESIGN_IS_ASIC";
    }
    if (!m_argument->extra_condition.empty()) condition += "|" + m_argument->extra_condition;
    stl_toupper(condition);

    std::string& if_continue = m_argument->if_continue_condition;
    std::string& if_skip = m_argument->if_skip_condition;
    if_skip = joined({if_skip, condition, if_continue});
    if (if_continue.empty()) {
        if_continue = condition;
        return;
    }
    m_bitstream_condition = condition_bits(if_continue);
    RUROZE_CHECK(is_accepted(m_bitstream_condition),
                 "m_bitstream_condition == (BITSTREAM_IS_PHASE1) || m_bitstream_condition == (BITSTREAM_IS_PHASE1 | "
                 "BITSTREAM_IS_CVP_CAPABLE) || m_bitstream_condition == (BITSTREAM_IS_PHASE2) || "
                 "m_bitstream_condition == (BITSTREAM_IS_PHASE2 | BITSTREAM_IS_CVP_CAPABLE) || m_bitstream_condition "
                 "== (BITSTREAM_IS_PHASE2 | BITSTREAM_IS_FPGA_FIRST | BITSTREAM_IS_CVP_CAPABLE) || "
                 "m_bitstream_condition == (BITSTREAM_IS_PR) || m_bitstream_condition == "
                 "(BITSTREAM_IS_HPS_FIRST_HPS_PHASE) || m_bitstream_condition == (BITSTREAM_IS_HPS_FIRST_FPGA_PHASE) "
                 "|| m_bitstream_condition == (BITSTREAM_IS_FPGA_FIRST)");
    if_continue += "|" + condition;
}

std::string RUROZE_FAMILY_VAR1::bitstream_condition_name() const {
    if (m_bitstream_condition == 0) return {};
    for (const auto& accepted : BITSTREAM_CONDITIONS)
        if (m_bitstream_condition == condition_bits(accepted.name)) return accepted.name;
    return {};
}

// The texts come by value, as the callers of every family hand them.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
uint8_t RUROZE_FAMILY_VAR1::if_hidden_hit(std::string hidden, std::string feature) const {
    RUROZE_CHECK(feature.size(), "feature.size()");
    if (hidden.empty()) return 0;
    const std::vector<std::string> names = PGM_COMMON::split_string(hidden, "|", true, true);
    return PGM_COMMON::compare_strings(feature, names, false) ? 1 : 2;
}
