#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/assembler/section_output.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/bytes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::reference_crc;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

uint32_t word_at(const unsigned char* data, size_t offset) {
    return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
           static_cast<uint32_t>(data[offset + 3]) << 24;
}

// A block with bytes that tell blocks apart.
RUROZE_BITSTREAM_BLOCK patterned_block(RUROZE_BISTREAM_BLOCK_TYPE type, uint32_t size, unsigned char seed) {
    RUROZE_BITSTREAM_BLOCK block;
    block.size = size;
    block.data = ruroze_new_block_data(size);
    for (uint32_t i = 0; i < size; ++i) block.data[i] = static_cast<unsigned char>(seed + i * 7);
    block.set_type(type);
    return block;
}

void add_section(RUROZE_SECTION_LISTS& sections, const std::string& type, std::vector<RUROZE_BITSTREAM_BLOCK> blocks) {
    RUROZE_BLOCK_LIST* list = ruroze_new_section_blocks();
    *list = std::move(blocks);
    RUROZE_TRACKER* tracker = ruroze_new_section_tracker();
    tracker->bitstream_type_name = type;
    tracker->hash = PGM_COMMON_XML_ENUM_SHA_256;
    sections.bitstreams.push_back(list);
    sections.trackers.push_back(tracker);
}

// A description that says when it is deleted.
class WATCHED_FBGEN : public PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN {
public:
    explicit WATCHED_FBGEN(bool& deleted)
        : PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN(PGM_COMMON_XML_ENUM_FBGEN), m_deleted(deleted) {}
    ~WATCHED_FBGEN() override { m_deleted = true; }

private:
    bool& m_deleted;
};

// A description root with one BITSTREAM element holding the given sections.
std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN> description(const std::vector<PGM_COMMON_XML_ENUM>& sections) {
    auto root = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>(PGM_COMMON_XML_ENUM_FBGEN);
    auto* bitstream = new PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM(PGM_COMMON_XML_ENUM_BITSTREAM);
    root->add_child(bitstream);
    for (PGM_COMMON_XML_ENUM kind : sections) {
        if (kind == PGM_COMMON_XML_ENUM_CMF_SECTION)
            bitstream->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_CMF_SECTION(kind));
        else
            bitstream->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION(kind));
    }
    return root;
}

class FamilyRun : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        m_argument.device_pcf = "kx5";
        m_argument.output = m_dir.file("out.rbf");
        m_assembler = std::make_unique<RUROZE_TOLVEN>(&m_argument, false, false);
    }
    void TearDown() override {
        m_assembler.reset();
        SampleProgrammer::TearDown();
    }

    ruroze_test::TempDir m_dir;
    RUROZE_TOLVEN_ARG m_argument;
    std::unique_ptr<RUROZE_TOLVEN> m_assembler;
};

TEST_F(FamilyRun, PartialRunPutsTheNewDesignIntoTheSettingsText) {
    const struct {
        const char* before;
        const char* after;  // empty: refused with text
        const char* text;
    } cases[] = {
        {"RUROZE_XML_DESIGN_FILE=old.sof", "RUROZE_XML_DESIGN_FILE=new.sof", ""},
        {"RUROZE_XML_DESIGN_FILE=a/old.sof|KEY=1|OTHER=x", "RUROZE_XML_DESIGN_FILE=new.sof|KEY=1|OTHER=x", ""},
        {"RUROZE_XML_DESIGN_FILE=|KEY=1", "", "file_size > 0"},
        {"RUROZE_XML_DESIGN_FILE=", "", "file_size > 0"},
        {"KEY=1|RUROZE_XML_DESIGN_FILE=old.sof", "",
         "m_argument->default_value_replacement.find(\"RUROZE_XML_DESIGN_FILE=\") == 0"},
    };
    for (const auto& c : cases) {
        m_argument.default_value_replacement = c.before;
        std::vector<RUROZE_DATA> records;
        // The generation that follows stops on the hand-built description; only the text matters here.
        const std::string error =
            error_of([&] { m_assembler->partial_run("new.sof", "", &records, description({}).release(), true); });
        if (*c.after != 0) {
            EXPECT_EQ(m_argument.default_value_replacement, c.after) << c.before;
            EXPECT_THAT(error, Not(HasSubstr("file_size"))) << c.before;
        } else {
            EXPECT_THAT(error, HasSubstr(c.text)) << c.before;
            EXPECT_EQ(m_argument.default_value_replacement, c.before);
        }
        EXPECT_THAT(records, IsEmpty());
    }
}

