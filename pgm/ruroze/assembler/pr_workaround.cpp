// Extra CRAM data of a PR or ASIC section: the sectors that earlier CRAM data covers under the included
// labels get zeros ORed into a list of frame ranges.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>
#include <memory>

#include "host/common/pgm_common_string.h"
#include "host/groups/pgm_common_groups.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/frame/check.h"

using namespace ruroze_expansion;

namespace {

using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using INFO = PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO;

// Stands as sof_label on the made CRAM data elements, so label_of() finds it for their infos. If
// the same list goes through another workaround without an exclude list, these sectors count as
// loaded by other data and are dropped, unless its include list names this label.
const char* const WORKAROUND_LABEL = "__THIS_IS_AUTO_PR_WORKAROUND__";
// The workaround's ranges lie past the frames that every sector loads.
constexpr uint32_t LAST_RESERVED_FRAME = 95;

// Labels match whole and case-sensitively: "A" does not match "AB".
bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool held(const RUROZE_SECTOR_GROUPS& groups, uint32_t position) {
    for (const auto& group : groups)
        if (std::find(group.begin(), group.end(), position) != group.end()) return true;
    return false;
}

// A label on the info wins over the one on its data element; the result is empty when neither has
// one.
std::string label_of(const INFO& info, const DATA& data) {
    return info.attribute.sof_label.empty() ? data.attribute.sof_label : info.attribute.sof_label;
}

// Packs a sector's address into one comparable number, y in the upper 16 bits and x in the lower:
// x 3, y 2 gives 0x00020003. An info that lacks either coordinate stops the run.
uint32_t position_of(const INFO& info) {
    RUROZE_CHECK(!info.is_attribute_empty("x") && !info.is_attribute_empty("y"),
                 "!info->is_attribute_empty(\"x\") && !info->is_attribute_empty(\"y\")");
    return (info.attribute.xy_address.y << 16) | info.attribute.xy_address.x;
}

// The CRAM data elements among the children made so far.
std::vector<const DATA*> cram_datas(const std::vector<PGM_COMMON_XML_ELEMENT*>& childs) {
    // The pointers are borrowed from the list and keep its order, which decides below which
    // element claims a shared sector.
    std::vector<const DATA*> datas;
    for (const PGM_COMMON_XML_ELEMENT* child : childs)
        if (child->info.sub_class_type == PGM_COMMON_XML_ENUM_CRAM) datas.push_back(static_cast<const DATA*>(child));
    return datas;
}

}  // namespace

