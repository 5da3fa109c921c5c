#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "host/device/pgm_dev_info.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

RUROZE_TOLVEN_ARG arguments(const std::string& device, const std::string& family) {
    RUROZE_TOLVEN_ARG argument;
    argument.device_pcf = device;
    argument.family_pcf = family;
    return argument;
}

using FamilyObject = SampleProgrammer;

TEST_F(FamilyObject, NormalisesTheCallersPcfsInPlace) {
    const struct {
        const char* device;
        const char* family;
        const char* device_after;
        const char* family_after;
    } cases[] = {
        {"KX5", "", "kx5", "tolven"},
        {"kx1", "TOLVEN_FAMILY", "kx1", "tolven"},
        {"Rq6", "Riverstone_Family", "rq6", "riverstone"},
        {"rq6", "", "rq6", "riverstone"},
        {"kx7", "tolven", "kx7", "tolven"},
    };
    for (const auto& c : cases) {
        RUROZE_TOLVEN_ARG argument = arguments(c.device, c.family);
        { RUROZE_TOLVEN assembler(&argument, false, false); }
        // The caller's set keeps the normal form after the object is gone.
        EXPECT_EQ(argument.device_pcf, c.device_after) << c.device;
        EXPECT_EQ(argument.family_pcf, c.family_after) << c.device;
    }
}

TEST_F(FamilyObject, RefusesArgumentSetsItCannotServe) {
    const struct {
        const char* device;
        const char* family;
        const char* text;
    } cases[] = {
        {"", "tolven", "Missing device PCF input"},
        {"kx5", "zorvane_family", "Family PCF zorvane is not supported"},
        {"no_such_device", "", "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for no_such_device"},
    };
    for (const auto& c : cases) {
        RUROZE_TOLVEN_ARG argument = arguments(c.device, c.family);
        EXPECT_THAT(error_of([&] { RUROZE_TOLVEN assembler(&argument, false, false); }), HasSubstr(c.text))
            << c.device << "/" << c.family;
    }
    EXPECT_THAT(error_of([] { RUROZE_TOLVEN assembler(nullptr, false, false); }), HasSubstr("m_argument != NULL"));
}

TEST_F(FamilyObject, DeletesTheArgumentSetOnlyWhenItOwnsIt) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    auto* lent = new RUROZE_TOLVEN_ARG(arguments("kx5", ""));
    ruroze_track_object(lent);
    { RUROZE_TOLVEN assembler(lent, false, false); }
    EXPECT_EQ(lent->family_pcf, "tolven");
    ruroze_untrack_object(lent);  // still registered: the object left it alone
    delete lent;

    auto* given = new RUROZE_TOLVEN_ARG(arguments("kx5", ""));
    ruroze_track_object(given);
    { RUROZE_TOLVEN assembler(given, true, false); }
    // Unregistered by the destructor, so a second unregistration has nothing to find.
    EXPECT_THAT(error_of([&] { ruroze_untrack_object(given); }), HasSubstr("Not able to find memory delete"));

    // A set handed over is freed also when the construction fails.
    auto* refused = new RUROZE_TOLVEN_ARG(arguments("kx5", "zorvane"));
    ruroze_track_object(refused);
    EXPECT_THAT(error_of([&] { RUROZE_TOLVEN assembler(refused, true, false); }), HasSubstr("not supported"));
    EXPECT_THAT(error_of([&] { ruroze_untrack_object(refused); }), HasSubstr("Not able to find memory delete"));
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(FamilyObject, StartsWithItsFirmwareArchivesAndDeviceInformation) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    RUROZE_TOLVEN_ARG argument = arguments("kx5", "");
    {
        RUROZE_TOLVEN assembler(&argument, false, false);
        EXPECT_EQ(assembler.m_pgm_device_info, nullptr);
        std::vector<std::pair<std::string, std::string>> archives;
        for (const auto& [key, archive] : assembler.m_firmware_zip_files) {
            archives.emplace_back(key, archive.debug_name);
            EXPECT_TRUE(archive.files->empty()) << key;
        }
        EXPECT_THAT(archives, ElementsAre(Pair("DEBUG", "Production Debug"), Pair("PROD", "Production"),
                                          Pair("SECURE", "Secure Test"), Pair("TEST", "Test")));
        EXPECT_EQ(assembler.m_firmware_zip_files.at("PROD").files, &assembler.m_firmware_zip_file_lists[0]);
        EXPECT_EQ(assembler.m_firmware_zip_files.at("DEBUG").files, &assembler.m_firmware_zip_file_lists[3]);
        EXPECT_TRUE(assembler.m_family_short_name.empty());
    }
    {
        RUROZE_TOLVEN assembler(&argument, false, true);
        ASSERT_NE(assembler.m_pgm_device_info, nullptr);
        EXPECT_GT(assembler.m_pgm_device_info->sector_x_count, 0u);
        // What it owns is released with it, archive members included.
        assembler.m_firmware_zip_file_lists[1].push_back(new PGM_COMMON_ZIP_FILE{"member", 0, nullptr, 0});
        auto* frames = new uint32_t[4];
        ruroze_track_block("j", true, frames, 16, ruroze_release::array_storage<uint32_t>, RUROZE_WHERE::current());
        assembler.m_frame_size_arrays.push_back(frames);
        auto* data = new uint8_t[8];
        ruroze_track_block("h", true, data, 8, ruroze_release::array_storage<uint8_t>, RUROZE_WHERE::current());
        assembler.m_sub_block_data.push_back(data);
    }
    EXPECT_THAT(ruroze_test::leaked_blocks(), ElementsAre());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(FamilyObject, HandsTheReaderAndItsErrorsBack) {
    RUROZE_TOLVEN_ARG argument = arguments("kx5", "");
    RUROZE_TOLVEN assembler(&argument, false, false);
    RUROZE_SOF_READER reader;
    reader.get_device_info()->metadata_info.device_name = "from the reader";

    const struct {
        const char* what;
        bool with_reader;
        const char* reader_error;
        const char* own_error;
        const char* device_name;
        const char* error;
    } cases[] = {
        {"no reader, no error", false, "", "", "untouched", "kept"},
        {"no reader, own error", false, "", "own input failed", "untouched", "own input failed"},
        {"reader without error, own error", true, "", "own input failed", "from the reader", "own input failed"},
        {"reader error wins", true, "reader failed", "own input failed", "from the reader", "reader failed"},
    };
    for (const auto& c : cases) {
        assembler.setup_sof_reader(&reader);
        if (!c.with_reader) assembler.setup_sof_reader(nullptr);
        EXPECT_EQ(assembler.m_has_sof_reader, c.with_reader) << c.what;
        EXPECT_EQ(assembler.get_sof_reader(), c.with_reader ? &reader : nullptr) << c.what;
        reader.get_device_info()->error_info.msg = c.reader_error;
        assembler.m_sof_pmsf_error.msg = c.own_error;

        RUROZE_SOF_DEVICE_INFO host;
        host.metadata_info.device_name = "untouched";
        host.error_info.msg = "kept";
        auto* pointer = &host;
        assembler.copy_sof_reader_info(pointer);
        EXPECT_EQ(host.metadata_info.device_name, c.device_name) << c.what;
        EXPECT_EQ(host.error_info.msg, c.error) << c.what;
    }
}

