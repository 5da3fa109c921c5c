#include <gtest/gtest.h>

#include "fbgen/group_samples.h"
#include "frame/settings_fixture.h"
#include "host/fbgen/fbgen_format.h"
#include "pgm/ruroze/blocks/bitstream_block.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/blocks/block_layout.h"

namespace {

class FbgenDescriptorReader : public FreshSettings {};

TEST_F(FbgenDescriptorReader, TheBlockReaderAcceptsEveryGroupDescriptor) {
    const auto groups = ruroze_test::sample_group_descriptors();
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& g : groups) {
        RUROZE_BITSTREAM_BLOCK block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, g.descriptor.data(),
                                     uint32_t(g.descriptor.size()));
        std::vector<RUROZE_BITSTREAM_AES_INFO> info;
        const uint32_t growth = RUROZE_BITSTREAM_FORMAT::analyze_aes_info(block, false, &info);
        ruroze_free_block_data(block);
        ASSERT_EQ(info.size(), 1u);
        EXPECT_EQ(info[0].block_count, g.chunk_count);
        EXPECT_FALSE(info[0].encrypted);
        EXPECT_EQ(info[0].offset.at(0) != 0, g.west_data);
        EXPECT_EQ(info[0].offset.at(1) != 0, g.east_data);
        EXPECT_EQ(growth, 16u * ((g.west_data ? 1 : 0) + (g.east_data ? 1 : 0)));
    }
    // The generator's layout is the one that the library's block reader names.
    static_assert(fbgen_group_descriptor::OFF_BLOCK_COUNT == action_fields::BLOCK_COUNT);
    static_assert(fbgen_group_descriptor::OFF_KEY_SELECT == action_fields::AES_KEY_SELECT);
    static_assert(fbgen_group_descriptor::OFF_SIDES == action_fields::BODY);
    static_assert(fbgen_group_descriptor::SIDE_HEADER == action_fields::SIDE_HEADER);
    static_assert(fbgen_group_descriptor::THREAD_SETUP_SIZE == action_fields::THREAD_SETUP_SIZE);
    static_assert(fbgen_group_descriptor::TEMPLATE_SIZE == action_fields::TEMPLATE_SIZE);
    static_assert(fbgen_group_descriptor::ROUTING_BLOCKS_PER_WORD == action_fields::ROUTING_TABLE_BLOCKS_PER_WORD);
}

}  // namespace
