#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/device/npcf.h"
#include "host/device/npcf_numbers.h"
#include "pgm/ruroze/frame/owned.h"
#include "pgm/ruroze/sof/sof_manager.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;

// A parameter (one list of values, offsets when given) or an argument (lists of values) of a description.
struct ENTRY {
    bool argument;
    uint32_t group, number;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint32_t> offsets;
};
struct DESCRIPTION {
    std::string name;
    std::vector<ENTRY> entries;

    ENTRY& entry(bool argument, uint32_t number) {
        for (ENTRY& e : entries)
            if (e.argument == argument && e.number == number) return e;
        throw std::logic_error("no such entry");
    }
    void drop(bool argument, uint32_t number) {
        entries.erase(entries.begin() + (&entry(argument, number) - entries.data()));
    }
    // The description service's text form.
    std::string text() const {
        std::ostringstream out;
        out << "name: \"" << name << "\"\n";
        for (const ENTRY& e : entries) {
            out << (e.argument ? "argument" : "parameter") << " {\n  group: " << e.group << "\n  number: " << e.number
                << "\n";
            for (const uint32_t o : e.offsets) out << "  offset: " << o << "\n";
            for (const auto& list : e.lists) {
                if (e.argument) out << "  list {\n";
                for (const uint32_t v : list) out << (e.argument ? "    value: " : "  value: ") << v << "\n";
                if (e.argument) out << "  }\n";
            }
            out << "}\n";
        }
        return out.str();
    }
};

constexpr bool PARAMETER = false, ARGUMENT = true;

using EDIT = std::function<void(DESCRIPTION&)>;

// Sets the values of a parameter.
EDIT values(uint32_t number, std::vector<uint32_t> list) {
    return [=](DESCRIPTION& d) { d.entry(PARAMETER, number).lists = {list}; };
}
EDIT offsets(uint32_t number, std::vector<uint32_t> list) {
    return [=](DESCRIPTION& d) { d.entry(PARAMETER, number).offsets = list; };
}
EDIT lists(uint32_t number, std::vector<std::vector<uint32_t>> lists) {
    return [=](DESCRIPTION& d) { d.entry(ARGUMENT, number).lists = lists; };
}
EDIT without(bool argument, uint32_t number) {
    return [=](DESCRIPTION& d) { d.drop(argument, number); };
}
EDIT moved(bool argument, uint32_t number, uint32_t group) {
    return [=](DESCRIPTION& d) { d.entry(argument, number).group = group; };
}

// A programmer folder of hand-written descriptions: the device's sector grid and the databases of
// the sector types.
class SofSectorGrid : public SampleProgrammer {
protected:
    void SetUp() override {
        SampleProgrammer::SetUp();
        NPCF_DATA_SERVER::set_programmer_folder(m_dir.path().string());
    }

    // Three columns by two rows; the middle of the first row and the last of the second hold no sector.
    static DESCRIPTION grid() {
        const uint32_t g = npcf_group::SECTOR_GRID;
        return {"kx5",
                {{PARAMETER, g, npcf_number::COUNT, {{3, 2}}, {}},
                 {PARAMETER, g, npcf_number::TYPE, {{7, 8, 9, 10, 11, 12}}, {}},
                 {ARGUMENT, g, npcf_number::CNOC, {{4, 2}, {63, 0}, {8, 2}, {4, 6}, {8, 6}, {63, 63}}, {}}}};
    }
    // 64 bits a frame in two registers of 32; the map interleaves them.
    static DESCRIPTION database(const std::string& name, uint32_t frames) {
        const uint32_t g = npcf_group::SECTOR_DB;
        return {name,
                {{PARAMETER, g, npcf_number::FRAME_COUNT, {{frames}}, {}},
                 {PARAMETER, g, npcf_number::FRAME_BITS, {{64}}, {}},
                 {PARAMETER, g, npcf_number::DR_SPLIT, {{32, 32}}, {}},
                 {ARGUMENT, g, npcf_number::FRAME_MAP, {interleaved()}, {}}}};
    }
    static std::vector<uint32_t> interleaved() {
        std::vector<uint32_t> map;
        for (uint32_t i = 0; i < 32; ++i) map.insert(map.end(), {i, 32 + i});
        return map;
    }

