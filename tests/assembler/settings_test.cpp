#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

using SETTINGS = PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS;
using ATTRIBUTES = std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>;

// A SETTINGS element with the given attributes written, as a description would give them.
std::unique_ptr<SETTINGS> settings_of(const std::vector<std::pair<std::string, std::string>>& given) {
    auto settings = std::make_unique<SETTINGS>(PGM_COMMON_XML_ENUM_SETTINGS);
    for (const auto& [name, text] : given) settings->write_attribute_string(name, text);
    return settings;
}

// A section's given attributes, as the section expansion hands them over.
ATTRIBUTES section_attributes(const std::vector<std::pair<std::string, std::string>>& given) {
    ATTRIBUTES attributes;
    for (const auto& [name, text] : given) {
        attributes.emplace_back(name, PGM_XML_TYPE_TEXT, PGM_XML_EXIST_OPTIONAL, "", "", nullptr);
        attributes.back().value = text;
    }
    return attributes;
}

class Settings : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&argument, false, false);
        assembler->m_generator = &generator;
        assembler->m_tracker = &tracker;
        assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
    }
    void TearDown() override {
        assembler.reset();
        SampleProgrammer::TearDown();
    }

    // The section's merged settings; the generator's parameters and the tracker take the rest.
    std::unique_ptr<SETTINGS> merge(const std::string& section, const SETTINGS* description,
                                    const std::vector<std::pair<std::string, std::string>>& own = {}) {
        tracker.bitstream_type_name = section;
        auto settings = std::make_unique<SETTINGS>(PGM_COMMON_XML_ENUM_SETTINGS);
        ATTRIBUTES attributes = section_attributes(own);
        assembler->initialize_and_checking(*settings, const_cast<SETTINGS*>(description), attributes);
        return settings;
    }
    const FBGEN_MGR_PARAM& param() { return *generator.get_mgr_param(); }

    RUROZE_TOLVEN_ARG argument;
    ruroze_test::LAYOUT_GENERATOR generator;  // only its parameter record is used
    RUROZE_TRACKER tracker;
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler;
};

TEST_F(Settings, DefaultsReachTheGeneratorWhenNoSettingsAreGiven) {
    // Every field away from what the defaults give, so that each one is seen written.
    FBGEN_MGR_PARAM& p = *generator.get_mgr_param();
    p.compression = false;
    p.s4_mode = 9;
    p.dummy_s4 = true;
    p.gzip_store_mode = 1;
    p.gzip_vexlar_mode = 1;
    p.pr_mode = 3;
    p.sdm_full_feature = true;
    p.fbgen_family = 7;
    p.cram_high_voltage = true;
    p.asic_mode = true;
    p.kx_cnoc_test_mode = 1;
    const auto settings = merge("CORE", nullptr);
    EXPECT_TRUE(param().compression);
    EXPECT_EQ(param().s4_mode, 1u);
    EXPECT_FALSE(param().dummy_s4);
    EXPECT_EQ(param().kx_2d_compression, 3u);
    EXPECT_EQ(param().gzip_store_mode, 0u);
    EXPECT_EQ(param().gzip_vexlar_mode, 0u);
    EXPECT_EQ(param().pr_mode, uint32_t(FBGEN_KX_PR_NONE));
    EXPECT_FALSE(param().sdm_full_feature);
    EXPECT_EQ(param().fbgen_family, uint32_t(FBGEN_KX_FAMILY_TOLVEN));
    EXPECT_FALSE(param().cram_high_voltage);
    EXPECT_FALSE(param().asic_mode);
    EXPECT_EQ(param().kx_cnoc_test_mode, 0u);
    EXPECT_EQ(tracker.hash, PGM_COMMON_XML_ENUM_SHA_256);
    EXPECT_EQ(settings->attribute.two_d_compression, PGM_COMMON_XML_ENUM_ON);
}

