// Whole designs of the second family through the exported creation, with the shipped family
// description: every bitstream that a design can ask for, read back by the test decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "host/xml/pgm_common_xml.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/assembler/hps_reader.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/stream_decoder.h"

namespace {

using ::testing::Each;
using ::testing::ElementsAreArray;
using BYTES = std::vector<unsigned char>;
using SECTOR = std::tuple<uint32_t, uint32_t, BYTES>;  // x, y and the sector's bytes
using PLACE = std::pair<uint32_t, uint32_t>;           // x, y

using ruroze_test::bytes_of;
using ruroze_test::READER_HANDLE;
using ruroze_test::RQ6_PART;
constexpr uint32_t HANDOFF_ADDRESS = 0xFFE3F000;  // where the description puts the hand-off data

class RiverstoneFamily : public ruroze_test::InterfaceTest {
protected:
    std::string design_of(bool hps, bool cvp, uint32_t hps_ddr_bits = 0, bool gpo = false) {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "rq6";
        request.hps = hps;
        request.cvp = cvp;
        request.hps_ddr_bits = hps_ddr_bits;
        request.gpo = gpo;
        return design(request, std::string(hps ? "hps" : "plain") + (cvp ? "_cvp" : "") +
                                   (hps_ddr_bits != 0 ? "_ddr" : "") + (gpo ? "_gpo" : "") + ".sof");
    }
    BYTES create(const std::string& sof, void* reader, const std::string& condition) {
        RUROZE_SOF_DEVICE_INFO info;
        BYTES bytes = bytes_of(create_records(RQ6_PART, sof, reader, condition, &info));
        EXPECT_EQ(info.error_info.msg, "") << condition;
        return bytes;
    }
};

// Which IO banks a bitstream configures: the HPS's own (with a 64-bit memory interface, x3y1 and
// x2y1) are split from the others in the HPS-first order.
enum BANKS { ALL_BANKS, HPS_BANKS, OTHER_BANKS };

bool is_hps_bank(uint32_t x, uint32_t y) {
    return y == 1 && (x == 3 || x == 2);
}

// The design's sectors of the given CNTs, as the reader holds them; of the transceiver tiles
// ("hssi") only the places that have one.
std::vector<SECTOR> design_sectors(void* reader, const std::set<std::string>& cnts, BANKS banks = ALL_BANKS) {
    std::vector<SECTOR> sectors;
    for (const RUROZE_SOF_DATA* d : static_cast<RUROZE_SOF_READER*>(reader)->datas()) {
        if (cnts.count(d->cnt_name) == 0 || (d->cnt_name == "hssi" && d->salto_type == "N/A")) continue;
        if (d->cnt_name == "pio" && banks != ALL_BANKS && is_hps_bank(d->x, d->y) != (banks == HPS_BANKS)) continue;
        sectors.emplace_back(d->x, d->y, BYTES(d->data.data(), d->data.data() + d->size));
    }
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

std::vector<SECTOR> decoded_sectors(const ruroze_test::DECODED_SECTION& section) {
    std::vector<SECTOR> sectors;
    for (const ruroze_test::DECODED_SECTOR* sector : ruroze_test::sectors_of(section))
        sectors.emplace_back(sector->x, sector->y, ruroze_test::apply_sector(*sector, {}));
    std::sort(sectors.begin(), sectors.end());
    return sectors;
}

// Each bitstream holds the sections that its name promises, each with exactly the design's sectors
// of that section, each once; an HPS section's download inflates to the boot loader and hand-off.
// Without an HPS memory interface the first HPS-first phase leaves every IO bank to the second.
TEST_F(RiverstoneFamily, EveryConditionGivesItsSectionsWithTheDesignsSectors) {
    const std::set<std::string> periphery = {"pio", "aib", "hssi", "uib"}, first_phase = {"aib", "hssi", "uib"};
    const struct {
        const char* condition;
        bool hps, cvp;
        uint32_t hps_ddr_bits;
        std::vector<std::string> sections;
        std::set<std::string> io;  // the CNTs of the IO section's sectors
        BANKS banks;
        const char* elsewhere = nullptr;  // a condition that the family description does not serve: who does
    } cases[] = {
        {"PR", false, false, 0, {}, {}, ALL_BANKS, "the family's PR description, for a PMSF design (PrBitstream.*)"},
        {"FULL", false, false, 0, {"IO", "CORE"}, periphery, ALL_BANKS},
        {"FULL|CVP_CAPABLE", false, true, 0, {"IO", "CORE"}, periphery, ALL_BANKS},
        {"FULL|FPGA_FIRST|CVP_CAPABLE", true, true, 0, {"IO", "CORE", "HPS"}, periphery, ALL_BANKS},
        {"PERIPH", false, false, 0, {"IO"}, periphery, ALL_BANKS},
        {"PERIPH|CVP_CAPABLE", false, true, 0, {"IO"}, periphery, ALL_BANKS},
        {"HPS_FIRST_HPS_PHASE", true, false, 0, {"IO", "HPS"}, first_phase, ALL_BANKS},
        {"HPS_FIRST_FPGA_PHASE", true, false, 0, {"IO", "CORE"}, {"pio"}, ALL_BANKS},
        {"HPS_FIRST_HPS_PHASE", true, false, 64, {"IO", "HPS"}, periphery, HPS_BANKS},
        {"HPS_FIRST_FPGA_PHASE", true, false, 64, {"IO", "CORE"}, {"pio"}, OTHER_BANKS},
        {"FPGA_FIRST", true, false, 0, {"IO", "CORE", "HPS"}, periphery, ALL_BANKS},
    };
    for (const auto* row : ruroze_test::rows_of_every_condition(cases)) {
        const auto& c = *row;
        if (c.elsewhere != nullptr) continue;
        SCOPED_TRACE(std::string(c.condition) + (c.hps_ddr_bits != 0 ? " with HPS memory" : ""));
        const std::string sof = design_of(c.hps, c.cvp, c.hps_ddr_bits);
        const READER_HANDLE reader(open(sof));
        const BYTES bytes = create(sof, reader.reader, c.condition);
        ASSERT_FALSE(bytes.empty());
        EXPECT_THAT(integrity_as_made_and_laid_out(bytes), Each(""));
        expect_intact_without_cmf("riverstone_family", bytes, [&] { return create(sof, reader.reader, c.condition); });

        std::vector<ruroze_test::DECODED_SECTION> sections;
        ASSERT_EQ(ruroze_test::error_of([&] { sections = ruroze_test::decode_bitstream(bytes); }), "");
        std::vector<std::string> types;
        types.reserve(sections.size());
        for (const auto& section : sections) types.push_back(section.type);
        ASSERT_THAT(types, ElementsAreArray(c.sections));
        for (const auto& section : sections) {
            SCOPED_TRACE(section.type);
            if (section.type == "IO") {
                EXPECT_EQ(decoded_sectors(section), design_sectors(reader.reader, c.io, c.banks));
            } else if (section.type == "CORE") {
                EXPECT_EQ(decoded_sectors(section), design_sectors(reader.reader, {"core"}));
            } else {
                EXPECT_TRUE(section.groups.empty());
                ASSERT_EQ(section.hps.size(), 1u);
                BYTES expected;
                std::vector<uint32_t> starts;
                for (const PGM_RUROZE_BOOTLOADER* loader : *ruroze_reader_bootloaders(reader.reader)) {
                    starts.push_back(loader->address);
                    expected.insert(expected.end(), loader->data, loader->data + loader->size);
                }
                unsigned int size = 0;
                const unsigned char* handoff = ruroze_reader_handoff(reader.reader, size);
                starts.push_back(HANDOFF_ADDRESS);
                expected.insert(expected.end(), handoff, handoff + size);
                std::vector<uint32_t> found_starts;
                for (const auto& range : section.hps[0].ranges) found_starts.push_back(range.first);
                EXPECT_EQ(found_starts, starts);
                EXPECT_EQ(section.hps[0].data, expected);
            }
        }
    }
}

// A decoded group as text: each side's sectors in load order, "x,y" apart by blanks, the two sides
// apart by "|".
std::string group_text(const ruroze_test::DECODED_GROUP& group) {
    std::string text;
    for (int side = 0; side < 2; ++side) {
        if (side == 1) text += " |";
        for (const auto& sector : group.sides[side])
            text += " " + std::to_string(sector.x) + "," + std::to_string(sector.y);
    }
    return text.substr(1);
}

// rq6's core loads in the family's groups: up to four CNOCs of up to two sectors each, a group's
// CNOCs 0 and 2 on the first side and 1 and 3 on the second, in the order the family chose.
TEST_F(RiverstoneFamily, TheCoreLoadsInTheFamilysGroupsAndOrder) {
    const std::string sof = design_of(false, false);
    const READER_HANDLE reader(open(sof));
    const auto sections = ruroze_test::decode_bitstream(create(sof, reader.reader, "FULL"));
    ASSERT_EQ(sections.size(), 2u);
    std::vector<std::string> groups;
    groups.reserve(sections[1].groups.size());
    for (const auto& group : sections[1].groups) groups.push_back(group_text(group));
    EXPECT_THAT(groups, ElementsAreArray({
                            // CRAM
                            "0,0 0,1 2,0 2,2 | 1,0 1,1 3,0 3,2",
                            "4,0 4,1 6,0 6,1 | 5,0 5,1 2,1 3,1",
                            "0,2 5,2 4,2 | 1,2 6,2",
                            // ERAM of the sector types that have it
                            "6,0 6,1 3,1 | 2,1 4,2",
                            "6,2 |",
                            // the interconnect of the fs sectors
                            "0,0 0,1 |",
                            "5,0 5,1 |",
                            "1,0 1,1 |",
                            "4,0 4,1 |",
                            "0,2 5,2 |",
                        }));
}

// The places that the expanded description's elements of a tag name: the info children of data
// elements, or the element's own address.
std::multiset<PLACE> listed(const std::string& text, const std::string& tag) {
    std::multiset<PLACE> places;
    const std::regex data("<" + tag + R"(\b[^>]*>([\s\S]*?)</)" + tag + ">"),
        info(R"re(<info [^>]*y="(\d+)" x="(\d+)"/>)re"), table("<" + tag + R"re( [^>]*y="(\d+)" x="(\d+)"[^>]*/>)re");
    for (std::sregex_iterator e(text.begin(), text.end(), data), end; e != end; ++e) {
        const std::string body = (*e)[1];
        for (std::sregex_iterator i(body.begin(), body.end(), info); i != end; ++i)
            places.emplace(std::stoul((*i)[2]), std::stoul((*i)[1]));
    }
    for (std::sregex_iterator t(text.begin(), text.end(), table), end; t != end; ++t)
        places.emplace(std::stoul((*t)[2]), std::stoul((*t)[1]));
    return places;
}

size_t count_of(const std::string& text, const std::string& pattern) {
    const std::regex r(pattern);
    return size_t(std::distance(std::sregex_iterator(text.begin(), text.end(), r), std::sregex_iterator()));
}

// The expanded description, written beside the design when the debug feature asks for it, is valid
// and lists every element that the templates became: each sector of a data kind once, a parameter
// table and a calibration load for each IO bank, the eSRAM contents, an SEU write for each sector
// and the GPO timing of the design's one driving sector.
TEST_F(RiverstoneFamily, TheExpandedDescriptionListsWhatTheTemplatesBecame) {
    HOST_SETTINGS::set("config", "RUROZE_DEBUG_FEATURE", "2");
    const std::string sof = design_of(false, false, 0, true);
    const READER_HANDLE reader(open(sof));
    ASSERT_FALSE(create(sof, reader.reader, "FULL").empty());
    const std::string xml = m_dir.file("plain_gpo.auto.xml");
    const BYTES bytes = ruroze_test::read_file(xml);
    const std::string text(bytes.begin(), bytes.end());
    const std::unique_ptr<PGM_COMMON_XML_ELEMENT> root(PGM_COMMON_XML::parse_xml(
        0, xml, std::string(RUROZE_XSD_DIR) + "/riverstone_bitstream_asm_rbf.xsd", false, "FULL", "", ""));
    EXPECT_NE(root, nullptr);

    std::map<std::pair<std::string, std::string>, std::multiset<PLACE>> design;
    std::vector<std::string> esram;
    for (const RUROZE_SOF_DATA* d : static_cast<RUROZE_SOF_READER*>(reader.reader)->datas()) {
        if (d->cnt_name == "hssi" && d->salto_type == "N/A") continue;
        design[{d->cnt_name, d->data_name}].emplace(d->x, d->y);
        if (d->cnt_name == "esram")
            esram.push_back(
                PGM_COMMON::convert_byte_array_to_standard_hex_string(d->data.data(), d->size, true, false));
    }
    const struct {
        const char* tag;
        std::pair<std::string, std::string> sectors;
    } kinds[] = {
        {"io_csr", {"pio", "cff"}},  {"iossm_param_table", {"pio", "cff"}},
        {"aib_csr", {"aib", "cff"}}, {"salto_csr", {"hssi", "cff"}},
        {"uib_csr", {"uib", "cff"}}, {"uibssm_param_table", {"uib", "cff"}},
        {"cram", {"core", "cram"}},  {"eram", {"core", "eram"}},
    };
    for (const auto& k : kinds) EXPECT_EQ(listed(text, k.tag), design.at(k.sectors)) << k.tag;
    const size_t io_banks = design.at({"pio", "cff"}).size(), sectors = design.at({"core", "cram"}).size();
    EXPECT_EQ(count_of(text, R"(<firmware filepath="IO_FW_CALCODE_\d+")"), io_banks);
    // The GPO setup: three level changes (10, 250 and 400 microseconds) of the two outputs that take part.
    const size_t gpo = count_of(text, R"(<ipc_data>0x00001028</ipc_data>\s*<ipc_data>3</ipc_data>)");
    EXPECT_EQ(gpo, 1u);
    EXPECT_EQ(count_of(text, R"(<cnoc_send_action type="SECTOR">)"), sectors + gpo);
    ASSERT_EQ(esram.size(), 2u);
    for (const std::string& contents : esram)
        EXPECT_EQ(count_of(text, "<config_tnm_esram_action bitsize=\"128\" data=\"" + contents + "\""), 1u);
}

}  // namespace
