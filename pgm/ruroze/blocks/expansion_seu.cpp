// The SEU option bits: every sector's LSM learns the SEU flags, the length of the whole checking
// schedule and the moment within it at which its own group's check starts. Groups follow one
// another at a fixed interval; sectors that the design marks for priority checking get a schedule
// of their own.

#include <algorithm>
#include <utility>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/blocks/common_action.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

using namespace ruroze_expansion;

namespace {

// The command word of the option-bits write.
constexpr uint32_t SEU_OPTION_COMMAND = 0x1002;
// The one flag that get_option_data sets; it stays clear when SEU checking is off.
constexpr uint32_t SEU_AUTO_CORRECTION_FLAG = 0x1;
// Microseconds in a millisecond, the unit in which the clock conversion takes its time.
constexpr uint32_t MILLISECOND = 1000;
// Cycles become microseconds for the message, rounded at half a microsecond.
constexpr uint8_t ROUND_AT_HALF = 1;

// Adding the remainder test to the quotient avoids the overflow that n + d - 1 could cause near
// the top of the range. The divisor must not be zero; 7 over 3 gives 2 + 1 = 3.
uint32_t ceil_div(uint32_t n, uint32_t d) {
    return n / d + (n % d != 0 ? 1 : 0);
}

// Names of the times, for a time whose cycles do not fit.
constexpr const char* MIN_INTERVAL = "SEU minimum interval (seu_min_interval) of the design options";
constexpr const char* REPEAT_TIME = "OPTION_BITS seu_schedule_repeat_time";
constexpr const char* START_TIME = "OPTION_BITS seu_start_or_interval_time";

// Milliseconds of a description or option time, in cycles.
uint32_t ms_cycles(uint32_t frequency, uint32_t ms, const char* what) {
    // The product is made in 64 bits because more than 4,294,967 milliseconds would wrap a 32-bit
    // count of microseconds.
    return ruroze_checked_clock_cycle(frequency, uint64_t{ms} * MILLISECOND, what);
}

// A count of cycles that the schedule's arithmetic made, refused past 32 bits as its time would be.
uint32_t fitting_cycles(uint64_t cycles, uint32_t frequency, const char* what) {
    RUROZE_CHECKF(cycles <= UINT32_MAX, "%s: %llu cycles at %u MHz do not fit the bitstream's 32-bit count of cycles",
                  what, static_cast<unsigned long long>(cycles), frequency);
    return static_cast<uint32_t>(cycles);
}

// Zero asks for the device's own limit. The result is never zero, so callers can divide by it.
uint32_t max_or_database(uint32_t max_seu_sectors, const RUROZE_DATABASE& database) {
    if (max_seu_sectors == 0) max_seu_sectors = database.get_max_lsm_seu_sectors_count();
    RUROZE_CHECK(max_seu_sectors != 0, "max_seu_sectors");
    return max_seu_sectors;
}

// Takes the listed exceptions out of the sector words. An exception that matches no word is passed
// over without an error.
void remove_excepted(RUROZE_ADDRESS_WORDS& words,
                     std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS*>& except_address,
                     RUROZE_DATABASE& database) {
    for (PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS* except : except_address) {
        const bool by_xy = RUROZE_COMMON_ACTION::check_address_xy(except, __FILE__, __LINE__);
        auto& xy = except->attribute.xy_address;
        database.get_xy_address_info(by_xy, xy, "SECTOR");
        // The word is packed from x and y after the database call, because an exception need not
        // have been given by x and y. The packing mirrors address_x and address_y.
        const auto match = std::find(words.begin(), words.end(), (xy.y << 16) | xy.x);
        if (match != words.end()) words.erase(match);
    }
}

// Moves the sectors that the options mark for priority checking, in record order.
RUROZE_ADDRESS_WORDS take_priority(RUROZE_ADDRESS_WORDS& words, const PB::OPTIONS& option) {
    // A sector that is moved leaves the first list, so it is scheduled in one place. Records for
    // sectors not in the list, such as excepted ones, are skipped.
    RUROZE_ADDRESS_WORDS priority;
    for (const PB::OPTIONS_SECTOR& sector : option.sectors()) {
        RUROZE_CHECK(sector.has_type() && sector.has_x0() && sector.has_x1(),
                     "sector.has_type() && sector.has_x0() && sector.has_x1()");
        if (sector.type() != 0 || !sector.has_priority() || !sector.priority()) continue;
        // In the options' records x1 is the x coordinate and x0 the y: x0 = 2 with x1 = 5 looks
        // for 0x00020005.
        const auto match = std::find(words.begin(), words.end(), (sector.x0() << 16) | sector.x1());
        if (match == words.end()) continue;
        priority.push_back(*match);
        words.erase(match);
    }
    return priority;
}

}  // namespace

