#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "host/settings/host_settings.h"
#include "pgm/h/pgm_ddb_struct_auto_export.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::PrintedLine;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using BYTES = std::array<unsigned char, 12>;

BYTES bytes_of(const unsigned char* data) {
    BYTES result{};
    std::copy(data, data + 12, result.begin());
    return result;
}

// A die model of any shape, to compare with the first family's.
struct SHAPE : RUROZE_DIE_INFO {
    SHAPE(uint32_t salto_x, uint32_t salto_y, uint32_t uib_x, uint32_t uib_y, uint32_t bytes, const char* name)
        : RUROZE_DIE_INFO(salto_x, salto_y, uib_x, uib_y, bytes, name) {}
};

// The sample parts and the configuration keys of the masks.
class DieLookups : public SampleProgrammer {
protected:
    void TearDown() override {
        for (const char* key :
             {"RUROZE_COMPAT_ID_SALTO_MASK", "RUROZE_COMPAT_ID_SALTO_SALTO1_REVB_MASK", "RUROZE_COMPAT_ID_UIB_MASK"})
            HOST_SETTINGS::erase("config", key);
        SampleProgrammer::TearDown();
    }
};

// Sets bits [first, first + size) of a hand-packed array from value.
void put_bits(BYTES& bytes, uint32_t first, uint32_t size, uint32_t value) {
    for (uint32_t i = 0; i < size; ++i)
        if (value >> i & 1) bytes[(first + i) / 8] |= uint8_t(1 << ((first + i) % 8));
}

}  // namespace

TEST(DieInfo, PacksTilesAndInterfaceDiesAgainstHandPackedBytes) {
    RUROZE_TOLVEN_DIE_INFO info;
    info.salto_die[0][1] = {5, 4, 1, 2, 0x3CF, 1, 1, 31002};  // value 2 << 6 | 1 << 4 | 5 = 0x95
    info.salto_die[1][2] = {0, 0, 0, 0, 0x3FF, 0, 0, 0};      // no tile, every mask bit
    info.uib_die[0][0] = {1, 1, 1, 1, 0x1FF, 11};             // 1 << 7 | 1 << 4 | 1 << 2 | 1 = 0x095
    info.uib_die[1][1] = {3, 2, 5, 1, 0x155, 31};             // 0x0DB
    RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false);

    BYTES id{}, mask{};
    put_bits(id, 10, 10, 0x95);
    put_bits(mask, 10, 10, 0x3CF);
    put_bits(mask, 52, 10, 0x3FF);
    put_bits(id, 64, 9, 0x095);
    put_bits(mask, 64, 9, 0x1FF);
    // Die (1,1) is split: type at 91, manufacturer at 93, revision at 30, density at 62.
    put_bits(id, 91, 2, 3);
    put_bits(id, 93, 3, 5);
    put_bits(id, 30, 2, 1);
    put_bits(id, 62, 2, 2);
    put_bits(mask, 91, 2, 0x155 & 3);
    put_bits(mask, 93, 3, (0x155 >> 4) & 7);
    put_bits(mask, 30, 2, (0x155 >> 7) & 3);
    put_bits(mask, 62, 2, (0x155 >> 2) & 3);
    EXPECT_EQ(bytes_of(info.compat_id), id);
    EXPECT_EQ(bytes_of(info.compat_id_mask), mask);
}

TEST(DieInfo, SwapsTileRowsOnRemappedDevices) {
    RUROZE_TOLVEN_DIE_INFO info;
    info.salto_die[0][2] = {1, 1, 0, 0, 0, 1, 1, 11000};
    RUROZE_COMMON_DEV::assign_die_info("kx4", &info, false);
    BYTES id{};
    put_bits(id, 10, 10, 1);  // slot (0,1) holds the record of (0,2)
    EXPECT_EQ(bytes_of(info.compat_id), id);
    RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false);
    BYTES plain{};
    put_bits(plain, 20, 10, 1);
    EXPECT_EQ(bytes_of(info.compat_id), plain);
}

