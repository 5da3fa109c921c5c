// SEU option-bit schedules and GPO timing sequences.

#include <functional>
#include <string>
#include <vector>

#include "blocks/expansion_fixture.h"
#include "pgm/h/ruroze_options.pb.h"
#include "support/allocations.h"

using namespace expansion_test;
using ruroze_test::error_of;
using testing::ElementsAre;
using testing::ElementsAreArray;
using E = RUROZE_COMMON_EXPANSION;
using GROUPS = RUROZE_ADDRESS_GROUPS;

namespace {

// Sets all three SEU fields, so the presence checks on them pass. Tests that need a missing field
// clear it afterwards.
PB::OPTIONS seu_options(bool enable, bool auto_correction, uint32_t min_interval_ms) {
    PB::OPTIONS options;
    auto* sdm = options.mutable_device()->mutable_sdm();
    sdm->set_seu_enable(enable);
    sdm->set_seu_auto_correction_enable(auto_correction);
    sdm->set_seu_min_interval(min_interval_ms);
    return options;
}

// The row goes into x0 and the column into x1, while callers pass column before row. Priority is
// left unset, so a caller that wants it sets it on the returned pointer. The sector belongs to
// options and must not be used after it is gone.
PB::OPTIONS_SECTOR* add_sector(PB::OPTIONS& options, uint32_t type, uint32_t column, uint32_t row) {
    auto* sector = options.add_sectors();
    sector->set_type(type);
    sector->set_x0(row);
    sector->set_x1(column);
    return sector;
}

// The splitting overload takes a list in which each group holds exactly one word and refuses
// groups of two, so flat word lists are wrapped here first.
GROUPS single_groups(const std::vector<uint32_t>& words) {
    GROUPS groups;
    for (const uint32_t w : words) groups.push_back({w});
    return groups;
}

// ---- Grouping ----

TEST(OptionBitsGroups, DealsTheWordsOutInTurn) {
    // Five words at two a group need three groups, and word i goes to group i mod 3: 10, 11 and 12
    // open the groups, then 13 joins 10 and 14 joins 11. The last group stays one short.
    GROUPS groups;
    E::get_option_bits_group({10, 11, 12, 13, 14}, 2, groups);
    EXPECT_EQ(groups, (GROUPS{{10, 13}, {11, 14}, {12}}));
    EXPECT_EQ(E::get_total_sector_count(groups), 5U);

    GROUPS none;
    // An empty list goes only with a limit of 0. An empty list with a limit of 2, or a word with a
    // limit of 0, is refused by the next two checks.
    E::get_option_bits_group({}, 0, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(error_of([&] { E::get_option_bits_group({}, 2, none); }), "max_seu_sectors == 0");
    EXPECT_EQ(error_of([&] { E::get_option_bits_group({1}, 0, none); }), "max_seu_sectors");
    // The output list must come in empty: groups still holds the three groups made above, and the
    // call refuses rather than appending to them.
    EXPECT_EQ(error_of([&] { E::get_option_bits_group({1}, 1, groups); }), "sectors.size() == 0");
}

class OptionBits : public Expansion {
protected:
    // The limits start at 99, a value that no case expects, so an expected 0 proves that the call
    // wrote it.
    struct SPLIT {
        GROUPS normal, priority;
        uint32_t normal_max = 99, priority_max = 99;
    };
    // Runs the splitting overload against the fixture's database and gathers its four outputs. A
    // max of 0 stands for the device's own limit, and options may be null. The except elements are
    // passed as raw pointers, so the caller keeps them alive during the call.
    SPLIT split(const GROUPS& full, uint32_t max, const PB::OPTIONS* options,
                std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS*> excepts = {}) {
        SPLIT s;
        E::get_option_bits_group(full, excepts, database.get(), max, options, s.normal, s.normal_max, s.priority,
                                 s.priority_max);
        return s;
    }
};

TEST_F(OptionBits, PrioritySectorsGetASlotOfEachGroup) {
    // 20 sectors, four of them marked, at most six a group: one priority group of four beside each
    // regular group of two.
    std::vector<uint32_t> all;
    // The list runs row by row, x fastest. The expected regular groups below depend on this order.
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) all.push_back(word(x, y));
    PB::OPTIONS options = seu_options(true, false, 0);
    // Marked in an order that differs from the list's, where (4, 3) would come last. The expected
    // priority group follows the order of the options.
    for (const auto& [x, y] : {std::pair{4U, 3U}, {0U, 0U}, {2U, 1U}, {1U, 2U}}) {
        add_sector(options, 0, x, y)->set_priority(true);
    }
    add_sector(options, 0, 9, 9)->set_priority(true);  // names no listed sector
    // Sector (3, 3) is in the list, but this entry has type 1, so the mark does not count and the
    // sector stays among the regular ones.
    add_sector(options, 1, 3, 3)->set_priority(true);  // not a core sector
    // A priority given as false and one not given at all, on the next line, both leave the sector
    // regular.
    add_sector(options, 0, 3, 0)->set_priority(false);
    add_sector(options, 0, 3, 1);

    const SPLIT s = split(single_groups(all), 6, &options);
    // The limit of six is divided between the schedules: four slots for the marked sectors and the
    // remaining two for the regular ones, so a priority group and a regular group together stay
    // within six.
    EXPECT_EQ(s.priority_max, 4U);
    EXPECT_EQ(s.normal_max, 2U);
    EXPECT_EQ(s.priority, (GROUPS{{word(4, 3), word(0, 0), word(2, 1), word(1, 2)}}));
    std::vector<uint32_t> regular;
    // Rebuilds the 16 regular sectors in list order. At two a group they make eight groups, so
    // group i holds regular sectors i and i + 8.
    for (const uint32_t w : all)
        if (w != word(4, 3) && w != word(0, 0) && w != word(2, 1) && w != word(1, 2)) regular.push_back(w);
    // Stops the test on a wrong count, since the loop below indexes eight groups.
    ASSERT_EQ(s.normal.size(), 8U);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(s.normal[i], (std::vector<uint32_t>{regular[i], regular[i + 8]})) << i;
}

TEST_F(OptionBits, OneScheduleWhenItCannotBeShared) {
    const std::vector<uint32_t> three = {word(0, 0), word(1, 0), word(2, 0)};
    PB::OPTIONS options = seu_options(true, false, 0);
    add_sector(options, 0, 1, 0)->set_priority(true);

    // With one sector a group every sector joins the priority schedule: the marked ones first, then
    // the regular ones from the last to the first.
    SPLIT s = split(single_groups(three), 1, &options);
    // Only (1, 0) is marked and leads. The regular sectors (0, 0) and (2, 0) follow in reverse,
    // each in a group of its own. The regular schedule ends up empty with a limit of 0.
    EXPECT_EQ(s.priority, (GROUPS{{word(1, 0)}, {word(2, 0)}, {word(0, 0)}}));
    EXPECT_TRUE(s.normal.empty());
    EXPECT_EQ(s.normal_max, 0U);
    EXPECT_EQ(s.priority_max, 1U);

    // Every sector marked: the priority schedule takes the whole limit.
    PB::OPTIONS all_marked = seu_options(true, false, 0);
    for (uint32_t x = 0; x < 3; ++x) add_sector(all_marked, 0, x, 0)->set_priority(true);
    s = split(single_groups(three), 2, &all_marked);
    // Three sectors at two a group make two groups, dealt in turn: (0, 0) to the first, (1, 0) to
    // the second, (2, 0) to the first again.
    EXPECT_EQ(s.priority, (GROUPS{{word(0, 0), word(2, 0)}, {word(1, 0)}}));
    EXPECT_EQ(s.priority_max, 2U);
    EXPECT_EQ(s.normal_max, 0U);

    // No options: every sector is regular, and the limit 0 is the device's own.
    s = split(single_groups(three), 0, nullptr);
    EXPECT_EQ(s.normal, (GROUPS{three}));
    EXPECT_EQ(s.normal_max, database->get_max_lsm_seu_sectors_count());
    EXPECT_EQ(s.priority_max, 0U);
}

// An except element names its sector either by x and y or by its network address in cnoc_x and
// cnoc_y. Naming a sector twice does no harm.
TEST_F(OptionBits, ExceptedSectorsAreLeftOut) {
    using EXCEPT = PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS;
    auto by_xy = ruroze_test::element<EXCEPT>(PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "1"}, {"y", "0"}});
    // Network address (36, 2) is that of sector (2, 0), which is why that sector is missing from
    // the expected group.
    auto by_cnoc =
        ruroze_test::element<EXCEPT>(PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"cnoc_x", "36"}, {"cnoc_y", "2"}});
    auto again = ruroze_test::element<EXCEPT>(PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "1"}, {"y", "0"}});
    const GROUPS four = single_groups({word(0, 0), word(1, 0), word(2, 0), word(3, 0)});
    // The limit 0 selects the device's own, which has room for both remaining sectors in a single
    // group.
    const SPLIT s = split(four, 0, nullptr, {by_xy.get(), by_cnoc.get(), again.get()});
    EXPECT_EQ(s.normal, (GROUPS{{word(0, 0), word(3, 0)}}));

    auto last = ruroze_test::element<EXCEPT>(PGM_COMMON_XML_ENUM_EXCEPT_ADDRESS, {{"x", "0"}, {"y", "0"}});
    // Excepting the last remaining sector is an error, not an empty schedule.
    EXPECT_EQ(error_of([&] { split(single_groups({word(0, 0)}), 2, nullptr, {last.get()}); }), "total_size");
    EXPECT_EQ(error_of([&] { split({{word(0, 0), word(1, 0)}}, 2, nullptr); }), "address.size() == 1");
    EXPECT_EQ(error_of([&] { split({}, 2, nullptr); }), "full_address.size() > 0");
    PB::OPTIONS no_row = seu_options(true, false, 0);
    // Only the row is removed. A sector entry without its full position stops the split, even
    // though three of the four listed sectors are not concerned.
    add_sector(no_row, 0, 0, 0)->clear_x0();
    EXPECT_EQ(error_of([&] { split(four, 2, &no_row); }), "sector.has_type() && sector.has_x0() && sector.has_x1()");
}

