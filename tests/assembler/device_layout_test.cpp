#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "host/device/npcf.h"
#include "host/fbgen/fbgen.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::TempDir;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

using FBGEN = PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN;

// The kx5 tile grid as its description gives it: generator type - 1, row by row; the last place
// has no tile.
const std::vector<uint32_t> KX5_TILE_VECTOR = {2, 3, 0, 2, 1, 3, 4, 0xFFFFFFFF};
constexpr uint32_t FROM_OPTIONS = 0, FROM_DESCRIPTION = 4;

class DeviceLayout : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&argument, false, false);
        assembler->set_msgs(&msgs);
    }
    void TearDown() override {
        assembler.reset();
        // Whatever the set-up made, the assembler freed.
        EXPECT_THAT(ruroze_test::leaked_blocks(), ::testing::IsEmpty());
        SampleProgrammer::TearDown();
    }

    // A description read from text, without its schema.
    std::unique_ptr<FBGEN> description(const std::string& sections) {
        const std::string path = dir.file("description.xml");
        std::ofstream(path) << "<fbgen><bitstream>" << sections << "</bitstream></fbgen>";
        auto* root = PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "FULL", "");
        EXPECT_NE(root, nullptr) << sections;
        return std::unique_ptr<FBGEN>(dynamic_cast<FBGEN*>(root));
    }
    std::unique_ptr<FBGEN> plain_description() { return description("<io_main_section/>"); }

    // A reader of a sample kx5 design.
    std::unique_ptr<RUROZE_SOF_READER> kx5_reader() {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = dir.file("kx5.sof");
        EXPECT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        return std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false, RUROZE_SOF_ERROR_HANDLE_FATAL,
                                                   nullptr);
    }

    void set_up_layout(bool rif = true) {
        FBGEN_IGEN_FACTORY* factory = fbgen_get_factory();
        assembler->initialize_and_process_device_layout(factory, rif);
    }
    // The generator type - 1 that the generator holds for a tile place.
    uint32_t generator_tile_type(uint32_t x, uint32_t y) {
        FBGEN_IBLOCK* array = assembler->m_generator->get_block("AIB_ARRAY", 0);
        return array->get_parameter_field("ARRAY_TYPE", y * array->get_parameter_field("ARRAY_COUNT", 0, 0) + x, 0);
    }

    TempDir dir;
    RUROZE_TOLVEN_ARG argument;
    std::vector<RUROZE_MSG> msgs;
    std::unique_ptr<RUROZE_FAMILY_VAR1> assembler;
};

TEST_F(DeviceLayout, DescriptionVectorsOfTheSampleDevice) {
    EXPECT_EQ(assembler->get_device_pcf_salto_info(), KX5_TILE_VECTOR);
    EXPECT_THAT(assembler->get_device_pcf_uib_info(), IsEmpty());
    EXPECT_THAT(RUROZE_DATABASE::get_cnt_info("KX5", 99), IsEmpty());
    EXPECT_EQ(RUROZE_DATABASE::get_cnt_info("KX5", 54), KX5_TILE_VECTOR);
}