TEST(DieInfo, RefusesFieldsOutOfRangeAndOtherShapes) {
    RUROZE_TOLVEN_DIE_INFO info;
    info.salto_die[1][0].pof_id = 4;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false); }), "pof_id < 4");
    info.null_memory();
    info.uib_die[0][1].mask = 512;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false); }), "mask < 512");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::assign_die_info("", &info, false); }), "device_pcf.size()");
    info.NAME = "OTHER";
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false); }),
              "Unsupported RUROZE_DIE_INFO for \"OTHER\"");
    const RUROZE_TOLVEN_DIE_INFO fresh;
    EXPECT_EQ(error_of([&] { fresh.check_integrity(RUROZE_TOLVEN_DIE_INFO()); }), "");
}

TEST(DieInfo, NamesTilesFromTheTileTable) {
    uint32_t type = 0, fbgen = 0, variant = 0, mask = 0;
    RUROZE_COMMON_DEV::get_die_info("t2200b", type, fbgen, variant, mask, "");
    EXPECT_EQ(std::vector<uint32_t>({type, fbgen, variant, mask}), std::vector<uint32_t>({3, 2, 22001, 0x3CF}));
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name(0, 0), "NULL");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name(9, 1), "T5100B/quib");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name(1, 1), "T1100B/salto1_revb");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_mask_info(0x3CF),
              "mask: 0x3CF (4bits-type: F, 2bits-pof-id: 0, 4bits-rev-id: F");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_salto_name(0, 1); }), "rev == 0");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_die_info("T9999A", type, fbgen, variant, mask, "TV5X040A"); }),
              "Part TV5X040A has unsupported salto type T9999A");
    const RUROZE_SALTO_DIE_INFO tile{5, 4, 0, 1, 0x3CF, 1, 1, 31001};
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(tile, true), "salto3_revb (t3100B, type: 5, pof id: 0, rev: 1)");
}

TEST(Families, SimplifiesNamesAndAnswersBaseFlows) {
    std::string flow;
    for (const char* name : {"RIVERSTONE_FAMILY", "riverstone_family", "Riverstone"}) {
        flow.clear();
        EXPECT_TRUE(RUROZE_COMMON_DEV::supported_family(name, {}, &flow)) << name;
        EXPECT_EQ(flow, "tolven") << name;
    }
    EXPECT_FALSE(RUROZE_COMMON_DEV::natural_supported_family("riverstone_family"));
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family("NONE"));
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family("tolven", {"riverstone"}));
    // List entries are compared as written.
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family("tolven", {"Tolven"}));
    EXPECT_THAT(error_of([] {
                    RUROZE_COMMON_DEV::supported_family("tolven", {"riverstone", "other"});
                }),
                HasSubstr("natural_supported_family"));
    bool removed = true;
    EXPECT_EQ(RUROZE_COMMON_DEV::simplify_family_name("_family", &removed), "_family");
    EXPECT_FALSE(removed);
    EXPECT_EQ(RUROZE_COMMON_DEV::simplify_family_name("a_family_family"), "a_family");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_fbgen_family("Riverstone_Family"), FBGEN_KX_FAMILY_RIVERSTONE);
    EXPECT_EQ(RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map("HPS", 0), 9u);
    EXPECT_EQ(RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map("HPS", 1), 1u);
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map("hps", 0); }),
              "Unsupported main section descriptor type hps");
}