// Deals the sectors out in turn to the fewest groups that keep within the limit, so group sizes
// differ by one at most. Ten sectors with a limit of 4 make 3 groups of 4, 3 and 3.
void RUROZE_COMMON_EXPANSION::get_option_bits_group(RUROZE_ADDRESS_WORDS list, uint32_t max_seu_sectors,
                                                    RUROZE_ADDRESS_GROUPS& sectors) {
    RUROZE_CHECK(sectors.empty(), "sectors.size() == 0");
    if (list.empty()) {
        // An empty list has to come with a limit of zero; the split into two schedules sets its
        // limits to match.
        RUROZE_CHECK(max_seu_sectors == 0, "max_seu_sectors == 0");
        return;
    }
    RUROZE_CHECK(max_seu_sectors != 0, "max_seu_sectors");
    const uint32_t total_group = ceil_div(static_cast<uint32_t>(list.size()), max_seu_sectors);
    sectors.resize(total_group);
    for (size_t i = 0; i < list.size(); ++i) sectors[i % total_group].push_back(list[i]);
}

uint32_t RUROZE_COMMON_EXPANSION::get_total_sector_count(const RUROZE_ADDRESS_GROUPS& groups) {
    uint32_t total = 0;
    for (const RUROZE_ADDRESS_WORDS& group : groups) total += static_cast<uint32_t>(group.size());
    return total;
}

// Derives the flags, the repeat time and the interval between groups, both times in cycles, from
// the design's SDM options. The group count comes from the sector total and the limit, so both
// must be those with which the caller's groups were made.
bool RUROZE_COMMON_EXPANSION::get_option_data(RUROZE_DATABASE* database, const PB::OPTIONS* option,
                                              uint32_t total_device_sector_count, uint32_t& flags, uint32_t& repeat,
                                              uint32_t& interval, uint32_t frequency, uint32_t max_seu_sectors,
                                              bool skip_min_interval) {
    RUROZE_CHECK(database != nullptr, "database != NULL");
    RUROZE_CHECK(
        option != nullptr && option->has_device() && option->device().has_sdm() && total_device_sector_count > 0,
        "option != NULL && option->has_device() && option->device().has_sdm() && "
        "total_device_sector_count > 0");
    const PB::OPTIONS_SDM& sdm = option->device().sdm();
    RUROZE_CHECK(sdm.has_seu_enable() && sdm.has_seu_auto_correction_enable() && sdm.has_seu_min_interval(),
                 "option->device().sdm().has_seu_enable() && option->device().sdm().has_seu_auto_correction_enable() "
                 "&& option->device().sdm().has_seu_min_interval()");
    // With SEU checking disabled the three results stay zero and count as valid data, which the
    // caller can still write.
    flags = repeat = interval = 0;
    if (!sdm.seu_enable()) return true;
    if (sdm.seu_auto_correction_enable()) flags |= SEU_AUTO_CORRECTION_FLAG;

    const uint32_t groups = ceil_div(total_device_sector_count, max_or_database(max_seu_sectors, *database));
    // The shortest possible schedule: one check time for each group, as the groups run one after
    // another.
    repeat = database->get_lsm_seu_time() * groups;
    // The design's minimum can stretch the schedule but not shorten it. The priority schedule
    // skips this step.
    if (!skip_min_interval) repeat = std::max(repeat, ms_cycles(frequency, sdm.seu_min_interval(), MIN_INTERVAL));
    // The repeat time is a whole number of intervals.
    interval = ceil_div(repeat, groups);
    repeat = fitting_cycles(uint64_t{interval} * groups, frequency, MIN_INTERVAL);
    return true;
}

