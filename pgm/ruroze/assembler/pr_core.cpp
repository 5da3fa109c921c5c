// Core data of a PR section: CRAM, ERAM and CRAM_HIPI elements that name a mask design become one DATA
// element per sector group, with an INFO per active sector and its active frame ranges.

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

void check_pr_data(const DATA& data, PGM_COMMON_XML_ENUM kind) {
    RUROZE_CHECK(!data.is_attribute_empty("two_d_compression"), "!data->is_attribute_empty(\"two_d_compression\")");
    const auto& a = data.attribute;
    if (kind == PGM_COMMON_XML_ENUM_ERAM) {
        RUROZE_CHECK(
            (data.is_attribute_empty("pr_mode") && a.pr_mode == PGM_COMMON_XML_ENUM__INVALID__) ||
                a.pr_mode == PGM_COMMON_XML_ENUM_NONE,
            "(data->is_attribute_empty(\"pr_mode\") && data->attribute.pr_mode == PGM_COMMON_XML_ENUM__INVALID__) "
            "|| data->attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE");
        RUROZE_CHECK(data.is_attribute_empty("enable_s4"), "data->is_attribute_empty(\"enable_s4\")");
        RUROZE_CHECK(data.is_attribute_empty("bitline_opcode"), "data->is_attribute_empty(\"bitline_opcode\")");
        return;
    }
    get_enum_from_string_enum("PR_MODE", a.pr_mode, false);
    if (a.pr_mode == PGM_COMMON_XML_ENUM_NONE) {
        RUROZE_CHECK(data.is_attribute_empty("bitline_opcode"), "data->is_attribute_empty(\"bitline_opcode\")");
    } else {
        RUROZE_CHECK(a.bitline_opcode != PGM_COMMON_XML_ENUM__INVALID__,
                     "data->attribute.bitline_opcode != PGM_COMMON_XML_ENUM__INVALID__");
    }
}

void check_explicit_sectors(const DATA& data) {
    RUROZE_CHECK(data.is_attribute_empty("mask_label"), "data->is_attribute_empty(\"mask_label\")");
    if (data.attribute.pr_mode == PGM_COMMON_XML_ENUM_NONE) return;
    for (const INFO* info : data.info) RUROZE_CHECK(info->active.size(), "info->active.size()");
}

}  // namespace

void rewrite_pr_section(RUROZE_FAMILY_VAR1& assembler, PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section,
                        const RUROZE_PR_DATA_TAKER& take_data) {
    const auto& filters = assembler.m_pr_firmware_mcast_filter;
    RUROZE_CHECK(
        section != nullptr && section->get_child_count() > 0 && filters.size() == 1 && filters.back().size() == 0,
        "section != NULL && section->get_child_count() > 0 && m_pr_firmware_mcast_filter.size() == 1 && "
        "m_pr_firmware_mcast_filter.back().size() == 0");
    RUROZE_SECTION_REWRITE rewrite(assembler, section);
    for (size_t i = 0; i < rewrite.count(); ++i) {
        OWNED child = rewrite.take(i);
        const PGM_COMMON_XML_ENUM kind = child->info.sub_class_type;
        if (kind == PGM_COMMON_XML_ENUM_SALTO_FIRMWARE) {
            RUROZE_FAIL("child->info.sub_class_type != PGM_COMMON_XML_ENUM_SALTO_FIRMWARE");
        } else if (take_data(rewrite, child)) {
            continue;
        } else if (kind == PGM_COMMON_XML_ENUM_PR_CRAM_WORKAROUND) {
            auto* workaround = static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_CRAM_WORKAROUND*>(child.get());
            rewrite.extend([&](std::vector<PGM_COMMON_XML_ELEMENT*>& childs) {
                assembler.pr_cram_workaround(childs, workaround);
            });
        } else if (kind == PGM_COMMON_XML_ENUM_OPTION_BITS) {
            std::vector<PGM_COMMON_XML_ELEMENT*> made;
            // The option bits take the element over, so the rewrite lets it go first.
            assembler.create_option_bits(static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS*>(child.release()),
                                         made);
            rewrite.append(made);
        } else if (assembler.is_data(kind)) {
            RUROZE_FAILF("Unsupported %s PR data for auto-creation", PGM_COMMON_XML_ENUM_STRING[kind]);
        } else if (kind == PGM_COMMON_XML_ENUM_NEW_CNT_MCAST_FILTER) {
            assembler.m_pr_firmware_mcast_filter.emplace_back();
        } else {
            rewrite.keep(std::move(child));
        }
    }
    rewrite.finish();
}

