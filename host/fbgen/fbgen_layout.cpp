#include "host/fbgen/fbgen_layout.h"

#include <memory>

#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/msg/msg_internal_error.h"
#include "host/stl/stl_string.h"

namespace {

constexpr const char* ARRAY_SUFFIX = "_ARRAY";

[[noreturn]] void fbgen_fail(const std::string& text, int line) {
    MSG_INTERNAL_ERROR::report(text.c_str(), "FBGEN", __FILE__, line);
}

const NPCF_PARAMETER* parameter(NPCF_INFO& info, uint32_t number, uint32_t group) {
    return NPCF_MANAGER::search_parameter_from_list(number, info.get_device_info()->get_parameters(), group);
}

}  // namespace

FBGEN_ARRAY_BLOCK::FBGEN_ARRAY_BLOCK(FBGEN_IGEN* generator, std::string name)
    : m_generator(generator), m_name(std::move(name)) {}

void FBGEN_ARRAY_BLOCK::set_parameter(const std::string& name, TABLE table) {
    m_parameters[name] = std::move(table);
}

uint32_t FBGEN_ARRAY_BLOCK::has_parameter(const std::string& name) {
    return m_parameters.count(name) ? 1 : 0;
}

uint32_t FBGEN_ARRAY_BLOCK::get_parameter(const std::string& name, uint32_t index) {
    return get_parameter_field(name, index, 0);
}

uint32_t FBGEN_ARRAY_BLOCK::get_parameter_field(const std::string& name, uint32_t index, uint32_t field) {
    const auto i = m_parameters.find(name);
    if (i == m_parameters.end()) fbgen_fail("Block " + m_name + " has no parameter " + name, __LINE__);
    if (index >= i->second.size() || field >= i->second[index].size())
        fbgen_fail("Block " + m_name + " parameter " + name + " has no element " + std::to_string(index) + " field " +
                       std::to_string(field),
                   __LINE__);
    return i->second[index][field];
}

uint32_t FBGEN_ARRAY_BLOCK::get_parameter_length(const std::string& name) {
    const auto i = m_parameters.find(name);
    return i == m_parameters.end() ? 0 : uint32_t(i->second.size());
}

uint32_t FBGEN_ARRAY_BLOCK::get_option_size(uint32_t /*option*/, const std::string& /*block_name*/) {
    return 0;
}

uint32_t FBGEN_ARRAY_BLOCK::get_option_position(uint32_t /*field*/, const std::string& /*block_name*/,
                                                uint32_t& /*part1*/, uint32_t& /*part2*/, uint32_t& /*count*/) {
    refuse("descriptor fields");
}

uint32_t FBGEN_ARRAY_BLOCK::get_arg_size(const std::string& /*name*/) {
    return 0;
}
uint32_t FBGEN_ARRAY_BLOCK::get_arg_width(const std::string& /*name*/) {
    return 0;
}

void FBGEN_ARRAY_BLOCK::set_data(uint32_t /*type*/, const unsigned char* data, uint32_t /*bit_count*/,
                                 const unsigned char* /*second_data*/) {
    // Clearing what was never set is allowed.
    if (data != nullptr) refuse("data");
}

void FBGEN_ARRAY_BLOCK::set_frame_size(const uint32_t* /*sizes*/, uint32_t /*count*/) {
    refuse("frame sizes");
}
void FBGEN_ARRAY_BLOCK::set_delay(uint32_t /*delay*/) {
    refuse("a delay");
}
void FBGEN_ARRAY_BLOCK::set_block_file(uint32_t /*kind*/, const std::string& /*path*/) {
    refuse("a block file");
}

void FBGEN_ARRAY_BLOCK::refuse(const char* what) const {
    fbgen_fail("Array block " + m_name + " takes no " + what, __LINE__);
}

void FBGEN_LAYOUT::set_array_element_type(const std::string& array, uint32_t x, uint32_t y, uint32_t type) {
    m_element_types[{array, x, y}] = type;
}

uint32_t FBGEN_LAYOUT::fail(std::string text) {
    m_error = std::move(text);
    return FBGEN_ERROR_DESCRIPTION;
}

