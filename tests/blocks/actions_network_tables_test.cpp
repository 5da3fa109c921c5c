#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "device/layout_generator.h"
#include "frame/settings_fixture.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::add_child;
using ruroze_test::BLOCKS;
using ruroze_test::element;
using ruroze_test::error_of;
using ruroze_test::words_of;
using testing::ElementsAreArray;
using A = RUROZE_COMMON_ACTION;
using CNOC_SEND = PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION;

namespace {

class CnocSend : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        RUROZE_SETTING_MGR::set_memory_track(true);
        ASSERT_TRUE(generator.load("tolven", "kx5")) << generator.layout().get_error();
        database = std::make_unique<RUROZE_DATABASE>(&generator, "tolven", "kx5");
        sector = *database->get_sector_info("SECTOR", 0, 0);
    }
    std::unique_ptr<CNOC_SEND> send(const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
        return element<CNOC_SEND>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION, attributes);
    }
    std::vector<uint32_t> encode(CNOC_SEND& action) {
        A::create_cnoc_send_action(&action, blocks.list, database.get(), PGM_COMMON_XML_ENUM_SECTOR, false, false);
        return words_of(blocks.list.back());
    }
    const ruroze_test::SAMPLE_FOLDER folder;
    ruroze_test::LAYOUT_GENERATOR generator;
    std::unique_ptr<RUROZE_DATABASE> database;
    RUROZE_SECTOR_INFO sector;
    BLOCKS blocks;
};