void RUROZE_FAMILY_VAR1::auto_create_pr_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section,
                                                  bool pr_sector_group, bool mix_sector_group) {
    rewrite_pr_section(*this, section, [&](RUROZE_SECTION_REWRITE& rewrite, OWNED& child) {
        const PGM_COMMON_XML_ENUM kind = child->info.sub_class_type;
        if (kind != PGM_COMMON_XML_ENUM_CRAM && kind != PGM_COMMON_XML_ENUM_ERAM &&
            kind != PGM_COMMON_XML_ENUM_CRAM_HIPI)
            return false;
        auto* data = static_cast<DATA*>(child.get());
        check_pr_data(*data, kind);
        if (kind == PGM_COMMON_XML_ENUM_ERAM && data->is_attribute_empty("pr_mode"))
            data->attribute.pr_mode = PGM_COMMON_XML_ENUM_SPARSE;
        if (data->get_child_count() > 0) {
            check_explicit_sectors(*data);
            rewrite.keep(std::move(child));
        } else {
            rewrite.append(expand_pr_data(*data, kind, pr_sector_group, mix_sector_group, false));
        }
        return true;
    });
}

std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> RUROZE_FAMILY_VAR1::expand_pr_data(
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA& data, PGM_COMMON_XML_ENUM kind, bool pr_sector_group, bool mix_sector_group,
    bool asic) {
    const auto& a = data.attribute;
    if (kind == PGM_COMMON_XML_ENUM_ERAM) RUROZE_CHECK(!a.mask_label.empty(), "!data->attribute.mask_label.empty()");
    RUROZE_CHECK(!a.sof_label.empty(), "!data->attribute.sof_label.empty()");
    const char* kind_name = PGM_COMMON_XML_ENUM_STRING[kind];
    const bool sector_level = a.pr_mode == PGM_COMMON_XML_ENUM_NONE;
    data_info(0, "Auto create SECTOR %s %s data", kind_name, sector_level ? "PR (sector level)" : "PR");
    data_info(1, "Read label %s to analyze %s(s) ...", (a.mask_label.empty() ? a.sof_label : a.mask_label).c_str(),
              sector_level ? "active sector" : "frame range");

    RUROZE_SOF_READER* sof = get_sof(a.sof_label, a.mask_label, false, false);
    RUROZE_CHECK(sof != nullptr, "sof != NULL");
    sof->analyze_sof_mask(false);
    const RUROZE_SECTOR_GROUPS groups = get_pr_sector_group(kind, sof, pr_sector_group, mix_sector_group, asic, false);

    std::vector<std::unique_ptr<PGM_COMMON_XML_ELEMENT>> made;
    for (const auto& group : groups) {
        RUROZE_CHECK(group.size() > 0, "group.size() > 0");
        auto one = make<DATA>(kind);
        one->attribute.interleave = a.interleave;
        one->write_attribute_string("sof_label", a.sof_label);
        one->write_attribute_string("second_sof_label", a.second_sof_label);
        // Written also when unset: the unset name leaves the attribute without a value, as the template's.
        one->write_attribute_enum("bitline_opcode", a.bitline_opcode);
        if (kind == PGM_COMMON_XML_ENUM_ERAM && a.pr_mode == PGM_COMMON_XML_ENUM_SPARSE) {
            one->attribute.pr_mode = PGM_COMMON_XML_ENUM_SPARSE;
        } else {
            one->write_attribute_enum("pr_mode", a.pr_mode);
        }
        one->write_attribute_enum("two_d_compression", a.two_d_compression);
        if (!data.is_attribute_empty("enable_s4")) one->write_attribute_enum("enable_s4", a.enable_s4);
        for (const uint32_t position : group) {
            auto info = make<INFO>(PGM_COMMON_XML_ENUM_INFO);
            RUROZE_COMMON_EXPANSION::set_data_source(info.get(), a.data_source);
            RUROZE_COMMON_EXPANSION::set_address(info.get(), info->attribute.xy_address, address_x(position),
                                                 address_y(position));
            const std::string name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(
                m_argument->family_pcf, "SECTOR", kind_name, info->attribute.xy_address);
            const RUROZE_SOF_DATA* sof_data = sof->get_data(name, "");
            if (asic) {
                RUROZE_CHECKF(sof_data != nullptr, "Cannot find %s", name.c_str());
                RUROZE_CHECKF(!sof_data->active_frames.empty(), "%s does not have active frame", name.c_str());
            } else {
                RUROZE_CHECK(sof_data != nullptr && sof_data->active_frames.size(),
                             "sof_data != NULL && sof_data->active_frames.size()");
            }
            std::vector<uint32_t>& filter = m_pr_firmware_mcast_filter.back();
            if (std::find(filter.begin(), filter.end(), position) == filter.end()) filter.push_back(position);
            if (!sector_level) {
                for (const RUROZE_ACTIVE_FRAME& range : sof_data->active_frames) {
                    auto active = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_ACTIVE>(PGM_COMMON_XML_ENUM_ACTIVE);
                    active->write_attribute_value("start_frame", range.first);
                    active->write_attribute_value("end_frame", range.last);
                    info->add_child(active.release());
                }
            }
            one->add_child(info.release());
        }
        made.push_back(std::move(one));
    }
    if (!made.empty()) made.push_back(make<PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH>(PGM_COMMON_XML_ENUM_FLUSH));
    return made;
}
