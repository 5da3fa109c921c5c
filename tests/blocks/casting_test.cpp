#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "blocks/action_support.h"
#include "blocks/sample_database.h"
#include "pgm/ruroze/blocks/address_owner.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/enum_map.h"
#include "support/support.h"

using ruroze_test::add_child;
using ruroze_test::element;
using ruroze_test::error_of;
using ruroze_test::words_of;
using testing::ElementsAreArray;
using A = RUROZE_COMMON_ACTION;
using ADDRESS = PGM_COMMON_XML_FBGEN_ASSEMBLER_ADDRESS;
using CASTING = PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION;
using EXCEPT = PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS;
using INFO = PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO;
using ATTRIBUTES = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr uint32_t word_at(uint32_t cnoc_x, uint32_t cnoc_y) {
    return (cnoc_y << 26) | (cnoc_x << 20);
}

uint32_t code_of(const char* action) {
    return get_enum_from_string("ACTION", action, false);
}

// The sample device kx5: SECTOR columns at cnoc_x 4, 8 (west) and 36, 40 (east), rows at cnoc_y 2, 6,
// 10, 14; sector (1, 3) has no node; (0, 0) and (2, 0) are test sectors. IO nodes (12, 30) and
// (48, 30); one DIB node (16, 34).
class Casting : public SampleDatabase {
protected:
    std::unique_ptr<CASTING> casting(PGM_COMMON_XML_ENUM kind, const std::string& type = "") {
        auto made = element<CASTING>(kind);
        if (!type.empty()) made->write_attribute_string("type", type);
        return made;
    }
    std::vector<uint32_t> encode(CASTING& action, bool force_west = false, bool use_test = false,
                                 PGM_COMMON_XML_ENUM firmware = PGM_COMMON_XML_ENUM__INVALID__) {
        A::create_casting_action(&action, blocks.list, database.get(), force_west, use_test, firmware, "here.cpp", 7);
        return words_of(blocks.list.back());
    }
    uint32_t linear_index(uint16_t x, uint16_t y) { return database->get_sector_info("SECTOR", x, y)->linear_index; }
};

// The counts word pairs: west and east in the first word, test-west and test-east in the second.
constexpr uint32_t pair(uint32_t low, uint32_t high) {
    return (high << 16) | low;
}

const std::vector<uint32_t> SECTOR_WEST = {word_at(4, 2),  word_at(8, 2),  word_at(4, 6), word_at(8, 6),
                                           word_at(4, 10), word_at(8, 10), word_at(4, 14)};
const std::vector<uint32_t> SECTOR_EAST = {word_at(36, 2),  word_at(40, 2),  word_at(36, 6),  word_at(40, 6),
                                           word_at(36, 10), word_at(40, 10), word_at(36, 14), word_at(40, 14)};

std::vector<uint32_t> joined(std::vector<uint32_t> head, const std::vector<std::vector<uint32_t>>& parts) {
    for (const auto& part : parts) head.insert(head.end(), part.begin(), part.end());
    return head;
}