TEST_F(Settings, TwoDCompressionCodes) {
    const struct {
        const char* setting;
        uint32_t code;
    } cases[] = {
        {"ON", 3},
        {"SEMI_ON", 3},
        {"TARGET_ON", 11},
        {"SEMI_TARGET_ON", 11},
        {"ADVANCE_ON", 19},
        {"SEMI_ADVANCE_ON", 19},
        {"CRAM_ONLY_ON", 1},
        {"CRAM_ONLY_SEMI_ON", 1},
        {"CRAM_ONLY_TARGET_ON", 9},
        {"CRAM_ONLY_SEMI_TARGET_ON", 9},
        {"CRAM_ONLY_ADVANCE_ON", 17},
        {"CRAM_ONLY_SEMI_ADVANCE_ON", 17},
        {"ERAM_ONLY_ON", 2},
        {"ERAM_ONLY_SEMI_ON", 2},
        {"ERAM_ONLY_TARGET_ON", 10},
        {"ERAM_ONLY_SEMI_TARGET_ON", 10},
        {"OFF", 0},
    };
    for (const auto& c : cases) {
        const auto settings = merge("CORE", settings_of({{"two_d_compression", c.setting}}).get());
        EXPECT_EQ(param().kx_2d_compression, c.code) << c.setting;
        // The section keeps the SEMI distinction for the section builder.
        EXPECT_STREQ(PGM_COMMON_XML_ENUM_STRING[settings->attribute.two_d_compression], c.setting);
    }
}

TEST_F(Settings, CompressionOffTurnsTwoDCompressionOffWithAWarning) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    const auto settings = merge("CORE", settings_of({{"compression", "false"}, {"gzip_store_mode", "true"}}).get());
    EXPECT_FALSE(param().compression);
    EXPECT_EQ(param().kx_2d_compression, 0u);
    EXPECT_EQ(settings->attribute.two_d_compression, PGM_COMMON_XML_ENUM_OFF);
    EXPECT_EQ(param().gzip_store_mode, 0u);
    EXPECT_THAT(sink.texts(), ElementsAre("Compression is OFF but 2D compression is ON, force 2D compression to OFF"));

    // Compression on passes the store mode on; no warning.
    sink.clear();
    merge("CORE", settings_of({{"gzip_store_mode", "true"}}).get());
    EXPECT_EQ(param().gzip_store_mode, 1u);
    EXPECT_TRUE(sink.texts().empty());
}

TEST_F(Settings, S4AndTwoDCompressionCombinations) {
    const struct {
        PGM_COMMON_XML_ENUM sdm;
        const char* enable_s4;
        const char* two_d;
        bool accepted;
        uint32_t s4_mode;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_LITE, "OFF", "ERAM_ONLY_ON", true, 0},
        {PGM_COMMON_XML_ENUM_LITE, "OFF", "ON", false, 0},
        {PGM_COMMON_XML_ENUM_LITE, "OFF", "CRAM_ONLY_TARGET_ON", false, 0},
        {PGM_COMMON_XML_ENUM_LITE, "OFF", "OFF", true, 0},
        {PGM_COMMON_XML_ENUM_LITE, "FULL", "ON", true, 2},
        {PGM_COMMON_XML_ENUM_FULL, "OFF", "ON", true, 0},
        {PGM_COMMON_XML_ENUM_FULL, "OFF", "ERAM_ONLY_ON", true, 0},
        {PGM_COMMON_XML_ENUM_FULL, "FRAGMENTED", "ON", true, 3},
    };
    for (const auto& c : cases) {
        assembler->m_sdm_feature = c.sdm;
        const auto description = settings_of({{"enable_s4", c.enable_s4}, {"two_d_compression", c.two_d}});
        const std::string error = error_of([&] { merge("CORE", description.get()); });
        const std::string what = std::string(c.enable_s4) + "/" + c.two_d;
        if (!c.accepted) {
            EXPECT_THAT(error, HasSubstr("Illegal setting to turn ON 2d compression but turn OFF S4 redundancy"))
                << what;
            continue;
        }
        EXPECT_EQ(error, "") << what;
        EXPECT_EQ(param().s4_mode, c.s4_mode) << what;
        EXPECT_EQ(param().sdm_full_feature, c.sdm == PGM_COMMON_XML_ENUM_FULL) << what;
    }
}

TEST_F(Settings, DummyS4OnlyWithS4On) {
    assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
    merge("CORE", settings_of({{"dummy_s4", "true"}, {"enable_s4", "OFF"}}).get());
    EXPECT_FALSE(param().dummy_s4);
    merge("CORE", settings_of({{"dummy_s4", "true"}, {"enable_s4", "ON"}}).get());
    EXPECT_TRUE(param().dummy_s4);
}

TEST_F(Settings, SectionAttributesOverrideTheDescriptionWhichOverridesTheDefaults) {
    const auto description = settings_of({{"hash", "SHA_NONE"}, {"cram_high_voltage", "true"}});
    // A later entry of the same name wins.
    merge("IO", description.get(), {{"hash", "SHA_256"}, {"hash", "SHA_384"}});
    EXPECT_EQ(tracker.hash, PGM_COMMON_XML_ENUM_SHA_384);
    EXPECT_TRUE(param().cram_high_voltage);
    // The next section, without a hash of its own, takes the description's again.
    merge("CORE", description.get(), {{"cram_high_voltage", "false"}});
    EXPECT_EQ(tracker.hash, PGM_COMMON_XML_ENUM_SHA_NONE);
    EXPECT_FALSE(param().cram_high_voltage);
    // The description's element itself is left as it was.
    EXPECT_EQ(description->attribute.hash, PGM_COMMON_XML_ENUM_SHA_NONE);
}

