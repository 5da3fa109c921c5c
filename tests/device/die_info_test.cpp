#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/die_info.h"
#include "support/support.h"

using ruroze_test::error_of;
using testing::HasSubstr;

namespace {

using BYTES = std::array<unsigned char, 12>;

BYTES bytes_of(const unsigned char* data) {
    BYTES result{};
    std::copy(data, data + 12, result.begin());
    return result;
}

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