TEST_F(Casting, ElementsGiveTheExpectedWords) {
    const uint32_t multicast = code_of("MULTICAST_ACTION");
    const uint32_t filter = code_of("MCAST_FILTER_ACTION");
    const struct {
        const char* what;
        std::function<std::unique_ptr<CASTING>()> make;
        bool force_west, use_test;
        std::vector<uint32_t> words;
    } cases[] = {
        {"ADDRESS children by x/y and by cnoc, put in network order",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "SECTOR");
             add_child<ADDRESS>(*a, PGM_COMMON_XML_ENUM_ADDRESS, {{"x", "2"}, {"y", "1"}});
             add_child<ADDRESS>(*a, PGM_COMMON_XML_ENUM_ADDRESS, {{"cnoc_x", "8"}, {"cnoc_y", "2"}});
             add_child<ADDRESS>(*a, PGM_COMMON_XML_ENUM_ADDRESS, {{"x", "0"}, {"y", "1"}, {"cnoc", "TEST_EAST"}});
             return a;
         },
         false,
         false,
         {multicast, 28, pair(1, 1), pair(0, 1), word_at(8, 2), word_at(36, 6), word_at(4, 6)}},
        {"a filter without addresses",
         [&] { return casting(PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION); },
         false,
         false,
         {filter, 16, 0, 0}},
        {"every DIB node",
         [&] { return casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "DIB"); },
         false,
         false,
         {multicast, 20, pair(1, 0), 0, word_at(16, 34)}},
        {"SECTOR and IO nodes, each direction in network order",
         [&] { return casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "SECTOR|IO"); }, false, false,
         joined({multicast, 16 + 4 * 17, pair(8, 9), 0},
                {SECTOR_WEST, {word_at(12, 30)}, SECTOR_EAST, {word_at(48, 30)}})},
        {"test sectors in their test directions", [&] { return casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "LSM"); },
         false, true,
         joined({multicast, 16 + 4 * 15, pair(6, 7), pair(1, 1)}, {{SECTOR_WEST.begin() + 1, SECTOR_WEST.end()},
                                                                   {SECTOR_EAST.begin() + 1, SECTOR_EAST.end()},
                                                                   {SECTOR_WEST[0]},
                                                                   {SECTOR_EAST[0]}})},
        {"IO nodes forced west, one excepted by cnoc and a stray exception passed over",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "IO");
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"cnoc_x", "48"}, {"cnoc_y", "30"}});
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"cnoc_x", "48"}, {"cnoc_y", "30"}});
             return a;
         },
         true,
         false,
         {multicast, 20, pair(1, 0), 0, word_at(12, 30)}},
        {"every generated node excepted, by x/y",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "IO");
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "1"}, {"y", "0"}});
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}});
             return a;
         },
         false,
         false,
         {multicast, 16, 0, 0}},
    };
    for (const auto& c : cases) {
        auto action = c.make();
        EXPECT_THAT(encode(*action, c.force_west, c.use_test), ElementsAreArray(c.words)) << c.what;
    }
    // The kind names that fold into one kind select the same nodes.
    for (const auto& [alias, name] : {std::pair{"LSM", "SECTOR"}, std::pair{"SALTO", "AIB"}}) {
        auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, alias);
        auto b = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, name);
        EXPECT_EQ(encode(*a), encode(*b)) << alias;
    }
    // Without a type the firmware in scope decides, and with neither every kind is taken.
    auto dib = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION);
    EXPECT_THAT(encode(*dib, false, false, PGM_COMMON_XML_ENUM_DIB),
                ElementsAreArray({multicast, 20U, pair(1, 0), 0U, word_at(16, 34)}));
    auto every = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION);
    EXPECT_EQ(encode(*every)[1], 16U + 4 * (15 + 6 + 2 + 2 + 1));
}

TEST_F(Casting, EncoderRepeatsWordsAndTakesMissingDirectionsFromTheSectors) {
    // Three nodes in the order the description gives them; the encoder keeps it within a direction.
    RUROZE_ADDRESS_OWNER owner;
    const struct {
        uint32_t cnoc_x, cnoc_y;
        const char* cnoc;
    } given[] = {{1, 2, "WEST"}, {3, 0, "WEST"}, {5, 1, "EAST"}};
    for (const auto& g : given) {
        ADDRESS* a = owner.list().emplace_back(ruroze_new_address());
        a->attribute.xy_address.cnoc_x = g.cnoc_x;
        a->attribute.xy_address.cnoc_y = g.cnoc_y;
        a->write_attribute_string("cnoc", g.cnoc);
    }
    RUROZE_COMMON_EXPANSION::reorder_cnoc_address(owner.list(), false);
    A::create_casting_action("MULTICAST_ACTION", blocks.list, database.get(), owner.list(), false, false, false, false,
                             1);
    EXPECT_THAT(words_of(blocks.list.back()), ElementsAreArray({code_of("MULTICAST_ACTION"), 28U, pair(2, 1), 0U,
                                                                0x00300000U, 0x08100000U, 0x04500000U}));
    A::create_casting_action("SECTOR_LIST_ACTION", blocks.list, database.get(), owner.list(), false, false, false, true,
                             8);
    EXPECT_TRUE(owner.list().empty());
    const auto words = words_of(blocks.list.back());
    ASSERT_EQ(words.size(), 28U);
    EXPECT_EQ(words[1], 112U);
    EXPECT_EQ(words[2], pair(16, 8));
    EXPECT_EQ(std::count(words.begin() + 4, words.begin() + 12, 0x00300000U), 8);
    EXPECT_EQ(std::count(words.begin() + 20, words.end(), 0x04500000U), 8);

    // A node without a direction takes its sector's by linear index.
    ADDRESS* east = owner.list().emplace_back(ruroze_new_address());
    east->attribute.xy_address.linear_index = linear_index(3, 2);
    east->attribute.xy_address.cnoc_x = 40;
    east->attribute.xy_address.cnoc_y = 10;
    A::create_casting_action("MULTICAST_ACTION", blocks.list, database.get(), owner.list(), false, false, false, false,
                             1);
    EXPECT_EQ(east->attribute.cnoc, PGM_COMMON_XML_ENUM_EAST);
    EXPECT_THAT(words_of(blocks.list.back()),
                ElementsAreArray({code_of("MULTICAST_ACTION"), 20U, pair(0, 1), 0U, word_at(40, 10)}));
}

