// The core sections' templates: a DATA without INFO stands for every sector of its kind, a table
// without address for every SSM of its kind, and the firmware, GPO and AIB requests for what the
// device and the design call for. Each is replaced, in its place, by explicit elements.

#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/auto_create.h"
#include "pgm/ruroze/assembler/data_internal.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using OWNED = RUROZE_SECTION_REWRITE::OWNED;
using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using PARAM_TABLE = PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE;

// The sectors that the family reaches with a delay, bounded as for the data channels.
constexpr uint32_t SECTOR_BOUND = 2;

const char* kind_name(PGM_COMMON_XML_ENUM kind) {
    return PGM_COMMON_XML_ENUM_STRING.at(kind);
}

PGM_COMMON_XML_ENUM kind_of(const PGM_COMMON_XML_ELEMENT* element) {
    return element->info.sub_class_type;
}

template <class ELEMENT>
ELEMENT* as(const OWNED& element) {
    auto* typed = dynamic_cast<ELEMENT*>(element.get());
    RUROZE_CHECKF(typed != nullptr, "Unsupported child element %s", kind_name(kind_of(element.get())));
    return typed;
}

// The kinds that a DATA without INFO may name.
bool is_auto_data_kind(PGM_COMMON_XML_ENUM kind) {
    switch (kind) {
        case PGM_COMMON_XML_ENUM_CRAM:
        case PGM_COMMON_XML_ENUM_ERAM:
        case PGM_COMMON_XML_ENUM_CRAM_HIPI:
        case PGM_COMMON_XML_ENUM_BBUS:
        case PGM_COMMON_XML_ENUM_IO_CSR:
        case PGM_COMMON_XML_ENUM_AIB_CSR:
        case PGM_COMMON_XML_ENUM_SALTO_CSR:
        case PGM_COMMON_XML_ENUM_HIP_KRMM:
        case PGM_COMMON_XML_ENUM_EHIP_KRMM:
        case PGM_COMMON_XML_ENUM_KRMM2:
        case PGM_COMMON_XML_ENUM_AIBAUX_REFCLK:
        case PGM_COMMON_XML_ENUM_UIB_CSR:
        case PGM_COMMON_XML_ENUM_UIB_BBUS:
        case PGM_COMMON_XML_ENUM_DIB_BBUS:
        case PGM_COMMON_XML_ENUM_ESRAM_BBUS: return true;
        default: return false;
    }
}

bool is_param_table_kind(PGM_COMMON_XML_ENUM kind) {
    return kind == PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE || kind == PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE ||
           kind == PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE;
}

const std::string& hidden_of(const PGM_COMMON_XML_ELEMENT* element, const char* check) {
    RUROZE_CHECK(element->attribute_info.size() > PGM_COMMON_XML_ELEMENT::HIDDEN &&
                     element->attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].name == "__hidden__",
                 check);
    return element->attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].value;
}

// Frees the GPO records however the set-up ends.
struct GPO_RECORDS {
    std::vector<RUROZE_SECTOR_GPO*> list;
    GPO_RECORDS() = default;
    GPO_RECORDS(const GPO_RECORDS&) = delete;
    GPO_RECORDS& operator=(const GPO_RECORDS&) = delete;
    ~GPO_RECORDS() { ruroze_delete_sector_gpos(list); }
};

// One core section's rewrite: each rule keeps, replaces or drops the child it is given.
class CORE_DATA_CREATION {
public:
    CORE_DATA_CREATION(RUROZE_FAMILY_VAR1& assembler, RUROZE_SECTION_REWRITE& rewrite, bool mix_sector_group)
        : a(assembler), m_rewrite(rewrite), m_mix_sector_group(mix_sector_group) {}