TEST_F(DeviceLayout, DescriptionVectorsOutOfShapeAreRefused) {
    const std::string count = "parameter { group: 54 number: 55 ";
    const std::string types = "parameter { group: 54 number: 56 ";
    const std::string uib_count = "parameter { group: 77 number: 55 ";
    const std::string uib_types = "parameter { group: 77 number: 56 ";
    const struct {
        const char* what;
        std::string text;
        bool uib;
        const char* error;  // empty: the vector below
        std::vector<uint32_t> vector;
    } cases[] = {
        {"4 x 2 tiles",
         count + "value: 4 value: 2 }" + types +
             "value: 0 value: 0 value: 0 value: 0 value: 0 value: 0 "
             "value: 0 value: 0 }",
         false,
         "count > 0 && count <= 6",
         {}},
        {"too few types",
         count + "value: 2 value: 3 }" + types + "value: 0 value: 1 }",
         false,
         "parameter->get_length() == count",
         {}},
        {"no types", count + "value: 1 value: 1 }", false, "parameter != NULL", {}},
        {"one count", count + "value: 2 }", false, "parameter->get_length() == 2", {}},
        {"no columns", count + "value: 0 value: 3 }", false, "parameter->get_const_value(0) > 0", {}},
        {"no rows", count + "value: 2 value: 0 }", false, "parameter->get_const_value(1) > 0", {}},
        {"a second count at offset 2",
         count + "offset: 0 offset: 2 value: 1 value: 1 }",
         false,
         "parameter->get_const_offset(1) == 1",
         {}},
        {"types out of place",
         count + "value: 1 value: 2 }" + types + "offset: 0 offset: 0 value: 3 value: 4 }",
         false,
         "parameter->get_const_offset(i) == i",
         {}},
        {"swapped offsets",
         count + "offset: 1 offset: 0 value: 1 value: 1 }",
         false,
         "parameter->get_const_offset(0) == 0",
         {}},
        {"no tiles", "", false, "salto_info.size() > 2", {}},
        {"2 x 2 interface-bus dies",
         uib_count + "value: 2 value: 2 }" + uib_types + "value: 1 value: 1 value: 1 value: 1 }",
         true,
         "count == 1 || count == 2",
         {}},
        {"1 x 2 interface-bus dies",
         uib_count + "value: 1 value: 2 }" + uib_types + "value: 7 value: 8 }",
         true,
         "",
         {1, 2, 7, 8}},
    };
    for (const auto& c : cases) {
        const TempDir folder;
        std::ofstream(folder.file("kx9.npcf")) << "name: \"kx9\" family: \"tolven\" " << c.text;
        const ruroze_test::SAMPLE_FOLDER use(folder.path().string());
        argument.device_pcf = "kx9";
        std::vector<uint32_t> vector;
        const std::string error = error_of(
            [&] { vector = c.uib ? assembler->get_device_pcf_uib_info() : assembler->get_device_pcf_salto_info(); });
        if (*c.error == 0) {
            EXPECT_EQ(error, "") << c.what;
            EXPECT_EQ(vector, c.vector) << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
    argument.device_pcf = "kx8";
    EXPECT_THAT(error_of([&] { assembler->get_device_pcf_salto_info(); }), HasSubstr("pcf_info != NULL"));
}

TEST_F(DeviceLayout, WithoutADesignTheDescriptionGivesTheTilesAndTheGeneratorGetsThem) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    MessageSink sink;
    assembler->precheck_data_type(plain_description().get(), false);
    ASSERT_NE(assembler->m_die_info, nullptr);
    ASSERT_NE(assembler->m_die_info_for_compatiable_id, nullptr);
    EXPECT_EQ(assembler->m_die_info_source, FROM_DESCRIPTION);
    EXPECT_EQ(assembler->m_device_name, "");
    EXPECT_EQ(assembler->m_die_info->salto_die[1][1].fbgen_type, 4u);  // T3100A
    EXPECT_THAT(sink.texts(), testing::Contains("Final SALTO info ..."));
    EXPECT_THAT(sink.texts(), testing::Contains("x=1 y=1 fbgen_type=4 variant=31000"));

    sink.clear();
    set_up_layout();
    const std::vector<std::string> lines = sink.texts();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(lines.begin(), lines.begin() + 3),
                ElementsAre("Processing npcfs (RIF: 1) ...", "Family NPCF: tolven_family", "Device NPCF: kx5"));
    // Failed checks end the process in stand-alone mode.
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    // Every tile's generator type; the place without a tile keeps the description's 0.
    const uint32_t expected[3][2] = {{0, 2}, {1, 3}, {4, 0}};
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(generator_tile_type(x, y), expected[y][x]) << x << "," << y;

    // The database holds a copy of the die model as it stood.
    ASSERT_NE(assembler->m_database, nullptr);
    const RUROZE_DIE_INFO& copy = *assembler->m_database->get_tolven_die_info();
    const RUROZE_DIE_INFO& model = *assembler->m_die_info;
    for (uint32_t x = 0; x < model.MAX_SALTO_X; ++x) {
        for (uint32_t y = 0; y < model.MAX_SALTO_Y; ++y) {
            EXPECT_EQ(copy.salto_die[x][y].get_value(), model.salto_die[x][y].get_value());
            EXPECT_EQ(copy.salto_die[x][y].variant, model.salto_die[x][y].variant);
        }
    }
    EXPECT_THAT(std::vector<unsigned char>(copy.compat_id, copy.compat_id + copy.MAX_BYTE),
                ElementsAreArray(model.compat_id, model.MAX_BYTE));
    EXPECT_THAT(std::vector<unsigned char>(copy.compat_id_mask, copy.compat_id_mask + copy.MAX_BYTE),
                ElementsAreArray(model.compat_id_mask, model.MAX_BYTE));

    // Once per assembler: the database stays, a second generator is refused.
    RUROZE_DATABASE* database = assembler->m_database;
    assembler->process_device_layout("tolven", "kx5");
    EXPECT_EQ(assembler->m_database, database);
    EXPECT_THAT(error_of([&] { set_up_layout(); }), HasSubstr("f != NULL && m_generator == NULL"));
    EXPECT_THAT(error_of([&] { assembler->precheck_data_type(plain_description().get(), false); }),
                HasSubstr("m_die_info == NULL && m_die_info_for_compatiable_id == NULL && m_device_name.empty()"));
}

