#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/bitstream_conditions.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::read_file;
using ruroze_test::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Conditions : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&argument, false, false);
    }
    void TearDown() override {
        assembler.reset();
        SampleProgrammer::TearDown();
    }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler;
};

TEST_F(Conditions, ContinueAndSkipTextsTakeTheDeviceAndDesignNames) {
    const struct {
        const char* what;
        std::vector<std::string> part_words;  // of the SOF reader; none without "reader"
        bool reader;
        bool asic;
        const char* extra;
        const char* skip;
        const char* if_continue;
        const char* skip_after;
        const char* continue_after;
        uint64_t bits;
    } cases[] = {
        {"device only", {}, false, false, "", "", "FULL", "KX5|FULL", "FULL|KX5", 2},
        {"design words and ASIC",
         {"PART_IS_SOC", "part_has_uib"},
         true,
         true,
         "",
         "",
         "FULL",
         "KX5|PART_IS_SOC|PART_HAS_UIB|DESIGN_IS_ASIC|FULL",
         "FULL|KX5|PART_IS_SOC|PART_HAS_UIB|DESIGN_IS_ASIC",
         2},
        {"ASIC false", {}, true, false, "", "", "FULL", "KX5|FULL", "FULL|KX5", 2},
        {"extra names", {}, false, false, "Hps|x", "", "PERIPH", "KX5|HPS|X|PERIPH", "PERIPH|KX5|HPS|X", 1},
        {"host skip first", {}, false, false, "", "mySkip", "FULL", "mySkip|KX5|FULL", "FULL|KX5", 2},
        {"no continue", {}, false, false, "", "", "", "KX5", "KX5", 0},
        {"no continue, host skip", {}, false, false, "", "a", "", "a|KX5", "KX5", 0},
        {"letter case kept", {}, false, false, "", "", "Full", "KX5|Full", "Full|KX5", 2},
        {"either order",
         {},
         false,
         false,
         "",
         "",
         "CVP_CAPABLE|FULL",
         "KX5|CVP_CAPABLE|FULL",
         "CVP_CAPABLE|FULL|KX5",
         10},
        {"three words",
         {},
         false,
         false,
         "",
         "",
         "FULL|FPGA_FIRST|CVP_CAPABLE",
         "KX5|FULL|FPGA_FIRST|CVP_CAPABLE",
         "FULL|FPGA_FIRST|CVP_CAPABLE|KX5",
         74},
        {"HPS first",
         {},
         false,
         false,
         "",
         "",
         "HPS_FIRST_FPGA_PHASE",
         "KX5|HPS_FIRST_FPGA_PHASE",
         "HPS_FIRST_FPGA_PHASE|KX5",
         32},
    };
    for (const auto& c : cases) {
        RUROZE_SOF_READER reader;
        reader.get_device_info()->basic_info.family_variant = c.part_words;
        reader.get_device_info()->feature_info.bool_map.set_value("asic", c.asic, true);
        assembler->setup_sof_reader(c.reader ? &reader : nullptr);
        argument.extra_condition = c.extra;
        argument.if_skip_condition = c.skip;
        argument.if_continue_condition = c.if_continue;
        assembler->m_bitstream_condition = 0;
        assembler->check_and_expand_continue_skip_string();
        EXPECT_EQ(argument.if_skip_condition, c.skip_after) << c.what;
        EXPECT_EQ(argument.if_continue_condition, c.continue_after) << c.what;
        EXPECT_EQ(assembler->m_bitstream_condition, c.bits) << c.what;
        assembler->setup_sof_reader(nullptr);
    }
}

TEST_F(Conditions, RefusesConditionsThatNoBitstreamHas) {
    const struct {
        const char* device;
        const char* if_continue;
        const char* text;
    } cases[] = {
        {"kx5", "PR|CVP_CAPABLE", "m_bitstream_condition == (BITSTREAM_IS_PHASE1) ||"},
        {"kx5", "PERIPH|FULL", "m_bitstream_condition == (BITSTREAM_IS_PHASE1) ||"},
        {"kx5", "FULL|SOMETHING", "String \"SOMETHING\" is not supported"},
        {"kx5", "FULL|", "cannot start and end with \"|\""},
        {"", "FULL", "condition.size()"},
    };
    for (const auto& c : cases) {
        argument.device_pcf = c.device;
        argument.if_continue_condition = c.if_continue;
        argument.if_skip_condition = "";
        EXPECT_THAT(error_of([&] { assembler->check_and_expand_continue_skip_string(); }), HasSubstr(c.text))
            << c.if_continue;
    }
}