    void handle(OWNED child) {
        const PGM_COMMON_XML_ENUM kind = kind_of(child.get());
        refuse_pr_only_child(child.get());
        if (a.is_data(kind)) {
            RUROZE_CHECK(child->is_attribute_empty("pr_mode"), "data->is_attribute_empty(\"pr_mode\")");
            RUROZE_CHECK(child->is_attribute_empty("mask_label"), "data->is_attribute_empty(\"mask_label\")");
        }
        if (is_auto_data_kind(kind)) return data(std::move(child));
        if (is_param_table_kind(kind)) {
            const auto* table = as<PARAM_TABLE>(child);
            if (table->is_attribute_empty("x") && table->is_attribute_empty("y") &&
                table->is_attribute_empty("cnoc_x") && table->is_attribute_empty("cnoc_y"))
                return param_table(std::move(child));
            return m_rewrite.keep(std::move(child));
        }
        switch (kind) {
            case PGM_COMMON_XML_ENUM_IOSSM_FIRMWARE: return iossm_firmware(std::move(child));
            case PGM_COMMON_XML_ENUM_FIRMWARE: return firmware(std::move(child));
            case PGM_COMMON_XML_ENUM_SALTO_FIRMWARE: return salto_firmware(std::move(child));
            case PGM_COMMON_XML_ENUM_AIB_IGNORE_SALTO_FWD_DATA: return aib_ignore(std::move(child));
            case PGM_COMMON_XML_ENUM_GPO_SETUP: return gpo_setup(std::move(child));
            case PGM_COMMON_XML_ENUM_OPTION_BITS: {
                auto* element = hand_over<PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS>(child, "option_bits != NULL");
                std::vector<PGM_COMMON_XML_ELEMENT*> made;
                a.create_option_bits(element, made);
                return m_rewrite.append(made);
            }
            case PGM_COMMON_XML_ENUM_TEST_BURNIN: {
                auto* element = hand_over<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN>(child, "test_burnin != NULL");
                std::vector<PGM_COMMON_XML_ELEMENT*> made;
                a.create_burnin_test_jtag(element, made);
                return m_rewrite.append(made);
            }
            default: return m_rewrite.keep(std::move(child));
        }
    }

private:
    void data(OWNED child) {
        const PGM_COMMON_XML_ENUM kind = kind_of(child.get());
        const auto* data = as<DATA>(child);
        RUROZE_CHECK(data->is_attribute_empty("cnoc4"), "data != NULL && data->is_attribute_empty(\"cnoc4\")");
        RUROZE_CHECK(data->attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__,
                     "data->attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__");
        RUROZE_CHECK(data->attribute.pr_mode == PGM_COMMON_XML_ENUM__INVALID__,
                     "data->attribute.pr_mode == PGM_COMMON_XML_ENUM__INVALID__");

        if (kind == PGM_COMMON_XML_ENUM_CRAM_HIPI && hipi_is_skipped()) {
            data_warning("Skip HIPI because of SOF setting");
            return;
        }
        std::vector<uint32_t> sector_filter;
        if (!data->attribute.type.empty()) {
            std::string cnt_name;
            const std::string filter = std::string(kind_name(kind)) + "." + data->attribute.type;
            if (!a.set_database_type(filter, sector_filter, cnt_name)) {
                data_warning("%s data is skip because it does not match the CNT type or variant of %s", kind_name(kind),
                             data->attribute.type.c_str());
                return;
            }
        }
        if (child->get_child_count(PGM_COMMON_XML_ENUM_INFO) != 0) return m_rewrite.keep(std::move(child));

        data_info(0, "Auto create SECTOR %s data", kind_name(kind));
        const std::string& hidden = hidden_of(child.get(), "data->attribute_info[2].name == \"__hidden__\"");
        if (a.if_hidden_hit(hidden, "RQ_IO_CSR_NOT_DETERMINED_BY_EMIF") != 1 &&
            !a.get_addition_mcast_filter(kind, sector_filter))
            return;
        const RUROZE_SECTOR_GROUPS groups =
            a.get_sector_group(kind, false, true, is_tile_data_kind(kind), false, RUROZE_GROUP_STYLE_NOT_GIVEN,
                               sector_filter, SECTOR_BOUND, m_mix_sector_group);
        if (kind == PGM_COMMON_XML_ENUM_BBUS) RUROZE_CHECK(groups.size() == 1, "groups.size() == 1");
        if (groups.empty()) {
            // A device without tiles has no such sector.
            RUROZE_CHECK(is_tile_data_kind(kind),
                         "groups.size() > 0 || child->info.sub_class_type == PGM_COMMON_XML_ENUM_SALTO_CSR || "
                         "is_krmm_related_xml_enum(child->info.sub_class_type)");
            return;
        }
        RUROZE_ELEMENTS datas = RUROZE_COMMON_EXPANSION::create_datas(groups, data);
        RUROZE_CHECK(groups.size() == datas.size(), "groups.size() == datas.size()");
        m_rewrite.append(std::move(datas));
    }

    bool hipi_is_skipped() {
        const PB::OPTIONS* option = a.get_sof_option();
        if (option == nullptr) return false;
        RUROZE_CHECK(option->has_device(), "option->has_device()");
        return option->device().has_skip_hipi() && option->device().skip_hipi();
    }

