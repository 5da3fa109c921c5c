/*
 * Checks how template elements in a bitstream description are expanded into elements for the
 * sectors and tiles of a device. A test passes XML children to core or test_section, which parse
 * them, let the family rewrite the section in place, and return one text line per child that
 * results. The lines are compared in order, so position counts as much as content. open_design
 * adds a sample design whose options steer the expansion, and has to be called before the section
 * is expanded. The family, the reader and the parsed tree are fixture state that the helpers
 * share.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assembler/sample_assembler.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ELEMENT = std::unique_ptr<PGM_COMMON_XML_ELEMENT>;
using SECTION = PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION;

std::string xy(uint32_t x, uint32_t y) {
    return " " + std::to_string(x) + "," + std::to_string(y);
}

template <class T>
const T* as(const PGM_COMMON_XML_ELEMENT* element) {
    return dynamic_cast<const T*>(element);
}

// One line an element: its kind and what tells it apart (sectors, addresses, sources, words).
std::string describe(const PGM_COMMON_XML_ELEMENT* e) {
    // The line starts with the kind's name, and the first cast that succeeds adds the details. A
    // kind without a branch gives its name alone, such as REGSCAN. A CRAM element with sectors
    // (0,0) and (0,1) reads "CRAM 0,0 0,1".
    std::string line = PGM_COMMON_XML_ENUM_STRING[e->info.sub_class_type];
    if (const auto* data = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(e)) {
        for (const auto* info : data->info) line += xy(info->attribute.xy_address.x, info->attribute.xy_address.y);
    } else if (const auto* table = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE>(e)) {
        const auto& a = table->attribute;
        line += xy(a.xy_address.x, a.xy_address.y) + " " + a.source + " " + a.filepath;
    } else if (const auto* firmware = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE>(e)) {
        const auto& a = firmware->attribute;
        line += " " + a.source + " " + a.filepath;
        if (!a.filepath_if_fail.empty()) line += " " + a.source_if_fail + " " + a.filepath_if_fail;
    } else if (const auto* filter = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION>(e)) {
        line += " " + filter->attribute.type;
        for (const auto* address : filter->address)
            line += xy(address->attribute.xy_address.x, address->attribute.xy_address.y);
    } else if (const auto* send = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(e)) {
        // The address is taken from the first command header, and at(0) throws if the send has
        // none. The payload words follow in decimal.
        const auto& h = send->command_header.at(0)->attribute;
        line += xy(h.xy_address.x, h.xy_address.y);
        for (const auto* word : send->ipc_data) line += " " + std::to_string(word->value);
    } else if (const auto* delay = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION>(e)) {
        line += " " + std::to_string(delay->delay_cycles.at(0)->value);
    } else if (const auto* jtag = as<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_JTAG_ACTION>(e)) {
        line += " " + std::to_string(jtag->attribute.command);
        for (const auto* argument : jtag->argument) line += " " + std::to_string(argument->value);
    }
    return line;
}

std::vector<std::string> describe_childs(const PGM_COMMON_XML_ELEMENT& section) {
    std::vector<std::string> lines;
    for (const PGM_COMMON_XML_ELEMENT* child : section.get_childs()) lines.push_back(describe(child));
    return lines;
}

class AutoCreate : public SampleAssembler {
protected:
    void SetUp() override {
        SampleAssembler::SetUp();
        argument.customized_xml = false;
        m_family = assembler.get();
        // LITE without the internal oscillator sets the clock that the cycle counts in the option
        // bits tests are worked out from: 160 MHz, or 160000 cycles a millisecond.
        m_family->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
        m_family->m_intosc = RUROZE_BYTE_BOOLEAN_FALSE;
    }
    void TearDown() override {
        // The families were given the reader as a raw pointer, so both go before it. The base
        // tear-down comes last, when nothing made here is left.
        m_tree.reset();
        assembler.reset();
        m_river.reset();
        m_reader.reset();
        SampleAssembler::TearDown();
    }

    // The first section of a description that holds the given section text.
    SECTION* section_of(const std::string& section) {
        const std::string path = m_dir.file("description.xml");
        std::ofstream(path) << "<fbgen><bitstream>" << section << "</bitstream></fbgen>";
        // Replacing m_tree frees the previous description, so a section pointer from an earlier
        // call is no longer valid. A parse that gives no tree returns null, which the callers
        // report.
        m_tree.reset(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
        if (m_tree == nullptr) return nullptr;
        // The cast to a reference throws on a root of another type, and at(0) throws when there is
        // no bitstream or main section.
        return dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN&>(*m_tree).bitstream.at(0)->main_section.at(0);
    }

    std::vector<std::string> core(const std::string& childs, bool mix = false) {
        SECTION* section = section_of("<io_main_section>" + childs + "</io_main_section>");
        // A fatal gtest assertion cannot be used in a function that returns a value, so a missing
        // section is recorded as a failure and an empty list is returned.
        EXPECT_NE(section, nullptr);
        if (section == nullptr) return {};
        m_family->auto_create_core_data(section, mix);
        return describe_childs(*section);
    }

    std::vector<std::string> test_section(const std::string& childs) {
        SECTION* section = section_of("<test_main_section>" + childs + "</test_main_section>");
        EXPECT_NE(section, nullptr);
        if (section == nullptr) return {};
        // The same path as core, but through auto_create_test_data, which has rules of its own: a
        // cram without sectors, for example, stays as it is.
        m_family->auto_create_test_data(section);
        return describe_childs(*section);
    }

    // The sample design of the device, whose options the test may change.
    PB::OPTIONS_DEVICE& open_design() {
        // The returned options live inside m_reader, so the reference holds until the next call or
        // the tear-down. Tests change them through it between expansions, without loading the
        // design again.
        ruroze_samples::DESIGN_REQUEST request;
        request.device = m_device;
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file("design.sof");
        EXPECT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        m_reader = std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false,
                                                       RUROZE_SOF_ERROR_HANDLE_RETURN, nullptr);
        m_family->setup_sof_reader(m_reader.get());
        return *m_reader->get_option_data()->mutable_device();
    }

    // Borrowed, not owned: the first family's tests point it at the base fixture's assembler, the
    // second family's at m_river. The helpers go through it, so they serve both.
    RUROZE_FAMILY_VAR1* m_family = nullptr;
    std::unique_ptr<RUROZE_RIVERSTONE> m_river;  // the second family's tests only
    ruroze_test::TempDir m_dir;
    ELEMENT m_tree;
    std::unique_ptr<RUROZE_SOF_READER> m_reader;
};

// kx5: 4 x 4 sectors, (1,2) without delay; IO and UIB two each, DIB one, six AIB places.
TEST_F(AutoCreate, CoreTemplatesBecomeTheDevicesElementsInTheirPlace) {
    // Results come out where their template stood: the comment stays between the CRAM groups and
    // the BBUS element. The one iossm_firmware becomes a filter and a firmware element for each
    // IO, followed by a filter without an address. aib_ignore_salto_fwd_data turns into six sends,
    // one for each AIB place, with a single delay behind them.
    EXPECT_THAT(
        core("<main_descriptor/><cram/><comment_action>kept</comment_action><bbus/><io_csr/><aib_csr/>"
             "<uib_csr/><uib_bbus/><dib_bbus/><salto_csr/><hip_krmm/><ehip_krmm/><krmm2/><aibaux_refclk/>"
             "<iossm_param_table/><uibssm_param_table/><dibssm_param_table package_size=\"1024\"/>"
             "<iossm_firmware source_if_fail=\"USER\" filepath_if_fail=\"io.fw\"/>"
             "<salto_firmware filepath=\"salto.fw\"/><aib_ignore_salto_fwd_data/><regscan/>"),
        ElementsAre("MAIN_DESCRIPTOR",
                    // Per sector type, up to two west sectors and two east ones a group.
                    "CRAM 0,0 0,1 2,0", "CRAM 1,0", "CRAM 1,1 2,1 3,0", "CRAM 3,1", "CRAM 0,2 2,2", "CRAM 2,3 3,3",
                    "CRAM 0,3 3,2", "COMMENT_ACTION", "BBUS 0,0 0,1 1,0 1,1 0,2 0,3 2,0 2,1 3,0 3,1 2,2 2,3 3,3 3,2",
                    "IO_CSR 0,0", "IO_CSR 1,0", "AIB_CSR 0,0 0,1 1,0 1,1", "AIB_CSR 0,2 1,2", "UIB_CSR 0,0 1,0",
                    "UIB_BBUS 0,0 1,0", "DIB_BBUS 0,0",
                    // No tile is in use without a design, so the tile kinds vanish.
                    "IOSSM_PARAM_TABLE 0,0 SOF IO_PARAM_TABLE_0", "IOSSM_PARAM_TABLE 1,0 SOF IO_PARAM_TABLE_1",
                    "UIBSSM_PARAM_TABLE 0,0 SOF UIB_PARAM_TABLE_SR0_SC0",
                    "UIBSSM_PARAM_TABLE 1,0 SOF UIB_PARAM_TABLE_SR0_SC1",
                    "DIBSSM_PARAM_TABLE 0,0 SOF DIB_PARAM_TABLE_SR0_SC0", "MCAST_FILTER_ACTION IO 0,0",
                    "FIRMWARE SOF IO_FW_CALCODE_0 USER io.fw", "MCAST_FILTER_ACTION IO 1,0",
                    "FIRMWARE SOF IO_FW_CALCODE_1 USER io.fw", "MCAST_FILTER_ACTION IO", "MCAST_FILTER_ACTION AIB",
                    "FIRMWARE USER salto.fw", "CNOC_SEND_ACTION 0,0 8234", "CNOC_SEND_ACTION 0,1 8234",
                    "CNOC_SEND_ACTION 0,2 8234", "CNOC_SEND_ACTION 1,0 8234", "CNOC_SEND_ACTION 1,1 8234",
                    "CNOC_SEND_ACTION 1,2 8234", "CNOC_DELAY_ACTION 1024", "REGSCAN"));
}

TEST_F(AutoCreate, DeviceFiltersNarrowOrDropTemplates) {
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    // An unknown type drops its element with a message, even when sectors are listed under it.
    // With filter set, CRAM.tjl puts a filter for the matching sectors ahead of the firmware.
    // CRAM.dkx5 matches the whole device and needs no filter, while CRAM.dkx1 does not match it,
    // so c.fw disappears.
    const auto childs = core(
        "<cram type=\"tcl\"/><cram type=\"tno_such_type\"/><cram type=\"tjl\"><info x=\"3\" y=\"3\"/></cram>"
        "<eram type=\"tno_such_type\"><info x=\"3\" y=\"3\"/></eram>"
        "<firmware type=\"CRAM.tjl\" filter=\"true\" filepath=\"a.fw\"/>"
        "<firmware type=\"CRAM.dkx5\" filter=\"true\" filepath=\"b.fw\"/>"
        "<firmware type=\"CRAM.dkx1\" filter=\"true\" filepath=\"c.fw\"/><firmware filepath=\"d.fw\"/>"
        "<gpo_setup/><test_burnin/>");
    // The switch is static state that would outlive the test, so it goes back before the checks.
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(childs, ElementsAre("CRAM 0,0 0,1 2,0", "CRAM 1,0", "CRAM 3,3", "MCAST_FILTER_ACTION SECTOR 2,3 3,3",
                                    "FIRMWARE USER a.fw", "FIRMWARE USER b.fw", "FIRMWARE USER d.fw"));
    EXPECT_THAT(sink.texts(),
                ElementsAre(HasSubstr("Auto create SECTOR CRAM data"),
                            HasSubstr("CRAM data is skip because it does not match the CNT type or variant of "
                                      "tno_such_type"),
                            HasSubstr("ERAM data is skip because it does not match the CNT type or variant of "
                                      "tno_such_type"),
                            HasSubstr("GPO_SETUP is skipped, no input file is defined"),
                            HasSubstr("Cannot locate PGMIO SOF Reader to get the option data"),
                            HasSubstr("Skip TEST_BURNIN because SOF option does not exist")));
}

TEST_F(AutoCreate, RefusesWhatCoreSectionsCannotHold) {
    // An unknown CRAM type is a mere skip while other children remain. Here it is the only child,
    // and a section that would end up empty is refused. A firmware type needs at least two parts
    // joined by a dot, as in CRAM.tjl, so CRAM alone fails. On a cram element the same word fails
    // because it matches no type, variant or device.
    const struct {
        const char* childs;
        const char* text;
    } cases[] = {
        {"<pr_firmware filepath=\"a\"/>", "PGM_COMMON_XML_ENUM_PR_FIRMWARE"},
        {"<cram pr_mode=\"DENSE\"/>", "data->is_attribute_empty(\"pr_mode\")"},
        {"<cram mask_label=\"m\"/>", "data->is_attribute_empty(\"mask_label\")"},
        {"<cram cnoc4=\"true\"/>", "data->is_attribute_empty(\"cnoc4\")"},
        {"<cram bitline_opcode=\"LUT2_OR\"/>", "bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__"},
        {"<iossm_param_table source=\"USER\"/>", "param_table->is_attribute_empty(\"source\")"},
        {"<iossm_param_table filepath=\"t.dat\"/>", "param_table->is_attribute_empty(\"filepath\")"},
        {"<iossm_firmware source_if_fail=\"USER\"/>", "iossm_firmware->is_attribute_empty(\"source_if_fail\")"},
        {"<cram type=\"tno_such_type\"/>", "section->get_child_count() == 0 && new_childs.size() != 0"},
        {"<firmware type=\"CRAM\" filepath=\"a\"/>", "CRAM should have two or more \".\" seperator"},
        {"<cram type=\"CRAM\"/>", "is_type || is_variant || is_device"},
        {"", "section != NULL && section->get_child_count() > 0"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(error_of([&] { core(c.childs); }), HasSubstr(c.text)) << c.childs;
        // The next section is expanded as if nothing had happened.
        EXPECT_THAT(core("<io_csr/>"), ElementsAre("IO_CSR 0,0", "IO_CSR 1,0")) << c.childs;
    }
}

// A table with an address of its own stays as written.
TEST_F(AutoCreate, AddressedTablesAndListedDataStay) {
    // The USER source is accepted here because the table has an address; on a table without one it
    // is refused. The y that is left out reads as 0.
    EXPECT_THAT(core("<uibssm_param_table x=\"1\" source=\"USER\" filepath=\"t.dat\"/><bbus><info x=\"0\" y=\"0\"/>"
                     "</bbus>"),
                ElementsAre("UIBSSM_PARAM_TABLE 1,0 USER t.dat", "BBUS 0,0"));
}

TEST_F(AutoCreate, TheDesignsOptionsDecideHipiBurnInAndTiles) {
    PB::OPTIONS_DEVICE& device = open_design();
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    device.set_skip_hipi(true);
    device.set_test_burnin(false);
    // io_csr stands beside the two templates that get dropped, because a section that loses its
    // last child is refused.
    EXPECT_THAT(core("<cram_hipi/><test_burnin/><io_csr/>"), ElementsAre("IO_CSR 0,0", "IO_CSR 1,0"));
    device.set_skip_hipi(false);
    device.set_test_burnin(true);
    device.set_test_burnin_argument0(7);
    device.set_test_burnin_argument1(9);
    // A value missing from the element comes from the design or a default. The first burn-in takes
    // command 1556 and the design's 7 and 9. The second sets its own command 5 and argument 3, but
    // still reads 7 from the design.
    const auto childs = core("<cram_hipi type=\"tjl\"/><test_burnin/><test_burnin arg1=\"3\" command=\"5\"/>");
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_THAT(childs, ElementsAre("CRAM_HIPI 2,3 3,3", "TEST_JTAG_ACTION 1556 7 9", "TEST_JTAG_ACTION 5 7 3"));
    EXPECT_THAT(sink.texts(), ElementsAre(HasSubstr("Skip HIPI because of SOF setting"),
                                          HasSubstr("Skip TEST_BURNIN because it is not turned on in SOF option"),
                                          HasSubstr("Auto create SECTOR IO_CSR data"),
                                          HasSubstr("Auto create SECTOR CRAM_HIPI data")));
    // Clearing the field removes its presence and not just its value, so an element that does not
    // give the argument itself has no source left for it.
    device.clear_test_burnin_argument1();
    EXPECT_THAT(error_of([&] { core("<test_burnin/>"); }), HasSubstr("device.has_test_burnin_argument1()"));
}

TEST_F(AutoCreate, TestSectionsListTheirBbusSectorsAndExpandOptionBits) {
    // Of the two bbus elements the first is a template, while the second lists a sector and stays
    // as it is. Times are in milliseconds, so a repeat time of 2 gives 320000 cycles and a start
    // time of 1 gives 160000, both behind the data word 5.
    EXPECT_THAT(test_section("<bbus cnoc4=\"false\"/><cram/><bbus><info x=\"1\" y=\"1\"/></bbus>"
                             "<option_bits x=\"1\" y=\"0\" seu_schedule_repeat_time=\"2\" "
                             "seu_start_or_interval_time=\"1\" data=\"5\" message=\"MULTICAST\"/>"),
                ElementsAre("BBUS 0,0 0,1 1,0 1,1 0,2 0,3 2,0 2,1 3,0 3,1 2,2 2,3 3,3 3,2", "CRAM", "BBUS 1,1",
                            // LITE without the internal oscillator runs at 160 MHz.
                            "CNOC_SEND_ACTION 1,0 4098 5 320000 160000"));
    EXPECT_THAT(error_of([&] { test_section("<pr_cram_workaround frames=\"1\" include=\"a\"/>"); }),
                HasSubstr("PGM_COMMON_XML_ENUM_PR_CRAM_WORKAROUND"));
    // An address needs both x and y; leaving out both selects the form that covers many sectors.
    EXPECT_THAT(error_of([&] { test_section("<option_bits x=\"1\"/>"); }), HasSubstr("Invalid address input"));
    // At 160 MHz 26 843 ms are 4 294 880 000 cycles; 26 844 ms do not fit 32 bits.
    EXPECT_THAT(test_section("<option_bits x=\"1\" y=\"0\" seu_schedule_repeat_time=\"26843\" "
                             "seu_start_or_interval_time=\"26843\"/>"),
                ElementsAre("CNOC_SEND_ACTION 1,0 4098 0 4294880000 4294880000"));
    // 26844 ms would be 4 295 040 000 cycles, above the 32-bit limit of 4 294 967 295. Each
    // attribute is set alone, which shows that both are checked.
    for (const char* attribute : {"seu_schedule_repeat_time", "seu_start_or_interval_time"}) {
        const std::string element = std::string("<option_bits x=\"1\" y=\"0\" ") + attribute + "=\"26844\"/>";
        EXPECT_EQ(error_of([&] { test_section(element); }),
                  std::string("OPTION_BITS ") + attribute +
                      ": 26844000 microseconds at 160 MHz do not fit the bitstream's 32-bit count of cycles");
    }
}

// Without a design the group form takes every value from the element; each sector gets one write.
TEST_F(AutoCreate, OptionBitsOfEverySectorEndInOneDelay) {
    // With neither x nor y the element covers the family's listed sectors, less the excepted
    // (3,3). The 14 sends come first and the one delay last, 15 children in all.
    const auto childs = test_section("<option_bits data=\"1\"><except_address x=\"3\" y=\"3\"/></option_bits>");
    // 14 of the 15 sectors that the family lists (the one without address is not).
    ASSERT_EQ(childs.size(), 15u);
    EXPECT_EQ(childs.back(), "CNOC_DELAY_ACTION 1024");
    for (size_t i = 0; i + 1 < childs.size(); ++i) {
        EXPECT_THAT(childs[i], HasSubstr(" 4098 1 0 0"));
        EXPECT_THAT(childs[i], ::testing::Not(HasSubstr("3,3 ")));
    }
}

// With the design's SEU schedule, its priority sectors come first and keep the design's times.
TEST_F(AutoCreate, OptionBitsFollowTheDesignsSeuSchedule) {
    PB::OPTIONS_DEVICE& device = open_design();
    PB::OPTIONS_SDM& sdm = *device.mutable_sdm();
    sdm.set_seu_enable(true);
    sdm.set_seu_auto_correction_enable(true);
    sdm.set_seu_min_interval(1);
    // Row 0, column 2 comes out as "2,0" below, because an element's address puts the column
    // first.
    PB::OPTIONS_SECTOR& priority = *m_reader->get_option_data()->add_sectors();
    priority.set_type(0);
    priority.set_x0(0);  // row
    priority.set_x1(2);  // column
    priority.set_priority(true);
    const auto childs = test_section("<option_bits seu_schedule_repeat_time=\"1000\"/>");
    // One priority send, a delay, 14 regular sends and a second delay make 17.
    ASSERT_EQ(childs.size(), 17u);
    EXPECT_THAT(childs[0], ::testing::StartsWith("CNOC_SEND_ACTION 2,0 4098 1 "));
    EXPECT_EQ(childs[1], "CNOC_DELAY_ACTION 1024");
    EXPECT_EQ(childs[16], "CNOC_DELAY_ACTION 1024");
    // Regular sectors take the description's repeat time (1 s at 160 MHz) and the design's data word.
    for (size_t i = 2; i < 16; ++i) {
        // 1000 ms times 160000 cycles is 160000000.
        EXPECT_THAT(childs[i], HasSubstr(" 4098 1 160000000 ")) << i;
        EXPECT_THAT(childs[i], ::testing::Not(HasSubstr(" 2,0 "))) << i;
    }
}

// The second family: rq6 has eSRAM, which the first family's devices do not, and IO tables that the
// SOF names by row and column.
class AutoCreateRiverstone : public AutoCreate {
protected:
    void SetUp() override {
        // Goes straight to SampleProgrammer's set-up, past those of AutoCreate and
        // SampleAssembler, and builds the second family by hand. The inherited tear-down still
        // fits, since it frees m_river as well.
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        // The device's data has to be loaded before the family and its database are built on the
        // generator, so a failed load stops the test here.
        ASSERT_TRUE(generator.load("riverstone", "rq6")) << generator.layout().get_error();
        argument.device_pcf = "rq6";
        argument.family_pcf = "riverstone";
        argument.customized_xml = false;
        m_river = std::make_unique<RUROZE_RIVERSTONE>(&argument, false, false);
        m_family = m_river.get();
        m_family->m_database = new RUROZE_DATABASE(&generator, "riverstone", "rq6");
        ruroze_track_object(m_family->m_database);
        m_family->m_generator = &generator;
        m_family->m_tracker = &tracker;
        m_family->m_sdm_feature = PGM_COMMON_XML_ENUM_FULL;
    }
};

TEST_F(AutoCreateRiverstone, EsramAndTablesOfTheSecondFamily) {
    // x is the column and y the row, so the table at 2,1 is named SR1_SC2. Four columns of two
    // rows give eight tables, listed column by column.
    EXPECT_THAT(core("<esram_bbus/><uib_csr/><iossm_param_table/>"),
                ElementsAre("ESRAM_BBUS 0,0", "ESRAM_BBUS 1,0", "UIB_CSR 0,0",
                            "IOSSM_PARAM_TABLE 0,0 SOF IO_PARAM_TABLE_PIO_SR0_SC0",
                            "IOSSM_PARAM_TABLE 0,1 SOF IO_PARAM_TABLE_PIO_SR1_SC0",
                            "IOSSM_PARAM_TABLE 1,0 SOF IO_PARAM_TABLE_PIO_SR0_SC1",
                            "IOSSM_PARAM_TABLE 1,1 SOF IO_PARAM_TABLE_PIO_SR1_SC1",
                            "IOSSM_PARAM_TABLE 2,0 SOF IO_PARAM_TABLE_PIO_SR0_SC2",
                            "IOSSM_PARAM_TABLE 2,1 SOF IO_PARAM_TABLE_PIO_SR1_SC2",
                            "IOSSM_PARAM_TABLE 3,0 SOF IO_PARAM_TABLE_PIO_SR0_SC3",
                            "IOSSM_PARAM_TABLE 3,1 SOF IO_PARAM_TABLE_PIO_SR1_SC3"));
}

}  // namespace