// A condition word's bit is its place in the word list; the bits are those the device's bitstream kinds
// are known by, so a word moved in the list moves every test of it.
TEST_F(Conditions, EachWordSetsTheBitOfItsPlace) {
    const struct {
        const char* word;
        uint64_t bit;
    } words[] = {
        {"PERIPH", 0x1},
        {"FULL", 0x2},
        {"PR", 0x4},
        {"CVP_CAPABLE", 0x8},
        {"HPS_FIRST_HPS_PHASE", 0x10},
        {"HPS_FIRST_FPGA_PHASE", 0x20},
        {"FPGA_FIRST", 0x40},
    };
    for (const auto& w : words) EXPECT_EQ(condition_bit(w.word), w.bit) << w.word;
    EXPECT_EQ(error_of([] { condition_bit("PERIPH|FULL"); }), "PERIPH|FULL is no condition word");
}

TEST_F(Conditions, HiddenListHits) {
    const struct {
        const char* hidden;
        const char* feature;
        uint8_t result;
    } cases[] = {
        {"IO|CORE", "CORE", 1},   {"IO|CORE", "HPS", 2},  {"", "CORE", 0},
        {" IO | CORE ", "IO", 1}, {"IO|CORE", "core", 2}, {"IO||CORE", "CORE", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(assembler->if_hidden_hit(c.hidden, c.feature), c.result) << c.hidden << " / " << c.feature;
    EXPECT_THAT(error_of([&] { assembler->if_hidden_hit("IO", ""); }), HasSubstr("feature.size()"));
}

class ExpandedDescription : public Conditions {
protected:
    void SetUp() override {
        Conditions::SetUp();
        argument.write_auto_xml = true;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
    }
    std::string written(const std::string& name) {
        const auto bytes = read_file(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    }
    TempDir dir;
    PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN description{PGM_COMMON_XML_ENUM_FBGEN};
};

TEST_F(ExpandedDescription, WrittenBesideTheOutputWithoutItsExtensions) {
    const struct {
        const char* output;
        const char* file;
    } cases[] = {
        {"top.rbf", "top.auto.xml"},
        {"top.rbf.gz", "top.auto.xml"},
        {"top", "top.auto.xml"},
        {"out.d/other.rbf", "out.d/other.auto.xml"},
    };
    std::filesystem::create_directory(dir.file("out.d"));
    for (const auto& c : cases) {
        argument.output = dir.file(c.output);
        assembler->write_xml_output(&description, false);
        EXPECT_THAT(written(c.file), HasSubstr("<fbgen")) << c.output;
        std::filesystem::remove(dir.file(c.file));
    }
}

TEST_F(ExpandedDescription, EachCallReplacesTheFileAndOnlyTheLastIsAnnounced) {
    argument.output = dir.file("top.rbf");
    MessageSink sink;
    assembler->write_xml_output(&description, false);
    EXPECT_THAT(written("top.auto.xml"), Not(HasSubstr("<settings")));
    description.add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS(PGM_COMMON_XML_ENUM_SETTINGS));
    assembler->write_xml_output(&description, false);
    EXPECT_THAT(written("top.auto.xml"), HasSubstr("<settings"));
    EXPECT_TRUE(sink.texts().empty());
    assembler->write_xml_output(&description, true);
    EXPECT_THAT(sink.texts(), ElementsAre("Writing final XML to " + dir.file("top.auto.xml")));
}

TEST_F(ExpandedDescription, NothingWithoutTheFlagAndAWarningWithoutAnOutput) {
    MessageSink sink;
    argument.write_auto_xml = false;
    argument.output = dir.file("top.rbf");
    assembler->write_xml_output(&description, true);
    EXPECT_FALSE(std::filesystem::exists(dir.file("top.auto.xml")));
    EXPECT_TRUE(sink.texts().empty());

    argument.write_auto_xml = true;
    argument.output = "";
    assembler->write_xml_output(&description, false);
    assembler->write_xml_output(&description, true);
    EXPECT_THAT(sink.texts(), ElementsAre("Final XML is not generated because m_argument->output is empty",
                                          "Final XML is not generated because m_argument->output is empty"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
