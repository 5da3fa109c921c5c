// The shipped family descriptions against every bitstream that can be asked for: each gives the sections
// that its condition promises, and the independent decoder finds in them exactly the design's sectors,
// each once, with the design's bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "h/pgm_common_xml_fbgen_assembler.h"
#include "host/xml/pgm_common_xml.h"
#include "interface/interface_fixture.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/stream_decoder.h"

namespace {

using BYTES = std::vector<unsigned char>;
using ruroze_test::bytes_of;
using ruroze_test::READER_HANDLE;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A sector's data wherever it lies: the section that carries it, its place and its bytes.
using LOADED = std::tuple<std::string, uint32_t, uint32_t, BYTES>;

// What a family's description does with a design: the section that carries the data of each CNT, and
// which sectors it loads. A family's test hands its shape and sample devices to expect_every_condition.
struct FAMILY_SHAPE {
    const char* family_pcf;
    std::map<std::string, std::string> section_of_cnt;  // SOF CNT name to section type
    // Which of a design's sectors its description loads (the CNTs above, and these extra rules).
    bool (*loads)(const RUROZE_SOF_DATA& data, const RUROZE_SOF_DEVICE_INFO& info);
};

// The first family's description loads every CNT of the design but the UIB's on parts without one,
// and the transceiver-tile CNT only where a tile is placed.
bool tolven_loads(const RUROZE_SOF_DATA& data, const RUROZE_SOF_DEVICE_INFO& info) {
    const auto& variant = info.basic_info.family_variant;
    if (data.cnt_name == "uib") return std::find(variant.begin(), variant.end(), "PART_HAS_UIB") != variant.end();
    if (data.cnt_name == "hssi") return !data.salto_type.empty() && data.salto_type != "N/A";
    return true;
}

const FAMILY_SHAPE TOLVEN = {
    "tolven_family",
    {{"core", "CORE"}, {"io", "IO"}, {"aib", "IO"}, {"hssi", "IO"}, {"dib", "IO"}, {"uib", "IO"}},
    tolven_loads,
};

// The sections of each condition, for a design without and with a hard processor.
struct CONDITION_ROW {
    const char* condition;
    bool cvp;  // the condition needs a CvP-capable design
    std::vector<std::string> sections, with_hps;
    const char* elsewhere = nullptr;  // a condition that the family description does not serve: who does
};
const CONDITION_ROW CONDITIONS[] = {
    {"PR", false, {}, {}, "the family's PR description, for a PMSF design (PrBitstream.*)"},
    {"FULL", false, {"IO", "CORE"}, {"IO", "CORE", "HPS"}},
    {"FULL|CVP_CAPABLE", true, {"IO", "CORE"}, {"IO", "CORE", "HPS"}},
    {"FULL|FPGA_FIRST|CVP_CAPABLE", true, {"IO", "CORE"}, {"IO", "CORE", "HPS"}},
    {"PERIPH", false, {"IO"}, {"IO", "HPS"}},
    {"PERIPH|CVP_CAPABLE", true, {"IO"}, {"IO", "HPS"}},
    {"HPS_FIRST_HPS_PHASE", false, {"IO"}, {"IO", "HPS"}},
    {"HPS_FIRST_FPGA_PHASE", false, {"CORE"}, {"CORE"}},
    {"FPGA_FIRST", false, {"IO", "CORE"}, {"IO", "CORE", "HPS"}},
};

struct DEVICE_ROW {
    const char* device;
    const char* part;  // empty: the device's first
    bool hps;
};

// What a design puts where, read from the design itself through the library's own reader.
struct DESIGN_CONTENT {
    std::multiset<LOADED> sectors;  // the sectors that the description loads
    BYTES bootloader, handoff;
    uint32_t bootloader_address = 0;
};

DESIGN_CONTENT content_of(void* handle, const FAMILY_SHAPE& family, const std::vector<std::string>& sections) {
    auto* reader = static_cast<RUROZE_SOF_READER*>(handle);
    const RUROZE_SOF_DEVICE_INFO& info = *reader->get_device_info();
    DESIGN_CONTENT content;
    for (const RUROZE_SOF_DATA* d : reader->datas()) {
        const auto section = family.section_of_cnt.find(d->cnt_name);
        if (section == family.section_of_cnt.end() || !family.loads(*d, info)) continue;
        if (std::find(sections.begin(), sections.end(), section->second) == sections.end()) continue;
        content.sectors.insert({section->second, d->x, d->y, BYTES(d->data.data(), d->data.data() + d->size)});
    }
    if (!reader->get_bootloader()->empty()) {
        const PGM_RUROZE_BOOTLOADER& loader = *reader->get_bootloader()->front();
        content.bootloader.assign(loader.data, loader.data + loader.size);
        content.bootloader_address = loader.address;
        uint32_t size = 0;
        const unsigned char* handoff = reader->get_hps_handoff_data(size);
        content.handoff.assign(handoff, handoff + size);
    }
    return content;
}

// Decodes a bitstream and compares it with what the design holds: the sections in order, every sector
// once with the design's bytes, and the HPS data at the design's addresses.
void expect_design_in(const BYTES& rbf, const std::vector<std::string>& sections, const DESIGN_CONTENT& design) {
    std::vector<ruroze_test::DECODED_SECTION> decoded;
    ASSERT_EQ(ruroze_test::error_of([&] { decoded = ruroze_test::decode_bitstream(rbf); }), "");
    std::vector<std::string> types;
    std::multiset<LOADED> sectors;
    for (const auto& section : decoded) {
        types.push_back(section.type);
        for (const ruroze_test::DECODED_SECTOR* sector : ruroze_test::sectors_of(section))
            sectors.insert({section.type, sector->x, sector->y, ruroze_test::apply_sector(*sector, {})});
        // The periphery loads the IO managers' firmware.
        EXPECT_EQ(section.firmware_blocks > 0, section.type == "IO") << section.type;
        if (section.type != "HPS") {
            EXPECT_TRUE(section.hps.empty()) << section.type;
            continue;
        }
        ASSERT_EQ(section.hps.size(), 1u);
        const auto& download = section.hps.front();
        ASSERT_EQ(download.ranges.size(), 2u);
        EXPECT_EQ(download.ranges[0].first, design.bootloader_address);
        BYTES expected = design.bootloader;
        expected.insert(expected.end(), design.handoff.begin(), design.handoff.end());
        EXPECT_EQ(download.data, expected);
    }
    EXPECT_THAT(types, ElementsAreArray(sections));
    EXPECT_EQ(sectors.size(), design.sectors.size());
    EXPECT_TRUE(sectors == design.sectors) << "the decoded sectors differ from the design's";
}

class FamilyConditions : public ruroze_test::InterfaceTest {
protected:
    std::string make_design(const DEVICE_ROW& device, bool cvp, const std::string& name) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = device.device;
        request.part = device.part;
        request.hps = device.hps;
        request.cvp = cvp;
        return design(request, name);
    }
    BYTES create(const std::string& sof, void* reader, const FAMILY_SHAPE& family, const char* condition) {
        RUROZE_SOF_DEVICE_INFO info;
        auto* r = static_cast<RUROZE_SOF_READER*>(reader);
        const auto& basic = r->get_device_info()->basic_info;
        auto records =
            RUROZE_MGR::create_bitstream(r->get_device_info()->metadata_info.device_name, basic.device_pcf,
                                         family.family_pcf, sof, "", true, 0, 0, condition, &info, reader, 1, m_msgs);
        keep(records);
        EXPECT_EQ(info.error_info.msg, "");
        return bytes_of(records);
    }
    // Every condition of the table on a design of each device: integrity, sections and content.
    void expect_every_condition(const FAMILY_SHAPE& family, const std::vector<DEVICE_ROW>& devices);
};