// ---- Schedule ----

TEST_F(OptionBits, ScheduleFromTheOptions) {
    // kx5: an LSM checks in 450 000 cycles, at most 8 sectors a group.
    const struct {
        const char* what;
        uint32_t total, max, frequency, min_interval_ms;
        bool enable, auto_correction, skip_min_interval;
        uint32_t flags, repeat, interval;
    } cases[] = {
        {"three groups, the minimum below their time", 17, 8, 100, 5, true, false, false, 0, 1350000, 450000},
        {"the minimum raises it to whole intervals", 17, 0, 250, 7, true, true, false, 1, 1750002, 583334},
        {"the priority schedule skips the minimum", 17, 0, 250, 7, true, true, true, 1, 1350000, 450000},
        {"SEU checking off", 17, 8, 250, 7, false, true, false, 0, 0, 0},
        // 17 179 ms at 250 MHz are 4 294 750 000 cycles, three intervals of 1 431 583 334.
        {"the longest minimum at 250 MHz", 17, 8, 250, 17179, true, false, false, 0, 4294750002, 1431583334},
    };
    for (const auto& c : cases) {
        const PB::OPTIONS options = seu_options(c.enable, c.auto_correction, c.min_interval_ms);
        // Set to 9, which no case expects, so the zeros of the case with checking off show that
        // the outputs were written and not left alone.
        uint32_t flags = 9, repeat = 9, interval = 9;
        // The call returns true with SEU checking off as well; that case differs only in its three
        // zeros.
        EXPECT_TRUE(E::get_option_data(database.get(), &options, c.total, flags, repeat, interval, c.frequency, c.max,
                                       c.skip_min_interval))
            << c.what;
        EXPECT_EQ(flags, c.flags) << c.what;
        EXPECT_EQ(repeat, c.repeat) << c.what;
        EXPECT_EQ(interval, c.interval) << c.what;
    }

    uint32_t f, r, i;
    const std::string missing =
        "option != NULL && option->has_device() && option->device().has_sdm() && total_device_sector_count > 0";
    PB::OPTIONS no_sdm;
    // Creates the device message without an sdm part, so has_device() holds and the refusal comes
    // from has_sdm().
    no_sdm.mutable_device();
    EXPECT_EQ(error_of([&] { E::get_option_data(database.get(), &no_sdm, 1, f, r, i, 250, 0, false); }), missing);
    const PB::OPTIONS good = seu_options(true, false, 1);
    EXPECT_EQ(error_of([&] { E::get_option_data(database.get(), &good, 0, f, r, i, 250, 0, false); }), missing);
    EXPECT_EQ(error_of([&] { E::get_option_data(nullptr, &good, 1, f, r, i, 250, 0, false); }), "database != NULL");
    PB::OPTIONS no_interval = good;
    // The other two SEU fields stay set, so the missing interval alone causes the refusal.
    no_interval.mutable_device()->mutable_sdm()->clear_seu_min_interval();
    EXPECT_EQ(error_of([&] { E::get_option_data(database.get(), &no_interval, 1, f, r, i, 250, 0, false); }),
              "option->device().sdm().has_seu_enable() && option->device().sdm().has_seu_auto_correction_enable() && "
              "option->device().sdm().has_seu_min_interval()");
}