    void param_table(OWNED child) {
        const PGM_COMMON_XML_ENUM kind = kind_of(child.get());
        const auto* table = as<PARAM_TABLE>(child);
        const std::string& hidden = hidden_of(child.get(), "param_table->attribute_info[2].name == \"__hidden__\"");
        // The tables made here name their own place in the design.
        RUROZE_CHECK(table->is_attribute_empty("source"), "param_table->is_attribute_empty(\"source\")");
        RUROZE_CHECK(table->is_attribute_empty("filepath"), "param_table->is_attribute_empty(\"filepath\")");
        const RUROZE_PARAM_TABLE_INFO info = a.get_param_table_info(kind);
        std::vector<uint32_t> sector_filter;
        // Unlike on DATA, the listed feature asks the family for its filter here.
        if (a.if_hidden_hit(hidden, "RQ_IO_PARAM_TABLE_DETERMINED_BY_EMIF") == 1 &&
            !a.get_addition_mcast_filter(info.data_type, sector_filter))
            return;
        const RUROZE_SECTOR_GROUPS groups =
            a.get_sector_group(info.data_type, false, true, false, false, RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE,
                               sector_filter, SECTOR_BOUND, false);
        RUROZE_CHECK(groups.size() == 1 && groups.at(0).size() > 0, "groups.size() == 1 && groups.at(0).size() > 0");
        RUROZE_ELEMENTS tables =
            RUROZE_COMMON_EXPANSION::create_param_tables(groups.at(0), table, kind, a.m_argument->family_pcf);
        RUROZE_CHECK(groups.at(0).size() == tables.size(), "groups.at(0).size() == param_tables.size()");
        m_rewrite.append(std::move(tables));
    }

    void iossm_firmware(OWNED child) {
        const auto* firmware = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_IOSSM_FIRMWARE>(child);
        const bool no_source = firmware->is_attribute_empty("source_if_fail");
        const bool no_path = firmware->is_attribute_empty("filepath_if_fail");
        RUROZE_CHECK(no_source == no_path,
                     "(iossm_firmware->is_attribute_empty(\"source_if_fail\") && "
                     "iossm_firmware->is_attribute_empty(\"filepath_if_fail\")) || "
                     "(!iossm_firmware->is_attribute_empty(\"source_if_fail\") && "
                     "!iossm_firmware->is_attribute_empty(\"filepath_if_fail\"))");
        const RUROZE_SECTOR_GROUPS groups =
            a.get_sector_group(PGM_COMMON_XML_ENUM_IO_CSR, false, false, false, false,
                               RUROZE_GROUP_ALL_SECTOR_IN_GROUP_STYLE, {}, SECTOR_BOUND, false);
        RUROZE_CHECK(groups.size() == 1 && groups.at(0).size() > 0, "groups.size() == 1 && groups.at(0).size() > 0");
        RUROZE_ELEMENTS firmwares = RUROZE_COMMON_EXPANSION::create_iossm_firmwares(
            groups.at(0), firmware->attribute.source_if_fail, firmware->attribute.filepath_if_fail);
        RUROZE_CHECK(((groups.at(0).size() * 2) + 1) == firmwares.size(),
                     "((groups.at(0).size() * 2) + 1) == firmwares.size()");
        m_rewrite.append(std::move(firmwares));
    }

    void firmware(OWNED child) {
        const auto* firmware = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE>(child);
        if (firmware->is_attribute_empty("type")) return m_rewrite.keep(std::move(child));
        std::vector<uint32_t> mcast_filter;
        std::string cnt_name;
        if (!a.set_database_type(firmware->attribute.type, mcast_filter, cnt_name)) {
            RUROZE_CHECK(mcast_filter.size() == 0, "mcast_filter.size() == 0");
            return;
        }
        if (!mcast_filter.empty() && firmware->attribute.filter) {
            auto filter = RUROZE_COMMON_EXPANSION::create_mcast_filter_action(cnt_name, mcast_filter, a.m_database);
            RUROZE_CHECK(filter != nullptr, "mcast_filter_action != NULL");
            m_rewrite.keep(std::move(filter));
        }
        m_rewrite.keep(std::move(child));
    }

    void salto_firmware(OWNED child) {
        const auto& f = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_SALTO_FIRMWARE>(child)->attribute;
        const std::vector<uint32_t> in_use = a.m_database->get_tolven_die_list(1);
        m_rewrite.append(RUROZE_COMMON_EXPANSION::create_filtered_firmware(
            a.m_sof_reader != nullptr, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, in_use, a.m_database, "AIB", f.source,
            f.filepath, f.source_if_fail, f.filepath_if_fail,
            "Either Input File element is not specified or SOF is not found, additional MCAST Filter action will "
            "not be inserted"));
    }

    void aib_ignore(OWNED /*child*/) {
        const std::vector<uint32_t> ignored_list = a.m_database->get_tolven_die_list(0);
        if (ignored_list.empty()) return;
        RUROZE_ELEMENTS actions =
            RUROZE_COMMON_EXPANSION::create_aib_ignore_salto_fwd_data_cnoc_send_action(ignored_list);
        RUROZE_CHECK((ignored_list.size() + 1) == actions.size(), "(ignored_list.size() + 1) == actions.size()");
        m_rewrite.append(std::move(actions));
    }

