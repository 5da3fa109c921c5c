// Core data of an ASIC section, built like a PR section's: CRAM and ERAM from the sectors a labelled
// input marks active, and its register scans from the writeback input.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <algorithm>
#include <memory>

#include "pgm/ruroze/assembler/auto_create.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "pgm/ruroze/sof/sof_reader.h"

using namespace ruroze_expansion;

namespace {

using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using OWNED = RUROZE_SECTION_REWRITE::OWNED;
using INFO = PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO;

void check_asic_data(DATA& data, PGM_COMMON_XML_ENUM kind) {
    const auto& a = data.attribute;
    if (kind == PGM_COMMON_XML_ENUM_CRAM) {
        get_enum_from_string_enum("PR_MODE", a.pr_mode, false);
        if (a.pr_mode == PGM_COMMON_XML_ENUM_NONE) {
            RUROZE_CHECK(data.is_attribute_empty("bitline_opcode"), "data->is_attribute_empty(\"bitline_opcode\")");
            RUROZE_CHECK(!data.is_attribute_empty("mask_label"), "!data->is_attribute_empty(\"mask_label\")");
        } else {
            RUROZE_CHECK(a.bitline_opcode != PGM_COMMON_XML_ENUM__INVALID__,
                         "data->attribute.bitline_opcode != PGM_COMMON_XML_ENUM__INVALID__");
        }
        return;
    }
    RUROZE_CHECK(a.pr_mode == PGM_COMMON_XML_ENUM_NONE || a.pr_mode == PGM_COMMON_XML_ENUM_SPARSE,
                 "data->attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE || data->attribute.pr_mode == "
                 "PGM_COMMON_XML_ENUM_SPARSE");
    RUROZE_CHECK(data.is_attribute_empty("bitline_opcode"), "data->is_attribute_empty(\"bitline_opcode\")");
    RUROZE_CHECK(!a.mask_label.empty(), "!data->attribute.mask_label.empty()");
}

}  // namespace

void RUROZE_FAMILY_VAR1::auto_create_asic_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section,
                                                    bool pr_sector_group, bool mix_sector_group) {
    rewrite_pr_section(*this, section, [&](RUROZE_SECTION_REWRITE& rewrite, OWNED& child) {
        const PGM_COMMON_XML_ENUM kind = child->info.sub_class_type;
        if (kind == PGM_COMMON_XML_ENUM_REGSCAN) {
            auto* data = static_cast<DATA*>(child.get());
            for (const char* name : {"pr_mode", "enable_s4", "bitline_opcode", "two_d_compression"})
                RUROZE_CHECKF(data->is_attribute_empty(name), "data->is_attribute_empty(\"%s\")", name);
            if (data->get_child_count() > 0) {
                rewrite.keep(std::move(child));
            } else {
                rewrite.append(expand_writeback_data(*data));
            }
            return true;
        }
        if (kind != PGM_COMMON_XML_ENUM_CRAM && kind != PGM_COMMON_XML_ENUM_ERAM) return false;
        auto* data = static_cast<DATA*>(child.get());
        if (kind == PGM_COMMON_XML_ENUM_ERAM) {
            RUROZE_CHECK(
                (data->is_attribute_empty("pr_mode") && data->attribute.pr_mode == PGM_COMMON_XML_ENUM__INVALID__) ||
                    data->attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE,
                "(data->is_attribute_empty(\"pr_mode\") && data->attribute.pr_mode == "
                "PGM_COMMON_XML_ENUM__INVALID__) || data->attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE");
            if (data->is_attribute_empty("pr_mode")) data->attribute.pr_mode = PGM_COMMON_XML_ENUM_SPARSE;
            RUROZE_CHECK(data->is_attribute_empty("enable_s4"), "data->is_attribute_empty(\"enable_s4\")");
        }
        if (data->get_child_count() > 0) {
            rewrite.keep(std::move(child));
            return true;
        }
        RUROZE_CHECK(!data->is_attribute_empty("two_d_compression"),
                     "!data->is_attribute_empty(\"two_d_compression\")");
        check_asic_data(*data, kind);
        rewrite.append(expand_pr_data(*data, kind, pr_sector_group, mix_sector_group, true));
        return true;
    });
}

std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> RUROZE_FAMILY_VAR1::expand_writeback_data(
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data) {
    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> made;
    const auto& a = data.attribute;
    RUROZE_CHECK(!a.sof_label.empty(), "!data->attribute.sof_label.empty()");
    data_info(0, "Auto create Writeback SECTOR %s data", PGM_COMMON_XML_ENUM_STRING[PGM_COMMON_XML_ENUM_REGSCAN]);
    data_info(1, "Read label %s to analyze ...", (a.mask_label.empty() ? a.sof_label : a.mask_label).c_str());
    RUROZE_SOF_READER* sof = get_sof(a.sof_label, a.mask_label, false, false);
    RUROZE_CHECK(sof != nullptr, "sof != NULL");
    const RUROZE_SECTOR_GROUPS groups = get_pr_sector_group(PGM_COMMON_XML_ENUM_REGSCAN, sof, true, true, true, true);
    for (const auto& group : groups) {
        auto one = make<DATA>(PGM_COMMON_XML_ENUM_REGSCAN);
        one->attribute.interleave = a.interleave;
        one->write_attribute_string("sof_label", a.sof_label);
        one->write_attribute_string("second_sof_label", a.second_sof_label);
        for (const uint32_t position : group) {
            auto info = make<INFO>(PGM_COMMON_XML_ENUM_INFO);
            RUROZE_COMMON_EXPANSION::set_data_source(info.get(), a.data_source);
            RUROZE_COMMON_EXPANSION::set_address(info.get(), info->attribute.xy_address, address_x(position),
                                                 address_y(position));
            std::vector<uint32_t>& filter = m_pr_firmware_mcast_filter.back();
            if (std::find(filter.begin(), filter.end(), position) == filter.end()) filter.push_back(position);
            one->add_child(info.release());
        }
        made.push_back(std::move(one));
    }
    if (!made.empty()) made.push_back(make<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH>(PGM_COMMON_XML_ENUM_FLUSH));
    return made;
}
