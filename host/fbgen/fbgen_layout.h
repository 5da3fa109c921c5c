#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/fbgen/fbgen.h"

// The layout half of the generator: from the device description it builds one parameter block per
// CNT layout, named by the kind followed by "_ARRAY", with the parameters
//   ARRAY_COUNT      columns, rows
//   ARRAY_TYPE       the sector type index of every sector, row by row
//   CNOC_ADDRESSES   a table, a row per sector: cnoc_x, cnoc_y, test flag, CNOC delay in picoseconds
// Parameters are tables; a list is a table of one field.
class HOST_EXPORT FBGEN_ARRAY_BLOCK : public FBGEN_IBLOCK {
public:
    using TABLE = std::vector<std::vector<uint32_t>>;

    FBGEN_ARRAY_BLOCK(FBGEN_IGEN* generator, std::string name);
    void set_parameter(const std::string& name, TABLE table);

    FBGEN_IGEN* get_generator() override { return m_generator; }
    const std::string& get_name() const override { return m_name; }
    uint32_t has_parameter(const std::string& name) override;
    // A missing parameter, row or field is an internal error of the generator.
    uint32_t get_parameter(const std::string& name, uint32_t index) override;
    uint32_t get_parameter_field(const std::string& name, uint32_t index, uint32_t field) override;
    uint32_t get_parameter_length(const std::string& name) override;

    // An array block holds parameters only: it has no descriptor fields, arguments or data.
    uint32_t get_option_size(uint32_t option, const std::string& block_name) override;
    uint32_t get_option_position(uint32_t field, const std::string& block_name, uint32_t& part1, uint32_t& part2,
                                 uint32_t& count) override;
    uint32_t get_arg_size(const std::string& name) override;
    uint32_t get_arg_width(const std::string& name) override;
    void set_data(uint32_t type, const unsigned char* data, uint32_t bit_count,
                  const unsigned char* second_data) override;
    void set_frame_size(const uint32_t* sizes, uint32_t count) override;
    void set_delay(uint32_t delay) override;
    void set_block_file(uint32_t kind, const std::string& path) override;
    uint32_t get_size() override { return 0; }
    void copy_block_data(unsigned char* /*buffer*/) override {}
    bool process(bool /*threaded*/) override { return true; }

private:
    [[noreturn]] void refuse(const char* what) const;

    FBGEN_IGEN* m_generator;
    std::string m_name;
    std::map<std::string, TABLE> m_parameters;
};

class HOST_EXPORT FBGEN_LAYOUT {
public:
    explicit FBGEN_LAYOUT(FBGEN_IGEN* generator) : m_generator(generator) {}

    void set_family_npcf(const std::string& family) { m_family_npcf = family; }
    void set_device_npcf(const std::string& device) { m_device_npcf = device; }
    void set_array_element_type(const std::string& array, uint32_t x, uint32_t y, uint32_t type);
    // Builds the array blocks from the descriptions. A missing description, or an element type set
    // outside an array, is FBGEN_ERROR_DESCRIPTION; processing twice is FBGEN_ERROR_STATE.
    uint32_t process_pcfs();

    // The array block of that name, or null.
    FBGEN_ARRAY_BLOCK* get_block(const std::string& name);
    const std::string& get_error() const { return m_error; }
    uint32_t get_fbgen_family() const { return m_fbgen_family; }
    // The family's register ranges of a sector outside the core, in bits.
    const std::vector<uint32_t>& get_csr_offsets() const { return m_csr_offsets; }

private:
    uint32_t fail(std::string text);

    FBGEN_IGEN* m_generator;
    std::string m_family_npcf;
    std::string m_device_npcf;
    std::string m_error;
    uint32_t m_fbgen_family = FBGEN_KX_FAMILY_TOLVEN;
    std::vector<uint32_t> m_csr_offsets;
    bool m_processed = false;
    std::map<std::tuple<std::string, uint32_t, uint32_t>, uint32_t> m_element_types;
    std::map<std::string, std::unique_ptr<FBGEN_ARRAY_BLOCK>> m_blocks;
};
