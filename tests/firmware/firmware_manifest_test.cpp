#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "pgm/ruroze/firmware/common_firmware.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::error_of;
using BYTES = std::vector<unsigned char>;
using FW = RUROZE_COMMON_FIRMWARE;

namespace {

constexpr size_t BLOCK = 4096;

class FirmwareManifest : public FreshSettings {
protected:
    ruroze_test::TempDir m_dir;
};

// The block is read here byte by byte, not through the analyser that shares the writer's layout.
TEST_F(FirmwareManifest, AppendsTheBlockAfterTheTrack) {
    const std::string fw = m_dir.file("lsm.fw");
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"short", "[lsm]\nFirmwareId=7\nDataRouting=2 0\nBlocksToHash=1\n"},
        {"the longest text, with no zero after it", std::string(BLOCK - 12, 'm')},
    };
    for (const auto& c : cases) {
        ruroze_test::write_file(fw, BYTES(BLOCK, 0x5A));
        FW::write_out_mfest(fw, c.text);
        const BYTES file = ruroze_test::read_file(fw);
        ASSERT_EQ(file.size(), 2 * BLOCK) << c.what;
        EXPECT_EQ(BYTES(file.begin(), file.begin() + BLOCK), BYTES(BLOCK, 0x5A)) << c.what;
        const size_t n = c.text.size();
        BYTES block(BLOCK, 0);
        const BYTES head = {0, 0, 0, 0, 'M', 'F', 'S', 'T', uint8_t(n), uint8_t(n >> 8), 0, 0};
        std::copy(head.begin(), head.end(), block.begin());
        std::copy(c.text.begin(), c.text.end(), block.begin() + 12);
        EXPECT_EQ(BYTES(file.begin() + BLOCK, file.end()), block) << c.what;
        const BYTES text = ruroze_test::read_file(m_dir.file("lsm.mfest"));
        EXPECT_EQ(std::string(text.begin(), text.end()), c.text) << c.what;
    }
}

TEST_F(FirmwareManifest, SaysWhichTextFileItWritesInStandAloneMode) {
    const std::string fw = m_dir.file("io.fw");
    RUROZE_SETTING_MGR::set_info_offset(4);
    ruroze_test::MessageSink sink;
    FW::write_out_mfest(fw, "[io]\n");
    EXPECT_TRUE(sink.lines().empty());

    RUROZE_SETTING_MGR::set_standalone_exe(true);
    FW::write_out_mfest(fw, "[io]\n");
    ASSERT_EQ(sink.lines().size(), 1U);
    EXPECT_EQ(sink.lines()[0].type, 0);
    EXPECT_EQ(sink.lines()[0].level, 4U);
    EXPECT_EQ(sink.lines()[0].text, "Generating mfest file " + m_dir.file("io.mfest") + " ...");
}

// The text file is named after a ".fw" file only, and the block goes nowhere but after the track.
TEST_F(FirmwareManifest, WritingOutRefusesWhatItCannotWrite) {
    EXPECT_EQ(error_of([&] { FW::write_out_mfest(m_dir.file("io.bin"), "[io]\n"); }), "mfest_file.size()");
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("io.bin")));
    // A folder of the firmware's name takes the text file beside it but no block.
    std::filesystem::create_directories(m_dir.file("io.fw"));
    EXPECT_EQ(error_of([&] { FW::write_out_mfest(m_dir.file("io.fw"), "[io]\n"); }), "fw_file.good()");
}

// The text is written through the links at its name: a ".mfest" that is the ".fw" file under another
// name would take the track's place. Refused before either is written; a link to a ".fw" file not made
// yet would leave the text where the track goes.
TEST_F(FirmwareManifest, RefusesAManifestThatIsTheFirmwareFile) {
    const std::string fw = m_dir.file("lsm.fw"), mfest = m_dir.file("lsm.mfest");
    const BYTES track(2 * BLOCK, 0x5A);
    const std::string refusal = "Manifest file " + mfest + " is the firmware file " + fw +
                                " itself, which writing it would destroy; name another output";
    const struct {
        const char* what;
        bool hard;
        bool track_made;
        std::string error;
    } cases[] = {
        {"a symbolic link", false, true, refusal},
        {"a hard link", true, true, refusal},
        {"a link to no track yet", false, false,
         "Manifest file " + mfest + " leads to the firmware file " + fw + "; name another output"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(mfest);
        std::filesystem::remove(fw);
        if (c.track_made) ruroze_test::write_file(fw, track);
        if (c.hard)
            std::filesystem::create_hard_link(fw, mfest);
        else
            std::filesystem::create_symlink(fw, mfest);
        EXPECT_EQ(error_of([&] { FW::write_out_mfest(fw, "[lsm]\n"); }), c.error) << c.what;
        EXPECT_EQ(std::filesystem::is_symlink(mfest), !c.hard) << c.what;
        if (!c.track_made) {
            EXPECT_FALSE(std::filesystem::exists(fw)) << c.what;
            continue;
        }
        EXPECT_EQ(ruroze_test::read_file(fw), track) << c.what;
        EXPECT_TRUE(std::filesystem::equivalent(fw, mfest)) << c.what;
    }
}

TEST_F(FirmwareManifest, EditingRefusesWhatItCannotPlace) {
    const struct {
        const char* text;
        const char* field;
        uint8_t action;
        const char* error;
    } cases[] = {
        {"[x]\nDataRouting=0 1\n", "DataRouting", 0x00, "field.size() > 1 && field.back() == '='"},
        {"[x]\nDataRouting=0 1\n", "=", 0x00, "field.size() > 1 && field.back() == '='"},
        {"[x]\nDataRouting=0 1\n", "PausePoints=", 0x00, "field_index != STL_STRING::npos"},
        {"[x]\nDataRouting=0 1", "DataRouting=", 0x00,
         "field_end_index != STL_STRING::npos && field_end_index > field_index && (field_end_index - field_index) > "
         "field_length"},
        {"[x]\nDataRouting=\n", "DataRouting=", 0x00,
         "field_end_index != STL_STRING::npos && field_end_index > field_index && (field_end_index - field_index) > "
         "field_length"},
        {"[x]\nDataRouting= \n", "DataRouting=", 0x00, "values.size()"},
        {"[x]\nDataRouting=0 1\n", "DataRouting=", 0x42, "action_pos < DWORD(values.size())"},
        {"[x]\nDataRouting=0 1\n", "DataRouting=", 0xC0, "(action >> 6) == 0 || (action >> 6) == 1"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(error_of([&] { FW::hack_mfest_string(text, c.field, 9, c.action); }), c.error) << c.field;
    }
    // The last of 64 places, and the first occurrence of the field wherever it stands.
    std::string text =
        "[x]\nPausePoints=0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 "
        "33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60 61 62 63\n"
        "PausePoints=5\n";
    FW::hack_mfest_string(text, "PausePoints=", 4096, 0x3F);
    EXPECT_THAT(text, ::testing::EndsWith(" 61 62 4096\nPausePoints=5\n"));
    FW::hack_mfest_string(text, "PausePoints=", 7, 0x7F);
    EXPECT_THAT(text, ::testing::EndsWith(" 61 62 7 4096\nPausePoints=5\n"));
}

}  // namespace
