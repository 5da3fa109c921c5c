// A developer's reports of the device model (the command-network map, start-up sends and delays) and
// a dump of a design's CRAM frames. Each builds the device model from the generator on its own and
// lets the generator go again, also when a check fails on the way.

#include <fstream>
#include <string>
#include <vector>

#include "host/common/pgm_common_dat.h"
#include "host/common/pgm_common_file.h"
#include "host/common/pgm_common_string.h"
#include "host/device/npcf.h"
#include "host/fio/fio_file_system.h"
#include "host/groups/pgm_common_groups.h"
#include "host/stl/stl_string.h"
#include "pgm/ruroze/assembler/family_var1.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/info_line.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_data_struct.h"

namespace {

using XY_LIST = std::vector<std::vector<uint32_t>>;

// Start-up sends go out in runs of this many, each run followed by a delay.
constexpr uint32_t SENDS_PER_DELAY = 4;
// Goes unchanged into every delay action that enter_usermode prints; it is not derived from the
// sector delays that query_delay reports.
constexpr uint32_t STARTUP_DELAY_CYCLES = 16384;
// The order and the count are tied to query_delay, whose heading and row format spell out exactly
// three columns. Another frequency needs both texts and the value arguments changed as well.
constexpr uint32_t REPORT_FREQUENCIES[] = {133, 200, 250};  // MHz
// Picoseconds times MHz, divided by this, gives cycles: 5000 ps at 200 MHz is 1000000 / 1000000 =
// 1 cycle.
constexpr uint64_t PS_PER_US = 1000000;
// Added to the worst sector's cycles only, so that every sector with a delay, the worst one
// included, is left with at least this many cycles in the report.
constexpr uint32_t DELAY_MARGIN_CYCLES = 3;
constexpr uint32_t FRAMES_PER_ROW = 96;
constexpr uint32_t WORD_BITS = 32;
// The device description of a sector type: data register 0's length and the frame's bit mapping.
constexpr uint32_t SECTOR_DB_GROUP = 37;
constexpr uint32_t DR0_PARAMETER = 20;
constexpr uint32_t DR0_PARAMETER_LENGTH = 4;
constexpr uint32_t SOF_TO_RBF_ARGUMENT = 7;

// The report lines are information for a developer at the console: nothing outside stand-alone mode.
#define REPORT_LINE(step, ...)                                                                  \
    do {                                                                                        \
        if (RUROZE_SETTING_MGR::is_standalone_exe()) ruroze_print_info_line(step, __VA_ARGS__); \
    } while (0)

// A sector with any other direction has no place on the command network: query_cnoc_map prints
// dashes for it and enter_usermode prints no send.
bool routed(const RUROZE_SECTOR_INFO& sector) {
    return sector.dir == RUROZE_DIRECTION_WEST || sector.dir == RUROZE_DIRECTION_EAST;
}

// A group of fewer than two numbers is refused when it is looked at.
bool names(const XY_LIST& pairs, uint32_t x, uint32_t y) {
    // An empty list matches nothing here. The callers take an empty list to mean every sector, so
    // they must test for it before they call.
    for (const auto& pair : pairs)
        if (pair.at(0) == x && pair.at(1) == y) return true;
    return false;
}

// A test direction wins over the normal one. This is called for routed sectors only, which is why
// whatever is not west can be labelled east.
const char* direction_label(const RUROZE_SECTOR_INFO& sector) {
    if (sector.test_dir == RUROZE_DIRECTION_TEST_WEST) return "test_west";
    if (sector.test_dir == RUROZE_DIRECTION_TEST_EAST) return "test_east";
    return sector.dir == RUROZE_DIRECTION_WEST ? "  west  " : "  east  ";
}

// The generator and device model for the length of one report.
class REPORT_MODEL {
public:
    // The model is built into the assembler's own members, not into this object, so two of these
    // must not be alive on the same assembler at once.
    explicit REPORT_MODEL(RUROZE_FAMILY_VAR1& assembler) : m_assembler(assembler) {
        m_factory = fbgen_get_factory();
        RUROZE_CHECK(m_factory != nullptr, "fbgen_get_factory() returns NULL");
        m_assembler.initialize_and_process_device_layout(m_factory, false);
    }
    // The generator is released before the factory. The assembler's pointer is then cleared, so a
    // report leaves it without a generator and the next report sets up its own.
    ~REPORT_MODEL() {
        if (m_assembler.m_generator != nullptr) m_assembler.m_generator->release();
        m_assembler.m_generator = nullptr;
        m_factory->release();
    }
    // A copy would release the generator and the factory a second time.
    REPORT_MODEL(const REPORT_MODEL&) = delete;
    REPORT_MODEL& operator=(const REPORT_MODEL&) = delete;

