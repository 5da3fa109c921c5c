#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/pgm_common.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

using ruroze_test::error_of;

class CreateBitstream : public ruroze_test::InterfaceTest {
protected:
    struct CALL {
        std::string device = "TV5X040A";
        std::string device_pcf = "kx5";
        std::string family_pcf = "tolven_family";
        std::string sof;
        std::string condition = "FULL";
        bool reader = true;
        int threads = 1;
    };
    std::string error_of_creating(const CALL& c) {
        return error_of([&] {
            keep(RUROZE_MGR::create_bitstream(c.device, c.device_pcf, c.family_pcf, c.sof, "", false, 0, 0, c.condition,
                                              nullptr, c.reader ? m_reader : nullptr, c.threads, m_msgs));
        });
    }
    void SetUp() override {
        InterfaceTest::SetUp();
        m_sof = design("kx5");
        m_reader = open(m_sof);
    }
    void TearDown() override {
        RUROZE_MGR::delete_sof_reader_ptr(m_reader);
        InterfaceTest::TearDown();
    }
    // The bytes of a FULL bitstream of the design, as text, and what went to standard output meanwhile.
    std::pair<std::string, std::string> bitstream_and_output() {
        testing::internal::CaptureStdout();
        std::vector<RUROZE_DATA> records;
        try {
            records = RUROZE_MGR::create_bitstream("TV5X040A", "kx5", "tolven_family", m_sof, "", false, 0, 0, "FULL",
                                                   nullptr, m_reader, 1, m_msgs);
        } catch (...) {
            // A failure is the caller's to see, and so is what comes to standard output after it.
            testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        keep(records);
        std::string bytes;
        for (const RUROZE_DATA& r : records) bytes.append(reinterpret_cast<const char*>(r.data), r.size);
        return {bytes, printed};
    }
    std::string m_sof;
    void* m_reader = nullptr;
};

// The one text of a condition outside the nine.
const char* const CONDITION_CHECK =
    "if_continue_condition == \"FULL\" || if_continue_condition == \"FULL|CVP_CAPABLE\" || "
    "if_continue_condition == \"FULL|FPGA_FIRST|CVP_CAPABLE\" || if_continue_condition == \"PERIPH\" || "
    "if_continue_condition == \"PERIPH|CVP_CAPABLE\" || if_continue_condition == \"PR\" || "
    "if_continue_condition == \"HPS_FIRST_HPS_PHASE\" || if_continue_condition == \"HPS_FIRST_FPGA_PHASE\" || "
    "if_continue_condition == \"FPGA_FIRST\"";

TEST_F(CreateBitstream, RefusesBadArgumentsAndTheNextCallStillChecks) {
    const std::string rbf = m_dir.file("design.rbf");
    const std::string other = design("kx5", "other.sof");
    const struct {
        const char* what;
        CALL call;
        std::string error;
    } cases[] = {
        {"a condition in lower case", {.sof = m_sof, .condition = "full"}, CONDITION_CHECK},
        {"two conditions joined", {.sof = m_sof, .condition = "FULL|PERIPH"}, CONDITION_CHECK},
        {"no reader", {.sof = m_sof, .reader = false}, "sof_reader != NULL"},
        {"no family", {.family_pcf = "", .sof = m_sof}, "!pcf.empty() && !base_flow.empty()"},
        {"an unknown family",
         {.family_pcf = "nofamily_family", .sof = m_sof},
         "Unsupported Bitstream Assembler family: nofamily_family"},
        {"no device",
         {.device = "", .sof = m_sof},
         "!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty()"},
        {"no design file",
         {.sof = ""},
         "!device.empty() && !device_pcf.empty() && !family_pcf.empty() && !sof_file.empty()"},
        {"no design extension", {.sof = rbf}, "extension_index == 1 || extension_index == 2"},
        {"a reader of another file", {.sof = other}, "Filepath: " + m_sof + " vs " + other},
        {"a reader of another device", {.device_pcf = "kx1", .sof = m_sof}, "Device PCF: kx5 vs kx1"},
        {"a negative thread count",
         {.sof = m_sof, .threads = -1},
         "Thread count -1 is negative; 0 leaves the choice to the host's setting"},
        {"a thread count above the bound",
         {.sof = m_sof, .threads = int(RUROZE_MGR::MAX_THREAD_COUNT) + 1},
         "Thread count 1025 is above 1024, the most that an assembly takes"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of_creating(c.call), c.error) << c.what;
    EXPECT_TRUE(m_records.empty());
}

// A thread count of 0 leaves the choice to the host's setting, which is held to the same bound; a count
// that the caller gives wins over the setting. Any count within the bound gives the same bytes.
TEST_F(CreateBitstream, ThreadCountZeroTakesTheHostsSettingWithinTheBound) {
    const auto bytes_with = [&](int threads) {
        const std::vector<RUROZE_DATA> records = RUROZE_MGR::create_bitstream(
            "TV5X040A", "kx5", "tolven_family", m_sof, "", false, 0, 0, "FULL", nullptr, m_reader, threads, m_msgs);
        keep(records);
        std::string bytes;
        for (const RUROZE_DATA& r : records) bytes.append(reinterpret_cast<const char*>(r.data), r.size);
        return bytes;
    };
    const std::string one_thread = bytes_with(1);
    ASSERT_FALSE(one_thread.empty());
    const std::string above = "of the host's setting is above 1024, the most that an assembly takes";
    const struct {
        int threads;
        const char* setting;  // null: none
        std::string error;    // empty: the bytes of one thread
    } cases[] = {
        {0, nullptr, ""},
        {0, "2", ""},
        {0, "1024", ""},
        {int(RUROZE_MGR::MAX_THREAD_COUNT), nullptr, ""},
        {0, "1025", "Thread count 1025 " + above},
        {0, "4000000000", "Thread count 4000000000 " + above},
        {3, "4000000000", ""},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::erase(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT);
        if (c.setting != nullptr)
            HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, c.setting);
        const std::string label = std::to_string(c.threads) + " with " + (c.setting ? c.setting : "no setting");
        if (c.error.empty()) {
            EXPECT_EQ(bytes_with(c.threads), one_thread) << label;
        } else {
            EXPECT_EQ(error_of([&] { bytes_with(c.threads); }), c.error) << label;
        }
    }
}

// The condition decides whether the device layout is processed for a bitstream that loads the core
// (RIF); stand-alone mode names the choice.
TEST_F(CreateBitstream, EachConditionSetsWhetherTheCoreIsLoaded) {
    const struct {
        const char* condition;
        int rif;
    } cases[] = {{"FULL", 1},
                 {"FULL|CVP_CAPABLE", 1},
                 {"FULL|FPGA_FIRST|CVP_CAPABLE", 1},
                 {"PERIPH", 0},
                 {"PERIPH|CVP_CAPABLE", 0},
                 {"PR", 1},
                 {"HPS_FIRST_HPS_PHASE", 0},
                 {"HPS_FIRST_FPGA_PHASE", 1},
                 {"FPGA_FIRST", 1}};
    for (const auto& c : cases) {
        ruroze_test::MessageSink sink;
        {
            // Stand-alone listing whose failure stays the call's: whether the design suits the condition
            // does not matter here, only the choice made before.
            const RUROZE_STANDALONE_LISTING listing;
            error_of_creating({.sof = m_sof, .condition = c.condition});
        }
        EXPECT_THAT(sink.texts(), testing::Contains("Processing npcfs (RIF: " + std::to_string(c.rif) + ") ..."))
            << c.condition;
    }
}

TEST_F(CreateBitstream, NeedsADescription) {
    // A programmer folder without descriptions: neither the device's nor the family's is found.
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, m_dir.path().string() + "/");
    EXPECT_EQ(error_of_creating({.sof = m_sof}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
    // A patch that names no file leaves the programmer's choice in place.
    HOST_SETTINGS::add_line("patch_log", "ruroze_patch_xml: missing.xml");
    EXPECT_EQ(error_of_creating({.sof = m_sof}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
}

// A kx5 description without firmware, whose comments show the settings it was given and which of
// its elements the skip names dropped.
constexpr const char* PATCH_DESCRIPTION = R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <input_file>
    <sof_file label="design" filepath="${RUROZE_XML_DESIGN_FILE}"/>
  </input_file>
  <bitstream>
    <cmf_section source="PROD" filepath="main" include_in_bitstream="OFF"/>
    <io_main_section>
      <main_descriptor/>
      <comment_action>patch ${PATCH_WORD}</comment_action>
      <comment_action>prefix ${PREFIX_WORD}</comment_action>
      <comment_action>family ${RUROZE_FAMILY_PCF} device ${RUROZE_DEVICE_PCF}</comment_action>
      <comment_action>folder ${RUROZE_PROGRAMMER_DEVINFO_PATH}</comment_action>
      <comment_action __if_skip__="SKIP_SOF">data from the design</comment_action>
      <comment_action __if_skip__="SKIP_DAT">data from the data files</comment_action>
      <comment_action __if_skip__="SKIP_BY_PATCH">dropped by the patch</comment_action>
      <comment_action __if_skip__="SKIP_BY_HOST">dropped by the host</comment_action>
      <comment_action __if_continue__="EXTRA_BY_HOST">kept for the host's extra name</comment_action>
    </io_main_section>
    <fpga_main_section>
      <main_descriptor/>
      <cram sof_label="design">
        <info x="0" y="0"/>
      </cram>
    </fpga_main_section>
  </bitstream>
</fbgen>
)";

// A patch description, named by the patch log in the unshipped folder, wins over the programmer's: its
// settings join the settings text after the design, its skip names and the data-source choice drop
// elements, and the hidden prefix comes first.
TEST_F(CreateBitstream, APatchDescriptionBringsItsSettingsAndSkipNames) {
    const std::string unshipped = m_dir.file("unshipped") + "/";
    std::filesystem::create_directories(unshipped + "xml");
    ruroze_test::write_file(
        unshipped + "xml/patch.xml",
        std::vector<unsigned char>(PATCH_DESCRIPTION, PATCH_DESCRIPTION + std::strlen(PATCH_DESCRIPTION)));
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER, unshipped);
    HOST_SETTINGS::add_line("patch_log", "ruroze_patch_xml: patch.xml");
    HOST_SETTINGS::add_line("patch_log",
                            "ruroze_patch_xml_replace: PATCH_WORD=from-the-patch|RUROZE_FAMILY_PCF=patch-family|"
                            "RUROZE_XML_DESIGN_FILE=/no/such/design.sof");
    HOST_SETTINGS::add_line("patch_log", "ruroze_patch_xml_skip: SKIP_BY_PATCH");
    // Of two settings of one key the first wins: the prefix, the design, the patch's, then the programmer's.
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_6, "PREFIX_WORD=from-the-prefix|RUROZE_DEVICE_PCF=prefix-device");
    EXPECT_THAT(bitstream_and_output().second,
                testing::HasSubstr("Customized Patch XML: " + unshipped + "xml/patch.xml\n"));
    const auto text_of = [&] {
        const std::vector<RUROZE_DATA> records = RUROZE_MGR::create_bitstream(
            "TV5X040A", "kx5", "tolven_family", m_sof, "", false, 0, 0, "FULL", nullptr, m_reader, 1, m_msgs);
        keep(records);
        std::string bytes;
        for (const RUROZE_DATA& r : records) bytes.append(reinterpret_cast<const char*>(r.data), r.size);
        return bytes;
    };
    const struct {
        const char* what;
        bool dat_source_line;  // the patch log's data source is 1
        const char* config;    // RUROZE_PO_DAT_SOURCE, nullptr when unset
        bool from_data_files;
    } cases[] = {
        {"no data source", false, nullptr, false},
        {"the switch on", false, "ON", true},
        {"the patch's data source", true, nullptr, true},
        {"the patch's data source, switched off", true, "OFF", false},
    };
    for (const auto& c : cases) {
        if (c.dat_source_line) HOST_SETTINGS::add_line("patch_log", "ruroze_patch_xml_dat_source: 1");
        if (c.config != nullptr)
            HOST_SETTINGS::set("config", "RUROZE_PO_DAT_SOURCE", c.config);
        else
            HOST_SETTINGS::erase("config", "RUROZE_PO_DAT_SOURCE");
        const std::string bitstream = text_of();
        ASSERT_FALSE(bitstream.empty()) << c.what;
        const auto has = [&](const std::string& text) { return bitstream.find(text) != std::string::npos; };
        EXPECT_TRUE(has("patch from-the-patch")) << c.what;
        EXPECT_TRUE(has("prefix from-the-prefix")) << c.what;
        EXPECT_TRUE(has("family patch-family device prefix-device")) << c.what;
        EXPECT_TRUE(has("folder " + PGM_COMMON::pgm_get_common_programmer())) << c.what;
        EXPECT_FALSE(has("dropped by the patch")) << c.what;
        EXPECT_EQ(has("data from the data files"), c.from_data_files) << c.what;
        EXPECT_EQ(has("data from the design"), !c.from_data_files) << c.what;
    }
}

// A patch log entry that names no description file leaves the programmer's description in place,
// and nothing is said of a patch.
TEST_F(CreateBitstream, APatchThatNamesNoFileFallsBackSilently) {
    const std::string unshipped = m_dir.file("unshipped") + "/";
    std::filesystem::create_directories(unshipped + "xml/sub");
    const auto [programmers, said] = bitstream_and_output();
    ASSERT_FALSE(programmers.empty());
    const struct {
        const char* what;
        const char* entry;
    } cases[] = {
        {"a folder", "ruroze_patch_xml: sub"},
        {"nothing, which leaves the xml/ folder", "ruroze_patch_xml:"},
        {"a file that is not there", "ruroze_patch_xml: missing.xml"},
    };
    for (const auto& c : cases) {
        HOST_SETTINGS::reset();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER,
                           std::string(RUROZE_PROGRAMMER_DIR) + "/");
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER, unshipped);
        HOST_SETTINGS::add_line("patch_log", c.entry);
        std::pair<std::string, std::string> result;
        EXPECT_EQ(error_of([&] { result = bitstream_and_output(); }), "") << c.what;
        const auto& [bitstream, printed] = result;
        EXPECT_TRUE(bitstream == programmers) << c.what;
        EXPECT_EQ(printed, said) << c.what;
    }
}