TEST_F(Casting, RefusesWhatNoActionCanHold) {
    RUROZE_ADDRESS_OWNER none;
    const auto text_form = [&](const std::string& type, RUROZE_DATABASE* db, bool empty_address, uint32_t multiply) {
        return error_of([&] {
            A::create_casting_action(type, blocks.list, db, none.list(), empty_address, false, false, false, multiply);
        });
    };
    EXPECT_THAT(text_form("CNOC_SEND_ACTION", database.get(), true, 1), testing::StartsWith("casting_type =="));
    EXPECT_EQ(text_form("MULTICAST_ACTION", nullptr, true, 1), "database != NULL");
    EXPECT_EQ(text_form("MULTICAST_ACTION", database.get(), true, 0), "multiply > 0");
    EXPECT_EQ(text_form("MULTICAST_ACTION", database.get(), false, 1), "addresses.size() || empty_address");
    // A node of no direction is not counted, and then nothing is left.
    ADDRESS* sdm = none.list().emplace_back(ruroze_new_address());
    sdm->attribute.cnoc = PGM_COMMON_XML_ENUM_MULTICAST;
    EXPECT_EQ(text_form("MULTICAST_ACTION", database.get(), false, 1), "total_byte > 0 || empty_address");

    const struct {
        const char* what;
        std::function<std::unique_ptr<CASTING>()> make;
        PGM_COMMON_XML_ENUM firmware;
        std::string text;
    } cases[] = {
        {"exceptions beside children",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "SECTOR");
             add_child<ADDRESS>(*a, PGM_COMMON_XML_ENUM_ADDRESS, {{"x", "0"}, {"y", "0"}});
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}});
             return a;
         },
         PGM_COMMON_XML_ENUM__INVALID__, "action->except_address.size() == 0"},
        {"exceptions on a filter",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION);
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}});
             return a;
         },
         PGM_COMMON_XML_ENUM__INVALID__, "action->except_address.size() == 0"},
        {"children of two kinds",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "SECTOR|IO");
             add_child<ADDRESS>(*a, PGM_COMMON_XML_ENUM_ADDRESS, {{"x", "0"}, {"y", "0"}});
             return a;
         },
         PGM_COMMON_XML_ENUM__INVALID__, "str_enum != PGM_COMMON_XML_ENUM__MAX__"},
        {"exceptions of every kind",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION);
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}});
             return a;
         },
         PGM_COMMON_XML_ENUM__INVALID__, "Invalid CNT (0x0000001F) at file here.cpp line 7"},
        {"a firmware of no node kind", [&] { return casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION); },
         PGM_COMMON_XML_ENUM_FIRMWARE, "Unsupported FW CNT type at file here.cpp line 7"},
        {"an exception given both ways",
         [&] {
             auto a = casting(PGM_COMMON_XML_ENUM_MULTICAST_ACTION, "IO");
             add_child<EXCEPT>(*a, PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}, {"cnoc_x", "12"}});
             return a;
         },
         PGM_COMMON_XML_ENUM__INVALID__,
         "Invalid address input at file here.cpp line 7: You must either define { \"x\", \"y\" } or { \"cnoc_x\", "
         "\"cnoc_y\" }"},
    };
    for (const auto& c : cases) {
        auto action = c.make();
        EXPECT_EQ(error_of([&] { encode(*action, false, false, c.firmware); }), c.text) << c.what;
    }
    EXPECT_EQ(blocks.list.size(), 0U);
}