uint32_t FBGEN_LAYOUT::process_pcfs() {
    if (m_processed) {
        m_error = "The descriptions were processed before";
        return FBGEN_ERROR_STATE;
    }
    const std::unique_ptr<NPCF_INFO> family(NPCF_DATA_SERVER::zorvane_get_npcf_info(m_family_npcf, false, false, true));
    if (!family) return fail("No family description " + m_family_npcf);
    const std::unique_ptr<NPCF_INFO> device(NPCF_DATA_SERVER::zorvane_get_npcf_info(m_device_npcf, false, true, false));
    if (!device) return fail("No device description " + m_device_npcf);
    if (const auto* format = parameter(*family, npcf_number::FBGEN_FORMAT, npcf_group::FAMILY))
        m_fbgen_family = format->get_const_value(0);
    const auto* csr = parameter(*family, npcf_number::CSR_OFFSETS, npcf_group::FAMILY);
    if (csr == nullptr || csr->get_length() == 0) return fail("Family " + m_family_npcf + " gives no register ranges");
    for (uint32_t i = 0; i < csr->get_length(); ++i) m_csr_offsets.push_back(csr->get_const_value(i));

    for (const auto& grid : npcf_group::GRIDS) {
        const auto* count = parameter(*device, npcf_number::COUNT, grid.group);
        if (count == nullptr) continue;
        const auto* types = parameter(*device, npcf_number::TYPE, grid.group);
        const auto* cnoc = NPCF_MANAGER::search_argument_from_list(
            npcf_number::CNOC, device->get_device_info()->get_arguments(), grid.group);
        const auto* timing = NPCF_MANAGER::search_argument_from_list(
            npcf_number::TIMING, device->get_device_info()->get_arguments(), grid.group);
        const std::string name = std::string(grid.cnt) + ARRAY_SUFFIX;
        if (count->get_length() != 2 || types == nullptr || cnoc == nullptr || timing == nullptr)
            return fail("Device " + m_device_npcf + " describes " + name + " incompletely");
        const uint32_t columns = count->get_const_value(0), rows = count->get_const_value(1);
        const uint64_t sectors = uint64_t(columns) * rows;
        if (types->get_length() != sectors || cnoc->get_lists().size() != sectors ||
            timing->get_lists().size() != sectors)
            return fail("Device " + m_device_npcf + " gives " + name + " lists of the wrong size");
        FBGEN_ARRAY_BLOCK::TABLE type_table, address_table;
        for (uint32_t k = 0; k < sectors; ++k) {
            const auto& c = cnoc->get_lists()[k];
            const auto& t = timing->get_lists()[k];
            if (c.size() != 2 || t.size() != 2)
                return fail("Device " + m_device_npcf + " gives " + name + " a sector without address or timing");
            type_table.push_back({types->get_const_value(k)});
            address_table.push_back({c[0], c[1], t[0], t[1]});
        }
        for (const auto& [key, type] : m_element_types) {
            const auto& [array, x, y] = key;
            if (array != name) continue;
            if (x >= columns || y >= rows)
                return fail(name + " has no element x" + std::to_string(x) + "y" + std::to_string(y));
            type_table[y * columns + x][0] = type;
        }
        auto block = std::make_unique<FBGEN_ARRAY_BLOCK>(m_generator, name);
        block->set_parameter("ARRAY_COUNT", {{columns}, {rows}});
        block->set_parameter("ARRAY_TYPE", std::move(type_table));
        block->set_parameter("CNOC_ADDRESSES", std::move(address_table));
        m_blocks[name] = std::move(block);
    }
    for (const auto& [key, type] : m_element_types)
        if (!m_blocks.count(std::get<0>(key))) return fail("No array " + std::get<0>(key) + " to set a type in");
    m_processed = true;
    return FBGEN_NO_ERROR;
}

FBGEN_ARRAY_BLOCK* FBGEN_LAYOUT::get_block(const std::string& name) {
    const auto i = m_blocks.find(name);
    return i == m_blocks.end() ? nullptr : i->second.get();
}