TEST(DieInfo, EveryPackingWritesAllBitsAndComparesShapesFieldByField) {
    RUROZE_TOLVEN_DIE_INFO info;
    std::fill(info.compat_id, info.compat_id + 12, 0xFF);
    std::fill(info.compat_id_mask, info.compat_id_mask + 12, 0xFF);
    RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false);
    EXPECT_EQ(bytes_of(info.compat_id), BYTES{});
    EXPECT_EQ(bytes_of(info.compat_id_mask), BYTES{});

    info.salto_die[1][1] = {15, 9, 3, 15, 1023, 1, 1, 99};
    info.uib_die[1][0] = {3, 3, 7, 3, 511, 33};
    info.compat_id[5] = 0x5A;
    info.null_memory();
    RUROZE_COMMON_DEV::assign_die_info("kx5", &info, false);
    EXPECT_EQ(bytes_of(info.compat_id), BYTES{});
    EXPECT_EQ(info.salto_die[1][1].variant, 0u);
    EXPECT_EQ(info.uib_die[1][0].variant_code, 0u);
    EXPECT_EQ(info.MAX_BYTE, 12u);
    EXPECT_EQ(info.NAME, "TOLVEN");

    const struct {
        SHAPE other;
        const char* text;
    } cases[] = {
        {{3, 3, 2, 2, 12, "TOLVEN"}, "MAX_SALTO_X: 2 vs 3"}, {{2, 4, 2, 2, 12, "TOLVEN"}, "MAX_SALTO_Y: 3 vs 4"},
        {{2, 3, 1, 2, 12, "TOLVEN"}, "MAX_UIB_X: 2 vs 1"},   {{2, 3, 2, 3, 12, "TOLVEN"}, "MAX_UIB_Y: 2 vs 3"},
        {{2, 3, 2, 2, 16, "TOLVEN"}, "MAX_BYTE: 12 vs 16"},  {{2, 3, 2, 2, 12, "OTHER"}, "NAME: TOLVEN vs OTHER"},
        {{1, 1, 1, 1, 1, "X"}, "MAX_SALTO_X: 2 vs 1"},       {{2, 3, 2, 2, 12, "TOLVEN"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { info.check_integrity(c.other); }), c.text) << c.text;
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::assign_die_info("kx5", nullptr, false); }), "info != NULL");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::assign_tolven_die_info("kx5", nullptr, false); }), "info != NULL");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::assign_tolven_die_info("", &info, false); }), "device_pcf.size()");
    SHAPE wide(2, 3, 2, 2, 16, "TOLVEN");
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::assign_die_info("kx5", &wide, false); }), HasSubstr("MAX_BYTE: "));

    const struct {
        RUROZE_SALTO_DIE_INFO tile;
        RUROZE_UIB_DIE_INFO uib;
        const char* text;
    } ranges[] = {
        {{16, 0, 0, 0, 0, 0, 0, 0}, {}, "type < 16"},
        {{0, 0, 0, 16, 0, 0, 0, 0}, {}, "revision < 16"},
        {{0, 0, 0, 0, 1024, 0, 0, 0}, {}, "mask < 1024"},
        {{15, 0xFFFF, 3, 15, 1023, 0, 0, 0}, {}, ""},
        {{}, {4, 0, 0, 0, 0, 0}, "type < 4"},
        {{}, {0, 4, 0, 0, 0, 0}, "density < 4"},
        {{}, {0, 0, 8, 0, 0, 0}, "mfg_id < 8"},
        {{}, {0, 0, 0, 4, 0, 0}, "revision < 4"},
        {{}, {3, 3, 7, 3, 511, 0}, ""},
    };
    for (const auto& r : ranges) {
        EXPECT_EQ(error_of([&] {
                      r.tile.get_value();
                      r.uib.get_value();
                  }),
                  r.text)
            << r.text;
    }
    EXPECT_EQ((RUROZE_SALTO_DIE_INFO{15, 0, 3, 15, 0, 0, 0, 0}.get_value()), 0x3FFu);
    EXPECT_EQ((RUROZE_SALTO_DIE_INFO{0, 0, 2, 0, 0, 0, 0, 0}.get_value()), 0x20u);
    EXPECT_EQ((RUROZE_UIB_DIE_INFO{3, 3, 7, 3, 0, 0}.get_value()), 0x1FFu);
    EXPECT_EQ((RUROZE_UIB_DIE_INFO{0, 0, 4, 0, 0, 0}.get_value()), 0x40u);
}

