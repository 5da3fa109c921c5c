#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pgm/ruroze/frame/settings.h"
#include "sof/sof_jobs_fixture.h"

using ruroze_test::error_of;

namespace {

struct BLOCK {
    std::string name;
    uint32_t columns, rows;
};

// The bits a region list names, worked out by hand from its forms, in the block's bit numbering.
struct MODEL {
    uint32_t columns, rows;
    bool eram;
    std::set<uint64_t> bits;

    void bytes(uint64_t b0, uint64_t b1) {
        for (uint64_t b = b0 * 8; b < (b1 + 1) * 8; ++b) bits.insert(b);
    }
    void range(uint64_t b0, uint64_t b1) {
        for (uint64_t b = b0; b <= b1; ++b) bits.insert(b);
    }
    void rectangle(uint64_t col0, uint64_t row0, uint64_t col1, uint64_t row1) {
        for (uint64_t r = row0; r <= row1; ++r)
            for (uint64_t c = col0; c <= col1; ++c) bits.insert(r * columns + c);
    }
    void coarse(uint64_t col0, uint64_t row0, uint64_t col1, uint64_t row1) {
        const uint64_t unit = eram ? 40 : 1;
        rectangle(col0 * unit, row0 * 96, col1 * unit + unit - 1, row1 * 96 + 95);
    }
    std::vector<unsigned char> apply(const std::vector<unsigned char>& source, std::vector<unsigned char> dest) const {
        for (uint64_t b : bits) {
            const unsigned char mask = static_cast<unsigned char>(1u << (b % 8));
            dest[b / 8] = static_cast<unsigned char>((dest[b / 8] & ~mask) | (source[b / 8] & mask));
        }
        return dest;
    }
};

class REGION_PROBE : public RUROZE_SOF_WRITER {
public:
    using RUROZE_SOF_WRITER::overwrite_data;
};

class SofRegionCopy : public sof_jobs::SofJobs {
protected:
    // A core block of that data name off the diagonal, with its shape.
    BLOCK block_of(const std::string& path, const std::string& data) const {
        RUROZE_SOF_DEVICE_INFO info;
        const std::unique_ptr<POF_ISECTORS> sectors(RUROZE_SOF_HELPER::read_sof_sectors(
            path, info, "", RUROZE_SOF_ERROR_HANDLE_FATAL, RUROZE_SOF_ERROR_HANDLE_FATAL));
        for (uint32_t i = 0; i < uint32_t(sectors->get_n_sectors()); ++i) {
            const POF_ITYPE_SECTOR_ID& id = sectors->get_type_sectors().get_type_sector(i).get_sector_id();
            if (id.get_type_name() != "core" || id.get_x0() == id.get_x1()) continue;
            for (const auto& [type, section] : sectors->get_sector(i).get_sections())
                if (section->get_type_section().get_name() == data)
                    return {sof_jobs::DESIGN::block_name("core", data, id.get_x1(), id.get_x0()),
                            section->get_type_section().get_width1(), section->get_type_section().get_width0()};
        }
        return {};
    }
};

TEST_F(SofRegionCopy, CopiesTheRegionsBitForBit) {
    const std::string source = make("src.sof", 1), dest = make("dest.sof", 2);
    const sof_jobs::DESIGN from = read(source), to = read(dest);
    const BLOCK cram = block_of(source, "cram"), eram = block_of(source, "eram");
    ASSERT_FALSE(cram.name.empty());
    ASSERT_FALSE(eram.name.empty());
    ASSERT_NE(from.sections.at(cram.name), to.sections.at(cram.name));

    MODEL cram_model{cram.columns, cram.rows, false, {}};
    cram_model.bytes(0, 3);
    cram_model.bytes(10, 10);
    cram_model.range(5, 17);
    cram_model.range(301, 301);
    cram_model.rectangle(2, 1, 4, 3);
    cram_model.coarse(1, 0, 2, 1);
    MODEL eram_model{eram.columns, eram.rows, true, {}};
    eram_model.coarse(0, 2, 0, 3);
    eram_model.rectangle(0, 0, 7, 0);

    const std::vector<std::string> items = {
        cram.name + " : BYTE0,3,10,10; bit5,17 ;bit301,301; colrow2,1,4,3;COLROW1,0,2,1",
        eram.name + ":COLROW0,2,0,3;colrow 0,0,7,0",
    };
    const std::string output = file("out.sof");
    { RUROZE_SOF_WRITER job(source, dest, output, items, ""); }
    sof_jobs::DESIGN expected = to;
    expected.sections[cram.name] = cram_model.apply(from.sections.at(cram.name), to.sections.at(cram.name));
    expected.sections[eram.name] = eram_model.apply(from.sections.at(eram.name), to.sections.at(eram.name));
    expected.comment += "; Overwrite " + items[0] + "; Overwrite " + items[1];
    EXPECT_EQ(read(output), expected);

    // Nothing after the ":" takes the whole block; the output may be the destination.
    { RUROZE_SOF_WRITER job(source, dest, dest, std::vector<std::string>{cram.name + ":  "}, ""); }
    expected = to;
    expected.sections[cram.name] = from.sections.at(cram.name);
    expected.comment += "; Overwrite " + cram.name + ":  ";
    EXPECT_EQ(read(dest), expected);
}

TEST_F(SofRegionCopy, RefusesBadRequestsBeforeWriting) {
    const std::string source = make("src.sof", 1), dest = make("dest.sof", 2), other = make("o.sof", 1, false, "kx1");
    const BLOCK cram = block_of(source, "cram");
    const std::string bytes = std::to_string(cram.columns * cram.rows / 8);
    const std::string bits = std::to_string(cram.columns * cram.rows);
    const std::string cols = std::to_string(cram.columns);
    const struct {
        std::string item;
        std::string error;
    } cases[] = {
        {cram.name, "info.find(\":\") != 0 && info.find(\":\") != STL_STRING::npos"},
        {":BYTE0,1", "info.find(\":\") != 0 && info.find(\":\") != STL_STRING::npos"},
        {cram.name + ":BYTE0,1;", "Unsupported coordinate format \"\""},
        {cram.name + ":byte0,1", "Unsupported coordinate format \"byte0,1\""},
        {cram.name + ":BIT0,1", "Unsupported coordinate format \"BIT0,1\""},
        {cram.name + ":BYTE", "info.size() > 0"},
        {cram.name + ":BYTE0", "bytes.size() == 2"},
        {cram.name + ":BYTE0," + bytes, "B0 < size && B1 < size && B0 <= B1"},
        {cram.name + ":BYTE3,1", "B0 < size && B1 < size && B0 <= B1"},
        {cram.name + ":bit0," + bits, "b0 < bit_size && b1 < bit_size && b0 <= b1"},
        {cram.name + ":colrow0,0," + cols + ",0", "col0 < col && col1 < col && row0 < row && row1 < row"},
        {cram.name + ":colrow3,0,1,0", "col0 <= col1 && row0 <=row1"},
        {cram.name + ":colrow0,0,1", "colrow.size() == 4"},
        {cram.name + ":COLROW0,44739243,0,44739243", "col0 < col && col1 < col && row0 < row && row1 < row"},
        {"cnt_io_data_cff_x0_y0:COLROW0,0,0,0",
         "Format COLROW only supports CRAM, HIPI and ERAM related data, cff is not supported"},
        // x1y1 is of a type without interconnect data.
        {"cnt_core_data_hipi_x1_y1:", "data1 != NULL && size1 > 0 && c1 > 0 && r1 > 0"},
        {"core_data_cram_x1_y0:", "index != STL_STRING::npos"},
    };
    const std::vector<unsigned char> before = ruroze_test::read_file(dest);
    for (const auto& c : cases) {
        const std::vector<std::string> items = {cram.name + ":bit0,0", c.item};
        EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(source, dest, dest, items, ""); }), c.error) << c.item;
        EXPECT_EQ(ruroze_test::read_file(dest), before) << c.item;
    }
    const std::vector<std::string> whole = {cram.name + ":"};
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(other, dest, dest, whole, ""); }),
              "Files device name mismatch: " + read(other).device + " vs " + read(dest).device);
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(source, dest, dest, std::vector<std::string>{}, ""); }),
              "data_infos.size() > 0");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(source, dest, "", whole, ""); }), "!m_output_file.empty()");
    EXPECT_EQ(error_of([&] { RUROZE_SOF_WRITER(source, file("none.sof"), dest, whole, ""); }),
              "FIO_FILE_SYSTEM::exists(dest_input_file.c_str())");
}