TEST_F(Casting, NamesNodeKinds) {
    const struct {
        PGM_COMMON_XML_ENUM firmware;
        const char* type;
        uint32_t mask;
        const char* name;  // null: not a single kind
    } cases[] = {
        {PGM_COMMON_XML_ENUM__INVALID__, "LSM", 0x01, "SECTOR"},
        {PGM_COMMON_XML_ENUM__INVALID__, "SALTO", 0x02, "AIB"},
        {PGM_COMMON_XML_ENUM__INVALID__, "DIB", 0x10, "DIB"},
        {PGM_COMMON_XML_ENUM__INVALID__, "SECTOR|LSM|UIB", 0x09, nullptr},
        {PGM_COMMON_XML_ENUM_SALTO3_SERDES, "", 0x02, "AIB"},
        {PGM_COMMON_XML_ENUM_LSM, "", 0x01, "SECTOR"},
        {PGM_COMMON_XML_ENUM_UIB, "IO", 0x04, "IO"},  // a type beats the firmware
        {PGM_COMMON_XML_ENUM__INVALID__, "", 0x1F, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(A::get_casting_cnt_type_value(c.firmware, c.type, "f", 1), c.mask) << c.type;
        if (c.name != nullptr) {
            EXPECT_EQ(A::get_casting_cnt_type_string(c.firmware, c.type, "f", 1), c.name);
        }
    }
    EXPECT_EQ(error_of([] { A::get_casting_cnt_type_value(PGM_COMMON_XML_ENUM__INVALID__, "SECTOR||IO", "f", 1); }),
              "File: f at line 1 -> cannot have two continuous \"|\"");
    // Without a type, the firmware alone decides.
    const struct {
        PGM_COMMON_XML_ENUM firmware;
        uint32_t mask;
    } firmware_kinds[] = {
        {PGM_COMMON_XML_ENUM_SECTOR, 0x01},    {PGM_COMMON_XML_ENUM_SALTO, 0x02},
        {PGM_COMMON_XML_ENUM_SALTO_CAL, 0x02}, {PGM_COMMON_XML_ENUM_SALTO3_SPICO, 0x02},
        {PGM_COMMON_XML_ENUM_AIB, 0x02},       {PGM_COMMON_XML_ENUM_IO, 0x04},
        {PGM_COMMON_XML_ENUM_UIB, 0x08},       {PGM_COMMON_XML_ENUM_DIB, 0x10},
    };
    for (const auto& c : firmware_kinds)
        EXPECT_EQ(A::get_casting_cnt_type_value(c.firmware, "", "f", 1), c.mask) << c.firmware;
    EXPECT_EQ(error_of([] { A::get_casting_cnt_type_value(PGM_COMMON_XML_ENUM_ESRAM, "", "here.cpp", 12); }),
              "Unsupported FW CNT type at file here.cpp line 12");
    EXPECT_EQ(error_of([] { A::get_casting_cnt_type_string(PGM_COMMON_XML_ENUM__INVALID__, "", "here.cpp", 12); }),
              "Invalid CNT (0x0000001F) at file here.cpp line 12");
    EXPECT_EQ(A::get_casting_cnt_type_string(PGM_COMMON_XML_ENUM_SALTO3_SPICO, "", "f", 1), "AIB");
    EXPECT_EQ(A::get_casting_cnt_type_string(PGM_COMMON_XML_ENUM_UIB, "", "f", 1), "UIB");
}

TEST_F(Casting, GeneratesNodesColumnByColumnAndReordersStably) {
    RUROZE_ADDRESS_OWNER owner;
    owner.list() = A::get_cnt_casting_action_address(database.get(), "SECTOR");
    ASSERT_EQ(owner.list().size(), 15U);  // (1, 3) has no node
    const auto& first = owner.list()[0]->attribute.xy_address;
    const auto& second = owner.list()[1]->attribute.xy_address;
    EXPECT_EQ(std::tuple(first.x, first.y, first.cnoc_x, first.cnoc_y, first.linear_index),
              std::tuple(0U, 0U, 4U, 2U, linear_index(0, 0)));
    EXPECT_EQ(std::tuple(second.x, second.y), std::tuple(0U, 1U));
    EXPECT_EQ(error_of([&] { A::get_cnt_casting_action_address(database.get(), ""); }), "!cnt_name.empty()");

    // Only a sector without a node on either axis is dropped.
    RUROZE_SECTOR_INFO* missing = database->get_sector_info("SECTOR", 1, 3);
    ASSERT_EQ(std::tuple(missing->cnoc_x, missing->cnoc_y), std::tuple(0x3F, 0x3F));
    for (const auto& [cnoc_x, cnoc_y] : {std::pair(0x3F, 14), std::pair(8, 0x3F)}) {
        missing->cnoc_x = cnoc_x;
        missing->cnoc_y = cnoc_y;
        RUROZE_ADDRESS_OWNER half;
        half.list() = A::get_cnt_casting_action_address(database.get(), "SECTOR");
        ASSERT_EQ(half.list().size(), 16U) << cnoc_x;
        EXPECT_EQ(half.list()[1 * 4 + 3]->attribute.xy_address.cnoc_y, uint32_t(cnoc_y));
    }

    // Equal keys keep their order; kind, index and direction move with the coordinates; x and y move only
    // when asked, and are then marked as given.
    const PGM_COMMON_XML_ENUM kinds[] = {PGM_COMMON_XML_ENUM_SECTOR, PGM_COMMON_XML_ENUM_AIB, PGM_COMMON_XML_ENUM_IO};
    const PGM_COMMON_XML_ENUM directions[] = {PGM_COMMON_XML_ENUM_WEST, PGM_COMMON_XML_ENUM_EAST,
                                              PGM_COMMON_XML_ENUM_TEST_WEST};
    const auto make = [&](uint32_t x, uint32_t cnoc_x, uint32_t cnoc_y) {
        ADDRESS* a = ruroze_new_address();
        a->attribute.xy_address.x = x;
        a->attribute.xy_address.cnoc_x = cnoc_x;
        a->attribute.xy_address.cnoc_y = cnoc_y;
        a->attribute.xy_address.type = kinds[x];
        a->attribute.xy_address.linear_index = 10 + x;
        a->attribute.cnoc = directions[x];
        return a;
    };
    for (const bool write_xy : {false, true}) {
        RUROZE_ADDRESS_OWNER list;
        for (const auto& [x, cx, cy] : {std::tuple(0U, 9U, 1U), std::tuple(1U, 2U, 1U), std::tuple(2U, 2U, 1U)})
            list.list().push_back(make(x, cx, cy));
        RUROZE_COMMON_EXPANSION::reorder_cnoc_address(list.list(), write_xy);
        std::vector<uint32_t> xs, cnoc_xs, indexes;
        std::vector<PGM_COMMON_XML_ENUM> types, cnocs;
        for (const ADDRESS* a : list.list()) {
            xs.push_back(a->attribute.xy_address.x);
            cnoc_xs.push_back(a->attribute.xy_address.cnoc_x);
            indexes.push_back(a->attribute.xy_address.linear_index);
            types.push_back(a->attribute.xy_address.type);
            cnocs.push_back(a->attribute.cnoc);
        }
        EXPECT_THAT(cnoc_xs, ElementsAreArray({2U, 2U, 9U}));
        EXPECT_THAT(indexes, ElementsAreArray({11U, 12U, 10U}));
        EXPECT_THAT(types, ElementsAreArray({kinds[1], kinds[2], kinds[0]}));
        EXPECT_THAT(cnocs, ElementsAreArray({directions[1], directions[2], directions[0]}));
        EXPECT_THAT(xs, ElementsAreArray(write_xy ? std::vector<uint32_t>{1, 2, 0} : std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ(list.list()[0]->is_attribute_empty("x"), !write_xy);
    }
    RUROZE_ADDRESS_OWNER empty;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_EXPANSION::reorder_cnoc_address(empty.list(), false); }),
              "addresses.size()");
}

