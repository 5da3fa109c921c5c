// The assembler's steps refuse to run on what they were not given, each with its own text, before they
// touch anything.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/families/family_classes.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;

class UnreadyCalls : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        argument.device_pcf = "kx5";
        argument.family_pcf = "tolven";
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
    }
    void TearDown() override {
        assembler.reset();
        SampleProgrammer::TearDown();
    }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
};

TEST_F(UnreadyCalls, EachStepNamesWhatItLacks) {
    RUROZE_FAMILY_VAR1& a = *assembler;
    a.m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION section(PGM_COMMON_XML_ENUM_PR_MAIN_SECTION);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA data(PGM_COMMON_XML_ENUM_CRAM);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO info(PGM_COMMON_XML_ENUM_INFO);
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address{};
    RUROZE_ELEMENT_LIST elements = {&data};
    std::vector<PGM_COMMON_XML_ELEMENT*> out;
    std::vector<unsigned char*> pieces;
    std::vector<uint8_t*> group_data;
    std::vector<FBGEN_KX_BLOCK_ROUTING> routing;
    const struct {
        const char* what;
        std::function<void()> call;
        const char* error;
    } cases[] = {
        {"data order without a section",
         [&] {
             PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* none = nullptr;
             a.reorder_section_data_info(none, false);
         },
         "section != NULL"},
        {"data order of an empty section, which needs nothing",
         [&] {
             PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* one = &section;
             a.reorder_section_data_info(one, false);
         },
         ""},
        {"data order without a device model",
         [&] {
             PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* one = &section;
             one->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION(PGM_COMMON_XML_ENUM_COMMENT_ACTION));
             a.reorder_section_data_info(one, false);
         },
         "m_database != NULL"},
        {"option bits without an element", [&] { a.create_option_bits(nullptr, out); }, "option_bits != NULL"},
        {"a burn-in test without an element", [&] { a.create_burnin_test_jtag(nullptr, out); }, "test_burnin != NULL"},
        {"group data without a group", [&] { a.get_group_data(nullptr, group_data, routing, false, true); },
         "group != NULL"},
        {"pieces of no data", [&] { a.split_data_into_4k(nullptr, 0, pieces); }, "data != NULL && (* data) != NULL"},
        {"data into no buffer",
         [&] { a.create_data(info.attribute.data_source, nullptr, 4, 1, 32, 0, address, "", ""); },
         "data != NULL && (* data) != NULL"},
        {"a sub-block without a generator", [&] { a.create_sub_block(&settings, address); },
         "m_generator != NULL && setting != NULL"},
        {"a sub-block without a layout block",
         [&] {
             unsigned int frames = 0;
             a.create_sub_block(nullptr, &settings, info.attribute, "", "", frames, false, true);
         },
         "top_param_block != NULL && setting != NULL"},
        {"data settings without a generator",
         [&] {
             PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* one = &data;
             PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* in_force = &settings;
             std::string before, after;
             a.do_data_setting(one, in_force, before, after, true);
         },
         "data != NULL && settings != NULL && m_generator != NULL"},
        {"data checks without a group",
         [&] {
             FBGEN_IMBLOCK_GROUP* none = nullptr;
             PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* one = &data;
             PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* in_force = &settings;
             a.do_data_checking(none, one, in_force);
         },
         "group != NULL && data != NULL && settings != NULL"},
        {"packing without a section", [&] { a.pack_and_track_bitstream(false, false); },
         "m_section_bitstream != NULL && m_tracker != NULL"},
        {"copying into no records",
         [&] {
             std::vector<RUROZE_DATA>* none = nullptr;
             a.pgmio_copy_bitstream_data(none);
         },
         "records != NULL"},
        {"reading data without a generator",
         [&] {
             auto child = elements.begin();
             PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS* in_force = &settings;
             bool restart = false;
             a.read_data_xml(child, elements.end(), nullptr, in_force, restart);
         },
         "m_generator != NULL && m_database != NULL && settings != NULL"},
        {"collecting no group", [] { ruroze_tolven_collect_data(nullptr); }, "group != NULL"},
        {"hex firmware without a generator",
         [&] { a.create_hex_firmware_block_group(nullptr, PGM_COMMON_XML_ENUM_HEX_FIRMWARE); },
         "m_generator != NULL && hex_firmware != NULL"},
        {"a section's blocks without a tracker",
         [&] {
             auto cur = elements.begin();
             auto end = elements.end();
             a.create_section_bitstream(false, nullptr, &settings, cur, end);
         },
         "m_tracker != NULL && m_generator != NULL && m_database != NULL && m_argument != NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.call), c.error) << c.what;
    elements.clear();
}

}  // namespace