TEST_F(Settings, SectionKindSetsPrAsicAndTestModes) {
    const struct {
        const char* section;
        uint32_t pr_mode;
        bool asic;
        uint32_t test;
    } cases[] = {
        {"IO", FBGEN_KX_PR_NONE, false, 0},   {"CORE", FBGEN_KX_PR_NONE, false, 0},
        {"PR", FBGEN_KX_PR_SPARSE, false, 0}, {"ASIC", FBGEN_KX_PR_SPARSE, true, 0},
        {"TEST", FBGEN_KX_PR_NONE, false, 1}, {"HPS", FBGEN_KX_PR_NONE, false, 0},
    };
    for (const auto& c : cases) {
        merge(c.section, nullptr);
        EXPECT_EQ(param().pr_mode, c.pr_mode) << c.section;
        EXPECT_EQ(param().asic_mode, c.asic) << c.section;
        EXPECT_EQ(param().kx_cnoc_test_mode, c.test) << c.section;
    }
}

TEST_F(Settings, MergeNeedsAResolvedSdmFeature) {
    assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_AUTO;
    EXPECT_THAT(error_of([&] { merge("CORE", nullptr); }),
                HasSubstr("m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL"));
}

TEST_F(Settings, SdmFeatureResolution) {
    const struct {
        const char* device;
        std::optional<const char*> setting;  // none: the description has no SETTINGS element
        PGM_COMMON_XML_ENUM before;
        PGM_COMMON_XML_ENUM expected;
    } cases[] = {
        {"kx5", std::nullopt, PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_LITE},
        {"KX5", "AUTO", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_LITE},
        {"kx_minichip", "AUTO", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_LITE},
        {"KX_MiniMiniChip", "AUTO", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_LITE},
        {"kx5x", "AUTO", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_FULL},
        {"kx1", std::nullopt, PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_FULL},
        {"kx5", "FULL", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_FULL},
        {"kx1", "LITE", PGM_COMMON_XML_ENUM_AUTO, PGM_COMMON_XML_ENUM_LITE},
        // Without an element the value of an earlier run stays.
        {"kx1", std::nullopt, PGM_COMMON_XML_ENUM_LITE, PGM_COMMON_XML_ENUM_LITE},
    };
    for (const auto& c : cases) {
        argument.device_pcf = c.device;
        assembler->m_sdm_feature = c.before;
        const auto settings = c.setting ? settings_of({{"sdm_feature", *c.setting}}) : nullptr;
        assembler->get_sdm_feature(settings.get());
        EXPECT_EQ(assembler->m_sdm_feature, c.expected) << c.device << " " << c.setting.value_or("-");
    }
    assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_ON;
    EXPECT_THAT(error_of([&] { assembler->get_sdm_feature(nullptr); }),
                HasSubstr("m_sdm_feature == PGM_COMMON_XML_ENUM_AUTO || m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || "
                          "m_sdm_feature == PGM_COMMON_XML_ENUM_FULL"));
}

TEST_F(Settings, SchemaFileOfTheFamilyInTheProgrammersFolder) {
    HOST_SETTINGS::set("host", "common_programmer", std::string(RUROZE_PROGRAMMER_DIR) + "/");
    const struct {
        const char* device;
        const char* family;
        const char* file;
    } cases[] = {
        {"kx5", "Tolven_Family", "tolven_bitstream_asm_rbf.xsd"},
        {"kx5", "tolven", "tolven_bitstream_asm_rbf.xsd"},
        {"rq6", "", "riverstone_bitstream_asm_rbf.xsd"},
        {"kx5", "", "tolven_bitstream_asm_rbf.xsd"},
    };
    for (const auto& c : cases) {
        argument.device_pcf = c.device;
        argument.family_pcf = c.family;
        const std::string schema = assembler->get_xsd_file();
        EXPECT_EQ(schema, std::string(RUROZE_PROGRAMMER_DIR) + "/xsd/" + c.file) << c.device << "/" << c.family;
        // The build places the schemas there.
        EXPECT_TRUE(std::filesystem::exists(schema)) << schema;
    }
}

}  // namespace