    void gpo_setup(OWNED /*child*/) {
        if (a.m_input_file == nullptr) {
            data_warning("GPO_SETUP is skipped, no input file is defined");
            return;
        }
        const PB::OPTIONS* option =
            a.m_sof_reader == nullptr ? nullptr : static_cast<RUROZE_SOF_READER*>(a.m_sof_reader)->get_option_data();
        if (option == nullptr) {
            data_warning("GPO_SETUP is skipped, either cannot locate PGMIO SOF Reader or it does not have option data");
            return;
        }
        GPO_RECORDS gpos;
        gpos.list = RUROZE_COMMON_EXPANSION::get_gpo_setup(option, a.get_device_freq());
        if (gpos.list.empty()) {
            data_warning("GPO_SETUP is skipped, cannot locate any info from option data");
            return;
        }
        RUROZE_ELEMENTS actions = RUROZE_COMMON_EXPANSION::create_gpo_cnoc_send_action(gpos.list);
        RUROZE_CHECK((gpos.list.size() + 2) == actions.size(), "(gpos.size() + 2) == actions.size()");
        m_rewrite.append(std::move(actions));
    }

    RUROZE_FAMILY_VAR1& a;
    RUROZE_SECTION_REWRITE& m_rewrite;
    bool m_mix_sector_group;
};

}  // namespace

RUROZE_SECTION_REWRITE::RUROZE_SECTION_REWRITE(RUROZE_FAMILY_VAR1& assembler,
                                               PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section)
    : m_section(section) {
    RUROZE_CHECK(section != nullptr && section->get_child_count() > 0,
                 "section != NULL && section->get_child_count() > 0");
    std::vector<PGM_COMMON_XML_ELEMENT*> head;
    assembler.include_customized_xml_comment(head, section);
    for (PGM_COMMON_XML_ELEMENT* element : head) m_new.emplace_back(element);
    // Taken off at once: erasing one child at a time from the front would cost a pass per child.
    const std::vector<PGM_COMMON_XML_ELEMENT*> childs = section->get_childs();
    section->ungroup_all_child();
    m_old.reserve(childs.size());
    for (PGM_COMMON_XML_ELEMENT* element : childs) m_old.emplace_back(element);
}

void RUROZE_SECTION_REWRITE::append(RUROZE_ELEMENTS made) {
    for (auto& element : made) m_new.emplace_back(element.release());
}

void RUROZE_SECTION_REWRITE::append(std::vector<PGM_COMMON_XML_ELEMENT*>& made) {
    for (PGM_COMMON_XML_ELEMENT*& element : made) m_new.emplace_back(std::exchange(element, nullptr));
    made.clear();
}

void RUROZE_SECTION_REWRITE::extend(const std::function<void(std::vector<PGM_COMMON_XML_ELEMENT*>&)>& operation) {
    std::vector<PGM_COMMON_XML_ELEMENT*> childs;
    childs.reserve(m_new.size());
    for (const OWNED& element : m_new) childs.push_back(element.get());
    const size_t before = childs.size();
    const auto adopt = [&] {
        for (size_t i = before; i < childs.size(); ++i) m_new.emplace_back(childs[i]);
    };
    try {
        operation(childs);
    } catch (...) {
        adopt();
        throw;
    }
    adopt();
}

void RUROZE_SECTION_REWRITE::finish() {
    RUROZE_CHECK(m_section->get_child_count() == 0 && m_new.size() != 0,
                 "section->get_child_count() == 0 && new_childs.size() != 0");
    std::vector<PGM_COMMON_XML_ELEMENT*> childs;
    childs.reserve(m_new.size());
    for (OWNED& element : m_new) childs.push_back(element.release());
    m_new.clear();
    m_section->set_childs(childs);
}

void refuse_pr_only_child(const PGM_COMMON_XML_ELEMENT* child) {
    RUROZE_CHECK(child->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_FIRMWARE &&
                     child->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_CRAM_WORKAROUND,
                 "child->info.sub_class_type != PGM_COMMON_XML_ENUM_PR_FIRMWARE && child->info.sub_class_type != "
                 "PGM_COMMON_XML_ENUM_PR_CRAM_WORKAROUND");
}

void RUROZE_FAMILY_VAR1::auto_create_core_data(PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*& section,
                                               bool mix_sector_group) {
    RUROZE_SECTION_REWRITE rewrite(*this, section);
    CORE_DATA_CREATION creation(*this, rewrite, mix_sector_group);
    for (size_t i = 0; i < rewrite.count(); ++i) creation.handle(rewrite.take(i));
    rewrite.finish();
}