    RUROZE_DATABASE& database() const { return *m_assembler.m_database; }

    // Calls visit(layout) for every layout of the kind ("" for all).
    template <class VISIT>
    void for_each_layout(const std::string& cnt_kind, VISIT visit) const {
        RUROZE_DATABASE& sectors = database();
        // The position of the walk is kept in the database, so it must be reset before each walk;
        // query_delay walks twice. For the same reason a visit must not start another walk on the
        // same database.
        sectors.reset_cnt_loop();
        while (sectors.get_possible_cnt_in_loop(cnt_kind)) {
            RUROZE_CNT_SECTOR_INFO* layout = sectors.get_cnt_sector_info();
            RUROZE_CHECK(layout != nullptr, "cnt_sector_info != NULL");
            visit(*layout);
        }
    }

private:
    RUROZE_FAMILY_VAR1& m_assembler;
    FBGEN_IGEN_FACTORY* m_factory = nullptr;
};

// Calls visit(x, y, sector) x by x and, within each x, y by y.
template <class VISIT>
void for_each_sector(const RUROZE_CNT_SECTOR_INFO& layout, VISIT visit) {
    // The order matters to enter_usermode, which takes the sector at max_x - 1, max_y - 1 to be
    // the last one visited. In a layout with max_x 10, the sector at x 3, y 2 is entry 2 * 10 + 3
    // = 23.
    for (uint16_t x = 0; x < layout.max_x; ++x) {
        for (uint16_t y = 0; y < layout.max_y; ++y) {
            // Sectors lie row after row in the layout's block of the database's list.
            visit(x, y, layout.sectors[uint32_t(y) * layout.max_x + x]);
        }
    }
}

void print_layout_name(const RUROZE_CNT_SECTOR_INFO& layout) {
    REPORT_LINE(0, "%s", "");
    REPORT_LINE(0, "CNT Name: %s\n", layout.cnt_info->key.c_str());
}

// ceil(worst × f / 10^6) plus the margin: the cycles of the worst sector at f MHz.
uint32_t worst_cycles(uint32_t worst, uint32_t mhz) {
    // 10001 ps at 200 MHz is 2.0002 cycles, which rounds up to 3 and gives 6 with the margin. The
    // product is taken in 64 bits because at 250 MHz it would overflow 32 bits from about 17.2
    // million ps on.
    return uint32_t((uint64_t(worst) * mhz + PS_PER_US - 1) / PS_PER_US) + DELAY_MARGIN_CYCLES;
}

// The cycles of a delay at f MHz, to the nearest whole number, halves going up.
uint32_t nearest_cycles(uint32_t delay, uint32_t mhz) {
    // 10001 ps at 200 MHz gives 2, and 7500 ps, exactly 1.5 cycles, also gives 2.
    return uint32_t((uint64_t(delay) * mhz + PS_PER_US / 2) / PS_PER_US);
}

// The description of a sector type and what the frame dump reads of it.
struct SECTOR_DESCRIPTION {
    uint32_t dr0 = 0;                  // bits of data register 0
    std::vector<uint32_t> sof_to_rbf;  // the place of each frame bit
};

SECTOR_DESCRIPTION read_sector_description(const std::string& family, const std::string& type_name,
                                           const RUROZE_SOF_DATA& data) {
    // The file name is appended directly, so the folder text has to end in a separator. A family
    // that matches neither name below gets no prefix, and the existence check then decides whether
    // such a file is there.
    std::string npcf = PGM_COMMON::pgm_get_common_programmer();
    if (PGM_COMMON::compare_string(family, "tolven", false)) {
        npcf += "kx_sector_";
    } else if (PGM_COMMON::compare_string(family, "riverstone", false)) {
        npcf += "rq_sector_";
    }
    npcf += type_name + ".ddb";
    REPORT_LINE(2, "Read NPCF: %s", npcf.c_str());
    RUROZE_CHECK(FIO_FILE_SYSTEM::exists(npcf), "FIO_FILE_SYSTEM::exists(npcf.c_str())");
    // The file's data is freed when this function returns, so only copied values may leave in the
    // description; info, parameter and arg must not outlive it.
    const std::unique_ptr<NPCF_INFO> pcf_info(NPCF_DATA_SERVER::get_npcf_info(npcf, true));
    RUROZE_CHECK(pcf_info != nullptr && pcf_info->get_device_info() != nullptr,
                 "pcf_info != NULL && pcf_info->get_device_info() != NULL");
    NPCF_DEVICE_INFO& info = *pcf_info->get_device_info();
    const NPCF_PARAMETER* parameter =
        NPCF_MANAGER::search_parameter_from_list(DR0_PARAMETER, info.get_parameters(), SECTOR_DB_GROUP);
    RUROZE_CHECK(parameter != nullptr, "parameter != NULL");
    RUROZE_CHECK(parameter->get_length() == DR0_PARAMETER_LENGTH, "parameter->get_length() == 4");
    SECTOR_DESCRIPTION description;
    // The parameter must hold exactly four values, but only the first is used.
    description.dr0 = parameter->get_const_value(0);
    // device_frame relies on both conditions: it swaps whole 32-bit words, and it computes the
    // word count minus one, which would wrap for a length of 0.
    RUROZE_CHECK(description.dr0 > 0 && (description.dr0 % WORD_BITS) == 0, "dr0 > 0 && (dr0 % 32) == 0");
    RUROZE_CHECK(!info.get_arguments().empty(), "pcf_info->get_device_info()->get_argument_list() != NULL");
    const NPCF_ARGUMENT* arg =
        NPCF_MANAGER::search_argument_from_list(SOF_TO_RBF_ARGUMENT, info.get_arguments(), SECTOR_DB_GROUP);
    RUROZE_CHECK(arg != nullptr, "arg != NULL");
    uint32_t arg_width = 0;
    std::vector<std::vector<uint32_t>> uint_arg_list = NPCF_MANAGER::get_uint_arg_list(arg, arg_width);
    // Ties the description to the record: a mapping made for another frame width is refused.
    // Whether the list really has an entry for each bit is checked later, bit by bit, in
    // device_frame.
    RUROZE_CHECK(arg_width == data.col && uint_arg_list.size() == 1,
                 "arg_width == data->col && uint_arg_list.size() == 1");
    description.sof_to_rbf = std::move(uint_arg_list.front());
    return description;
}

// One frame of the record in device order: its 32-bit words reversed, the bits inside a word in place.
RUROZE_BUFFER device_frame(const RUROZE_SOF_DATA& data, uint32_t frame, const SECTOR_DESCRIPTION& description,
                           bool invert) {
    RUROZE_CHECK(data.col > 0 && (data.col % WORD_BITS) == 0, "data->col > 0 && (data->col % 32) == 0");
    const uint32_t words = data.col / WORD_BITS;
    RUROZE_BUFFER buffer = RUROZE_BUFFER::zeroed(data.col / 8);
    for (uint32_t i = 0; i < data.col; ++i) {
        // In a frame of 96 bits, or 3 words, bit 5 moves to (2 - 0) * 32 + 5 = 69, and bit 70 in
        // the last word moves to 0 * 32 + 6 = 6.
        const uint32_t t = (words - 1 - i / WORD_BITS) * WORD_BITS + i % WORD_BITS;
        // The device's mapping does not place the bits; it only has to agree with the computed
        // place. The first difference stops the dump, and a mapping that is too short is reported
        // as -1.
        RUROZE_CHECKF(i < description.sof_to_rbf.size() && description.sof_to_rbf[i] == t,
                      "Unable to match the SOF_TO_RBF: %d (NPCF) vs %d (RUROZE) at index %d",
                      i < description.sof_to_rbf.size() ? int(description.sof_to_rbf[i]) : -1, int(t), int(i));
        // Frames follow one another without gaps in the record. The product is taken in 64 bits so
        // that a large record cannot wrap back to an early bit.
        const uint64_t bit = uint64_t(frame) * data.col + i;
        // (bit + 8) / 8 is the number of bytes needed to reach the bit: 1 for bit 7, 2 for bit 8.
        // It must fit both the recorded size and the bytes actually held.
        RUROZE_CHECK((bit + 8) / 8 <= data.size && (bit + 8) / 8 <= data.data.size(), "(bit + 7)/8 <= data->size");
        // Bits count from the least significant end of a byte on both sides. Only set bits are
        // written, which is why the buffer has to start out zeroed.
        if ((data.data[bit / 8] >> (bit % 8)) & 1) buffer[t / 8] |= static_cast<unsigned char>(1u << (t % 8));
    }
    // No bit changes its value here: the words of data register 0, which come first in the buffer,
    // are put in reverse order. With a length of 128 bits, words 0 and 3 and words 1 and 2 change
    // places, and the rest of the frame stays put. With an odd count the middle word stays where
    // it is.
    if (invert) {
        const uint32_t dr0_words = description.dr0 / WORD_BITS;
        RUROZE_CHECK(dr0_words < words, "dr0 < (data->col)/32");
        // Viewing the buffer as groups of four bytes lets one swap move a whole word while its
        // bytes keep their order.
        auto* word = reinterpret_cast<unsigned char(*)[4]>(buffer.data());
        for (uint32_t a = 0, b = dr0_words - 1; a < b; ++a, --b) std::swap(word[a], word[b]);
    }
    return buffer;
}

void write_frame_files(const std::string& folder, const RUROZE_SOF_DATA& data, uint32_t frame,
                       const RUROZE_BUFFER& buffer) {
    // Frame 200 is written as row 2, frame 8, since 200 = 2 * 96 + 8.
    const uint32_t row = frame / FRAMES_PER_ROW, in_row = frame % FRAMES_PER_ROW;
    const uint32_t size = (data.col + 7) / 8;
    std::string path;
    stl_sprintf(path, "%s/%s_read_row%d_frame%d.bin", folder.c_str(), data.data_name.c_str(), row, in_row);
    // A file left by an earlier dump is overwritten.
    std::ofstream new_file(path, std::ios::binary | std::ios::trunc);
    new_file.write(reinterpret_cast<const char*>(buffer.data()), size);
    new_file.close();
    // Tested after close, so that this one check catches a failed open, a failed write and a
    // failed final flush.
    RUROZE_CHECK(new_file.good(), "new_file.good()");
    stl_sprintf(path, "%s/%s_read_row%d_frame%d.dat", folder.c_str(), data.data_name.c_str(), row, in_row);
    RUROZE_CHECKF(PGM_COMMON::print_dat_file(path, buffer.data(), size, 4, "", true), "Cannot write %s", path.c_str());
}

}  // namespace

