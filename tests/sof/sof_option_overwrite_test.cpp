#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/frame/settings.h"
#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;
using ruroze_test::PrintedLine;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

class SofOptionOverwrite : public sof_jobs::SofJobs {
protected:
    // A sample design with these vsections in place of its own.
    std::string with_vsections(const std::string& name, const std::vector<sof_jobs::VSECTION>& entries) const {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = DEVICE;
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        design->clear_vsections();
        POF_VSECTIONS list;
        for (const auto& e : entries)
            list.add(
                POF_VSECTION(e.name, POF_IVSECTION::TYPE(e.type), POF_IVSECTION::SUBTYPE(e.subtype), e.data, e.tag));
        design->add_vsections(list);
        EXPECT_EQ(ruroze_samples::write_sample_design(*design, file(name)), "");
        return file(name);
    }
};

TEST_F(SofOptionOverwrite, ChangesOnlyTheOptionData) {
    const std::string design = make("d.sof", 5, true);
    sof_jobs::DESIGN expected = read(design);
    PB::OPTIONS options;
    ASSERT_TRUE(options.ParseFromString(expected.vsections.at(0).data));

    // No request: the message comes back as it was.
    { RUROZE_SOF_WRITER job(design, file("same.sof"), std::vector<std::string>{}, ""); }
    EXPECT_EQ(read(file("same.sof")), expected);

    // The second request works on what the first left; the output may be the input.
    {
        RUROZE_SOF_WRITER job(design, design,
                              std::vector<std::string>{"device.device_init_clock_hz=1",
                                                       "device.device_init_clock_hz=999", "device.sdm.seu_enable=true"},
                              "");
    }
    options.mutable_device()->set_device_init_clock_hz(999);
    options.mutable_device()->mutable_sdm()->set_seu_enable(true);
    expected.vsections[0].data = options.SerializeAsString();
    EXPECT_EQ(read(design), expected);
}

TEST_F(SofOptionOverwrite, TakesThePartialReconfigurationOptionsOfAPmsf) {
    PB::OPTIONS options;
    options.mutable_device()->set_device_init_clock_hz(5);
    const std::string design =
        with_vsections("d.pmsf", {{"HANDOFF", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_GENERIC, "hand", 3},
                                  {"PR_OPTIONS", POF_IVSECTION::T_OPTIONS, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG,
                                   options.SerializeAsString(), 9}});
    sof_jobs::DESIGN expected = read(design);
    { RUROZE_SOF_WRITER job(design, file("out.pmsf"), std::vector<std::string>{"device.device_init_clock_hz=6"}, ""); }
    options.mutable_device()->set_device_init_clock_hz(6);
    expected.vsections[1].data = options.SerializeAsString();
    EXPECT_EQ(read(file("out.pmsf")), expected);
}

// Stand-alone, every vsection is announced in file order, each applied request one step further in,
// and the output last.
TEST_F(SofOptionOverwrite, TellsEachStepInStandAloneMode) {
    PB::OPTIONS message;
    message.mutable_device()->set_device_init_clock_hz(5);
    message.mutable_device()->mutable_sdm()->set_seu_enable(true);
    const std::string options = message.SerializeAsString();
    const auto o = POF_IVSECTION::T_OPTIONS;
    const std::string design =
        with_vsections("d.sof", {{"HANDOFF", o, POF_IVSECTION::OPTIONS_GENERIC, "hand", 3},
                                 {"OPTIONS", o, POF_IVSECTION::OPTIONS_GENERIC, options, 1},
                                 {"EXTRA", POF_IVSECTION::T_DATA, POF_IVSECTION::OPTIONS_GENERIC, "x", 2}});
    const std::string out = file("out.sof");
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    {
        RUROZE_SOF_WRITER job(
            design, out, std::vector<std::string>{"device.device_init_clock_hz=7", "device.sdm.seu_enable=false"}, "");
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
    const int info = PGM_COMMON_MSG_TYPE_INFO;
    EXPECT_THAT(sink.lines(),
                ElementsAre(PrintedLine{info, at + 1, "Backing-up VSection: HANDOFF"},
                            PrintedLine{info, at + 1, "Overwriting SOF option data"},
                            PrintedLine{info, at + 2, "Overwrite option device.device_init_clock_hz to value 7"},
                            PrintedLine{info, at + 2, "Overwrite option device.sdm.seu_enable to value false"},
                            PrintedLine{info, at + 1, "Backing-up VSection: EXTRA"},
                            PrintedLine{info, at + 1, "Writing out " + out + " ..."}));
    // Not stand-alone, the job says nothing.
    sink.clear();
    { RUROZE_SOF_WRITER job(design, out, std::vector<std::string>{"device.device_init_clock_hz=8"}, ""); }
    EXPECT_THAT(sink.lines(), ::testing::IsEmpty());
}

TEST_F(SofOptionOverwrite, RefusesBeforeWritingAnything) {
    const std::string options = PB::OPTIONS().SerializeAsString();
    const auto o = POF_IVSECTION::T_OPTIONS;
    const struct {
        std::vector<sof_jobs::VSECTION> vsections;
        std::vector<std::string> requests;
        std::string error;
    } cases[] = {
        {{}, {}, "vsections.get_n_vsections() > 0"},
        {{{"HANDOFF", o, POF_IVSECTION::OPTIONS_GENERIC, "h", 1}}, {}, "No option data is detected"},
        {{{"OPTIONS", POF_IVSECTION::T_DATA, POF_IVSECTION::OPTIONS_GENERIC, options, 1}},
         {},
         "No option data is detected"},
        {{{"OPTIONS", o, POF_IVSECTION::OPTIONS_GENERIC, options, 1},
          {"PR_OPTIONS", o, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG, options, 2}},
         {},
         "There should be one option data"},
        {{{"OPTIONS", o, POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG, options, 1}},
         {},
         "vsection.get_subtype() == POF_IVSECTION::OPTIONS_GENERIC"},
        {{{"PR_OPTIONS", o, POF_IVSECTION::OPTIONS_GENERIC, options, 1}},
         {},
         "vsection.get_subtype() == POF_IVSECTION::OPTIONS_PARTIAL_RECONFIG"},
        {{{"OPTIONS", o, POF_IVSECTION::OPTIONS_GENERIC, "\xFF\xFF\xFF", 1}},
         {},
         "option.ParseFromString(vsection.get_data())"},
    };
    const std::string output = make("out.sof");
    const std::vector<unsigned char> before = ruroze_test::read_file(output);
    for (const auto& c : cases) {
        const std::string design = with_vsections("d.sof", c.vsections);
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(design, output, c.requests, ""); }), c.error) << c.error;
        EXPECT_EQ(ruroze_test::read_file(output), before) << c.error;
    }
    const std::string design = make("d.sof");
    EXPECT_THAT(error_of([&] {
                    RUROZE_SOF_WRITER(design, output,
                                      std::vector<std::string>{"device.device_init_clock_hz=2", "device.nothing=1"},
                                      "");
                }),
                StartsWith("Fail to overwrite option "));
    EXPECT_EQ(ruroze_test::read_file(output), before);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(file("none.sof"), output, std::vector<std::string>{}, ""); }),
              "FIO_FILE_SYSTEM::exists(input.c_str())");
}

}  // namespace
