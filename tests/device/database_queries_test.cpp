/*
 * Builds device databases from a sample layout, from layouts written by hand, or from a family and
 * device name alone, and checks what their queries return and refuse. The queries share state: a
 * current layout, a current sector in it and an active kind. Lookups set that selection, and
 * failed lookups or a reset clear it, so the order of calls inside a test matters. Refusals are
 * compared by the text of the failed condition, which is empty when the call succeeds. Sector
 * lists use one word per position, with y in the high half.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/layout_generator.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/settings.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::HAND_LAYOUTS;
using ruroze_test::LAYOUT_GENERATOR;
using ruroze_test::SAMPLE_FOLDER;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using ADDRESS = PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS;
using LISTS = std::vector<std::vector<uint32_t>>;

// Sector address word of (x, y).
constexpr uint32_t word(uint32_t x, uint32_t y) {
    // The shift binds tighter than the or, so (1, 2) gives 2 * 65536 + 1 = 131073. x has to stay
    // below 65536 or it would run into y.
    return y << 16 | x;
}

// The sample kx5: SECTOR 4 x 4 (columns at cnoc_x 4, 8, 36, 40; rows at cnoc_y 2, 6, 10, 14; (1,2)
// without a delay, (1,3) the SDM's node, (0,0) and (2,0) with the test flag), AIB 2 x 3, IO 2 x 1,
// UIB 2 x 1 and DIB 1 x 1, in this order.
class Kx5Database : public testing::Test {
protected:
    void SetUp() override {
        // A failed load ends the set-up here, before a database is built on an unloaded layout,
        // and the generator's own error is printed.
        ASSERT_TRUE(m_generator.load("tolven", "kx5")) << m_generator.layout().get_error();
        m_db = std::make_unique<RUROZE_DATABASE>(&m_generator, "tolven", "kx5");
    }

    // The four direction lists of a data item, in the order west, test west, east, test east.
    std::vector<LISTS> direction_lists(const std::string& data, bool need_delay, bool need_tile, bool use_test,
                                       const std::vector<uint32_t>& filter = {}) {
        // The pointers must start as null, because the query refuses a list that already points
        // somewhere.
        std::vector<uint32_t>* lists[4] = {};
        uint32_t types = 0;
        m_db->get_data_direction_list(data, lists[0], lists[1], lists[2], lists[3], types, need_delay, need_tile,
                                      use_test, filter);
        std::vector<LISTS> result;
        for (auto* list : lists) {
            // Each direction comes back as an array with one vector per sector type of the kind,
            // and types gives the length of all four arrays.
            result.emplace_back(list, list + types);
            // The arrays pass to the caller. Each is first taken off the memory tracker and then
            // freed with the array form of delete.
            RUROZE_SETTING_MGR::delete_mem_ptr(list, true, __FILE__, __LINE__);
            delete[] list;
        }
        return result;
    }

    // Members are built in this order and destroyed in reverse, so the database goes before the
    // generator whose address it was given.
    const SAMPLE_FOLDER m_folder;
    LAYOUT_GENERATOR m_generator;
    std::unique_ptr<RUROZE_DATABASE> m_db;
};

}  // namespace

TEST_F(Kx5Database, SelectsLayoutsByKindDataAndAddress) {
    // A new database's loop starts at its first layout; each step leaves no sector selected.
    EXPECT_TRUE(m_db->get_possible_cnt_in_loop(""));
    EXPECT_EQ(m_db->get_cnt_sector_info()->cnt_info->key, "SECTOR");
    // A sector is selected here so that the next loop step has one to clear; the error two lines
    // on shows that it did.
    m_db->get_sector_info(1, 1);
    EXPECT_TRUE(m_db->get_possible_cnt_in_loop("AIB"));
    EXPECT_EQ(error_of([&] { m_db->get_sector_info(); }), "m_sector != NULL");
    // A lookup by name searches from the start again, so it finds SECTOR although the loop already
    // stands at AIB. Kind names match in any case, and lsm and salto are accepted as other names
    // for SECTOR and AIB.
    EXPECT_EQ(m_db->get_cnt_sector_info("lsm")->cnt_info->key, "SECTOR");
    EXPECT_EQ(m_db->get_cnt_sector_info("salto")->cnt_info->key, "AIB");
    EXPECT_EQ(m_db->get_cnt_sector_info("Dib")->cnt_info->key, "DIB");
    EXPECT_EQ(m_db->get_cnt_name("salto"), "AIB");
    EXPECT_EQ(m_db->get_cnt_name("io"), "IO");

    std::vector<std::string> keys;
    m_db->reset_cnt_loop();
    while (m_db->get_possible_cnt_in_loop("")) keys.push_back(m_db->get_cnt_sector_info()->cnt_info->key);
    EXPECT_THAT(keys, ElementsAre("SECTOR", "AIB", "IO", "UIB", "DIB"));
    m_db->reset_cnt_loop();
    // With a name the loop moves forward to the next layout of that kind. The device has one IO
    // layout, so the second call runs off the end, returns false and leaves no layout selected.
    EXPECT_TRUE(m_db->get_possible_cnt_in_loop("io"));
    EXPECT_EQ(m_db->get_cnt_sector_info()->cnt_info->key, "IO");
    EXPECT_FALSE(m_db->get_possible_cnt_in_loop("IO"));
    EXPECT_EQ(error_of([&] { m_db->get_cnt_sector_info(); }), "m_current_cnt_sector_info != NULL");

    const struct {
        const char* data;
        const char* key;
    } deliveries[] = {{"CRAM", "SECTOR"}, {"REGSCAN", "SECTOR"}, {"AIBAUX_REFCLK", "AIB"},
                      {"IO_CSR", "IO"},   {"UIB_BBUS", "UIB"},   {"DIB_BBUS", "DIB"}};
    // Looking up a data item finds the layout whose kind carries it and also makes that layout
    // current, which the last check of each pass confirms.
    for (const auto& d : deliveries) {
        const RUROZE_CNT_SECTOR_INFO* layout = m_db->get_data_cnt_sector_info(d.data);
        ASSERT_NE(layout, nullptr) << d.data;
        EXPECT_EQ(layout->cnt_info->key, d.key) << d.data;
        EXPECT_EQ(m_db->get_cnt_sector_info(), layout) << d.data;
    }
    // Data names must match in case, unlike kind names. An item that no layout of this device
    // carries gives null too, and either miss clears the current layout.
    EXPECT_EQ(m_db->get_data_cnt_sector_info("cram"), nullptr);
    EXPECT_EQ(m_db->get_data_cnt_sector_info("ESRAM_BBUS"), nullptr);
    EXPECT_EQ(error_of([&] { m_db->get_cnt_sector_info(); }), "m_current_cnt_sector_info != NULL");

    // By network address: the sector, its layout current; none found leaves nothing selected.
    const RUROZE_SECTOR_INFO* sector = m_db->get_sector_info_from_cnoc(36, 10);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(word(sector->x, sector->y), word(2, 2));
    // Linear indexes run row by row inside a layout: (2, 2) in a grid four wide is 2 * 4 + 2 = 10.
    // Later layouts continue the count, so AIB (1, 2) below is 16 + 2 * 2 + 1 = 21.
    EXPECT_EQ(sector->linear_index, 10u);
    EXPECT_EQ(m_db->get_sector_info(), sector);
    sector = m_db->get_sector_info_from_cnoc(44, 24);
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(m_db->get_cnt_sector_info()->cnt_info->key, "AIB");
    EXPECT_EQ(word(sector->x, sector->y), word(1, 2));
    EXPECT_EQ(sector->linear_index, 16u + 5);
    EXPECT_EQ(sector->type_name, "1");
    EXPECT_EQ(sector->cnoc_delay, 1800u);
    // The first address is inside the network but has no sector; the other two have a column or
    // row of 64, one past the last, 63. All three give null and clear the layout chosen by the
    // lookup before.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{64, 2}, std::pair{4, 64}}) {
        EXPECT_EQ(m_db->get_sector_info_from_cnoc(uint16_t(x), uint16_t(y)), nullptr) << x << "," << y;
        EXPECT_EQ(error_of([&] { m_db->get_sector_info(); }), "m_current_cnt_sector_info != NULL");
    }
    // Index 26 is the last one: 16 SECTOR, 6 AIB, 2 IO and 2 UIB entries come before the single
    // DIB.
    EXPECT_EQ(m_db->get_linear_sector_info(26)->parent->cnt_info->key, "DIB");
    EXPECT_EQ(m_db->get_sector_type_name("SECTOR", 3, 2), "pr");
    EXPECT_EQ(m_db->get_sector_type_name("IO", 1, 0), "2");
    // With two arguments the number is a type, an index into the kind's type names; with three
    // they are a position. Type 25 is the last of the 26 SECTOR types.
    EXPECT_EQ(m_db->get_sector_type_name("sector", 25), "mp");
    // An empty name asks the kind made active before.
    EXPECT_EQ(m_db->get_sector_type_name("IO", 2), "3");
    EXPECT_EQ(m_db->get_sector_type_name("", 0), "1");
}

TEST_F(Kx5Database, RefusesQueriesOutsideTheSelection) {
    using CALL = std::function<void(RUROZE_DATABASE&)>;
    // All rows run on one database, one after another, so a row that depends on the selection sets
    // or clears it itself and does not rely on what the row before left behind.
    const struct {
        const char* what;
        CALL call;
        const char* text;
    } cases[] = {
        {"an empty kind", [](auto& db) { db.get_cnt_sector_info(""); }, "!cnt_name.empty()"},
        {"a kind the device lacks", [](auto& db) { db.get_cnt_sector_info("ESRAM"); },
         "get_possible_cnt_in_loop(cnt_name)"},
        {"no layout for a position",
         [](auto& db) {
             // The reset leaves no layout current, so the position has nothing to be looked up in.
             db.reset_cnt_loop();
             db.get_sector_info(0, 0);
         },
         "m_current_cnt_sector_info != NULL"},
        {"x at the width",
         [](auto& db) {
             // Columns run from 0 to 3, so 4 is the first one refused.
             db.get_cnt_sector_info("SECTOR");
             db.get_sector_info(4, 0);
         },
         "x < m_current_cnt_sector_info->max_x"},
        {"y at the height",
         [](auto& db) {
             db.get_cnt_sector_info("AIB");
             db.get_sector_info(1, 3);
         },
         "y < m_current_cnt_sector_info->max_y"},
        {"a layout but no sector",
         [](auto& db) {
             // Choosing a layout does not choose a sector in it; a position or an address has to
             // be asked for first.
             db.get_cnt_sector_info("SECTOR");
             db.get_sector_info();
         },
         "m_sector != NULL"},
        {"a linear index at the size", [](auto& db) { db.get_linear_sector_info(27); },
         "linear_index < m_sector_info_size"},
        {"no LSM alias for the active kind", [](auto& db) { db.set_active_cnt_info_index("LSM"); },
         "cnt_iter != M_MAP->end()"},
        {"a type at the list's size", [](auto& db) { db.get_sector_type_name("AIB", 5u); },
         "type < DWORD(M_MAP->at(m_active_cnt_info_index).type.size())"},
        {"history without a sector",
         [](auto& db) {
             db.reset_cnt_loop();
             db.set_history_info("CRAM");
         },
         "m_sector != NULL"},
        {"history of another kind's data", [](auto& db) { db.set_history_info("SECTOR", 0, 0, "AIB_CSR"); },
         "i != m_sector->parent->cnt_info->data.end()"},
        {"a die list condition of 2", [](auto& db) { db.get_tolven_die_list(2); }, "condition == 0 || condition == 1"},
        {"tile fields outside the AIB layout",
         [](auto& db) {
             // Tile fields belong to AIB sectors. With IO current the call is refused on the
             // layout's kind, before the position is considered.
             db.get_cnt_sector_info("IO");
             db.set_salto_info(0, 0, 1, 11000);
         },
         "m_current_cnt_sector_info->cnt_info->key == \"AIB\""},
        {"tile fields without a layout",
         [](auto& db) {
             db.reset_cnt_loop();
             db.set_salto_info(0, 0, 1, 11000);
         },
         "m_current_cnt_sector_info->cnt_info->key == \"AIB\""},
        {"no sector to copy",
         [](auto& db) {
             ADDRESS address{};
             db.reset_cnt_loop();
             db.copy_sector_info_to_address(address);
         },
         "m_sector != NULL"},
        {"the SDM's own direction",
         [](auto& db) { db.get_sector_direction_enum(RUROZE_DIRECTION_SDM, RUROZE_DIRECTION_SDM, false, true); },
         "Unsupported DIR 4"},
        {"a fresh record's direction",
         [](auto& db) { db.get_sector_direction_value(RUROZE_DIRECTION_NONE, RUROZE_DIRECTION_WEST, false, false); },
         "Unsupported DIR 5"},
        {"a test flag of 2",
         [](auto& db) {
             RUROZE_DIRECTION dir{}, test{};
             db.get_sector_test_direction(4, 2, dir, test);
         },
         "cnoc_test == 0 || cnoc_test == 1"},
        {"a node in the SDM's column",
         [](auto& db) {
             // Column 63 is allowed only for the SDM's node at (63, 63), so a node there at row 0
             // gets no direction.
             RUROZE_DIRECTION dir{}, test{};
             db.get_sector_test_direction(63, 0, dir, test);
         },
         "cnoc_x < M_SDM_X_ADDRESS"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of([&] { c.call(*m_db); }), c.text) << c.what;
}

TEST_F(Kx5Database, ResolvesAddressesByPositionAndByNetworkAddress) {
    constexpr auto NO_KIND = PGM_COMMON_XML_ENUM__INVALID__;
    constexpr auto SECTOR = PGM_COMMON_XML_ENUM_SECTOR;
    constexpr auto AIB = PGM_COMMON_XML_ENUM_AIB;
    constexpr auto IO = PGM_COMMON_XML_ENUM_IO;
    constexpr auto DIB = PGM_COMMON_XML_ENUM_DIB;
    struct PLACE {
        PGM_COMMON_XML_ENUM type;
        uint32_t x, y, cnoc_x, cnoc_y;
    };
    // Position (1, 3) and address (63, 63) are the same sector and are refused with the same text.
    // Its two directions print as 4, the number of the SDM direction.
    const std::string sdm =
        "CNT \"SECTOR\", get_xy_address_info() CNOC x,y (63, 63) out of range (x, y, cnoc_x, "
        "cnoc_y, dir, test_dir) = (1, 3, 63, 63 4 4)";
    // With by_xy set, x and y are the input and the network address is filled in; otherwise it is
    // the other way round. The row with 9, 9 as position and 12, 30 as address shows this: the
    // position is ignored and replaced by (0, 0). The kind may come from the type, the name or,
    // for an address, from the sector found, but those that are given must agree.
    const struct {
        const char* what;
        bool by_xy;
        PLACE given;
        const char* cnt;
        std::string result;  // the kind, or the error
        PLACE resolved{};
        uint32_t linear_index = 0;
    } cases[] = {
        {"kind by name", true, {NO_KIND, 2, 1, 0, 0}, "SECTOR", "SECTOR", {SECTOR, 2, 1, 36, 6}, 6},
        {"kind by type", true, {AIB, 1, 2, 0, 0}, "", "AIB", {AIB, 1, 2, 44, 24}, 21},
        {"type and name agree", true, {IO, 1, 0, 0, 0}, "IO", "IO", {IO, 1, 0, 48, 30}, 23},
        {"by address, type filled", false, {NO_KIND, 9, 9, 12, 30}, "", "IO", {IO, 0, 0, 12, 30}, 22},
        {"by address, type and name agree", false, {DIB, 0, 0, 16, 34}, "DIB", "DIB", {DIB, 0, 0, 16, 34}, 26},
        {"by address, no delay", false, {SECTOR, 0, 0, 8, 10}, "", "SECTOR", {SECTOR, 1, 2, 8, 10}, 9},
        {"by address, the first sector", false, {NO_KIND, 7, 7, 4, 2}, "", "SECTOR", {SECTOR, 0, 0, 4, 2}, 0},
        {"the alias is not a kind", true, {NO_KIND, 0, 0, 0, 0}, "LSM", "get_xy_address_info() Invalid sector type"},
        {"no kind at all", true, {NO_KIND, 0, 0, 0, 0}, "", "Missing Sector CNT information to get_xy_address_info()"},
        {"type and name differ", true, {AIB, 0, 0, 0, 0}, "IO", "get_xy_address_info() Mismatch sector name"},
        {"x at the width", true, {SECTOR, 4, 0, 0, 0}, "", "CNT SECTOR x4y0 out of range (max x4y4"},
        {"y at the height", true, {NO_KIND, 0, 3, 0, 0}, "AIB", "CNT AIB x0y3 out of range (max x2y3"},
        {"another layout's address", false, {SECTOR, 0, 0, 48, 30}, "", "get_xy_address_info() Mismatch layout name"},
        {"other name", false, {NO_KIND, 0, 0, 48, 30}, "AIB", "get_xy_address_info() Mismatch sector name"},
        {"an address no sector has", false, {NO_KIND, 0, 0, 5, 5}, "", "m_sector != NULL"},
        {"the SDM's node", true, {SECTOR, 1, 3, 0, 0}, "", sdm},
        {"the SDM's node by address", false, {NO_KIND, 0, 0, 63, 63}, "", sdm},
        // A number past the vocabulary has no word, so it names no kind.
        {"a type past the vocabulary",
         true,
         {PGM_COMMON_XML_ENUM(PGM_COMMON_XML_ENUM_STRING.size()), 0, 0, 0, 0},
         "",
         "!cnt_name.empty()"},
    };
    for (const auto& c : cases) {
        ADDRESS address{};
        // The fields are filled from the row before the call because the query uses the address
        // both as input and as output.
        address.type = c.given.type;
        address.x = c.given.x;
        address.y = c.given.y;
        address.cnoc_x = c.given.cnoc_x;
        address.cnoc_y = c.given.cnoc_y;
        std::string result;
        const std::string error = error_of([&] { result = m_db->get_xy_address_info(c.by_xy, address, c.cnt); });
        // One column holds either the kind or the error text, so an unexpected error shows up as a
        // mismatch with its own message.
        EXPECT_EQ(error.empty() ? result : error, c.result) << c.what;
        if (!error.empty()) continue;
        EXPECT_EQ(address.type, c.resolved.type) << c.what;
        EXPECT_EQ(address.linear_index, c.linear_index) << c.what;
        EXPECT_EQ(word(address.x, address.y), word(c.resolved.x, c.resolved.y)) << c.what;
        EXPECT_EQ(word(address.cnoc_x, address.cnoc_y), word(c.resolved.cnoc_x, c.resolved.cnoc_y)) << c.what;
        // The sector stays selected for the caller.
        EXPECT_EQ(m_db->get_sector_info()->linear_index, c.linear_index) << c.what;
    }
}

TEST_F(Kx5Database, TurnsDirectionsIntoWordsAndBits) {
    // The test direction counts only when use_test is set, and force_west overrides everything,
    // even the SDM's direction, which is refused without it. The bits are 1 for west, 2 for east,
    // 4 for test west and 8 for test east. A sector whose test direction equals its plain one
    // keeps the plain word even with use_test set.
    const struct {
        RUROZE_DIRECTION dir, test_dir;
        bool force_west, use_test;
        PGM_COMMON_XML_ENUM word;
        uint32_t bit;
    } cases[] = {
        {RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_WEST, false, true, PGM_COMMON_XML_ENUM_TEST_WEST, 4},
        {RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_WEST, false, false, PGM_COMMON_XML_ENUM_EAST, 2},
        {RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_EAST, false, true, PGM_COMMON_XML_ENUM_TEST_EAST, 8},
        {RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_EAST, false, false, PGM_COMMON_XML_ENUM_WEST, 1},
        {RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_EAST, false, true, PGM_COMMON_XML_ENUM_EAST, 2},
        {RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_EAST, true, true, PGM_COMMON_XML_ENUM_WEST, 1},
        {RUROZE_DIRECTION_SDM, RUROZE_DIRECTION_SDM, true, false, PGM_COMMON_XML_ENUM_WEST, 1},
    };
    // No generator is passed: turning a direction into a bit needs the family but no layout.
    RUROZE_DATABASE second("riverstone", "rq6", "");
    for (const auto& c : cases) {
        const std::string row = std::to_string(c.dir) + "/" + std::to_string(c.test_dir) + "/" +
                                std::to_string(c.force_west) + "/" + std::to_string(c.use_test);
        EXPECT_EQ(m_db->get_sector_direction_enum(c.dir, c.test_dir, c.force_west, c.use_test), c.word) << row;
        EXPECT_EQ(m_db->get_sector_direction_value(c.dir, c.test_dir, c.force_west, c.use_test), c.bit) << row;
        // The second family is reached westwards only.
        EXPECT_EQ(second.get_sector_direction_value(c.dir, c.test_dir, c.force_west, c.use_test), 1u) << row;
    }
    // The result joins the bits of all sectors of the kind. AIB has sectors on both sides, which
    // gives 1 | 2 = 3, while forcing west reduces SECTOR to the single bit 1.
    EXPECT_EQ(m_db->get_sector_possible_direction("AIB", false, true), 1u | 2u);
    EXPECT_EQ(m_db->get_sector_possible_direction("SECTOR", true, true), 1u);
    EXPECT_EQ(m_db->get_sector_possible_direction("DIB", false, false), 1u);
    // The layout stays selected, with its last sector current.
    EXPECT_EQ(word(m_db->get_sector_info()->x, m_db->get_sector_info()->y), word(0, 0));
    EXPECT_EQ(m_db->get_cnt_sector_info()->cnt_info->key, "DIB");
}

TEST_F(Kx5Database, GathersADataItemsSectorsByDirectionAndType) {
    // Types: cl 1, f1 2, ir 5, jl 6, pr 12, dummy 0; (0,0) and (2,0) carry the test flag.
    auto lists = direction_lists("CRAM", false, false, true);
    // The size is asserted before the lists are compared: there is one list for each of the 26
    // SECTOR types, empty ones included.
    ASSERT_EQ(lists[0].size(), 26u);
    LISTS west(26), test_west(26), east(26), test_east(26);
    // Inside a list the sectors come column by column, so (0, 1) precedes (1, 0), although linear
    // indexes run by rows. Columns 0 and 1 lie west and columns 2 and 3 east. The SDM's node (1,
    // 3) is in none of the lists, which leaves 15 of the 16 sectors.
    west[1] = {word(0, 1), word(1, 0)};
    west[5] = {word(0, 2)};
    west[12] = {word(0, 3)};
    west[2] = {word(1, 1)};
    west[0] = {word(1, 2)};
    test_west[1] = {word(0, 0)};
    east[2] = {word(2, 1), word(3, 0), word(3, 1)};
    east[5] = {word(2, 2)};
    east[6] = {word(2, 3), word(3, 3)};
    east[12] = {word(3, 2)};
    test_east[1] = {word(2, 0)};
    EXPECT_EQ(lists, (std::vector<LISTS>{west, test_west, east, test_east}));

    // Without the test routes the two test sectors go with their side; the delay drops (1,2).
    lists = direction_lists("CRAM", true, false, false);
    west[1] = {word(0, 0), word(0, 1), word(1, 0)};
    // Sector (1, 2) was the only one of type 0 on this side, so once a delay is required that list
    // is empty but still present.
    west[0] = {};
    east[1] = {word(2, 0)};
    EXPECT_EQ(lists, (std::vector<LISTS>{west, LISTS(26), east, LISTS(26)}));

    // The filter can only narrow the result. (1, 3) is the SDM's node and (0, 9) lies outside the
    // grid, so both fall away without an error, and the other two come back in sector order rather
    // than filter order.
    lists = direction_lists("ERAM", false, false, false, {word(3, 0), word(2, 1), word(1, 3), word(0, 9)});
    LISTS filtered(26);
    filtered[2] = {word(2, 1), word(3, 0)};
    EXPECT_EQ(lists, (std::vector<LISTS>{LISTS(26), LISTS(26), filtered, LISTS(26)}));
    // The filter's order does not matter.
    lists = direction_lists("ERAM", false, false, false, {word(0, 9), word(1, 3), word(2, 1), word(3, 0)});
    EXPECT_EQ(lists, (std::vector<LISTS>{LISTS(26), LISTS(26), filtered, LISTS(26)}));

    // Only sectors with a tile when a tile is needed.
    EXPECT_EQ(direction_lists("AIB_CSR", false, true, false), std::vector<LISTS>(4, LISTS(5)));
    // Tile fields can be set only while the AIB layout is current, so it is chosen again before
    // the next call.
    m_db->get_cnt_sector_info("AIB");
    m_db->set_salto_info(1, 2, 5, 31000);
    lists = direction_lists("AIB_CSR", false, true, false);
    LISTS tiled(5);
    // The sector is listed under its own type, index 0, and not under the tile type 5 just set.
    // Its network column, 44, puts it on the east side.
    tiled[0] = {word(1, 2)};
    EXPECT_EQ(lists, (std::vector<LISTS>{LISTS(5), LISTS(5), tiled, LISTS(5)}));

    // Any pointer that is not null will do here. The query refuses it without taking it over, so
    // the test still owns the array and frees it below.
    std::vector<uint32_t>* given = new std::vector<uint32_t>[1];
    std::vector<uint32_t>* none = nullptr;
    uint32_t types = 0;
    const auto error_with = [&](int at) {
        // One of the four pointers is set at a time, so each parameter's check is reached by
        // itself and answers with its own name.
        std::vector<uint32_t>* lists4[4] = {none, none, none, none};
        lists4[at] = given;
        return error_of([&] {
            m_db->get_data_direction_list("CRAM", lists4[0], lists4[1], lists4[2], lists4[3], types, false, false,
                                          false, {});
        });
    };
    EXPECT_EQ(error_with(0), "west_data == NULL");
    EXPECT_EQ(error_with(1), "test_west_data == NULL");
    EXPECT_EQ(error_with(2), "east_data == NULL");
    EXPECT_EQ(error_with(3), "test_east_data == NULL");
    delete[] given;
    EXPECT_EQ(error_of([&] {
                  std::vector<uint32_t>*w = nullptr, *tw = nullptr, *e = nullptr, *te = nullptr;
                  m_db->get_data_direction_list("ESRAM_BBUS", w, tw, e, te, types, false, false, false, {});
              }),
              "m_current_cnt_sector_info != NULL");
}

TEST_F(Kx5Database, DirectionListsAreHandedOverRegistered) {
    RUROZE_SETTING_MGR::set_memory_track(true);
    std::vector<uint32_t>* lists[4] = {};
    uint32_t types = 0;
    m_db->get_data_direction_list("IO_CSR", lists[0], lists[1], lists[2], lists[3], types, false, false, false, {});
    // One array per direction is still registered when the call returns, also for directions
    // without a sector. A caller therefore has to unregister all four before freeing them, as
    // direction_lists does.
    EXPECT_EQ(ruroze_test::leaked_blocks().size(), 4u);
    RUROZE_SETTING_MGR::set_memory_track(false);
}

TEST_F(Kx5Database, ListsTilesAndKeepsTheDeliveryHistory) {
    // The die model is changed through this pointer. The list query below copies it into the AIB
    // sectors, so changes made here count from the next query on.
    RUROZE_DIE_INFO* die = m_db->get_tolven_die_info();
    for (uint32_t x = 0; x < 2; ++x)
        for (uint32_t y = 0; y < 3; ++y) die->salto_die[x][y] = {1 + x, 0, 0, 0, 0, 0, 0, 11000 + 10 * y};
    // A condition of 1 asks for the positions with a tile and 0 for those without. The words come
    // column by column: (0, 0), (0, 1), (0, 2), then the same rows of column 1.
    EXPECT_THAT(m_db->get_tolven_die_list(1), ElementsAre(0, 65536, 131072, 1, 65537, 131073));
    EXPECT_THAT(m_db->get_tolven_die_list(0), IsEmpty());
    // The query leaves the last sector it visited, (1, 2), selected. Its tile fields come from the
    // die model: type 1 + 1 = 2 and variant 11000 + 10 * 2 = 11020.
    EXPECT_EQ(m_db->get_sector_info()->tile_type, 2u);
    EXPECT_EQ(m_db->get_sector_info()->tile_variant, 11020u);
    EXPECT_EQ(m_db->get_cnt_sector_info()->cnt_info->key, "AIB");
    // A tile counts only with state and compatibility 0.
    die->salto_die[0][1].state = 1;
    die->salto_die[1][0].compatibility = 1;
    die->salto_die[1][2].type = 0;
    EXPECT_THAT(m_db->get_tolven_die_list(0), ElementsAre(word(0, 1), word(1, 0), word(1, 2)));
    EXPECT_THAT(m_db->get_tolven_die_list(1), ElementsAre(word(0, 0), word(0, 2), word(1, 1)));
    EXPECT_EQ(m_db->get_sector_type_name("AIB", 0, 2), "1");
    // The reset has to clear both the die model and the fields copied into the sectors; the next
    // two checks look at one each.
    m_db->reset_salto_info();
    EXPECT_EQ(die->salto_die[1][1].type, 0u);
    EXPECT_EQ(direction_lists("AIB_CSR", false, true, false), std::vector<LISTS>(4, LISTS(5)));

    m_db->get_cnt_sector_info("SECTOR");
    m_db->get_sector_info(3, 3);
    // The call returns true the first time an item is noted for a sector and false after that.
    // Every item has its own bit, so REGSCAN is still new once CRAM is noted.
    EXPECT_TRUE(m_db->set_history_info("CRAM"));
    EXPECT_FALSE(m_db->set_history_info("CRAM"));
    EXPECT_TRUE(m_db->set_history_info("REGSCAN"));
    // CRAM sets bit 0 and REGSCAN bit 4 of this sector's history. The history belongs to the
    // sector, so (2, 3) can note CRAM for the first time below.
    EXPECT_EQ(m_db->get_sector_info()->history, 1u | 1u << 4);
    EXPECT_TRUE(m_db->set_history_info(2, 3, "CRAM"));
    // Naming the kind and position selects the same sector (3, 3) again, where REGSCAN is already
    // noted.
    EXPECT_FALSE(m_db->set_history_info("SECTOR", 3, 3, "REGSCAN"));
    EXPECT_TRUE(m_db->set_history_info("AIB", 0, 0, "AIBAUX_REFCLK"));
    EXPECT_EQ(m_db->get_sector_info()->history, 1u << 5);
    // The reset clears the history of all layouts and the selection too, so the same items count
    // as new in both kinds afterwards.
    m_db->reset_history_info();
    EXPECT_EQ(error_of([&] { m_db->get_sector_info(); }), "m_current_cnt_sector_info != NULL");
    EXPECT_TRUE(m_db->set_history_info("SECTOR", 3, 3, "CRAM"));
    EXPECT_TRUE(m_db->set_history_info("AIB", 0, 0, "AIBAUX_REFCLK"));
}

TEST(DeviceDatabaseBuild, TheNetworksLastRowIsInRangeButTheSdmsNodeIsNot) {
    HAND_LAYOUTS generator;
    // Each row gives network column, network row, test flag, delay and type. The three nodes are
    // one in the last row, the SDM's own at (63, 63), and one at the start of row 3.
    generator.add("IO", 3, 1, {{4, 63, 0, 0, 0}, {63, 63, 0, 0, 0}, {0, 3, 0, 0, 0}});
    RUROZE_DATABASE db(&generator, "tolven", "kx5");
    // A column past the network is no address, even where the next row's first one is.
    EXPECT_EQ(db.get_sector_info_from_cnoc(64, 2), nullptr);
    ASSERT_NE(db.get_sector_info_from_cnoc(0, 3), nullptr);
    ADDRESS address{};
    address.type = PGM_COMMON_XML_ENUM_IO;
    EXPECT_EQ(db.get_xy_address_info(true, address, ""), "IO");
    EXPECT_EQ(word(address.cnoc_x, address.cnoc_y), word(4, 63));
    // Position (1, 0) is the node at (63, 63). Row 63 was accepted a moment ago, so it is the pair
    // of coordinates that is refused, not the row.
    address.x = 1;
    EXPECT_THAT(error_of([&] { db.get_xy_address_info(true, address, ""); }),
                testing::HasSubstr("CNOC x,y (63, 63) out of range"));
}

TEST(DeviceDatabaseBuild, ListsTilesOnlyOnAnAibLayoutThatFitsTheDieModel) {
    const std::string too_many = "(m_current_cnt_sector_info->max_x * m_current_cnt_sector_info->max_y) <= 6";
    const std::string outside = "x < m_tolven_die_info.MAX_SALTO_X && y < m_tolven_die_info.MAX_SALTO_Y";
    // Columns, rows and the error; the die model has two columns of three.
    const struct {
        uint32_t columns, rows;
        std::string text;
    } cases[] = {{7, 1, too_many}, {3, 2, outside}, {1, 4, outside}, {1, 3, ""}};
    for (const auto& c : cases) {
        HAND_LAYOUTS generator;
        std::vector<std::vector<uint32_t>> sectors;
        // The network columns step by two from 4, so each sector has its own address, all in row
        // 20.
        for (uint32_t i = 0; i < c.columns * c.rows; ++i) sectors.push_back({4 + 2 * i, 20, 0, 100, 0});
        generator.add("AIB", c.columns, c.rows, sectors);
        RUROZE_DATABASE db(&generator, "tolven", "kx5");
        std::vector<uint32_t> absent;
        EXPECT_EQ(error_of([&] { absent = db.get_tolven_die_list(0); }), c.text) << c.columns << "x" << c.rows;
        if (c.text.empty()) {
            // A new database has no tiles, so all three positions of the layout that fits are
            // listed as absent.
            EXPECT_THAT(absent, ElementsAre(word(0, 0), word(0, 1), word(0, 2)));
        }
    }
}

TEST(DeviceDatabaseTables, FirmwareKindsSeuLimitsAndSofNames) {
    const struct {
        const char* family;
        const char* name;
        FBGEN_KX_FW_TYPE type;
        // The rows expecting an unknown type and 7 kilobytes are names without an entry: DIB in
        // the second family and a lower-case lsm. For IO the size depends on the family, 96
        // against 120.
        unsigned int kb;
    } firmware[] = {
        {"tolven", "LSM", FBGEN_KX_LSM_FW_TYPE, 16},
        {"tolven", "AIB", FBGEN_KX_AIB_FW_TYPE, 32},
        {"tolven", "SALTO", FBGEN_KX_SALTO_FW_TYPE, 32},
        {"tolven", "SALTO_CAL", FBGEN_KX_SALTO_CAL_FW_TYPE, 32},
        {"tolven", "SALTO3_SPICO", FBGEN_KX_SALTO3_SPICO_FW_TYPE, 32},
        {"tolven", "SALTO3_SERDES", FBGEN_KX_SALTO3_SERDES_FW_TYPE, 32},
        {"tolven", "IO", FBGEN_KX_IO_FW_TYPE, 96},
        {"tolven", "UIB", FBGEN_KX_UIB_FW_TYPE, 128},
        {"tolven", "DIB", FBGEN_KX_DIB_FW_TYPE, 64},
        {"riverstone", "IO", FBGEN_KX_IO_FW_TYPE, 120},
        {"riverstone", "SALTO3_SERDES", FBGEN_KX_SALTO3_SERDES_FW_TYPE, 32},
        {"riverstone", "DIB", FBGEN_KX_UNKNOWN_FW_TYPE, 7},
        {"tolven", "lsm", FBGEN_KX_UNKNOWN_FW_TYPE, 7},
    };
    for (const auto& f : firmware) {
        RUROZE_DATABASE db(f.family, "x", "");
        // Both outputs start from values that the query must leave alone when it finds no entry,
        // so the expected 7 means untouched and not a size.
        FBGEN_KX_FW_TYPE type = FBGEN_KX_UNKNOWN_FW_TYPE;
        unsigned int kb = 7;
        db.get_firmware_info(f.name, type, kb);
        EXPECT_EQ(type, f.type) << f.family << " " << f.name;
        EXPECT_EQ(kb, f.kb) << f.family << " " << f.name;
    }

    const struct {
        const char* family;
        const char* device;
        uint32_t count, time;
    } limits[] = {
        {"tolven", "kx5", 8, 450000},     {"tolven", "kx1", 2, 450000},     {"tolven", "kx7", 10, 450000},
        {"tolven", "kx2", 4, 450000},     {"tolven", "kx3", 2, 450000},     {"tolven", "KX5", 2, 450000},
        {"riverstone", "rq6", 5, 540000}, {"riverstone", "rq9", 2, 540000}, {"riverstone", "kx0", 1, 450000},
        {"tolven", "kx4", 6, 450000},     {"tolven", "kx5revb", 8, 450000}, {"tolven", "kx6_4", 6, 450000},
    };
    for (const auto& l : limits) {
        RUROZE_DATABASE db(l.family, l.device, "");
        // A database built without a generator starts with a count of 0 and has to be asked to
        // find its limits.
        EXPECT_EQ(db.get_max_lsm_seu_sectors_count(), 0u) << l.device;
        db.find_max_lsm_seu_sectors_count();
        EXPECT_EQ(db.get_max_lsm_seu_sectors_count(), l.count) << l.family << " " << l.device;
        EXPECT_EQ(db.get_lsm_seu_time(), l.time) << l.family << " " << l.device;
    }

    const struct {
        const char* family;
        const char* cnt;
        const char* data;
        const char* name;  // or the error
    } names[] = {
        {"tolven", "SECTOR", "CRAM", "cnt_core_data_cram_x3_y7"},
        {"tolven", "sector", "eram", "cnt_core_data_eram_x3_y7"},
        {"tolven", "SECTOR", "BBUS", "cnt_core_data_beadbus_x3_y7"},
        {"tolven", "SECTOR", "CRAM_HIPI", "cnt_core_data_hipi_x3_y7"},
        {"tolven", "SECTOR", "REGSCAN", "cnt_core_data_regscan_x3_y7"},
        {"tolven", "AIB", "AIB_CSR", "cnt_aib_data_cff_x3_y7"},
        {"tolven", "AIB", "SALTO_CSR", "cnt_hssi_data_cff_x3_y7"},
        {"tolven", "AIB", "HIP_KRMM", "cnt_hssi_data_krmm_x3_y7"},
        {"tolven", "AIB", "EHIP_KRMM", "cnt_hssi_data_krmm_x3_y7"},
        {"tolven", "AIB", "KRMM2", "cnt_hssi_data_krmm2_x3_y7"},
        {"tolven", "AIB", "AIBAUX_REFCLK", "cnt_hssi_data_krmm2_x3_y7"},
        {"tolven", "IO", "IO_CSR", "cnt_io_data_cff_x3_y7"},
        {"riverstone", "IO", "IO_CSR", "cnt_pio_data_cff_x3_y7"},
        {"tolven", "UIB", "UIB_CSR", "cnt_uib_data_cff_x3_y7"},
        {"tolven", "UIB", "UIB_BBUS", "cnt_uib_data_beadbus_x3_y7"},
        {"tolven", "DIB", "DIB_BBUS", "cnt_dib_data_beadbus_x3_y7"},
        {"riverstone", "ESRAM", "ESRAM_BBUS", "cnt_esram_data_beadbus_x3_y7"},
        {"tolven", "SECTOR", "AIB_CSR", "Unsupported CNT Data name sector+aib_csr to convert to SOF data name"},
        {"tolven", "", "CRAM", "!cnt_name.empty()"},
        {"tolven", "SECTOR", "", "!data_name.empty()"},
    };
    for (const auto& n : names) {
        ADDRESS address{};
        // The position is read from the address and ends the name, as x3_y7 in the rows above.
        address.x = 3;
        address.y = 7;
        std::string name;
        const std::string error = error_of(
            [&] { name = RUROZE_DATABASE::get_sof_data_name_from_cnt_info(n.family, n.cnt, n.data, address); });
        EXPECT_EQ(error.empty() ? name : error, n.name) << n.family << " " << n.cnt << " " << n.data;
    }
    ADDRESS address{};
    // The family is compared as given.
    for (const char* family : {"other", "Tolven"})
        EXPECT_THAT(
            error_of([&] { RUROZE_DATABASE::get_sof_data_name_from_cnt_info(family, "SECTOR", "CRAM", address); }),
            testing::HasSubstr(family));
    EXPECT_EQ(RUROZE_DATABASE::get_sof_data_fullname("a", "b", 0, 12), "cnt_a_data_b_x0_y12");
}

TEST(DeviceDatabaseTables, TheSofNameRowRefusesIncompleteFamilyVariants) {
    // Variants come in threes: family, kind name, data name. The count is checked first, then each
    // part of each group for being empty; the fourth row fails in its second group, at the sixth
    // string.
    const struct {
        std::vector<std::string> variants;
        const char* text;
    } cases[] = {
        {{"riverstone", "pio"}, "(family_variant.size() % 3) == 0"},
        {{"", "pio", "cff"}, "family_variant[i].size()"},
        {{"riverstone", "", "cff"}, "family_variant[i+1].size()"},
        {{"riverstone", "pio", "cff", "x", "y", ""}, "family_variant[i+2].size()"},
        {{"riverstone", "pio", "cff", "riverstone", "gpio", "csr"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { RUROZE_CNT_SOF_CNT_DATA_NAME row("io", "cff", c.variants); }), c.text)
            << testing::PrintToString(c.variants);
    // A family given twice keeps its last pair.
    const RUROZE_CNT_SOF_CNT_DATA_NAME row("io", "cff", {"riverstone", "pio", "cff", "riverstone", "gpio", "csr"});
    // The later entry for the family has replaced pio and cff.
    EXPECT_EQ(row.family_variant.at("riverstone").cnt_name, "gpio");
    EXPECT_EQ(row.family_variant.at("riverstone").data_name, "csr");
}

TEST(DeviceDatabaseDirections, WestSideAndTestRoutesByFamilyAndDevice) {
    // In the first family columns up to 31 are west and the rest east, while the second family is
    // west throughout. The test side normally follows the plain one, but on kx_minichip it changes
    // between columns 4 and 5, so column 5 is west with a test route east. Without the test flag
    // both directions are the same.
    const struct {
        const char* family;
        const char* device;
        uint16_t cnoc_x, test;
        RUROZE_DIRECTION dir, test_dir;
    } cases[] = {
        {"tolven", "kx5", 31, 0, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_WEST},
        {"tolven", "kx5", 31, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_WEST},
        {"tolven", "kx5", 32, 0, RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_EAST},
        {"tolven", "kx5", 32, 1, RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_EAST},
        {"tolven", "kx5", 62, 1, RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_EAST},
        {"tolven", "kx_minichip", 4, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_WEST},
        {"tolven", "kx_minichip", 5, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_EAST},
        {"tolven", "kx_minichip", 40, 1, RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_EAST},
        {"tolven", "kx_minichip", 5, 0, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_WEST},
        {"riverstone", "rq6", 40, 0, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_WEST},
        {"riverstone", "rq6", 40, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_WEST},
        {"riverstone", "kx_minichip", 3, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_WEST},
        {"riverstone", "kx_minichip", 40, 1, RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_EAST},
    };
    for (const auto& c : cases) {
        // Directions come from the family, the device name and the column, so no layout is needed.
        RUROZE_DATABASE db(c.family, c.device, "");
        RUROZE_DIRECTION dir = RUROZE_DIRECTION_NONE, test_dir = RUROZE_DIRECTION_NONE;
        db.get_sector_test_direction(c.cnoc_x, c.test, dir, test_dir);
        const std::string row =
            std::string(c.family) + " " + c.device + " " + std::to_string(c.cnoc_x) + "/" + std::to_string(c.test);
        EXPECT_EQ(dir, c.dir) << row;
        EXPECT_EQ(test_dir, c.test_dir) << row;
        // The column query answers 1 for west and 0 for east and takes no account of the test
        // flag.
        EXPECT_EQ(db.get_device_cnoc_x_dir(c.cnoc_x), c.dir == RUROZE_DIRECTION_WEST ? 1u : 0u) << row;
    }
}

TEST(DeviceDatabaseBuild, LaysOutWhatTheGeneratorGives) {
    HAND_LAYOUTS generator;
    // Sector k sits at x = k mod 3; types are the low byte; the SDM's node needs no test flag.
    generator.add("SECTOR", 3, 2,
                  {{4, 2, 0, 100, 1},
                   {8, 2, 1, 0, 0x102},
                   {40, 2, 1, 300, 5},
                   {4, 6, 0, 400, 25},
                   {63, 63, 7, 0, 0},
                   {40, 6, 0, 600, 12}});
    generator.add("AIB", 1, 1, {{8, 2, 0, 700, 4}});  // the address of sector (1,0) again
    // A block without ARRAY_COUNT counts as none.
    generator.add("UIB", 1, 1, {{1, 1, 0, 0, 0}}, false);
    generator.add("IO", 2, 1, {{12, 30, 0, 0, 2}, {48, 30, 0, 0, 0}});
    generator.add("DIB", 2, 1, {{50, 34, 0, 0, 0}, {63, 63, 0, 0, 0}});  // east and the SDM's node
    RUROZE_DATABASE db(&generator, "tolven", "kx5");
    // Six SECTOR, one AIB, two IO and two DIB entries make 11. The UIB block without its count
    // adds nothing and is missing from the loop below too.
    ASSERT_EQ(db.get_sector_info_size(), 6u + 1 + 2 + 2);
    std::vector<std::string> keys;
    db.reset_cnt_loop();
    while (db.get_possible_cnt_in_loop("")) keys.push_back(db.get_cnt_sector_info()->cnt_info->key);
    EXPECT_THAT(keys, ElementsAre("SECTOR", "AIB", "IO", "DIB"));
    // The node at column 50 gives the east bit. The SDM's node is passed over here, although
    // asking for its direction by itself is an error.
    EXPECT_EQ(db.get_sector_possible_direction("DIB", false, false), 2u);
    EXPECT_EQ(db.get_sector_possible_direction("DIB", true, false), 1u);

    const struct {
        uint16_t x, y;
        uint32_t delay;
        const char* type;
        RUROZE_DIRECTION dir, test_dir;
    } sectors[] = {
        {0, 0, 100, "cl", RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_WEST},
        {1, 0, 0, "f1", RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_TEST_WEST},
        {2, 0, 300, "ir", RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_TEST_EAST},
        {0, 1, 400, "mp", RUROZE_DIRECTION_WEST, RUROZE_DIRECTION_WEST},
        {1, 1, 0, "dummy", RUROZE_DIRECTION_SDM, RUROZE_DIRECTION_SDM},
        {2, 1, 600, "pr", RUROZE_DIRECTION_EAST, RUROZE_DIRECTION_EAST},
    };
    // The expected rows are written with x moving fastest, so a plain counter follows the linear
    // index: (1, 1) in the grid three wide is 1 * 3 + 1 = 4.
    uint32_t index = 0;
    for (const auto& s : sectors) {
        const RUROZE_SECTOR_INFO* sector = db.get_sector_info("SECTOR", s.x, s.y);
        const std::string at = "x" + std::to_string(s.x) + "y" + std::to_string(s.y);
        EXPECT_EQ(sector->linear_index, index) << at;
        // Looking up by index has to give the very same record as looking up by position, not an
        // equal one.
        EXPECT_EQ(db.get_linear_sector_info(index++), sector) << at;
        EXPECT_EQ(sector->cnoc_delay, s.delay) << at;
        EXPECT_EQ(sector->type_name, s.type) << at;
        EXPECT_EQ(sector->dir, s.dir) << at;
        EXPECT_EQ(sector->test_dir, s.test_dir) << at;
        EXPECT_EQ(sector->history, 0u) << at;
        EXPECT_EQ(sector->tile_type, 0u) << at;
    }
    // The earlier layout answers for an address that two sectors share.
    const RUROZE_SECTOR_INFO* shared = db.get_sector_info_from_cnoc(8, 2);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->linear_index, 1u);
    // Seven entries, six SECTOR and one AIB, come before IO, so its second sector has index 7 + 1
    // = 8.
    EXPECT_EQ(db.get_sector_info_from_cnoc(48, 30)->linear_index, 8u);
    EXPECT_EQ(db.get_sector_info_from_cnoc(48, 30)->parent->cnt_info->key, "IO");
    // When a generator is given, the build finds the limits itself, so the count is already 8 for
    // kx5 without a further call.
    EXPECT_EQ(db.get_max_lsm_seu_sectors_count(), 8u);
    EXPECT_EQ(db.get_lsm_seu_time(), 450000u);
}

TEST(DeviceDatabaseBuild, RefusesLayoutsItCannotHold) {
    // The two large column counts fail at different points. 0x10000 cut to 16 bits is 0 and breaks
    // the check for a width; 0x10001 becomes 1, passes that check, and fails when the number of
    // sectors laid out does not match the size. Type 26 is the first beyond the 26 names, which
    // end at 25.
    const struct {
        const char* what;
        uint32_t columns, rows;
        std::vector<uint32_t> sector;
        const char* text;
    } cases[] = {
        {"a node in the SDM's column", 1, 1, {63, 5, 0, 0, 1}, "cnoc_x < M_SDM_X_ADDRESS"},
        {"a column beyond the network",
         1,
         1,
         {64, 0, 0, 0, 1},
         "m_sector_list[cnt_index].cnoc_x <= M_SDM_X_ADDRESS && m_sector_list[cnt_index].cnoc_y <= M_SDM_Y_ADDRESS"},
        {"a row beyond the network",
         1,
         1,
         {5, 64, 0, 0, 1},
         "m_sector_list[cnt_index].cnoc_x <= M_SDM_X_ADDRESS && m_sector_list[cnt_index].cnoc_y <= M_SDM_Y_ADDRESS"},
        {"a test flag of 2", 1, 1, {5, 5, 2, 0, 1}, "cnoc_test == 0 || cnoc_test == 1"},
        {"a type beyond the table",
         1,
         1,
         {5, 5, 0, 0, 26},
         "NPCF for CNT SECTOR has sector type index of 26, but Bitstream Assembler has database of size 26 only"},
        {"no columns", 0, 1, {5, 5, 0, 0, 1}, "max_x > 0"},
        {"no rows", 1, 0, {5, 5, 0, 0, 1}, "max_y > 0"},
        {"a column count past 16 bits", 0x10000, 1, {5, 5, 0, 0, 1}, "max_x > 0"},
        {"a column count cut to 16 bits", 0x10001, 1, {5, 5, 0, 0, 1}, "cnt_index == m_sector_info_size"},
    };
    for (const auto& c : cases) {
        HAND_LAYOUTS generator;
        // The single sector is given whatever the grid size says, so a row fails on its first
        // broken rule.
        generator.add("SECTOR", c.columns, c.rows, {c.sector});
        EXPECT_EQ(error_of([&] { RUROZE_DATABASE db(&generator, "tolven", "kx5"); }), c.text) << c.what;
    }
    EXPECT_EQ(error_of([] { RUROZE_DATABASE db(nullptr, "tolven", "kx5"); }), "generator != NULL");
    // A grid whose sector count passes 32 bits is refused before the sector list is allocated. The
    // child runs with little memory to spare, so that a build that allocated first (70000 by 70000
    // cut to 32 bits asks for tens of gigabytes) fails there instead of exhausting the machine.
    EXPECT_EXIT(
        {
            ruroze_test::limit_spare_memory(size_t{1} << 30);
            HAND_LAYOUTS generator;
            generator.add("SECTOR", 70000, 70000, {{5, 5, 0, 0, 1}});
            const std::string text = error_of([&] { RUROZE_DATABASE db(&generator, "tolven", "kx5"); });
            std::_Exit(text == "cnt_index == m_sector_info_size" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    const RUROZE_CNT_INFO kind("SECTOR", {"CRAM"}, {"dummy"});
    // A single record is enough, since the one layout accepted below is 1 by 1.
    RUROZE_SECTOR_INFO sector;
    // Each of the first four rows breaks one argument of the layout's constructor, and the last is
    // the valid combination, which gives no error text.
    const struct {
        const RUROZE_CNT_INFO* kind;
        uint16_t max_x, max_y;
        RUROZE_SECTOR_INFO* sectors;
        const char* text;
    } layouts[] = {
        {nullptr, 1, 1, &sector, "cnt_info != NULL"},
        {&kind, 0, 1, &sector, "max_x > 0"},
        {&kind, 1, 0, &sector, "max_y > 0"},
        {&kind, 1, 1, nullptr, "sectors != NULL"},
        {&kind, 1, 1, &sector, ""},
    };
    for (const auto& l : layouts)
        EXPECT_EQ(error_of([&] { RUROZE_CNT_SECTOR_INFO layout(l.kind, l.max_x, l.max_y, l.sectors); }), l.text)
            << l.text;
    EXPECT_EQ(error_of([] { RUROZE_DATABASE db("Tolven", "kx5", ""); }), "Unsupported database family Tolven");
    // A third argument that is not empty has to name a kind the family has. The first family has
    // no ESRAM, so the build is refused; the empty string used elsewhere skips that choice.
    EXPECT_EQ(error_of([] { RUROZE_DATABASE db("tolven", "kx5", "ESRAM"); }), "cnt_iter != M_MAP->end()");
}