// Works by subtraction: the first pass gathers the sectors under the included labels, the second
// strikes out those that other CRAM data loads, and what remains gets new elements at the end of
// new_childs. When nothing remains, the list stays as it was.
void RUROZE_FAMILY_VAR1::pr_cram_workaround(std::vector<PGM_COMMON_XML_ELEMENT*>& new_childs,
                                            PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_CRAM_WORKAROUND* workaround) {
    RUROZE_CHECK(workaround != nullptr, "workaround != NULL");
    RUROZE_CHECK(workaround->attribute.include.size(), "workaround->attribute.include.size()");
    RUROZE_CHECK(workaround->attribute.frames.size(), "workaround->attribute.frames.size()");
    const std::vector<std::string> include = PGM_COMMON::split_string(workaround->attribute.include, "|");
    const std::vector<const DATA*> datas = cram_datas(new_childs);

    RUROZE_SECTOR_GROUPS covered;
    for (const DATA* data : datas) {
        RUROZE_CHECK(data->info.size(), "data->info.size()");
        std::vector<uint32_t> current;
        for (const INFO* info : data->info) {
            const std::string label = label_of(*info, *data);
            // Skipped before position_of(), so an info outside the include list may lack x or y in
            // this pass.
            if (label.empty() || !contains(include, label)) continue;
            const uint32_t position = position_of(*info);
            // A sector that an earlier element's group holds stays with that group, so two groups
            // never name the same sector.
            if (!held(covered, position)) current.push_back(position);
        }
        if (!current.empty()) covered.push_back(std::move(current));
    }
    if (covered.empty()) return;

    // Sectors that other CRAM data also loads keep their own frames.
    const bool by_exclude = !workaround->attribute.exclude.empty();
    const std::vector<std::string> exclude =
        by_exclude ? PGM_COMMON::split_string(workaround->attribute.exclude, "|") : std::vector<std::string>{};
    for (const DATA* data : datas) {
        for (const INFO* info : data->info) {
            const std::string label = label_of(*info, *data);
            // With an exclude list, just the labels on it strike sectors out; without one, every
            // info that is unlabelled or not included does. Say include is "A" and an info
            // labelled "B" loads a sector of "A": with no exclude list the sector is dropped, with
            // exclude "C" it stays.
            const bool leaves =
                by_exclude ? !label.empty() && contains(exclude, label) : label.empty() || !contains(include, label);
            if (!leaves) continue;
            const uint32_t position = position_of(*info);
            for (auto& group : covered) {
                const auto found = std::find(group.begin(), group.end(), position);
                if (found == group.end()) continue;
                group.erase(found);
                break;
            }
        }
    }
    // An emptied group would otherwise become a CRAM data element without any info.
    std::erase_if(covered, [](const std::vector<uint32_t>& group) { return group.empty(); });
    if (covered.empty()) return;

    const std::vector<std::vector<uint32_t>> frames = PGM_COMMON::get_dword_groups(workaround->attribute.frames, 2);
    RUROZE_CHECK(frames.size(), "frames.size()");

    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE zeros;
    zeros.data_pattern = PGM_COMMON_XML_ENUM_FIX;
    zeros.value = 0;
    zeros.incr = 0;
    // The new elements are owned here until all are built, so a frame range refused halfway leaves
    // new_childs unchanged.
    RUROZE_ELEMENTS made;
    for (const auto& group : covered) {
        auto data = make<DATA>(PGM_COMMON_XML_ENUM_CRAM);
        data->write_attribute_string("sof_label", WORKAROUND_LABEL);
        data->write_attribute_enum("pr_mode", PGM_COMMON_XML_ENUM_SPARSE);
        // ORing with zero leaves each bit as it was, so the ranges are written without altering
        // their content.
        data->write_attribute_enum("bitline_opcode", PGM_COMMON_XML_ENUM_LUT2_OR);
        data->write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM_OFF);
        data->write_attribute_enum("enable_s4", PGM_COMMON_XML_ENUM_OFF);
        for (const uint32_t position : group) {
            auto info = make<INFO>(PGM_COMMON_XML_ENUM_INFO);
            RUROZE_COMMON_EXPANSION::set_data_source(info.get(), zeros);
            RUROZE_COMMON_EXPANSION::set_address(info.get(), info->attribute.xy_address, address_x(position),
                                                 address_y(position));
            // Starts afresh for each sector, as all of them get the same ranges. The first range
            // must start at 96 or later, and each further one past the end of the one before: 96
            // to 100 then 101 to 110 passes, but a second range starting at 100 is refused.
            uint32_t previous_end = LAST_RESERVED_FRAME;
            for (const auto& frame : frames) {
                RUROZE_CHECK(frame.size() == 2, "frame.size() == 2");
                RUROZE_CHECK(frame.at(0) <= frame.at(1), "frame.at(0) <= frame.at(1)");
                RUROZE_CHECKF(frame.at(0) > previous_end, "%d must be greater than %d", frame.at(0), previous_end);
                auto active = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_ACTIVE>(PGM_COMMON_XML_ENUM_ACTIVE);
                active->write_attribute_value("start_frame", frame.at(0));
                active->write_attribute_value("end_frame", frame.at(1));
                info->add_child(active.release());
                previous_end = frame.at(1);
            }
            data->add_child(info.release());
        }
        made.push_back(std::move(data));
    }
    // One flush closes all the groups together, so it must come after the last data element.
    made.push_back(make<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH>(PGM_COMMON_XML_ENUM_FLUSH));
    // Ownership passes to new_childs here.
    for (auto& element : made) new_childs.push_back(element.release());
}
