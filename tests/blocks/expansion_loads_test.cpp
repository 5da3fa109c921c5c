// Firmware loads with their multicast filters, data and parameter tables made after a template, the
// burn-in command and the AIB forward-data writes.

#include <string>
#include <vector>

#include "blocks/expansion_fixture.h"

using namespace expansion_test;
using ruroze_test::element;
using ruroze_test::error_of;
using testing::ElementsAre;
using testing::ElementsAreArray;
using E = RUROZE_COMMON_EXPANSION;
using CASTING = PGM_COMMON_XML_FBGEN_ASSEMBLER_CASTING_ACTION;
using FIRMWARE = PGM_COMMON_XML_FBGEN_ASSEMBLER_FIRMWARE;
using DATA = PGM_COMMON_XML_FBGEN_ASSEMBLER_DATA;
using INFO = PGM_COMMON_XML_FBGEN_ASSEMBLER_INFO;
using PARAM_TABLE = PGM_COMMON_XML_FBGEN_ASSEMBLER_PARAM_TABLE;

namespace {

// Short names for the two element kinds that kinds_of() reports here, so an expected sequence
// reads as filter, load, filter, load.
constexpr PGM_COMMON_XML_ENUM FILTER = PGM_COMMON_XML_ENUM_MCAST_FILTER_ACTION;
constexpr PGM_COMMON_XML_ENUM LOAD = PGM_COMMON_XML_ENUM_FIRMWARE;

// The text an attribute was given; empty when it was not.
std::string text_of(const PGM_COMMON_XML_ELEMENT& e, const std::string& name) {
    // This is the text stored for the attribute, not the parsed field in `attribute`. The tests
    // rely on the difference to tell a value that was written from one that was only copied. at()
    // throws on an index outside the list instead of reading past it.
    return e.attribute_info.at(static_cast<size_t>(e.get_attribute_index(name))).value;
}

// Grid positions of a filter in stored order, packed with y in the high half. Order is kept
// because several tests check sorting, so a comparison must list addresses in the expected
// sequence.
std::vector<uint32_t> filter_addresses(const PGM_COMMON_XML_ELEMENT* e) {
    std::vector<uint32_t> words;
    // Casting to a reference makes a wrong element kind throw std::bad_cast, which fails the test
    // instead of yielding an empty list that could pass for an empty filter.
    for (const auto* a : dynamic_cast<const CASTING&>(*e).address)
        words.push_back(word(a->attribute.xy_address.x, a->attribute.xy_address.y));
    return words;
}

// The order is fixed: first choice of source and path, then the pair used if that fails. Expected
// lists below must follow it.
std::vector<std::string> firmware_texts(const PGM_COMMON_XML_ELEMENT* e) {
    return {text_of(*e, "source"), text_of(*e, "filepath"), text_of(*e, "source_if_fail"),
            text_of(*e, "filepath_if_fail")};
}

// Same bit layout as hdr0() with a zero message: the row starts at bit 26, the column at bit 20.
// Node (12, 30) gives 0x78C00000 and (48, 30) gives 0x7B000000.
constexpr uint32_t network_word(uint32_t cnoc_x, uint32_t cnoc_y) {
    return (cnoc_y << 26) | (cnoc_x << 20);
}

// Gives the tests the sample database, encode() and the leak check at teardown. Tests that need
// none of these use plain TEST with the ExpansionTables suite instead.
class Loads : public Expansion {};

// Both halves pass the same two nodes, eastern one first. Without a database the input order
// stays; with one, the nodes come out sorted by network address.
TEST_F(Loads, FiltersAreResolvedAndOrderedOnlyWithADatabase) {
    // IO node (1, 0) sits at network address (48, 30), east of (0, 0) at (12, 30).
    const auto plain = E::create_mcast_filter_action("IO", {word(1, 0), word(0, 0)}, nullptr);
    EXPECT_EQ(plain->info.sub_class_type, FILTER);
    EXPECT_EQ(text_of(*plain, "type"), "IO");
    EXPECT_EQ(filter_addresses(plain.get()), (std::vector<uint32_t>{word(1, 0), word(0, 0)}));
    // With no database there is nothing to look the node up in, so the network column stays zero
    // although node (1, 0) really has column 48.
    EXPECT_EQ(plain->address[0]->attribute.xy_address.cnoc_x, 0U);

    const auto resolved = E::create_mcast_filter_action("IO", {word(1, 0), word(0, 0)}, database.get());
    EXPECT_EQ(filter_addresses(resolved.get()), (std::vector<uint32_t>{word(0, 0), word(1, 0)}));
    // A zero coordinate is still written out as text, so it differs from an attribute that was not
    // given, which reads as an empty string.
    EXPECT_EQ(text_of(*resolved->address[0], "x"), "0");
    // The second word is the length of the whole action in bytes: six words make 24. The addresses
    // follow as network words, no longer as grid positions.
    EXPECT_THAT(encode(resolved.get()), ElementsAre(code_of("MCAST_FILTER_ACTION"), 24U, 0x00010001U, 0U,
                                                    network_word(12, 30), network_word(48, 30)));
    // A filter without addresses is valid and encodes to the four leading words alone, hence a
    // length of 16.
    const auto empty = E::create_mcast_filter_action("IO", {}, database.get());
    EXPECT_THAT(encode(empty.get()), ElementsAre(code_of("MCAST_FILTER_ACTION"), 16U, 0U, 0U));
}

TEST_F(Loads, EachIoSsmGetsItsCalibrationCode) {
    // Each SSM yields a filter that names it alone, followed by its load. One last filter without
    // addresses closes the list, so n SSMs give 2n + 1 elements: five for two, three for one.
    const RUROZE_ELEMENTS made = E::create_iossm_firmwares({word(0, 0), word(1, 0)}, "USER", "io.fw");
    EXPECT_EQ(kinds_of(made), (std::vector<PGM_COMMON_XML_ENUM>{FILTER, LOAD, FILTER, LOAD, FILTER}));
    EXPECT_EQ(filter_addresses(made[0].get()), std::vector<uint32_t>{word(0, 0)});
    EXPECT_EQ(filter_addresses(made[2].get()), std::vector<uint32_t>{word(1, 0)});
    EXPECT_TRUE(filter_addresses(made[4].get()).empty());
    EXPECT_EQ(text_of(*made[4], "type"), "IO");
    // The design's own calibration code is the first choice, numbered 0 and 1 for the two SSMs.
    // The caller's source and path fill only the fallback pair.
    EXPECT_EQ(firmware_texts(made[1].get()), (std::vector<std::string>{"SOF", "IO_FW_CALCODE_0", "USER", "io.fw"}));
    EXPECT_EQ(firmware_texts(made[3].get()), (std::vector<std::string>{"SOF", "IO_FW_CALCODE_1", "USER", "io.fw"}));
    EXPECT_EQ(made.size(), 5U);
    EXPECT_EQ(E::create_iossm_firmwares({word(0, 0)}, "", "").size(), 3U);
    // An empty list is refused outright, so it does not produce a lone closing filter. The
    // expected text is the condition that failed.
    EXPECT_EQ(error_of([] { E::create_iossm_firmwares({}, "", ""); }), "firmware_list.size()");
}

TEST_F(Loads, TheModeDecidesWhatTheActiveSectorsReceive) {
    // Sector (0, 1) is at network address (4, 6), after (2, 0) at (36, 2).
    const std::vector<uint32_t> active = {word(0, 1), word(2, 0)};
    // Sorting goes by network row before column: row 2 comes before row 6 even though column 36
    // lies east of column 4.
    const std::vector<uint32_t> ordered = {word(2, 0), word(0, 1)};
    const std::string bypassed = "All CNTs are bypassed. No firmware is created";
    // One row for each combination of filtering, mode and active list. Empty `kinds` means that no
    // element at all is made, which differs from a filter with empty `addresses`.
    const struct {
        const char* what;
        // When false, the active list is ignored: the second case passes two sectors and still
        // expects a filter without addresses.
        bool filter;
        std::vector<uint32_t> active;
        // Matters only when filtering. With no active sector, ACTIVE_OR_ALL still loads behind an
        // address-less filter, while the other two modes make nothing. With some active,
        // LOAD_ALL_IF_ANY_ACTIVE drops the addresses and the other two list them.
        PGM_COMMON_XML_ENUM mode;
        std::vector<PGM_COMMON_XML_ENUM> kinds;
        std::vector<uint32_t> addresses;
        // Also steers the input: a row that expects any warning passes "no reader" as the caller's
        // message, and the others pass an empty one.
        std::vector<std::string> warnings;
    } cases[] = {
        {"unfiltered, with a message", false, {}, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {FILTER, LOAD}, {}, {"no reader"}},
        {"unfiltered, no message", false, active, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {FILTER, LOAD}, {}, {}},
        {"none active, active only", true, {}, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {}, {}, {bypassed}},
        {"none active, all if any", true, {}, PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE, {}, {}, {bypassed}},
        {"none active, active or all",
         true,
         {},
         PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL,
         {FILTER, LOAD},
         {},
         {"All CNTs are bypassed - Active Or all mode. Create a empty mcast filter action"}},
        {"some active, all if any", true, active, PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE, {FILTER, LOAD}, {}, {}},
        {"some active, active only", true, active, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {FILTER, LOAD}, ordered, {}},
        {"some active, active or all", true, active, PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL, {FILTER, LOAD}, ordered, {}},
    };
    for (const auto& c : cases) {
        // Created anew for each case so that messages from one row cannot show up in the next.
        ruroze_test::MessageSink sink;
        // This setting is static and outlives the case. It is switched on around the call and off
        // again afterwards, since the silent check after the loop depends on it being off.
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        // The message is the caller's, for the unfiltered load only.
        const std::string message = c.warnings.empty() ? "" : "no reader";
        const RUROZE_ELEMENTS made = E::create_filtered_firmware(c.filter, c.mode, c.active, database.get(), "SECTOR",
                                                                 "USER", "pr.fw", "SOF", "fallback", message);
        RUROZE_SETTING_MGR::set_standalone_exe(false);
        EXPECT_EQ(kinds_of(made), c.kinds) << c.what;
        // The whole list is compared. The bypassed rows also pass "no reader", so they show that
        // the caller's message is not printed once filtering is on.
        EXPECT_EQ(sink.texts(), c.warnings) << c.what;
        // Rows that expect no elements end here, because the checks below index the filter and the
        // load. A wrong count has already been reported by the comparison of kinds.
        if (made.size() != 2) continue;
        EXPECT_EQ(text_of(*made[0], "type"), "SECTOR") << c.what;
        EXPECT_EQ(filter_addresses(made[0].get()), c.addresses) << c.what;
        EXPECT_EQ(firmware_texts(made[1].get()), (std::vector<std::string>{"USER", "pr.fw", "SOF", "fallback"}))
            << c.what;
    }

    // Outside stand-alone mode nothing is printed.
    ruroze_test::MessageSink sink;
    // Same input as the "none active, active only" row. The result is still empty, but the warning
    // is held back.
    EXPECT_TRUE(E::create_filtered_firmware(true, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {}, database.get(), "SECTOR", "", "",
                                            "", "", "")
                    .empty());
    EXPECT_TRUE(sink.texts().empty());
    EXPECT_EQ(error_of([] {
                  E::create_filtered_firmware(true, PGM_COMMON_XML_ENUM_ACTIVE_ONLY, {}, nullptr, "SECTOR", "", "", "",
                                              "", "");
              }),
              "database != NULL");
    // DAT is a member of the same enum but not a loading mode, so it is rejected by the check
    // rather than treated as one of the three.
    EXPECT_EQ(error_of([&] {
                  E::create_filtered_firmware(true, PGM_COMMON_XML_ENUM_DAT, {}, database.get(), "SECTOR", "", "", "",
                                              "", "");
              }),
              "mode == PGM_COMMON_XML_ENUM_ACTIVE_ONLY || mode == PGM_COMMON_XML_ENUM_ACTIVE_OR_ALL || mode == "
              "PGM_COMMON_XML_ENUM_LOAD_ALL_IF_ANY_ACTIVE");
}

// ---- Data and parameter tables ----

TEST(ExpansionTables, DataElementsFollowTheTemplate) {
    auto fixed = element<DATA>(PGM_COMMON_XML_ENUM_ERAM, {{"sof_label", "design"},
                                                          {"second_sof_label", "update"},
                                                          {"data_pattern", "FIX"},
                                                          {"value", "5"},
                                                          {"incr", "1"},
                                                          {"cnoc4", "tristate"},
                                                          {"startup", "OFF"},
                                                          {"two_d_compression", "SEMI_ON"},
                                                          {"interleave", "false"}});
    // Each inner list becomes one DATA element and each address in it one INFO child, so this
    // input gives two elements with two children and one child.
    const RUROZE_ELEMENTS made = E::create_datas({{word(0, 0), word(3, 1)}, {word(2, 0)}}, fixed.get());
    ASSERT_EQ(made.size(), 2U);
    const auto& first = dynamic_cast<const DATA&>(*made[0]);
    // The base class must be named here: in DATA, plain `info` is the list of INFO children and
    // hides the base member that holds the element kind.
    EXPECT_EQ(first.PGM_COMMON_XML_ELEMENT::info.sub_class_type, PGM_COMMON_XML_ENUM_ERAM);
    EXPECT_EQ(text_of(first, "sof_label"), "design");
    EXPECT_EQ(text_of(first, "second_sof_label"), "update");
    EXPECT_EQ(text_of(first, "cnoc4"), "tristate");
    EXPECT_EQ(text_of(first, "startup"), "OFF");
    EXPECT_EQ(text_of(first, "two_d_compression"), "SEMI_ON");
    // Unset in the template, so the element's own defaults apply.
    EXPECT_EQ(text_of(first, "compression"), "");
    EXPECT_EQ(text_of(first, "enable_s4"), "");
    // Interleaving is copied without being written.
    EXPECT_EQ(first.attribute.interleave, PGM_XML_BOOL_FALSE);
    EXPECT_EQ(text_of(first, "interleave"), "");
    // The DATA element's own data source is not written; its INFO children carry it.
    EXPECT_EQ(text_of(first, "data_pattern"), "");
    ASSERT_EQ(first.info.size(), 2U);
    const INFO& info = *first.info[1];
    // The child joins the template's data source with its own position: pattern, value and
    // increment are copied, while x and y come from unpacking word(3, 1).
    EXPECT_EQ(std::vector<std::string>({text_of(info, "data_pattern"), text_of(info, "value"), text_of(info, "incr"),
                                        text_of(info, "x"), text_of(info, "y")}),
              (std::vector<std::string>{"FIX", "5", "1", "3", "1"}));
    EXPECT_EQ(word(info.attribute.xy_address.x, info.attribute.xy_address.y), word(3, 1));
    EXPECT_EQ(dynamic_cast<const DATA&>(*made[1]).info.size(), 1U);

    auto dat =
        element<DATA>(PGM_COMMON_XML_ENUM_CRAM,
                      {{"data_pattern", "DAT"}, {"value", "5"}, {"compression", "false"}, {"enable_s4", "FULL"}});
    const RUROZE_ELEMENTS from_file = E::create_datas({{word(1, 1)}}, dat.get());
    const auto& one = dynamic_cast<const DATA&>(*from_file[0]);
    // Text is not passed through verbatim: the template says "false" and the new element says
    // "OFF".
    EXPECT_EQ(text_of(one, "compression"), "OFF");
    EXPECT_EQ(text_of(one, "enable_s4"), "FULL");
    EXPECT_EQ(text_of(one, "cnoc4"), "");
    EXPECT_EQ(text_of(*one.info[0], "data_pattern"), "DAT");
    // The template does hold a value of 5, but it is left out for the DAT pattern; with FIX above
    // it was carried over.
    EXPECT_EQ(text_of(*one.info[0], "value"), "");

    // Each of these two calls has one bad argument and one acceptable one, so the reported
    // condition can come only from the check under test.
    EXPECT_EQ(error_of([] { E::create_datas({{1}}, nullptr); }), "data != NULL");
    EXPECT_EQ(error_of([&] { E::create_datas({}, dat.get()); }), "list_list.size()");
    PGM_COMMON_XML_FBGEN_ASSEMBLER_XY_ADDRESS xy;
    EXPECT_EQ(error_of([&] { E::set_address(nullptr, xy, 0, 0); }), "element != NULL");
    EXPECT_EQ(error_of([&] { E::set_data_source(nullptr, dat->attribute.data_source); }), "element != NULL");
}

// The three positions differ by one column and by one row, so swapping x and y in a generated name
// would show.
TEST(ExpansionTables, EachSsmGetsATableNamedForItsPlace) {
    const std::vector<uint32_t> ssms = {word(0, 0), word(1, 0), word(0, 1)};
    // Sets no attributes, so the expected wait of 1000 and package size of 2048 are what the
    // expansion supplies by itself.
    auto plain = element<PARAM_TABLE>(PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE);
    auto named = element<PARAM_TABLE>(
        PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE,
        {{"source", "USER"}, {"filepath", "t.bin"}, {"interrupt_wait_time", "5"}, {"package_size", "64"}});
    const struct {
        const char* what;
        const PARAM_TABLE* table;
        // This argument, not the template's own kind, decides the kind of the result: `plain` is
        // an IOSSM table, yet it also serves the UIB and DIB rows.
        PGM_COMMON_XML_ENUM type;
        const char* family;
        // Names follow one of two schemes. For IO in the first family the suffix is the place in
        // the list, so (0, 1), third in `ssms`, gets 2. The other generated names use the row for
        // SR and the column for SC, so the same SSM gets SR1_SC0.
        std::vector<std::vector<std::string>> tables;  // source, filepath, wait, package size
    } cases[] = {
        {"first family, IO",
         plain.get(),
         PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE,
         "tolven",
         {{"SOF", "IO_PARAM_TABLE_0", "1000", "2048"},
          {"SOF", "IO_PARAM_TABLE_1", "1000", "2048"},
          {"SOF", "IO_PARAM_TABLE_2", "1000", "2048"}}},
        {"second family, IO",
         plain.get(),
         PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE,
         "riverstone",
         {{"SOF", "IO_PARAM_TABLE_PIO_SR0_SC0", "1000", "2048"},
          {"SOF", "IO_PARAM_TABLE_PIO_SR0_SC1", "1000", "2048"},
          {"SOF", "IO_PARAM_TABLE_PIO_SR1_SC0", "1000", "2048"}}},
        {"UIB",
         plain.get(),
         PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE,
         "tolven",
         {{"SOF", "UIB_PARAM_TABLE_SR0_SC0", "1000", "2048"},
          {"SOF", "UIB_PARAM_TABLE_SR0_SC1", "1000", "2048"},
          {"SOF", "UIB_PARAM_TABLE_SR1_SC0", "1000", "2048"}}},
        {"DIB",
         plain.get(),
         PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE,
         "riverstone",
         {{"SOF", "DIB_PARAM_TABLE_SR0_SC0", "1000", "2048"},
          {"SOF", "DIB_PARAM_TABLE_SR0_SC1", "1000", "2048"},
          {"SOF", "DIB_PARAM_TABLE_SR1_SC0", "1000", "2048"}}},
        // Called directly the template's own file wins and is shared.
        {"the template names the file",
         named.get(),
         PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE,
         "tolven",
         {{"USER", "t.bin", "5", "64"}, {"USER", "t.bin", "5", "64"}, {"USER", "t.bin", "5", "64"}}},
    };
    for (const auto& c : cases) {
        const RUROZE_ELEMENTS made = E::create_param_tables(ssms, c.table, c.type, c.family);
        // Stops the test on a mismatch, because the loop uses one index for the results, the
        // positions and the expected texts.
        ASSERT_EQ(made.size(), ssms.size()) << c.what;
        for (size_t i = 0; i < made.size(); ++i) {
            const auto& t = dynamic_cast<const PARAM_TABLE&>(*made[i]);
            EXPECT_EQ(t.info.sub_class_type, c.type) << c.what;
            EXPECT_EQ(word(t.attribute.xy_address.x, t.attribute.xy_address.y), ssms[i]) << c.what;
            EXPECT_EQ(text_of(t, "x") + "," + text_of(t, "y"),
                      std::to_string(ssms[i] & 0xFFFF) + "," + std::to_string(ssms[i] >> 16))
                << c.what;
            EXPECT_EQ(std::vector<std::string>({text_of(t, "source"), text_of(t, "filepath"),
                                                text_of(t, "interrupt_wait_time"), text_of(t, "package_size")}),
                      c.tables[i])
                << c.what;
        }
    }

    EXPECT_EQ(error_of([&] { E::create_param_tables(ssms, plain.get(), PGM_COMMON_XML_ENUM_CRAM, "tolven"); }),
              "type == PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE || type == PGM_COMMON_XML_ENUM_UIBSSM_PARAM_TABLE || "
              "type == PGM_COMMON_XML_ENUM_DIBSSM_PARAM_TABLE");
    // The family name is matched with its case: "tolven" is accepted above, "Tolven" is not.
    EXPECT_EQ(
        error_of([&] { E::create_param_tables(ssms, plain.get(), PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE, "Tolven"); }),
        "Unsupported family Tolven");
    EXPECT_EQ(
        error_of([&] { E::create_param_tables({}, plain.get(), PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE, "tolven"); }),
        "list.size()");
    EXPECT_EQ(error_of([&] { E::create_param_tables(ssms, nullptr, PGM_COMMON_XML_ENUM_IOSSM_PARAM_TABLE, "tolven"); }),
              "param_table != NULL");
}

// ---- Burn-in and AIB forward-data ignore ----

TEST_F(Loads, BurnInTakesTheOptionArgumentsWhereTheElementGivesNone) {
    using BURNIN = PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN;
    // With no attributes set, both arguments come from the caller and the command falls back to
    // 0x614. With the count of two, the command word below is 0x2614.
    const auto bare = element<BURNIN>(PGM_COMMON_XML_ENUM_TEST_BURNIN);
    const auto jtag = E::create_burnin_test_jtag(bare.get(), 11, 22);
    // Two arguments: the count sits at bit 12 of the command word.
    EXPECT_THAT(encode(jtag.get()), ElementsAre(code_of("TEST_JTAG_ACTION"), 20U, 0x614U | (2U << 12), 11U, 22U));

    // Each argument falls back separately: the element's 7 replaces the caller's 22, while the
    // missing first argument still takes 11. 0x7FF is the largest command accepted.
    const auto second_only = element<BURNIN>(PGM_COMMON_XML_ENUM_TEST_BURNIN, {{"arg1", "7"}, {"command", "0x7FF"}});
    const auto made = E::create_burnin_test_jtag(second_only.get(), 11, 22);
    EXPECT_EQ(made->attribute.command, 0x7FFU);
    ASSERT_EQ(made->argument.size(), 2U);
    EXPECT_EQ(made->argument[0]->value, 11U);
    EXPECT_EQ(made->argument[1]->value, 7U);

    // One above the limit. A command must fit in 11 bits, which keeps it clear of the argument
    // count that starts at bit 12.
    const auto too_large = element<BURNIN>(PGM_COMMON_XML_ENUM_TEST_BURNIN, {{"command", "0x800"}});
    EXPECT_EQ(error_of([&] { E::create_burnin_test_jtag(too_large.get(), 0, 0); }),
              "test_burnin->attribute.command < 0x800");
}

TEST_F(Loads, AbsentTilesIgnoreForwardedData) {
    // One write for each tile in list order, then a single delay for the whole list: two tiles
    // give three elements.
    const RUROZE_ELEMENTS made = E::create_aib_ignore_salto_fwd_data_cnoc_send_action({word(0, 0), word(1, 2)});
    ASSERT_EQ(made.size(), 3U);
    // The type matters for the lookup. encode() passes SECTOR for every write, yet the header
    // below holds the AIB node (20, 20) and not sector (0, 0) at (4, 2).
    EXPECT_EQ(text_of(*made[0], "type"), "AIB");
    // Reads the grid position kept in the element, before the encoder turns it into a network
    // address.
    EXPECT_EQ(target_of(made[1].get()), word(1, 2));
    // AIB node (0, 0) is at network address (20, 20), west of the SDM.
    EXPECT_THAT(encode(made[0].get()),
                ElementsAreArray({code_of("CNOC_SEND_ACTION"), 32U, 1U, 0U, hdr0(20, 20), 0x00010006U, 0U, 0x202AU}));
    // The delay comes last, after all the writes, and encodes to three words, hence 12 bytes.
    EXPECT_THAT(encode(made[2].get()), ElementsAre(code_of("CNOC_DELAY_ACTION"), 12U, 1024U));
    // With no tile to write to, the call fails and does not return a lone delay.
    EXPECT_EQ(error_of([] { E::create_aib_ignore_salto_fwd_data_cnoc_send_action({}); }), "ignored_list.size()");
}

}  // namespace
