#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/common/pgm_common_file.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::HasSubstr;

// A first-family assembler of the sample kx5 with no device model yet: each report builds its own.
class SectorReports : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_test_assertion(true);
        argument.device_pcf = "kx5";
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
    }
    void TearDown() override {
        assembler.reset();
        RUROZE_SETTING_MGR::set_test_assertion(false);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        SampleProgrammer::TearDown();
    }

    // The lines that a report prints, without their indentation, from its first, empty line on (the
    // device model announces itself before).
    template <class REPORT>
    std::vector<std::string> printed(REPORT report) {
        ruroze_test::MessageSink sink;
        report();
        std::vector<std::string> lines;
        const std::vector<std::string> texts = sink.texts();
        auto first = std::find(texts.begin(), texts.end(), "");
        if (first != texts.end()) ++first;
        for (std::string text : std::vector<std::string>(first, texts.end())) {
            text.erase(0, text.find_first_not_of(' '));
            lines.push_back(text);
        }
        EXPECT_EQ(assembler->m_generator, nullptr);
        return lines;
    }

    static size_t count(const std::vector<std::string>& lines, const std::string& start) {
        size_t n = 0;
        for (const auto& text : lines)
            if (text.rfind(start, 0) == 0) ++n;
        return n;
    }

    RUROZE_TOLVEN_ARG argument;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
};

TEST_F(SectorReports, NetworkMapListsTheNamedSectors) {
    const auto all = printed([&] { assembler->query_cnoc_map("LSM", ""); });
    const RUROZE_CNT_SECTOR_INFO* layout = assembler->m_database->get_cnt_sector_info("SECTOR");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(count(all, "CNT Name: SECTOR"), 1u);
    EXPECT_EQ(count(all, "x      y"), 1u);
    // The name line, the header and one line a sector.
    EXPECT_EQ(all.size(), 2u + size_t(layout->max_x) * layout->max_y);

    const RUROZE_SECTOR_INFO* sector = assembler->m_database->get_sector_info("SECTOR", 1, 0);
    const auto one = printed([&] { assembler->query_cnoc_map("LSM", "1,0"); });
    ASSERT_EQ(one.size(), 3u);
    char expected[128];
    std::snprintf(expected, sizeof expected, "1      0   %6d    %6d    %6s", sector->cnoc_x, sector->cnoc_y,
                  sector->type_name.c_str());
    EXPECT_THAT(one[2], HasSubstr(expected));
    EXPECT_THAT(one[2], ::testing::AnyOf(HasSubstr("west"), HasSubstr("east")));
    // A layout that the list names no sector of prints its header only.
    EXPECT_EQ(printed([&] { assembler->query_cnoc_map("LSM", "200,200"); }).size(), 2u);
}

TEST_F(SectorReports, StartUpSendsComeInRunsOfFourAndNeverCrossALayout) {
    const auto lines = printed([&] { assembler->enter_usermode("", ""); });
    size_t routed = 0;
    for (const RUROZE_CNT_SECTOR_INFO* layout : {assembler->m_database->get_cnt_sector_info("SECTOR")}) {
        for (uint32_t i = 0; i < uint32_t(layout->max_x) * layout->max_y; ++i)
            if (layout->sectors[i].dir == RUROZE_DIRECTION_WEST || layout->sectors[i].dir == RUROZE_DIRECTION_EAST)
                ++routed;
    }
    ASSERT_GT(routed, 0u);
    size_t run = 0;
    for (const auto& text : lines) {
        if (text.rfind("<cnoc_send_action", 0) == 0) ++run;
        if (text.rfind("<cnoc_delay_action>", 0) == 0) {
            EXPECT_GT(run, 0u);
            EXPECT_LE(run, 4u);
            run = 0;
        }
        if (text.rfind("CNT Name:", 0) == 0) {
            EXPECT_EQ(run, 0u) << "sends run on into " << text;
        }
    }
    EXPECT_EQ(run, 0u);
    EXPECT_GE(count(lines, "<cnoc_send_action"), routed);
    EXPECT_EQ(count(lines, "<ipc_data>0x00000000</ipc_data> <!-- STARTUP -->"), count(lines, "<cnoc_send_action"));

    // The list names the sectors left out; a pair outside the grid is refused.
    const auto without = printed([&] { assembler->enter_usermode("LSM", "0,0"); });
    const auto with = printed([&] { assembler->enter_usermode("LSM", ""); });
    EXPECT_EQ(count(with, "<cnoc_send_action") - count(without, "<cnoc_send_action"), 1u);
    EXPECT_EQ(error_of([&] { assembler->enter_usermode("LSM", "999,0"); }), "(*k).at(0) < cnt_sector_info->max_x");
    EXPECT_EQ(assembler->m_generator, nullptr);
}

