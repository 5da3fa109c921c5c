#pragma once

#include <cstdint>
#include <string>

#include "host/fbgen/fbgen.h"

namespace ruroze_test {

// A block group that takes everything and holds nothing: no descriptor, no stream, no set-up data. A
// test's own group overrides what it records or hands out.
class EMPTY_GROUP : public FBGEN_IMBLOCK_GROUP {
public:
    void initialize(const std::string&, const std::string&) override {}
    unsigned char* get_param() override { return nullptr; }
    void set_interleave(bool) override {}
    void add_group_block(FBGEN_IBLOCK*, uint32_t) override {}
    void set_group_name(const std::string&, uint32_t) override {}
    void set_group_mode(uint32_t) override {}
    void add_pr_frame_range(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const std::string&, bool) override {}
    uint32_t get_descriptor_size() override { return 0; }
    uint32_t get_stream_size(uint32_t) override { return 0; }
    void copy_stream_data(unsigned char*, uint32_t, uint32_t, uint32_t) override {}
    void copy_descriptor(unsigned char*, uint32_t) override {}
    void collect_data(bool) override {}
    void release_data() override {}
    uint32_t get_2d_setup_data_size(uint32_t) override { return 0; }
    uint32_t get_2d_setup_data(unsigned char*, uint32_t) override { return 0; }
};

}  // namespace ruroze_test
