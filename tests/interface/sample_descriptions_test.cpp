#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"
#include "interface/interface_fixture.h"

namespace {

std::string attribute(const PGM_COMMON_XML_ELEMENT& element, const std::string& name) {
    const int32_t i = element.get_attribute_index(name);
    return i < 0 ? std::string() : element.attribute_info[size_t(i)].value;
}

void visit(const PGM_COMMON_XML_ELEMENT& element, const std::function<void(const PGM_COMMON_XML_ELEMENT&)>& f) {
    f(element);
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) visit(*child, f);
}

class SampleDescriptions : public ruroze_test::InterfaceTest {};

// The shipped description that serves each bitstream (the family's, or for PR its PR description)
// passes its schema for every device, keeps the defaults that the analyser insists on (no developer
// switches, so no action packing), gives every command-network send its node kind, and names its data
// by kind only: the sectors come from the device.
TEST_F(SampleDescriptions, ValidateForEveryDeviceAndCondition) {
    // The description that serves each condition: a PMSF design's (PR) has its own.
    const struct {
        const char* condition;
        const char* description;
    } conditions[] = {
        {"FULL", "tolven_family"},
        {"FULL|CVP_CAPABLE", "tolven_family"},
        {"FULL|FPGA_FIRST|CVP_CAPABLE", "tolven_family"},
        {"PERIPH", "tolven_family"},
        {"PERIPH|CVP_CAPABLE", "tolven_family"},
        {"PR", "tolven_family_pr"},
        {"HPS_FIRST_HPS_PHASE", "tolven_family"},
        {"HPS_FIRST_FPGA_PHASE", "tolven_family"},
        {"FPGA_FIRST", "tolven_family"},
    };
    const auto rows = ruroze_test::rows_of_every_condition(conditions);
    for (const std::string device : {"kx5", "kx1", "kx7"}) {
        for (const auto* row : rows) {
            const std::string condition = row->condition;
            const std::string xml = std::string(RUROZE_PROGRAMMER_DIR) + "/xml/" + row->description + ".xml";
            SCOPED_TRACE(device);
            SCOPED_TRACE(condition);
            // The assembler adds the device's PCF name to the words, in upper case.
            std::string words = condition;
            words += "|";
            words += device;
            std::transform(words.begin(), words.end(), words.begin(),
                           [](unsigned char c) { return char(std::toupper(c)); });
            const std::string settings = "RUROZE_XML_DESIGN_FILE=design.sof|RUROZE_DEVICE_PCF=" + device;
            const std::unique_ptr<PGM_COMMON_XML_ELEMENT> root(PGM_COMMON_XML::parse_xml(
                0, xml, std::string(RUROZE_XSD_DIR) + "/tolven_bitstream_asm_rbf.xsd", false, words, words, settings));
            ASSERT_NE(root, nullptr);
            int sections = 0;
            visit(*root, [&](const PGM_COMMON_XML_ELEMENT& e) {
                const auto kind = e.info.sub_class_type;
                EXPECT_NE(kind, PGM_COMMON_XML_ENUM_DEVELOPER);
                if (e.info.class_type == PGM_COMMON_XML_ENUM_MAIN_SECTION) ++sections;
                if (kind == PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION) {
                    EXPECT_NE(attribute(e, "type"), "") << "line " << e.line;
                }
                if (kind == PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR) {
                    EXPECT_EQ(attribute(e, "signature"), "");
                }
                if (kind == PGM_COMMON_XML_ENUM_SETTINGS || e.info.class_type == PGM_COMMON_XML_ENUM_MAIN_SECTION) {
                    EXPECT_THAT(attribute(e, "hash"), ::testing::AnyOf("", "SHA_256", "SHA_384"));
                }
                if (kind == PGM_COMMON_XML_ENUM_INFO) ADD_FAILURE() << "a sector listed at line " << e.line;
            });
            EXPECT_GT(sections, 0);
        }
    }
}

}  // namespace