// The reports take their texts by value, as the family assembler's header declares them.
// NOLINTBEGIN(performance-unnecessary-value-param)
void RUROZE_FAMILY_VAR1::query_cnoc_map(std::string cnt_kind, std::string xy_list) {
    const REPORT_MODEL model(*this);
    const XY_LIST pairs = PGM_COMMON::get_dword_groups(xy_list, 2);
    model.for_each_layout(cnt_kind, [&](const RUROZE_CNT_SECTOR_INFO& layout) {
        print_layout_name(layout);
        REPORT_LINE(1, "%6s %6s     %6s    %6s   %6s     %9s", "x", "y", "cnoc_x", "cnoc_y", "type", "cnoc_test");
        for_each_sector(layout, [&](uint32_t x, uint32_t y, const RUROZE_SECTOR_INFO& sector) {
            if (!pairs.empty() && !names(pairs, x, y)) return;
            if (routed(sector)) {
                REPORT_LINE(1, "%6d %6d   %6d    %6d    %6s      %9s", x, y, sector.cnoc_x, sector.cnoc_y,
                            sector.type_name.c_str(), direction_label(sector));
            } else {
                REPORT_LINE(1, "%6d %6d   %6s    %6s    %6s    %7s", x, y, "-", "-", "-", "-");
            }
        });
    });
}