TEST_F(DeviceLayout, DesignOptionsGiveTheTilesAndDisagreementsAreWarnings) {
    const auto reader = kx5_reader();
    // The design says the tile at x1y0 is another kind than its part number does.
    bool changed = false;
    for (auto& entry : *reader->get_option_data()->mutable_sectors()) {
        if (entry.is_tile() && entry.tile_type() == "T2100A") {
            entry.set_tile_type("T3100A");
            changed = true;
        }
    }
    ASSERT_TRUE(changed);
    assembler->setup_sof_reader(reader.get());
    assembler->precheck_data_type(plain_description().get(), false);
    EXPECT_EQ(assembler->m_die_info_source, FROM_OPTIONS);
    EXPECT_EQ(assembler->m_device_name, "TV5X040A");
    EXPECT_NE(assembler->m_intosc, RUROZE_BYTE_HAS_NOT_INITIALIZE);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].type, 1);
    EXPECT_THAT(msgs[0].text, StartsWith("Salto x1y0 conflicts: SOF has "));
    EXPECT_EQ(msgs[1].text,
              "Salto info of the OPN might be updated, and does not match with information in the SOF, you are "
              "recommended to recompile SOF");
    // The design's view is the one used.
    EXPECT_EQ(assembler->m_die_info->salto_die[1][0].fbgen_type, 4u);
    EXPECT_EQ(assembler->m_die_info_for_compatiable_id->salto_die[1][0].fbgen_type, 3u);
}

TEST_F(DeviceLayout, AgreeingDesignGivesNoWarning) {
    const auto reader = kx5_reader();
    assembler->setup_sof_reader(reader.get());
    assembler->precheck_data_type(plain_description().get(), false);
    EXPECT_THAT(msgs, IsEmpty());

    // The design's tiles are in use; one that the description names is marked as assigned.
    ASSERT_NE(assembler->m_die_info->salto_die[0][0].compatibility, 1u);
    RUROZE_FAMILY_VAR1 named(&argument, false, false);
    named.setup_sof_reader(reader.get());
    named.precheck_data_type(
        description(R"(<io_main_section><salto_csr><info x="0" y="0" salto_type="T3100B"/></salto_csr>)"
                    "</io_main_section>")
            .get(),
        false);
    EXPECT_EQ(named.m_die_info->salto_die[0][0].state, 1u);
    EXPECT_EQ(named.m_die_info->salto_die[0][0].compatibility, 1u);
}

