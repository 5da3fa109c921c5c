// The sector entries of a design's options, held to the device: an entry for a core sector or tile
// place that the device does not have, or one that names a place again, is refused
// before the assembly makes anything of the list, so that a design of any size costs about its own size.
// Memory that runs out all the same is refused in words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/interface_fixture.h"
#include "pgm/h/ruroze_options.pb.h"
#include "support/allocations.h"

namespace {

using ruroze_test::error_of;
using ruroze_test::KX5_PART;

constexpr uint32_t CORE = 0;
constexpr uint32_t TILE = 1;
// The sample kx5's options list its six tile places first, (0, 0) to (1, 2) column by column, so an
// entry that a test adds is entry 6 onwards.
constexpr uint32_t MOST_TRANSITIONS = 338;  // of one sector's write

using EDIT = std::function<void(PB::OPTIONS&)>;

PB::OPTIONS_SECTOR& add_entry(PB::OPTIONS& options, uint32_t type, uint32_t x, uint32_t y) {
    PB::OPTIONS_SECTOR& entry = *options.add_sectors();
    entry.set_type(type);
    entry.set_x0(y);
    entry.set_x1(x);
    return entry;
}

// A core sector whose outputs each change level at 1, 2, ... times microseconds.
void add_gpo(PB::OPTIONS& options, uint32_t x, uint32_t y, uint32_t times, uint32_t outputs = 1) {
    PB::OPTIONS_SECTOR& entry = add_entry(options, CORE, x, y);
    std::string sequence = "1";
    for (uint32_t t = 2; t <= times; ++t) sequence += ";" + std::to_string(t);
    for (uint32_t b = 0; b < outputs; ++b) {
        PB::OPTIONS_LSM_OUT& out = *entry.mutable_lsm()->add_outs();
        out.set_enable(true);
        out.set_kind("postuser");
        out.set_timingseq(sequence);
    }
}

class OptionSectors : public ruroze_test::InterfaceTest {
protected:
    // The sample kx5 design with its options edited, written to the test's folder.
    std::string design_with(const EDIT& edit, const std::string& name = "design.sof") {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = KX5_PART.device;
        const auto sectors = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        // The list refers to these texts, which outlive it.
        std::vector<std::string> names, data;
        std::vector<POF_IVSECTION::TYPE> types;
        std::vector<POF_IVSECTION::SUBTYPE> subtypes;
        const POF_IVSECTIONS& own = sectors->get_vsections();
        for (uint32_t i = 0; i < own.get_n_vsections(); ++i) {
            const POF_IVSECTION& v = own.get_vsection(i);
            names.push_back(v.get_name());
            types.push_back(v.get_type());
            subtypes.push_back(v.get_subtype());
            data.push_back(v.get_data());
            if (names.back() != "OPTIONS") continue;
            PB::OPTIONS options;
            EXPECT_TRUE(options.ParseFromString(data.back()));
            edit(options);
            data.back() = options.SerializeAsString();
            m_options_bytes = data.back().size();
        }
        POF_VSECTIONS list;
        for (size_t i = 0; i < names.size(); ++i) list.add(POF_VSECTION(names[i], types[i], subtypes[i], data[i]));
        sectors->clear_vsections();
        sectors->add_vsections(list);
        const std::string path = m_dir.file(name);
        EXPECT_EQ(ruroze_samples::write_sample_design(*sectors, path), "");
        return path;
    }
    // The refusal of a FULL bitstream of the design, empty when it is made.
    std::string refusal_of(const std::string& path) {
        const ruroze_test::READER_HANDLE reader(open(path));
        return error_of([&] { create_records(KX5_PART, path, reader.reader, "FULL"); });
    }
    size_t m_options_bytes = 0;
};

TEST_F(OptionSectors, RefusesAnEntryThatTheDeviceDoesNotHaveOrThatNamesAPlaceAgain) {
    const struct {
        const char* what;
        EDIT edit;
        const char* text;
    } cases[] = {
        {"a core sector past the last column", [](PB::OPTIONS& o) { add_gpo(o, 4, 0, 3); },
         "sector entry 6 of its options names core sector (4, 0), outside the 4 columns and 4 rows of core sectors "
         "of device kx5"},
        {"a core sector past the last row", [](PB::OPTIONS& o) { add_entry(o, CORE, 3, 4).set_priority(true); },
         "sector entry 6 of its options names core sector (3, 4), outside the 4 columns and 4 rows of core sectors "
         "of device kx5"},
        {"a tile place past the grid", [](PB::OPTIONS& o) { add_entry(o, TILE, 0, 3); },
         "sector entry 6 of its options names tile place (0, 3), outside the 2 columns and 3 rows of tile places of "
         "device kx5"},
        {"a core sector named twice",
         [](PB::OPTIONS& o) {
             add_gpo(o, 2, 1, 3);
             add_entry(o, CORE, 2, 1);
         },
         "sector entry 7 of its options names core sector (2, 1) again, after entry 6"},
        {"a tile place named twice", [](PB::OPTIONS& o) { add_entry(o, TILE, 1, 0); },
         "sector entry 6 of its options names tile place (1, 0) again, after entry 3"},
        {"a thousand entries for sector (0, 0)",
         [](PB::OPTIONS& o) {
             for (int i = 0; i < 1000; ++i) add_gpo(o, 0, 0, MOST_TRANSITIONS);
         },
         "sector entry 7 of its options names core sector (0, 0) again, after entry 6"},
    };
    for (const auto& c : cases) {
        const std::string path = design_with(c.edit);
        EXPECT_EQ(refusal_of(path), "Design " + path + ": " + c.text) << c.what;
    }
    // The core sector (0, 0) and the tile place (0, 0) are two places; the sample designs name both.
    EXPECT_EQ(refusal_of(design_with([](PB::OPTIONS& o) { add_gpo(o, 0, 0, 3); })), "");
    // An entry of another kind names no place that the assembly reads, and is passed over, twice or not.
    EXPECT_EQ(refusal_of(design_with([](PB::OPTIONS& o) {
                  add_entry(o, 2, 0, 0);
                  add_entry(o, 2, 0, 0);
              })),
              "");
}

// A hostile list costs what its bytes cost to read, however long: each entry is a write of up to a
// 4 KB block, which unchecked took about 800 times the entry's bytes. The peak of opening and
// assembling a design of 16 entries and of 128 entries for sector (0, 0), counted through operator new,
// differs by less than eight times their options' difference. Should the list be expanded, a cap of 32
// MB on either run ends it in the refusal of memory instead.
TEST_F(OptionSectors, AHostileListCostsAboutItsOwnSize) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "the heap is not watched under the sanitizers";
    const auto peak_of = [&](uint32_t entries, size_t& options_bytes) {
        const std::string path = design_with(
            [&](PB::OPTIONS& o) {
                for (uint32_t i = 0; i < entries; ++i) add_gpo(o, 0, 0, MOST_TRANSITIONS);
            },
            "hostile" + std::to_string(entries) + ".sof");
        options_bytes = m_options_bytes;
        const size_t before = ruroze_test::live_bytes();
        ruroze_test::set_peak(before);
        const ruroze_test::MemoryCap cap(size_t(32) << 20);
        EXPECT_EQ(refusal_of(path),
                  "Design " + path + ": sector entry 7 of its options names core sector (0, 0) again, after entry 6");
        return ruroze_test::peak_bytes() - before;
    };
    size_t few_bytes = 0, many_bytes = 0;
    const size_t few = peak_of(16, few_bytes);
    const size_t many = peak_of(128, many_bytes);
    ASSERT_GT(many_bytes, few_bytes);
    EXPECT_LT(many, few + 8 * (many_bytes - few_bytes)) << few << " bytes for 16 entries, " << many << " for 128";
}

