// General-purpose outputs of a sector's LSM that follow a timing sequence after configuration. The
// design's options give, per output, the microseconds at which it takes its next level; each
// sector's LSM receives the merged transitions in one write.

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/pgm_common_number.h"
#include "pgm/h/ruroze_action_format.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
#include "pgm/ruroze/frame/block_format.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/common.h"
#include "pgm/ruroze/frame/owned.h"

using namespace ruroze_expansion;

namespace {

// The command word of the timing-sequence write.
constexpr uint32_t GPO_SETUP_COMMAND = 0x1028;
constexpr int MAX_OUTPUTS = 32;
constexpr uint32_t GPO_WAIT_TIME = 0x1000;  // units of cycles / 256
constexpr const char* POSTUSER = "postuser";
constexpr std::string_view WHITE_SPACE = " \t\r\n";

// The sector's whole table goes in one write, and an action fills one 4 KB block at most: after the
// action's own words and the command header come the command word and the count, then three words
// (delta, value mask, pin mask) a transition.
constexpr uint32_t GPO_HEAD_WORDS = 2;
constexpr uint32_t TRANSITION_WORDS = 3;
constexpr uint32_t MAX_TRANSITIONS =
    (block_4k::_4K_SIZE_ - cnoc_send_action::WORDS -
     action_format::WORD_SIZE * (cnoc_send_action::COMMAND_HEADER_WORDS + GPO_HEAD_WORDS)) /
    (action_format::WORD_SIZE * TRANSITION_WORDS);

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

template <class RECORD>
RECORD* new_record() {
    auto* record = new RECORD{};
    ruroze_track_object(record);
    return record;
}

// Frees what a failed reading has made so far.
class GPO_LIST_GUARD {
public:
    ~GPO_LIST_GUARD() { ruroze_delete_sector_gpos(m_list); }
    std::vector<RUROZE_SECTOR_GPO*>& list() { return m_list; }
    std::vector<RUROZE_SECTOR_GPO*> release() { return std::exchange(m_list, {}); }

private:
    std::vector<RUROZE_SECTOR_GPO*> m_list;
};

bool takes_part(const PB::OPTIONS_LSM_OUT& out) {
    return out.has_enable() && out.enable() && out.has_kind() && out.kind() == POSTUSER;
}

// A sequence longer than one write can carry is refused as soon as its count shows, before the
// rest of its text is read.
void add_time(std::vector<uint32_t>& times, std::string_view time, const std::string& option) {
    RUROZE_CHECKF(times.size() < MAX_TRANSITIONS,
                  "%s has more than %u times: the write to the sector's LSM carries at most %u transitions",
                  option.c_str(), MAX_TRANSITIONS, MAX_TRANSITIONS);
    times.push_back(PGM_COMMON::convert_string_to_dword(std::string(time), true));
}

// The times of a sequence such as "10; 250;400", in microseconds.
std::vector<uint32_t> sequence_times(const PB::OPTIONS_LSM_OUT& out, const std::string& option) {
    RUROZE_CHECK(out.has_timingseq() && !out.timingseq().empty(), "out.has_timingseq() && !out.timingseq().empty()");
    std::string_view timingseq = trimmed(out.timingseq());
    RUROZE_CHECK(!timingseq.empty(), "!timingseq.empty()");
    size_t index = timingseq.find(';');
    RUROZE_CHECK(index != 0, "index != 0");
    std::vector<uint32_t> times;
    while (index != std::string_view::npos) {
        const std::string_view time = trimmed(timingseq.substr(0, index));
        timingseq = trimmed(timingseq.substr(index + 1));
        RUROZE_CHECK(!time.empty() && !timingseq.empty(), "!time.empty() && !timingseq.empty()");
        add_time(times, time, option);
        index = timingseq.find(';');
    }
    add_time(times, timingseq, option);
    return times;
}

void add_state(RUROZE_GPO_TIMESTAMP& timestamp, uint32_t bit_index, bool state) {
    RUROZE_GPO_BIT_STATE* bit_state = new_record<RUROZE_GPO_BIT_STATE>();
    bit_state->bit_index = bit_index;
    bit_state->state = state;
    timestamp.bit_states.push_back(bit_state);
}

// Files one output's rising cycles into the record's rising transitions in one pass over both: a
// cycle that the record has already gets the state at its end, the others become new timestamps,
// merged into their places. The list owns every timestamp throughout.
void file_transitions(RUROZE_SECTOR_GPO& gpo, const std::vector<uint32_t>& cycles, uint32_t bit_index) {
    auto& transitions = gpo.transitions;
    const size_t before = transitions.size();
    transitions.reserve(before + cycles.size());
    size_t at = 0;
    for (size_t k = 0; k < cycles.size(); ++k) {
        while (at < before && transitions[at]->cycle < cycles[k]) ++at;
        // The levels alternate, starting low.
        const bool state = k % 2 != 0;
        if (at < before && transitions[at]->cycle == cycles[k]) {
            add_state(*transitions[at], bit_index, state);
            continue;
        }
        transitions.push_back(new_record<RUROZE_GPO_TIMESTAMP>());
        transitions.back()->cycle = cycles[k];
        add_state(*transitions.back(), bit_index, state);
    }
    std::inplace_merge(
        transitions.begin(), transitions.begin() + static_cast<std::ptrdiff_t>(before), transitions.end(),
        [](const RUROZE_GPO_TIMESTAMP* a, const RUROZE_GPO_TIMESTAMP* b) { return a->cycle < b->cycle; });
}

void read_output(RUROZE_SECTOR_GPO& gpo, const PB::OPTIONS_LSM_OUT& out, uint32_t bit_index, uint32_t frequency) {
    const std::string option = "GPO timing sequence of sector (" + std::to_string(gpo.x) + ", " +
                               std::to_string(gpo.y) + ") output " + std::to_string(bit_index);
    std::vector<uint32_t> cycles;
    for (const uint32_t time : sequence_times(out, option)) {
        const uint32_t c = ruroze_checked_clock_cycle(frequency, time, option.c_str());
        RUROZE_CHECK(cycles.size() == 0 || cycles.back() < c, "cycles.size() == 0 || cycles.back() < c");
        cycles.push_back(c);
    }
    file_transitions(gpo, cycles, bit_index);
    RUROZE_CHECKF(gpo.transitions.size() <= MAX_TRANSITIONS,
                  "%s brings the sector's transitions to %zu: the write to its LSM carries at most %u", option.c_str(),
                  gpo.transitions.size(), MAX_TRANSITIONS);
}

void check_rising(const RUROZE_SECTOR_GPO& gpo) {
    RUROZE_CHECK(!gpo.transitions.empty(), "gpo->transitions.size()");
    for (size_t k = 1; k < gpo.transitions.size(); ++k) {
        RUROZE_CHECK(gpo.transitions[k - 1]->cycle < gpo.transitions[k]->cycle,
                     "gpo->transitions[k - 1]->cycle < gpo->transitions[k]->cycle");
    }
}

}  // namespace

