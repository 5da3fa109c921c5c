// From a design to a finished bitstream and back: the decoder of the test support reads every sector's
// bits out of the created blocks, whatever the compression, digest kind and packing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "host/fbgen/fbgen.h"
#include "interface/interface_fixture.h"
#include "pgm/ruroze/blocks/bitstream_format.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/sof/sof_data_struct.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "support/stream_decoder.h"

namespace {

using BYTES = std::vector<unsigned char>;
using PLACE = std::tuple<uint32_t, uint32_t, uint32_t>;  // the record's data kind, x, y

// The generator's type codes of the two data kinds that the shipped description lists.
constexpr uint32_t CRAM_TYPE = 0, ERAM_TYPE = 1;
constexpr unsigned int JTAG_ID = 0x034510DD;

uint32_t word_at(const BYTES& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

BYTES bytes_of(const std::vector<RUROZE_DATA>& records) {
    BYTES bytes;
    for (const auto& r : records) bytes.insert(bytes.end(), r.data, r.data + r.size);
    return bytes;
}

// The sectors that a description's DATA elements list, by kind.
std::vector<PLACE> listed_sectors(const std::string& text) {
    std::vector<PLACE> places;
    const std::regex element(R"(<(cram|eram) [^>]*>([\s\S]*?)</\1>)"), info(R"re(<info x="(\d+)" y="(\d+)"/>)re");
    for (std::sregex_iterator e(text.begin(), text.end(), element), end; e != end; ++e) {
        const std::string body = (*e)[2];
        const uint32_t kind = (*e)[1] == "cram" ? CRAM_TYPE : ERAM_TYPE;
        for (std::sregex_iterator i(body.begin(), body.end(), info); i != end; ++i)
            places.emplace_back(kind, std::stoul((*i)[1]), std::stoul((*i)[2]));
    }
    return places;
}

class BitstreamDecoding : public ruroze_test::InterfaceTest {
protected:
    std::vector<RUROZE_DATA> create(void* reader, int threads, RUROZE_SOF_DEVICE_INFO* info = nullptr) {
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, std::to_string(threads));
        auto records = RUROZE_MGR::create_bitstream("TV5X040A", "kx5", "tolven_family", m_sof, "", false, JTAG_ID,
                                                    0x1FFFFFFF, "FULL", info, reader, threads, m_msgs);
        keep(records);
        return records;
    }
    // A sector's CRAM as the pipeline swizzles it, by the swizzle table of the sector's type.
    static BYTES swizzled(BYTES data, uint32_t x, uint32_t y) {
        FBGEN_IGEN* generator = fbgen_get_factory()->create_generator();
        generator->set_family_npcf("tolven_family");
        generator->set_device_npcf("kx5");
        EXPECT_EQ(generator->process_pcfs(true, true, 1, 0, 0x43), FBGEN_NO_ERROR);
        std::string type_name;
        {
            RUROZE_DATABASE database(generator, "tolven", "kx5");
            type_name = database.get_sector_info("SECTOR", uint16_t(x), uint16_t(y))->type_name;
        }
        generator->release();
        unsigned char* p = data.data();
        RUROZE_BITSTREAM_FORMAT::apply_swizzle_data(&p, uint32_t(data.size() * 8), true, 37, type_name, "tolven",
                                                    "kx5");
        return data;
    }
    std::string m_sof;
};

struct HANDLE {
    explicit HANDLE(void* r) : reader(r) {}
    void* reader;
    HANDLE(const HANDLE&) = delete;
    HANDLE& operator=(const HANDLE&) = delete;
    ~HANDLE() { RUROZE_MGR::delete_sof_reader_ptr(reader); }
};

TEST_F(BitstreamDecoding, EverySectorComesBackOnceInEveryMode) {
    m_sof = design("kx5");
    // The design's bytes of each sector as the reader hands them (the shipped descriptions leave the
    // SOF unswizzled by the pipeline).
    std::map<PLACE, BYTES> design_data;
    {
        const HANDLE reader(open(m_sof));
        for (const RUROZE_SOF_DATA* d : static_cast<RUROZE_SOF_READER*>(reader.reader)->datas()) {
            if (d->data_name == "cram" || d->data_name == "eram")
                design_data[{d->data_name == "cram" ? CRAM_TYPE : ERAM_TYPE, d->x, d->y}] =
                    BYTES(d->data.data(), d->data.data() + d->size);
        }
    }
    const BYTES shipped_bytes = ruroze_test::read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/xml/kx5.xml");
    const std::string shipped(shipped_bytes.begin(), shipped_bytes.end());
    const std::string settings = R"(<settings hash="SHA_256"/>)";
    ASSERT_NE(shipped.find(settings), std::string::npos);
    const auto listed = listed_sectors(shipped);
    ASSERT_GE(listed.size(), 10u);

    const struct {
        bool compression;
        const char* hash;
        bool optimize;
        bool swizzle;  // the pipeline swizzles the SOF's CRAM (swizzle_sof "BA_ON")
    } cases[] = {
        {true, "SHA_256", false, false}, {false, "SHA_384", false, false}, {true, "SHA_384", true, false},
        {false, "SHA_256", true, false}, {true, "SHA_256", false, true},
    };
    std::vector<size_t> sizes;
    BYTES first_bytes;
    for (const auto& c : cases) {
        const std::string row =
            std::string(c.compression ? "compressed " : "stored ") + c.hash + (c.optimize ? " packed" : " unpacked");
        SCOPED_TRACE(row);
        std::string text = shipped;
        text.replace(text.find(settings), settings.size(),
                     std::string("<settings hash=\"") + c.hash + "\" compression=\"" +
                         (c.compression ? "true" : "false") + (c.swizzle ? "\" swizzle_sof=\"BA_ON" : "") + "\"/>" +
                         (c.optimize ? "\n  <developer optimize_bitstream_action=\"true\"/>" : ""));
        const std::string xml = m_dir.file("kx5_test.xml");
        ruroze_test::write_file(xml, BYTES(text.begin(), text.end()));
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, xml);

        RUROZE_SOF_DEVICE_INFO info;
        const HANDLE reader(open(m_sof));
        const BYTES bytes = bytes_of(create(reader.reader, 1, &info));
        ASSERT_EQ(info.error_info.msg, "");
        sizes.push_back(bytes.size());
        if (c.swizzle) {
            EXPECT_NE(bytes, first_bytes);
        }
        if (first_bytes.empty()) first_bytes = bytes;
        const std::string rbf = m_dir.file("design.rbf");
        ruroze_test::write_file(rbf, bytes);
        EXPECT_EQ(RUROZE_MGR::check_bitstream_integrity(rbf, 0), "");

        std::vector<ruroze_test::DECODED_SECTION> sections;
        ASSERT_EQ(ruroze_test::error_of([&] { sections = ruroze_test::decode_bitstream(bytes); }), "");
        BYTES damaged = bytes;
        damaged[damaged.size() / 2] ^= 1;
        EXPECT_NE(ruroze_test::error_of([&] { ruroze_test::decode_bitstream(damaged); }), "");
        std::map<PLACE, std::vector<BYTES>> decoded;
        for (const auto& section : sections)
            for (const auto& group : section.groups) {
                for (int side = 0; side < 2; ++side) {
                    if (!group.sides[side].empty()) {
                        EXPECT_EQ((group.side_flags[side] & 1) != 0, c.compression);
                    }
                    for (const auto& sector : group.sides[side])
                        decoded[{sector.data_type, sector.x, sector.y}].push_back(
                            ruroze_test::apply_sector(sector, {}));
                }
            }
        EXPECT_EQ(decoded.size(), listed.size());
        for (const auto& place : listed) {
            const auto [kind, x, y] = place;
            const auto found = decoded.find(place);
            ASSERT_NE(found, decoded.end()) << kind << " x" << x << " y" << y;
            ASSERT_EQ(found->second.size(), 1u) << kind << " x" << x << " y" << y;
            const BYTES expected =
                c.swizzle && kind == CRAM_TYPE ? swizzled(design_data.at(place), x, y) : design_data.at(place);
            EXPECT_EQ(found->second.front(), expected) << kind << " x" << x << " y" << y;
        }

        // The descriptors carry the design's options and the description's digest kind.
        ASSERT_EQ(sections.size(), 2u);
        EXPECT_EQ(sections[0].type, "IO");
        EXPECT_EQ(sections[1].type, "CORE");
        for (const auto& section : sections) {
            const BYTES& md = section.main_descriptor;
            EXPECT_EQ(word_at(md, 0x28) & 3, std::string(c.hash) == "SHA_384" ? 1u : 0u);
            EXPECT_EQ(word_at(md, 0x40), JTAG_ID);
            EXPECT_EQ(word_at(md, 0x78), info.feature_info.dword_map.get_value("crc", nullptr, true, 0));
            EXPECT_EQ(word_at(md, 0x90), info.feature_info.dword_map.get_value("jtag_user_code", nullptr, true, 0));
        }

        // More threads, a second creation and a copy of the handle give the same bytes.
        EXPECT_EQ(bytes_of(create(reader.reader, 8)), bytes);
        const HANDLE copy(RUROZE_MGR::duplicate_sof_reader_ptr(reader.reader));
        EXPECT_EQ(bytes_of(create(copy.reader, 1)), bytes);
    }
    // Packing shares action blocks: fewer blocks than the same data unpacked.
    EXPECT_LT(sizes[2], sizes[0]);
    EXPECT_LT(sizes[3], sizes[1]);
}

}  // namespace