TEST_F(DieLookups, RemapsTileLocationsOnTheListedDevicesOnly) {
    const struct {
        const char* pcf;
        uint32_t x, y, new_x, new_y;
    } cases[] = {
        {"kx4", 0, 1, 0, 2}, {"KX2", 0, 2, 0, 1},         {"kx6_4", 1, 1, 1, 2}, {"Kx4", 1, 2, 1, 1},
        {"kx4", 0, 0, 0, 0}, {"kx2", 1, 0, 1, 0},         {"kx5", 0, 1, 0, 1},   {"kx6", 1, 2, 1, 2},
        {"kx4", 2, 1, 2, 1}, {"kx4", 255, 255, 255, 255},
    };
    for (const auto& c : cases) {
        uint32_t x = 99, y = 99;
        RUROZE_COMMON_DEV::get_salto_dev_location(c.pcf, c.x, c.y, x, y, false);
        EXPECT_EQ(std::pair(x, y), std::pair(c.new_x, c.new_y)) << c.pcf << " x" << c.x << "y" << c.y;
    }
    uint32_t x = 0, y = 0;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_salto_dev_location("", 0, 0, x, y, false); }), "device_pcf.size()");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_salto_dev_location("kx4", 256, 0, x, y, false); }),
              "x < 256 && y < 256");
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_salto_dev_location("kx4", 0, 256, x, y, false); }),
              "x < 256 && y < 256");

    // Stand-alone, a verbose packing says what it moved.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    RUROZE_SETTING_MGR::set_unit_test(false);
    MessageSink sink;
    RUROZE_TOLVEN_DIE_INFO info;
    RUROZE_COMMON_DEV::assign_die_info("kx5", &info, true);
    RUROZE_COMMON_DEV::assign_die_info("kx4", &info, false);
    EXPECT_THAT(sink.texts(), IsEmpty());
    RUROZE_COMMON_DEV::assign_die_info("KX4", &info, true);
    EXPECT_THAT(sink.texts(),
                ElementsAre("Remap salto DEV location x0y1 to x0y2", "Remap salto DEV location x0y2 to x0y1",
                            "Remap salto DEV location x1y1 to x1y2", "Remap salto DEV location x1y2 to x1y1"));
    EXPECT_EQ(sink.lines().at(0).type, PGM_COMMON_MSG_TYPE_WARNING);
    EXPECT_EQ(sink.lines().at(0).level, 0u);
    sink.clear();
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    RUROZE_COMMON_DEV::get_salto_dev_location("kx4", 0, 1, x, y, true);
    EXPECT_THAT(sink.texts(), IsEmpty());
}

TEST_F(DieLookups, NamesTilesAndTheirMasks) {
    uint32_t type = 0, fbgen = 0, variant = 0, mask = 0;
    RUROZE_COMMON_DEV::get_die_info("t1100b", type, fbgen, variant, mask, "");
    EXPECT_EQ(std::vector<uint32_t>({type, fbgen, variant, mask}), std::vector<uint32_t>({1, 1, 11001, 0x3CF}));
    HOST_SETTINGS::set("config", "RUROZE_COMPAT_ID_SALTO_MASK", "0x7FF");
    RUROZE_COMMON_DEV::get_die_info("T1100B", type, fbgen, variant, mask, "");
    EXPECT_EQ(mask, 0x3FFu);
    HOST_SETTINGS::set("config", "RUROZE_COMPAT_ID_SALTO_SALTO1_REVB_MASK", "0x30F");
    RUROZE_COMMON_DEV::get_die_info("T1100B", type, fbgen, variant, mask, "");
    EXPECT_EQ(mask, 0x30Fu);
    RUROZE_COMMON_DEV::get_die_info("T1100A", type, fbgen, variant, mask, "");
    EXPECT_EQ(mask, 0x3FFu);
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_die_info("t9999a", type, fbgen, variant, mask, ""); }),
              "Salto type t9999a is not supported");

    const struct {
        uint32_t type, rev;
        const char* name;  // or the error
    } names[] = {
        {0, 0, "NULL"},
        {0, 1, "rev == 0"},
        {1, 16, "rev < 16"},
        {1, 0, "T1100A/salto1_reva"},
        {1, 2, "T1100C/salto1_revc"},
        {7, 2, "T4100C/vorl"},
        {9, 15, "T5100P/quib"},
        {2, 0, "name.size()"},
        {6, 1, "name.size()"},
    };
    for (const auto& n : names) {
        std::string name;
        const std::string error = error_of([&] { name = RUROZE_COMMON_DEV::get_salto_name(n.type, n.rev); });
        EXPECT_EQ(error.empty() ? name : error, n.name) << n.type << "/" << n.rev;
    }
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(1 << 6 | 2 << 4 | 9), "type: T5100B/quib, pof id: 2, rev id: 1");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(0), "type: NULL, pof id: 0, rev id: 0");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_mask_info(0x3FF),
              "mask: 0x3FF (4bits-type: F, 2bits-pof-id: 3, 4bits-rev-id: F");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_mask_info(0x035),
              "mask: 0x035 (4bits-type: 5, 2bits-pof-id: 3, 4bits-rev-id: 0");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_salto_mask_info(0x400); }), "value <= 0x3FF");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_from_internal_name("t2200b"), "salto2p_revb");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_salto_name_from_internal_name("t9999a"); }),
              "Unknown internal name T9999A");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(RUROZE_SALTO_DIE_INFO{}, true), "NULL");
    const RUROZE_SALTO_DIE_INFO tile{1, 1, 1, 2, 0, 1, 1, 11002};
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(tile, false), "salto1_revc");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_salto_name_info(tile, true), "salto1_revc (t1100C, type: 1, pof id: 1, rev: 2)");
}