TEST_F(DeviceLayout, TileDataItemsAssignTiles) {
    // Two items of different sections name the place without a tile alike; the ASIC section is not looked at.
    const std::string info = R"(<info x="1" y="2" salto_type="T3100B"/>)";
    const auto assigned = description("<io_main_section><salto_csr>" + info +
                                      "<info x=\"0\" y=\"0\"/></salto_csr></io_main_section>"
                                      "<fpga_main_section><hip_krmm>" +
                                      info +
                                      "</hip_krmm></fpga_main_section>"
                                      "<asic_main_section><krmm2><info x=\"1\" y=\"2\" salto_type=\"T1100A\"/>"
                                      "</krmm2></asic_main_section>");
    assembler->precheck_data_type(assigned.get(), false);
    const RUROZE_SALTO_DIE_INFO& tile = assembler->m_die_info->salto_die[1][2];
    uint32_t type = 0, fbgen_type = 0, variant = 0, mask = 0;
    RUROZE_COMMON_DEV::get_die_info("T3100B", type, fbgen_type, variant, mask, "");
    EXPECT_EQ(tile.type, type);
    EXPECT_EQ(tile.fbgen_type, fbgen_type);
    EXPECT_EQ(tile.variant, variant);
    EXPECT_EQ(tile.state, 1u);
    EXPECT_EQ(tile.compatibility, 1u);
    // The INFO without a tile code left its place alone.
    EXPECT_EQ(assembler->m_die_info->salto_die[0][0].fbgen_type, 1u);

    // A place that has a tile of another kind takes the named one's kind too.
    const RUROZE_SALTO_DIE_INFO& untouched = assembler->m_die_info->salto_die[0][0];
    ASSERT_NE(untouched.type, type);
    RUROZE_FAMILY_VAR1 renamed(&argument, false, false);
    renamed.precheck_data_type(
        description(R"(<io_main_section><salto_csr><info x="0" y="0" salto_type="T3100B"/></salto_csr>)"
                    "</io_main_section>")
            .get(),
        false);
    EXPECT_EQ(renamed.m_die_info->salto_die[0][0].type, type);
    EXPECT_EQ(renamed.m_die_info->salto_die[0][0].fbgen_type, fbgen_type);

    // The packed identifier follows the assignment.
    RUROZE_TOLVEN_ARG other_argument;
    other_argument.device_pcf = "kx5";
    RUROZE_FAMILY_VAR1 other(&other_argument, false, false);
    other.precheck_data_type(plain_description().get(), false);
    EXPECT_NE(std::vector<unsigned char>(assembler->m_die_info->compat_id, assembler->m_die_info->compat_id + 12),
              std::vector<unsigned char>(other.m_die_info->compat_id, other.m_die_info->compat_id + 12));
}

TEST_F(DeviceLayout, TileDataItemsThatDisagreeOrAddressBadlyAreRefused) {
    const struct {
        const char* items;
        const char* error;
    } cases[] = {
        {R"(<salto_csr><info x="1" y="2" salto_type="T3100A"/></salto_csr>
            <aibaux_refclk><info x="1" y="2" salto_type="T1100A"/></aibaux_refclk>)",
         "m_die_info->salto_die[info->attribute.xy_address.x][info->attribute.xy_address.y].type == type"},
        {R"(<salto_csr><info x="1" y="2" salto_type="T3100A"/><info x="1" y="2" salto_type="T3100B"/></salto_csr>)",
         "m_die_info->salto_die[info->attribute.xy_address.x][info->attribute.xy_address.y].variant == variant"},
        {R"(<ehip_krmm><info x="2" y="0" salto_type="T3100A"/></ehip_krmm>)",
         "info->attribute.xy_address.x < m_die_info->MAX_SALTO_X"},
        {R"(<salto_csr><info cnoc_x="20" cnoc_y="20" salto_type="T3100A"/></salto_csr>)",
         "!info->is_attribute_empty(\"x\") && !info->is_attribute_empty(\"y\")"},
        {R"(<salto_csr><info x="0" y="0" cnoc_x="20" cnoc_y="20" salto_type="T3100A"/></salto_csr>)",
         "info->is_attribute_empty(\"cnoc_x\") && info->is_attribute_empty(\"cnoc_y\")"},
    };
    for (const auto& c : cases) {
        RUROZE_TOLVEN_ARG fresh_argument;
        fresh_argument.device_pcf = "kx5";
        RUROZE_FAMILY_VAR1 fresh(&fresh_argument, false, false);
        const auto items = description(std::string("<hpio_main_section>") + c.items + "</hpio_main_section>");
        EXPECT_THAT(error_of([&] { fresh.precheck_data_type(items.get(), false); }), HasSubstr(c.error)) << c.items;
    }
}

TEST_F(DeviceLayout, FirmwareOutputSkipsThePrecheckAndTheGeneratorGetsNoTiles) {
    assembler->precheck_data_type(plain_description().get(), true);
    EXPECT_EQ(assembler->m_die_info, nullptr);
    EXPECT_EQ(assembler->m_die_info_for_compatiable_id, nullptr);
    EXPECT_EQ(assembler->m_device_name, "");
    set_up_layout(false);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(generator_tile_type(x, y), 0u) << x << "," << y;
    ASSERT_NE(assembler->m_database, nullptr);
}