// Splits the device's sectors into a regular and a priority schedule and shares the limit of
// simultaneous checks between them. Exceptions go first, then priority sectors are taken out, and
// the other overload deals each list into groups. Both output lists must arrive empty.
void RUROZE_COMMON_EXPANSION::get_option_bits_group(
    const RUROZE_ADDRESS_GROUPS& full_address,
    std::vector<PGM_COMMON_XML_FBGEN_ASSEMBLER_EXCEPT_ADDRESS*>& except_address, RUROZE_DATABASE* database,
    uint32_t max_seu_sectors, const PB::OPTIONS* option, RUROZE_ADDRESS_GROUPS& normal_sectors, uint32_t& normal_max,
    RUROZE_ADDRESS_GROUPS& priority_sectors, uint32_t& priority_max) {
    RUROZE_CHECK(!full_address.empty(), "full_address.size() > 0");
    RUROZE_CHECK(normal_sectors.empty() && priority_sectors.empty(),
                 "normal_sectors.size() == 0 && priority_sectors.size() == 0");
    RUROZE_CHECK(database != nullptr, "database != NULL");
    RUROZE_ADDRESS_WORDS regular;
    for (const RUROZE_ADDRESS_WORDS& address : full_address) {
        // Each incoming group must hold a single sector, since the grouping is decided here.
        RUROZE_CHECK(address.size() == 1, "address.size() == 1");
        regular.push_back(address.front());
    }
    remove_excepted(regular, except_address, *database);
    const uint32_t limit = max_or_database(max_seu_sectors, *database);
    const auto total_size = static_cast<uint32_t>(regular.size());
    // Exceptions that leave no sector at all are refused.
    RUROZE_CHECK(total_size != 0, "total_size");

    RUROZE_ADDRESS_WORDS priority;
    if (option != nullptr) priority = take_priority(regular, *option);
    const auto p = static_cast<uint32_t>(priority.size());
    if (p == 0) {
        normal_max = limit;
        priority_max = 0;
    } else if (p == total_size || limit == 1) {
        // One schedule only: the regular sectors join the priority one, the last first.
        normal_max = 0;
        priority_max = limit;
        priority.insert(priority.end(), regular.rbegin(), regular.rend());
        regular.clear();
    } else {
        // Each slot of the common schedule holds a priority group and a regular one.
        const uint32_t q = ceil_div(p, limit - 1);
        priority_max = ceil_div(p, q);
        normal_max = limit - priority_max;
    }
    // The limit that goes with an empty list is zero here, as the dealing overload demands.
    get_option_bits_group(std::move(regular), normal_max, normal_sectors);
    get_option_bits_group(std::move(priority), priority_max, priority_sectors);
}

// Builds one sector's write. The receiver tells the data apart by position: command, flags, repeat
// time, start time, with the first two as hexadecimal words and the times as plain numbers.
std::unique_ptr<PGM_COMMON_XML_FBGEN_ASSEMBLER_CNOC_SEND_ACTION>
RUROZE_COMMON_EXPANSION::create_option_bits_cnoc_send_action(uint32_t x, uint32_t y, bool unicast, uint32_t data,
                                                             uint32_t repeat_cycles, uint32_t start_cycles) {
    auto send = make_write("SECTOR", x, y, unicast ? PGM_COMMON_XML_ENUM_UNICAST : PGM_COMMON_XML_ENUM_MULTICAST);
    add_ipc_hex(*send, SEU_OPTION_COMMAND);
    add_ipc_hex(*send, data);
    add_ipc_number(*send, repeat_cycles);
    add_ipc_number(*send, start_cycles);
    return send;
}