class SectorList : public Casting {
protected:
    INFO* info(const ATTRIBUTES& attributes) {
        infos.push_back(element<INFO>(PGM_COMMON_XML_ENUM_INFO, attributes));
        list.push_back(infos.back().get());
        return list.back();
    }
    INFO* sector(uint16_t x, uint16_t y, ATTRIBUTES more = {}) {
        const RUROZE_SECTOR_INFO* s = database->get_sector_info("SECTOR", x, y);
        more.insert(more.end(), {{"cnoc_x", std::to_string(s->cnoc_x)},
                                 {"cnoc_y", std::to_string(s->cnoc_y)},
                                 {"linear_index", std::to_string(s->linear_index)}});
        return info(more);
    }
    std::vector<uint32_t> encode_list(uint32_t multiply = 1) {
        A::create_sector_list_action(list, blocks.list, database.get(), false, false, multiply);
        return words_of(blocks.list.back());
    }
    std::string error_of_list() {
        return error_of([&] { A::create_sector_list_action(list, blocks.list, database.get(), false, false, 1); });
    }
    std::vector<std::unique_ptr<INFO>> infos;
    std::vector<INFO*> list;
};

TEST_F(SectorList, FollowsElementOrderOrSequenceNumbers) {
    const uint32_t code = code_of("SECTOR_LIST_ACTION");
    // Directions from the database; no network-order sort.
    sector(2, 0);
    sector(1, 1);
    sector(0, 2);
    EXPECT_THAT(encode_list(),
                ElementsAreArray({code, 28U, pair(2, 1), 0U, word_at(8, 6), word_at(4, 10), word_at(36, 2)}));

    // By sequence: the list is second, third, first, with the elements' own directions.
    list.clear();
    sector(0, 0, {{"group_sector_sequence", "2"}, {"cnoc_dir", "EAST"}});
    sector(3, 3, {{"group_sector_sequence", "0"}, {"cnoc_dir", "WEST"}});
    sector(1, 0, {{"group_sector_sequence", "1"}, {"cnoc_dir", "WEST"}});
    EXPECT_THAT(encode_list(),
                ElementsAreArray({code, 28U, pair(2, 1), 0U, word_at(40, 14), word_at(8, 2), word_at(4, 2)}));

    // ERAM data repeats each word eight times.
    list.clear();
    sector(0, 1);
    EXPECT_THAT(encode_list(8),
                ElementsAreArray(joined({code, 48U, pair(8, 0), 0U}, {std::vector<uint32_t>(8, word_at(4, 6))})));
}