void ruroze_delete_sector_gpos(std::vector<RUROZE_SECTOR_GPO*>& gpos) {
    for (RUROZE_SECTOR_GPO* gpo : gpos) {
        for (RUROZE_GPO_TIMESTAMP* timestamp : gpo->transitions) {
            for (RUROZE_GPO_BIT_STATE* bit_state : timestamp->bit_states) {
                ruroze_untrack_object_if_known(bit_state);
                delete bit_state;
            }
            ruroze_untrack_object_if_known(timestamp);
            delete timestamp;
        }
        ruroze_untrack_object_if_known(gpo);
        delete gpo;
    }
    gpos.clear();
}

std::vector<RUROZE_SECTOR_GPO*> RUROZE_COMMON_EXPANSION::get_gpo_setup(const PB::OPTIONS* option, uint32_t frequency) {
    RUROZE_CHECK(option != nullptr, "option != NULL");
    GPO_LIST_GUARD made;
    for (const PB::OPTIONS_SECTOR& sector : option->sectors()) {
        RUROZE_CHECK(sector.has_type() && sector.has_x0() && sector.has_x1(),
                     "sector.has_type() && sector.has_x0() && sector.has_x1()");
        if (sector.type() != 0 || !sector.has_lsm() || sector.lsm().outs_size() == 0) continue;
        RUROZE_CHECK(sector.lsm().outs_size() <= MAX_OUTPUTS, "sector.lsm().outs_size() <= 32");
        const auto& outs = sector.lsm().outs();
        if (std::none_of(outs.begin(), outs.end(), takes_part)) continue;

        made.list().push_back(new_record<RUROZE_SECTOR_GPO>());
        RUROZE_SECTOR_GPO& gpo = *made.list().back();
        gpo.x = sector.x1();
        gpo.y = sector.x0();
        // Every output keeps its place in the list, taking part or not.
        for (int b = 0; b < outs.size(); ++b) {
            if (takes_part(outs[b])) read_output(gpo, outs[b], static_cast<uint32_t>(b), frequency);
        }
        check_rising(gpo);
    }
    return made.release();
}

RUROZE_ELEMENTS RUROZE_COMMON_EXPANSION::create_gpo_cnoc_send_action(const std::vector<RUROZE_SECTOR_GPO*>& gpos) {
    RUROZE_CHECK(!gpos.empty(), "gpos.size()");
    RUROZE_ELEMENTS made;
    for (const RUROZE_SECTOR_GPO* gpo : gpos) {
        auto send = make_write("SECTOR", gpo->x, gpo->y, PGM_COMMON_XML_ENUM_UNICAST);
        add_ipc_hex(*send, GPO_SETUP_COMMAND);
        add_ipc_number(*send, static_cast<uint32_t>(gpo->transitions.size()));
        uint32_t previous = 0;
        for (const RUROZE_GPO_TIMESTAMP* timestamp : gpo->transitions) {
            uint32_t values = 0;
            uint32_t pins = 0;
            for (const RUROZE_GPO_BIT_STATE* bit_state : timestamp->bit_states) {
                RUROZE_CHECK(bit_state->bit_index < MAX_OUTPUTS, "bit_state->bit_index < 32");
                const uint32_t bit = 1U << bit_state->bit_index;
                RUROZE_CHECK((pins & bit) == 0, "(pin_mask & (1 << bit_state->bit_index)) == 0");
                pins |= bit;
                if (bit_state->state) values |= bit;
            }
            add_ipc_number(*send, timestamp->cycle - previous);
            add_ipc_number(*send, values);
            add_ipc_number(*send, pins);
            previous = timestamp->cycle;
        }
        made.push_back(std::move(send));
    }
    made.push_back(make_delay(CLOSING_DELAY_CYCLES));
    auto wait = make<PGM_COMMON_XML_FBGEN_ASSEMBLER_INTERRUPT_WAIT_ACTION>(PGM_COMMON_XML_ENUM_INTERRUPT_WAIT_ACTION);
    wait->write_attribute_value("max_wait_time", GPO_WAIT_TIME);
    made.push_back(std::move(wait));
    return made;
}