void FamilyConditions::expect_every_condition(const FAMILY_SHAPE& family, const std::vector<DEVICE_ROW>& devices) {
    const auto conditions = ruroze_test::rows_of_every_condition(CONDITIONS);
    for (const auto& device : devices) {
        for (const CONDITION_ROW* condition : conditions) {
            const CONDITION_ROW& row = *condition;
            if (row.elsewhere != nullptr) continue;
            SCOPED_TRACE(std::string(device.device) + (device.hps ? " with HPS " : " ") + row.condition);
            const std::string sof = make_design(device, row.cvp, "design.sof");
            const READER_HANDLE reader(open(sof));
            ASSERT_NE(reader.reader, nullptr);
            const auto& sections = device.hps ? row.with_hps : row.sections;
            const BYTES bytes = create(sof, reader.reader, family, row.condition);
            ASSERT_FALSE(bytes.empty());
            EXPECT_THAT(integrity_as_made_and_laid_out(bytes), Each(""));
            expect_design_in(bytes, sections, content_of(reader.reader, family, sections));
            expect_intact_without_cmf(family.family_pcf, bytes,
                                      [&] { return create(sof, reader.reader, family, row.condition); });
        }
    }
}

TEST_F(FamilyConditions, TolvenDescriptionServesEveryCondition) {
    expect_every_condition(TOLVEN, {
                                       {"kx5", "", false},         // an SDM of the LITE kind
                                       {"kx1", "", false},         // an SDM of the FULL kind, a UIB of the ASIC kind
                                       {"kx7", "", false},         // large, no transceiver tiles
                                       {"kx5", "TV5X040S", true},  // with a hard processor
                                   });
}