// Writes one schedule: a unicast write for each sector, then a closing delay, and a summary added
// to messages. Flags, repeat time and start time are each chosen separately, from the design's
// options when these exist and the matching switch is on, otherwise from the values passed in.
RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_option_bits_cnoc_send_action(
    const RUROZE_ADDRESS_GROUPS& groups, RUROZE_DATABASE* database, const PB::OPTIONS* option, bool data_from_option,
    uint32_t data, bool repeat_from_option, uint32_t repeat_ms, bool start_from_option, uint32_t start_ms,
    uint32_t frequency, uint32_t max_sectors, bool priority, std::vector<RUROZE_MSG>& messages) {
    // Besides refusing a schedule without sectors, this keeps groups.size() - 1 below from
    // wrapping.
    RUROZE_CHECK(!groups.empty(), "address.size() > 0");
    const uint32_t total = get_total_sector_count(groups);

    uint32_t flags = 0;
    uint32_t option_repeat = 0;
    uint32_t option_interval = 0;
    const bool from_option = option != nullptr;
    if (from_option) {
        // Runs whenever options exist, even if no switch asks for their values, so its checks on
        // the options apply regardless. The priority argument is what makes it skip the minimum
        // interval.
        get_option_data(database, option, total, flags, option_repeat, option_interval, frequency, max_sectors,
                        priority);
    } else if (RUROZE_SETTING_MGR::is_standalone_exe()) {
        PGM_COMMON_MSG::print_msg(host_msg_type(PGM_COMMON_MSG_TYPE_WARNING), 0, "%s",
                                  "Either Input File element is not specified or SOF is not found, Option Data is not "
                                  "interpreted in create_option_bits_cnoc_send_action()");
    }
    const uint32_t repeat =
        from_option && repeat_from_option ? option_repeat : ms_cycles(frequency, repeat_ms, REPEAT_TIME);
    const uint32_t word = from_option && data_from_option ? flags : data;
    const bool option_start = from_option && start_from_option;
    // The distance between the starts of neighbouring groups. The furthest start is checked before
    // any write is built, so k * step in the loop stays within 32 bits.
    const uint32_t step = option_start ? option_interval : ms_cycles(frequency, start_ms, START_TIME);
    // The last group starts the latest.
    fitting_cycles(uint64_t{step} * (groups.size() - 1), frequency, START_TIME);

    RUROZE_ELEMENTS made;
    // Sectors of one group share a start time and are checked together. With a step of 667 the
    // groups start at 0, 667 and 1334.
    for (uint32_t k = 0; k < groups.size(); ++k) {
        for (const uint32_t address : groups[k]) {
            made.push_back(create_option_bits_cnoc_send_action(address_x(address), address_y(address), true, word,
                                                               repeat, k * step));
        }
    }
    uint32_t reported = option_repeat;
    const char* note = "";
    if (option_start) {
        // Holds when the groups were made with the same max_sectors that get_option_data used; a
        // different group count would leave a gap or an overlap at the end of the schedule. With
        // SEU checking off both sides are zero.
        RUROZE_CHECK(static_cast<uint32_t>(groups.size()) * option_interval == option_repeat,
                     "(sectors.size() * option_seu_start_time_interval) == option_seu_schedule_repeat_time");
    } else {
        reported = ms_cycles(frequency, repeat_ms, REPEAT_TIME);
        note = "(hacked from XML) ";
    }
    print_external_info(&messages, 0, 0,
                        "%s SEU info %s=> %d sector(s), %d thread(s), %d interval time in microsecond(s)",
                        priority ? "Priority" : "Regular", note, static_cast<int>(total), static_cast<int>(max_sectors),
                        static_cast<int>(RUROZE_COMMON::calculate_microseconds(frequency, reported, ROUND_AT_HALF)));
    // One delay closes the whole schedule, not each group.
    made.push_back(make_delay(CLOSING_DELAY_CYCLES));
    return made;
}
