// What a stand-alone creation prints on the paths that the short kx5 run does not take: a PR region of
// the first family and a whole design of the second, each compared line by line with its reviewed text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "assembler/printed_text.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/frame/settings.h"
#include "samples/sample_design.h"
#include "support/golden_text.h"

namespace {

const std::string MESSAGES_DIR = std::string(RUROZE_SOURCE_DIR) + "/tests/golden/messages/";

class StandAloneRun : public ruroze_test::InterfaceTest {
protected:
    void TearDown() override {
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        InterfaceTest::TearDown();
    }

    // The lines that the creation of a condition prints for an opened design or PMSF.
    std::string printed(const ruroze_test::SAMPLE_PART& part, const std::string& file, const char* condition) {
        const ruroze_test::READER_HANDLE reader(open(file));
        RUROZE_SOF_DEVICE_INFO info;
        std::string text;
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        {
            ruroze_test::MessageSink sink;
            EXPECT_FALSE(create_records(part, file, reader.reader, condition, &info).empty());
            text = ruroze_test::printed_text(
                sink.lines(),
                {{m_dir.path().string(), "<test folder>"},
                 {std::filesystem::path(RUROZE_PROGRAMMER_DIR).lexically_normal().string(), "<programmer folder>"},
                 {std::filesystem::current_path().string(), "<working folder>"}});
        }
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_EQ(info.error_info.msg, "");
        return text;
    }
};

TEST_F(StandAloneRun, APrRegionPrintsItsReviewedLines) {
    ruroze_samples::DESIGN_REQUEST request;
    request.device = "kx5";
    request.seed = 2;
    const auto region = ruroze_samples::build_sample_pr_design(RUROZE_SAMPLES_DIR, request);
    const std::string pmsf = m_dir.file("region.pmsf");
    ASSERT_EQ(ruroze_samples::write_sample_design(*region, pmsf), "");
    ruroze_test::expect_golden_text(MESSAGES_DIR + "tolven_kx5_pr_run.txt", printed(ruroze_test::KX5_PART, pmsf, "PR"));
}

TEST_F(StandAloneRun, ASecondFamilyDesignPrintsItsReviewedLines) {
    ruroze_test::expect_golden_text(MESSAGES_DIR + "riverstone_rq6_full_run.txt",
                                    printed(ruroze_test::RQ6_PART, design("rq6"), "FULL"));
}

}  // namespace