// Without a CvP digest in the design a CvP-capable bitstream cannot be made: the IO section must carry
// the digest of the core that it leaves to PCIe.
TEST_F(FamilyConditions, CvpConditionsNeedACvpDesign) {
    const std::string sof = make_design({"kx5", "", false}, false, "design.sof");
    const READER_HANDLE reader(open(sof));
    for (const char* condition : {"FULL|CVP_CAPABLE", "PERIPH|CVP_CAPABLE", "FULL|FPGA_FIRST|CVP_CAPABLE"}) {
        EXPECT_THAT(ruroze_test::error_of([&] { create(sof, reader.reader, TOLVEN, condition); }),
                    HasSubstr("has_cvp_hash()"))
            << condition;
    }
}

void visit(const PGM_COMMON_XML_ELEMENT& element, const std::function<void(const PGM_COMMON_XML_ELEMENT&)>& f) {
    f(element);
    for (const PGM_COMMON_XML_ELEMENT* child : element.get_childs()) visit(*child, f);
}

std::string attribute(const PGM_COMMON_XML_ELEMENT& element, const std::string& name) {
    const int32_t i = element.get_attribute_index(name);
    return i < 0 ? std::string() : element.attribute_info[size_t(i)].value;
}

// The expanded description that the debug switch asks for is well formed and shows what the templates
// became: data elements that list the design's sectors, one parameter table a manager, the firmware
// loads with their filters, the option-bit writes; no template is left.
TEST_F(FamilyConditions, ExpandedDescriptionListsTheCreatedElements) {
    HOST_SETTINGS::set("config", "RUROZE_DEBUG_FEATURE", "2");
    const std::string sof = make_design({"kx5", "", false}, false, "design.sof");
    const READER_HANDLE reader(open(sof));
    ASSERT_FALSE(create(sof, reader.reader, TOLVEN, "FULL").empty());
    const std::unique_ptr<PGM_COMMON_XML_ELEMENT> root(
        PGM_COMMON_XML::parse_xml(0, m_dir.file("design.auto.xml"), "", false, "", "", ""));
    ASSERT_NE(root, nullptr);

    using PLACES = std::multiset<std::pair<uint32_t, uint32_t>>;
    std::map<std::string, PLACES> listed;  // by tag
    std::map<PGM_COMMON_XML_ENUM, int> counts;
    visit(*root, [&](const PGM_COMMON_XML_ELEMENT& e) {
        ++counts[e.info.sub_class_type];
        if (e.info.class_type != PGM_COMMON_XML_ENUM_DATA) return;
        EXPECT_FALSE(e.get_childs().empty()) << "a template left at line " << e.line;
        for (const PGM_COMMON_XML_ELEMENT* info : e.get_childs())
            listed[PGM_COMMON_XML_ENUM_STRING.at(e.info.sub_class_type)].insert(
                {std::stoul(attribute(*info, "x")), std::stoul(attribute(*info, "y"))});
    });
    std::map<std::string, PLACES> design;
    const std::map<std::pair<std::string, std::string>, std::string> tags = {
        {{"core", "cram"}, "CRAM"},     {{"core", "hipi"}, "CRAM_HIPI"}, {{"core", "eram"}, "ERAM"},
        {{"io", "cff"}, "IO_CSR"},      {{"uib", "cff"}, "UIB_CSR"},     {{"dib", "beadbus"}, "DIB_BBUS"},
        {{"hssi", "cff"}, "SALTO_CSR"}, {{"aib", "cff"}, "AIB_CSR"},
    };
    auto* r = static_cast<RUROZE_SOF_READER*>(reader.reader);
    for (const RUROZE_SOF_DATA* d : r->datas()) {
        const auto tag = tags.find({d->cnt_name, d->data_name});
        if (tag != tags.end() && tolven_loads(*d, *r->get_device_info())) design[tag->second].insert({d->x, d->y});
    }
    EXPECT_EQ(listed, design);
    for (const auto kind :
         {PGM_COMMON_XML_ENUM_OPTION_BITS, PGM_COMMON_XML_ENUM_IOSSM_FIRMWARE, PGM_COMMON_XML_ENUM_SALTO_FIRMWARE,
          PGM_COMMON_XML_ENUM_GPO_SETUP, PGM_COMMON_XML_ENUM_AIB_IGNORE_SALTO_FWD_DATA}) {
        EXPECT_EQ(counts[kind], 0) << PGM_COMMON_XML_ENUM_STRING.at(kind);
    }
    // Two IO managers, one UIB pair, one DIB; each IO manager's calibration load has its filter.
    EXPECT_EQ(counts[PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE], 2);
    EXPECT_EQ(counts[PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE], 2);
    EXPECT_EQ(counts[PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE], 1);
    EXPECT_GE(counts[PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION], 3);
    EXPECT_GE(counts[PGM_COMMON_XML_ENUM_FIRMWARE], 4);
    // One SEU write a core sector with configuration RAM.
    EXPECT_GE(counts[PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION], int(design["CRAM"].size()));
}

}  // namespace
