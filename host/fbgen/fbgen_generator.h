#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/fbgen/fbgen.h"
#include "host/fbgen/fbgen_layout.h"
#include "host/fbgen/fbgen_memory.h"

class FBGEN_GENERATOR;
class FBGEN_FIRMWARE_PART;

// Answers what a block has no use for: no parameters, fields or data.
class HOST_EXPORT FBGEN_PLAIN_BLOCK : public FBGEN_IMBLOCK {
public:
    FBGEN_PLAIN_BLOCK(FBGEN_IGEN* generator, std::string name) : m_generator(generator), m_name(std::move(name)) {}
    FBGEN_IGEN* get_generator() override { return m_generator; }
    const std::string& get_name() const override { return m_name; }
    uint32_t has_parameter(const std::string& name) override;
    uint32_t get_parameter(const std::string& name, uint32_t index) override;
    uint32_t get_parameter_field(const std::string& name, uint32_t index, uint32_t field) override;
    uint32_t get_parameter_length(const std::string& name) override;
    uint32_t get_option_size(uint32_t, const std::string&) override { return 0; }
    uint32_t get_option_position(uint32_t, const std::string&, uint32_t& part1, uint32_t& part2,
                                 uint32_t& count) override;
    uint32_t get_arg_size(const std::string& name) override;
    uint32_t get_arg_width(const std::string& name) override;
    void set_data(uint32_t, const unsigned char* data, uint32_t, const unsigned char*) override;
    void set_frame_size(const uint32_t*, uint32_t) override { refuse("frame sizes"); }
    void set_delay(uint32_t) override { refuse("a delay"); }
    void set_block_file(uint32_t, const std::string&) override { refuse("a block file"); }
    uint32_t get_size() override { return 0; }
    void copy_block_data(unsigned char*) override {}
    bool process(bool) override { return true; }

    void set_parameter(const std::string& name, FBGEN_ARRAY_BLOCK::TABLE table) {
        m_parameters[name] = std::move(table);
    }

protected:
    [[noreturn]] void refuse(const char* what) const;

private:
    FBGEN_IGEN* m_generator;
    std::string m_name;
    std::map<std::string, FBGEN_ARRAY_BLOCK::TABLE> m_parameters;
};

// A frame or ERAM-block range of a sub-block, with the bit-line opcode that applies it.
struct FBGEN_RANGE {
    uint32_t first;
    uint32_t last;
    uint32_t opcode;
};

// The block of one data kind of one sector: it borrows the sector's data and packs it into a record.
class HOST_EXPORT FBGEN_DATA_BLOCK : public FBGEN_PLAIN_BLOCK {
public:
    FBGEN_DATA_BLOCK(FBGEN_GENERATOR* sector, std::string kind, uint32_t frame_bits, uint32_t frame_count);
    void set_data(uint32_t type, const unsigned char* data, uint32_t bit_count,
                  const unsigned char* second_data) override;
    void set_frame_size(const uint32_t* sizes, uint32_t count) override;
    void set_delay(uint32_t delay) override { m_delay = delay; }
    uint32_t get_size() override { return uint32_t(m_record.size()); }
    void copy_block_data(unsigned char* buffer) override;
    // Packs the record; the same bytes on any thread. Blocks without data have nothing to do.
    bool process(bool threaded) override;

    void add_pr_range(const FBGEN_RANGE& range, bool eram_skip_row);
    bool has_data() const { return m_data != nullptr; }
    bool processed() const { return m_processed; }
    const FBGEN_RECORD& record() const { return m_record; }
    // Frees the record once its group has handed it on; a later process makes it again.
    void release_record();
    void reset_batch();
    uint32_t frame_bits() const { return m_frame_bits; }
    FBGEN_GENERATOR* sector() const { return m_sector; }

private:
    std::vector<FBGEN_RANGE> ranges(bool& eram_blocks) const;

    FBGEN_GENERATOR* m_sector;
    uint32_t m_frame_bits;
    uint32_t m_frame_count;
    uint32_t m_type = 0;
    const unsigned char* m_data = nullptr;
    const unsigned char* m_second = nullptr;
    uint32_t m_bits = 0;
    uint32_t m_delay = 0;
    std::vector<uint32_t> m_frame_sizes;
    std::vector<FBGEN_RANGE> m_pr_ranges;
    bool m_eram_skip_row = false;
    bool m_processed = false;
    FBGEN_RECORD m_record;
};