TEST_F(SectorList, RefusesListsThatDoNotAddUp) {
    EXPECT_EQ(error_of_list(), "info.size() > 0");
    const struct {
        const char* what;
        std::vector<ATTRIBUTES> elements;
        std::string text;
    } cases[] = {
        {"a repeated number",
         {{{"group_sector_sequence", "0"}, {"cnoc_dir", "WEST"}},
          {{"group_sector_sequence", "0"}, {"cnoc_dir", "EAST"}}},
         "addresses[(* i)->attribute.group_sector_sequence] == NULL"},
        {"a number past the list",
         {{{"group_sector_sequence", "0"}, {"cnoc_dir", "WEST"}},
          {{"group_sector_sequence", "2"}, {"cnoc_dir", "EAST"}}},
         "(* i)->attribute.group_sector_sequence < DWORD(info.size())"},
        {"a number after an element without",
         {{}, {{"group_sector_sequence", "1"}}},
         "tracking_correctness == 0 || tracking_correctness == 2"},
        {"an element without after a number",
         {{{"group_sector_sequence", "0"}, {"cnoc_dir", "WEST"}}, {}},
         "tracking_correctness == 0 || tracking_correctness == 1"},
        {"a number without a direction",
         {{{"group_sector_sequence", "0"}}},
         "(* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_WEST || (* i)->attribute.cnoc_dir == "
         "PGM_COMMON_XML_ENUM_EAST || (* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_TEST_WEST || "
         "(* i)->attribute.cnoc_dir == PGM_COMMON_XML_ENUM_TEST_EAST"},
    };
    for (const auto& c : cases) {
        list.clear();
        for (const auto& attributes : c.elements) sector(0, 0, attributes);
        EXPECT_EQ(error_of_list(), c.text) << c.what;
    }
    EXPECT_EQ(blocks.list.size(), 0U);
}

}  // namespace
