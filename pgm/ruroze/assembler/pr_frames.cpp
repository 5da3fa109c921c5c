// Partial reconfiguration: the sector groups a mask design marks active, and the frame ranges of each
// PR sector handed to the generator's block group.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

// Ranges of the sector whose frames are being assigned; the first range of every INFO empties it.
std::vector<RUROZE_ACTIVE_FRAME>& active_frame_list() {
    static std::vector<RUROZE_ACTIVE_FRAME> list;
    return list;
}

// The mask is read for every sector of the kind before the family groups what is left.
constexpr uint32_t MAX_PR_SECTORS_PER_DIRECTION = 2;
constexpr uint32_t MAX_PR_ERAM_SECTORS_PER_DIRECTION = 1;

}  // namespace

RUROZE_SECTOR_GROUPS RUROZE_FAMILY_VAR1::get_pr_sector_group(PGM_COMMON_XML_ENUM data_type, RUROZE_SOF_READER* reader,
                                                             bool pr_sector_group, bool mix_sector_group,
                                                             bool allow_sof_data_not_exist,
                                                             bool keep_inactive_sectors) {
    RUROZE_CHECK(data_type == PGM_COMMON_XML_ENUM_CRAM || data_type == PGM_COMMON_XML_ENUM_CRAM_HIPI ||
                     data_type == PGM_COMMON_XML_ENUM_ERAM || data_type == PGM_COMMON_XML_ENUM_REGSCAN,
                 "data_type == PGM_COMMON_XML_ENUM_CRAM || data_type == PGM_COMMON_XML_ENUM_CRAM_HIPI || data_type == "
                 "PGM_COMMON_XML_ENUM_ERAM || data_type == PGM_COMMON_XML_ENUM_REGSCAN");
    RUROZE_CHECK(reader != nullptr, "reader != NULL");
    const RUROZE_SECTOR_GROUPS all =
        get_sector_group(data_type, true, true, false, false, RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {},
                         MAX_PR_SECTORS_PER_DIRECTION, false);
    RUROZE_CHECK(all.size() == 1 && all.at(0).size() > 0, "groups.size() == 1 && groups.at(0).size() > 0");

    const std::string& family = m_argument->family_pcf;
    std::vector<uint32_t> kept;
    for (auto position = all[0].rbegin(); position != all[0].rend(); ++position) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address;
        address.x = *position & 0xFFFF;
        address.y = *position >> 16;
        const std::string name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(
            family, "SECTOR", PGM_COMMON_XML_ENUM_STRING[data_type], address);
        const RUROZE_SOF_DATA* data = reader->get_data(name, "");
        if (data == nullptr) {
            RUROZE_CHECK(allow_sof_data_not_exist, "allow_sof_data_not_exist");
            continue;
        }
        if (keep_inactive_sectors || !data->active_frames.empty()) kept.push_back(*position);
    }
    if (kept.empty()) return {};

    const bool pr = !(family == "tolven" && pr_sector_group);
    const uint32_t most =
        data_type == PGM_COMMON_XML_ENUM_ERAM ? MAX_PR_ERAM_SECTORS_PER_DIRECTION : MAX_PR_SECTORS_PER_DIRECTION;
    return get_sector_group(data_type, pr, true, false, false, RUROZE_GROUP_STYLE_NOT_GIVEN, kept, most,
                            mix_sector_group);
}

// The labels are taken by value, as the family hooks pass them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::assign_pr_frame(FBGEN_IMBLOCK_GROUP*& group, PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO*& info,
                                         PGM_COMMON_XML_ENUM default_bitline_opcode, unsigned int dc_thread,
                                         uint32_t* counts, unsigned int frame_count, std::string data_label,
                                         std::string info_label) {
    RUROZE_CHECK(
        m_uppercase_data_name == "CRAM" || m_uppercase_data_name == "CRAM_HIPI" || m_uppercase_data_name == "ERAM",
        "m_uppercase_data_name == \"CRAM\" || m_uppercase_data_name == \"CRAM_HIPI\" || "
        "m_uppercase_data_name == \"ERAM\"");
    RUROZE_CHECK(group != nullptr && info != nullptr && counts != nullptr, "group != NULL && info != NULL");
    RUROZE_CHECK(dc_thread < 2, "dc_thread < 2");
    RUROZE_CHECK(info->active.size() > 0, "info->active.size() > 0");
    RUROZE_CHECK(info->is_attribute_empty("gen_start_frame"), "info->is_attribute_empty(\"gen_start_frame\")");
    RUROZE_CHECK(info->is_attribute_empty("gen_end_frame"), "info->is_attribute_empty(\"gen_end_frame\")");

    const PGM_COMMON_XML_ENUM operation = info->attribute.bitline_opcode != PGM_COMMON_XML_ENUM__INVALID__
                                              ? info->attribute.bitline_opcode
                                              : default_bitline_opcode;
    const uint32_t code = get_enum_from_string_enum("BITLINE_OPCODE", operation, false);
    // The first family sends ERAM ranges without the bit-line operation.
    const bool with_operation = m_argument->family_pcf == "riverstone" || m_uppercase_data_name != "ERAM";
    const std::string& label = info_label.empty() ? data_label : info_label;
    const PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& address = info->attribute.xy_address;

    bool reset = true;
    for (const PGM_COMMON_XML_FBGEN_ASSEMBLER_ACTIVE* active : info->active) {
        const uint32_t start = active->attribute.start_frame;
        const uint32_t end = active->attribute.end_frame;
        RUROZE_CHECK(start < frame_count && end < frame_count,
                     "(* active)->attribute.start_frame < frame && (* active)->attribute.end_frame < frame");
        check_active_frame_overlap(start, end, reset, address.x, address.y, address.cnoc_x, address.cnoc_y, label);
        group->add_pr_frame_range(start, end, dc_thread, counts[dc_thread], code, m_uppercase_data_name,
                                  with_operation);
        reset = false;
    }
    ++counts[dc_thread];
    check_pr_group_direction(counts);
}

void RUROZE_FAMILY_VAR1::check_active_frame_overlap(uint32_t start, uint32_t end, bool reset, uint32_t x, uint32_t y,
                                                    uint32_t cnoc_x, uint32_t cnoc_y, std::string label) {
    RUROZE_CHECK(start <= end, "start <= end");
    std::vector<RUROZE_ACTIVE_FRAME>& list = active_frame_list();
    if (reset) {
        list.assign(1, RUROZE_ACTIVE_FRAME{start, end});
        return;
    }
    for (const RUROZE_ACTIVE_FRAME& range : list) {
        const bool overlap = range.first <= start ? range.last >= start : range.first <= end;
        RUROZE_CHECKF(!overlap,
                      "PR %s data (label: %s) has active frame overlapping at X%dY%d (CNOC X%dY%d) - (%d - %d) overlap "
                      "with (%d - %d)",
                      m_uppercase_data_name.c_str(), label.c_str(), x, y, cnoc_x, cnoc_y, start, end, range.first,
                      range.last);
    }
    list.push_back(RUROZE_ACTIVE_FRAME{start, end});
}
// NOLINTEND(performance-unnecessary-value-param)