TEST_F(SectorReports, DelaysBringEverySectorToTheWorst) {
    const auto lines = printed([&] { assembler->query_delay("", ""); });
    ASSERT_GE(count(lines, "Worst Delay (ps): "), 1u);
    uint32_t worst = 0;
    for (const auto& text : lines)
        if (text.rfind("Worst Delay (ps): ", 0) == 0) worst = uint32_t(std::stoul(text.substr(18)));
    ASSERT_GT(worst, 0u);
    // The worst sector needs only the margin of 3 cycles, or 4 where its rounding went down.
    size_t worst_rows = 0;
    for (const auto& text : lines) {
        unsigned x = 0, y = 0, d = 0, v133 = 0, v200 = 0, v250 = 0;
        if (std::sscanf(text.c_str(), "%u %u %u %u %u %u", &x, &y, &d, &v133, &v200, &v250) != 6) continue;
        if (d != worst) continue;
        ++worst_rows;
        for (unsigned v : {v133, v200, v250}) EXPECT_TRUE(v == 3 || v == 4) << text;
    }
    EXPECT_GE(worst_rows, 1u);
}

// A sector description with data register 0 of dr0 bits and the word-reversed frame mapping, or with
// the bits left in their places.
void write_sector_description(const std::string& path, uint32_t col, uint32_t dr0, bool reversed = true) {
    std::ofstream out(path);
    out << "name: \"test\"\nfamily: \"tolven\"\n";
    out << "parameter {\n  group: 37\n  number: 20\n  value: " << dr0 << "\n  value: " << col - dr0
        << "\n  value: 0\n  value: 0\n}\n";
    out << "argument {\n  group: 37\n  number: 7\n  list {\n";
    for (uint32_t i = 0; i < col; ++i)
        out << "    value: " << (reversed ? (col / 32 - 1 - i / 32) * 32 + i % 32 : i) << "\n";
    out << "  }\n}\n";
}

TEST_F(SectorReports, FramesAreDumpedInDeviceOrder) {
    ruroze_test::TempDir dir;
    // The database names the sector's type; its description is given here.
    printed([&] { assembler->query_cnoc_map("LSM", "0,0"); });
    const std::string type = assembler->m_database->get_sector_info("SECTOR", 0, 0)->type_name;
    const std::string programmer = dir.file("programmer");
    std::filesystem::create_directories(programmer);
    HOST_SETTINGS::set("host", "common_programmer", programmer + "/");
    constexpr uint32_t COL = 96, DR0 = 64, ROWS = 200;
    write_sector_description(programmer + "/kx_sector_" + type + ".ddb", COL, DR0);

    RUROZE_SOF_DATA cram;
    cram.data_name = "cram";
    cram.col = COL;
    cram.row = ROWS;
    cram.size = COL / 8 * ROWS;
    std::vector<unsigned char> bytes(cram.size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 1);
    cram.set_data(cram.size, bytes.data());
    RUROZE_SOF_DATA other;
    other.data_name = "eram";
    const std::vector<RUROZE_SOF_DATA*> records = {&other, &cram};

    const std::string out = dir.file("frames");
    const auto frame_file = [&](uint32_t row, uint32_t frame, const char* extension) {
        return out + "/cram_x0_y0/cram_read_row" + std::to_string(row) + "_frame" + std::to_string(frame) + extension;
    };
    for (bool invert : {false, true}) {
        std::filesystem::remove_all(out);
        printed([&] { assembler->dump_sof_sector_frame_bin(&records, out, "", invert); });
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out + "/cram_x0_y0")) {
            (void)entry;
            ++files;
        }
        // Rows of 96 frames: 0-95, 0-95 and 0-7, a binary and a DAT file each.
        EXPECT_EQ(files, 2u * ROWS);
        EXPECT_TRUE(std::filesystem::exists(frame_file(2, 7, ".bin")));
        EXPECT_FALSE(std::filesystem::exists(frame_file(2, 8, ".bin")));

        // Frame 97 is frame 1 of row 1: its three words reversed, the first two again with invert.
        const std::vector<unsigned char> bin = ruroze_test::read_file(frame_file(1, 1, ".bin"));
        const unsigned char* frame = bytes.data() + 97 * (COL / 8);
        const int order[2][3] = {{2, 1, 0}, {1, 2, 0}};
        std::vector<unsigned char> expected;
        for (int w : order[invert ? 1 : 0]) expected.insert(expected.end(), frame + 4 * w, frame + 4 * w + 4);
        EXPECT_EQ(bin, expected) << "invert " << invert;
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> dat(PGM_COMMON::convert_dat_to_rbf(frame_file(1, 1, ".dat"), size));
        ASSERT_TRUE(dat);
        EXPECT_EQ(std::vector<unsigned char>(dat.get(), dat.get() + size), bin);
    }

    // A description whose mapping is not the device's is refused.
    write_sector_description(programmer + "/kx_sector_" + type + ".ddb", COL + 32, DR0);
    EXPECT_EQ(error_of([&] { assembler->dump_sof_sector_frame_bin(&records, out, "0,0", false); }),
              "arg_width == data->col && uint_arg_list.size() == 1");
    write_sector_description(programmer + "/kx_sector_" + type + ".ddb", COL, DR0, false);
    EXPECT_EQ(error_of([&] { assembler->dump_sof_sector_frame_bin(&records, out, "0,0", false); }),
              "Unable to match the SOF_TO_RBF: 0 (NPCF) vs 64 (RUROZE) at index 0");
    EXPECT_EQ(error_of([&] { assembler->dump_sof_sector_frame_bin(nullptr, out, "", false); }), "sof_data != NULL");
    EXPECT_EQ(assembler->m_generator, nullptr);
}

