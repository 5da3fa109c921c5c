#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "host/fio/fio_file_system.h"
#include "host/msg/pgm_common_msg.h"
#include "host/pof/pof.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/writer/editing.h"
#include "pgm/ruroze/sof/writer/sof_writer.h"

namespace {

constexpr const char* ALL = "all";
constexpr const char* NO_PROMPT = "no_prompt";
constexpr const char* HSSI = "hssi";
// The message offset at which the count is printed unindented.
constexpr uint32_t UNINDENTED_OFFSET = uint32_t(-2);

struct SECTOR_TYPE_CODE {
    const char* name;
    POF_ITYPE_SECTOR_ID::SECTOR_TYPE type;
};
constexpr SECTOR_TYPE_CODE SECTOR_TYPE_CODES[] = {
    {"core", POF_ITYPE_SECTOR_ID::CORE}, {"hssi", POF_ITYPE_SECTOR_ID::HSSI}, {"io", POF_ITYPE_SECTOR_ID::IO},
    {"aib", POF_ITYPE_SECTOR_ID::AIB},   {"uib", POF_ITYPE_SECTOR_ID::UIB},   {"dib", POF_ITYPE_SECTOR_ID::DIB},
};

POF_ITYPE_SECTOR_ID::SECTOR_TYPE type_code(const std::string& name) {
    for (const SECTOR_TYPE_CODE& row : SECTOR_TYPE_CODES)
        if (name == row.name) return row.type;
    return POF_ITYPE_SECTOR_ID::MAX_TYPE;
}

bool listed(const std::vector<std::string>& names, const std::string& word) {
    return std::find(names.begin(), names.end(), word) != names.end();
}

bool considered(const std::vector<std::string>& names, const std::string& type_name) {
    if (names.size() == 1 && names[0] == ALL) return true;
    return listed(names, type_name);
}

void print_count(uint32_t n_sectors) {
    if (!RUROZE_SETTING_MGR::is_standalone_exe()) return;
    const uint32_t offset = RUROZE_SETTING_MGR::get_info_offset();
    PGM_COMMON_MSG::print_msg(PGM_COMMON_MSG_TYPE_INFO, offset == UNINDENTED_OFFSET ? 0 : offset * 2 + 1,
                              "Sector count: %d", n_sectors);
}

// How an "hssi" sector is decided: by the first of its name forms that the list holds, else by
// asking unless "no_prompt" is listed.
struct DECISION {
    bool automatic = false;
    bool ask = false;
};

DECISION hssi_decision(const std::vector<std::string>& names, const POF_ITYPE_SECTOR_ID& id, bool present) {
    const std::string name = stl_format("%s_x%d_y%d", id.get_salto_type().c_str(), id.get_x1(), id.get_x0());
    if (listed(names, name + "_1")) return {!present, false};
    if (listed(names, name + "_0")) return {present, false};
    if (listed(names, name + "_t")) return {true, false};
    return {false, !listed(names, NO_PROMPT)};
}

}  // namespace

RUROZE_SOF_WRITER::RUROZE_SOF_WRITER(const std::string& input, std::string output, const std::string& fallback_pcf,
                                     const std::vector<std::string>& names)
    : RUROZE_SOF_WRITER("", "", "", std::move(output), false) {
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(input), "FIO_FILE_SYSTEM::exists(input.c_str())");
    RUROZE_SOF_DEVICE_INFO info;
    m_sectors =
        sof_editing::open_design(input, info, fallback_pcf, "m_sectors != NULL && info.basic_info.support_ruroze");
    const uint32_t n_sectors = sof_editing::sector_count(*m_sectors, "n_sectors > 0 && type_n_sectors == n_sectors");
    print_count(n_sectors);
    bool changed = false;
    for (uint32_t i = 0; i < n_sectors; ++i) {
        const POF_ITYPE_SECTOR_ID& id = sof_editing::sector_id(*m_sectors, i);
        const bool present = m_sectors->get_sector(i).is_present();
        const std::string label = stl_format("%s_x%d_y%d [salto:%s]", id.get_type_name().c_str(), id.get_x1(),
                                             id.get_x0(), id.get_salto_type().c_str());
        const std::string line = stl_format("%s %sexists", label.c_str(), present ? "" : "does not ");
        if (!considered(names, id.get_type_name())) {
            print_external_info(nullptr, 0, 2, "%s", line.c_str());
            continue;
        }
        const POF_ITYPE_SECTOR_ID::SECTOR_TYPE type = type_code(id.get_type_name());
        RUROZE_CHECK(type != POF_ITYPE_SECTOR_ID::MAX_TYPE, "type != POF_ITYPE_SECTOR_ID::SECTOR_TYPE::MAX_TYPE");
        const DECISION decision =
            id.get_type_name() == HSSI ? hssi_decision(names, id, present) : DECISION{false, true};
        print_external_info(nullptr, 0, 2, "%s. Overwrite?", line.c_str());
        std::string answer;
        if (decision.ask && !(std::cin >> answer)) answer.clear();
        if (answer != "y" && answer != "Y" && !decision.automatic) continue;
        // The marking operations take the sector's place row first.
        if (present) {
            print_external_info(nullptr, 0, 3, "Mark as not-exist");
            m_sectors->mark_unused_location(type, id.get_x0(), id.get_x1());
        } else {
            print_external_info(nullptr, 0, 3, "Mark as exist");
            m_sectors->mark_present_sector(type, id.get_x0(), id.get_x1(), id.get_salto_type());
        }
        changed = true;
    }
    if (changed) output_sof_file(true, true);
}
