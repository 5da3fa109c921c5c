#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "blocks/action_support.h"
#include "blocks/sample_database.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::add_child;
using ruroze_test::element;
using ruroze_test::error_of;
using ruroze_test::words_of;
using testing::ElementsAreArray;
using A = RUROZE_COMMON_ACTION;
using CNOC_SEND = PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION;

namespace {

class CnocSend : public SampleDatabase {
protected:
    void SetUp() override {
        SampleDatabase::SetUp();
        if (HasFatalFailure()) return;
        sector = *database->get_sector_info("SECTOR", 0, 0);
    }
    std::unique_ptr<CNOC_SEND> send(const std::vector<std::pair<std::string, std::string>>& attributes = {}) {
        return element<CNOC_SEND>(PGM_COMMON_XML_ENUM_CNOC_SEND_ACTION, attributes);
    }
    std::vector<uint32_t> encode(CNOC_SEND& action) {
        A::create_cnoc_send_action(&action, blocks.list, database.get(), PGM_COMMON_XML_ENUM_SECTOR, false, false);
        return words_of(blocks.list.back());
    }
    RUROZE_SECTOR_INFO sector;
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

// All four headers and data: one word each, in the order of the children, every field at its bits.
TEST_F(CnocSend, EveryHeaderKindGivesOneWord) {
    auto action = send({{"direction", "EAST"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0>(*action, PGM_COMMON_XML_ENUM_IPC_HDR0,
                                                       {{"message", "BROADCAST"},
                                                        {"source", "LSM"},
                                                        {"info", "3"},
                                                        {"cnoc_x", std::to_string(sector.cnoc_x)},
                                                        {"cnoc_y", std::to_string(sector.cnoc_y)}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR1>(*action, PGM_COMMON_XML_ENUM_IPC_HDR1,
                                                       {{"format", "RD"}, {"tlen", "5"}, {"addr_reg", "2"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR2>(*action, PGM_COMMON_XML_ENUM_IPC_HDR2, {{"address", "0x40"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3>(*action, PGM_COMMON_XML_ENUM_IPC_HDR3,
                                                       {{"operation", "1"}, {"id", "2"}, {"data", "3"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_DATA>(*action, PGM_COMMON_XML_ENUM_IPC_DATA, {}, "0x11");
    const uint32_t hdr0 =
        (uint32_t{sector.cnoc_y} << 26) | (uint32_t{sector.cnoc_x} << 20) | (1U << 16) | (3U << 4) | 1U;
    EXPECT_THAT(encode(*action), ElementsAreArray({22U, 36U, 2U, 0U, hdr0, 0x000200A1U, 0x40U, 0x00032001U, 0x11U}));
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

// One header of each kind, and every field within its bits.
TEST_F(CnocSend, RefusesRepeatedHeadersAndFieldsBeyondTheirBits) {
    using ATTRIBUTES = std::vector<std::pair<std::string, std::string>>;
    const ATTRIBUTES at_sector = {{"message", "UNICAST"},
                                  {"format", "RD"},
                                  {"cnoc_x", std::to_string(sector.cnoc_x)},
                                  {"cnoc_y", std::to_string(sector.cnoc_y)}};
    const auto with = [](ATTRIBUTES attributes, const ATTRIBUTES& more) {
        attributes.insert(attributes.end(), more.begin(), more.end());
        return attributes;
    };
    using COMMAND = PGM_COMMON_XML_FBGEN_ASSEMBLER_COMMAND_HEADER;
    using HDR0 = PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR0;
    using HDR1 = PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR1;
    using HDR3 = PGM_COMMON_XML_FBGEN_ASSEMBLER_IPC_HDR3;
    const struct {
        const char* what;
        std::function<void(CNOC_SEND&)> add;
        const char* text;
    } cases[] = {
        {"two command headers",
         [&](CNOC_SEND& a) {
             for (int i = 0; i < 2; ++i) add_child<COMMAND>(a, PGM_COMMON_XML_ENUM_COMMAND_HEADER, at_sector);
         },
         "action->command_header.size() == 1"},
        {"command header tlen",
         [&](CNOC_SEND& a) {
             add_child<COMMAND>(a, PGM_COMMON_XML_ENUM_COMMAND_HEADER, with(at_sector, {{"tlen", "1024"}}));
         },
         "action->command_header.at(0)->attribute.tlen < 1024"},
        {"command header addr_reg",
         [&](CNOC_SEND& a) {
             add_child<COMMAND>(a, PGM_COMMON_XML_ENUM_COMMAND_HEADER, with(at_sector, {{"addr_reg", "8"}}));
         },
         "action->command_header.at(0)->attribute.addr_reg < 8"},
        {"two hdr0",
         [&](CNOC_SEND& a) {
             for (int i = 0; i < 2; ++i)
                 add_child<HDR0>(a, PGM_COMMON_XML_ENUM_IPC_HDR0, {at_sector[0], at_sector[2], at_sector[3]});
         },
         "action->ipc_hdr0.size() == 1"},
        {"two hdr1",
         [](CNOC_SEND& a) {
             for (int i = 0; i < 2; ++i) add_child<HDR1>(a, PGM_COMMON_XML_ENUM_IPC_HDR1, {{"format", "RD"}});
         },
         "action->ipc_hdr1.size() == 1"},
        {"hdr1 addr_reg",
         [](CNOC_SEND& a) {
             add_child<HDR1>(a, PGM_COMMON_XML_ENUM_IPC_HDR1, {{"format", "RD"}, {"addr_reg", "8"}});
         },
         "action->ipc_hdr1.at(0)->attribute.addr_reg < 8"},
        {"two hdr3",
         [](CNOC_SEND& a) {
             for (int i = 0; i < 2; ++i) add_child<HDR3>(a, PGM_COMMON_XML_ENUM_IPC_HDR3);
         },
         "action->ipc_hdr3.size() == 1"},
        {"hdr3 id",
         [](CNOC_SEND& a) {
             add_child<HDR3>(a, PGM_COMMON_XML_ENUM_IPC_HDR3, {{"id", "16"}});
         },
         "action->ipc_hdr3.at(0)->attribute.id < 16"},
        {"hdr3 data",
         [](CNOC_SEND& a) {
             add_child<HDR3>(a, PGM_COMMON_XML_ENUM_IPC_HDR3, {{"data", "65536"}});
         },
         "action->ipc_hdr3.at(0)->attribute.data < 65536"},
        {"widest fields pass",
         [&](CNOC_SEND& a) {
             add_child<COMMAND>(a, PGM_COMMON_XML_ENUM_COMMAND_HEADER,
                                with(at_sector, {{"tlen", "1023"}, {"addr_reg", "7"}}));
         },
         ""},
    };
    for (const auto& c : cases) {
        auto action = send({{"direction", "EAST"}});
        c.add(*action);
        EXPECT_EQ(error_of([&] { encode(*action); }), c.text) << c.what;
    }
    auto action = send({{"direction", "EAST"}});
    EXPECT_EQ(error_of([&] {
                  A::create_cnoc_send_action(nullptr, blocks.list, database.get(), PGM_COMMON_XML_ENUM_SECTOR, false,
                                             false);
              }),
              "action != NULL && database != NULL");
    EXPECT_EQ(error_of([&] {
                  A::create_cnoc_send_action(action.get(), blocks.list, nullptr, PGM_COMMON_XML_ENUM_SECTOR, false,
                                             false);
              }),
              "action != NULL && database != NULL");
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

// Every field of a device-settings entry at its place, each width apart from its neighbours: the
// words as the flash table's layout gives them, worked out by hand.
TEST(FlashTables, DeviceSettingsWordsHoldEveryField) {
    auto table = element<QSPI>(PGM_COMMON_XML_ENUM_QSPI_TABLE, {{"flash_count_minus_one", "0"}, {"flash0_map", "0"}});
    add_child<PGM_COMMON_XML_FBGEN_ASSEMBLER_DEVICE_SETTINGS>(
        *table, PGM_COMMON_XML_ENUM_DEVICE_SETTINGS,
        {{"v1", "QUAD"},        {"v2", "3"},           {"v3", "DUAL"},  {"v4", "DUAL"},        {"v5", "SINGLE"},
         {"v6", "true"},        {"v7", "0x11"},        {"v8", "5"},     {"v9", "0x12345678"},  {"v10", "0x22"},
         {"v11", "0x33"},       {"v12", "0x1234567"},  {"v13", "0x44"}, {"v14", "0x0A0B0C0D"}, {"v15", "0x01020304"},
         {"v16", "0xCAFEF00D"}, {"v17", "0xDEADBEEF"}, {"v18", "0x55"}, {"v19", "0x66"},       {"v20", "0x77"},
         {"v21", "0x89ABCDEF"}, {"v22", "1"},          {"v23", "2"},    {"v24", "3"},          {"v25", "4"},
         {"v26", "QUAD"},       {"v27", "0xAB"}});
    std::vector<unsigned char> buffer(56, 0xEE);
    unsigned char* data = buffer.data();
    uint32_t size = 0;
    A::get_qspi_table(data, table.get(), size);
    ASSERT_EQ(size, 56U);
    // Widths: SINGLE 0, DUAL 1, QUAD 2.
    const uint32_t words[] = {
        0x12345678,                                               // v9
        0x11 | (0x44 << 8) | (0x66 << 16) | (0x77u << 24),        // v7, v13, v19, v20
        0x33 | (1 << 8) | (2 << 12) | (0 << 16) | (0x22u << 24),  // v11, W(v4), W(v26), W(v5), v10
        0xAB | (1 << 12) | (2 << 16) | (0x55u << 24),             // v27, W(v3), W(v1), v18
        3 | (5 << 4),                                             // v2, v8
        0x89ABCDEF,                                               // v21
        0x1234567 | (1u << 31),                                   // v12, v6
        1 | (2 << 8) | (3 << 16) | (4u << 24),                    // v22 to v25
        0x01020304,                                               // v15
        0x0A0B0C0D,                                               // v14
        0xDEADBEEF,                                               // v17
        0xCAFEF00D,                                               // v16
    };
    for (uint32_t w = 0; w < 12; ++w) EXPECT_EQ(get_dword(data + 8 + 4 * w), words[w]) << "word " << w;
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

namespace {

TEST(FlashTables, QspiControlWordAndRefusedTables) {
    std::vector<unsigned char> buffer(208, 0xEE);
    unsigned char* data = buffer.data();
    uint32_t size = 0;
    const struct {
        const char* attribute;
        const char* choice;
        uint32_t word;
    } controls[] = {{"activity", "INACTIVE", 1}, {"level", "HIGH", 2}, {"select_mode", "EXTERNALLY_DECODE", 4},
                    {"activity", "ACTIVE", 0},   {"level", "LOW", 0},  {"select_mode", "INDIVIDUAL", 0}};
    for (const auto& c : controls) {
        auto table = qspi("1", {"0", "0"}, 1);
        table->write_attribute_string(c.attribute, c.choice);
        A::get_qspi_table(data, table.get(), size);
        EXPECT_EQ(get_dword(data), c.word | (1U << 16)) << c.attribute << " " << c.choice;
    }

    unsigned char* none = nullptr;
    const auto table = qspi("0", {"0"}, 1);
    EXPECT_EQ(error_of([&] { A::get_qspi_table(none, table.get(), size); }), "qspi_data != NULL");
    EXPECT_EQ(error_of([&] { A::get_qspi_table(data, nullptr, size); }), "qspi_table != NULL");
    const struct {
        const char* what;
        std::unique_ptr<QSPI> table;
        const char* text;
    } cases[] = {
        {"sixteen flashes and more", qspi("16", {"0"}, 1), "qspi_table->attribute.flash_count_minus_one < 16"},
        {"more entries than flashes", qspi("0", {"0"}, 2),
         "DWORD(qspi_table->device_settings.size()) <= (qspi_table->attribute.flash_count_minus_one + 1)"},
        {"no entry", qspi("0", {"0"}, 0),
         "qspi_table->device_settings.size() > 0 && qspi_table->device_settings.size() <= 4"},
        {"a map beyond the entries", qspi("1", {"0", "4"}, 1), "Flash 1 map must be 0, 1, 2 or 3 (found \"4\")"},
        {"no map for a flash", qspi("1", {"0"}, 1), "Flash 1 map must be 0, 1, 2 or 3 (found \"\")"},
        {"a map for a flash beyond the count", qspi("3", {"0", "0", "0", "0", "", "1"}, 1),
         "Flash 5 map must not be given for only 4 flash devices"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { A::get_qspi_table(data, c.table.get(), size); }), c.text) << c.what;
    EXPECT_EQ(size, 0U);
}

// Every choice of the power table's attributes gives its byte.
TEST(FlashTables, PowerTableChoicesGiveTheirBytes) {
    const struct {
        const char* attribute;
        const char* choice;
        size_t offset;
        unsigned char byte;
    } cases[] = {
        {"mode", "PMBUS_MASTER", 1, 0},
        {"mode", "PMBUS_SLAVE", 1, 1},
        {"mode", "PWM_MASTER", 1, 2},
        {"bus_speed_mode", "100KHZ", 5, 0},
        {"bus_speed_mode", "400KHZ", 5, 1},
        {"slave_device_type", "REGULATOR_0", 6, 0},
        {"slave_device_type", "REGULATOR_1", 6, 1},
        {"slave_device_type", "REGULATOR_3", 6, 3},
        {"slave_device_type", "REGULATOR_6", 6, 6},
        {"slave_device_type", "REGULATOR_7", 6, 7},
        {"slave_device_type", "OTHER", 6, 0xFF},
        {"vid_enable", "DISABLE", 7, 0},
        {"vid_enable", "ENABLE", 7, 1},
        {"vout_format", "AUTO", 29, 0},
        {"vout_format", "DIRECT", 29, 1},
        {"vout_format", "LINEAR", 29, 2},
        {"vout_unit", "VOLT", 31, 0},
        {"vout_unit", "MILIVOLT", 31, 1},
        {"page_command_support", "DISABLE", 40, 0},
        {"page_command_support", "ENABLE", 40, 1},
    };
    for (const auto& c : cases) {
        auto table = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE>(PGM_COMMON_XML_ENUM_POWER_TABLE,
                                                                         {{c.attribute, c.choice}});
        std::vector<unsigned char> buffer(48, 0xEE);
        unsigned char* data = buffer.data();
        A::get_power_table(data, table.get());
        EXPECT_EQ(buffer[c.offset], c.byte) << c.attribute << " " << c.choice;
    }
    // The numeric fields, each at its offset and cut to its width.
    auto table = element<PGM_COMMON_XML_FBGEN_ASSEMBLER_POWER_TABLE>(PGM_COMMON_XML_ENUM_POWER_TABLE,
                                                                     {{"volt_stable_delay", "0x102"},
                                                                      {"fpga_release_delay", "3"},
                                                                      {"initial_delay", "4"},
                                                                      {"slave_addr0", "0x1008"},
                                                                      {"slave_addr3", "0x300E"},
                                                                      {"coefficient_m", "0x12418"},
                                                                      {"coefficient_r", "0x11C"},
                                                                      {"linear_format", "30"}});
    std::vector<unsigned char> buffer(48, 0xEE);
    unsigned char* data = buffer.data();
    A::get_power_table(data, table.get());
    EXPECT_EQ(buffer[2], 2);
    EXPECT_EQ(buffer[3], 3);
    EXPECT_EQ(buffer[4], 4);
    EXPECT_EQ(get_word(data + 8), 0x1008);
    EXPECT_EQ(get_word(data + 14), 0x300E);
    EXPECT_EQ(get_word(data + 24), 0x2418);
    EXPECT_EQ(buffer[28], 0x1C);
    EXPECT_EQ(buffer[30], 30);
    unsigned char* none = nullptr;
    EXPECT_EQ(error_of([&] { A::get_power_table(none, table.get()); }), "power_data != NULL");
    EXPECT_EQ(error_of([&] { A::get_power_table(data, nullptr); }), "power_table != NULL");
}

}  // namespace
