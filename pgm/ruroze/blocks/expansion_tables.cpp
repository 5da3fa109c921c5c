// Data and SSM parameter tables asked for by one template: the family's grouping supplies the
// sectors, and each group or SSM gets an element of its own made after the template.

#include "host/common/pgm_common_string.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/frame/check.h"

using namespace ruroze_expansion;

namespace {

using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using PARAM_TABLE = PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE;

const char* on_off(bool on) {
    return on ? "ON" : "OFF";
}

const char* tristate_text(unsigned char value) {
    if (value == PGM_XML_BOOL_TRISTATE) return "tristate";
    return on_off(value == PGM_XML_BOOL_TRUE);
}

// Only what the template sets is written, so that the element's defaults apply to the rest.
void copy_data_attributes(DATA& made, const DATA& data) {
    const auto& a = data.attribute;
    made.attribute.interleave = a.interleave;
    made.write_attribute_string("sof_label", a.sof_label);
    made.write_attribute_string("second_sof_label", a.second_sof_label);
    if (!data.is_attribute_empty("enable_s4")) made.write_attribute_enum("enable_s4", a.enable_s4);
    if (!data.is_attribute_empty("compression")) made.write_attribute_string("compression", on_off(a.compression));
    if (!data.is_attribute_empty("two_d_compression"))
        made.write_attribute_enum("two_d_compression", a.two_d_compression);
    if (!data.is_attribute_empty("startup")) made.write_attribute_enum("startup", a.startup);
    if (!data.is_attribute_empty("cnoc4")) made.write_attribute_string("cnoc4", tristate_text(a.cnoc4));
}

// The name under which the SOF carries a table when the template names none.
std::string table_filepath(PGM_COMMON_XML_ENUM type, const std::string& family, size_t i, uint32_t x, uint32_t y) {
    const std::string place = "_SR" + std::to_string(y) + "_SC" + std::to_string(x);
    switch (type) {
        case PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE:
            if (PGM_COMMON::compare_string(family, "tolven", false)) return "IO_PARAM_TABLE_" + std::to_string(i);
            return "IO_PARAM_TABLE_PIO" + place;
        case PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE: return "UIB_PARAM_TABLE" + place;
        default: return "DIB_PARAM_TABLE" + place;
    }
}

}  // namespace

void RUROZE_COMMON_EXPANSION::set_data_source(PGM_COMMON_XML_ELEMENT* element,
                                              const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA_SOURCE& data_source) {
    RUROZE_CHECK(element != nullptr, "element != NULL");
    element->write_attribute_enum("data_pattern", data_source.data_pattern);
    if (data_source.data_pattern != PGM_COMMON_XML_ENUM_FIX) return;
    element->write_attribute_value("value", data_source.value);
    element->write_attribute_value("incr", data_source.incr);
}

void RUROZE_COMMON_EXPANSION::set_address(PGM_COMMON_XML_ELEMENT* element,
                                          PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS& xy_address, uint32_t x,
                                          uint32_t y) {
    RUROZE_CHECK(element != nullptr, "element != NULL");
    element->write_attribute_value("x", x);
    element->write_attribute_value("y", y);
    xy_address.x = x;
    xy_address.y = y;
}

RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_datas(const RUROZE_ADDRESS_GROUPS& groups, const DATA* data) {
    RUROZE_CHECK(data != nullptr, "data != NULL");
    RUROZE_CHECK(!groups.empty(), "list_list.size()");
    RUROZE_ELEMENTS made;
    for (const RUROZE_ADDRESS_WORDS& group : groups) {
        // The typed INFO list hides the element information of the base.
        auto one = make<DATA>(data->PGM_COMMON_XML_ELEMENT::info.sub_class_type);
        copy_data_attributes(*one, *data);
        for (const uint32_t word : group) {
            auto info = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO>(PGM_COMMON_XML_ENUM_INFO);
            set_data_source(info.get(), data->attribute.data_source);
            set_address(info.get(), info->attribute.xy_address, address_x(word), address_y(word));
            one->add_child(info.release());
        }
        made.push_back(std::move(one));
    }
    return made;
}

RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_param_tables(const RUROZE_ADDRESS_WORDS& list,
                                                             const PARAM_TABLE* param_table, PGM_COMMON_XML_ENUM type,
                                                             const std::string& family) {
    RUROZE_CHECK(!list.empty(), "list.size()");
    RUROZE_CHECK(param_table != nullptr, "param_table != NULL");
    RUROZE_CHECK(type == PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE || type == PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE ||
                     type == PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE,
                 "type == PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE || type == PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE || "
                 "type == PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE");
    RUROZE_CHECKF(PGM_COMMON::compare_strings(family, {"tolven", "riverstone"}, false), "Unsupported family %s",
                  family.c_str());
    const auto& a = param_table->attribute;
    RUROZE_ELEMENTS made;
    for (size_t i = 0; i < list.size(); ++i) {
        const uint32_t x = address_x(list[i]);
        const uint32_t y = address_y(list[i]);
        auto table = make<PARAM_TABLE>(type);
        set_address(table.get(), table->attribute.xy_address, x, y);
        table->write_attribute_string("source", param_table->is_attribute_empty("source") ? "SOF" : a.source);
        table->write_attribute_string("filepath", param_table->is_attribute_empty("filepath")
                                                      ? table_filepath(type, family, i, x, y)
                                                      : a.filepath);
        table->write_attribute_value("interrupt_wait_time", a.interrupt_wait_time);
        table->write_attribute_value("package_size", a.package_size);
        made.push_back(std::move(table));
    }
    return made;
}
