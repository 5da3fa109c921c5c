#include <gmock/gmock.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "pgm/h/pgm_ruroze_bootloader.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/settings.h"
#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;

namespace {

class SofSectionFiles : public sof_jobs::SofJobs {
protected:
    static std::string copy(const std::string& from, const std::string& to) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
};

// Output over the input: the design keeps everything but the vsections that the files and boot
// loaders replace, which come first, and its comment names them.
TEST_F(SofSectionFiles, ReplacesVsectionsFromFilesAndBootLoaders) {
    const std::string design = make("d.sof", 3, true);
    sof_jobs::DESIGN expected = read(design);
    ASSERT_EQ(expected.vsections.size(), 3u);
    const sof_jobs::VSECTION handoff = expected.vsections[1];
    ASSERT_EQ(handoff.name, "HANDOFF");

    PB::OPTIONS options;
    ASSERT_TRUE(options.ParseFromString(expected.vsections[0].data));
    options.mutable_device()->set_device_init_clock_hz(12345);
    std::string options_text;
    google::protobuf::TextFormat::PrintToString(options, &options_text);
    std::filesystem::create_directories(file("sections"));
    write_text("sections/OPTIONS.txt", options_text);
    write_text("sections/IO_PARAM_TABLE_0.rbf", "\x01\x02\x03\x04\x05");
    write_text("IO_FW_CALCODE_0.dat", "0x01020304 # code\n");
    std::vector<unsigned char> image(64, 0x5A);
    PGM_RUROZE_BOOTLOADER loader{0x1000, uint32_t(image.size()), image.data()};
    std::vector<PGM_RUROZE_BOOTLOADER*> loaders = {&loader};
    std::vector<unsigned char> loader_bytes;
    NPCF_DATA_SERVER::write_ruroze_bootloader(loaders, loader_bytes);

    {
        RUROZE_SOF_WRITER job(
            design, design,
            {file("sections/OPTIONS.txt"), file("sections/IO_PARAM_TABLE_0.rbf"), file("IO_FW_CALCODE_0.dat")}, loaders,
            "");
    }

    sof_jobs::DESIGN written = read(design);
    ASSERT_EQ(written.vsections.size(), 5u);
    EXPECT_EQ(written.vsections[3].name, "BITSTREAM_BOOTLOADER");
    EXPECT_EQ(written.vsections[3].data, std::string(loader_bytes.begin(), loader_bytes.end()));
    written.vsections.erase(written.vsections.begin() + 3);
    expected.vsections = {
        {"OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, options.SerializeAsString(), 0xFFFF},
        {"IO_PARAM_TABLE_0", POF_IVSECTION::T_FIRMWARE, POF_IVSECTION::FIRMWARE_DATA, "\x01\x02\x03\x04\x05", 0xFFFF},
        {"IO_FW_CALCODE_0", POF_IVSECTION::T_FIRMWARE, POF_IVSECTION::FIRMWARE_CODE, "\x04\x03\x02\x01", 0xFFFF},
        handoff,
    };
    expected.comment +=
        "; Overwrite OPTIONS; Overwrite IO_PARAM_TABLE_0; Overwrite IO_FW_CALCODE_0; Add "
        "BITSTREAM_BOOTLOADER";
    EXPECT_EQ(written, expected);
}

// Every refusal leaves the output as it stood, also one that comes after the design has passed
// through its copy without vsections.
TEST_F(SofSectionFiles, RefusesBadFilesAndLeavesTheOutputAlone) {
    const std::string design = make("d.sof", 2, true);
    write_text("OPTIONS.txt", "device { device_init_clock_hz: 7 }");
    write_text("other/OPTIONS.txt", "device { device_init_clock_hz: 8 }");
    write_text("IO_PARAM_TABLE_0.dat", "0x0102");
    write_text("IO_PARAM_TABLE_0.rbf", "ab");
    write_text("IO_PARAM_TABLE_1.rbf", "");
    write_text("IO_PARAM_TABLE_2.dat", "# nothing\n");
    write_text("PR_OPTIONS.txt", "not a message {");
    for (const char* name : {"options.txt", "IO_PARAM_TABLE_0.txt", "OPTIONS.rbf", ".txt", "OPTIONS.text"})
        write_text(name, "");
    const struct {
        std::vector<std::string> files;
        std::string error;
    } cases[] = {
        {{file("options.txt")}, "iter != RUROZE_SUPPORTED_VSECTION_LIST.end()"},
        {{file("OPTIONS.text")}, "iter != RUROZE_SUPPORTED_VSECTION_LIST.end()"},
        {{file(".txt")}, "filename.size() > 4"},
        {{file("IO_PARAM_TABLE_0.txt")}, "PGM_COMMON::match_extension(filename, (*iter).second.supported_extensions)"},
        {{file("OPTIONS.rbf")}, "PGM_COMMON::match_extension(filename, (*iter).second.supported_extensions)"},
        {{file("OPTIONS.txt"), file("other/OPTIONS.txt")}, "Duplicated vsection file OPTIONS.txt"},
        {{file("IO_PARAM_TABLE_0.dat"), file("IO_PARAM_TABLE_0.rbf")}, "Duplicated vsection file IO_PARAM_TABLE_0.rbf"},
        {{file("IO_PARAM_TABLE_1.rbf")}, "data != NULL && size > 0"},
        {{file("IO_PARAM_TABLE_2.dat")}, "data != NULL && size > 0"},
        {{file("IO_FW_CALCODE_2.rbf")}, "data != NULL && size > 0"},
        {{file("HPS_HANDOFF.txt")}, "data != NULL && size > 0"},
        {{file("PR_OPTIONS.txt")}, "google::protobuf::TextFormat::ParseFromString(ostring, &o)"},
        {{}, "comment.size() > 0"},
    };
    const std::vector<unsigned char> before = ruroze_test::read_file(design);
    const std::string output = copy(design, file("out.sof"));
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    for (const auto& c : cases) {
        for (const std::string& target : {output, design}) {
            EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(design, target, c.files, none, ""); }), c.error) << c.error;
            EXPECT_EQ(ruroze_test::read_file(target), before) << c.error;
        }
    }
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(file("none.sof"), output, {}, none, ""); }),
              "FIO_FILE_SYSTEM::exists(input_file.c_str())");
}