TEST_F(CnocSend, CommandHeadersGiveThreeWordsAndDataFollows) {
    auto action = send({{"direction", "WEST|TEST_EAST"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(*action, PGM_COMMON_XML_ENUM_COMMAND_HEADER,
                                                             {{"message", "UNICAST"},
                                                              {"format", "WRINCINT"},
                                                              {"cnoc_x", std::to_string(sector.cnoc_x)},
                                                              {"cnoc_y", std::to_string(sector.cnoc_y)},
                                                              {"address", "0x40"}});
    for (const char* v : {"0x11", "0x22"}) {
        add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*action, PGM_COMMON_XML_ENUM_IPC_DATA, {}, v);
    }
    const uint32_t hdr0 = (uint32_t{sector.cnoc_y} << 26) | (uint32_t{sector.cnoc_x} << 20);
    EXPECT_THAT(encode(*action), ElementsAreArray({22U, 36U, 0x9U, 0U, hdr0, 0x00010006U, 0x40U, 0x11U, 0x22U}));
}

TEST_F(CnocSend, DerivesTheDirectionAndTheIossmBranch) {
    auto unicast = send({{"sync_after", "1"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0>(*unicast, PGM_COMMON_XML_ENUM_IPC_HDR0,
                                                       {{"message", "UNICAST"}, {"x", "0"}, {"y", "0"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3>(*unicast, PGM_COMMON_XML_ENUM_IPC_HDR3,
                                                       {{"operation", "4095"}, {"id", "15"}, {"data", "65535"}});
    const uint32_t direction = database->get_sector_direction_value(sector.dir, sector.test_dir, false, false);
    EXPECT_THAT(encode(*unicast),
                ElementsAreArray({22U, 24U, direction, 1U,
                                  (uint32_t{sector.cnoc_y} << 26) | (uint32_t{sector.cnoc_x} << 20), 0xFFFFFFFFU}));

    auto multicast = send({{"iossm_branch", "true"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0>(*multicast, PGM_COMMON_XML_ENUM_IPC_HDR0,
                                                       {{"message", "MULTICAST"}, {"x", "0"}, {"y", "0"}});
    const uint32_t possible = database->get_sector_possible_direction("SECTOR", false, false);
    EXPECT_EQ(encode(*multicast)[2], possible | 0x01000000U);

    auto none = send();
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*none, PGM_COMMON_XML_ENUM_IPC_DATA, {}, "1");
    EXPECT_EQ(error_of([&] { encode(*none); }),
              "Not able to auto-determine CNOC_SEND's direction. You need to manually define it");
}

TEST_F(CnocSend, RefusesHeadersThatDoNotFit) {
    const auto with_child = [&](auto add) {
        auto action = send({{"direction", "EAST"}});
        add(*action);
        return error_of([&] { encode(*action); });
    };
    EXPECT_EQ(with_child([](CNOC_SEND&) {}), "size != 16");
    EXPECT_EQ(with_child([](CNOC_SEND& a) {
                  add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3>(a, PGM_COMMON_XML_ENUM_IPC_HDR3,
                                                                     {{"operation", "4096"}});
              }),
              "action->ipc_hdr3.at(0)->attribute.operation < 4096");
    EXPECT_EQ(with_child([](CNOC_SEND& a) {
                  add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR1>(a, PGM_COMMON_XML_ENUM_IPC_HDR1,
                                                                     {{"format", "RD"}, {"tlen", "1024"}});
              }),
              "action->ipc_hdr1.at(0)->attribute.tlen < 1024");
    EXPECT_EQ(with_child([](CNOC_SEND& a) {
                  for (int i = 0; i < 2; ++i) {
                      add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR2>(a, PGM_COMMON_XML_ENUM_IPC_HDR2);
                  }
              }),
              "action->ipc_hdr2.size() == 1");
    EXPECT_EQ(with_child([](CNOC_SEND& a) {
                  add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER>(a, PGM_COMMON_XML_ENUM_COMMAND_HEADER,
                                                                           {{"message", "UNICAST"}, {"format", "RD"}});
                  add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR2>(a, PGM_COMMON_XML_ENUM_IPC_HDR2);
              }),
              "action->ipc_hdr0.size() == 0 && action->ipc_hdr1.size() == 0 && action->ipc_hdr2.size() == 0");
    auto three = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0>(PGM_COMMON_XML_ENUM_IPC_HDR0,
                                                                  {{"x", "1"}, {"y", "1"}, {"cnoc_x", "1"}});
    EXPECT_EQ(error_of([&] { A::check_address_xy(three.get(), "here.cpp", 7); }),
              "Invalid address input at file here.cpp line 7: You must either define { \"x\", \"y\" } or { "
              "\"cnoc_x\", \"cnoc_y\" }");
    auto by_cnoc = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0>(PGM_COMMON_XML_ENUM_IPC_HDR0,
                                                                    {{"cnoc_x", "1"}, {"cnoc_y", "1"}});
    EXPECT_FALSE(A::check_address_xy(by_cnoc.get(), "here.cpp", 7));
}

// ---- QSPI flash and power tables ----

using QSPI = PGM_COMMON_XML_FBGEN_ASSEMBLER_QSPI_TABLE;

std::unique_ptr<QSPI> qspi(const char* count_minus_one, const std::vector<const char*>& maps, size_t entries) {
    std::vector<std::pair<std::string, std::string>> attributes = {{"flash_count_minus_one", count_minus_one}};
    for (size_t i = 0; i < maps.size(); ++i) attributes.push_back({"flash" + std::to_string(i) + "_map", maps[i]});
    auto table = element<QSPI>(PGM_COMMON_XML_ENUM_QSPI_TABLE, attributes);
    for (size_t d = 0; d < entries; ++d) {
        std::vector<std::pair<std::string, std::string>> settings = {{"v1", "QUAD"}, {"v6", "true"}};
        for (int k = 7; k <= 25; ++k) settings.push_back({"v" + std::to_string(k), std::to_string(k - 6 + d)});
        add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVICE_SETTINGS>(*table, PGM_COMMON_XML_ENUM_DEVICE_SETTINGS,
                                                                  settings);
    }
    return table;
}

TEST(FlashTables, QspiTablesMapFlashesToTheirSettings) {
    std::vector<unsigned char> buffer(208, 0xEE);
    unsigned char* data = buffer.data();
    uint32_t size = 0;
    A::get_qspi_table(data, qspi("0", {"0"}, 1).get(), size);
    EXPECT_EQ(size, 56U);
    EXPECT_EQ(get_dword(data), 0U);
    EXPECT_EQ(get_dword(data + 4), 0U);
    // v9, then v7 | v13 << 8 | v19 << 16 | v20 << 24, ...; v1 QUAD in word 3, v6 in bit 31 of word 6.
    EXPECT_EQ(get_dword(data + 8), 3U);
    EXPECT_EQ(get_dword(data + 12), 1U | (7U << 8) | (13U << 16) | (14U << 24));
    EXPECT_EQ(get_dword(data + 20), (2U << 16) | (12U << 24));
    EXPECT_EQ(get_dword(data + 32), 6U | (1U << 31));

    // Written over a table with other maps, word 1 holds only the new ones.
    put_dword(data + 4, 0xFFFFFFFF);
    A::get_qspi_table(data, qspi("3", {"0", "1", "1", "0"}, 2).get(), size);
    EXPECT_EQ(size, 104U);
    EXPECT_EQ(get_dword(data), 3U << 16);
    EXPECT_EQ(get_dword(data + 4), 0x14U);

    EXPECT_EQ(error_of([&] {
                  A::get_qspi_table(data, qspi("3", {"0", "2"}, 2).get(), size);
              }),
              "map < DWORD(qspi_table->device_settings.size())");
    EXPECT_THAT(error_of([&] {
                    A::get_qspi_table(data, qspi("3", {"0", "0", "0", "0", "", "1"}, 1).get(), size);
                }),
                testing::HasSubstr("Flash 5 map"));
    EXPECT_EQ(error_of([&] { A::get_qspi_table(data, qspi("7", {"0"}, 5).get(), size); }),
              "qspi_table->device_settings.size() > 0 && qspi_table->device_settings.size() <= 4");
}

TEST(FlashTables, PowerTablesTakeTheirFieldsAndLeaveTheReservedBytes) {
    auto table = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE>(PGM_COMMON_XML_ENUM_POWER_TABLE,
                                                                     {{"version", "0x101"},
                                                                      {"mode", "PWM_MASTER"},
                                                                      {"slave_device_type", "REGULATOR_6"},
                                                                      {"slave_addr7", "0x12345"},
                                                                      {"coefficient_b", "0xBEEF"},
                                                                      {"vout_format", "LINEAR"},
                                                                      {"vout_unit", "VOLT"},
                                                                      {"page_command_support", "ENABLE"},
                                                                      {"feedback_read_error_margin", "9"}});
    std::vector<unsigned char> buffer(48, 0xEE);
    unsigned char* data = buffer.data();
    A::get_power_table(data, table.get());
    EXPECT_EQ(buffer[0], 0x01);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 6);
    EXPECT_EQ(get_word(data + 22), 0x2345);
    EXPECT_EQ(get_word(data + 26), 0xBEEF);
    EXPECT_EQ(buffer[29], 2);
    EXPECT_EQ(buffer[31], 0);
    EXPECT_TRUE(std::all_of(buffer.begin() + 32, buffer.begin() + 40, [](unsigned char c) { return c == 0xEE; }));
    EXPECT_EQ(buffer[40], 1);
    EXPECT_EQ(buffer[41], 9);
    EXPECT_EQ(buffer[42], 0xEE);
}

}  // namespace
