// The SEU option bits of the sectors and the burn-in test, asked for by OPTION_BITS and TEST_BURNIN
// and written out as ordinary actions of the section.

#include "pgm/ruroze/frame/unit_prologue.h"

#include <memory>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/assembler/emission_support.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"

namespace {

using OPTION_BITS = PGM_COMMON_XML_FBGEN_ASSEMBLER_OPTION_BITS;

// Times in the description are in milliseconds but are handed on in microseconds, so 5 ms goes out
// as 5000.
constexpr uint32_t MICROSECONDS_PER_MILLISECOND = 1000;

// The multiplication is done in 64 bits because a 32-bit product would wrap from 4294968 ms
// upwards. A clock in MHz times microseconds gives cycles directly: 200 MHz over 5 ms is 200 *
// 5000 = 1000000 cycles.
uint32_t cycles_of(uint32_t clock_mhz, uint32_t milliseconds, const char* what) {
    return ruroze_checked_clock_cycle(clock_mhz, uint64_t{milliseconds} * MICROSECONDS_PER_MILLISECOND, what);
}

// Gives up ownership of each element to the raw pointers in out, then drops the emptied holders.
// From here on the owner of out has to free the elements.
void hand_over(RUROZE_ELEMENTS& made, std::vector<PGM_COMMON_XML_ELEMENT*>& out) {
    for (auto& element : made) out.push_back(element.release());
    made.clear();
}

}  // namespace

// Takes ownership of option_bits and frees it on every way out, so the caller must not use it
// afterwards. Coordinates in the description select a single sector; without them the sectors of
// the device are grouped and scheduled together. New elements stay in made until the whole
// expansion has succeeded, so out never receives half a result.
void RUROZE_FAMILY_VAR1::create_option_bits(OPTION_BITS* option_bits, std::vector<PGM_COMMON_XML_ELEMENT*>& out) {
    RUROZE_CHECK(option_bits != nullptr, "option_bits != NULL");
    const std::unique_ptr<OPTION_BITS> owned(option_bits);
    RUROZE_CHECK(m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL,
                 "m_sdm_feature == PGM_COMMON_XML_ENUM_LITE || m_sdm_feature == PGM_COMMON_XML_ENUM_FULL");
    auto& o = option_bits->attribute;
    const uint32_t frequency = get_device_freq();
    RUROZE_ELEMENTS made;

    // One coordinate of either pair is enough to choose this path; check_address_xy then reports
    // which pair applies.
    if (!option_bits->is_attribute_empty("x") || !option_bits->is_attribute_empty("y") ||
        !option_bits->is_attribute_empty("cnoc_x") || !option_bits->is_attribute_empty("cnoc_y")) {
        // One sector, on the description's own times.
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(option_bits, __FILE__, __LINE__);
        // This has to run before x and y are read below, since the description may have given only
        // the cnoc pair.
        m_database->get_xy_address_info(by_xy, o.xy_address, "SECTOR");
        auto option_bit = RUROZE_COMMON_EXPANSION::create_option_bits_cnoc_send_action(
            o.xy_address.x, o.xy_address.y, o.message == PGM_COMMON_XML_ENUM_UNICAST, o.data,
            cycles_of(frequency, o.seu_schedule_repeat_time, "OPTION_BITS seu_schedule_repeat_time"),
            cycles_of(frequency, o.seu_start_or_interval_time, "OPTION_BITS seu_start_or_interval_time"));
        RUROZE_CHECK(option_bit != nullptr, "option_bit != NULL");
        made.push_back(std::move(option_bit));
        hand_over(made, out);
        // The single-sector path ends before the design's options, except_address and
        // max_seu_sectors are looked at, so none of them affects it.
        return;
    }

    const RUROZE_SECTOR_GROUPS groups = get_sector_group(PGM_COMMON_XML_ENUM_CRAM, false, false, false, false,
                                                         RUROZE_GROUP_ONE_SECTOR_PER_GROUP_STYLE, {}, 2, false);
    RUROZE_CHECK(groups.size() > 0, "groups.size() > 0");
    // The pointer is passed on without a null test here, unlike in create_burnin_test_jtag.
    const PB::OPTIONS* option = get_sof_option();
    RUROZE_ADDRESS_GROUPS normal;
    RUROZE_ADDRESS_GROUPS priority;
    uint32_t normal_max = 0;
    uint32_t priority_max = 0;
    // Splits the groups into normal and priority sectors, each with its own maximum, which must go
    // with its own list in the calls below.
    RUROZE_COMMON_EXPANSION::get_option_bits_group(groups, option_bits->except_address, m_database, o.max_seu_sectors,
                                                   option, normal, normal_max, priority, priority_max);
    std::vector<RUROZE_MSG> scratch;
    // Messages are collected in m_msgs when there is one; otherwise they land in scratch and are
    // dropped on return.
    std::vector<RUROZE_MSG>& messages = m_msgs != nullptr ? *m_msgs : scratch;
    // An absent data attribute is told apart from a written zero, so o.data alone cannot decide
    // the source.
    const bool data_from_option = option_bits->is_attribute_empty("data");
    // Priority sectors keep the design's schedule whatever the description says.
    if (!priority.empty()) {
        // The two true flags before the times stand where the normal call passes
        // is_attribute_empty, so written times count as absent here. The data attribute is still
        // honoured.
        RUROZE_ELEMENTS list = RUROZE_COMMON_EXPANSION::create_option_bits_cnoc_send_action(
            priority, m_database, option, data_from_option, o.data, true, o.seu_schedule_repeat_time, true,
            o.seu_start_or_interval_time, frequency, priority_max, true, messages);
        for (auto& element : list) made.push_back(std::move(element));
    }
    // Normal sectors come after the priority ones, and that order carries over to out. When both
    // lists are empty, out gains nothing and no check fails.
    if (!normal.empty()) {
        RUROZE_ELEMENTS list = RUROZE_COMMON_EXPANSION::create_option_bits_cnoc_send_action(
            normal, m_database, option, data_from_option, o.data,
            option_bits->is_attribute_empty("seu_schedule_repeat_time"), o.seu_schedule_repeat_time,
            option_bits->is_attribute_empty("seu_start_or_interval_time"), o.seu_start_or_interval_time, frequency,
            normal_max, false, messages);
        for (auto& element : list) made.push_back(std::move(element));
    }
    hand_over(made, out);
}