// The block "KX_MAIN_DESCR": the descriptor's template and the positions of its fields.
class HOST_EXPORT FBGEN_MAIN_DESCR_BLOCK : public FBGEN_PLAIN_BLOCK {
public:
    FBGEN_MAIN_DESCR_BLOCK(FBGEN_IGEN* generator, std::map<uint32_t, std::pair<uint32_t, uint32_t>> fields);
    uint32_t get_option_size(uint32_t option, const std::string& block_name) override;
    uint32_t get_option_position(uint32_t field, const std::string& block_name, uint32_t& part1, uint32_t& part2,
                                 uint32_t& count) override;
    uint32_t get_size() override;
    void copy_block_data(unsigned char* buffer) override;

private:
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> m_fields;  // kind: first bit, width
};

// The sector block at (x, y) of a layout; its generator is the sector's own.
class HOST_EXPORT FBGEN_SECTOR_BLOCK : public FBGEN_PLAIN_BLOCK {
public:
    using FBGEN_PLAIN_BLOCK::FBGEN_PLAIN_BLOCK;
};

// The frame geometry of a sector type, from its sector database.
struct FBGEN_SECTOR_DB {
    uint32_t frames = 0, frame_bits = 0, eram_rows = 0, eram_cols = 0;
};

struct FBGEN_SECTOR_PLACE {
    std::string cnt;
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t type = 0;
    std::string type_name;
};

// The top generator, and (with a top) the generator of one sector with its parameter record and data
// blocks named by data kind.
class HOST_EXPORT FBGEN_GENERATOR : public FBGEN_IGEN {
public:
    FBGEN_GENERATOR();
    FBGEN_GENERATOR(FBGEN_GENERATOR* top, FBGEN_SECTOR_PLACE place);
    ~FBGEN_GENERATOR() override;

    void release() override;
    void set_family_npcf(const std::string& family) override { m_layout.set_family_npcf(family); }
    void set_device_npcf(const std::string& device) override { m_layout.set_device_npcf(device); }
    void set_array_element_type(const std::string& array, uint32_t x, uint32_t y, uint32_t type) override {
        m_layout.set_array_element_type(array, x, y, type);
    }
    uint32_t process_pcfs(bool layout, bool with_rif, uint32_t mode, uint32_t reserved, uint32_t features) override;
    FBGEN_IBLOCK* get_block(const std::string& name, uint32_t reserved) override;
    FBGEN_IMBLOCK* get_block(const std::string& cnt, uint32_t x, uint32_t y) override;
    void process_all_blocks() override;
    void end_batch() override;
    void complete_threaded_blocks() override {}
    FBGEN_IMBLOCK_GROUP* create_block_group() override;
    FBGEN_MGR_PARAM* get_mgr_param() override { return &m_param; }
    void dump_golden_data(const std::string& folder) override;
    void finish_block_reset() override;

    uint32_t get_2d_lib_size() override;
    void copy_2d_lib(unsigned char* buffer, uint32_t size) override;
    uint32_t get_lib_count() override;
    uint32_t get_lib_value(uint32_t index) override;
    uint32_t get_full_lib_value(uint32_t index) override;
    uint32_t get_s4_setup_size() override;
    void copy_s4_setup_data(unsigned char* buffer, uint32_t size) override;
    uint32_t get_codebook_size(uint32_t block_type) override;
    uint32_t copy_vexlar_codebook(unsigned char* buffer, uint32_t size, uint32_t type, bool flag) override;

    const std::string& get_error() const { return m_layout.get_error(); }
    FBGEN_GENERATOR* top() { return m_top ? m_top : this; }
    const FBGEN_SECTOR_PLACE& place() const { return m_place; }

private:
    FBGEN_GENERATOR* sector_generator(const std::string& cnt, uint32_t x, uint32_t y);
    const FBGEN_SECTOR_DB& sector_db(const std::string& type_name);
    void read_sector_dbs_ahead();
    void add_data_blocks(FBGEN_ARRAY_BLOCK* array);
    std::vector<FBGEN_DATA_BLOCK*> data_blocks();
    uint32_t read_family_fields();

    FBGEN_GENERATOR* m_top = nullptr;
    FBGEN_SECTOR_PLACE m_place;
    FBGEN_LAYOUT m_layout;
    FBGEN_MGR_PARAM m_param;
    bool m_processed = false;
    std::string m_family;
    std::unique_ptr<FBGEN_MAIN_DESCR_BLOCK> m_main_descr;
    std::unique_ptr<FBGEN_SECTOR_BLOCK> m_sector_block;
    std::map<std::string, std::unique_ptr<FBGEN_DATA_BLOCK>> m_data_blocks;
    std::map<std::tuple<std::string, uint32_t, uint32_t>, std::unique_ptr<FBGEN_GENERATOR>> m_sectors;
    std::map<std::string, std::unique_ptr<FBGEN_FIRMWARE_PART>> m_firmware_blocks;  // of the top generator
    // Of the top generator, by family and sector type: each database is read once, not once a sector.
    std::map<std::string, FBGEN_SECTOR_DB> m_sector_dbs;
};