// Prints the start-up actions as text; nothing is sent to a device from here.
void RUROZE_FAMILY_VAR1::enter_usermode(std::string cnt_kind, std::string xy_list) {
    const REPORT_MODEL model(*this);
    const XY_LIST pairs = PGM_COMMON::get_dword_groups(xy_list, 2);
    // Counts the sends since the last delay. It is declared outside the walk but is back at 0 when
    // a layout ends, because the last sector flushes whatever is left.
    uint32_t pending = 0;
    model.for_each_layout(cnt_kind, [&](const RUROZE_CNT_SECTOR_INFO& layout) {
        print_layout_name(layout);
        const std::string& cnt = layout.cnt_info->key;
        for_each_sector(layout, [&](uint32_t x, uint32_t y, const RUROZE_SECTOR_INFO& sector) {
            if (routed(sector)) {
                // Here the list names the sectors left out.
                bool excluded = false;
                // The loop does not stop at a match, so every pair is range-checked. The pairs
                // must therefore fit each layout walked that has a routed sector, not just one of
                // them.
                for (const auto& pair : pairs) {
                    RUROZE_CHECK(pair.at(0) < layout.max_x, "(*k).at(0) < cnt_sector_info->max_x");
                    RUROZE_CHECK(pair.at(1) < layout.max_y, "(*k).at(1) < cnt_sector_info->max_y");
                    if (pair.at(0) == x && pair.at(1) == y) excluded = true;
                }
                if (!excluded) {
                    REPORT_LINE(2, "<cnoc_send_action type=\"%s\">", cnt.c_str());
                    REPORT_LINE(2, "    <command_header x=\"%d\" y=\"%d\" message=\"UNICAST\" format=\"WRINCINT\"/>", x,
                                y);
                    REPORT_LINE(2, "    <ipc_data>0x00000000</ipc_data> <!-- STARTUP -->");
                    REPORT_LINE(2, "</cnoc_send_action>");
                    ++pending;
                }
            }
            // No layout's sends run on into the next one.
            const bool last = x + 1u == layout.max_x && y + 1u == layout.max_y;
            // Ten sends give a delay after the fourth, the eighth and, at the last sector, the
            // remaining two; eight sends get no third delay. The test stands outside the routed
            // branch because the last sector may itself be unrouted or left out.
            if (pending == SENDS_PER_DELAY || (pending > 0 && last)) {
                REPORT_LINE(2, "<cnoc_delay_action>");
                REPORT_LINE(2, "    <delay_cycles>%d</delay_cycles>", STARTUP_DELAY_CYCLES);
                REPORT_LINE(2, "</cnoc_delay_action>");
                pending = 0;
            }
        });
    });
}

