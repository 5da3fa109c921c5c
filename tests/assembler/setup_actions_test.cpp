#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "assembler/emission_fixture.h"
#include "pgm/ruroze/frame/bytes.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::words_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using BYTES = std::vector<unsigned char>;

constexpr uint32_t SETUP_DECOMP = 21;
constexpr uint32_t SETUP_LIBRARIES = 31;
constexpr uint32_t SETUP_S4 = 38;

// A generator with the set-up data that a test asks for; every other call refuses.
class SETUP_GENERATOR : public FBGEN_IGEN {
public:
    void release() override {}
    void set_family_npcf(const std::string&) override { refuse(); }
    void set_device_npcf(const std::string&) override { refuse(); }
    void set_array_element_type(const std::string&, uint32_t, uint32_t, uint32_t) override { refuse(); }
    uint32_t process_pcfs(bool, bool, uint32_t, uint32_t, uint32_t) override { refuse(); }
    FBGEN_IBLOCK* get_block(const std::string&, uint32_t) override { refuse(); }
    FBGEN_IMBLOCK* get_block(const std::string&, uint32_t, uint32_t) override { refuse(); }
    void process_all_blocks() override { refuse(); }
    void end_batch() override { refuse(); }
    void complete_threaded_blocks() override { refuse(); }
    FBGEN_IMBLOCK_GROUP* create_block_group() override { refuse(); }
    FBGEN_MGR_PARAM* get_mgr_param() override { return &param; }
    void dump_golden_data(const std::string&) override { refuse(); }
    void finish_block_reset() override { refuse(); }
    uint32_t get_2d_lib_size() override { return lib_size; }
    void copy_2d_lib(unsigned char* buffer, uint32_t size) override { std::memset(buffer, 0x2D, size); }
    uint32_t get_lib_count() override { return lib_count; }
    uint32_t get_lib_value(uint32_t index) override { return 0xABCD0000u + index + 1; }
    uint32_t get_full_lib_value(uint32_t index) override { return 0xF0000000u + index; }
    uint32_t get_s4_setup_size() override { return s4_size; }
    void copy_s4_setup_data(unsigned char* buffer, uint32_t size) override { std::memset(buffer, 0x54, size); }
    // Types 1 (CRAM) and 2 (ERAM) have codebooks; 4 (BBUS) has none.
    uint32_t get_codebook_size(uint32_t type) override { return type == 1 ? 100 : type == 2 ? 4100 : 0; }
    uint32_t copy_vexlar_codebook(unsigned char* buffer, uint32_t size, uint32_t type, bool) override {
        std::memset(buffer, int(type), size);
        return size;
    }

    FBGEN_MGR_PARAM param;
    uint32_t lib_count = 0;
    uint32_t lib_size = 0;
    uint32_t s4_size = 0;

private:
    [[noreturn]] static void refuse() { throw std::logic_error("not a set-up call"); }
};

class SetupActions : public EmissionFixture {
protected:
    void SetUp() override {
        EmissionFixture::SetUp();
        real = assembler->m_generator;
        assembler->m_generator = &fake;
    }
    void TearDown() override {
        assembler->m_generator = real;
        EmissionFixture::TearDown();
    }
    void clear_blocks() {
        for (auto& block : blocks.list) ruroze_free_block_data(block);
        blocks.list.clear();
    }

    SETUP_GENERATOR fake;
    FBGEN_IGEN* real = nullptr;
};

TEST_F(SetupActions, LibrariesGoToBothSidesInTheirFields) {
    const struct {
        uint32_t count;
        PGM_COMMON_XML_ENUM feature;
        std::vector<uint32_t> words;  // of each side's action after code, size and side
    } cases[] = {
        {0, PGM_COMMON_XML_ENUM_LITE, {0, 0, 0}},
        {2, PGM_COMMON_XML_ENUM_LITE, {0x00020001, 0, 0}},
        {5, PGM_COMMON_XML_ENUM_LITE, {0x00020001, 0x00040003, 0xABCD0005}},
        {5, PGM_COMMON_XML_ENUM_FULL, {0x00020001, 0x00040003, 0xABCD0005, 0xF0000000, 0xF0000001}},
    };
    for (const auto& c : cases) {
        fake.lib_count = c.count;
        assembler->m_sdm_feature = c.feature;
        assembler->add_setup_libraries_action();
        ASSERT_EQ(blocks.list.size(), 2u);
        for (uint32_t side = 0; side < 2; ++side) {
            EXPECT_EQ(blocks.list[side].type, RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK);
            std::vector<uint32_t> expected = {SETUP_LIBRARIES, uint32_t(12 + 4 * c.words.size()), side};
            expected.insert(expected.end(), c.words.begin(), c.words.end());
            EXPECT_EQ(words_of(blocks.list[side]), expected) << c.count << " side " << side;
        }
        clear_blocks();
    }
    fake.lib_count = 6;
    EXPECT_EQ(error_of([&] { assembler->add_setup_libraries_action(); }), "lib_count <= 5");
    EXPECT_TRUE(blocks.list.empty());
}