// Times whose cycles would pass 32 bits are refused, naming the option or attribute that gave them,
// where they would wrap to a short delay.
TEST_F(OptionBits, TimesPastTheCycleCountAreRefused) {
    const std::string beyond = " do not fit the bitstream's 32-bit count of cycles";
    const std::string min_interval = "SEU minimum interval (seu_min_interval) of the design options: ";
    uint32_t f, r, i;
    const struct {
        const char* what;
        uint32_t total, max, frequency, min_interval_ms;
        std::string error;
    } from_options[] = {
        {"17 180 ms at 250 MHz", 17, 8, 250, 17180, min_interval + "17180000 microseconds at 250 MHz" + beyond},
        // 4 294 967 000 cycles fit, but 305 whole intervals of them are 4 294 967 300.
        {"whole intervals past the count", 305, 1, 1, 4294967, min_interval + "4294967300 cycles at 1 MHz" + beyond},
    };
    for (const auto& c : from_options) {
        const PB::OPTIONS options = seu_options(true, false, c.min_interval_ms);
        EXPECT_EQ(error_of([&] {
                      E::get_option_data(database.get(), &options, c.total, f, r, i, c.frequency, c.max, false);
                  }),
                  c.error)
            << c.what;
    }

    // The description's own times, without options: the repeat time, and the start of the last group.
    std::vector<RUROZE_MSG> messages;
    // Three groups put the last start at two steps, which is what separates the 9000 ms case from
    // the 8000 ms one: 2 * 2250000000 does not fit, 2 * 2000000000 does.
    const GROUPS three = {{word(0, 0)}, {word(1, 0)}, {word(2, 0)}};
    const struct {
        const char* what;
        uint32_t repeat_ms, start_ms;
        std::string error;
    } from_description[] = {
        {"a repeat time of 17 179 ms", 17179, 1, ""},
        {"a repeat time of 17 180 ms", 17180, 1,
         "OPTION_BITS seu_schedule_repeat_time: 17180000 microseconds at 250 MHz" + beyond},
        {"a step of 17 180 ms", 1, 17180,
         "OPTION_BITS seu_start_or_interval_time: 17180000 microseconds at 250 MHz" + beyond},
        // A step of 2 250 000 000 cycles fits; the third group would start at twice that.
        {"a last start past the count", 1, 9000,
         "OPTION_BITS seu_start_or_interval_time: 4500000000 cycles at 250 MHz" + beyond},
        {"a last start at 4 000 000 000 cycles", 1, 8000, ""},
    };
    // An empty expected error means that the call must succeed. With null options, repeat_ms and
    // start_ms are the only source of the times.
    for (const auto& c : from_description) {
        EXPECT_EQ(error_of([&] {
                      E::create_option_bits_cnoc_send_action(three, database.get(), nullptr, true, 0, true, c.repeat_ms,
                                                             true, c.start_ms, 250, 1, false, messages);
                  }),
                  c.error)
            << c.what;
    }
}

