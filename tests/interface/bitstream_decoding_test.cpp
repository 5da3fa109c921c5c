// From a design to a finished bitstream and back: the decoder of the test support reads every sector's
// bits out of the created blocks, whatever the compression, digest kind and packing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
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
using ruroze_test::bytes_of;
using ruroze_test::KX5_PART;
using ruroze_test::READER_HANDLE;

// The generator's type codes of the two data kinds of the core.
constexpr uint32_t CRAM_TYPE = 0, ERAM_TYPE = 1;

uint32_t word_at(const BYTES& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}

class BitstreamDecoding : public ruroze_test::InterfaceTest {
protected:
    std::vector<RUROZE_DATA> create(void* reader, int threads, RUROZE_SOF_DEVICE_INFO* info = nullptr) {
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::THREAD_COUNT, std::to_string(threads));
        return create_records(KX5_PART, m_sof, reader, "FULL", info, threads);
    }
    // A sector's CRAM as the pipeline swizzles it, by the swizzle table of the sector's type.
    static BYTES swizzled(BYTES data, uint32_t x, uint32_t y) {
        FBGEN_IGEN* generator = sample_generator("tolven_family", "kx5");
        if (generator == nullptr) return {};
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

TEST_F(BitstreamDecoding, EverySectorComesBackOnceInEveryMode) {
    m_sof = design("kx5");
    // The design's bytes of each sector as the reader hands them (the shipped descriptions leave the
    // SOF unswizzled by the pipeline).
    std::map<PLACE, BYTES> design_data;
    {
        const READER_HANDLE reader(open(m_sof));
        for (const RUROZE_SOF_DATA* d : static_cast<RUROZE_SOF_READER*>(reader.reader)->datas()) {
            if (d->cnt_name == "core" && (d->data_name == "cram" || d->data_name == "eram"))
                design_data[{d->data_name == "cram" ? CRAM_TYPE : ERAM_TYPE, d->x, d->y}] =
                    BYTES(d->data.data(), d->data.data() + d->size);
        }
    }
    const BYTES shipped_bytes = ruroze_test::read_file(std::string(RUROZE_PROGRAMMER_DIR) + "/xml/tolven_family.xml");
    const std::string shipped(shipped_bytes.begin(), shipped_bytes.end());
    const std::string settings = R"(<settings hash="SHA_256"/>)";
    ASSERT_NE(shipped.find(settings), std::string::npos);
    // The description names the core by kind: every sector with data in the design.
    std::vector<PLACE> listed;
    listed.reserve(design_data.size());
    for (const auto& [place, bytes] : design_data) listed.push_back(place);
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
    // The interconnect's data shares the CRAM's type code (and has a swizzle of its own): left out here,
    // the family table checks it.
    const std::string hipi = R"(<cram_hipi sof_label="design" type="tcl|tjl"/>)";
    ASSERT_NE(shipped.find(hipi), std::string::npos);
    std::vector<size_t> sizes;
    BYTES first_bytes;
    for (const auto& c : cases) {
        const std::string row =
            std::string(c.compression ? "compressed " : "stored ") + c.hash + (c.optimize ? " packed" : " unpacked");
        SCOPED_TRACE(row);
        std::string text = shipped;
        text.erase(text.find(hipi), hipi.size());
        text.replace(text.find(settings), settings.size(),
                     std::string("<settings hash=\"") + c.hash + "\" compression=\"" +
                         (c.compression ? "true" : "false") + (c.swizzle ? "\" swizzle_sof=\"BA_ON" : "") + "\"/>" +
                         (c.optimize ? "\n  <developer optimize_bitstream_action=\"true\"/>" : ""));
        const std::string xml = m_dir.file("kx5_test.xml");
        ruroze_test::write_file(xml, BYTES(text.begin(), text.end()));
        set_hidden_string(PGM_COMMON_INI_DUMMY_STRING_0, xml);

        RUROZE_SOF_DEVICE_INFO info;
        const READER_HANDLE reader(open(m_sof));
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
                if (section.type != "CORE") continue;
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
            EXPECT_EQ(word_at(md, 0x40), KX5_PART.jtag_id);
            EXPECT_EQ(word_at(md, 0x78), info.feature_info.dword_map.get_value("crc", nullptr, true, 0));
            EXPECT_EQ(word_at(md, 0x90), info.feature_info.dword_map.get_value("jtag_user_code", nullptr, true, 0));
        }

        // More threads, a second creation and a copy of the handle give the same bytes.
        EXPECT_EQ(bytes_of(create(reader.reader, 8)), bytes);
        const READER_HANDLE copy(RUROZE_MGR::duplicate_sof_reader_ptr(reader.reader));
        EXPECT_EQ(bytes_of(create(copy.reader, 1)), bytes);
    }
    // Packing shares action blocks: fewer blocks than the same data unpacked.
    EXPECT_LT(sizes[2], sizes[0]);
    EXPECT_LT(sizes[3], sizes[1]);
}

}  // namespace
