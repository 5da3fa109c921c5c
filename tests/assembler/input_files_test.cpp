/*
 * Checks how the assembler takes its input files from a parsed description. Control runs in a
 * fixed order: the precheck validates the top level and remembers the input element, the set-up
 * opens or registers the inputs in a SOF manager, and get_sof then finds a reader by label. The
 * tests also cover a reader supplied by the host, restarting, and malformed inputs. The assembler
 * keeps raw pointers into the description and to the host's reader, so both have to outlive its
 * use of them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "host/xml/pgm_common_xml.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::TempDir;
using ::testing::HasSubstr;

namespace {

using DESCRIPTION = std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN>;

class InputFiles : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        m_argument.device_pcf = "kx5";
        m_argument.xml_file = m_dir.file("kx5.xml");
        // The two files come from different seeds, so that they are separate designs. A failed
        // write ends the set-up at once, since the tests open these files by name.
        for (const auto& [name, seed] : {std::pair{"a.sof", 1u}, {"b.sof", 2u}}) {
            ruroze_samples::DESIGN_REQUEST request;
            request.device = "kx5";
            request.seed = seed;
            const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
            ASSERT_EQ(ruroze_samples::write_sample_design(*sectors, m_dir.file(name)), "");
        }
    }
    // A description from the body of its root element.
    DESCRIPTION description(const std::string& body) {
        const std::string path = m_dir.file("description.xml");
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before the parser opens it.
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<fbgen>" << body << "</fbgen>\n";
        PGM_COMMON_XML_ELEMENT* root = PGM_COMMON_XML::parse_xml(0, path, "", false, "FULL", "", "");
        EXPECT_NE(root, nullptr) << body;
        // The cast relies on the root element being fbgen, which the text written above
        // guarantees. After a failed parse the result is null, because the expectation does not
        // stop the function; the table tests assert on it before use.
        return DESCRIPTION(static_cast<PGM_COMMON_XML_FBGEN_ASSEMBLER_FBGEN*>(root));
    }
    std::string sof_file(const std::string& label, const std::string& name) const {
        return "<sof_file label=\"" + label + "\" filepath=\"" + m_dir.file(name) + "\"/>";
    }
    TempDir m_dir;
    RUROZE_TOLVEN_ARG m_argument;
};

TEST_F(InputFiles, PrechecksTheTopLevel) {
    const std::string bitstream = "<bitstream/>";
    const struct {
        const char* what;
        std::string body;
        bool is_fw;
        const char* extension;
        const char* text;  // empty: accepted
    } cases[] = {
        {"a bitstream", "<input_file/>" + bitstream, false, ".rbf", ""},
        {"an output without extension", bitstream, false, nullptr, "strcmp(output_file_extension, \".rbf\") == 0"},
        {"another extension", bitstream, false, ".sof", "strcmp(output_file_extension, \".rbf\") == 0"},
        {"two input files", "<input_file/><input_file/>" + bitstream, false, ".rbf",
         "fbgen->input_file.size() == 0 || fbgen->input_file.size() == 1"},
        {"no bitstream", "", false, ".rbf", "fbgen->fw_file.size() == 0 && fbgen->bitstream.size() == 1"},
        {"firmware in a bitstream", bitstream + "<fw_file type=\"IO\"/>", false, ".rbf",
         "fbgen->fw_file.size() == 0 && fbgen->bitstream.size() == 1"},
        {"a firmware file", "<fw_file type=\"IO\"/>", true, ".fw", ""},
        {"a firmware file with inputs", "<input_file/><fw_file type=\"IO\"/>", true, ".fw",
         "m_input_file == NULL && fbgen->bitstream.size() == 0"},
    };
    for (const auto& c : cases) {
        // A new assembler for each row, because the precheck stores state such as the input
        // element and the firmware kind, which would otherwise carry over.
        RUROZE_TOLVEN assembler(&m_argument, false, false);
        const DESCRIPTION fbgen = description(c.body);
        ASSERT_NE(fbgen, nullptr) << c.what;
        const std::string error = error_of([&] { assembler.precheck_input_file(fbgen.get(), c.is_fw, c.extension); });
        // An accepted row needs an exact comparison with the empty string. HasSubstr with an empty
        // text would match whatever error came back.
        if (*c.text == '\0')
            EXPECT_EQ(error, "") << c.what;
        else
            EXPECT_THAT(error, HasSubstr(c.text)) << c.what;
    }
    RUROZE_TOLVEN assembler(&m_argument, false, false);
    // A firmware file keeps its track's node kind for the CNOC_SEND actions; a bitstream drops it.
    const DESCRIPTION track = description("<fw_file type=\"UIB\"/>");
    assembler.precheck_input_file(track.get(), true, ".fw");
    EXPECT_EQ(assembler.m_fw_file_type, PGM_COMMON_XML_ENUM_UIB);
    // The same assembler is used again on purpose: it still holds the UIB kind from the firmware
    // file, so the last check proves that a bitstream precheck resets it.
    const DESCRIPTION cnoc = description("<settings one_cnoc_mode=\"true\"/><input_file/>" + bitstream);
    assembler.precheck_input_file(cnoc.get(), false, ".rbf");
    EXPECT_TRUE(assembler.m_one_cnoc_mode);
    EXPECT_EQ(assembler.m_input_file, cnoc->input_file.front());
    EXPECT_EQ(assembler.m_fw_file_type, PGM_COMMON_XML_ENUM__INVALID__);
}

// Without the host's reader only the first input opens during set-up and becomes the default
// reader, which goes with the manager.
TEST_F(InputFiles, OpensTheFirstInputAsTheDefaultReader) {
    RUROZE_TOLVEN assembler(&m_argument, false, false);
    const DESCRIPTION fbgen =
        description("<settings swizzle_sof=\"BA_ON\"/><input_file>" + sof_file("A", "a.sof") + sof_file("B", "b.sof") +
                    "<sof_operation label=\"X\">A ^ B</sof_operation></input_file><bitstream/>");
    assembler.precheck_input_file(fbgen.get(), false, ".rbf");
    EXPECT_THAT(error_of([&] { assembler.get_sof("A", "", false, false); }), HasSubstr("m_sof_manager != NULL"));
    assembler.setup_input_file(fbgen.get());
    ASSERT_NE(assembler.m_sof_manager, nullptr);
    EXPECT_EQ(assembler.m_swizzle_sof, PGM_COMMON_XML_ENUM_BA_ON);
    // The three entries are the two files A and B and the operation X, which is registered under
    // its label like a file.
    EXPECT_EQ(assembler.m_sof_manager->entry_count(), 3u);
    RUROZE_SOF_READER* a = assembler.get_sof("A", "", false, false);
    EXPECT_EQ(assembler.m_sof_reader, a);
    EXPECT_EQ(assembler.get_sof("", "", false, false), a);
    // A non-empty second argument is the label that counts, and the first is then ignored. With
    // both empty, as in the line before, the default reader comes back.
    EXPECT_EQ(assembler.get_sof("ignored", "B", false, false)->get_filename(), m_dir.file("b.sof"));
    EXPECT_NE(assembler.get_sof("X", "", false, false), nullptr);
    // Set up again from the description, it keeps the inputs it has.
    const auto* manager = assembler.m_sof_manager;
    EXPECT_EQ(error_of([&] { assembler.setup_input_file(fbgen.get()); }), "");
    EXPECT_EQ(assembler.m_sof_manager, manager);
    // This overload takes the swizzle mode directly and insists that no manager exists yet, while
    // the overload taking the description tolerates a second call.
    EXPECT_THAT(error_of([&] { assembler.setup_input_file(PGM_COMMON_XML_ENUM_ON); }),
                HasSubstr("m_sof_manager == NULL"));
    assembler.restart_process();
    EXPECT_EQ(assembler.m_sof_manager, nullptr);
    EXPECT_EQ(assembler.m_sof_reader, nullptr);

    RUROZE_TOLVEN bare(&m_argument, false, false);
    const DESCRIPTION none = description("<bitstream/>");
    bare.precheck_input_file(none.get(), false, ".rbf");
    bare.setup_input_file(none.get());
    EXPECT_EQ(bare.m_sof_manager, nullptr);
    // Without an input element the set-up creates no manager, so the lookup stops at the missing
    // element.
    EXPECT_THAT(error_of([&] { bare.get_sof("A", "", true, false); }), HasSubstr("m_input_file != NULL"));
}

// The host's reader serves the first input of its file, and its recorded problem stops the set-up.
TEST_F(InputFiles, AdoptsTheHostsReaderAndStopsAtItsProblem) {
    RUROZE_SOF_READER host(m_dir.file("a.sof"), "kx5", "", true, false, 3, false, RUROZE_SOF_ERROR_HANDLE_RETURN,
                           nullptr);
    const std::string body = "<input_file>" + sof_file("A", "a.sof") + sof_file("A2", "a.sof") +
                             sof_file("B", "b.sof") +
                             "<sof_operation label=\"X\">A|B</sof_operation></input_file><bitstream/>";
    {
        // The scope ends this assembler before the host's device information is changed below.
        RUROZE_TOLVEN assembler(&m_argument, false, false);
        assembler.setup_sof_reader(&host);
        const DESCRIPTION fbgen = description(body);
        assembler.precheck_input_file(fbgen.get(), false, ".rbf");
        assembler.setup_input_file(fbgen.get());
        EXPECT_EQ(assembler.get_sof("A", "", false, false), &host);
        // A2 names the same file as A, yet it gets a reader of its own: the host's reader stands
        // in for the first input alone.
        RUROZE_SOF_READER* again = assembler.get_sof("A2", "", false, false);
        EXPECT_NE(again, &host);
        EXPECT_EQ(again->get_filename(), host.get_filename());
        EXPECT_EQ(assembler.get_sof("", "", false, false), &host);
        assembler.restart_process();
        // A restart drops the manager but falls back to the host's reader, which the assembler
        // does not own; here it is a local of the test. Without a host the same pointer becomes
        // null, as the previous test checks.
        EXPECT_EQ(assembler.m_sof_reader, &host);
    }
    // Both parts end up in the message of a later lookup, reason first: "is corrupted - damaged on
    // purpose".
    host.get_device_info()->error_info.reason = "corrupted";
    host.get_device_info()->error_info.msg = "damaged on purpose";
    RUROZE_TOLVEN assembler(&m_argument, false, false);
    assembler.setup_sof_reader(&host);
    const DESCRIPTION fbgen = description(body);
    assembler.precheck_input_file(fbgen.get(), false, ".rbf");
    assembler.setup_input_file(fbgen.get());
    EXPECT_EQ(assembler.m_sof_pmsf_error.msg, "damaged on purpose");
    // Nothing after the faulty input is opened or registered.
    EXPECT_EQ(assembler.m_sof_manager->entry_count(), 1u);
    EXPECT_THAT(error_of([&] { assembler.get_sof("A", "", false, false); }),
                HasSubstr("SOF (A) file (" + m_dir.file("a.sof") + ") is corrupted - damaged on purpose"));
    // With the last argument true the lookup hands out the faulty reader instead of raising its
    // recorded problem.
    EXPECT_EQ(assembler.get_sof("A", "", false, true), &host);
}

TEST_F(InputFiles, RefusesMalformedInputs) {
    const struct {
        const char* what;
        std::string inputs;
        const char* text;
    } cases[] = {
        {"an unlabelled SOF", "<sof_file filepath=\"" + m_dir.file("a.sof") + "\"/>", "!label.empty()"},
        {"a SOF of another extension", "<sof_file label=\"A\" filepath=\"a.pof\"/>",
         "!file.empty() && PGM_COMMON::match_extension(file, {\".sof\"}) != 0"},
        {"a PMSF of another extension", "<pmsf_file filepath=\"a.sof\"/>",
         "!file.empty() && PGM_COMMON::match_extension(file, {\".pmsf\", \".dmsf\"}) != 0"},
        {"two unlabelled PMSF",
         sof_file("A", "a.sof") + "<pmsf_file filepath=\"p.pmsf\"/><pmsf_file filepath=\"q.pmsf\"/>",
         "!pmsf_label.empty()"},
        {"two writeback files",
         sof_file("A", "a.sof") + "<writeback_file>a.wbf</writeback_file><writeback_file>b.wbf</writeback_file>",
         "m_input_file->writeback_file.size() == 0 || m_input_file->writeback_file.size() == 1"},
        {"an unknown label", sof_file("A", "a.sof") + sof_file("A", "b.sof"), "Found duplicated SOF label A"},
    };
    for (const auto& c : cases) {
        RUROZE_TOLVEN assembler(&m_argument, false, false);
        // The faults sit inside the input element, so the precheck lets these descriptions through
        // and the set-up has to refuse them. The last row gives the label A to two different
        // files.
        const DESCRIPTION fbgen = description("<input_file>" + c.inputs + "</input_file><bitstream/>");
        ASSERT_NE(fbgen, nullptr) << c.what;
        assembler.precheck_input_file(fbgen.get(), false, ".rbf");
        EXPECT_THAT(error_of([&] { assembler.setup_input_file(fbgen.get()); }), HasSubstr(c.text)) << c.what;
    }
}

}  // namespace