// The sector and the three values of each option-bits write, then the closing delay's cycles.
struct WRITE {
    uint32_t target, data, repeat, start;
    bool operator==(const WRITE&) const = default;
};
// Splits the elements of one schedule into its writes and its closing delay. The last element has
// to be the delay action: the cast to a reference throws otherwise. Checks inside are EXPECT
// because ASSERT returns without a value and cannot be used in a function that returns one.
std::vector<WRITE> writes_of(const RUROZE_ELEMENTS& made, uint32_t& delay) {
    std::vector<WRITE> writes;
    // Stops before the last element, which is the closing delay and not a write.
    for (size_t k = 0; k + 1 < made.size(); ++k) {
        const auto values = ipc_values(made[k].get());
        EXPECT_EQ(values.size(), 4U);
        // The first value is the command word of an option-bits write; the data, the repeat time
        // and the start offset follow it.
        EXPECT_EQ(values.at(0), 0x1002U);
        writes.push_back({target_of(made[k].get()), values.at(1), values.at(2), values.at(3)});
    }
    const auto& closing = dynamic_cast<const PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_DELAY_ACTION&>(*made.back());
    delay = closing.delay_cycles.at(0)->value;
    return writes;
}

TEST_F(OptionBits, GroupsStartOneIntervalApart) {
    const uint32_t s0 = word(0, 0), s1 = word(1, 0), s2 = word(2, 0), s3 = word(3, 0), s4 = word(0, 1);
    // This is how five sectors are dealt out at two a group. The grouping has to match the limit
    // of 2 passed below, because the schedule is worked out from the sector count and that limit.
    const GROUPS groups = {{s0, s3}, {s1, s4}, {s2}};
    const PB::OPTIONS options = seu_options(true, true, 7);
    std::vector<RUROZE_MSG> messages;
    uint32_t delay = 0;

    const RUROZE_ELEMENTS regular = E::create_option_bits_cnoc_send_action(groups, database.get(), &options, true, 0,
                                                                           true, 0, true, 0, 250, 2, false, messages);
    // Both sectors of a group share one start, and group k starts at k intervals: 0, 583334, 2 *
    // 583334 = 1166668. The repeat time is the same in all five writes.
    EXPECT_EQ(writes_of(regular, delay), (std::vector<WRITE>{{s0, 1, 1750002, 0},
                                                             {s3, 1, 1750002, 0},
                                                             {s1, 1, 1750002, 583334},
                                                             {s4, 1, 1750002, 583334},
                                                             {s2, 1, 1750002, 1166668}}));
    EXPECT_EQ(delay, 1024U);

    // The priority schedule ignores the minimum interval; the description's data stands where it
    // is not taken from the options.
    const RUROZE_ELEMENTS priority = E::create_option_bits_cnoc_send_action(
        {{s0}, {s1}, {s2}}, database.get(), &options, false, 0x55, true, 0, true, 0, 250, 1, true, messages);
    EXPECT_EQ(writes_of(priority, delay),
              (std::vector<WRITE>{{s0, 0x55, 1350000, 0}, {s1, 0x55, 1350000, 450000}, {s2, 0x55, 1350000, 900000}}));

    // SEU checking off: flags, repeat and offsets are all 0.
    const PB::OPTIONS off = seu_options(false, true, 7);
    const RUROZE_ELEMENTS quiet = E::create_option_bits_cnoc_send_action(groups, database.get(), &off, true, 0, true, 0,
                                                                         true, 0, 250, 2, false, messages);
    // The target is compared with itself, so this checks just the three values. The writes are
    // still made when checking is off.
    for (const WRITE& w : writes_of(quiet, delay)) EXPECT_EQ(w, (WRITE{w.target, 0, 0, 0}));

    // Groups that the limit would not make do not fill the schedule.
    EXPECT_EQ(error_of([&] {
                  // Three sectors at two a group would make two groups, so the 1750000 cycles of
                  // the minimum give an interval of 875000. The three groups passed in would take
                  // 2625000, which does not match the repeat time, and the call refuses.
                  E::create_option_bits_cnoc_send_action({{s0}, {s1}, {s2}}, database.get(), &options, true, 0, true, 0,
                                                         true, 0, 250, 2, false, messages);
              }),
              "(sectors.size() * option_seu_start_time_interval) == option_seu_schedule_repeat_time");

    // One message for each schedule made; the refused call adds none. The time is the repeat time
    // in microseconds: 1750002 / 250 is reported as 7000, and 1350000 / 250 as 5400.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(messages[0].type, 0);
    EXPECT_EQ(messages[0].text, "Regular SEU info => 5 sector(s), 2 thread(s), 7000 interval time in microsecond(s)");
    EXPECT_EQ(messages[1].text, "Priority SEU info => 3 sector(s), 1 thread(s), 5400 interval time in microsecond(s)");
    EXPECT_EQ(messages[2].text, "Regular SEU info => 5 sector(s), 2 thread(s), 0 interval time in microsecond(s)");
}

