/*
 * Parses XML descriptions from disk into trees of elements and compares typed fields, child lists
 * and error messages with what is expected. The tests reach the parser through one helper that
 * supplies a default schema, conditions and settings, and the returned pointer owns the root.
 * Small recursive walkers turn a tree into text, collect its kinds or find one element. The last
 * tests build elements directly in code to check defaults, writes and child ownership. The build
 * must define the source and schema folders, and the schema test runs xmllint through the shell.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"
#include "host/xml/pgm_common_xml_rules.h"
#include "support/support.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ELEMENT = std::unique_ptr<PGM_COMMON_XML_ELEMENT>;

namespace {

const std::string EVERY_ELEMENT = std::string(RUROZE_SOURCE_DIR) + "/tests/host/xml/every_element.xml";
const std::string SCHEMA = std::string(RUROZE_XSD_DIR) + "/tolven_bitstream_asm_rbf.xsd";
// Settings are NAME=value entries; the field test expects this value, design.sof, as the path of
// the SOF file.
const std::string DESIGN_SETTING = "RUROZE_XML_DESIGN_FILE=design.sof";

// Takes ownership of the raw root that parse_xml returns; a null result means the description was
// refused. The default conditions name FULL in both the continue and the skip text, as the
// condition test does by joining the two.
ELEMENT parse(const std::string& path, const std::string& schema = SCHEMA, const std::string& continue_text = "FULL",
              const std::string& skip_text = "FULL", const std::string& settings = DESIGN_SETTING) {
    return ELEMENT(PGM_COMMON_XML::parse_xml(0, path, schema, false, continue_text, skip_text, settings));
}

// The file name is fixed, so a second call with the same folder replaces the earlier description.
// Parse the first one before writing the next.
std::string write_text(const ruroze_test::TempDir& dir, const std::string& text) {
    const std::string path = dir.file("description.xml");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
}

// Kind, given attributes, content and children of a tree, one element a line.
void describe(const PGM_COMMON_XML_ELEMENT& element, std::ostringstream& out, int depth = 0) {
    out << std::string(depth * 2, ' ') << PGM_COMMON_XML_ENUM_STRING[element.info.sub_class_type];
    for (const PGM_COMMON_XML_ATTRIBUTE_INFO& row : element.attribute_info) {
        // Attributes the file leaves out still have a row, with an empty value. Skipping them
        // makes the text show what was given instead of every default.
        if (!row.value.empty()) out << " " << row.name << "=" << row.value;
    }
    out << " [" << element.content_info.value << "]\n";
    // Children follow their parent in list order, two blanks deeper per level, so swapped or moved
    // elements change the text.
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) describe(*child, out, depth + 1);
}

std::string describe(const PGM_COMMON_XML_ELEMENT& element) {
    std::ostringstream out;
    describe(element, out);
    return out.str();
}

// Repeated kinds collapse in the set, so a later count is 1 for a kind that occurs at all and 0
// otherwise.
void collect_kinds(const PGM_COMMON_XML_ELEMENT& element, std::set<int>& kinds) {
    kinds.insert(element.info.sub_class_type);
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) collect_kinds(*child, kinds);
}

// Searches depth first and returns the first match in document order. Class and kind are passed
// separately because one class can serve several kinds, as the data class does for IO_CSR and
// CRAM. If the kind matches but the class does not, the cast gives null and the search moves on to
// the siblings, so a wrong class argument ends in null, which the callers assert against.
template <class CLASS>
CLASS* find(const PGM_COMMON_XML_ELEMENT& element, PGM_COMMON_XML_ENUM kind) {
    if (element.info.sub_class_type == kind) return dynamic_cast<CLASS*>(const_cast<PGM_COMMON_XML_ELEMENT*>(&element));
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) {
        if (CLASS* found = find<CLASS>(*child, kind)) return found;
    }
    return nullptr;
}

}  // namespace

TEST(XmlDescription, EveryElementParsesWritesAndParsesAgain) {
    const ELEMENT tree = parse(EVERY_ELEMENT);
    ASSERT_NE(tree, nullptr);
    std::set<int> kinds;
    collect_kinds(*tree, kinds);
    // Value 0 is the invalid kind, so counting starts at 1. The vocabulary also holds names that
    // are no elements, which is_tag filters out. A tag added to the rules therefore fails here
    // until every_element.xml contains it.
    for (int value = 1; value < PGM_COMMON_XML_ENUM__MAX__; ++value) {
        if (PGM_COMMON_XML_RULES::is_tag(static_cast<PGM_COMMON_XML_ENUM>(value))) {
            EXPECT_EQ(kinds.count(value), 1U) << PGM_COMMON_XML_ENUM_STRING[value];
        }
    }

    const ruroze_test::TempDir dir;
    const std::string written = dir.file("written.xml");
    ASSERT_TRUE(PGM_COMMON_XML::write_xml(written, tree.get()));
    const ELEMENT again = parse(written);
    ASSERT_NE(again, nullptr);
    // The two trees are separate objects, so they are compared by their text; an attribute,
    // content or child lost or reordered in writing shows up as a difference.
    EXPECT_EQ(describe(*again), describe(*tree));
}

TEST(XmlDescription, FieldsAndTypedListsHoldWhatTheFileSays) {
    const ELEMENT tree = parse(EVERY_ELEMENT);
    ASSERT_NE(tree, nullptr);
    auto* fbgen = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(tree.get());
    ASSERT_NE(fbgen, nullptr);
    // Sizes are asserted because the lines below index the typed lists directly.
    ASSERT_EQ(fbgen->bitstream.size(), 1U);
    ASSERT_EQ(fbgen->settings.size(), 1U);
    EXPECT_EQ(fbgen->settings[0]->attribute.hash, PGM_COMMON_XML_ENUM_SHA_384);
    // This attribute has a third state beside on and off; get_final_booloean later resolves it
    // with a fallback value.
    EXPECT_EQ(fbgen->settings[0]->attribute.gzip_vexlar_mode, PGM_XML_BOOL_TRISTATE);
    EXPECT_FALSE(fbgen->settings[0]->attribute.compression);
    EXPECT_EQ(fbgen->settings[0]->attribute.encryption_key_select, 2U);
    EXPECT_EQ(fbgen->bitstream[0]->main_section.size(), 8U);
    EXPECT_EQ(fbgen->input_file[0]->sof_file[0]->attribute.filepath, "design.sof");

    const auto* ob_val = find<PGM_COMMON_XML_FBGEN_ASSEMBLER_OB_VAL>(*tree, PGM_COMMON_XML_ENUM_OB_VAL);
    ASSERT_NE(ob_val, nullptr);
    // The length counts bytes: 0A FF 10 is 3, not the 6 digits of the text.
    EXPECT_EQ(ob_val->attribute.data.length, 3U);
    EXPECT_THAT(ob_val->attribute.data.data, ElementsAre(0x0A, 0xFF, 0x10));
    // Attributes with a fixed slot can be read by index from the raw rows, which keep the text
    // exactly as given.
    EXPECT_EQ(ob_val->attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].value, "IO|CORE");

    const auto* data = find<PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA>(*tree, PGM_COMMON_XML_ENUM_IO_CSR);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->info.size(), 1U);
    EXPECT_EQ(data->attribute.data_source.data_pattern, PGM_COMMON_XML_ENUM_FIX);
    EXPECT_EQ(data->attribute.cnoc4, PGM_XML_BOOL_TRUE);
    EXPECT_EQ(data->info[0]->attribute.xy_address.type, PGM_COMMON_XML_ENUM_IO);
    EXPECT_EQ(data->info[0]->attribute.xy_address.linear_index, 0xFFFFFFFFU);
    EXPECT_EQ(data->info[0]->attribute.salto_type, PGM_COMMON_XML_ENUM_T3100B);
    EXPECT_EQ(data->info[0]->active.size(), 2U);

    const auto* send =
        find<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>(*tree, PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION);
    ASSERT_NE(send, nullptr);
    ASSERT_EQ(send->ipc_data.size(), 2U);
    EXPECT_EQ(send->ipc_data[0]->value, 0xABCDU);
    EXPECT_EQ(send->command_header[0]->attribute.format, PGM_COMMON_XML_ENUM_WRINCINT);
    // Without a kind all children count, 7 here; with a kind only those of that kind, 2 here.
    EXPECT_EQ(send->get_child_count(), 7U);
    EXPECT_EQ(send->get_child_count(PGM_COMMON_XML_ENUM_IPC_DATA), 2U);
    // The index counts within the given kind, so 1 is the second ipc_data wherever it stands among
    // the children. With the invalid kind, as in the next check, the index runs over all children
    // in order, and the command header comes first.
    EXPECT_EQ(send->get_element(PGM_COMMON_XML_ENUM_IPC_DATA, 1), send->ipc_data[1]);
    EXPECT_EQ(send->get_element(PGM_COMMON_XML_ENUM__INVALID__, 0), send->command_header[0]);

    const auto* pins =
        find<PGM_COMMON_XML_FBGEN_ASSEMBLER_CONFIG_PIN_ACTION>(*tree, PGM_COMMON_XML_ENUM_CONFIG_PIN_ACTION);
    ASSERT_NE(pins, nullptr);
    EXPECT_EQ(pins->pin_role[0]->value, PGM_COMMON_XML_ENUM_CONF_DONE);
    EXPECT_EQ(pins->pin_state[0]->value, PGM_COMMON_XML_ENUM_ASSERT);

    const auto* comment =
        find<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMENT_ACTION>(*tree, PGM_COMMON_XML_ENUM_COMMENT_ACTION);
    ASSERT_NE(comment, nullptr);
    // Both "&" and "<" must be escaped in XML text, so this shows that the content arrives
    // decoded.
    EXPECT_EQ(comment->value, "a & b < c");
    const auto* fuse =
        find<PGM_COMMON_XML_FBGEN_ASSEMBLER_FUSE_FILTER_ACTION>(*tree, PGM_COMMON_XML_ENUM_FUSE_FILTER_ACTION);
    ASSERT_NE(fuse, nullptr);
    EXPECT_EQ(fuse->attribute.value, 0xFFFFFFFFU);
}

TEST(XmlSchema, XmllintAcceptsTheDescriptionAndBothSchemasAreEqual) {
    // A zero result needs xmllint installed and the file accepted. Its messages are discarded, so
    // run the command by hand to see why a file fails.
    const std::string command = "xmllint --noout --nonet --schema " + SCHEMA + " " + EVERY_ELEMENT + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // The two schema files must have equal contents, so a change to one has to be made in the
    // other as well.
    EXPECT_EQ(ruroze_test::read_file(SCHEMA),
              ruroze_test::read_file(std::string(RUROZE_XSD_DIR) + "/riverstone_bitstream_asm_rbf.xsd"));
    const ruroze_test::TempDir dir;
    // The counterpart of the check above: the same command must reject an unknown attribute, which
    // proves that the schema is really applied.
    const std::string bad = write_text(dir, "<fbgen><settings colour=\"red\"/></fbgen>");
    const std::string refused = "xmllint --noout --nonet --schema " + SCHEMA + " " + bad + " 2>/dev/null";
    EXPECT_NE(std::system(refused.c_str()), 0);
}

TEST(XmlDescription, BadDescriptionsAreRefusedWithFileLineAndElement) {
    const struct {
        const char* what;
        const char* body;  // placed on line 2 and after
        bool schema;
        const char* element;
        const char* reason;
    } cases[] = {
        {"malformed", "<fbgen>\n<settings hash=\"SHA_256\" hash=\"SHA_384\"/>\n</fbgen>", false, "", "redefined"},
        {"unknown element", "<fbgen>\n<bogus/>\n</fbgen>", false, "<bogus>", "unknown element"},
        {"element out of place", "<fbgen>\n<cram/>\n</fbgen>", false, "<cram>", "unknown element here"},
        {"marker is no tag",
         "<fbgen><bitstream><io_main_section>\n<if_action_end/>\n</io_main_section></bitstream></fbgen>", false,
         "<if_action_end>", "unknown element"},
        {"unknown attribute", "<fbgen>\n<settings colour=\"red\"/>\n</fbgen>", false, "<settings>", "\"colour\""},
        {"unknown attribute, schema", "<fbgen>\n<settings colour=\"red\"/>\n</fbgen>", true, "<settings>", "colour"},
        {"missing attribute", "<fbgen><bitstream>\n<cmf_section/>\n</bitstream></fbgen>", false, "<cmf_section>",
         "misses the attribute \"filepath\""},
        {"bad number", "<fbgen>\n<developer preroutes=\"12x\"/>\n</fbgen>", false, "<developer>",
         "\"12x\" is not a 32-bit"},
        {"number too big", "<fbgen>\n<developer preroutes=\"0x100000000\"/>\n</fbgen>", false, "<developer>", "32-bit"},
        {"bad choice", "<fbgen>\n<settings hash=\"MD5\"/>\n</fbgen>", false, "<settings>", "one of SHA_NONE"},
        {"choice in lower case", "<fbgen>\n<settings hash=\"sha_256\"/>\n</fbgen>", false, "<settings>", "one of"},
        {"bad bool", "<fbgen>\n<settings compression=\"yes\"/>\n</fbgen>", false, "<settings>", "ON, OFF"},
        {"odd bytes",
         "<fbgen><sblock_info name=\"a\"><dyn_val name=\"a\">\n<ob_val name=\"a\" data=\"abc\"/>\n"
         "</dyn_val></sblock_info></fbgen>",
         false, "<ob_val>", "hexadecimal"},
        {"too many",
         "<fbgen><bitstream><io_main_section>\n<config_pin_action><pin_role>NA</pin_role><pin_role>NA</pin_role>"
         "<pin_state>ASSERT</pin_state></config_pin_action>\n</io_main_section></bitstream></fbgen>",
         false, "<config_pin_action>", "has 2 <pin_role>, takes at most 1"},
        {"too few", "<fbgen><bitstream><io_main_section>\n<cnoc_delay_action/>\n</io_main_section></bitstream></fbgen>",
         false, "<cnoc_delay_action>", "at least 1"},
        {"missing text",
         "<fbgen><bitstream><io_main_section><cnoc_send_action>\n<ipc_data/>\n"
         "</cnoc_send_action></io_main_section></bitstream></fbgen>",
         false, "<ipc_data>", "misses its text"},
        {"text where none", "<fbgen>\n<settings>x</settings>\n</fbgen>", false, "<settings>", "takes no text"},
        {"unknown setting", "<fbgen>\n<settings dump_golden=\"${NOPE}\"/>\n</fbgen>", false, "<settings>", "\"NOPE\""},
        {"wrong root", "\n<settings/>", false, "<settings>", "<fbgen>"},
        {"document type", "<!DOCTYPE fbgen [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n<fbgen>&x;</fbgen>", false,
         "", "document type"},
    };
    const ruroze_test::TempDir dir;
    for (const auto& c : cases) {
        const std::string path = write_text(dir, std::string("<?xml version=\"1.0\"?>\n") + c.body);
        // Created anew for each case and before parsing, so it holds the messages of this case
        // alone.
        const ruroze_test::MessageSink sink;
        // Rows without the schema flag must be refused by the reader's own rules. The unknown
        // attribute is run both ways, so each of the two checks is shown to catch it.
        const ELEMENT tree = parse(path, c.schema ? SCHEMA : "");
        EXPECT_EQ(tree, nullptr) << c.what;
        // Exactly one message is expected, so a fault must not set off follow-up errors. The
        // assertion also guards the index below.
        ASSERT_EQ(sink.lines().size(), 1U) << c.what;
        EXPECT_EQ(sink.lines()[0].type, PGM_COMMON_MSG_TYPE_ERROR) << c.what;
        const std::string& text = sink.lines()[0].text;
        EXPECT_THAT(text, HasSubstr(path + ":3:")) << c.what;
        EXPECT_THAT(text, HasSubstr(c.element)) << c.what;
        EXPECT_THAT(text, HasSubstr(c.reason)) << c.what;
    }
}

TEST(XmlDescription, ConditionsSelectElements) {
    const ruroze_test::TempDir dir;
    // An element stays if one of its continue names is active and none of its skip names is; a
    // missing attribute sets no condition. Names are separated by "|", compared with their case,
    // and stripped of blanks and empty entries, so " | PR |" means PR while "full" never matches
    // FULL. An element that is dropped takes its children with it.
    const std::string path = write_text(dir, R"(<fbgen><bitstream><io_main_section>
        <comment_action __if_continue__="FULL" __if_skip__="CVP_CAPABLE">full</comment_action>
        <comment_action __if_continue__="CVP_CAPABLE" __if_skip__="PERIPH|FPGA_FIRST">full_cvp</comment_action>
        <if_action condition="x" __if_continue__="FULL">
          <comment_action __if_continue__="FPGA_FIRST">full_fpga_first_cvp</comment_action>
        </if_action>
        <comment_action __if_continue__="PERIPH" __if_skip__="CVP_CAPABLE">periph</comment_action>
        <comment_action __if_continue__="CVP_CAPABLE" __if_skip__="FULL">periph_cvp</comment_action>
        <comment_action __if_continue__="FPGA_FIRST" __if_skip__="FULL">fpga_first</comment_action>
        <comment_action __if_continue__=" | PR |">pr</comment_action>
        <comment_action __if_skip__="SKIP_SOF">not_skip_sof</comment_action>
        <comment_action __if_continue__="full">lower_case</comment_action>
        <comment_action>always</comment_action>
    </io_main_section></bitstream></fbgen>)");
    // With FULL|CVP_CAPABLE, "full" is skipped because of CVP_CAPABLE and "full_cvp" stays. Adding
    // FPGA_FIRST skips "full_cvp" too and lets the nested comment through. With FPGA_FIRST alone
    // the nested comment's own condition holds, but its parent needs FULL, so it is lost with the
    // parent.
    const struct {
        const char* continue_text;
        const char* skip_names;
        std::vector<std::string> kept;
    } cases[] = {
        {"FULL", "", {"full", "not_skip_sof", "always"}},
        {"FULL|CVP_CAPABLE", "", {"full_cvp", "not_skip_sof", "always"}},
        {"FULL|FPGA_FIRST|CVP_CAPABLE", "", {"full_fpga_first_cvp", "not_skip_sof", "always"}},
        {"PERIPH", "", {"periph", "not_skip_sof", "always"}},
        {"PERIPH|CVP_CAPABLE", "", {"periph_cvp", "not_skip_sof", "always"}},
        {"FPGA_FIRST", "", {"fpga_first", "not_skip_sof", "always"}},
        {"PR", "SKIP_SOF", {"pr", "always"}},
        {"", "", {"not_skip_sof", "always"}},
    };
    for (const auto& c : cases) {
        // Active names go into both texts, so the same name can satisfy a continue condition and
        // trigger a skip condition. SKIP_SOF goes into the skip text only. A row without skip
        // names yields a leading "|", which must be harmless.
        const std::string skip_text = std::string(c.skip_names) + "|" + c.continue_text;
        const ELEMENT tree = parse(path, SCHEMA, c.continue_text, skip_text);
        ASSERT_NE(tree, nullptr) << c.continue_text;
        std::vector<std::string> kept;
        std::vector<const PGM_COMMON_XML_ELEMENT*> pending = {tree.get()};
        while (!pending.empty()) {
            const PGM_COMMON_XML_ELEMENT* element = pending.front();
            pending.erase(pending.begin());
            if (element->info.sub_class_type == PGM_COMMON_XML_ENUM_COMMENT_ACTION)
                kept.push_back(element->content_info.value);
            // Putting the children at the front, ahead of the remaining siblings, visits the tree
            // in document order, so the nested comment lands where the file has it. Adding them at
            // the end would go level by level.
            pending.insert(pending.begin(), element->get_childs().begin(), element->get_childs().end());
        }
        EXPECT_THAT(kept, ElementsAreArray(c.kept)) << c.continue_text;
    }

    // This overwrites the description used above, which is no longer needed.
    const std::string dropped_root = write_text(dir, "<?xml version=\"1.0\"?>\n<fbgen __if_continue__=\"PR\"/>");
    const ruroze_test::MessageSink sink;
    // Dropping the root leaves nothing to return, so it is reported as an error instead of giving
    // an empty tree.
    EXPECT_EQ(parse(dropped_root, SCHEMA, "FULL", "FULL"), nullptr);
    EXPECT_THAT(sink.texts(), ElementsAre(HasSubstr("excluded by its conditions")));
}

TEST(XmlDescription, SettingsAreSubstitutedOnceAfterParsing) {
    const ruroze_test::TempDir dir;
    const std::string path =
        write_text(dir, R"(<fbgen __if_skip__="${A}"><input_file><sof_file label="${A}-${B}" filepath="${PATH}"/>
        </input_file><bitstream><cmf_section filepath="${B}x${" /></bitstream></fbgen>)");
    // Empty entries are ignored, the first "=" ends the name so that B is "2=3", and the first A
    // wins over the later one.
    const ELEMENT tree = parse(path, SCHEMA, "", "", "|A=one|PATH=a&b<${A}>||B=2=3|A=ignored");
    ASSERT_NE(tree, nullptr);
    auto* fbgen = dynamic_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(tree.get());
    EXPECT_EQ(fbgen->input_file[0]->sof_file[0]->attribute.label, "one-2=3");
    // The value brings its own "&", "<" and "${A}". They survive because substitution works on the
    // parsed attribute, not on the XML text, and runs only once.
    EXPECT_EQ(fbgen->input_file[0]->sof_file[0]->attribute.filepath, "a&b<${A}>");
    // An opening "${" without an end is kept as plain text.
    EXPECT_EQ(fbgen->bitstream[0]->cmf_section[0]->attribute.filepath, "2=3x${");
    // Condition attributes are not substituted, so this one keeps its raw text.
    EXPECT_EQ(tree->attribute_info[PGM_COMMON_XML_ELEMENT::IF_SKIP].value, "${A}");

    const ruroze_test::MessageSink sink;
    // The same file parsed a moment ago; a single entry without "=" is enough to refuse it.
    EXPECT_EQ(parse(path, SCHEMA, "", "", "A=1|B"), nullptr);
    EXPECT_THAT(sink.texts(), ElementsAre(HasSubstr("\"B\" has no \"=\"")));
}

TEST(XmlElement, MadeInCodeHoldsDefaultsAndWritesMarkGiven) {
    PGM_COMMON_XML_FBGEN_ASSEMBLER_SETTINGS settings(PGM_COMMON_XML_ENUM_SETTINGS);
    EXPECT_EQ(settings.attribute.hash, PGM_COMMON_XML_ENUM_SHA_256);
    EXPECT_EQ(settings.attribute.encryption_update_ratio, 128U);
    EXPECT_EQ(settings.attribute.dump_golden, "OFF");
    // The field already holds its default, yet the attribute does not count as given. Value and
    // mark are separate, and the checks below follow both.
    EXPECT_TRUE(settings.is_attribute_empty("hash"));
    EXPECT_EQ(settings.attribute_info.size(), 21U);
    EXPECT_EQ(settings.get_attribute_index("dump_golden"), 3);

    settings.write_attribute_string("swizzle_sof", "BA_ON");
    EXPECT_EQ(settings.attribute.swizzle_sof, PGM_COMMON_XML_ENUM_BA_ON);
    EXPECT_FALSE(settings.is_attribute_empty("swizzle_sof"));
    // Writing no text takes the attribute back: the field returns to its default, ON, and the mark
    // is cleared.
    settings.write_attribute_string("swizzle_sof", "");
    EXPECT_EQ(settings.attribute.swizzle_sof, PGM_COMMON_XML_ENUM_ON);
    EXPECT_TRUE(settings.is_attribute_empty("swizzle_sof"));
    settings.write_attribute_string("encryption_update_ratio", "0x1F");
    EXPECT_EQ(settings.attribute.encryption_update_ratio, 31U);
    settings.write_attribute_value("compression", 0);
    EXPECT_FALSE(settings.attribute.compression);
    settings.write_attribute_string("interleave", "OFF");
    EXPECT_FALSE(settings.attribute.interleave);
    settings.write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM_OFF);
    EXPECT_EQ(settings.attribute.two_d_compression, PGM_COMMON_XML_ENUM_OFF);
    // For a choice, the invalid value does the same: back to the default, and no longer given.
    settings.write_attribute_enum("two_d_compression", PGM_COMMON_XML_ENUM__INVALID__);
    EXPECT_EQ(settings.attribute.two_d_compression, PGM_COMMON_XML_ENUM_ON);
    EXPECT_TRUE(settings.is_attribute_empty("two_d_compression"));
    // A field assigned directly marks nothing, and a second init_check keeps it.
    settings.attribute.interleave = true;
    // OFF was written to interleave further up, so a check that read the given texts again would
    // turn the field back to false.
    settings.init_check();
    EXPECT_TRUE(settings.attribute.interleave);

    // Entries go by attribute index: 2 is the hidden slot, 3 is dump_golden and 6 is hash. The
    // list may be shorter than the 21 attributes, and those without a text stay not given.
    PGM_COMMON_XML::overwrite_attribute_string(&settings, {"", "", "IO", "ON", "", "", "SHA_384"});
    EXPECT_EQ(settings.attribute_info[PGM_COMMON_XML_ELEMENT::HIDDEN].value, "IO");
    EXPECT_EQ(settings.attribute.dump_golden, "ON");
    EXPECT_EQ(settings.attribute.hash, PGM_COMMON_XML_ENUM_SHA_384);
    EXPECT_TRUE(settings.is_attribute_empty("dummy_s4"));

    // The second argument counts only for the third state; a definite value ignores it.
    EXPECT_TRUE(PGM_COMMON_XML::get_final_booloean(PGM_XML_BOOL_TRISTATE, true));
    EXPECT_FALSE(PGM_COMMON_XML::get_final_booloean(PGM_XML_BOOL_FALSE, true));
    EXPECT_TRUE(PGM_COMMON_XML::get_final_booloean(PGM_XML_BOOL_TRUE, false));

    // Each call is wrapped in a function so that error_of can run it and hand back the error text.
    // The lambdas that capture by reference work on the settings object above.
    const struct {
        const char* what;
        std::function<void()> call;
        const char* text;
    } faults[] = {
        {"unknown name", [&] { settings.write_attribute_string("colour", "red"); }, "no attribute \"colour\""},
        {"unfit text", [&] { settings.write_attribute_string("encryption_update_ratio", "ON"); }, "32-bit"},
        {"unfit number", [&] { settings.write_attribute_value("compression", 2); }, "does not fit"},
        {"bytes from a number",
         [] { PGM_COMMON_XML_FBGEN_ASSEMBLER_OB_VAL(PGM_COMMON_XML_ENUM_OB_VAL).write_attribute_value("data", 1); },
         "does not fit"},
        {"kind of another class", [] { PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA data(PGM_COMMON_XML_ENUM_INFO); }, "kind"},
        {"class 0",
         [] {
             // Each of the three base constructor rows breaks one argument and keeps the others
             // acceptable: here the kind, then content type 11, then exist rule 3. This ties each
             // message to its own check.
             PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM__INVALID__, PGM_COMMON_XML_ENUM__INVALID__, 0, 2, "", "",
                                    nullptr);
         },
         "outside the vocabulary"},
        {"type 11",
         [] { PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM_NOP, PGM_COMMON_XML_ENUM_NOP, 11, 2, "", "", nullptr); },
         "content type 11"},
        {"exist 3",
         [] { PGM_COMMON_XML_ELEMENT(PGM_COMMON_XML_ENUM_NOP, PGM_COMMON_XML_ENUM_NOP, 0, 3, "", "", nullptr); },
         "exist rule 3"},
    };
    for (const auto& fault : faults)
        EXPECT_THAT(ruroze_test::error_of(fault.call), HasSubstr(fault.text)) << fault.what;
}

TEST(XmlElement, BaseBuiltLeafTakesItsDefaultAtInitCheck) {
    // The element writes through this pointer, so the variable is declared first and outlives it.
    // Starting at 7 proves that init_check really stores the default 0.
    uint32_t content = 7;
    PGM_COMMON_XML_ELEMENT version(PGM_COMMON_XML_ENUM_FIRMWARE_VERSION, PGM_COMMON_XML_ENUM_FIRMWARE_VERSION, 4, 0,
                                   "0", "", &content);
    version.init_check();
    EXPECT_EQ(content, 0U);
    version.write_value(0x12);
    EXPECT_EQ(content, 0x12U);
    // The stored text is decimal whatever the notation in code: 0x12 is written as "18".
    EXPECT_EQ(version.content_info.value, "18");
}

TEST(XmlElement, ChildrenLiveInTheOrderedAndTheTypedList) {
    PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA data(PGM_COMMON_XML_ENUM_CRAM);
    auto* first = new PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO(PGM_COMMON_XML_ENUM_INFO);
    auto* second = new PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO(PGM_COMMON_XML_ENUM_INFO);
    auto* flush = new PGM_COMMON_XML_FBGEN_ASSEMBLER_FLUSH(PGM_COMMON_XML_ENUM_FLUSH);
    // Adding hands the child over to the parent. A null second argument appends, while an existing
    // child as second argument puts the new one before it.
    data.add_child(second, nullptr);
    data.add_child(flush, nullptr);
    data.add_child(first, second);
    // Added as second, flush, then first before second, the ordered list reads first, second,
    // flush. The typed list holds only the info elements but keeps the same relative order, even
    // though first came last.
    EXPECT_THAT(data.get_childs(), ElementsAre(first, second, flush));
    EXPECT_THAT(data.info, ElementsAre(first, second));

    // With false the child is only detached, so the test has to own it from here on. With true, as
    // for flush below, the parent deletes it and the pointer must not be used again.
    data.remove_child(first, false);
    const std::unique_ptr<PGM_COMMON_XML_ELEMENT> owned(first);
    EXPECT_THAT(data.info, ElementsAre(second));
    data.remove_child(flush, true);
    EXPECT_THAT(data.get_childs(), ElementsAre(second));

    // A copy, taken before ungrouping empties the typed list. The child itself stays alive through
    // this, so set_childs can take it back and sort it into the typed list again.
    std::vector<PGM_COMMON_XML_ELEMENT*> taken = data.get_childs();
    data.ungroup_all_child();
    EXPECT_TRUE(data.info.empty());
    data.set_childs(taken);
    EXPECT_THAT(data.info, ElementsAre(second));
    EXPECT_EQ(data.get_child_count(PGM_COMMON_XML_ENUM_INFO), 1U);
    // The class has its own list named info, which hides the member of the base, so the base must
    // be named to reach the kind. The element was made as CRAM, and the rules map that kind to the
    // data class.
    EXPECT_EQ(PGM_COMMON_XML_RULES::class_of_kind(data.PGM_COMMON_XML_ELEMENT::info.sub_class_type),
              PGM_COMMON_XML_ENUM_DATA);
}