// Row times columns is taken in 64 bits: a rectangle past 4 Gib never lands back in the block.
// COLROW counts columns in ERAM blocks of 40 bits for the ERAM data and in bits for the rest, and
// rows in units of 96 for all.
TEST_F(SofRegionCopy, CoarseColumnsFollowTheDataName) {
    // The names by column unit, as the request form lists them.
    const std::pair<const char*, uint32_t> units[] = {
        {"cram hipi region_mask_cram region_mask_freeze region_mask_freeze_ram region_mask_lutram "
         "region_mask_freeze_rowclk region_mask_power region_mask_latchoff region_mask_precfg region_mask_bypass "
         "region_mask_rtmux_pull region_mask_cram_aclr region_mask_unused_routing",
         1},
        {"eram region_mask_eram region_mask_initialized_eram", 40},
    };
    struct NAME {
        std::string name;
        uint32_t unit;
    };
    std::vector<NAME> names;
    for (const auto& [list, unit] : units) {
        std::istringstream words(list);
        for (std::string name; words >> name;) names.push_back({name, unit});
    }
    ASSERT_EQ(names.size(), 17u);
    const uint32_t columns = 80, rows = 192, size = columns * rows / 8;
    const std::vector<unsigned char> source(size, 0xFF);
    for (const auto& n : names) {
        std::vector<unsigned char> dest(size, 0);
        unsigned char* destination = dest.data();
        REGION_PROBE::overwrite_data(n.name, source.data(), destination, size, columns, rows, "COLROW1,1,1,1");
        std::vector<unsigned char> expected(size, 0);
        for (uint32_t row = 96; row < 192; ++row)
            for (uint32_t column = n.unit; column < 2 * n.unit; ++column)
                expected[(row * columns + column) / 8] |=
                    static_cast<unsigned char>(1u << ((row * columns + column) % 8));
        EXPECT_EQ(dest, expected) << n.name;
    }
    std::vector<unsigned char> dest(size, 0);
    unsigned char* destination = dest.data();
    EXPECT_EQ(error_of([&] {
                  REGION_PROBE::overwrite_data("krmm", source.data(), destination, size, columns, rows,
                                               "COLROW0,0,0,0");
              }),
              "Format COLROW only supports CRAM, HIPI and ERAM related data, krmm is not supported");

    // Stand-alone, each range is told as read; a coarse one also in the block's own bits, one step further in.
    ruroze_test::MessageSink sink;
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    for (const char* region : {"BYTE2,3", "bit5,9", "colrow1,2,3,4", "COLROW0,1,1,1"})
        REGION_PROBE::overwrite_data("eram", source.data(), destination, size, columns, rows, region);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    const unsigned int at = RUROZE_SETTING_MGR::get_info_offset();
    using LINE = ruroze_test::PrintedLine;
    const int info = PGM_COMMON_MSG_TYPE_INFO;
    EXPECT_THAT(sink.lines(),
                testing::ElementsAre(LINE{info, at + 3, "Byte 2 - Byte 3"}, LINE{info, at + 3, "Bit 5 - Bit 9"},
                                     LINE{info, at + 3, "Col 1 Row 2 - Col 3 Row 4 (Max Col 80, Max Row 192)"},
                                     LINE{info, at + 3, "COL 0 ROW 1 - COL 1 ROW 1"},
                                     LINE{info, at + 4, "Col 0 Row 96 - Col 79 Row 191 (Max Col 80, Max Row 192)"}));
}

TEST_F(SofRegionCopy, ProductsDoNotWrap) {
    std::vector<unsigned char> source(16, 0xFF), dest(16, 0);
    unsigned char* destination = dest.data();
    EXPECT_EQ(error_of([&] {
                  REGION_PROBE::overwrite_data("cram", source.data(), destination, 16, 0x80000000u, 4, "colrow0,2,0,2");
              }),
              "b < bit_size");
    EXPECT_EQ(
        error_of([&] { REGION_PROBE::overwrite_data("x", source.data(), destination, 1, 4, 4, "colrow0,0,3,3"); }),
        "b < bit_size");
    EXPECT_EQ(dest[0], 0xFF);
    EXPECT_EQ(dest[1], 0);
}

}  // namespace