TEST_F(OptionBits, WithoutOptionsTheDescriptionTimesStand) {
    // This setting is static and outlives the test, so it is switched back right after the call.
    RUROZE_SETTING_MGR::set_standalone_exe(true);
    ruroze_test::MessageSink sink;
    std::vector<RUROZE_MSG> messages;
    uint32_t delay = 0;
    // 2 ms at 250 MHz is a step of 500 000 cycles.
    const RUROZE_ELEMENTS made = E::create_option_bits_cnoc_send_action(
        {{word(0, 0)}, {}, {word(1, 0)}}, database.get(), nullptr, true, 7, true, 3, true, 2, 250, 1, false, messages);
    RUROZE_SETTING_MGR::set_standalone_exe(false);
    EXPECT_EQ(writes_of(made, delay),
              (std::vector<WRITE>{{word(0, 0), 7, 750000, 0}, {word(1, 0), 7, 750000, 1000000}}));
    ASSERT_EQ(messages.size(), 1U);
    // Counts the two sectors, not the three groups, and gives the description's 3 ms repeat time
    // as 3000 microseconds.
    EXPECT_EQ(messages[0].text,
              "Regular SEU info (hacked from XML) => 2 sector(s), 1 thread(s), 3000 interval time in microsecond(s)");
    // Printed too, as information at the message offset itself.
    const auto printed =
        std::find_if(sink.lines().begin(), sink.lines().end(),
                     [&](const ruroze_test::PrintedLine& line) { return line.text == messages[0].text; });
    // Ends the test when the line was not printed, since printed is dereferenced next.
    ASSERT_NE(printed, sink.lines().end());
    EXPECT_EQ(printed->type, 0);
    EXPECT_EQ(printed->level, 0U);
    EXPECT_THAT(sink.texts(), testing::Contains("Either Input File element is not specified or SOF is not found, "
                                                "Option Data is not interpreted in "
                                                "create_option_bits_cnoc_send_action()"));
    EXPECT_EQ(error_of([&] {
                  E::create_option_bits_cnoc_send_action({}, database.get(), nullptr, true, 7, true, 3, true, 2, 250, 1,
                                                         false, messages);
              }),
              "address.size() > 0");
}

TEST_F(OptionBits, WritesEncodeToTheirActions) {
    // Uses the overload that builds one write from a sector's column and row. The size word counts
    // bytes of the whole action: 11 words are 44. The last four words are the command word, data,
    // repeat time and start offset.
    const auto send = E::create_option_bits_cnoc_send_action(0, 0, true, 1, 1750002, 583334);
    // Sector (0, 0) is reached westward at network address (4, 2); WRINCINT is format 6.
    EXPECT_THAT(encode(send.get()), ElementsAreArray({code_of("CNOC_SEND_ACTION"), 44U, 1U, 0U, hdr0(4, 2), 0x00010006U,
                                                      0U, 0x1002U, 1U, 1750002U, 583334U}));
    // The false selects the multicast form. Word 4 is the network header; sector (2, 1) keeps its
    // address (36, 6) there and gains the third header argument.
    const auto multicast = E::create_option_bits_cnoc_send_action(2, 1, false, 0, 0, 0);
    EXPECT_EQ(encode(multicast.get()).at(4), hdr0(36, 6, 2));

    std::vector<RUROZE_MSG> messages;
    const RUROZE_ELEMENTS made = E::create_option_bits_cnoc_send_action({{word(0, 0)}}, database.get(), nullptr, true,
                                                                        0, true, 0, true, 0, 250, 1, false, messages);
    EXPECT_THAT(encode(made.back().get()), ElementsAre(code_of("CNOC_DELAY_ACTION"), 12U, 1024U));
}