void RUROZE_FAMILY_VAR1::query_delay(std::string cnt_kind, std::string xy_list) {
    const REPORT_MODEL model(*this);
    const XY_LIST pairs = PGM_COMMON::get_dword_groups(xy_list, 2);
    uint32_t worst = 0;
    // The worst delay is taken over all layouts, even when the report is narrowed to one kind, so
    // that the figures of different reports share the same reference.
    model.for_each_layout("", [&](const RUROZE_CNT_SECTOR_INFO& layout) {
        for_each_sector(layout, [&](uint32_t, uint32_t, const RUROZE_SECTOR_INFO& sector) {
            worst = std::max(worst, sector.cnoc_delay);
        });
    });
    REPORT_LINE(0, "%s", "");
    REPORT_LINE(0, "Worst Delay (ps): %d", worst);
    uint32_t worst_at[std::size(REPORT_FREQUENCIES)];
    for (size_t f = 0; f < std::size(REPORT_FREQUENCIES); ++f) worst_at[f] = worst_cycles(worst, REPORT_FREQUENCIES[f]);

    model.for_each_layout(cnt_kind, [&](const RUROZE_CNT_SECTOR_INFO& layout) {
        print_layout_name(layout);
        REPORT_LINE(1, "                                 delay based on freq");
        REPORT_LINE(1, "%6s %6s     delay (ps)     133Mhz     200Mhz     250Mhz", "x", "y");
        for_each_sector(layout, [&](uint32_t x, uint32_t y, const RUROZE_SECTOR_INFO& sector) {
            if (!pairs.empty() && !names(pairs, x, y)) return;
            const uint32_t d = sector.cnoc_delay;
            uint32_t value[std::size(REPORT_FREQUENCIES)] = {};
            // Each figure is the wait that brings a sector level with the worst one. With a worst
            // delay of 10000 ps at 250 MHz, 2.5 cycles become 3 + 3 = 6, and a sector at 4000 ps
            // takes 1 and shows 5. The unsigned subtraction cannot wrap, since no sector exceeds
            // the worst and the worst is rounded up. A sector with delay 0 shows 0 throughout.
            for (size_t f = 0; d != 0 && f < std::size(REPORT_FREQUENCIES); ++f)
                value[f] = worst_at[f] - nearest_cycles(d, REPORT_FREQUENCIES[f]);
            REPORT_LINE(1, "%6d %6d         %6d     %6d     %6d     %6d", x, y, d, value[0], value[1], value[2]);
        });
    });
}

