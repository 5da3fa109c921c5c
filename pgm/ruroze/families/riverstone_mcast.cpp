// The second family's restriction of IO configuration data when the HPS boots first: the HPS phase
// configures the IO sectors that serve the HPS and its DDR interface, the FPGA phase all others.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>

#include "host/msg/pgm_common_msg.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr uint32_t HPS_IO_SECTOR = 0x10003;      // x3y1
constexpr uint32_t HPS_DDR_IO_SECTOR = 0x10002;  // x2y1, for a 64- or 72-bit DDR interface
// The DDR width codes of 64 and 72 bits.
constexpr uint32_t DDR_WIDTH_64 = 16;
constexpr uint32_t DDR_WIDTH_72 = 32;

bool holds(const std::vector<uint32_t>& sectors, uint32_t position) {
    return std::find(sectors.begin(), sectors.end(), position) != sectors.end();
}

void check_io_sectors(const std::vector<uint32_t>& positions, const std::vector<uint32_t>& io, const char* name) {
    for (const uint32_t position : positions)
        RUROZE_CHECKF(holds(io, position), "CNT IO Sector x%dy%d for %s is invalid", position & 0xFFFF, position >> 16,
                      name);
}

}  // namespace

bool RUROZE_RIVERSTONE::get_addition_mcast_filter(PGM_COMMON_XML_ENUM kind, std::vector<uint32_t>& sector_filter) {
    if (kind != PGM_COMMON_XML_ENUM_IO_CSR) return true;
    const char* name = PGM_COMMON_XML_ENUM_STRING[kind];
    const RUROZE_SECTOR_GROUPS groups =
        get_sector_group(kind, false, true, false, false, RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, 2, false);
    RUROZE_CHECK(groups.size() == 1 && !groups[0].empty(), "groups.size() == 1 && groups.at(0).size() > 0");
    const std::vector<uint32_t>& io = groups[0];
    check_io_sectors(sector_filter, io, name);

    // Each phase only as the whole condition, not as one word among others.
    const bool hps_phase = m_bitstream_condition == condition_bit("HPS_FIRST_HPS_PHASE");
    const bool fpga_phase = m_bitstream_condition == condition_bit("HPS_FIRST_FPGA_PHASE");
    if (!hps_phase && !fpga_phase) return true;

    std::vector<uint32_t> hps;
    const char* reason = nullptr;
    const PB::OPTIONS_HPS* options = nullptr;
    if (m_sof_reader == nullptr) {
        reason = "SOF is not defined";
    } else if ((options = get_sof_option_hps()) == nullptr) {
        reason = "Option HPS is not found in SOF";
    } else if (!options->has_hps_present() || !options->hps_present() || !options->has_hps_ddr_present() ||
               !options->hps_ddr_present()) {
        reason = "HPS or HPS DDR not present";
    } else {
        hps.push_back(HPS_IO_SECTOR);
        if (options->has_ddr_width() && (options->ddr_width() == DDR_WIDTH_64 || options->ddr_width() == DDR_WIDTH_72))
            hps.push_back(HPS_DDR_IO_SECTOR);
    }
    if (reason != nullptr) {
        // The HPS phase has no IO to configure; the FPGA phase configures all of it.
        if (RUROZE_SETTING_MGR::is_standalone_exe()) {
            PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0,
                                      hps_phase ? "Skip configuring %s in HPS first HPS phase because %s"
                                                : "Skip %s filtering in HPS first FPGA phase because %s",
                                      name, reason);
        }
        return !hps_phase;
    }
    check_io_sectors(hps, io, name);

    std::vector<uint32_t> added;
    if (hps_phase) {
        added = hps;
    } else {
        for (const uint32_t position : io)
            if (!holds(hps, position)) added.push_back(position);
    }
    for (const uint32_t position : added)
        if (!holds(sector_filter, position)) sector_filter.push_back(position);
    return !sector_filter.empty();
}
