#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "host/fbgen/fbgen.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/empty_group.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace ruroze_test {

using BYTES = std::vector<unsigned char>;

// A group whose streams, descriptor and 2D set-up data are given bytes.
class STREAM_GROUP : public EMPTY_GROUP {
public:
    explicit STREAM_GROUP(std::vector<BYTES> streams) : m_streams(std::move(streams)) {}
    uint32_t get_descriptor_size() override { return uint32_t(descriptor.size()); }
    uint32_t get_stream_size(uint32_t stream) override { return uint32_t(m_streams.at(stream).size()); }
    void copy_stream_data(unsigned char* buffer, uint32_t from, uint32_t size, uint32_t stream) override {
        if (copies_left == 0) throw std::runtime_error("the stream cannot be read");
        --copies_left;
        std::memcpy(buffer, m_streams.at(stream).data() + from, size);
    }
    void release_data() override { released = true; }
    void copy_descriptor(unsigned char* buffer, uint32_t size) override {
        std::memcpy(buffer, descriptor.data(), size);
    }
    uint32_t get_2d_setup_data_size(uint32_t side) override { return uint32_t(setup[side].size()); }
    uint32_t get_2d_setup_data(unsigned char* buffer, uint32_t side) override {
        std::memcpy(buffer, setup[side].data(), setup[side].size());
        return uint32_t(setup[side].size());
    }

    BYTES descriptor;
    BYTES setup[2];
    int copies_left = -1;  // copies that succeed before one fails; negative: all of them
    bool released = false;

private:
    std::vector<BYTES> m_streams;
};

}  // namespace ruroze_test

// The base assembler with a family's grouping reduced to its core: every sector of a DATA element
// joins its group, west of column 2 on DC0, from it on DC1.
class GROUPING_ASSEMBLER : public RUROZE_FAMILY_VAR1 {
public:
    using RUROZE_FAMILY_VAR1::RUROZE_FAMILY_VAR1;
    void check_data_group(const RUROZE_CNT_SECTOR_INFO*, PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* data,
                          FBGEN_IBLOCK* top_param_block, PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* settings,
                          FBGEN_IMBLOCK_GROUP* group, RUROZE_ELEMENT_ITERATOR&) override {
        for (auto* info : data->info) {
            unsigned int frame_count = 0;
            FBGEN_IMBLOCK* block = create_sub_block(top_param_block, settings, info->attribute,
                                                    data->attribute.sof_label, "", frame_count, false, false);
            group->add_group_block(block, info->attribute.xy_address.x >= 2 ? 1 : 0);
        }
    }
};

// An assembler on the sample device kx5 with the host's generator and its database, working on
// one section whose blocks the test reads. Memory tracking is on.
class EmissionFixture : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        argument.family_pcf = "tolven";
        assembler = std::make_unique<GROUPING_ASSEMBLER>(&argument, false, false);
        FBGEN_IGEN* generator = sample_generator("tolven_family", "kx5");
        ASSERT_NE(generator, nullptr);
        assembler->m_generator = generator;  // the assembler releases it
        auto* database = new RUROZE_DATABASE(generator, "tolven", "kx5");
        ruroze_track_object(database);
        assembler->m_database = database;
        assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
        tracker.bitstream_type_name = "CORE";
        assembler->m_tracker = &tracker;
        assembler->m_section_bitstream = &blocks.list;
    }
    void TearDown() override {
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
        assembler.reset();
        const auto left = ruroze_test::leaked_blocks();
        EXPECT_TRUE(left.empty()) << left.front();
        SampleProgrammer::TearDown();
    }

    FBGEN_IGEN& generator() const { return *assembler->m_generator; }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler;
    RUROZE_TRACKER tracker;
    ruroze_test::BLOCKS blocks;
};
