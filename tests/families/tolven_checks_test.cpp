/*
 * Runs the check of a DATA group of the first family on small XML descriptions written by the
 * tests, and compares the error text or its absence. The fixture builds an assembler on a sample
 * generator, and its check method parses a description, sets the state that the group check reads
 * and then clears the block records. That state has two sources: check sets the names of the kind,
 * while the test sets the tracker's section name beforehand. Some tests edit the database or the
 * generator's parameters to reach refusals and limits. The rules on whole sectors and PR frames
 * are tested directly, without an assembler.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/fbgen/fbgen.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/assembler/block_records.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/families/family_common.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A first-family assembler of kx5 with the host's generator, reading one DATA element of a section as
// the data reader hands it over: its CNT kind current, its names set.
class TolvenChecks : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        // Turned on before the assembler is made, so that the blocks it allocates are among those
        // looked at when the test ends.
        RUROZE_SETTING_MGR::set_memory_track(true);
        argument.device_pcf = "kx5";
        argument.thread_count = 1;
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
        FBGEN_IGEN* generator = sample_generator("tolven_family", "kx5");
        ASSERT_NE(generator, nullptr);
        assembler->m_generator = generator;
        assembler->m_database = new RUROZE_DATABASE(generator, "tolven", "kx5");
        // The database is created with plain new and registered here. The leak check expects it to
        // be gone once the assembler has been reset.
        ruroze_track_object(assembler->m_database);
        assembler->m_sdm_feature = PGM_COMMON_XML_ENUM_LITE;
        // The assembler keeps a pointer to the fixture's own tracker, so a test can change the
        // section name there without touching the assembler.
        assembler->m_tracker = &tracker;
    }
    void TearDown() override {
        // The assembler goes first: what is still listed after this is a leak and not an object in
        // use.
        assembler.reset();
        const std::vector<std::string> left = ruroze_test::leaked_blocks();
        // A leak is reported without leaving the function, so tracking is switched off and the
        // base class cleans up in that case too.
        EXPECT_THAT(left, IsEmpty());
        RUROZE_SETTING_MGR::set_memory_track(false);
        SampleProgrammer::TearDown();
    }

    // Checks the section's first DATA element; the error, or "" when it passes.
    std::string check(const std::string& section, const std::string& data) {
        const ruroze_test::TempDir dir;
        const std::string path = dir.file("description.xml");
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when the parser opens it.
        std::ofstream(path) << "<fbgen><bitstream><" << section << ">" << data << "</" << section
                            << "></bitstream></fbgen>";
        // Owns the parsed tree until the end of the method; the child list, the element and the
        // iterator below all point into it.
        std::unique_ptr<PGM_COMMON_XML_ELEMENT> tree(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
        // This text and "no data" below mark a broken test description. Neither can be taken for a
        // passed check, which gives the empty text.
        if (tree == nullptr) return "not parsed";
        // Goes down from the root through the bitstream to the section, each being the first
        // child. The cast is there because the group check is handed a non-const iterator into
        // this list.
        auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(tree->get_childs().at(0)->get_childs().at(0)->get_childs());
        auto* element = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(childs.at(0));
        if (element == nullptr) return "no data";
        const PGM_COMMON_XML_ENUM kind = element->PGM_COMMON_XML_ELEMENT::info.sub_class_type;
        const std::string name = PGM_COMMON_XML_ENUM_STRING[kind];
        // The names have to be set before the check, as they would be by the data reader: CRAM in
        // upper case and cram in lower case.
        assembler->m_uppercase_data_name = name;
        assembler->m_lowercase_data_name = name;
        // tolower takes values of unsigned char or EOF, so a char that may be negative is
        // converted first.
        for (char& c : assembler->m_lowercase_data_name) c = char(std::tolower(static_cast<unsigned char>(c)));
        RUROZE_CNT_SECTOR_INFO* cnt = assembler->m_database->get_data_cnt_sector_info(name);
        // The layout's key names the array block fetched next: a key SECTOR would ask for
        // SECTOR_ARRAY.
        assembler->m_cnt_name = cnt->cnt_info->key;
        FBGEN_IBLOCK* top = assembler->m_generator->get_block(assembler->m_cnt_name + "_ARRAY", 0);
        PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
        std::unique_ptr<FBGEN_IMBLOCK_GROUP> group(assembler->m_generator->create_block_group());
        group->initialize(name, "");
        RUROZE_ELEMENT_ITERATOR child = childs.begin();
        // The error is caught here and kept as text, so the clean-up after it runs for refused
        // groups as well.
        std::string error =
            error_of([&] { assembler->check_data_group(cnt, element, top, &settings, group.get(), child); });
        // The batch is over: its data leaves the generator's blocks.
        ruroze_clear_block_records();
        // Tests call this method several times on one assembler, which works because the records
        // of this group have been cleared by now.
        return error;
    }

    RUROZE_TOLVEN_ARG argument;
    // Declared before the assembler and so destroyed after it: the pointer handed over in SetUp
    // stays valid for as long as the assembler exists.
    RUROZE_TRACKER tracker;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
};

// The tracker's name of a section kind, as the expansion writes it.
std::string type_name_of(const std::string& section) {
    // Pairs the XML tag of a section with the name that the tracker carries. A new section in the
    // tests needs a row here as well.
    const std::pair<const char*, const char*> names[] = {{"fpga_main_section", "CORE"},
                                                         {"test_main_section", "TEST"},
                                                         {"io_main_section", "IO"},
                                                         {"pr_main_section", "PR"},
                                                         {"asic_main_section", "ASIC"}};
    // section is a std::string, so this compares text and not pointers.
    for (const auto& [tag, name] : names)
        if (section == tag) return name;
    // An unknown tag gives the empty name, not an error.
    return "";
}

// A fixed-pattern INFO of the sector layout at (x, y).
std::string info(int x, int y) {
    // The coordinates are the one thing that varies, so cases built with this differ in the
    // sectors they group.
    return "<info x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" data_pattern=\"FIX\" value=\"5\"/>";
}

// The same with the PR frames 0 to 3.
std::string pr_info(int x, int y) {
    // The frame range is what sets it apart: CRAM by PR frames is refused when its info has no
    // active range.
    return "<info x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\" data_pattern=\"FIX\" value=\"5\"><active start_frame=\"0\" end_frame=\"3\"/></info>";
}

// kx5's sectors: x 0 and 1 west, 2 and 3 east; (0, 1) and (1, 0) are of type cl, (1, 1), (2, 1) and (3, 0) f1.
TEST_F(TolvenChecks, LoadsEverySectorAndLimitsEachDirection) {
    // The limit is counted per direction and not per group: three west sectors fail, two west and
    // two east pass. A TEST section accepts the same three west sectors. Under PR the limit is
    // again two, with a message of its own.
    const struct {
        const char* what;
        const char* section;
        std::string data;
        const char* error;  // empty: the group is read
    } cases[] = {
        {"three west", "fpga_main_section", "<cram>" + info(0, 1) + info(1, 0) + info(1, 1) + "</cram>",
         "Invalid grouping of CRAM/ERAM/CRAM_HIPI sectors, each direction can only have maximum of 2 sectors, but "
         "detected 3 (WEST) sectors + 0 (EAST) sectors"},
        {"two and two", "fpga_main_section", "<cram>" + info(0, 1) + info(1, 0) + info(2, 1) + info(3, 0) + "</cram>",
         ""},
        {"three west in a TEST section", "test_main_section",
         "<cram>" + info(0, 1) + info(1, 0) + info(1, 1) + "</cram>", ""},
        {"by network address", "io_main_section",
         "<cram><info cnoc_x=\"36\" cnoc_y=\"6\" data_pattern=\"FIX\"/></cram>", ""},
        {"a bit-line operation outside PR", "fpga_main_section",
         "<cram bitline_opcode=\"LUT2_A\">" + info(0, 1) + "</cram>",
         "data->attribute.bitline_opcode == PGM_COMMON_XML_ENUM__INVALID__"},
        {"PR whole sectors", "pr_main_section", "<cram_hipi pr_mode=\"NONE\">" + info(0, 1) + "</cram_hipi>", ""},
        {"PR frames of a kind without them", "pr_main_section",
         "<cram_hipi pr_mode=\"DENSE\">" + info(0, 1) + "</cram_hipi>",
         "Unknown main section type PR + data type CRAM_HIPI"},
        {"PR frames of CRAM without ranges", "pr_main_section",
         "<cram pr_mode=\"DENSE\" bitline_opcode=\"LUT2_A\">" + info(0, 1) + "</cram>", "info->active.size() > 0"},
        {"PR frames of CRAM", "pr_main_section",
         "<cram pr_mode=\"DENSE\" bitline_opcode=\"LUT2_A\">" + pr_info(0, 1) + pr_info(1, 0) + "</cram>", ""},
        {"a third PR sector in the west", "pr_main_section",
         "<cram pr_mode=\"DENSE\" bitline_opcode=\"LUT2_A\">" + pr_info(0, 1) + pr_info(1, 0) + pr_info(1, 1) +
             "</cram>",
         "Invalid grouping of PR CRAM/ERAM sectors, each direction can only have maximum of 2 sectors, but detected 3 "
         "(WEST) sectors + 0 (EAST) sectors"},
        {"ASIC register scans load whole", "asic_main_section",
         "<regscan><info x=\"0\" y=\"1\" data_pattern=\"FIX\" data_size=\"4\"/></regscan>", ""},
        {"the wrong layout", "fpga_main_section",
         "<cram><info x=\"0\" y=\"0\" type=\"AIB\" data_pattern=\"FIX\"/></cram>", "Mismatch sector name"},
    };
    for (const auto& c : cases) {
        // The section is given twice, as the tag in the XML and as the name in the tracker. Both
        // come from the same row so that they cannot disagree.
        tracker.bitstream_type_name = type_name_of(c.section);
        const std::string error = check(c.section, c.data);
        // Success is compared exactly, since a substring match on an empty text would let an error
        // through.
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
}

// In CNOC test mode (0, 0) is reached by the west test route and (2, 0) by the east one.
TEST_F(TolvenChecks, CnocTestModeCountsTestRoutesApartAndLimitsTwoDimensionalEram) {
    // The line break is part of the message, and the comparison below is of the full text, so it
    // has to be reproduced here.
    const std::string second_line = ",\n but detected ";
    const std::string non_2d =
        "Invalid grouping of CRAM/ERAM(non-2d)/CRAM_HIPI sectors in CNOC test mode, each direction can only have "
        "maximum of 2 sectors" +
        second_line;
    const std::string eram_2d =
        "Invalid grouping of ERAM(2d) sectors in CNOC test mode, each direction can only have maximum of 1 sectors" +
        second_line;
    const std::string plain =
        "Invalid grouping of CRAM/ERAM/CRAM_HIPI sectors, each direction can only have maximum of 2 sectors, but "
        "detected ";
    // In test mode (0, 0) counts as TEST_WEST, leaving two plain west sectors, and the group
    // passes. Outside it the same three sectors count as 3 (WEST) and are refused.
    const std::string west3 = info(0, 0) + info(0, 1) + info(1, 0);
    const std::string east3 = info(2, 1) + info(3, 0) + info(3, 1);
    // Both sectors lie in the east, so together they break a limit of one and keep a limit of two.
    const std::string jl = info(2, 3) + info(3, 3);
    const struct {
        const char* what;
        // A compression of 2 makes ERAM two-dimensional and 1 does not. The limit of one sector
        // applies to 2D ERAM in test mode alone: outside that mode two pass, and CRAM keeps its
        // two under the same setting.
        uint32_t test_mode, compression;
        // In CNOC test mode a TEST section loses its exemption: three west sectors are refused
        // here and accepted by the same section outside that mode.
        const char* section;
        std::string data;
        std::string error;  // empty: the group is read
    } cases[] = {
        {"a test route counts apart", 1, 0, "fpga_main_section", "<cram>" + west3 + "</cram>", ""},
        {"no test routes outside test mode", 0, 0, "fpga_main_section", "<cram>" + west3 + "</cram>",
         plain + "3 (WEST) sectors + 0 (EAST) sectors"},
        {"three east", 1, 0, "fpga_main_section", "<cram_hipi>" + info(0, 0) + info(2, 0) + east3 + "</cram_hipi>",
         non_2d + "0 (WEST), 3 (EAST), 1 (TEST_WEST) and 1 (TEST_EAST)"},
        {"three west in a TEST section", 1, 0, "test_main_section",
         "<cram>" + info(0, 1) + info(1, 0) + info(1, 1) + "</cram>",
         non_2d + "3 (WEST), 0 (EAST), 0 (TEST_WEST) and 0 (TEST_EAST)"},
        // Only the two jl sectors, (2, 3) and (3, 3), have ERAM.
        {"ERAM without its 2D bit", 1, 1, "fpga_main_section", "<eram>" + jl + "</eram>", ""},
        {"2D ERAM, one sector", 1, 2, "fpga_main_section", "<eram>" + info(2, 3) + "</eram>", ""},
        {"2D ERAM, two east", 1, 2, "fpga_main_section", "<eram>" + jl + "</eram>",
         eram_2d + "0 (WEST), 2 (EAST), 0 (TEST_WEST) and 0 (TEST_EAST)"},
        {"2D ERAM outside test mode", 0, 2, "fpga_main_section", "<eram>" + jl + "</eram>", ""},
        {"2D CRAM keeps two", 1, 2, "fpga_main_section", "<cram>" + info(0, 1) + info(1, 0) + "</cram>", ""},
        {"bead buses have no limit", 1, 2, "fpga_main_section", "<bbus>" + west3 + info(1, 1) + "</bbus>", ""},
    };
    // These are the generator's own parameters, not a copy, so the assembler sees a change at its
    // next check.
    FBGEN_MGR_PARAM* param = assembler->m_generator->get_mgr_param();
    for (const auto& c : cases) {
        // Each row writes both values, so no setting is left over from the row before.
        param->kx_cnoc_test_mode = c.test_mode;
        param->kx_2d_compression = c.compression;
        tracker.bitstream_type_name = type_name_of(c.section);
        // The full text is compared here, counts included, and the empty text covers the groups
        // that must be read.
        EXPECT_EQ(check(c.section, c.data), c.error) << c.what;
    }
    // Back to the values of normal operation, as the object belongs to the generator and not to
    // this test.
    param->kx_cnoc_test_mode = 0;
    param->kx_2d_compression = 0;
}

// Which sections load whole sectors, and the bit-line operation of the PR frames of the others.
TEST(SectorFrames, WholeSectorsOrPrFramesBySectionAndKind) {
    // One element serves all the rows; just its pr_mode changes, and the operation LUT2_OR stays
    // set for the checks at the end.
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA data(PGM_COMMON_XML_ENUM_CRAM);
    data.attribute.bitline_opcode = PGM_COMMON_XML_ENUM_LUT2_OR;
    const struct {
        const char* section;
        PGM_COMMON_XML_ENUM pr_mode;
        PGM_COMMON_XML_ENUM kind;
        // True when whole sectors are loaded, false when the section needs PR frames or is not
        // known. The name is compared with its case: CORE loads whole sectors and core does not.
        bool whole;
    } frames[] = {
        {"PR", PGM_COMMON_XML_ENUM_NONE, PGM_COMMON_XML_ENUM_CRAM, true},
        {"PR", PGM_COMMON_XML_ENUM_DENSE, PGM_COMMON_XML_ENUM_CRAM, false},
        {"ASIC", PGM_COMMON_XML_ENUM__INVALID__, PGM_COMMON_XML_ENUM_REGSCAN, true},
        // Sector-level ASIC data has no frame ranges of its own: whole sectors, as in PR.
        {"ASIC", PGM_COMMON_XML_ENUM_NONE, PGM_COMMON_XML_ENUM_CRAM, true},
        {"ASIC", PGM_COMMON_XML_ENUM_NONE, PGM_COMMON_XML_ENUM_ERAM, true},
        {"ASIC", PGM_COMMON_XML_ENUM_SPARSE, PGM_COMMON_XML_ENUM_CRAM, false},
        {"CMF", PGM_COMMON_XML_ENUM_NONE, PGM_COMMON_XML_ENUM_CRAM, false},
        {"core", PGM_COMMON_XML_ENUM__INVALID__, PGM_COMMON_XML_ENUM_CRAM, false},
    };
    // Runs before pr_mode is touched: these six sections load whole sectors with the element as it
    // was constructed.
    for (const char* section : {"IO", "CORE", "HPIO", "DCIO", "HPS", "TEST"})
        EXPECT_TRUE(ruroze_frames_by_start_and_end(section, data, PGM_COMMON_XML_ENUM_CRAM)) << section;
    for (const auto& f : frames) {
        data.attribute.pr_mode = f.pr_mode;
        EXPECT_EQ(ruroze_frames_by_start_and_end(f.section, data, f.kind), f.whole)
            << f.section << " " << PGM_COMMON_XML_ENUM_STRING[f.kind];
    }
    // CRAM takes the element's operation; ERAM always replaces its frames.
    EXPECT_EQ(ruroze_pr_bitline_opcode("PR", data, PGM_COMMON_XML_ENUM_CRAM), PGM_COMMON_XML_ENUM_LUT2_OR);
    EXPECT_EQ(ruroze_pr_bitline_opcode("ASIC", data, PGM_COMMON_XML_ENUM_CRAM), PGM_COMMON_XML_ENUM_LUT2_OR);
    // The element still asks for LUT2_OR, and ERAM gets LUT2_A all the same.
    EXPECT_EQ(ruroze_pr_bitline_opcode("PR", data, PGM_COMMON_XML_ENUM_ERAM), PGM_COMMON_XML_ENUM_LUT2_A);
    // The section and the kind both have to fit: CORE is refused for CRAM, and ASIC, accepted for
    // CRAM, is refused for REGSCAN.
    EXPECT_EQ(error_of([&] { ruroze_pr_bitline_opcode("CORE", data, PGM_COMMON_XML_ENUM_CRAM); }),
              "Unknown main section type CORE + data type CRAM");
    EXPECT_EQ(error_of([&] { ruroze_pr_bitline_opcode("ASIC", data, PGM_COMMON_XML_ENUM_REGSCAN); }),
              "Unknown main section type ASIC + data type REGSCAN");
}

TEST_F(TolvenChecks, RefusesASectorWhoseTypeTheKindDoesNotList) {
    tracker.bitstream_type_name = "CORE";
    // The database refuses such a type as it is built; here it is planted afterwards.
    assembler->m_database->get_sector_info("SECTOR", 0, 1)->sector_type = 26;
    // The type is an index into the kind's list. As 26 is refused and 25 accepted below, the list
    // has 26 entries, and the two values lie on either side of its end.
    EXPECT_EQ(check("fpga_main_section", "<cram>" + info(0, 1) + "</cram>"),
              "DWORD(sector_info->sector_type) < (cnt_sector_info->cnt_info->type.size())");
    // Changes the same record again, so the refused and the accepted call differ in this one
    // number.
    assembler->m_database->get_sector_info("SECTOR", 0, 1)->sector_type = 25;
    EXPECT_EQ(check("fpga_main_section", "<cram>" + info(0, 1) + "</cram>"), "");
}

// The sector at (0, 1) comes first in the group and lends its type name to the comparison with the
// later ones, so an empty name there is refused outright.
TEST_F(TolvenChecks, RefusesAGroupWhoseFirstSectorHasNoTypeName) {
    tracker.bitstream_type_name = "CORE";
    // The kinds' type lists hold no empty name; the empty one is planted afterwards.
    assembler->m_database->get_sector_info("SECTOR", 0, 1)->type_name.clear();
    EXPECT_EQ(check("fpga_main_section", "<cram>" + info(0, 1) + info(1, 1) + "</cram>"), "!sector_type_name.empty()");
}

TEST_F(TolvenChecks, WarnsOfMixedSectorTypesButForBeadBuses) {
    // A static setting that outlives the fixture, which is why the test switches it off again at
    // its end.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    tracker.bitstream_type_name = "CORE";
    ruroze_test::MessageSink sink;
    EXPECT_EQ(check("fpga_main_section", "<cram>" + info(0, 1) + info(1, 1) + info(2, 1) + "</cram>"), "");
    // The sectors are of types cl, f1 and f1. The stored name ends as f1, that of a later sector,
    // while the warnings still compare with cl, the type of the first.
    EXPECT_EQ(assembler->m_sector_type_name, "f1");
    // The same mix of cl and f1 on bead buses must add no warning; the exact list of two below
    // would show a third.
    EXPECT_EQ(check("fpga_main_section", "<bbus>" + info(0, 1) + info(1, 1) + "</bbus>"), "");
    std::vector<std::string> warnings;
    // Other kinds of message are left out, so further output of the check does not disturb the
    // comparison. The level is put before the text so that the indentation is compared too.
    for (const auto& line : sink.lines())
        if (line.type == 1 || line.type == 5) warnings.push_back(std::to_string(line.level) + " " + line.text);
    // Not indented.
    EXPECT_THAT(warnings,
                ElementsAre("0 SECTOR {x, y, type} => {1, 1, f1} is grouped with SECTOR (cl) of different type",
                            "0 SECTOR {x, y, type} => {2, 1, f1} is grouped with SECTOR (cl) of different type"));
    RUROZE_SETTING_MGR::set_standalone_exe(false);
}

}  // namespace
