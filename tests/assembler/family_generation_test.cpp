#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assembler/printed_text.h"
#include "assembler/sample_design_run.h"
#include "host/common/pgm_common_file.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/golden_text.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

std::vector<unsigned char> bytes_of(const std::vector<RUROZE_DATA>& records) {
    std::vector<unsigned char> bytes;
    for (const RUROZE_DATA& record : records) bytes.insert(bytes.end(), record.data, record.data + record.size);
    return bytes;
}

void free_records(std::vector<RUROZE_DATA>& records) {
    for (const RUROZE_DATA& record : records) delete[] record.data;
    records.clear();
}

class FamilyGeneration : public ruroze_test::SampleDesignRun {
protected:
    void SetUp() override {
        SampleDesignRun::SetUp();
        m_xml = write_description(ruroze_test::KX5_DESCRIPTION);
    }
    void TearDown() override {
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        RUROZE_SETTING_MGR::set_test_assertion(false);
        SampleDesignRun::TearDown();
    }

    RUROZE_TOLVEN_ARG arguments(const std::string& output) const { return SampleDesignRun::arguments(m_xml, output); }

    std::string m_xml;
};

TEST_F(FamilyGeneration, RunsADesignIntoOneRecordABlock) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    RUROZE_TOLVEN_ARG argument = arguments(m_dir.file("unused.rbf"));
    auto family = assembler(argument);
    const uint32_t indentation = RUROZE_SETTING_MGR::get_info_offset();
    std::vector<RUROZE_DATA> records;
    std::vector<std::string> created;
    {
        ruroze_test::MessageSink sink;
        family->run(&records, nullptr, false);
        for (const auto& text : sink.texts())
            if (text.rfind("Create ", 0) == 0 && text.size() > 8 && text.compare(text.size() - 8, 8, " section") == 0)
                created.push_back(text);
    }
    EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), indentation);
    // The CMF is left out; each main section's first record carries its type, the others 1.
    EXPECT_THAT(created, ElementsAre("Create IO section", "Create CORE section"));
    ASSERT_GE(records.size(), 2u);
    std::vector<unsigned int> firsts;
    for (const RUROZE_DATA& record : records) {
        EXPECT_EQ(record.size, 4096u);
        if (record.type != 1) firsts.push_back(record.type);
    }
    EXPECT_THAT(firsts, ElementsAre(3u, 4u));
    EXPECT_EQ(records.front().type, 3u);
    size_t opened = 0;
    for (const auto& info : family->m_encryption_data_info)
        if (info.type == RUROZE_KEY_BISTREAM_NEW_SECTION_BLOCK && info.size == 0) ++opened;
    EXPECT_EQ(opened, 2u);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("unused.rbf")));

    // A second full run is refused (the widened conditions of the first already stop it); nothing is added.
    const size_t count = records.size();
    EXPECT_THAT(error_of([&] { family->run(&records, nullptr, false); }), Not(IsEmpty()));
    EXPECT_EQ(records.size(), count);
    free_records(records);
}

TEST_F(FamilyGeneration, AStandAloneRunPrintsItsReviewedLines) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    RUROZE_TOLVEN_ARG argument = arguments(m_dir.file("unused.rbf"));
    auto family = assembler(argument);
    std::vector<RUROZE_DATA> records;
    std::string text;
    {
        ruroze_test::MessageSink sink;
        family->run(&records, nullptr, false);
        text = ruroze_test::printed_text(
            sink.lines(),
            {{m_dir.path().string(), "<test folder>"}, {std::filesystem::current_path().string(), "<working folder>"}});
    }
    ruroze_test::expect_golden_text(std::string(RUROZE_SOURCE_DIR) + "/tests/golden/messages/tolven_kx5_run.txt", text);
    free_records(records);
}

