#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;
using ::testing::StartsWith;

namespace {

constexpr const char* NEW_CREATOR = "Zorvane Forge Version 24.1.0 Build 7 02/02/2026 SJ Pro Edition";
constexpr const char* OLD_CREATOR = "Zorvane Forge Version 16.9.0 Build 4000 01/01/2020 SJ Pro Edition";

class SofMetadataOverwrite : public sof_jobs::SofJobs {};

TEST_F(SofMetadataOverwrite, ReplacesTheTextsAndNotesTheDevices) {
    const std::string design = make("d.sof");
    sof_jobs::DESIGN expected = read(design);
    const std::string part = expected.device, icd = expected.icd_device;
    {
        RUROZE_SOF_WRITER job(std::vector<std::string>{"device=TV5X040S", "icd_device= ICD 1", "device=TV5X040H",
                                                       std::string("creator=") + NEW_CREATOR},
                              design, design, "", false);
    }
    expected.device = "TV5X040H";
    expected.icd_device = " ICD 1";
    expected.creator = NEW_CREATOR;
    expected.comment += "; Overwrite device " + part + " => TV5X040S; Overwrite icd_device " + icd +
                        " =>  ICD 1; Overwrite device TV5X040S => TV5X040H";
    EXPECT_EQ(read(design), expected);
}

TEST_F(SofMetadataOverwrite, EditsADesignWithAProblemOnlyWhenTolerated) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = DEVICE;
    const auto old = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
    old->set_creator(OLD_CREATOR);
    const std::string design = file("old.sof");
    ASSERT_EQ(ruroze_samples::write_sample_design(*old, design), "");
    const std::vector<std::string> items = {std::string("creator=") + NEW_CREATOR};
    EXPECT_THAT(error_of([&] { RUROZE_SOF_WRITER(items, design, file("out.sof"), "", false); }),
                StartsWith("File " + design + " is incompatible - "));
    { RUROZE_SOF_WRITER job(items, design, file("out.sof"), "", true); }
    sof_jobs::DESIGN expected = sof_jobs::view(*old);
    expected.creator = NEW_CREATOR;
    EXPECT_EQ(read(file("out.sof")), expected);
}

TEST_F(SofMetadataOverwrite, RefusesBadItemsBeforeWriting) {
    const std::string design = make("d.sof");
    const std::vector<unsigned char> before = ruroze_test::read_file(design);
    const struct {
        std::vector<std::string> items;
        std::string output;
        std::string error;
    } cases[] = {
        {{}, design, "metadatas.size() > 0"},
        {{"device=X"}, "", "!m_output_file.empty()"},
        {{"creator=A", "Device=X"}, design, "Unsupported metadata overwrite Device=X"},
        {{" device=X"}, design, "Unsupported metadata overwrite  device=X"},
        {{"device=X", "device="}, design, "metadata.size() > 0"},
        {{"creator="}, design, "metadata.size() > 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(c.items, design, c.output, "", false); }), c.error) << c.error;
        EXPECT_EQ(ruroze_test::read_file(design), before) << c.error;
    }
    EXPECT_EQ(
        error_of([&] { RUROZE_SOF_WRITER(std::vector<std::string>{"device=X"}, file("none.sof"), design, "", false); }),
        "FIO_FILE_SYSTEM::exists(input_file.c_str())");
}

}  // namespace
