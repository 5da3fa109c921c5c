// General-purpose outputs of a sector's LSM that follow a timing sequence after configuration. The
// design's options give, per output, the microseconds at which it takes its next level; each
// sector's LSM receives the merged transitions in one write.

#include <algorithm>
#include <string>
#include <utility>

#include "host/common/pgm_common_number.h"
#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/blocks/common_expansion.h"
#include "pgm/ruroze/blocks/expansion_elements.h"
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
constexpr const char* WHITE_SPACE = " \t\r\n";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string::npos) return {};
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

// The times of a sequence such as "10; 250;400", in microseconds.
std::vector<uint32_t> sequence_times(const PB::OPTIONS_LSM_OUT& out) {
    RUROZE_CHECK(out.has_timingseq() && !out.timingseq().empty(), "out.has_timingseq() && !out.timingseq().empty()");
    std::string timingseq = trimmed(out.timingseq());
    RUROZE_CHECK(!timingseq.empty(), "!timingseq.empty()");
    size_t index = timingseq.find(';');
    RUROZE_CHECK(index != 0, "index != 0");
    std::vector<uint32_t> times;
    while (index != std::string::npos) {
        const std::string time = trimmed(timingseq.substr(0, index));
        timingseq = trimmed(timingseq.substr(index + 1));
        RUROZE_CHECK(!time.empty() && !timingseq.empty(), "!time.empty() && !timingseq.empty()");
        times.push_back(PGM_COMMON::convert_string_to_dword(time, true));
        index = timingseq.find(';');
    }
    times.push_back(PGM_COMMON::convert_string_to_dword(timingseq, true));
    return times;
}

void file_transition(RUROZE_SECTOR_GPO& gpo, uint32_t cycle, uint32_t bit_index, bool state) {
    auto& transitions = gpo.transitions;
    auto at = std::find_if(transitions.begin(), transitions.end(),
                           [&](const RUROZE_GPO_TIMESTAMP* t) { return t->cycle >= cycle; });
    if (at == transitions.end() || (*at)->cycle != cycle) {
        at = transitions.insert(at, new_record<RUROZE_GPO_TIMESTAMP>());
        (*at)->cycle = cycle;
    }
    (*at)->bit_states.push_back(new_record<RUROZE_GPO_BIT_STATE>());
    (*at)->bit_states.back()->bit_index = bit_index;
    (*at)->bit_states.back()->state = state;
}

void read_output(RUROZE_SECTOR_GPO& gpo, const PB::OPTIONS_LSM_OUT& out, uint32_t bit_index, uint32_t frequency) {
    const std::string option = "GPO timing sequence of sector (" + std::to_string(gpo.x) + ", " +
                               std::to_string(gpo.y) + ") output " + std::to_string(bit_index);
    std::vector<uint32_t> cycles;
    for (const uint32_t time : sequence_times(out)) {
        const uint32_t c = ruroze_checked_clock_cycle(frequency, time, option.c_str());
        RUROZE_CHECK(cycles.size() == 0 || cycles.back() < c, "cycles.size() == 0 || cycles.back() < c");
        cycles.push_back(c);
    }
    // The levels alternate, starting low.
    for (size_t k = 0; k < cycles.size(); ++k) file_transition(gpo, cycles[k], bit_index, k % 2 != 0);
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
