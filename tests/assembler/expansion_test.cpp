/*
 * Tests how the assembler prepares the children of an XML section. get_xml_childs checks that a
 * section may come at this point of the walk, flattens its IF actions into one list and drops
 * delays whose device filter does not match. set_database_type reads such a filter, and
 * include_customized_xml_comment adds a comment that names the description to the first section
 * that can take it. The assembler remembers the kinds of section seen and the comment made, so the
 * order of calls within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assembler/sample_assembler.h"
#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"

namespace {

using ruroze_test::error_of;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ELEMENT = std::unique_ptr<PGM_COMMON_XML_ELEMENT>;

ELEMENT parse_text(const std::string& text) {
    // The temporary stream is closed at the end of its statement, so the text is in the file
    // before parse_xml opens it. The directory object lives until the return, when the tree has
    // been built.
    const ruroze_test::TempDir dir;
    const std::string path = dir.file("description.xml");
    std::ofstream(path) << text;
    return ELEMENT(PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", ""));
}

// The tree must not be null. A root of another kind throws in the reference cast, and a root
// without a bitstream throws in at(0), so the result needs no null check. It still belongs to the
// tree.
PGM_COMMON_XML_FBGEN_ASSEMBLER_BITSTREAM* bitstream_of(const ELEMENT& tree) {
    return dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN&>(*tree).bitstream.at(0);
}

// One word a child: its kind, and a CNOC delay's cycles.
std::vector<std::string> describe(RUROZE_ELEMENT_ITERATOR first, RUROZE_ELEMENT_ITERATOR last) {
    // The cycles serve as a label: DESCRIPTION gives each delay its own number, so the words tell
    // which delays were kept.
    std::vector<std::string> words;
    for (auto i = first; i != last; ++i) {
        std::string word = PGM_COMMON_XML_ENUM_STRING[(*i)->info.sub_class_type];
        if (const auto* delay = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION*>(*i))
            word += " " + std::to_string(delay->delay_cycles.at(0)->value);
        words.push_back(word);
    }
    return words;
}

std::vector<std::string> describe(const PGM_COMMON_XML_ELEMENT& element) {
    // RUROZE_ELEMENT_ITERATOR needs a list that is not const. The cast is for reading; nothing is
    // changed through it.
    auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(element.get_childs());
    return describe(childs.begin(), childs.end());
}

std::string repeated(const std::string& text, int count) {
    std::string out;
    while (count-- > 0) out += text;
    return out;
}

// Every element below this one, the end markers that flattening adds left out.
int count_elements(const PGM_COMMON_XML_ELEMENT& element) {
    // Counts through all levels: an IF that holds an IF that holds a NOP gives 3.
    int count = 0;
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs())
        if (child->info.sub_class_type != PGM_COMMON_XML_ENUM_IF_ACTION_END) count += 1 + count_elements(*child);
    return count;
}

std::vector<std::string> names_of(const std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO>& attributes) {
    std::vector<std::string> names;
    names.reserve(attributes.size());
    for (const auto& attribute : attributes) names.push_back(attribute.name + "=" + attribute.value);
    return names;
}

// kx5 has 14 CRAM sectors that the SDM reaches with a delay: 6 west, 8 east.
const char* const DESCRIPTION = R"(<fbgen><bitstream>
  <cmf_section filepath="cmf"/>
  <io_main_section hash="SHA_NONE" compression="false">
    <main_descriptor/>
    <cnoc_delay_action type="CRAM.dkx1"><delay_cycles>1</delay_cycles></cnoc_delay_action>
    <if_action condition="CVP">
      <cnoc_delay_action type="CRAM.dkx5"><delay_cycles>2</delay_cycles></cnoc_delay_action>
      <cnoc_delay_action type="CRAM.tno_such_type"><delay_cycles>3</delay_cycles></cnoc_delay_action>
      <comment_action>guarded</comment_action>
    </if_action>
    <cnoc_delay_action><delay_cycles>4</delay_cycles></cnoc_delay_action>
    <if_action condition="~CVP"><cnoc_delay_action type="CRAM.tcl.3"><delay_cycles>5</delay_cycles></cnoc_delay_action></if_action>
    <cram><info x="2" y="0"/><info x="0" y="0"/></cram>
  </io_main_section>
  <asic_main_section compression="false"><nop/></asic_main_section>
</bitstream></fbgen>)";

using Expansion = SampleAssembler;

// DESCRIPTION has five delays, numbered 1 to 5. Delay 1 is for another device and 3 names an
// unknown type; 5 asks for type cl at position 3, which is x 3 and y 0 and not a cl sector. That
// leaves 2 and 4.
TEST_F(Expansion, FlattensIfActionsAndDropsDelaysForOtherDevices) {
    const ELEMENT tree = parse_text(DESCRIPTION);
    ASSERT_NE(tree, nullptr);
    auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(bitstream_of(tree)->get_childs());
    // Marks iterators that a call has left alone.
    const RUROZE_ELEMENT_ITERATOR untouched = childs.end();
    RUROZE_ELEMENT_ITERATOR first = untouched;
    RUROZE_ELEMENT_ITERATOR last = untouched;
    std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO> attributes;

    // The CMF section is named, but hands over neither children nor attributes.
    EXPECT_TRUE(assembler->get_xml_childs(childs[0], first, last, attributes, true, false, false));
    EXPECT_EQ(tracker.bitstream_type_name, "CMF");
    EXPECT_EQ(first, untouched);
    EXPECT_TRUE(attributes.empty());

    EXPECT_TRUE(assembler->get_xml_childs(childs[1], first, last, attributes, false, false, false));
    EXPECT_EQ(tracker.bitstream_type_name, "IO");
    // The first section also records which description it came from, behind its main descriptor.
    EXPECT_THAT(describe(first, last),
                ElementsAre("MAIN_DESCRIPTOR", "COMMENT_ACTION", "IF_ACTION", "CNOC_DELAY_ACTION 2", "COMMENT_ACTION",
                            "IF_ACTION_END", "CNOC_DELAY_ACTION 4", "IF_ACTION", "IF_ACTION_END", "CRAM"));
    // Kept for the second walk below, where the section goes in already flattened and has to come
    // out the same, without further end markers or a second comment about the description.
    const std::vector<std::string> expanded = describe(first, last);
    EXPECT_EQ(first, childs[1]->get_childs().begin());
    // There is one end marker for each IF. The content of an IF moves out to stand between it and
    // its marker, which leaves the IF without children. The second pair has nothing in between
    // because delay 5 was dropped.
    EXPECT_EQ(childs[1]->get_child_count(PGM_COMMON_XML_ENUM_IF_ACTION_END), 2u);
    EXPECT_EQ(childs[1]->get_element(PGM_COMMON_XML_ENUM_IF_ACTION, 0)->get_child_count(), 0u);
    // The first family keeps the sectors in the order written.
    const auto* cram = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA*>(childs[1]->get_childs().back());
    ASSERT_NE(cram, nullptr);
    EXPECT_EQ(cram->info.at(0)->attribute.xy_address.x, 2u);
    EXPECT_THAT(names_of(attributes), ElementsAre("hash=SHA_NONE", "compression=false"));
    // CRAM.dkx5 on delay 2 covers all sectors and delay 4 has no type, so the one filter on record
    // is empty.
    EXPECT_THAT(assembler->m_pr_firmware_mcast_filter, ElementsAre(ElementsAre()));

    // An ASIC section hands over its children but not its attributes.
    attributes.clear();
    EXPECT_TRUE(assembler->get_xml_childs(childs[2], first, last, attributes, false, false, false));
    EXPECT_EQ(tracker.bitstream_type_name, "ASIC");
    // The description's comment went into the first section already.
    EXPECT_THAT(describe(first, last), ElementsAre("NOP"));
    EXPECT_TRUE(attributes.empty());

    // A kind seen in the walk once already is refused, until a new walk starts.
    EXPECT_THAT(error_of([&] { assembler->get_xml_childs(childs[1], first, last, attributes, false, false, false); }),
                HasSubstr("io_main_section == 0"));
    EXPECT_THAT(error_of([&] { assembler->get_xml_childs(childs[0], first, last, attributes, false, false, false); }),
                HasSubstr("cmf_section == 0"));
    // The first of the three flags starts a new walk and forgets the kinds seen so far. Without it
    // this same call was refused just above.
    EXPECT_TRUE(assembler->get_xml_childs(childs[1], first, last, attributes, true, false, false));
    EXPECT_EQ(describe(first, last), expanded);

    // Anything else is no section: nothing is named or handed over.
    tracker.bitstream_type_name.clear();
    // A kind that is no section gives false and no error, so a caller can tell it from a section
    // that is refused.
    PGM_COMMON_XML_ELEMENT* other = new PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH(PGM_COMMON_XML_ENUM_FLUSH);
    ELEMENT owner(other);
    first = last = untouched;
    EXPECT_FALSE(assembler->get_xml_childs(other, first, last, attributes, false, false, false));
    EXPECT_TRUE(tracker.bitstream_type_name.empty());
    EXPECT_EQ(first, untouched);
}

// In the second row the single delay is for kx1, so nothing would be left on a kx5. In the third
// the filter has no dot, and the error has to come through from inside an IF.
TEST_F(Expansion, RefusesSectionsItCannotFlattenOrThatFilterToNothing) {
    const struct {
        const char* what;
        const char* section;
        const char* error;
    } cases[] = {
        {"nested IF", "<if_action condition=\"A\"><if_action condition=\"B\"><nop/></if_action></if_action>",
         "IF_ACTION cannot be nested in IF_ACTION"},
        {"every child filtered",
         "<cnoc_delay_action type=\"CRAM.dkx1\"><delay_cycles>1</delay_cycles></cnoc_delay_action>",
         "element->get_child_count() == 0 && new_childs.size() != 0"},
        {"bad filter in an IF",
         "<if_action condition=\"A\"><cnoc_delay_action type=\"CRAM\"><delay_cycles>1</delay_cycles>"
         "</cnoc_delay_action></if_action>",
         "CRAM should have two or more \".\" seperator"},
    };
    for (const auto& c : cases) {
        const ELEMENT tree = parse_text(std::string("<fbgen><bitstream><fpga_main_section>") + c.section +
                                        "</fpga_main_section></bitstream></fbgen>");
        ASSERT_NE(tree, nullptr) << c.what;
        auto& childs = const_cast<RUROZE_ELEMENT_LIST&>(bitstream_of(tree)->get_childs());
        // For the nested row this is 3: two IFs and a NOP. The same count afterwards shows that a
        // refusal in the middle of flattening loses no child, at any depth.
        const int before = count_elements(*childs[0]);
        RUROZE_ELEMENT_ITERATOR first;
        RUROZE_ELEMENT_ITERATOR last;
        std::vector<PGM_COMMON_XML_ATTRIBUTE_INFO> attributes;
        EXPECT_THAT(
            error_of([&] { assembler->get_xml_childs(childs[0], first, last, attributes, true, false, false); }),
            HasSubstr(c.error))
            << c.what;
        // A refused section is left whole, so that nothing of it is lost.
        EXPECT_EQ(count_elements(*childs[0]), before) << c.what;
    }
}

// A filter is a database name, a selector and, if wanted, positions, joined by dots. The selector
// starts with t for type, v for variant or d for device, and | joins alternatives. An empty sector
// list means every sector when the call returns true and none when it returns false, so the result
// has to be read first. The name of the counted unit is set in both cases.
TEST_F(Expansion, DeviceFiltersSelectSectorsByTypeVariantDeviceAndPosition) {
    // Tiles at AIB (0, 0) and (1, 0); an interface-bus die at UIB (1, 0).
    RUROZE_DIE_INFO* tiles = assembler->m_database->get_tolven_die_info();
    // The last number is the tile's variant code, by which the SALTO_CSR rows select. Naming both
    // codes covers both tiles, so that row expects an empty list.
    tiles->salto_die[0][0] = {1, 1, 0, 0, 0, 0, 0, 11000};
    tiles->salto_die[1][0] = {2, 2, 0, 0, 0, 0, 0, 21000};
    // Made with plain new and therefore registered by hand. It is left with the assembler and not
    // deleted here.
    assembler->m_die_info = new RUROZE_TOLVEN_DIE_INFO();
    ruroze_track_object(assembler->m_die_info);
    assembler->m_die_info->uib_die[1][0].variant_code = 11;

    // The sectors of type cl, then those of cl or f1 together, ordered by x and then y. The
    // results are compared in order, so the right sectors in another order fail too.
    const std::vector<uint32_t> cl = {at(0, 0), at(0, 1), at(1, 0), at(2, 0)};
    const std::vector<uint32_t> cl_f1 = {at(0, 0), at(0, 1), at(1, 0), at(1, 1),
                                         at(2, 0), at(2, 1), at(3, 0), at(3, 1)};
    // A position is one number, with x in the low 16 bits and y in the high 16, written in decimal
    // behind a dot. Sectors come back in the order written: (1, 0), (3, 3), (0, 0) gives (1, 0),
    // (0, 0), because (3, 3) is not of type cl.
    const auto positions = [](std::initializer_list<uint32_t> list) {
        std::string text;
        for (uint32_t p : list) text += "." + std::to_string(p);
        return text;
    };
    const struct {
        std::string filter;
        bool matched;
        std::vector<uint32_t> sectors;
        const char* cnt;
    } cases[] = {
        {"CRAM.tcl", true, cl, "SECTOR"},
        {"CRAM.tcl|tf1", true, cl_f1, "SECTOR"},
        {"CRAM.tno_such_type", false, {}, "SECTOR"},
        // Device and zero-variant selectors match every sector or none; every sector needs no filter.
        {"CRAM.dkx5", true, {}, "SECTOR"},
        {"CRAM.dkx1", false, {}, "SECTOR"},
        {"CRAM.v0", true, {}, "SECTOR"},
        {"CRAM.v1", false, {}, "SECTOR"},
        {"CRAM.tcl" + positions({at(1, 0), at(3, 3), at(0, 0)}), true, {at(1, 0), at(0, 0)}, "SECTOR"},
        {"CRAM.tcl" + positions({at(3, 3)}), false, {}, "SECTOR"},
        // Repeats count once: fourteen copies of one sector are not every sector.
        {"CRAM.dkx5" + repeated(".0", 14), true, {0}, "SECTOR"},
        {"SALTO_CSR.v21000", true, {at(1, 0)}, "AIB"},
        {"SALTO_CSR.v11000|v21000", true, {}, "AIB"},
        {"UIB_CSR.v11", true, {at(1, 0)}, "UIB"},
        {"UIB_CSR.v12", false, {}, "UIB"},
    };
    for (const auto& c : cases) {
        // New for each row, because a vector that already holds sectors is refused, as the next
        // test shows.
        std::vector<uint32_t> sectors;
        std::string cnt;
        EXPECT_EQ(assembler->set_database_type(c.filter, sectors, cnt), c.matched) << c.filter;
        EXPECT_THAT(sectors, ElementsAreArray(c.sectors)) << c.filter;
        EXPECT_EQ(cnt, c.cnt) << c.filter;
    }
}

// A selector is refused when it starts with a letter other than t, v or d, and also when nothing
// follows the letter. Positions are checked for each axis: the grid here is 4 by 4, so 4 fails as
// x = 4, and 4 << 16 fails as y = 4.
TEST_F(Expansion, DeviceFiltersRefuseWhatTheyCannotRead) {
    const struct {
        std::string filter;
        const char* error;
    } cases[] = {
        {"CRAM", "CRAM should have two or more \".\" seperator"},
        {"NO_DATA.tcl", "cnt_sector_info != NULL"},
        {"CRAM.xcl", "is_type || is_variant || is_device"},
        {"CRAM.t", "type_variant_device.size()"},
        {"CRAM.dkx5.4", "(xy & 0xFFFF) < cnt_sector_info->max_x"},
        {"CRAM.dkx5." + std::to_string(4 << 16), "((xy >> 16) & 0xFFFF) < cnt_sector_info->max_y"},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> sectors;
        std::string cnt;
        EXPECT_THAT(error_of([&] { assembler->set_database_type(c.filter, sectors, cnt); }), HasSubstr(c.error))
            << c.filter;
    }
    // The vector is checked on the way in as well, since sectors left from an earlier filter would
    // mix with the new ones.
    std::vector<uint32_t> taken = {1};
    std::string cnt;
    EXPECT_THAT(error_of([&] { assembler->set_database_type("CRAM.tcl", taken, cnt); }),
                HasSubstr("!type.empty() && mcast_filter.size() == 0"));
}

// A section of a main descriptor (or not) and an action.
std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION> section_of(bool with_descriptor) {
    // The NOP goes in last, so the tests can find it with back() whether or not there is a
    // descriptor.
    auto section = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION>(PGM_COMMON_XML_ENUM_FPGA_MAIN_SECTION);
    if (with_descriptor)
        section->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_DESCRIPTOR(PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR));
    section->add_child(new PGM_COMMON_XML_FBGEN_ASSEMBLER_NOP(PGM_COMMON_XML_ENUM_NOP));
    return section;
}

// The skip value counts by exact spelling: ON, 1 and true skip the comment, while on, TRUE, 0 and
// OFF do not. With a reader set, the text names the programmer in place of the standalone program.
TEST_F(Expansion, NamesTheDescriptionOnceUnlessTheCallerSkipsIt) {
    const struct {
        const char* what;
        const char* skip;
        bool reader;
        bool descriptor;
        std::vector<std::string> head;  // what the new list starts with
    } cases[] = {
        {"behind the main descriptor", "", false, true, {"MAIN_DESCRIPTOR", "Standalone EXE Customizd XML: "}},
        {"first, from the programmer", "", true, false, {"Programmer Customizd XML: "}},
        {"skipped by ON", "ON", false, true, {}},
        {"skipped by 1", "1", false, true, {}},
        {"skipped by true", "true", false, true, {}},
        {"on is no skip", "on", false, false, {"Standalone EXE Customizd XML: "}},
        {"TRUE is no skip", "TRUE", false, false, {"Standalone EXE Customizd XML: "}},
        {"0 is no skip", "0", false, false, {"Standalone EXE Customizd XML: "}},
        {"OFF is no skip", "OFF", false, false, {"Standalone EXE Customizd XML: "}},
    };
    for (const auto& c : cases) {
        // Each row has its own argument and assembler, because an assembler makes the comment
        // once. The argument is declared first so that it outlives the object that points to it.
        RUROZE_TOLVEN_ARG local = argument;
        local.cmd_args.set_cmd_arg("skip_auto_comment", c.skip);
        RUROZE_TOLVEN object(&local, false, false);
        object.setup_sof_reader(c.reader ? &local : nullptr);
        auto owner = section_of(c.descriptor);
        auto* section = owner.get();
        std::vector<PGM_COMMON_XML_ELEMENT*> new_childs;
        object.include_customized_xml_comment(new_childs, section);

        std::vector<std::string> head;
        for (PGM_COMMON_XML_ELEMENT* child : new_childs) {
            auto* comment = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION*>(child);
            // Keeps the text up to the colon and the space behind it, which is the fixed prefix.
            // The path that follows is checked on its own below.
            head.push_back(comment == nullptr ? PGM_COMMON_XML_ENUM_STRING[child->info.sub_class_type]
                                              : comment->value.substr(0, comment->value.find(':') + 2));
            if (comment != nullptr) {
                EXPECT_THAT(comment->value, HasSubstr(": descriptions/kx5.xml")) << c.what;
            }
        }
        EXPECT_EQ(head, c.head) << c.what;
        // What moved to the new list left the section; the rest kept its place.
        EXPECT_EQ(describe(*section).back(), "NOP") << c.what;
        // A main descriptor moves to the new list together with the comment and leaves the NOP, so
        // 1. When the comment is skipped both stay: 1 + 1 = 2. Without a descriptor there was just
        // the NOP: 1 + 0 = 1.
        EXPECT_EQ(section->get_child_count(), c.descriptor && !c.head.empty() ? 1u : 1u + c.descriptor) << c.what;
        EXPECT_EQ(object.m_customized_comment_included, !c.head.empty()) << c.what;
        // What the new list holds no longer belongs to the section, so it has to be deleted here.
        for (PGM_COMMON_XML_ELEMENT* child : new_childs) delete child;
    }
}

TEST_F(Expansion, MakesTheCommentOnlyOnceAndOnlyWhenAllowed) {
    std::vector<PGM_COMMON_XML_ELEMENT*> new_childs;
    auto owner = section_of(true);
    auto* section = owner.get();

    // A writeback run does not permit it.
    argument.customized_xml = false;
    // The assembler reads the argument through its pointer, so a change between calls takes
    // effect. A call that is not permitted does not use up the one comment, which is still made
    // further down.
    assembler->include_customized_xml_comment(new_childs, section);
    EXPECT_TRUE(new_childs.empty());
    argument.customized_xml = true;

    const auto fails = [&](std::vector<PGM_COMMON_XML_ELEMENT*>& list,
                           PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION* target) {
        return error_of([&] { assembler->include_customized_xml_comment(list, target); });
    };
    // The pointer is borrowed from the section, which keeps the element, so nothing in this list
    // is deleted.
    std::vector<PGM_COMMON_XML_ELEMENT*> busy = {section->get_childs().back()};
    EXPECT_THAT(fails(busy, section), HasSubstr("new_childs.size() == 0"));
    EXPECT_THAT(fails(new_childs, nullptr), HasSubstr("section != NULL && section->get_child_count() > 0"));
    auto empty = std::make_unique<PGM_COMMON_XML_FBGEN_ASSEMBLER_MAIN_SECTION>(PGM_COMMON_XML_ENUM_IO_MAIN_SECTION);
    EXPECT_THAT(fails(new_childs, empty.get()), HasSubstr("section != NULL && section->get_child_count() > 0"));
    // The prefix has 30 characters, so a path of 4088 - 30 + 1 = 4059 gives a text of 4089, one
    // more than a 4096-byte block holds behind its first 8 bytes. After pop_back() the text has
    // 4088 characters and fits.
    argument.xml_file = std::string(4088 - std::string("Standalone EXE Customizd XML: ").size() + 1, 'd');
    EXPECT_THAT(fails(new_childs, section), HasSubstr("string.size() <= (_4K_SIZE_ - 8)"));
    // The descriptor and the NOP are both still in the section, so the refused calls have taken
    // nothing out of it.
    EXPECT_EQ(section->get_child_count(), 2u);

    argument.xml_file.pop_back();
    assembler->include_customized_xml_comment(new_childs, section);
    ASSERT_EQ(new_childs.size(), 2u);
    EXPECT_EQ(dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION&>(*new_childs[1]).value.size(), 4088u);
    for (PGM_COMMON_XML_ELEMENT* child : new_childs) delete child;

    // The next section gets none.
    new_childs.clear();
    // This section has a descriptor and would qualify by itself. What rules it out is the comment
    // that the assembler has already made.
    auto next = section_of(true);
    auto* next_section = next.get();
    assembler->include_customized_xml_comment(new_childs, next_section);
    EXPECT_TRUE(new_childs.empty());
}

}  // namespace