TEST_F(DieLookups, ReadsInterfaceBusDiesAndPartFlagsFromThePartDatabase) {
    RUROZE_TOLVEN_DIE_INFO info;
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t y = 0; y < 2; ++y) info.uib_die[x][y] = {3, 3, 5, 2, 7, 99};
    const auto fields = [&](uint32_t x, uint32_t y) {
        const RUROZE_UIB_DIE_INFO& d = info.uib_die[x][y];
        return std::vector<uint32_t>{d.type, d.density, d.mfg_id, d.revision, d.mask, d.variant_code};
    };
    // Neither an empty name nor an unknown part touches the model.
    RUROZE_COMMON_DEV::get_uib_die_info("", &info);
    RUROZE_COMMON_DEV::get_uib_die_info("NOSUCHPART", &info);
    RUROZE_COMMON_DEV::get_uib_die_info("NOSUCHPART", nullptr);
    EXPECT_EQ(fields(1, 1), (std::vector<uint32_t>{3, 3, 5, 2, 7, 99}));
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_uib_die_info("TV5X040A", nullptr); }), "info != NULL");

    // HBM dies of revision A at UIB_00 and UIB_10, HBM code B; no die elsewhere.
    RUROZE_COMMON_DEV::get_uib_die_info("tv5x040a", &info);
    EXPECT_EQ(fields(0, 0), (std::vector<uint32_t>{1, 0, 1, 0, 511, 10}));
    EXPECT_EQ(fields(1, 0), (std::vector<uint32_t>{1, 0, 1, 0, 511, 10}));
    EXPECT_EQ(fields(0, 1), (std::vector<uint32_t>{3, 3, 5, 2, 511, 0}));
    EXPECT_EQ(fields(1, 1), (std::vector<uint32_t>{3, 3, 5, 2, 511, 0}));
    // The ASIC die at UIB_11 keeps its density.
    HOST_SETTINGS::set("config", "RUROZE_COMPAT_ID_UIB_MASK", "0x1F0");
    RUROZE_COMMON_DEV::get_uib_die_info("TV1X020A", &info);
    EXPECT_EQ(fields(1, 1), (std::vector<uint32_t>{2, 3, 0, 0, 0x1F0, 20}));
    EXPECT_EQ(fields(0, 0), (std::vector<uint32_t>{1, 0, 1, 0, 0x1F0, 0}));

    const struct {
        const char* part;
        std::vector<std::string> flags;
    } parts[] = {
        {"TV5X040A", {"PART_HAS_UIB"}},
        {"TV5X040S", {"PART_IS_SOC"}},
        {"TV1X020A", {"PART_HAS_UIB", "PART_HAS_UIB_ASIC"}},
        {"RS6Q080A", {"RQ6_REVA"}},
        {"TV7X200A", {}},
        {"NOSUCHPART", {}},
    };
    for (const auto& p : parts) {
        RUROZE_SOF_BASIC_INFO basic;
        RUROZE_COMMON_DEV::get_dev_part_info(p.part, basic);
        EXPECT_EQ(basic.family_variant, p.flags) << p.part;
    }
    RUROZE_SOF_BASIC_INFO basic;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_dev_part_info("", basic); }), "!part_name.empty()");
    basic.family_variant = {"PART_IS_SOC"};
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::get_dev_part_info("TV5X040A", basic); }),
              "info.family_variant.size() == 0");
}