// A folder in the device's description's place is passed over for the family's description.
TEST_F(CreateBitstream, AFolderNamedAsTheDevicesDescriptionIsPassedOver) {
    const auto [expected, said] = bitstream_and_output();
    ASSERT_FALSE(expected.empty());
    const std::string programmer = m_dir.file("programmer");
    std::filesystem::copy(RUROZE_PROGRAMMER_DIR, programmer, std::filesystem::copy_options::recursive);
    std::filesystem::create_directory(programmer + "/xml/kx5.xml");
    HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, programmer + "/");
    std::pair<std::string, std::string> result;
    EXPECT_EQ(error_of([&] { result = bitstream_and_output(); }), "");
    EXPECT_TRUE(result.first == expected);
}

// The host's own description wins and is named on standard output; the host's skip and extra names
// reach it, and no data-source word is added to them.
TEST_F(CreateBitstream, TheHostsDescriptionWinsAndTakesTheHostsNames) {
    const std::string xml = m_dir.file("host.xml");
    ruroze_test::write_file(
        xml, std::vector<unsigned char>(PATCH_DESCRIPTION, PATCH_DESCRIPTION + std::strlen(PATCH_DESCRIPTION)));
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, xml);
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_6, "PATCH_WORD=from-the-host|PREFIX_WORD=host-prefix");
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_3, "SKIP_BY_HOST");
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_4, "EXTRA_BY_HOST");
    const auto [bitstream, printed] = bitstream_and_output();
    EXPECT_THAT(printed, testing::StartsWith("Customized INI XML: " + xml + "\n"));
    ASSERT_FALSE(bitstream.empty());
    const auto has = [&](const std::string& text) { return bitstream.find(text) != std::string::npos; };
    EXPECT_TRUE(has("patch from-the-host"));
    EXPECT_TRUE(has("prefix host-prefix"));
    EXPECT_TRUE(has("family tolven_family device kx5"));
    EXPECT_FALSE(has("dropped by the host"));
    EXPECT_TRUE(has("kept for the host's extra name"));
    EXPECT_TRUE(has("data from the design"));
    EXPECT_TRUE(has("data from the data files"));

    // Without the extra name the element that asks for it goes.
    set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_4, "");
    const std::string without = bitstream_and_output().first;
    EXPECT_EQ(without.find("kept for the host's extra name"), std::string::npos);
    EXPECT_NE(without.find("dropped by the patch"), std::string::npos);
}

TEST_F(CreateBitstream, SpecialBitstreamsRefuseBadArguments) {
    const auto special = [&](std::string device, std::string family_pcf, std::string kind,
                             std::vector<RUROZE_MSG> msgs) {
        return error_of(
            [&] { keep(RUROZE_MGR::create_special_bitstream(device, "kx5", family_pcf, "", 0, 0, kind, msgs, "")); });
    };
    EXPECT_EQ(special("TV5X040A", "tolven_family", "asic_writeback", {{0, "left over"}}), "msgs.size() == 0");
    EXPECT_EQ(special("TV5X040A", "nofamily", "asic_writeback", {}),
              "Unsupported Bitstream Assembler family: nofamily");
    EXPECT_EQ(special("", "tolven_family", "asic_writeback", {}),
              "!device.empty() && !device_pcf.empty() && !family_pcf.empty()");
    EXPECT_EQ(special("TV5X040A", "tolven_family", "no_such_kind", {}), "FIO_FILE_SYSTEM::exists(xml.c_str())");
}

}  // namespace