// Every core sector that kx5 has drives 32 outputs through a sequence of the most transitions that a
// write carries: a genuine design, bounded by the device, that takes tens of MB. With 8 MB to spare the
// assembly is refused in words, not with a bare std::bad_alloc, and so is the reading of the design with
// 64 KB; with the memory there, the same calls make the bitstream.
TEST_F(OptionSectors, MemoryThatRunsOutIsRefusedInWords) {
    if (!ruroze_test::FREED_MEMORY_WATCHED) GTEST_SKIP() << "the heap is not watched under the sanitizers";
    constexpr uint32_t NO_SECTOR_X = 1, NO_SECTOR_Y = 3;  // a place of kx5's grid without a sector
    const std::string path = design_with([](PB::OPTIONS& o) {
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                if (x != NO_SECTOR_X || y != NO_SECTOR_Y) add_gpo(o, x, y, MOST_TRANSITIONS, 32);
    });
    {
        const ruroze_test::READER_HANDLE reader(open(path));
        const ruroze_test::MemoryCap cap(size_t(8) << 20);
        EXPECT_EQ(error_of([&] { create_records(KX5_PART, path, reader.reader, "FULL"); }),
                  "Not enough memory to assemble " + path);
    }
    {
        const ruroze_test::MemoryCap cap(size_t(64) << 10);
        EXPECT_EQ(error_of([&] { RUROZE_MGR::delete_sof_reader_ptr(open(path)); }),
                  "Not enough memory to read " + path);
    }
    EXPECT_EQ(refusal_of(path), "");
}

}  // namespace