TEST_F(DeviceLayout, SetUpRefusals) {
    FBGEN_IGEN_FACTORY* none = nullptr;
    EXPECT_THAT(error_of([&] { assembler->initialize_and_process_device_layout(none, true); }),
                HasSubstr("f != NULL && m_generator == NULL"));
    EXPECT_THAT(error_of([&] { assembler->process_device_layout("tolven", "kx5"); }), HasSubstr("m_generator != NULL"));

    // A generator type beyond the five kinds.
    assembler->precheck_data_type(plain_description().get(), false);
    assembler->m_die_info->salto_die[0][0].fbgen_type = 6;
    EXPECT_THAT(
        error_of([&] { set_up_layout(); }),
        HasSubstr("m_die_info->salto_die[x][y].fbgen_type >= 1 && m_die_info->salto_die[x][y].fbgen_type <= 5"));

    // A device that the generator has no description of.
    RUROZE_TOLVEN_ARG other_argument;
    other_argument.device_pcf = "kx5";
    RUROZE_FAMILY_VAR1 other(&other_argument, false, false);
    other_argument.device_pcf = "kx8";
    FBGEN_IGEN_FACTORY* factory = fbgen_get_factory();
    EXPECT_THAT(error_of([&] { other.initialize_and_process_device_layout(factory, true); }),
                HasSubstr("m_generator->process_pcfs(true, !rif) == FBGEN_NO_ERROR"));

    // The generator needs both names.
    const struct {
        const char* family;
        const char* device;
        const char* error;
    } unnamed[] = {{"", "kx5", "m_argument->family_pcf.size()"}, {"tolven", "", "m_argument->device_pcf.size()"}};
    for (const auto& c : unnamed) {
        RUROZE_TOLVEN_ARG named;
        named.device_pcf = "kx5";
        RUROZE_FAMILY_VAR1 one(&named, false, false);
        named.family_pcf = c.family;
        named.device_pcf = c.device;
        EXPECT_EQ(error_of([&] { one.initialize_and_process_device_layout(factory, true); }), c.error) << c.error;
    }
}

// The device's tile grid must fit the die model in both directions.
TEST_F(DeviceLayout, ATileGridLargerThanTheDieModelIsRefused) {
    const struct {
        uint32_t columns, rows;
        const char* error;
    } cases[] = {{1, 3, "x < m_die_info->MAX_SALTO_X"}, {2, 2, "y < m_die_info->MAX_SALTO_Y"}};
    for (const auto& c : cases) {
        assembler = std::make_unique<RUROZE_FAMILY_VAR1>(&argument, false, false);
        assembler->precheck_data_type(plain_description().get(), false);
        RUROZE_DIE_INFO& model = *assembler->m_die_info;
        const uint32_t columns = model.MAX_SALTO_X, rows = model.MAX_SALTO_Y;
        model.MAX_SALTO_X = c.columns;
        model.MAX_SALTO_Y = c.rows;
        EXPECT_EQ(error_of([&] { set_up_layout(); }), c.error);
        model.MAX_SALTO_X = columns;
        model.MAX_SALTO_Y = rows;
    }
}

TEST_F(DeviceLayout, DeviceClock) {
    const struct {
        PGM_COMMON_XML_ENUM sdm;
        uint8_t intosc;
        uint32_t mhz;
    } cases[] = {
        {PGM_COMMON_XML_ENUM_FULL, RUROZE_BYTE_BOOLEAN_TRUE, 250},
        {PGM_COMMON_XML_ENUM_FULL, RUROZE_BYTE_BOOLEAN_FALSE, 200},
        {PGM_COMMON_XML_ENUM_FULL, RUROZE_BYTE_HAS_NOT_INITIALIZE, 200},
        {PGM_COMMON_XML_ENUM_LITE, RUROZE_BYTE_BOOLEAN_TRUE, 200},
        {PGM_COMMON_XML_ENUM_LITE, RUROZE_BYTE_BOOLEAN_FALSE, 160},
        {PGM_COMMON_XML_ENUM_LITE, RUROZE_BYTE_HAS_NOT_INITIALIZE, 160},
    };
    for (const auto& c : cases) {
        assembler->m_sdm_feature = c.sdm;
        assembler->m_intosc = c.intosc;
        EXPECT_EQ(assembler->get_device_freq(), c.mhz) << int(c.intosc);
    }
    assembler->m_intosc = 3;
    EXPECT_THAT(error_of([&] { assembler->get_device_freq(); }), HasSubstr("m_intosc <= RUROZE_BYTE_BOOLEAN_TRUE"));
    assembler->m_intosc = RUROZE_BYTE_BOOLEAN_TRUE;
    assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_AUTO;
    EXPECT_THAT(error_of([&] { assembler->get_device_freq(); }),
                HasSubstr("m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL"));
}

}  // namespace