TEST_F(FamilyRun, PartialRunNeedsADesignAndAnOutputForTheFile) {
    m_argument.default_value_replacement = "RUROZE_XML_DESIGN_FILE=old.sof";
    EXPECT_THAT(error_of([&] { m_assembler->partial_run("", "x.rbf", nullptr, nullptr, false); }),
                HasSubstr("input_file.size()"));
    EXPECT_THAT(error_of([&] { m_assembler->partial_run("new.sof", "", nullptr, nullptr, false); }),
                HasSubstr("output_file.size()"));
    EXPECT_EQ(m_argument.output, m_dir.file("out.rbf"));

    // With a record list the output name is left as it was; without one it is replaced.
    std::vector<RUROZE_DATA> records;
    error_of([&] { m_assembler->partial_run("new.sof", "", &records, description({}).release(), true); });
    EXPECT_EQ(m_argument.output, m_dir.file("out.rbf"));
    error_of([&] { m_assembler->partial_run("new.sof", "other.rbf", nullptr, description({}).release(), false); });
    EXPECT_EQ(m_argument.output, "other.rbf");
}

TEST_F(FamilyRun, AGenerationThatStopsLeavesNothingBehind) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    m_argument.default_value_replacement = "RUROZE_XML_DESIGN_FILE=old.sof";
    // What a previous generation left is released first.
    auto* frames = new uint32_t[2];
    ruroze_track_block("j", true, frames, 8, ruroze_release::array_storage<uint32_t>, RUROZE_WHERE::current());
    m_assembler->m_frame_size_arrays.push_back(frames);
    const uint32_t indentation = RUROZE_SETTING_MGR::get_info_offset();

    bool deleted = false;
    std::vector<RUROZE_DATA> records;
    EXPECT_THAT(error_of([&] { m_assembler->partial_run("new.sof", "", &records, new WATCHED_FBGEN(deleted), false); }),
                Not(IsEmpty()));
    EXPECT_TRUE(deleted);
    EXPECT_THAT(m_assembler->m_frame_size_arrays, IsEmpty());
    EXPECT_EQ(m_assembler->m_input_file, nullptr);

    // The full run hands its description on, or deletes it when it stops early.
    deleted = false;
    EXPECT_THAT(error_of([&] { m_assembler->run(&records, new WATCHED_FBGEN(deleted), false); }), Not(IsEmpty()));
    EXPECT_TRUE(deleted);
    EXPECT_THAT(records, IsEmpty());
    EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), indentation);
    m_assembler.reset();
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(FamilyRun, OnlyAnRbfOutputIsAccepted) {
    const char* const refused[] = {"out", "out.bin", "folder.rbf/out", "out.RBF"};
    for (const char* name : refused) {
        m_argument.output = m_dir.file(name);
        std::vector<RUROZE_DATA>* no_records = nullptr;
        EXPECT_THAT(error_of([&] {
                        m_assembler->generate_bitstream(
                            nullptr, no_records, description({PGM_COMMON_XML_ENUM_IO_MAIN_SECTION}).release(), false);
                    }),
                    HasSubstr("strcmp(output_file_extension, \".rbf\") == 0"))
            << name;
    }
    // With a record list the output name does not matter.
    std::vector<RUROZE_DATA> records;
    EXPECT_THAT(error_of([&] {
                    m_assembler->generate_bitstream(
                        nullptr, &records, description({PGM_COMMON_XML_ENUM_IO_MAIN_SECTION}).release(), false);
                }),
                Not(HasSubstr("output_file_extension")));
    EXPECT_THAT(records, IsEmpty());
}

TEST_F(FamilyRun, SectionWalkRefusesTheWrongNumberOfMainSections) {
    const auto io = PGM_COMMON_XML_ENUM_IO_MAIN_SECTION;
    const std::vector<std::vector<PGM_COMMON_XML_ENUM>> refused = {
        {PGM_COMMON_XML_ENUM_CMF_SECTION},
        {PGM_COMMON_XML_ENUM_CMF_SECTION, io, PGM_COMMON_XML_ENUM_FPGA_MAIN_SECTION,
         PGM_COMMON_XML_ENUM_HPS_MAIN_SECTION, PGM_COMMON_XML_ENUM_PR_MAIN_SECTION,
         PGM_COMMON_XML_ENUM_TEST_MAIN_SECTION},
    };
    for (const auto& kinds : refused) {
        auto root = description(kinds);
        RUROZE_SECTION_LISTS sections;
        ruroze_test::MessageSink sink;
        EXPECT_THAT(error_of([&] {
                        m_assembler->create_bitstreams(root.get(), sections.bitstreams, sections.trackers, false);
                    }),
                    HasSubstr("Incorrect main section for RBF generation"))
            << kinds.size();
        EXPECT_THAT(sections.bitstreams, IsEmpty());
        EXPECT_THAT(sink.texts(), IsEmpty());
    }
}