// Owns and frees test_burnin, and adds at most one action to out. A design without the test is a
// warning and a skip, while incomplete options fail a check.
void RUROZE_FAMILY_VAR1::create_burnin_test_jtag(PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN* test_burnin,
                                                 std::vector<PGM_COMMON_XML_ELEMENT*>& out) {
    RUROZE_CHECK(test_burnin != nullptr, "test_burnin != NULL");
    const std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_TEST_BURNIN> owned(test_burnin);
    // Without a reader this warns that it cannot find one.
    const PB::OPTIONS* option = get_sof_option();
    if (option == nullptr) {
        emission_warning("Skip TEST_BURNIN because SOF option does not exist");
        return;
    }
    RUROZE_CHECK(option->has_device(), "option->has_device()");
    const PB::OPTIONS_DEVICE& device = option->device();
    // An absent flag and a flag set to false are treated alike.
    if (!device.has_test_burnin() || !device.test_burnin()) {
        emission_warning("Skip TEST_BURNIN because it is not turned on in SOF option");
        return;
    }
    // The arguments are demanded only once the test is known to be on, so a design that leaves it
    // off need not carry them.
    RUROZE_CHECK(device.has_test_burnin_argument0() && device.has_test_burnin_argument1(),
                 "device.has_test_burnin_argument0() && device.has_test_burnin_argument1()");
    auto action = RUROZE_COMMON_EXPANSION::create_burnin_test_jtag(test_burnin, device.test_burnin_argument0(),
                                                                   device.test_burnin_argument1());
    RUROZE_CHECK(action != nullptr, "action != NULL");
    out.push_back(action.release());
}