// ---- GPO timing sequences ----

struct OUT {
    bool enable;
    const char* kind;
    const char* timingseq;  // null: not given
};

// Builds options with a single sector. An output's position in outs is its index on the LSM, so an
// output that is to be ignored must still be listed to keep the later ones in place.
PB::OPTIONS gpo_options(const std::vector<OUT>& outs, uint32_t type = 0, uint32_t column = 2, uint32_t row = 1) {
    PB::OPTIONS options;
    auto* lsm = add_sector(options, type, column, row)->mutable_lsm();
    for (const OUT& o : outs) {
        auto* out = lsm->add_outs();
        out->set_enable(o.enable);
        out->set_kind(o.kind);
        if (o.timingseq != nullptr) out->set_timingseq(o.timingseq);
    }
    return options;
}

// Each transition as its cycle and the (output, level) pairs it sets.
using TRANSITIONS = std::vector<std::pair<uint32_t, std::vector<std::pair<uint32_t, bool>>>>;
// Copies the pointer-linked record into plain values, so that a whole table can be compared at
// once. The order of moments and of outputs is kept and is thus part of what the tests check.
TRANSITIONS transitions_of(const RUROZE_SECTOR_GPO& gpo) {
    TRANSITIONS t;
    for (const auto* stamp : gpo.transitions) {
        t.push_back({stamp->cycle, {}});
        for (const auto* s : stamp->bit_states) t.back().second.push_back({s->bit_index, s->state});
    }
    return t;
}

class Gpo : public Expansion {};

TEST_F(Gpo, TwoOutputsMergeIntoOneWrite) {
    // Times are microseconds, turned into cycles by the frequency: at 200 MHz, 1, 2 and 3 become
    // 200, 400 and 600. An output goes low at its first time and changes level at each later one.
    // Both outputs change at 400, so that moment is a single transition with two states.
    const PB::OPTIONS options = gpo_options({{true, "postuser", "1;2"}, {true, "postuser", "2;3"}});
    std::vector<RUROZE_SECTOR_GPO*> gpos = E::get_gpo_setup(&options, 200);
    ASSERT_EQ(gpos.size(), 1U);
    EXPECT_EQ(gpos[0]->x, 2U);
    EXPECT_EQ(gpos[0]->y, 1U);
    EXPECT_EQ(transitions_of(*gpos[0]),
              (TRANSITIONS{{200, {{0, false}}}, {400, {{0, true}, {1, false}}}, {600, {{1, true}}}}));

    const RUROZE_ELEMENTS made = E::create_gpo_cnoc_send_action(gpos);
    // The records belong to the caller. They are freed before the elements are encoded below, so
    // the elements must not refer to them.
    ruroze_delete_sector_gpos(gpos);
    EXPECT_TRUE(gpos.empty());
    ASSERT_EQ(made.size(), 3U);
    // Sector (2, 1) is reached eastward at network address (36, 6).
    EXPECT_THAT(encode(made[0].get()),
                ElementsAreArray({code_of("CNOC_SEND_ACTION"), 72U, 2U, 0U, hdr0(36, 6), 0x00010006U, 0U, 0x1028U, 3U,
                                  200U, 0U, 1U, 200U, 1U, 3U, 200U, 2U, 2U}));
    EXPECT_THAT(encode(made[1].get()), ElementsAre(code_of("CNOC_DELAY_ACTION"), 12U, 1024U));
    EXPECT_THAT(encode(made[2].get()), ElementsAre(code_of("INTERRUPT_WAIT_ACTION"), 12U, 4096U));
    EXPECT_EQ(error_of([] { E::create_gpo_cnoc_send_action({}); }), "gpos.size()");
}

// Records handed in from elsewhere: each output once a moment, and within the 32 of an LSM.
TEST_F(Gpo, RefusesRecordsThatNameAnOutputTwiceOrBeyondTheLsm) {
    const struct {
        std::vector<uint32_t> bits;
        const char* text;
    } cases[] = {
        {{31, 0}, ""},
        {{32}, "bit_state->bit_index < 32"},
        {{3, 3}, "(pin_mask & (1 << bit_state->bit_index)) == 0"},
    };
    for (const auto& c : cases) {
        // Sized up front, because the moment keeps pointers to these elements and growing the
        // vector could move them. The records live on the stack, so they must not be handed to
        // ruroze_delete_sector_gpos().
        std::vector<RUROZE_GPO_BIT_STATE> states(c.bits.size());
        RUROZE_GPO_TIMESTAMP moment;
        moment.cycle = 5;
        for (size_t i = 0; i < c.bits.size(); ++i) {
            states[i].bit_index = c.bits[i];
            states[i].state = true;
            moment.bit_states.push_back(&states[i]);
        }
        RUROZE_SECTOR_GPO gpo;
        gpo.x = 2;
        gpo.y = 1;
        gpo.transitions.push_back(&moment);
        RUROZE_ELEMENTS made;
        EXPECT_EQ(error_of([&] { made = E::create_gpo_cnoc_send_action({&gpo}); }), c.text) << c.bits.size();
        if (*c.text == 0) {
            ASSERT_EQ(made.size(), 3U);
            EXPECT_THAT(encode(made[0].get()),
                        ElementsAreArray({code_of("CNOC_SEND_ACTION"), 48U, 2U, 0U, hdr0(36, 6), 0x00010006U, 0U,
                                          0x1028U, 1U, 5U, 0x80000001U, 0x80000001U}));
        }
    }
}