TEST_F(SetupActions, S4SetupFillsOneActionOfAtMost4K) {
    fake.s4_size = 4088;
    assembler->add_s4_setup_action(&fake);
    ASSERT_EQ(blocks.list.size(), 1u);
    const auto words = words_of(blocks.list[0]);
    EXPECT_EQ(words[0], SETUP_S4);
    EXPECT_EQ(words[1], 4096u);
    EXPECT_EQ(words.back(), 0x54545454u);
    const struct {
        uint32_t size;
        const char* error;
    } refused[] = {{4092, "Action cannot be more than 4K size (4100)"},
                   {0, "data_size > 0 && (data_size % 4) == 0"},
                   {6, "data_size > 0 && (data_size % 4) == 0"}};
    for (const auto& r : refused) {
        fake.s4_size = r.size;
        EXPECT_EQ(error_of([&] { assembler->add_s4_setup_action(&fake); }), r.error);
    }
    EXPECT_EQ(blocks.list.size(), 1u);
}

TEST_F(SetupActions, SectorInfoOfOneSideFollowsItsActionInPaddedBlocks) {
    struct EMPTY_STREAMS : ruroze_test::EMPTY_GROUP {
        uint32_t get_2d_setup_data_size(uint32_t side) override { return side == 0 ? 5000 : 0; }
        uint32_t get_2d_setup_data(unsigned char* buffer, uint32_t side) override {
            for (uint32_t i = 0; i < 5000; ++i) buffer[i] = static_cast<unsigned char>(i % 251 + 1);
            return side == 0 ? 5000 : 0;
        }
    } group;
    assembler->add_setup_decomp_action(nullptr, &group, "");
    ASSERT_EQ(blocks.list.size(), 3u);
    EXPECT_THAT(words_of(blocks.list[0]), ElementsAre(SETUP_DECOMP, 24u, 2u, 0u, 8u, 0u));
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(blocks.list[i].type, RUROZE_DC0_BISTREAM_SETUP_DATA_BLOCK);
        EXPECT_EQ(blocks.list[i].size, 4096u);
        EXPECT_EQ(blocks.list[i].name, "SETUP_DATA");
    }
    const unsigned char* tail = blocks.list[2].data;
    EXPECT_EQ(tail[903], static_cast<unsigned char>(4999 % 251 + 1));
    EXPECT_EQ(BYTES(tail + 904, tail + 4096), BYTES(3192, 0));

    EXPECT_THAT(error_of([&] { assembler->add_setup_decomp_action(&fake, &group, ""); }),
                HasSubstr("(generator != NULL && group == NULL)"));
}

TEST_F(SetupActions, ACodebookComesOnceForARunOfItsType) {
    // CRAM and ERAM have codebooks, BBUS none: the codebooks come at the first CRAM, at ERAM and at
    // the CRAM after it.
    std::vector<std::pair<uint32_t, uint32_t>> emitted;  // block count and first byte of each codebook
    for (const char* type : {"CRAM", "CRAM", "BBUS", "CRAM", "ERAM", "ERAM", "CRAM"}) {
        assembler->add_setup_decomp_action(&fake, nullptr, type);
        for (size_t i = 0; i < blocks.list.size(); ++i) {
            const auto words = words_of(blocks.list[i]);
            if (blocks.list[i].type != RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK) continue;
            EXPECT_EQ(words[0], SETUP_DECOMP);
            EXPECT_EQ(words[4], 2u);  // GZIP codebook
            emitted.emplace_back(words[2], blocks.list[i + 1].data[0]);
        }
        clear_blocks();
    }
    // Each side gets its copy: two actions for every codebook.
    EXPECT_THAT(emitted, ElementsAre(std::pair(1u, 1u), std::pair(1u, 1u), std::pair(2u, 2u), std::pair(2u, 2u),
                                     std::pair(1u, 1u), std::pair(1u, 1u)));
    EXPECT_EQ(error_of([&] { assembler->add_setup_decomp_action(&fake, nullptr, "NOPE"); }),
              "Cannot find NPCF block type from data type name NOPE");
}

}  // namespace
