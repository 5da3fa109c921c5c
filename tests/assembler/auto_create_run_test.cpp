/*
 * Runs the assembler over one sample design, first with template elements that name no sectors and
 * then with the sectors written out, and expects the same bitstream bytes. The description is
 * built as text, written to disk, and turned into records by the family's run, whose bytes are
 * then compared.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/sample_design_run.h"
#include "host/settings/host_settings.h"
#include "pgm/ruroze/families/family_classes.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/support.h"

namespace {

using ::testing::IsEmpty;

// A kx5 description whose core section holds the given children.
std::string description(const std::string& core) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<fbgen>
  <settings hash="SHA_256"/>
  <input_file><sof_file label="design" filepath="${RUROZE_XML_DESIGN_FILE}"/></input_file>
  <bitstream>
    <cmf_section source="PROD" filepath="main" include_in_bitstream="OFF"/>
    <fpga_main_section><main_descriptor/>)" +
           core + R"(</fpga_main_section>
  </bitstream>
</fbgen>
)";
}

std::string listed(const char* kind, const std::vector<const char*>& groups) {
    std::string text;
    // Each entry becomes an element of its own, so the split into groups and their order are part
    // of what is compared.
    for (const char* group : groups)
        text += std::string("<") + kind + " sof_label=\"design\">" + group + "</" + kind + ">";
    return text;
}

class AutoCreateRun : public ruroze_test::SampleDesignRun {
protected:
    // The bytes of the bitstream that the description gives.
    std::vector<unsigned char> run(const std::string& text) {
        // The counter gives each run its own name, design0.xml, then design1.xml, so no run
        // overwrites an earlier description.
        const std::string xml = write_description(text, "design" + std::to_string(m_runs++) + ".xml");
        RUROZE_TOLVEN_ARG argument = arguments(xml, m_dir.file("unused.rbf"));
        std::unique_ptr<RUROZE_FAMILY_VAR1> family = assembler(argument);
        std::vector<RUROZE_DATA> records;
        family->run(&records, nullptr, false);
        return take_bytes(records);
    }

    int m_runs = 0;
};

// Templates give the bitstream of the sectors written out in the family's groups.
TEST_F(AutoCreateRun, TemplatesBuildTheBitstreamOfTheirListing) {
    const std::vector<unsigned char> made =
        run(description("<cram sof_label=\"design\"/><eram sof_label=\"design\" "
                        "type=\"tjl\"/>"));
    // The seven CRAM groups and the one ERAM group stand in the order that the templates expand
    // to.
    const std::vector<unsigned char> written = run(description(
        listed("cram", {R"(<info x="0" y="0"/><info x="0" y="1"/><info x="2" y="0"/>)", R"(<info x="1" y="0"/>)",
                        R"(<info x="1" y="1"/><info x="2" y="1"/><info x="3" y="0"/>)", R"(<info x="3" y="1"/>)",
                        R"(<info x="0" y="2"/><info x="2" y="2"/>)", R"(<info x="2" y="3"/><info x="3" y="3"/>)",
                        R"(<info x="0" y="3"/><info x="3" y="2"/>)"}) +
        listed("eram", {R"(<info x="2" y="3"/><info x="3" y="3"/>)"})));
    EXPECT_THAT(made, ::testing::Not(IsEmpty()));
    EXPECT_EQ(made, written);
    // Equality alone would also hold if the sectors had no effect on the output, so a listing of
    // one CRAM sector must give other bytes.
    EXPECT_NE(made, run(description(listed("cram", {R"(<info x="0" y="0"/>)"}))));
}

}  // namespace