TEST_F(Gpo, SequencesAreReadAsTheyStand) {
    const struct {
        const char* what;
        PB::OPTIONS options;
        TRANSITIONS transitions;  // empty: no record
    } cases[] = {
        {"one time, no separator, blanks around", gpo_options({{true, "postuser", " 7 "}}), {{70, {{0, false}}}}},
        {"blanks around every time",
         gpo_options({{true, "postuser", " 1 ; 3;\t4 "}}),
         {{10, {{0, false}}}, {30, {{0, true}}}, {40, {{0, false}}}}},
        {"outputs that take no part keep their places",
         gpo_options({{false, "postuser", "1"}, {true, "preuser", "2"}, {true, "postuser", "5"}}),
         {{50, {{2, false}}}}},
        {"no output takes part", gpo_options({{false, "postuser", "1"}, {true, "other", "2"}}), {}},
        {"not a core sector", gpo_options({{true, "postuser", "1"}}, 1), {}},
    };
    for (const auto& c : cases) {
        // At 10 MHz a time of 7 microseconds becomes 70 cycles. An output takes part only when it
        // is enabled and of kind postuser; in the third case that leaves output 2 alone, under its
        // own index.
        std::vector<RUROZE_SECTOR_GPO*> gpos = E::get_gpo_setup(&c.options, 10);
        if (c.transitions.empty()) {
            EXPECT_TRUE(gpos.empty()) << c.what;
        } else {
            // A plain EXPECT with a test of the size, where ASSERT would return from the test and
            // leave the records unfreed.
            EXPECT_EQ(gpos.size(), 1U) << c.what;
            if (gpos.size() == 1) {
                EXPECT_EQ(transitions_of(*gpos[0]), c.transitions) << c.what;
            }
        }
        ruroze_delete_sector_gpos(gpos);
    }
}

// At 250 MHz a sequence may last 17 179 869 microseconds; one more would wrap to 204 cycles.
TEST_F(Gpo, TimesPastTheCycleCountAreRefused) {
    const PB::OPTIONS longest = gpo_options({{true, "postuser", "1;17179869"}});
    std::vector<RUROZE_SECTOR_GPO*> gpos = E::get_gpo_setup(&longest, 250);
    ASSERT_EQ(gpos.size(), 1U);
    // 17179869 * 250 is 4294967250, just 45 below the largest 32-bit value, so the next
    // microsecond no longer fits.
    EXPECT_EQ(transitions_of(*gpos[0]), (TRANSITIONS{{250, {{0, false}}}, {4294967250u, {{0, true}}}}));
    ruroze_delete_sector_gpos(gpos);

    // Output 0 takes no part, yet the message has to name output 1: the index is the position in
    // the options, not a count of the outputs in use.
    const PB::OPTIONS beyond = gpo_options({{false, "postuser", "1"}, {true, "postuser", "1;17179870"}});
    EXPECT_EQ(error_of([&] {
                  // Frees the records should the call succeed, so that a failing test does not
                  // leak as well.
                  std::vector<RUROZE_SECTOR_GPO*> made = E::get_gpo_setup(&beyond, 250);
                  ruroze_delete_sector_gpos(made);
              }),
              "GPO timing sequence of sector (2, 1) output 1: 17179870 microseconds at 250 MHz do not fit the "
              "bitstream's 32-bit count of cycles");
}

// The times first, first + step, ... of a sequence of count times.
std::string times_text(uint32_t count, uint32_t first = 1, uint32_t step = 1) {
    std::string text;
    for (uint32_t k = 0; k < count; ++k) text += (k > 0 ? ";" : "") + std::to_string(first + k * step);
    return text;
}