// In stand-alone mode a failure ends the process, which takes the design's copy without vsections
// with it.
TEST_F(SofSectionFiles, AFailureThatEndsTheProcessLeavesNoTemporaryDesign) {
    const std::string design = make("d.sof", 2, true);
    const std::string folder = file("tmp");
    std::filesystem::create_directory(folder);
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before != nullptr ? before : "";
    ::setenv("TMPDIR", folder.c_str(), 1);
    write_text("IO_PARAM_TABLE_0.rbf", "ab");
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    // The copy takes the output's extension, which reading it back refuses.
    EXPECT_EXIT(
        {
            RUROZE_SETTING_MGR::set_standalone_exe(true);
            RUROZE_SOF_WRITER(design, file("out.bin"), {file("IO_PARAM_TABLE_0.rbf")}, none, "");
        },
        ::testing::ExitedWithCode(255), "");
    if (before != nullptr)
        ::setenv("TMPDIR", kept.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A TMPDIR that names no folder is the job's own failure, told in its text, and the output stays as
// it was.
TEST_F(SofSectionFiles, AMissingTemporaryFolderIsTheJobsOwnFailure) {
    const std::string design = make("d.sof", 2, true);
    const std::vector<unsigned char> before = ruroze_test::read_file(design);
    const char* kept = std::getenv("TMPDIR");
    const std::string old = kept != nullptr ? kept : "";
    ::setenv("TMPDIR", file("missing").c_str(), 1);
    write_text("IO_PARAM_TABLE_0.rbf", "ab");
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    std::string error = "none";
    try {
        RUROZE_SOF_WRITER(design, design, {file("IO_PARAM_TABLE_0.rbf")}, none, "");
    } catch (const HOST_INTERNAL_ERROR& failure) {
        error = failure.text();
    } catch (const std::exception& other) {
        error = std::string("not the library's error: ") + other.what();
    }
    if (kept != nullptr)
        ::setenv("TMPDIR", old.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(error, "Fail to find the folder for temporary files: No such file or directory");
    EXPECT_EQ(ruroze_test::read_file(design), before);
}

// Stand-alone, the job tells each vsection that it adds, carries over or drops, one step in.
TEST_F(SofSectionFiles, TellsEachVsectionInStandAloneMode) {
    const std::string design = make("d.sof", 2, true);
    write_text("HPS_HANDOFF.txt", "");
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    const std::string out = file("out.sof");
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    { RUROZE_SOF_WRITER job(design, out, {file("HPS_HANDOFF.txt")}, none, ""); }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset() + 1;
    const int info = PGM_COMMON_MSG_TYPE_INFO;
    using LINE = ruroze_test::PrintedLine;
    EXPECT_THAT(sink.lines(), ::testing::ElementsAre(LINE{info, at, "Original VSection count: 3"},
                                                     LINE{info, at, "Adding VSection: HPS_HANDOFF.txt ..."},
                                                     LINE{info, at, "Backing-up VSection: OPTIONS"},
                                                     LINE{info, at, "Ignoring old VSection: HANDOFF"},
                                                     LINE{info, at, "Backing-up VSection: BITSTREAM_BOOTLOADER"},
                                                     LINE{info, at, "Writing out " + out + " ..."}));
}

// A design may hold 32 vsections, one a bit of the job's mask, but not 33.
TEST_F(SofSectionFiles, TakesADesignOfAtMost32Vsections) {
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    const std::deque<std::string> payloads = {"a", "b"};
    write_text("IO_PARAM_TABLE_0.rbf", "ab");
    for (const uint32_t count : {32u, 33u}) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = DEVICE;
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        design->clear_vsections();
        POF_VSECTIONS list;
        for (uint32_t i = 0; i < count; ++i)
            list.add(
                POF_VSECTION("V" + std::to_string(i), POF_IVSECTION::T_DATA, POF_IVSECTION::NONE, payloads[i % 2]));
        design->add_vsections(list);
        const std::string path = file("many.sof");
        ASSERT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(path, file("out.sof"), {file("IO_PARAM_TABLE_0.rbf")}, none, ""); }),
                  count == 32 ? "" : "vsections.get_n_vsections() <= (sizeof(DWORD) * 8)")
            << count;
    }
}

