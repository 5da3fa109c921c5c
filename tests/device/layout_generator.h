#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/fbgen/fbgen_layout.h"

namespace ruroze_test {

// A generator of layouts only, over the sample devices' programmer folder: what the device database
// needs. Every operation of the data half refuses.
class LAYOUT_GENERATOR : public FBGEN_IGEN {
public:
    LAYOUT_GENERATOR() : m_layout(this) {}
    ~LAYOUT_GENERATOR() override = default;

    // Processes the descriptions of a sample device; false (with the error) when the generator refuses.
    bool load(const std::string& family, const std::string& device) {
        set_family_npcf(family + "_family");
        set_device_npcf(device);
        return process_pcfs(true, true, 1, 0, 0x43) == FBGEN_NO_ERROR;
    }
    const FBGEN_LAYOUT& layout() const { return m_layout; }

    void release() override {}
    void set_family_npcf(const std::string& family) override { m_layout.set_family_npcf(family); }
    void set_device_npcf(const std::string& device) override { m_layout.set_device_npcf(device); }
    void set_array_element_type(const std::string& array, uint32_t x, uint32_t y, uint32_t type) override {
        m_layout.set_array_element_type(array, x, y, type);
    }
    uint32_t process_pcfs(bool, bool, uint32_t, uint32_t, uint32_t) override { return m_layout.process_pcfs(); }
    FBGEN_IBLOCK* get_block(const std::string& name, uint32_t) override { return m_layout.get_block(name); }

    FBGEN_IMBLOCK* get_block(const std::string&, uint32_t, uint32_t) override { refuse(); }
    void process_all_blocks() override { refuse(); }
    void end_batch() override { refuse(); }
    void complete_threaded_blocks() override { refuse(); }
    FBGEN_IMBLOCK_GROUP* create_block_group() override { refuse(); }
    FBGEN_MGR_PARAM* get_mgr_param() override { return &m_param; }
    void dump_golden_data(const std::string&) override { refuse(); }
    void finish_block_reset() override { refuse(); }
    uint32_t get_2d_lib_size() override { refuse(); }
    void copy_2d_lib(unsigned char*, uint32_t) override { refuse(); }
    uint32_t get_lib_count() override { refuse(); }
    uint32_t get_lib_value(uint32_t) override { refuse(); }
    uint32_t get_full_lib_value(uint32_t) override { refuse(); }
    uint32_t get_s4_setup_size() override { refuse(); }
    void copy_s4_setup_data(unsigned char*, uint32_t) override { refuse(); }
    uint32_t get_codebook_size(uint32_t) override { refuse(); }
    uint32_t copy_vexlar_codebook(unsigned char*, uint32_t, uint32_t, bool) override { refuse(); }

private:
    [[noreturn]] static void refuse() { throw std::logic_error("the layout generator has no data half"); }

    FBGEN_LAYOUT m_layout;
    FBGEN_MGR_PARAM m_param;
};

// A generator whose array blocks are written by hand.
class HAND_LAYOUTS : public LAYOUT_GENERATOR {
public:
    using LAYOUT_GENERATOR::get_block;
    // One sector a row: cnoc_x, cnoc_y, test flag, delay, type index.
    void add(const std::string& cnt, uint32_t columns, uint32_t rows, const std::vector<std::vector<uint32_t>>& sectors,
             bool counted = true) {
        auto& block = m_blocks[cnt + "_ARRAY"];
        block = std::make_unique<FBGEN_ARRAY_BLOCK>(this, cnt + "_ARRAY");
        FBGEN_ARRAY_BLOCK::TABLE cnoc, types;
        for (const auto& s : sectors) {
            cnoc.push_back({s[0], s[1], s[2], s[3]});
            types.push_back({s[4]});
        }
        if (counted) block->set_parameter("ARRAY_COUNT", {{columns}, {rows}});
        block->set_parameter("CNOC_ADDRESSES", cnoc);
        block->set_parameter("ARRAY_TYPE", types);
    }
    FBGEN_IBLOCK* get_block(const std::string& name, uint32_t) override {
        const auto i = m_blocks.find(name);
        return i == m_blocks.end() ? nullptr : i->second.get();
    }

private:
    std::map<std::string, std::unique_ptr<FBGEN_ARRAY_BLOCK>> m_blocks;
};

// Points the host's device services at the sample devices while it lives.
class SAMPLE_FOLDER {
public:
    explicit SAMPLE_FOLDER(const std::string& folder = RUROZE_PROGRAMMER_DIR) {
        NPCF_DATA_SERVER::set_programmer_folder(folder);
    }
    ~SAMPLE_FOLDER() { NPCF_DATA_SERVER::set_programmer_folder(""); }
    SAMPLE_FOLDER(const SAMPLE_FOLDER&) = delete;
    SAMPLE_FOLDER& operator=(const SAMPLE_FOLDER&) = delete;
};

}  // namespace ruroze_test