TEST_F(FamilyObject, RestartForgetsOnlyAReaderItWasNotGiven) {
    RUROZE_TOLVEN_ARG argument = arguments("kx5", "");
    RUROZE_TOLVEN assembler(&argument, false, false);
    RUROZE_SOF_READER reader;
    assembler.setup_sof_reader(&reader);
    assembler.restart_process();
    EXPECT_EQ(assembler.get_sof_reader(), &reader);

    // A reader that the input set-up took from its own manager dies with the manager.
    assembler.setup_sof_reader(nullptr);
    assembler.m_sof_reader = &reader;
    assembler.restart_process();
    EXPECT_EQ(assembler.get_sof_reader(), nullptr);
    EXPECT_EQ(assembler.m_sof_manager, nullptr);
}

TEST_F(FamilyObject, BaseHooksAndParameterTables) {
    RUROZE_TOLVEN_ARG argument = arguments("kx5", "");
    RUROZE_FAMILY_VAR1 base(&argument, false, false);
    bool gzip = true;
    base.set_gzip_vexlar_mode(gzip, true, 1);
    EXPECT_FALSE(gzip);
    std::vector<uint32_t> filter = {1, 2};
    EXPECT_TRUE(base.get_addition_mcast_filter(PGM_COMMON_XML_ENUM_CRAM, filter));
    EXPECT_THAT(filter, ElementsAre(1, 2));
    EXPECT_EQ(base.get_sector_grouping_style(PGM_COMMON_XML_ENUM_CRAM, false, RUROZE_GROUP_CNOC_STYLE, false),
              RUROZE_GROUP_CNOC_STYLE);
    EXPECT_THAT(error_of([&] {
                    base.get_sector_grouping_style(PGM_COMMON_XML_ENUM_CRAM, true, RUROZE_GROUP_STYLE_NOT_GIVEN, true);
                }),
                HasSubstr("Undefined sector grouping style for Family tolven"));
    EXPECT_THAT(error_of([&] {
                    base.get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, false, false, false,
                                          RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE, {}, 2, false);
                }),
                HasSubstr("Undefined sector group for Family tolven"));

    const struct {
        PGM_COMMON_XML_ENUM kind;
        const char* name;
        PGM_COMMON_XML_ENUM sector_type;
        PGM_COMMON_XML_ENUM data_type;
    } tables[] = {
        {PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE, "IO", PGM_COMMON_XML_ENUM_IO, PGM_COMMON_XML_ENUM_IO_CSR},
        {PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE, "UIB", PGM_COMMON_XML_ENUM_UIB, PGM_COMMON_XML_ENUM_UIB_CSR},
        {PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE, "DIB", PGM_COMMON_XML_ENUM_DIB, PGM_COMMON_XML_ENUM_DIB_BBUS},
    };
    for (const auto& t : tables) {
        const RUROZE_PARAM_TABLE_INFO info = base.get_param_table_info(t.kind);
        EXPECT_EQ(info.name, t.name);
        EXPECT_EQ(info.sector_type, t.sector_type) << t.name;
        EXPECT_EQ(info.data_type, t.data_type) << t.name;
    }
    EXPECT_THAT(error_of([&] { base.get_param_table_info(PGM_COMMON_XML_ENUM_PARAM_TABLE); }),
                HasSubstr("Unknown param table PARAM_TABLE"));
}