TEST_F(FamilyGeneration, AFileAndFurtherGenerationsHoldTheSameBytes) {
    RUROZE_TOLVEN_ARG listed_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(listed_argument);
        family->run(&records, nullptr, false);
        // The design's sectors are read where its reader holds them: the object keeps no copy.
        const size_t data_buffers = family->m_sub_block_data.size();
        EXPECT_EQ(data_buffers, 0u);
        // The generation after a first one reuses the generator and the device model, but not the
        // first one's sector data.
        std::vector<RUROZE_DATA> again;
        family->partial_run(m_sof, "", &again, nullptr, false);
        EXPECT_EQ(bytes_of(again), bytes_of(records));
        EXPECT_EQ(family->m_sub_block_data.size(), data_buffers);
        free_records(again);
    }
    // A swizzled design's sectors are copies; a further generation holds its own copies only.
    std::string swizzled = ruroze_test::KX5_DESCRIPTION;
    const std::string plain_settings = "<settings hash=\"SHA_256\"/>";
    swizzled.replace(swizzled.find(plain_settings), plain_settings.size(),
                     "<settings hash=\"SHA_256\" swizzle_sof=\"BA_ON\"/>");
    RUROZE_TOLVEN_ARG swizzled_argument =
        SampleDesignRun::arguments(write_description(swizzled, "swizzled.xml"), m_dir.file("unused.rbf"));
    {
        auto family = assembler(swizzled_argument);
        std::vector<RUROZE_DATA> first, again;
        family->run(&first, nullptr, false);
        const size_t copies = family->m_sub_block_data.size();
        EXPECT_GT(copies, 0u);
        family->partial_run(m_sof, "", &again, nullptr, false);
        EXPECT_EQ(family->m_sub_block_data.size(), copies);
        free_records(first);
        free_records(again);
    }

    const std::string output = m_dir.file("design.rbf");
    ruroze_test::write_file(output, std::vector<unsigned char>(100000, 0xAB));
    RUROZE_TOLVEN_ARG file_argument = arguments(output);
    {
        auto family = assembler(file_argument);
        family->run(nullptr, nullptr, false);
    }
    EXPECT_EQ(ruroze_test::read_file(output), bytes_of(records));
    free_records(records);
}

}  // namespace

namespace {

TEST_F(FamilyGeneration, AFailedRunDoesNotHarmTheNext) {
    RUROZE_TOLVEN_ARG clean_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> clean;
    assembler(clean_argument)->run(&clean, nullptr, false);

    // The design is missing once the device model is made; the failed object goes as the host drops it.
    RUROZE_TOLVEN_ARG failing_argument = arguments(m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(failing_argument);
        family->run(&records, nullptr, false);
        free_records(records);
        EXPECT_THAT(error_of([&] { family->partial_run(m_dir.file("missing.sof"), "", &records, nullptr, false); }),
                    Not(IsEmpty()));
        EXPECT_THAT(records, IsEmpty());
        // The same object serves again.
        family->partial_run(m_sof, "", &records, nullptr, false);
        EXPECT_EQ(bytes_of(records), bytes_of(clean));
        free_records(records);
    }
    RUROZE_TOLVEN_ARG next_argument = arguments(m_dir.file("unused.rbf"));
    assembler(next_argument)->run(&records, nullptr, false);
    EXPECT_EQ(bytes_of(records), bytes_of(clean));
    free_records(records);
    free_records(clean);
}

}  // namespace

namespace {

std::vector<unsigned char> dat_bytes(const std::string& path) {
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data(PGM_COMMON::convert_dat_to_rbf(path, size));
    if (!data) return {};
    return std::vector<unsigned char>(data.get(), data.get() + size);
}

TEST_F(FamilyGeneration, TheDebugDumpHoldsEveryBlockOfTheGenerationOnce) {
    const std::string output = m_dir.file("design.rbf");
    RUROZE_TOLVEN_ARG argument = arguments(output);
    argument.write_debug_bitstream = true;
    const std::string dump = output + ".debug.dat";
    std::vector<RUROZE_DATA> records;
    {
        auto family = assembler(argument);
        family->run(&records, nullptr, false);
        const std::vector<unsigned char> file = ruroze_test::read_file(dump);
        const std::string text(file.begin(), file.end());
        // Numbered across the sections: the core section's blocks follow the IO section's.
        EXPECT_THAT(text, ::testing::HasSubstr("Block #0 "));
        EXPECT_THAT(text, ::testing::HasSubstr("Block #" + std::to_string(records.size() - 1) + " "));
        EXPECT_THAT(text, Not(::testing::HasSubstr("Block #" + std::to_string(records.size()) + " ")));
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(dat_bytes(dump), bytes_of(records));

        // The next generation starts the file anew.
        std::vector<RUROZE_DATA> again;
        family->partial_run(m_sof, "", &again, nullptr, false);
        EXPECT_EQ(dat_bytes(dump), bytes_of(again));
        free_records(again);
    }
    free_records(records);
}

}  // namespace