TEST_F(FamilyRun, SectionWalkWarnsOfALateCmfAndCleansUpAfterAFailure) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    auto root = description({PGM_COMMON_XML_ENUM_IO_MAIN_SECTION, PGM_COMMON_XML_ENUM_CMF_SECTION});
    const uint32_t indentation = RUROZE_SETTING_MGR::get_info_offset();
    {
        RUROZE_SECTION_LISTS sections;
        ruroze_test::MessageSink sink;
        // The sections cannot be expanded here, so the walk stops at the first one.
        EXPECT_THAT(error_of([&] {
                        m_assembler->create_bitstreams(root.get(), sections.bitstreams, sections.trackers, false);
                    }),
                    Not(IsEmpty()));
        ASSERT_FALSE(sink.lines().empty());
        EXPECT_THAT(sink.lines().front().text,
                    HasSubstr("You must always define CMF section as first child of bitstream element.\n"));
        EXPECT_EQ(sink.lines().front().type, 1);
        EXPECT_EQ(sink.lines().front().level, 0u);
        EXPECT_EQ(m_assembler->m_tracker, nullptr);
        EXPECT_EQ(m_assembler->m_section_bitstream, nullptr);
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_test_assertion(false);
    EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), indentation);
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

// CMF, IO with two blocks and CORE with one, as the walk hands them on; the bytes of each block differ.
void add_sample_sections(RUROZE_SECTION_LISTS& sections) {
    add_section(sections, "CMF", {patterned_block(RUROZE_CPU_BISTREAM_CMF_BLOCK, 0x3000, 1)});
    add_section(sections, "IO",
                {patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 4096, 2),
                 patterned_block(RUROZE_CPU_BISTREAM_HASHABLE_ACTION_BLOCK, 4096, 3)});
    add_section(sections, "CORE", {patterned_block(RUROZE_CPU_BISTREAM_MAIN_DESCRIPTOR_BLOCK, 4096, 4)});
}

// The bytes every block of the sections should deliver, in order, and the CMF image with its pointer
// block completed for the two main sections.
std::vector<std::vector<unsigned char>> expected_blocks(const RUROZE_SECTION_LISTS& sections) {
    std::vector<std::vector<unsigned char>> blocks;
    for (const RUROZE_BLOCK_LIST* list : sections.bitstreams)
        for (const RUROZE_BITSTREAM_BLOCK& block : *list) blocks.emplace_back(block.data, block.data + block.size);
    std::vector<unsigned char>& cmf = blocks.front();
    cmf[0x1F00] = 2;
    cmf[0x1F01] = cmf[0x1F02] = cmf[0x1F03] = 0;
    const uint32_t check = ~reference_crc(cmf.data() + 0x1000, 0xFFC);
    for (int i = 0; i < 4; ++i) cmf[0x1FFC + i] = static_cast<unsigned char>(check >> (8 * i));
    return blocks;
}

TEST_F(FamilyRun, WriteOutReplacesTheFileWithTheCompletedSections) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    auto root = description({});
    const uint32_t indentation = RUROZE_SETTING_MGR::get_info_offset();
    {
        RUROZE_SECTION_LISTS sections;
        add_sample_sections(sections);
        std::vector<unsigned char> expected;
        for (const auto& block : expected_blocks(sections)) expected.insert(expected.end(), block.begin(), block.end());
        ruroze_test::write_file(m_argument.output, std::vector<unsigned char>(0x9000, 0xEE));
        std::vector<RUROZE_DATA>* no_records = nullptr;
        m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers, {0x3000, 0x5000},
                                              no_records, false);
        const std::vector<unsigned char> written = ruroze_test::read_file(m_argument.output);
        EXPECT_EQ(written, expected);
        ASSERT_GE(written.size(), 0x2000u);
        EXPECT_EQ(word_at(written.data(), 0x1F00), 2u);
        EXPECT_THAT(sections.bitstreams, IsEmpty());
        EXPECT_THAT(sections.trackers, IsEmpty());
        EXPECT_EQ(m_assembler->m_tracker, nullptr);
        EXPECT_EQ(m_assembler->m_section_bitstream, nullptr);
    }
    EXPECT_EQ(RUROZE_SETTING_MGR::get_info_offset(), indentation);
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

// The encryption step asks the design's options, and these sections come without a design.
constexpr const char* NO_READER_WARNING = "Cannot locate PGMIO SOF Reader to get the option data";