TEST_F(DieLookups, NamesFamiliesOfDevicePcfs) {
    EXPECT_EQ(RUROZE_COMMON_DEV::get_pcf_family_pcf("kx5", true), "tolven");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_pcf_family_pcf("RQ6", true), "riverstone");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_pcf_family_pcf("nosuch", false), "");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_pcf_family_pcf("nosuch", true); }),
              "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for nosuch");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_pcf_family_pcf("", false); }), "device_pcf.size()");
    EXPECT_TRUE(RUROZE_COMMON_DEV::device_is_tolven_base_flow("rq6"));
    // The device's family must be known.
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::device_is_tolven_base_flow("nosuch"); }),
              "Fail to PGMDEV_DEVICE_GRAMMAR_MGR::get_pcf_family_pcf() for nosuch");
    EXPECT_TRUE(RUROZE_COMMON_DEV::family_is_tolven_base_flow("Tolven_Family"));
    EXPECT_FALSE(RUROZE_COMMON_DEV::family_is_tolven_base_flow("other"));
    EXPECT_TRUE(RUROZE_COMMON_DEV::supported_family_base_flow("riverstone", "tolven"));
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family_base_flow("riverstone", "Tolven"));
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family_base_flow("riverstone", "riverstone"));
    for (const auto& [pcf, flow] : {std::pair{"", "tolven"}, std::pair{"tolven", ""}})
        EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::supported_family_base_flow(pcf, flow); }),
                  "!pcf.empty() && !base_flow.empty()");
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::natural_supported_family(""); }), "!family_pcf.empty()");
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family(""));
    std::string flow = "kept";
    EXPECT_FALSE(RUROZE_COMMON_DEV::natural_supported_family("other", &flow));
    EXPECT_EQ(flow, "kept");
    EXPECT_FALSE(RUROZE_COMMON_DEV::supported_family("other", {}, &flow));
    EXPECT_EQ(flow, "kept");
    EXPECT_TRUE(RUROZE_COMMON_DEV::supported_family("TOLVEN_family", {"riverstone", "tolven"}, &flow));
    EXPECT_EQ(flow, "tolven");
    EXPECT_TRUE(RUROZE_COMMON_DEV::supported_family("tolven", {"tolven", "riverstone"}));
    EXPECT_EQ(error_of([] { RUROZE_COMMON_DEV::get_fbgen_family("other_family"); }),
              "Family other is not supported by FBGEN");
    EXPECT_EQ(RUROZE_COMMON_DEV::get_fbgen_family("TOLVEN"), FBGEN_KX_FAMILY_TOLVEN);
    const struct {
        const char* name;
        uint32_t type;
    } sections[] = {{"CMF", 2},  {"IO", 3},   {"CORE", 4}, {"PR", 5},    {"ASIC", 6},
                    {"HPIO", 7}, {"DCIO", 8}, {"HPS", 9},  {"TEST", 10}, {"CERT", 11}};
    for (const auto& s : sections) {
        EXPECT_EQ(RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map(s.name, 0), s.type) << s.name;
        EXPECT_EQ(RUROZE_COMMON_DEV::convert_section_name_to_pgmio_data_type_map(s.name, 7), 1u) << s.name;
    }
}

// Parts of one device with every interface-bus die kind, HBM code and main die that the lookups tell
// apart (die types: 42 and 43 HBM revisions A and B, 44 the ASIC die, 7 and 8 the main dies with HBM,
// 12 a plain main die).
constexpr const char* HBM_PARTS = R"(
device { name: "kx5" number: 305 device_pcf: "kx5" family_pcf: "tolven_family" }
part { name: "HA" device: "kx5" hbm_code: "A" die { location: "UIB_00" die_type: 42 } }
part { name: "HB" device: "kx5" hbm_code: "B" die { location: "UIB_11" die_type: 42 } }
part { name: "HC" device: "kx5" hbm_code: "C" die { location: "UIB_01" die_type: 43 } }
part { name: "HJ" device: "kx5" hbm_code: "J" die { location: "UIB_10" die_type: 42 } }
part { name: "HK" device: "kx5" hbm_code: "K" die { location: "UIB_11" die_type: 43 } }
part { name: "HL" device: "kx5" hbm_code: "L" die { location: "UIB_00" die_type: 43 } }
part { name: "HNONE" device: "kx5" die { location: "UIB_00" die_type: 43 } }
part { name: "HLOWER" device: "kx5" hbm_code: "a" die { location: "UIB_00" die_type: 42 } }
part { name: "HX" device: "kx5" hbm_code: "X" die { location: "UIB_10" die_type: 42 } }
part { name: "MAINDIE" device: "kx5" die { location: "UIB_01" die_type: 12 } }
part { name: "KX4A" device: "kx5" family_variant: 37 die { location: "MAIN" die_type: 7 } }
part { name: "KX4B" device: "kx5" hps_count: 2 die { location: "MAIN" die_type: 8 } }
part { name: "KX4ASIC" device: "kx5" die { location: "MAIN" die_type: 7 } die { location: "UIB_01" die_type: 44 }
       die { location: "UIB_10" die_type: 44 } }
