#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/sof/sof_reader.h"

namespace {

using PLACES = std::set<std::pair<uint32_t, uint32_t>>;

std::string attribute(const PGM_COMMON_XML_ELEMENT& element, const std::string& name) {
    const int32_t i = element.get_attribute_index(name);
    return i < 0 ? std::string() : element.attribute_info[size_t(i)].value;
}

void visit(const PGM_COMMON_XML_ELEMENT& element, const std::function<void(const PGM_COMMON_XML_ELEMENT&)>& f) {
    f(element);
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) visit(*child, f);
}

// The places that the description's data elements of a kind name.
PLACES listed(const PGM_COMMON_XML_ELEMENT& root, PGM_COMMON_XML_ENUM kind) {
    PLACES places;
    visit(root, [&](const PGM_COMMON_XML_ELEMENT& e) {
        if (e.info.sub_class_type != kind) return;
        // One element is one group: at most two sectors, so never more than two of a direction.
        EXPECT_LE(e.get_childs().size(), 2u) << "line " << e.line;
        for (const PGM_COMMON_XML_ELEMENT* info : e.get_childs())
            places.insert({std::stoul(attribute(*info, "x")), std::stoul(attribute(*info, "y"))});
    });
    return places;
}

class SampleDescriptions : public ruroze_test::InterfaceTest {};

// Each shipped description passes its schema, keeps the defaults that the analyser insists on, gives
// every command-network send its node kind, and lists exactly the core sectors that the device's
// designs carry data for.
TEST_F(SampleDescriptions, ValidateAndListTheDesignsSectors) {
    for (const std::string device : {"kx5", "kx1", "kx7"}) {
        const std::string xml = std::string(RUROZE_PROGRAMMER_DIR) + "/xml/" + device + ".xml";
        const std::string settings = "RUROZE_XML_DESIGN_FILE=design.sof|RUROZE_DEVICE_PCF=" + device;
        const std::unique_ptr<PGM_COMMON_XML_ELEMENT> root(PGM_COMMON_XML::parse_xml(
            0, xml, std::string(RUROZE_XSD_DIR) + "/tolven_bitstream_asm_rbf.xsd", false, "FULL", "", settings));
        ASSERT_NE(root, nullptr) << device;
        int sends = 0;
        visit(*root, [&](const PGM_COMMON_XML_ELEMENT& e) {
            const auto kind = e.info.sub_class_type;
            EXPECT_NE(kind, PGM_COMMON_XML_ENUM_DEVELOPER) << device;
            if (kind == PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION) {
                ++sends;
                EXPECT_NE(attribute(e, "type"), "") << device << " line " << e.line;
            }
            if (kind == PGM_COMMON_XML_ENUM_MAIN_DESCRIPTOR) {
                EXPECT_EQ(attribute(e, "signature"), "") << device;
            }
            if (kind == PGM_COMMON_XML_ENUM_SETTINGS || e.info.class_type == PGM_COMMON_XML_ENUM_MAIN_SECTION) {
                EXPECT_THAT(attribute(e, "hash"), ::testing::AnyOf("", "SHA_256", "SHA_384")) << device;
            }
        });
        EXPECT_GT(sends, 0) << device;

        PLACES cram, eram;
        RUROZE_SOF_READER reader(design(device), "", "", false, false, 3, false, RUROZE_SOF_ERROR_HANDLE_FATAL,
                                 nullptr);
        for (const RUROZE_SOF_DATA* data : reader.datas()) {
            if (data->cnt_name == "core" && data->data_name == "cram") cram.insert({data->x, data->y});
            if (data->cnt_name == "core" && data->data_name == "eram") eram.insert({data->x, data->y});
        }
        EXPECT_EQ(listed(*root, PGM_COMMON_XML_ENUM_CRAM), cram) << device;
        EXPECT_EQ(listed(*root, PGM_COMMON_XML_ENUM_ERAM), eram) << device;
    }
}

}  // namespace