TEST_F(FamilyRun, WriteOutGivesOneRecordABlockOrOneForTheWhole) {
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_test_assertion(true);
    auto root = description({});
    // Each section's own lines are one step in from its heading; the warning stands at the margin.
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
    const auto info = [](unsigned int level, const char* text) {
        return ruroze_test::PrintedLine{PGM_COMMON_MSG_TYPE_INFO, level, text};
    };
    const std::vector<ruroze_test::PrintedLine> updates = {
        info(at, "Update CMF section"),
        info(at + 1, "Updating CMF section"),
        info(at, "Update IO section"),
        info(at, "Update CORE section"),
        {PGM_COMMON_MSG_TYPE_WARNING, 0, NO_READER_WARNING},
    };
    for (const bool entire : {false, true}) {
        RUROZE_SECTION_LISTS sections;
        add_sample_sections(sections);
        const auto blocks = expected_blocks(sections);
        std::vector<RUROZE_DATA> kept = {{1, new unsigned char[1]{9}, 7}};
        std::vector<RUROZE_DATA>* records = &kept;
        ruroze_test::MessageSink sink;
        m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers, {0x3000, 0x5000},
                                              records, entire);
        // What the list held stays first.
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front().type, 7u);
        std::vector<ruroze_test::PrintedLine> expected_lines = updates;
        if (entire) {
            ASSERT_EQ(kept.size(), 2u);
            std::vector<unsigned char> whole;
            for (const auto& block : blocks) whole.insert(whole.end(), block.begin(), block.end());
            EXPECT_EQ(kept[1].type, 1u);
            EXPECT_EQ(std::vector<unsigned char>(kept[1].data, kept[1].data + kept[1].size), whole);
            expected_lines.push_back(info(at, "Output entire data"));
        } else {
            ASSERT_EQ(kept.size(), 1 + blocks.size());
            const unsigned int types[] = {2, 3, 1, 4};
            for (size_t i = 0; i < blocks.size(); ++i) {
                EXPECT_EQ(kept[1 + i].type, types[i]) << i;
                EXPECT_EQ(std::vector<unsigned char>(kept[1 + i].data, kept[1 + i].data + kept[1 + i].size), blocks[i])
                    << i;
            }
            expected_lines.insert(expected_lines.end(),
                                  {info(at, "Output CMF section"), info(at + 1, "Writing 1 data block(s) ..."),
                                   info(at, "Output IO section"), info(at + 1, "Writing 2 data block(s) ..."),
                                   info(at, "Output CORE section"), info(at + 1, "Writing 1 data block(s) ...")});
        }
        EXPECT_EQ(sink.lines(), expected_lines) << entire;
        for (const RUROZE_DATA& record : kept) delete[] record.data;
    }
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_SETTING_MGR::set_test_assertion(false);
}

TEST_F(FamilyRun, WriteOutDeliversNothingBeforeEverySectionIsComplete) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    auto root = description({});
    {
        RUROZE_SECTION_LISTS sections;
        add_sample_sections(sections);
        // A section that the walk lost: found only after the CMF section has been completed.
        RUROZE_BLOCK_LIST* lost = nullptr;
        std::swap(lost, sections.bitstreams[2]);
        RUROZE_TRACKER* lost_tracker = nullptr;
        ruroze_free_section(lost, lost_tracker);
        ruroze_test::write_file(m_argument.output, {1, 2, 3});
        std::vector<RUROZE_DATA> kept;
        std::vector<RUROZE_DATA>* records = &kept;
        for (std::vector<RUROZE_DATA>* target : {static_cast<std::vector<RUROZE_DATA>*>(nullptr), records}) {
            EXPECT_THAT(error_of([&] {
                            m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers,
                                                                  {0x3000, 0x5000}, target, false);
                        }),
                        HasSubstr("bitstream != NULL"));
        }
        EXPECT_EQ(ruroze_test::read_file(m_argument.output), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_THAT(kept, IsEmpty());
        EXPECT_EQ(sections.bitstreams.size(), 3u);
    }
    EXPECT_THAT(ruroze_test::leaked_blocks(), IsEmpty());
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(FamilyRun, WriteOutRefusesSectionsItCannotComplete) {
    auto root = description({});
    std::vector<RUROZE_DATA> records;
    std::vector<RUROZE_DATA>* list = &records;
    {
        RUROZE_SECTION_LISTS sections;
        EXPECT_THAT(error_of([&] {
                        m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers, {},
                                                              list, false);
                    }),
                    HasSubstr("trackers.size() > 0 && trackers.size() == bitstreams.size()"));
        add_section(sections, "CMF", {patterned_block(RUROZE_CPU_BISTREAM_CMF_BLOCK, 0x3000, 1)});
        sections.trackers.push_back(nullptr);
        EXPECT_THAT(error_of([&] {
                        m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers, {},
                                                              list, false);
                    }),
                    HasSubstr("trackers.size() > 0 && trackers.size() == bitstreams.size()"));
        sections.trackers.pop_back();
        // A CMF section needs the main sections that follow it.
        EXPECT_THAT(error_of([&] {
                        m_assembler->write_out_bitstream_data(root.get(), sections.bitstreams, sections.trackers, {},
                                                              list, true);
                    }),
                    HasSubstr("addresses.size()"));
    }
    EXPECT_THAT(records, IsEmpty());
}

}  // namespace