    void write(const std::string& name, const DESCRIPTION& d) const {
        const std::string text = d.text();
        ruroze_test::write_file(m_dir.file(name), {text.begin(), text.end()});
    }
    std::vector<uint32_t> types(uint32_t& xcount, uint32_t& ycount) const {
        return m_manager.get_device_sector_cnt_info(xcount, ycount);
    }

    struct FRAMES {
        uint32_t count = 0, bits = 0, dr0 = 0, dr1 = 0;
        std::vector<uint32_t> map;
    };
    FRAMES frames(const std::string& family, const std::string& type) const {
        FRAMES f;
        uint32_t* map = m_manager.get_sector_cnt_info(family, type, f.count, f.bits, f.dr0, f.dr1);
        ruroze_untrack_block(map, true, RUROZE_WHERE::current());
        const auto owned = RUROZE_TRACKED_ARRAY<uint32_t>::adopt(map, f.bits);
        f.map.assign(owned.data(), owned.data() + f.bits);
        return f;
    }

    ruroze_test::TempDir m_dir;
    RUROZE_SOF_MANAGER m_manager{"design.xml", "kx5", true, 2};
};

TEST_F(SofSectorGrid, GivesTheTypeOfEachPositionRowByRow) {
    write("kx5.npcf", grid());
    uint32_t xcount = 0, ycount = 0;
    EXPECT_EQ(types(xcount, ycount), (std::vector<uint32_t>{7, NONE, 9, 10, 11, NONE}));
    EXPECT_EQ(xcount, 3u);
    EXPECT_EQ(ycount, 2u);

    // Four values in all are enough.
    DESCRIPTION small = grid();
    for (const EDIT& edit : {values(npcf_number::COUNT, {2, 1}), values(npcf_number::TYPE, {5, 6}),
                             lists(npcf_number::CNOC, {{63, 1}, {2, 1}})})
        edit(small);
    write("kx5.npcf", small);
    EXPECT_EQ(types(xcount, ycount), (std::vector<uint32_t>{NONE, 6}));
    EXPECT_EQ(xcount, 2u);
    EXPECT_EQ(ycount, 1u);
}

TEST_F(SofSectorGrid, RefusesADamagedGrid) {
    const char* const cnoc_count = "temp >= 4 && DWORD(list.size()) == (xcount * ycount)";
    const char* const pair = "list.at(linear)[0] < 64 && list.at(linear)[1] < 64";
    const char* const range = "xcount > 0 && xcount < 256 && ycount > 0 && ycount < 256";
    const uint32_t count = npcf_number::COUNT, cnoc = npcf_number::CNOC;
    const struct {
        std::vector<EDIT> edits;
        const char* text;
    } cases[] = {
        {{without(PARAMETER, count)}, "count_parameter != NULL"},
        // Looked up among the sector grid's entries only.
        {{moved(PARAMETER, count, npcf_group::IO_GRID)}, "count_parameter != NULL"},
        {{values(count, {3, 2, 1})}, "count_parameter->get_length() == 2"},
        {{offsets(count, {1, 0})}, "count_parameter->get_const_offset(0) == 0"},
        {{offsets(count, {0, 2})}, "count_parameter->get_const_offset(1) == 1"},
        {{values(count, {0, 2})}, "count_parameter->get_const_value(0) > 0"},
        {{values(count, {3, 0})}, "count_parameter->get_const_value(1) > 0"},
        {{values(count, {256, 2})}, range},
        {{values(count, {3, 256})}, range},
        {{without(PARAMETER, npcf_number::TYPE)}, "type_parameter != NULL"},
        {{values(npcf_number::TYPE, {1, 2, 3, 4, 5})}, "type_parameter->get_length() == (xcount * ycount)"},
        {{without(ARGUMENT, cnoc)}, "cnoc_arg != NULL"},
        {{moved(ARGUMENT, cnoc, npcf_group::IO_GRID)}, "cnoc_arg != NULL"},
        {{lists(cnoc, {{4, 2}, {63, 0}, {8, 2}, {4, 6}, {8, 6}})}, cnoc_count},
        {{lists(cnoc, {{4, 2}, {63, 0}, {8, 2}, {4, 6}, {8, 6}, {1, 1}, {2, 2}})}, cnoc_count},
        // Three values in all are too few, though the list has the grid's size.
        {{values(count, {2, 1}), values(npcf_number::TYPE, {5, 6}), lists(cnoc, {{4, 2}, {7}})}, cnoc_count},
        {{lists(cnoc, {{4, 2}, {63, 0}, {8, 2}, {4, 6}, {64, 6}, {63, 63}})}, pair},
        {{lists(cnoc, {{4, 2}, {63, 0}, {8, 64}, {4, 6}, {8, 6}, {63, 63}})}, pair},
        {{lists(cnoc, {{4, 2, 0}, {63, 0}, {8, 2}, {4}, {8, 6}, {63, 63}})}, pair},
    };
    uint32_t xcount = 0, ycount = 0;
    EXPECT_EQ(error_of([&] { types(xcount, ycount); }), "pcf_info != NULL && pcf_info->get_device_info() != NULL");
    for (const auto& c : cases) {
        DESCRIPTION d = grid();
        for (const EDIT& edit : c.edits) edit(d);
        write("kx5.npcf", d);
        EXPECT_EQ(error_of([&] { types(xcount, ycount); }), c.text) << d.text();
    }
}