// One write carries a sector's whole table in an action of 4096 bytes at most: 16 bytes of the action,
// 12 of the command header, 8 of the command word and the count, then 12 a transition: 338 of them.
TEST_F(Gpo, TheTableOfASectorFitsOneWrite) {
    // The cases below keep c_str() pointers into these strings, so the strings must outlive them.
    // odd runs from 1 to 399 and even from 2 to 400, so the two share no moment.
    const std::string most = times_text(338), more = times_text(339), odd = times_text(200, 1, 2),
                      even = times_text(200, 2, 2);
    const struct {
        const char* what;
        std::vector<OUT> outs;
        const char* error;  // empty: a write of 338 transitions
    } cases[] = {
        {"338 times", {{true, "postuser", most.c_str()}}, ""},
        {"two outputs at the same 338 moments",
         {{true, "postuser", most.c_str()}, {true, "postuser", most.c_str()}},
         ""},
        {"339 times",
         {{false, "postuser", "1"}, {true, "postuser", more.c_str()}},
         "GPO timing sequence of sector (2, 1) output 1 has more than 338 times: the write to the sector's LSM "
         "carries at most 338 transitions"},
        {"two outputs of 200 times at other moments",
         {{true, "postuser", odd.c_str()}, {true, "postuser", even.c_str()}},
         "GPO timing sequence of sector (2, 1) output 1 brings the sector's transitions to 400: the write to its "
         "LSM carries at most 338"},
    };
    for (const auto& c : cases) {
        const PB::OPTIONS options = gpo_options(c.outs);
        // Declared outside the lambda because the records are used after it. When the call is
        // refused the list stays empty, and the deletion at the end accepts that.
        std::vector<RUROZE_SECTOR_GPO*> gpos;
        EXPECT_EQ(error_of([&] { gpos = E::get_gpo_setup(&options, 10); }), c.error) << c.what;
        if (*c.error == 0) {
            EXPECT_EQ(gpos.size(), 1U) << c.what;
            const RUROZE_ELEMENTS made = E::create_gpo_cnoc_send_action(gpos);
            const std::vector<uint32_t> words = encode(made.at(0).get());
            // 36 bytes of headers and 338 * 12 = 4056 make 4092. One more transition would need
            // 4104, past the 4096 bytes of an action.
            EXPECT_EQ(words.at(1), 4092U) << c.what;
            EXPECT_EQ(words.at(8), 338U) << c.what;
        }
        ruroze_delete_sector_gpos(gpos);
    }
}

// A design's sequence of 200 000 times (1.3 MB) is refused from its count: nothing of its length is
// made or copied on the way, so that the refusal holds less memory than the text itself.
TEST_F(Gpo, ALongSequenceIsRefusedBeforeItIsRead) {
    const std::string times = times_text(200000);
    const PB::OPTIONS options = gpo_options({{true, "postuser", times.c_str()}});
    // Measured after the text and the options exist, and the peak is reset to the same level, so
    // the difference below counts just what the call itself adds.
    const size_t before = ruroze_test::live_bytes();
    ruroze_test::set_peak(before);
    const std::string error = error_of([&] {
        std::vector<RUROZE_SECTOR_GPO*> made = E::get_gpo_setup(&options, 10);
        ruroze_delete_sector_gpos(made);
    });
    // A copy of the sequence alone would take at least times.size() bytes and fail this check, and
    // so would a list with an entry for each time.
    EXPECT_LT(ruroze_test::peak_bytes() - before, times.size());
    EXPECT_EQ(error,
              "GPO timing sequence of sector (2, 1) output 0 has more than 338 times: the write to the sector's LSM "
              "carries at most 338 transitions");
}

TEST_F(Gpo, RefusesSequencesThatDoNotRise) {
    // Returns the error text of a call at 10 MHz, and frees the records if the call succeeds
    // against expectation.
    const auto error_for = [](const PB::OPTIONS& options) {
        return error_of([&] {
            std::vector<RUROZE_SECTOR_GPO*> gpos = E::get_gpo_setup(&options, 10);
            ruroze_delete_sector_gpos(gpos);
        });
    };
    const struct {
        const char* timingseq;
        const char* error;
    } cases[] = {
        {"5;5", "cycles.size() == 0 || cycles.back() < c"},
        {"9;5", "cycles.size() == 0 || cycles.back() < c"},
        {"5;", "!time.empty() && !timingseq.empty()"},
        {"5; ;6", "!time.empty() && !timingseq.empty()"},
        {";5", "index != 0"},
        {" \t ", "!timingseq.empty()"},
        {"", "out.has_timingseq() && !out.timingseq().empty()"},
        {nullptr, "out.has_timingseq() && !out.timingseq().empty()"},
    };
    for (const auto& c : cases) {
        // A good output first, so that a failure has records to free.
        EXPECT_EQ(error_for(gpo_options({{true, "postuser", "1;2;3"}, {true, "postuser", c.timingseq}})), c.error)
            << (c.timingseq == nullptr ? "(none)" : c.timingseq);
    }
    // None of the 33 outputs is enabled, so the limit of 32 applies to the outputs listed, not to
    // those that take part.
    EXPECT_EQ(error_for(gpo_options(std::vector<OUT>(33, {false, "", nullptr}))), "sector.lsm().outs_size() <= 32");
    PB::OPTIONS no_type = gpo_options({{true, "postuser", "1"}});
    no_type.mutable_sectors(0)->clear_type();
    EXPECT_EQ(error_for(no_type), "sector.has_type() && sector.has_x0() && sector.has_x1()");
    EXPECT_EQ(error_of([] { E::get_gpo_setup(nullptr, 10); }), "option != NULL");
}

}  // namespace