void RUROZE_FAMILY_VAR1::dump_sof_sector_frame_bin(const std::vector<RUROZE_SOF_DATA*>* sof_data, std::string folder,
                                                   std::string xy_list, bool invert) {
    RUROZE_CHECK(sof_data != nullptr, "sof_data != NULL");
    const REPORT_MODEL model(*this);
    const XY_LIST pairs = PGM_COMMON::get_dword_groups(xy_list, 2);
    const RUROZE_CNT_SECTOR_INFO* layout = model.database().get_cnt_sector_info("SECTOR");
    RUROZE_CHECK(layout != nullptr, "cnt_sector_info != NULL");
    print_layout_name(*layout);
    for (const RUROZE_SOF_DATA* data : *sof_data) {
        RUROZE_CHECK(data != nullptr, "data != NULL");
        // Records of other kinds, and those not named in the list, are passed over before the
        // sector look-up, so their positions are never checked.
        if (data->data_name != "cram") continue;
        if (!pairs.empty() && !names(pairs, data->x, data->y)) continue;
        // The position is compared with the layout's limits before it is narrowed to 16 bits, so
        // that a value such as 65537 cannot turn into sector 1.
        const RUROZE_SECTOR_INFO* sector =
            data->x < layout->max_x && data->y < layout->max_y
                ? model.database().get_sector_info("SECTOR", uint16_t(data->x), uint16_t(data->y))
                : nullptr;
        RUROZE_CHECK(sector != nullptr, "sector_info != NULL");

        std::string record_folder;
        stl_sprintf(record_folder, "%s/%s_x%d_y%d/", folder.c_str(), data->data_name.c_str(), data->x, data->y);
        REPORT_LINE(2, "Create folder %s", record_folder.c_str());
        // The paths of the frame files are built from what create_folder returns, not from the
        // text handed to it; an empty result counts as failure.
        record_folder = PGM_COMMON::create_folder(record_folder);
        RUROZE_CHECKF(!record_folder.empty(), "Cannot create folder %s", folder.c_str());

        // Read again for each record, because the file depends on the sector's type and its
        // mapping width is checked against this very record.
        const SECTOR_DESCRIPTION description =
            read_sector_description(m_argument->family_pcf, sector->type_name, *data);
        REPORT_LINE(3, "DR0: %d (invert %d)", description.dr0 / WORD_BITS, invert ? 1 : 0);
        // Each frame gives two files. A check that fails midway leaves the files of the earlier
        // frames in the folder.
        for (uint32_t frame = 0; frame < data->row; ++frame)
            write_frame_files(record_folder, *data, frame, device_frame(*data, frame, description, invert));
    }
}
// NOLINTEND(performance-unnecessary-value-param)