part { name: "RQ6" device: "kx5" family_variant: 36 die { location: "MAIN" die_type: 23 } }
)";

TEST_F(DieLookups, HbmCodesAndMainDiesOfHandWrittenParts) {
    const ruroze_test::TempDir folder;
    std::ofstream(folder.file(npcf_file::PART_DATABASE)) << HBM_PARTS;
    NPCF_DATA_SERVER::set_programmer_folder(folder.path().string());
    RUROZE_SETTING_MGR::set_unit_test(false);

    using FIELDS = std::vector<uint32_t>;  // type, density, manufacturer, revision, variant
    const struct {
        const char* part;
        uint32_t x, y;
        FIELDS fields;
        const char* text;  // the error or the warning; empty: none
    } dies[] = {
        {"HA", 0, 0, {1, 0, 1, 0, 10}, ""},
        {"HB", 1, 1, {1, 0, 1, 0, 10}, ""},
        {"HC", 0, 1, {1, 1, 1, 1, 11}, ""},
        {"HJ", 1, 0, {1, 0, 0, 0, 10}, ""},
        {"HK", 1, 1, {1, 0, 0, 1, 11}, ""},
        {"HL", 0, 0, {1, 1, 0, 1, 11}, ""},
        {"HNONE", 0, 0, {1, 3, 5, 1, 11}, "Part HNONE has HBM die of UIB_HBM_REVA, but its HBM code is empty"},
        {"HLOWER",
         0,
         0,
         {},
         "Part HLOWER has HBM die of UIB_HBM_REVA, expects HBM code to be empty, A, B, C, J, K, L "
         "but found \"a\""},
        {"HX",
         1,
         0,
         {},
         "Part HX has HBM die of UIB_HBM_REVA, expects HBM code to be empty, A, B, C, J, K, L "
         "but found \"X\""},
        {"MAINDIE", 0, 1, {}, "die == DEV_DIE_TYPE_NULL"},
        {"KX4ASIC", 1, 0, {2, 3, 0, 0, 20}, ""},
    };
    for (const auto& d : dies) {
        RUROZE_TOLVEN_DIE_INFO info;
        for (uint32_t x = 0; x < 2; ++x)
            for (uint32_t y = 0; y < 2; ++y) info.uib_die[x][y] = {3, 3, 5, 2, 7, 99};
        MessageSink sink;
        // Stand-alone, a failed check would end the process.
        RUROZE_SETTING_MGR::set_standalone_exe(!d.fields.empty());
        const std::string error = error_of([&] { RUROZE_COMMON_DEV::get_uib_die_info(d.part, &info); });
        if (d.fields.empty()) {
            EXPECT_EQ(error, d.text) << d.part;
            continue;
        }
        EXPECT_EQ(error, "") << d.part;
        const RUROZE_UIB_DIE_INFO& die = info.uib_die[d.x][d.y];
        EXPECT_EQ(FIELDS({die.type, die.density, die.mfg_id, die.revision, die.variant_code}), d.fields) << d.part;
        EXPECT_EQ(die.mask, 511u) << d.part;
        std::vector<PrintedLine> warnings;
        for (const auto& line : sink.lines())
            if (line.type == PGM_COMMON_MSG_TYPE_WARNING) warnings.push_back(line);
        // Not indented.
        const PrintedLine warning = {PGM_COMMON_MSG_TYPE_WARNING, 0, d.text};
        EXPECT_EQ(warnings, *d.text ? std::vector<PrintedLine>{warning} : std::vector<PrintedLine>{}) << d.part;
    }

    const struct {
        const char* part;
        std::vector<std::string> flags;
    } parts[] = {
        {"KX4A", {"PART_HAS_UIB", "KX4_PART_HAS_UIB_HBM_REVA"}},
        {"KX4B", {"PART_IS_SOC", "KX4_PART_HAS_UIB_HBM_REVB"}},
        {"KX4ASIC", {"PART_HAS_UIB_ASIC"}},
        {"RQ6", {"RQ6_REVA"}},
        {"HA", {}},
    };
    for (const auto& p : parts) {
        RUROZE_SOF_BASIC_INFO basic;
        RUROZE_COMMON_DEV::get_dev_part_info(p.part, basic);
        EXPECT_EQ(basic.family_variant, p.flags) << p.part;
    }
}
