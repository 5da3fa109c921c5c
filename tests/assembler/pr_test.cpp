/*
 * Drives a first-family assembler through its handling of PR and ASIC sections: assigning frame
 * ranges, grouping sectors by a mask, adding workaround data, filtering firmware and checking core
 * data templates. Most tests write a small XML description, parse it into a tree that the fixture
 * holds, and call one assembler step on elements inside that tree; the grouping test builds its
 * mask in memory instead. Results are read from a recording block group, from the returned sector
 * numbers or from the changed child list, and refusals from the error text. A new parse frees the
 * old tree, so element pointers are good for one parse only.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/fbgen/fbgen.h"
#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/empty_group.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The defaulted operator== compares all six values, so an expected range has to match in each of
// them.
struct RANGE {
    uint32_t first, last, thread, place, code;
    bool flag;
    bool operator==(const RANGE&) const = default;
};

// A block group that only records the frame ranges handed to it.
class RECORDING_GROUP : public ruroze_test::EMPTY_GROUP {
public:
    std::vector<RANGE> ranges;
    void add_pr_frame_range(uint32_t first, uint32_t last, uint32_t thread, uint32_t place, uint32_t code,
                            const std::string&, bool flag) override {
        ranges.push_back({first, last, thread, place, code, flag});
    }
};

// A first-family assembler of kx5 with the host's generator and database.
class PrFrames : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        // The assembler is given the address of argument, so the fields are set before it is
        // built, and argument is declared ahead of it to outlive it.
        argument.device_pcf = "kx5";
        argument.thread_count = 1;
        assembler = std::make_unique<RUROZE_TOLVEN>(&argument, false, false);
        FBGEN_IGEN* generator = sample_generator("tolven_family", "kx5");
        ASSERT_NE(generator, nullptr);
        assembler->m_generator = generator;
        assembler->m_database = new RUROZE_DATABASE(generator, "tolven", "kx5");
        ruroze_track_object(assembler->m_database);
        assembler->m_tracker = &tracker;
        tracker.bitstream_type_name = "PR";
    }
    // The assembler goes first, while the tracker it points to and whatever the base fixture set
    // up still exist.
    void TearDown() override {
        assembler.reset();
        SampleProgrammer::TearDown();
    }

    // The DATA element of a PR section.
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* parse(const std::string& data) {
        const std::string path = dir.file("description.xml");
        std::ofstream(path) << "<fbgen><bitstream><pr_main_section>" << data
                            << "</pr_main_section></bitstream></fbgen>";
        // The tree is replaced even when no DATA element is returned, so a caller can still reach
        // the section through it.
        tree.reset(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
        if (tree == nullptr) return nullptr;
        // The path runs from the root to the bitstream, the section and its first child. at(0)
        // throws when a level is empty, and the cast gives null when that child is not a DATA
        // element, such as a lone flush.
        return dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(
            tree->get_childs().at(0)->get_childs().at(0)->get_childs().at(0));
    }

    // Assigns every INFO of the data element on the given DC threads; the error, or "".
    std::string assign(const std::string& data, const std::vector<unsigned int>& threads, unsigned int frame_count,
                       PGM_COMMON_XML_ENUM default_opcode = PGM_COMMON_XML_ENUM_LUT2_ZERO) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* element = parse(data);
        if (element == nullptr) return "not parsed";
        // The qualified name is needed because the DATA class has an info member of its own, the
        // list of sectors, which hides the base one. The kind is set by hand since
        // assign_pr_frame() is called directly and checks this name.
        assembler->m_uppercase_data_name =
            PGM_COMMON_XML_ENUM_STRING[element->PGM_COMMON_XML_ELEMENT::info.sub_class_type];
        // The sector counts start from zero in each call, but group.ranges keeps what earlier
        // calls recorded, so a test that compares it again has to clear it.
        counts[0] = counts[1] = 0;
        FBGEN_IMBLOCK_GROUP* recording = &group;
        return error_of([&] {
            // threads needs one entry per INFO, as at(i) throws on a shorter list.
            for (size_t i = 0; i < element->info.size(); ++i)
                assembler->assign_pr_frame(recording, element->info[i], default_opcode, threads.at(i), counts,
                                           frame_count, element->attribute.sof_label,
                                           element->info[i]->attribute.sof_label);
        });
    }

    const ruroze_test::TempDir dir;
    std::unique_ptr<PGM_COMMON_XML_ELEMENT> tree;
    RUROZE_TOLVEN_ARG argument;
    RUROZE_TRACKER tracker;
    std::unique_ptr<RUROZE_TOLVEN> assembler;
    RECORDING_GROUP group;
    uint32_t counts[2] = {0, 0};
};

// y and the CNOC position are fixed, which is why the expected message can say X1Y0 (CNOC X7Y8).
// The text in more lands directly behind another attribute, so it has to begin with a space.
std::string info(int x, const std::string& ranges, const std::string& more = "") {
    return "<info x=\"" + std::to_string(x) + "\" y=\"0\" cnoc_x=\"7\" cnoc_y=\"8\" data_pattern=\"FIX\"" + more + ">" +
           ranges + "</info>";
}
std::string active(int start, int end) {
    return "<active start_frame=\"" + std::to_string(start) + "\" end_frame=\"" + std::to_string(end) + "\"/>";
}

TEST_F(PrFrames, ChecksTheRangesOfEachSector) {
    // Both ends of a range are included: 0 to 9 and 10 to 19 are neighbours, while 0 to 10 and 10
    // to 19 share frame 10. A range is held against all earlier ones of its sector, so 25 to 40 is
    // caught by 20 to 29 although 0 to 5 stands between them. The same range in two sectors is
    // accepted. With 64 frames, 63 is the last usable number.
    const struct {
        const char* what;
        std::string data;
        const char* error;  // empty: accepted
    } cases[] = {
        {"adjacent ranges", "<cram sof_label=\"m\">" + info(1, active(0, 9) + active(10, 19)) + "</cram>", ""},
        {"overlap at one frame", "<cram sof_label=\"m\">" + info(1, active(0, 10) + active(10, 19)) + "</cram>",
         "PR CRAM data (label: m) has active frame overlapping at X1Y0 (CNOC X7Y8) - (10 - 19) overlap with (0 - 10)"},
        {"a later range over an earlier one",
         "<cram sof_label=\"m\">" + info(1, active(20, 29) + active(0, 5) + active(25, 40)) + "</cram>",
         "(25 - 40) overlap with (20 - 29)"},
        {"the sector's own label names it",
         "<cram sof_label=\"m\">" + info(1, active(0, 10) + active(5, 6), " sof_label=\"own\"") + "</cram>",
         "(label: own)"},
        {"one range in two sectors", "<cram>" + info(1, active(0, 9)) + info(2, active(0, 9)) + "</cram>", ""},
        {"the last frame", "<cram>" + info(1, active(0, 63)) + "</cram>", ""},
        {"past the last frame", "<cram>" + info(1, active(0, 64)) + "</cram>",
         "(* active)->attribute.start_frame < frame && (* active)->attribute.end_frame < frame"},
        {"start after end", "<cram>" + info(1, active(9, 3)) + "</cram>", "start <= end"},
        {"no range", "<cram>" + info(1, "") + "</cram>", "info->active.size() > 0"},
        {"frames of its own", "<cram>" + info(1, active(0, 1), " gen_start_frame=\"0\"") + "</cram>",
         "info->is_attribute_empty(\"gen_start_frame\")"},
        {"a kind without frames", "<bbus>" + info(1, active(0, 1)) + "</bbus>", "m_uppercase_data_name == \"CRAM\""},
    };
    for (const auto& c : cases) {
        const std::string error = assign(c.data, {0, 0}, 64);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
    }
}

TEST_F(PrFrames, HandsRangesOverWithTheSectorsPlaceAndOperation) {
    // The sectors go to threads 0, 1 and 0. The first and third share thread 0 and take places 0
    // and 1; the second has place 0 on thread 1. The default LUT2_A arrives as 12, and the second
    // sector's own LUT2_OR replaces it with 14.
    ASSERT_EQ(assign("<cram>" + info(1, active(0, 9) + active(20, 29)) +
                         info(2, active(3, 4), " bitline_opcode=\"LUT2_OR\"") + info(3, active(5, 6)) + "</cram>",
                     {0, 1, 0}, 64, PGM_COMMON_XML_ENUM_LUT2_A),
              "");
    EXPECT_THAT(group.ranges, ElementsAre(RANGE{0, 9, 0, 0, 12, true}, RANGE{20, 29, 0, 0, 12, true},
                                          RANGE{3, 4, 1, 0, 14, true}, RANGE{5, 6, 0, 1, 12, true}));
    // Sectors are counted, not ranges: thread 0 has two sectors but three ranges.
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 1u);

    // The first family loads ERAM ranges without the operation.
    group.ranges.clear();
    ASSERT_EQ(assign("<eram>" + info(1, active(0, 1)) + "</eram>", {1}, 64, PGM_COMMON_XML_ENUM_LUT2_A), "");
    EXPECT_THAT(group.ranges, ElementsAre(RANGE{0, 1, 1, 0, 12, false}));

    // A third sector on one thread is refused once its ranges are handed over.
    group.ranges.clear();
    // The 3 and the 0 in the message are the two counts, with thread 0 reported as WEST.
    EXPECT_THAT(
        assign("<cram>" + info(1, active(0, 1)) + info(2, active(0, 1)) + info(3, active(0, 1)) + "</cram>", {0, 0, 0},
               64),
        HasSubstr("each direction can only have maximum of 2 sectors, but detected 3 (WEST) sectors + 0 (EAST)"));
    EXPECT_EQ(group.ranges.size(), 3u);
}

// kx5's CRAM sectors: (0, 1) and (1, 0) west, (1, 1), (2, 1) and (3, 0).
TEST_F(PrFrames, GroupsTheSectorsThatTheMaskMarksActive) {
    RUROZE_SOF_READER mask;
    const unsigned char byte = 0;
    // Adds a sector to the mask under the name that the database builds for it, so that the
    // assembler's lookup can find it. What makes a sector active is a list of active frames that
    // is not empty.
    const auto add = [&](const char* kind, uint32_t x, uint32_t y, bool active) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS address;
        address.x = x;
        address.y = y;
        const std::string name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info("tolven", "SECTOR", kind, address);
        mask.add_data("SECTOR", kind, name, "", x, y, 1, 1, 1, &byte);
        if (active) mask.get_data(name, "")->active_frames.push_back({0, 3});
    };
    // Of the five sectors, two are active, (1, 1) is present but inactive, and (1, 0) and (2, 1)
    // are absent from the mask.
    add("CRAM", 0, 1, true);
    add("CRAM", 3, 0, true);
    add("CRAM", 1, 1, false);
    argument.family_pcf = "tolven";

    const auto groups = [&](bool allow_missing, bool keep_inactive) {
        RUROZE_SECTOR_GROUPS made;
        const std::string error = error_of([&] {
            made = assembler->get_pr_sector_group(PGM_COMMON_XML_ENUM_CRAM, &mask, false, false, allow_missing,
                                                  keep_inactive);
        });
        // The groups are flattened and sorted, so the checks cover which sectors were chosen, not
        // how they were split.
        std::vector<uint32_t> all;
        for (const auto& group : made) all.insert(all.end(), group.begin(), group.end());
        std::sort(all.begin(), all.end());
        return std::make_pair(error, all);
    };
    // The two absent sectors are an error unless missing data is allowed.
    EXPECT_THAT(groups(false, false).first, HasSubstr("allow_sof_data_not_exist"));
    // A sector number has x in its low half and y from bit 16 up: (3, 0) is 3 and (0, 1) is 65536.
    EXPECT_THAT(groups(true, false).second, ElementsAre(3u, 1u << 16));
    // Keeping inactive sectors adds (1, 1), which is 65537, but not the two that the mask lacks.
    EXPECT_THAT(groups(true, true).second, ElementsAre(3u, 1u << 16, (1u << 16) | 1u));

    // A mask with no active sector of the kind gives no group.
    for (RUROZE_SOF_DATA* data : mask.datas()) data->active_frames.clear();
    EXPECT_THAT(groups(true, false).second, IsEmpty());
    // The list stays empty after an error too, so the empty result above means success only
    // together with an empty error text.
    EXPECT_EQ(groups(true, false).first, "");
    EXPECT_THAT(
        error_of([&] { assembler->get_pr_sector_group(PGM_COMMON_XML_ENUM_BBUS, &mask, false, false, true, false); }),
        HasSubstr("data_type == PGM_COMMON_XML_ENUM_CRAM"));
}

}  // namespace

namespace {

// The (x, y) and ranges of every INFO of the DATA elements among the children, one text per element.
std::vector<std::string> describe(const std::vector<PGM_COMMON_XML_ELEMENT*>& childs) {
    std::vector<std::string> texts;
    for (const PGM_COMMON_XML_ELEMENT* child : childs) {
        if (child == nullptr) {
            texts.emplace_back("null");
            continue;
        }
        const auto* data = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(child);
        // Other elements are listed by the name of their kind, so a comparison also covers their
        // number and order.
        if (data == nullptr) {
            texts.push_back(PGM_COMMON_XML_ENUM_STRING[child->info.sub_class_type]);
            continue;
        }
        // A label A with sector (1, 2) and two ranges becomes "A 1,2:96-100:200-300".
        std::string text = data->attribute.sof_label;
        for (const auto* info : data->info) {
            text +=
                " " + std::to_string(info->attribute.xy_address.x) + "," + std::to_string(info->attribute.xy_address.y);
            for (const auto* active : info->active)
                text += ":" + std::to_string(active->attribute.start_frame) + "-" +
                        std::to_string(active->attribute.end_frame);
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST_F(PrFrames, AddsTheWorkaroundFramesToIncludedSectors) {
    // A names (1, 2) in two separate DATA elements, while (3, 4) is named by both A and C. With A
    // included, the exclude list therefore decides whether (3, 4) stays.
    const std::string datas =
        "<cram sof_label=\"A\"><info x=\"1\" y=\"2\"/></cram>"
        "<cram sof_label=\"A\"><info x=\"3\" y=\"4\"/><info x=\"1\" y=\"2\"/></cram>"
        "<cram sof_label=\"C\"><info x=\"3\" y=\"4\"/></cram>";
    // Each row includes A|B. An included sector leaves when a leaving label names it too: without
    // an exclude list that is any label not included, otherwise only a listed one. In the first
    // row C takes (3, 4) away. With D, which nothing carries, both sectors stay, in one element
    // per source DATA, and the second (1, 2) is dropped because an earlier element has it. Repeats
    // inside one DATA element are kept. A sector's own label counts before that of its data.
    const struct {
        const char* what;
        std::string childs;
        const char* exclude;
        // Pairs may be split by semicolons or simply follow each other. The first start must be
        // above 95 and a later start above the end before it, so 150 after 96 to 200 is refused.
        // An empty text is refused even when nothing is included, but "not read" passes in rows
        // where no sector remains, because it is not parsed then.
        const char* frames;
        std::vector<std::string> made;  // after the children
        const char* error;
    } cases[] = {
        {"sectors of other labels leave",
         datas,
         "",
         "96,100;200,300",
         {"__THIS_IS_AUTO_PR_WORKAROUND__ 1,2:96-100:200-300", "FLUSH"},
         ""},
        {"only excluded labels leave",
         datas,
         "D",
         "96,100",
         {"__THIS_IS_AUTO_PR_WORKAROUND__ 1,2:96-100", "__THIS_IS_AUTO_PR_WORKAROUND__ 3,4:96-100", "FLUSH"},
         ""},
        {"excluded labels leave", datas, "C", "96,100", {"__THIS_IS_AUTO_PR_WORKAROUND__ 1,2:96-100", "FLUSH"}, ""},
        {"numbers without semicolons pair up",
         datas,
         "",
         "96,100,200,300",
         {"__THIS_IS_AUTO_PR_WORKAROUND__ 1,2:96-100:200-300", "FLUSH"},
         ""},
        {"a sector's own label before its data's",
         "<cram sof_label=\"C\"><info sof_label=\"B\" x=\"5\" y=\"6\"/><info x=\"7\" y=\"8\"/></cram>"
         "<cram sof_label=\"B\"><info sof_label=\"C\" x=\"9\" y=\"10\"/></cram>",
         "",
         "96,100",
         {"__THIS_IS_AUTO_PR_WORKAROUND__ 5,6:96-100", "FLUSH"},
         ""},
        {"a repeat within one data stays",
         "<cram sof_label=\"A\"><info x=\"1\" y=\"2\"/><info x=\"1\" y=\"2\"/></cram>",
         "",
         "96,100",
         {"__THIS_IS_AUTO_PR_WORKAROUND__ 1,2:96-100 1,2:96-100", "FLUSH"},
         ""},
        {"no included data", "<cram sof_label=\"C\"><info x=\"3\" y=\"4\"/></cram>", "", "not read", {}, ""},
        {"every covered sector leaves", datas, "A", "not read", {}, ""},
        {"an included sector without y",
         "<cram sof_label=\"A\"><info x=\"1\"/></cram>",
         "",
         "96,100",
         {},
         "!info->is_attribute_empty(\"x\") && !info->is_attribute_empty(\"y\")"},
        {"a leaving sector without x",
         datas + "<cram sof_label=\"C\"><info y=\"4\"/></cram>",
         "",
         "96,100",
         {},
         "!info->is_attribute_empty(\"x\") && !info->is_attribute_empty(\"y\")"},
        {"no frame range", datas, "", " ", {}, "frames.size()"},
        {"no frames at all, though nothing is included",
         "<cram sof_label=\"C\"><info x=\"3\" y=\"4\"/></cram>",
         "",
         "",
         {},
         "workaround->attribute.frames.size()"},
        {"a range of three frames", datas, "", "96,100,101;200,300", {}, "frame.size() == 2"},
        {"a first start in the reserved frames", datas, "D", "95,100", {}, "95 must be greater than 95"},
        {"ranges out of order", datas, "D", "96,200;150,300", {}, "150 must be greater than 200"},
        {"a range backwards", datas, "D", "300,200", {}, "frame.at(0) <= frame.at(1)"},
        {"data without sectors", "<cram sof_label=\"A\"/>", "", "96,100", {}, "data->info.size()"},
    };
    for (const auto& c : cases) {
        PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA* first = parse(c.childs);
        ASSERT_NE(first, nullptr) << c.what;
        auto& section = const_cast<RUROZE_ELEMENT_LIST&>(tree->get_childs().at(0)->get_childs().at(0)->get_childs());
        // The call works on a copy of the child list, so the elements it adds do not enter the
        // tree. The tree keeps the originals, and the loop deletes the added ones itself.
        std::vector<PGM_COMMON_XML_ELEMENT*> childs = section;
        const size_t before = childs.size();
        PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_CRAM_WORKAROUND workaround(PGM_COMMON_XML_ENUM_PR_CRAM_WORKAROUND);
        workaround.write_attribute_string("include", "A|B");
        // The attribute is left unset for an empty text, because a missing exclude list is a case
        // of its own: it makes all labels that are not included leave.
        if (*c.exclude != '\0') workaround.write_attribute_string("exclude", c.exclude);
        workaround.write_attribute_string("frames", c.frames);
        const std::string error = error_of([&] { assembler->pr_cram_workaround(childs, &workaround); });
        const std::vector<PGM_COMMON_XML_ELEMENT*> made(childs.begin() + std::ptrdiff_t(before), childs.end());
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
        }
        // This is compared after a refusal as well, where the list must be empty: a failing call
        // adds no elements.
        EXPECT_EQ(describe(made), c.made) << c.what;
        for (const PGM_COMMON_XML_ELEMENT* element : made) {
            const auto* data = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(element);
            if (data == nullptr) continue;
            // Zeros ORed into the frames, sector by sector, without compression.
            EXPECT_EQ(element->info.sub_class_type, PGM_COMMON_XML_ENUM_CRAM) << c.what;
            EXPECT_EQ(data->attribute.pr_mode, PGM_COMMON_XML_ENUM_SPARSE) << c.what;
            EXPECT_EQ(data->attribute.bitline_opcode, PGM_COMMON_XML_ENUM_LUT2_OR) << c.what;
            EXPECT_EQ(data->attribute.two_d_compression, PGM_COMMON_XML_ENUM_OFF) << c.what;
            EXPECT_EQ(data->attribute.enable_s4, PGM_COMMON_XML_ENUM_OFF) << c.what;
            for (const auto* info : data->info) {
                EXPECT_EQ(info->attribute.data_source.data_pattern, PGM_COMMON_XML_ENUM_FIX) << c.what;
                EXPECT_EQ(info->attribute.data_source.value, 0u) << c.what;
                EXPECT_EQ(info->attribute.data_source.incr, 0u) << c.what;
            }
        }
        for (PGM_COMMON_XML_ELEMENT* element : made) delete element;
    }
}

TEST_F(PrFrames, ReplacesPrFirmwareByAFilteredFirmware) {
    // The result is null, as a flush is not a DATA element; only the tree is wanted here.
    parse("<flush/>");
    ASSERT_NE(tree, nullptr);
    auto* section =
        static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(tree->get_childs().at(0)->get_childs().at(0));
    const auto add_firmware = [&](uint32_t index, PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* to,
                                  PGM_COMMON_XML_ELEMENT* before) {
        auto* firmware = new PGM_COMMON_XML_FBGEN_ASSEMBLER_PR_FIRMWARE(PGM_COMMON_XML_ENUM_PR_FIRMWARE);
        firmware->write_attribute_string("filepath", "pr.hex");
        firmware->write_attribute_value("mcast_filter_index", index);
        // The new element goes in front of the given child, or at the end when that is null. The
        // calls below thus give firmware 0, the flush and firmware 1.
        to->add_child(firmware, before);
    };
    // (3, 0) after the first filter change; nothing before it.
    assembler->m_pr_firmware_mcast_filter = {{}, {3}};
    add_firmware(0, section, section->get_childs().at(0));
    add_firmware(1, section, nullptr);

    const auto kinds = [&] {
        std::vector<std::string> names;
        for (const PGM_COMMON_XML_ELEMENT* child : section->get_childs())
            names.push_back(PGM_COMMON_XML_ENUM_STRING[child->info.sub_class_type]);
        return names;
    };
    // There are two filters, so index 2 is one too far. The refusal leaves all four children in
    // place, even firmware 0, which a good run removes, so the indexes have to be checked before
    // anything is replaced.
    add_firmware(2, section, nullptr);
    EXPECT_THAT(error_of([&] { assembler->auto_create_pr_firmware_mcast_filter(section); }),
                HasSubstr("pr_firmware->attribute.mcast_filter_index < DWORD(m_pr_firmware_mcast_filter.size())"));
    EXPECT_THAT(kinds(), ElementsAre("PR_FIRMWARE", "FLUSH", "PR_FIRMWARE", "PR_FIRMWARE"));
    section->remove_child(section->get_childs().back(), true);

    ASSERT_EQ(error_of([&] { assembler->auto_create_pr_firmware_mcast_filter(section); }), "");
    // There were three children before as well, but not the same ones. Firmware 0, whose filter is
    // empty, is gone, and firmware 1 has become two elements, the last a FIRMWARE with the same
    // filepath.
    ASSERT_EQ(section->get_child_count(), 3u);
    EXPECT_EQ(PGM_COMMON_XML_ENUM_STRING[section->get_childs()[0]->info.sub_class_type], std::string("FLUSH"));
    EXPECT_EQ(PGM_COMMON_XML_ENUM_STRING[section->get_childs()[2]->info.sub_class_type], std::string("FIRMWARE"));
    EXPECT_EQ(static_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE*>(section->get_childs()[2])->attribute.filepath,
              "pr.hex");
}

TEST_F(PrFrames, ChecksCoreDataTemplatesBeforeReadingTheMask) {
    const std::string sector = "<info x=\"1\" y=\"0\"><active start_frame=\"0\" end_frame=\"1\"/></info>";
    // The test sets up no mask, so a row passes or fails on its attributes alone. In a PR section
    // the compression must be stated, listed sectors need ranges and rule out a mask label, and
    // CRAM needs a mode. An ASIC section leaves listed sectors as written.
    const struct {
        const char* what;
        const char* section;
        std::string childs;
        std::vector<std::string> kept;  // the kinds of the children afterwards
        const char* error;
    } cases[] = {
        {"listed sectors pass",
         "PR",
         "<cram two_d_compression=\"OFF\" pr_mode=\"SPARSE\" bitline_opcode=\"LUT2_A\">" + sector +
             "</cram><new_cnt_mcast_filter/><flush/>",
         {"CRAM", "FLUSH"},
         ""},
        {"listed sectors without ranges",
         "PR",
         "<cram two_d_compression=\"OFF\" pr_mode=\"SPARSE\" bitline_opcode=\"LUT2_A\"><info x=\"1\" y=\"0\"/></cram>",
         {},
         "info->active.size()"},
        {"listed sectors and a mask",
         "PR",
         "<cram two_d_compression=\"OFF\" pr_mode=\"NONE\" mask_label=\"m\">" + sector + "</cram>",
         {},
         "data->is_attribute_empty(\"mask_label\")"},
        {"no compression given",
         "PR",
         "<cram pr_mode=\"NONE\">" + sector + "</cram>",
         {},
         "!data->is_attribute_empty(\"two_d_compression\")"},
        {"CRAM without a mode", "PR", "<cram two_d_compression=\"OFF\">" + sector + "</cram>", {}, "PR_MODE"},
        {"ERAM with S4",
         "PR",
         "<eram two_d_compression=\"OFF\" enable_s4=\"ON\"/>",
         {},
         "data->is_attribute_empty(\"enable_s4\")"},
        {"ERAM without a mask",
         "PR",
         "<eram two_d_compression=\"OFF\" sof_label=\"s\"/>",
         {},
         "!data->attribute.mask_label.empty()"},
        {"bead buses", "PR", "<bbus/>", {}, "Unsupported BBUS PR data for auto-creation"},
        {"ASIC keeps listed sectors as written", "ASIC", "<cram>" + sector + "</cram>", {"CRAM"}, ""},
        {"ASIC sector-level CRAM needs a mask",
         "ASIC",
         "<cram two_d_compression=\"OFF\" pr_mode=\"NONE\" sof_label=\"s\"/>",
         {},
         "!data->is_attribute_empty(\"mask_label\")"},
        {"ASIC CRAM_HIPI", "ASIC", "<cram_hipi/>", {}, "Unsupported CRAM_HIPI PR data for auto-creation"},
        {"ASIC register scans with a mode",
         "ASIC",
         "<regscan pr_mode=\"NONE\"/>",
         {},
         "data->is_attribute_empty(\"pr_mode\")"},
    };
    for (const auto& c : cases) {
        const std::string tag = std::string(c.section) == "PR" ? "pr_main_section" : "asic_main_section";
        const std::string path = dir.file("description.xml");
        std::ofstream(path) << "<fbgen><bitstream><" << tag << ">" << c.childs << "</" << tag
                            << "></bitstream></fbgen>";
        tree.reset(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
        ASSERT_NE(tree, nullptr) << c.what;
        auto* section =
            static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION*>(tree->get_childs().at(0)->get_childs().at(0));
        // One empty filter is put in place for each row, so that back() below is valid and holds
        // nothing from the row before.
        assembler->m_pr_firmware_mcast_filter.assign(1, {});
        const std::string error = error_of([&] {
            if (std::string(c.section) == "PR") {
                assembler->auto_create_pr_core_data(section, false, false);
            } else {
                assembler->auto_create_asic_core_data(section, false, false);
            }
        });
        // A refused row ends here, so its kept list is not compared and the section may be left
        // partly changed.
        if (*c.error != '\0') {
            EXPECT_THAT(error, HasSubstr(c.error)) << c.what;
            continue;
        }
        EXPECT_EQ(error, "") << c.what;
        std::vector<std::string> kinds;
        // COMMENT_ACTION children are passed over, so the rows need not list them. In the first
        // row the new_cnt_mcast_filter element is gone afterwards, while the CRAM data and the
        // flush remain.
        for (const PGM_COMMON_XML_ELEMENT* child : section->get_childs())
            if (child->info.sub_class_type != PGM_COMMON_XML_ENUM_COMMENT_ACTION)
                kinds.push_back(PGM_COMMON_XML_ENUM_STRING[child->info.sub_class_type]);
        EXPECT_EQ(kinds, c.kept) << c.what;
        EXPECT_THAT(assembler->m_pr_firmware_mcast_filter.back(), IsEmpty()) << c.what;
    }
}