// A design without vsections gets those of the files; with an empty boot-loader list an old
// boot-loader vsection is carried over.
TEST_F(SofSectionFiles, AddsToADesignWithoutVsectionsAndKeepsAnOldBootLoader) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = DEVICE;
    const auto bare = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    bare->clear_vsections();
    const std::string design = file("bare.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*bare, design), "");
    write_text("HPS_HANDOFF.txt", "");
    std::vector<PGM_RUROZE_BOOTLOADER*> none;
    { RUROZE_SOF_WRITER job(design, file("out.sof"), {file("HPS_HANDOFF.txt")}, none, ""); }
    sof_jobs::DESIGN expected = read(design);
    expected.vsections = {{"HANDOFF", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, "", 0xFFFF}};
    expected.comment += "; Overwrite HANDOFF";
    EXPECT_EQ(read(file("out.sof")), expected);

    const std::string hps = make("hps.sof", 4, true);
    write_text("IO_PARAM_TABLE_1.rbf", "x");
    { RUROZE_SOF_WRITER job(hps, file("hps_out.sof"), {file("IO_PARAM_TABLE_1.rbf")}, none, ""); }
    const sof_jobs::DESIGN written = read(file("hps_out.sof"));
    ASSERT_EQ(written.vsections.size(), 4u);
    EXPECT_EQ(written.vsections[0].name, "IO_PARAM_TABLE_1");
    EXPECT_EQ(written.vsections[3].name, "BITSTREAM_BOOTLOADER");
    EXPECT_EQ(written.vsections[3].data, read(hps).vsections[2].data);
}

}  // namespace