TEST_F(SectorReports, TheFamilyNamesTheSectorDescriptionAndADumpSaysWhatItReads) {
    printed([&] { assembler->query_cnoc_map("LSM", "0,0"); });
    const std::string type = assembler->m_database->get_sector_info("SECTOR", 0, 0)->type_name;
    constexpr uint32_t COL = 64, DR0 = 32;
    RUROZE_SOF_DATA cram;
    cram.data_name = "cram";
    cram.col = COL;
    cram.row = 1;
    cram.size = COL / 8;
    std::vector<unsigned char> bytes(cram.size, 0x5A);
    cram.set_data(cram.size, bytes.data());
    const std::vector<RUROZE_SOF_DATA*> records = {&cram};

    // The family is matched as it is spelt.
    const struct {
        const char* family;
        const char* file;
        const char* error;
    } cases[] = {
        {"tolven", "kx_sector_", ""},
        {"riverstone", "rq_sector_", ""},
        {"Tolven", "kx_sector_", "FIO_FILE_SYSTEM::exists(npcf.c_str())"},
        {"RIVERSTONE", "rq_sector_", "FIO_FILE_SYSTEM::exists(npcf.c_str())"},
    };
    const std::string family = argument.family_pcf;
    for (const auto& c : cases) {
        ruroze_test::TempDir dir;
        const std::string programmer = dir.file("programmer");
        std::filesystem::create_directories(programmer);
        HOST_SETTINGS::set("host", "common_programmer", programmer + "/");
        const std::string npcf = programmer + "/" + c.file + type + ".ddb";
        write_sector_description(npcf, COL, DR0);
        argument.family_pcf = c.family;
        const std::string out = dir.file("frames");
        std::vector<std::string> lines;
        const std::string error =
            error_of([&] { lines = printed([&] { assembler->dump_sof_sector_frame_bin(&records, out, "", true); }); });
        EXPECT_EQ(error, c.error) << c.family;
        if (!error.empty()) continue;
        EXPECT_THAT(lines, ::testing::ElementsAre("CNT Name: SECTOR\n", "Create folder " + out + "/cram_x0_y0/",
                                                  "Read NPCF: " + npcf, "DR0: 1 (invert 1)"))
            << c.family;
    }
    argument.family_pcf = family;
}

// Delays of the second family's sample device: the worst is 2100 ps, so every sector needs 4 cycles at each
// frequency but 3 at 250 MHz where its own delay rounds up to a cycle: 2000 ps is exactly half a cycle there.
TEST_F(SectorReports, DelaysRoundHalfACycleUp) {
    RUROZE_TOLVEN_ARG second;
    second.device_pcf = "rq6";
    RUROZE_RIVERSTONE river(&second, false, false);
    const auto lines = printed([&] { river.query_delay("ESRAM", "1,0"); });
    EXPECT_THAT(lines, ::testing::ElementsAre("Worst Delay (ps): 2100", "", "CNT Name: ESRAM\n", "delay based on freq",
                                              "x      y     delay (ps)     133Mhz     200Mhz     250Mhz",
                                              "1      0           2000          4          4          3"));
    EXPECT_EQ(river.m_generator, nullptr);
}

}  // namespace