using FamilyManager = SampleProgrammer;

TEST_F(FamilyManager, PicksTheFamilyClassByName) {
    const struct {
        const char* device;
        const char* family;
        bool riverstone;
    } cases[] = {
        {"kx5", "tolven", false}, {"kx5", "ToLvEn", false},    {"kx5", "TOLVEN_family", false},
        {"kx5", "", false},       {"rq6", "riverstone", true}, {"rq6", "RiverStone_FAMILY", true},
        {"rq6", "", true},
    };
    RUROZE_SETTING_MGR::set_memory_track(true);
    for (const auto& c : cases) {
        RUROZE_TOLVEN_ARG argument = arguments(c.device, c.family);
        RUROZE_FAMILY_VAR1* assembler =
            RUROZE_FAMILY_MANAGER::create_family_assembler(c.device, c.family, &argument, false, false);
        ASSERT_NE(assembler, nullptr);
        const bool is_riverstone = dynamic_cast<RUROZE_RIVERSTONE*>(assembler) != nullptr;
        const bool is_tolven = dynamic_cast<RUROZE_TOLVEN*>(assembler) != nullptr;
        EXPECT_EQ(is_riverstone, c.riverstone) << c.family;
        EXPECT_EQ(is_tolven, !c.riverstone) << c.family;
        EXPECT_EQ(assembler->m_family_short_name, c.riverstone ? "rq" : "kx") << c.family;
        // Registered by the manager: the caller unregisters before it deletes.
        EXPECT_EQ(error_of([&] { ruroze_untrack_object(assembler); }), "") << c.family;
        delete assembler;
    }
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(FamilyManager, RefusesWhatItCannotMake) {
    RUROZE_TOLVEN_ARG argument = arguments("kx5", "");
    const struct {
        const char* device;
        const char* family;
        const char* text;
    } cases[] = {
        {"", "", "device_pcf.size()"},
        {"kx5", "Zorvane_Family", "Family PCF \"zorvane\" is not supported"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(error_of([&] {
                        RUROZE_FAMILY_MANAGER::create_family_assembler(c.device, c.family, &argument, false, false);
                    }),
                    HasSubstr(c.text))
            << c.family;
    }
    // The caller's names are its own.
    std::string device = "KX5", family = "TOLVEN_FAMILY";
    argument = arguments("kx5", "");
    delete RUROZE_FAMILY_MANAGER::create_family_assembler(device, family, &argument, false, false);
    EXPECT_EQ(device, "KX5");
    EXPECT_EQ(family, "TOLVEN_FAMILY");
}

TEST_F(FamilyManager, OnlyRiverstoneTurnsGzipOn) {
    RUROZE_TOLVEN_ARG tolven_argument = arguments("kx5", "");
    RUROZE_TOLVEN_ARG riverstone_argument = arguments("rq6", "");
    std::unique_ptr<RUROZE_FAMILY_VAR1> tolven(
        RUROZE_FAMILY_MANAGER::create_family_assembler("kx5", "", &tolven_argument, false, false));
    std::unique_ptr<RUROZE_FAMILY_VAR1> riverstone(
        RUROZE_FAMILY_MANAGER::create_family_assembler("rq6", "", &riverstone_argument, false, false));
    const struct {
        bool compression;
        uint8_t mode;
        bool riverstone_gzip;
    } cases[] = {{true, 1, true}, {true, 0, false}, {true, 2, false}, {false, 1, false}, {false, 0, false}};
    for (const auto& c : cases) {
        bool gzip = !c.riverstone_gzip;
        riverstone->set_gzip_vexlar_mode(gzip, c.compression, c.mode);
        EXPECT_EQ(gzip, c.riverstone_gzip) << c.compression << " " << int(c.mode);
        gzip = true;
        tolven->set_gzip_vexlar_mode(gzip, c.compression, c.mode);
        EXPECT_FALSE(gzip);
    }
}

}  // namespace