namespace {

// An input with a problem stops the generation before anything is made: no records, no file, and
// the reason waits for the host in the object.
TEST_F(FamilyGeneration, AnInputWithAProblemStopsTheGenerationWithItsReason) {
    m_reader->get_device_info()->error_info.reason = "corrupted";
    m_reader->get_device_info()->error_info.msg = "damaged on purpose";
    for (const bool to_records : {true, false}) {
        const std::string output = m_dir.file("design.rbf");
        ruroze_test::write_file(output, {1, 2, 3});
        RUROZE_TOLVEN_ARG argument = arguments(output);
        auto family = assembler(argument);
        std::vector<RUROZE_DATA> records;
        family->run(to_records ? &records : nullptr, nullptr, false);
        EXPECT_THAT(records, IsEmpty());
        EXPECT_EQ(family->m_sof_pmsf_error.msg, "damaged on purpose");
        EXPECT_EQ(ruroze_test::read_file(output), (std::vector<unsigned char>{1, 2, 3}));
        RUROZE_SOF_DEVICE_INFO info;
        RUROZE_SOF_DEVICE_INFO* to_host = &info;
        family->copy_sof_reader_info(to_host);
        EXPECT_EQ(info.error_info.msg, "damaged on purpose");
    }
    m_reader->get_device_info()->error_info = {};
}

}  // namespace

namespace {

// The kx5 description with one labelled design more, the inverse of the input, written to output.
std::string with_inverse_output(std::string description, const std::string& output) {
    const std::string input = "<sof_file label=\"design\" filepath=\"${RUROZE_XML_DESIGN_FILE}\"/>";
    description.insert(description.find(input) + input.size(),
                       "<sof_operation label=\"inverse\" output=\"" + output + "\">~design</sof_operation>");
    return description;
}

// A labelled design with an output is written by the generation that succeeds, so that one run of an
// assembler made for one creation gives it; a failed generation writes none, not even at the next.
TEST_F(FamilyGeneration, LabelledDesignsAreWrittenWhenAGenerationSucceeds) {
    const std::string written = m_dir.file("inverse.sof");
    RUROZE_TOLVEN_ARG argument = SampleDesignRun::arguments(
        write_description(with_inverse_output(ruroze_test::KX5_DESCRIPTION, written)), m_dir.file("unused.rbf"));
    std::vector<RUROZE_DATA> records;
    assembler(argument)->run(&records, nullptr, false);
    free_records(records);
    ASSERT_TRUE(std::filesystem::exists(written));
    const RUROZE_SOF_READER inverse(written, "kx5", "", true, false, 0, false, RUROZE_SOF_ERROR_HANDLE_FATAL, nullptr);
    ASSERT_EQ(inverse.datas().size(), m_reader->datas().size());
    for (size_t i = 0; i < inverse.datas().size(); ++i) {
        const RUROZE_SOF_DATA& got = *inverse.datas()[i];
        const RUROZE_SOF_DATA& design = *m_reader->datas()[i];
        ASSERT_EQ(got.full_name, design.full_name);
        ASSERT_EQ(got.data.size(), design.data.size()) << got.full_name;
        for (size_t k = 0; k < got.data.size(); ++k)
            ASSERT_EQ(got.data[k], static_cast<unsigned char>(~design.data[k])) << got.full_name << " byte " << k;
    }

    const std::string failed = m_dir.file("failed.sof");
    std::string broken = with_inverse_output(ruroze_test::KX5_DESCRIPTION, failed);
    const std::string sector = "<info x=\"1\" y=\"0\"/>";
    broken.replace(broken.find(sector), sector.size(), "<info x=\"9\" y=\"0\"/>");
    RUROZE_TOLVEN_ARG failing = SampleDesignRun::arguments(write_description(broken, "broken.xml"), "");
    {
        auto family = assembler(failing);
        EXPECT_THAT(error_of([&] { family->run(&records, nullptr, false); }), Not(IsEmpty()));
        family->restart_process();
    }
    EXPECT_THAT(records, IsEmpty());
    EXPECT_FALSE(std::filesystem::exists(failed));
}

// With the schema check skipped the description is read without the family's schema, which this
// programmer folder lacks.
TEST_F(FamilyGeneration, SkipsTheSchemaWhenAsked) {
    const std::filesystem::path folder = m_dir.file("programmer");
    std::filesystem::create_directory(folder);
    for (const auto& entry : std::filesystem::directory_iterator(RUROZE_PROGRAMMER_DIR))
        if (entry.path().filename() != "xsd")
            std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
    HOST_SETTINGS::set("host", "common_programmer", folder.string() + "/");
    for (const bool skip : {true, false}) {
        RUROZE_TOLVEN_ARG argument = arguments(m_dir.file("unused.rbf"));
        argument.skip_xsd_check = skip;
        std::vector<RUROZE_DATA> records;
        const std::string error = error_of([&] { assembler(argument)->run(&records, nullptr, false); });
        if (skip)
            EXPECT_EQ(error, "");
        else
            EXPECT_EQ(error, "PGM_COMMON_XML::parse_xml() returns NULL");
        EXPECT_EQ(records.empty(), !skip);
        free_records(records);
    }
}

}  // namespace