TEST_F(SofSectorGrid, ReadsTheFramesOfASectorTypeFromItsFamilysDatabase) {
    write("kx_sector_zz.ddb", database("kx_sector_zz", 3));
    write("rq_sector_zz.ddb", database("rq_sector_zz", 5));
    const FRAMES tolven = frames("tolven", "zz");
    EXPECT_EQ(tolven.count, 3u);
    EXPECT_EQ(tolven.bits, 64u);
    EXPECT_EQ(tolven.dr0, 32u);
    EXPECT_EQ(tolven.dr1, 32u);
    EXPECT_EQ(tolven.map, interleaved());
    EXPECT_EQ(frames("riverstone", "zz").count, 5u);
    // A split of more than two values is taken by its first two.
    DESCRIPTION d = database("kx_sector_zz", 3);
    values(npcf_number::DR_SPLIT, {32, 32, 7})(d);
    write("kx_sector_zz.ddb", d);
    EXPECT_EQ(frames("tolven", "zz").dr1, 32u);
    EXPECT_EQ(error_of([&] { frames("tolven", "yy"); }), "pcf_info != NULL");
    EXPECT_EQ(error_of([&] { frames("marsh", "zz"); }), "Unsupported family marsh");
}

TEST_F(SofSectorGrid, RefusesADamagedSectorDatabase) {
    const uint32_t frames_ = npcf_number::FRAME_COUNT, bits = npcf_number::FRAME_BITS, split = npcf_number::DR_SPLIT;
    const char* const map_size = "temp == frame_bit && DWORD(list.size()) == 1";
    const std::vector<uint32_t> half(32), short_map(63);
    const struct {
        EDIT edit;
        const char* text;
    } cases[] = {
        {without(PARAMETER, frames_), "parameter != NULL"},
        {without(PARAMETER, bits), "parameter != NULL"},
        {without(PARAMETER, split), "parameter != NULL"},
        {moved(PARAMETER, bits, npcf_group::SECTOR_GRID), "parameter != NULL"},
        {values(frames_, {3, 3}), "parameter->get_length() == 1"},
        {values(bits, {}), "parameter->get_length() == 1"},
        {values(split, {64}), "parameter->get_length() >= 2"},
        {offsets(split, {1, 0}), "parameter->get_const_offset(0) == 0"},
        {offsets(split, {0, 2}), "parameter->get_const_offset(1) == 1"},
        {values(frames_, {0}), "frame_count != 0 && frame_bit != 0"},
        {values(bits, {0}), "frame_count != 0 && frame_bit != 0"},
        {values(bits, {48}), "(frame_bit % 32) == 0"},
        {values(split, {0, 64}), "dr0 != 0 && dr1 != 0"},
        {values(split, {64, 0}), "dr0 != 0 && dr1 != 0"},
        // The sum is checked before the split's own alignment.
        {values(split, {16, 32}), "(dr0 + dr1) == frame_bit"},
        {values(split, {16, 48}), "(dr0 % 32) == 0"},
        {without(ARGUMENT, npcf_number::FRAME_MAP), "arg != NULL"},
        {lists(npcf_number::FRAME_MAP, {short_map}), map_size},
        {lists(npcf_number::FRAME_MAP, {half, half}), map_size},
    };
    for (const auto& c : cases) {
        DESCRIPTION d = database("kx_sector_zz", 3);
        c.edit(d);
        write("kx_sector_zz.ddb", d);
        EXPECT_EQ(error_of([&] { frames("tolven", "zz"); }), c.text) << d.text();
    }
}

}  // namespace
