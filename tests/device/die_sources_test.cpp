#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pgm/h/ruroze_options.pb.h"
#include "pgm/ruroze/device/common_dev.h"
#include "pgm/ruroze/device/die_info.h"
#include "pgm/ruroze/frame/settings.h"
#include "pgm/ruroze/sof/sof_reader.h"
#include "samples/sample_design.h"
#include "support/sample_programmer_fixture.h"
#include "support/support.h"

using ruroze_test::error_of;
using ruroze_test::MessageSink;
using ruroze_test::TempDir;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr const char* PART = "TV5X040A";  // the first part of the sample kx5, with two HBM dies
constexpr uint32_t CONFIGURED_MASK = 0x3CF;
constexpr uint32_t FULL_MASK = 0x3FF;

// A tile place of the sample kx5 as a source should fill it.
struct TILE {
    uint32_t x, y, type, fbgen_type, variant;
};
// The tiles with the exact revision of their part code ((0,1) is revision B); (1,2) has none.
constexpr TILE KX5_TILES[] = {
    {0, 0, 1, 1, 11000}, {1, 0, 4, 3, 21000}, {0, 1, 3, 2, 22001}, {1, 1, 5, 4, 31000}, {0, 2, 7, 5, 41000}};

void expect_kx5_tiles(const RUROZE_DIE_INFO& info, uint32_t state, bool exact_revision) {
    for (const TILE& tile : KX5_TILES) {
        const RUROZE_SALTO_DIE_INFO& record = info.salto_die[tile.x][tile.y];
        const uint32_t variant = exact_revision ? tile.variant : tile.variant / 10 * 10;
        SCOPED_TRACE("tile x" + std::to_string(tile.x) + "y" + std::to_string(tile.y));
        EXPECT_EQ(record.type, tile.type);
        EXPECT_EQ(record.fbgen_type, tile.fbgen_type);
        EXPECT_EQ(record.variant, variant);
        EXPECT_EQ(record.revision, variant % 10);
        EXPECT_EQ(record.mask, CONFIGURED_MASK);
        EXPECT_EQ(record.state, state);
        EXPECT_EQ(record.compatibility, state);
        EXPECT_EQ(record.pof_id, 0u);
    }
}

// The place without a tile: every mask bit open where the source names the place, nothing where it
// does not.
void expect_kx5_open_place(const RUROZE_DIE_INFO& info, uint32_t mask) {
    EXPECT_EQ(info.salto_die[1][2].type, 0u);
    EXPECT_EQ(info.salto_die[1][2].mask, mask);
}

// The kx5 grid as a device description: row by row, generator type minus one; the last place holds
// the generator type 0, written as its 32-bit predecessor.
const std::vector<uint32_t> KX5_PCF = {2, 3, 0, 2, 1, 3, 4, 0xFFFFFFFF};

PB::OPTIONS_SECTOR& add_entry(PB::OPTIONS& options, uint32_t type, uint32_t x0, uint32_t x1,
                              const std::string& code = "", uint32_t state = 0, uint32_t compatibility = 0) {
    PB::OPTIONS_SECTOR& entry = *options.add_sectors();
    entry.set_type(type);
    entry.set_x0(x0);
    entry.set_x1(x1);
    entry.set_is_tile(!code.empty());
    if (!code.empty()) entry.set_tile_type(code);
    entry.set_state(state);
    entry.set_compatibility(compatibility);
    return entry;
}

bool all_zero(const unsigned char* bytes, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

class DieSources : public SampleProgrammer {
protected:
    // A reader of a sample kx5 design.
    std::unique_ptr<RUROZE_SOF_READER> kx5_reader() {
        ruroze_samples::DESIGN_REQUEST request;
        request.device = "kx5";
        const auto design = ruroze_samples::build_sample_design(RUROZE_SAMPLES_DIR, request);
        const std::string path = m_dir.file("kx5.sof");
        EXPECT_EQ(ruroze_samples::write_sample_design(*design, path), "");
        return std::make_unique<RUROZE_SOF_READER>(path, "", "", false, false, 3, false, RUROZE_SOF_ERROR_HANDLE_FATAL,
                                                   nullptr);
    }
    static void stand_alone() {
        RUROZE_SETTING_MGR::set_standalone_exe(true);
        RUROZE_SETTING_MGR::set_unit_test(false);
    }
    TempDir m_dir;
    RUROZE_TOLVEN_DIE_INFO m_info;
};

TEST_F(DieSources, EachSourceReadsTheSampleDesignsTiles) {
    const auto reader = kx5_reader();
    ASSERT_EQ(reader->get_device_info()->metadata_info.device_name, PART);

    // The design's options carry state 0 and compatibility 0 for every tile.
    EXPECT_TRUE(RUROZE_COMMON_DEV::get_die_info_from_option(reader->get_option_data(), PART, &m_info));
    expect_kx5_tiles(m_info, 0, true);
    expect_kx5_open_place(m_info, FULL_MASK);
    EXPECT_TRUE(RUROZE_COMMON_DEV::get_die_info_from_sof_data(reader.get(), &m_info));
    expect_kx5_tiles(m_info, 1, true);
    expect_kx5_open_place(m_info, 0);
    // The part database names (x 1, y 2) "HSSI_2_1", where the sample part has no tile.
    EXPECT_TRUE(RUROZE_COMMON_DEV::get_die_info_from_dev(PART, &m_info));
    expect_kx5_tiles(m_info, 1, true);
    expect_kx5_open_place(m_info, FULL_MASK);
    // The description knows only the kind, so it takes revision A.
    RUROZE_COMMON_DEV::get_die_info_from_pcf(&m_info, KX5_PCF);
    expect_kx5_tiles(m_info, 1, false);
    EXPECT_EQ(m_info.salto_die[1][2].type, 9u);  // generator type 0 is the last kind
}

TEST_F(DieSources, SourcesWithoutTilesFailAndLeaveAClearedModel) {
    stand_alone();
    MessageSink sink;
    m_info.salto_die[0][0].type = 5;
    EXPECT_FALSE(RUROZE_COMMON_DEV::get_die_info_from_option(nullptr, PART, &m_info));
    EXPECT_EQ(m_info.salto_die[0][0].type, 0u);
    const PB::OPTIONS empty;
    EXPECT_FALSE(RUROZE_COMMON_DEV::get_die_info_from_option(&empty, PART, &m_info));
    const RUROZE_SOF_READER no_design;
    m_info.salto_die[0][0].type = 5;
    EXPECT_FALSE(RUROZE_COMMON_DEV::get_die_info_from_sof_data(&no_design, &m_info));
    EXPECT_EQ(m_info.salto_die[0][0].type, 0u);
    EXPECT_FALSE(RUROZE_COMMON_DEV::get_die_info_from_dev("NOSUCHPART", &m_info));
    const std::string no_options = "SOF Option is not available or there is no sectors to get the die information";
    EXPECT_THAT(sink.texts(), ElementsAre(no_options, no_options, "Part \"NOSUCHPART\" is not a valid Zorvane part"));
    EXPECT_EQ(sink.lines().at(0).type, PGM_COMMON_MSG_TYPE_WARNING);
}

TEST_F(DieSources, OptionsCountTileEntriesOnlyAndKeepUnnamedPlacesOpen) {
    PB::OPTIONS options;
    add_entry(options, 0, 5, 9);  // a core sector, outside the tile grid
    add_entry(options, 1, 0, 1, "T3100B", 1, 0);
    add_entry(options, 1, 2, 0);
    add_entry(options, 2, 7, 7);
    add_entry(options, 1, 1, 1, "T1100A", 0, 1);
    EXPECT_TRUE(RUROZE_COMMON_DEV::get_die_info_from_option(&options, PART, &m_info));
    const RUROZE_SALTO_DIE_INFO& named = m_info.salto_die[1][0];  // x is x1, y is x0
    EXPECT_EQ(named.type, 5u);
    EXPECT_EQ(named.revision, 1u);
    EXPECT_EQ(named.mask, CONFIGURED_MASK);
    EXPECT_EQ(named.state, 1u);
    EXPECT_EQ(named.compatibility, 0u);
    EXPECT_EQ(m_info.salto_die[1][1].compatibility, 1u);
    const RUROZE_SALTO_DIE_INFO& open = m_info.salto_die[0][2];
    EXPECT_EQ(open.type, 0u);
    EXPECT_EQ(open.mask, FULL_MASK);
}

TEST_F(DieSources, MalformedOptionsAreInternalErrors) {
    struct CASE {
        const char* name;
        void (*build)(PB::OPTIONS&);
        const char* error;
    };
    const CASE cases[] = {
        {"two tile entries",
         [](PB::OPTIONS& o) {
             add_entry(o, 1, 0, 0);
             add_entry(o, 1, 1, 0);
             add_entry(o, 0, 2, 0);
         },
         "hssi_sector_size == 1 || hssi_sector_size == 3"},
        {"no tile entry", [](PB::OPTIONS& o) { add_entry(o, 0, 0, 0); }, "hssi_sector_size == 1"},
        {"no column", [](PB::OPTIONS& o) { add_entry(o, 0, 0, 0).clear_x1(); },
         "sector.has_type() && sector.has_x0() && sector.has_x1()"},
        {"column outside", [](PB::OPTIONS& o) { add_entry(o, 1, 0, 2); }, "sector.x1() < info->MAX_SALTO_X"},
        {"row outside", [](PB::OPTIONS& o) { add_entry(o, 1, 3, 0); }, "sector.x0() < info->MAX_SALTO_Y"},
        {"state 2", [](PB::OPTIONS& o) { add_entry(o, 1, 0, 0, "T1100A", 2, 0); },
         "info->salto_die[x][y].state == 0 || info->salto_die[x][y].state == 1"},
        {"compatibility 2", [](PB::OPTIONS& o) { add_entry(o, 1, 0, 0, "T1100A", 0, 2); },
         "info->salto_die[x][y].compatibility == 0 || info->salto_die[x][y].compatibility == 1"},
        {"unknown code", [](PB::OPTIONS& o) { add_entry(o, 1, 0, 0, "T9999A"); },
         "Part TV5X040A has unsupported salto type T9999A"},
    };
    for (const CASE& c : cases) {
        PB::OPTIONS options;
        c.build(options);
        EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::get_die_info_from_option(&options, PART, &m_info); }),
                    HasSubstr(c.error))
            << c.name;
    }
    const PB::OPTIONS options;
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::get_die_info_from_option(&options, "", &m_info); }),
                HasSubstr("!part_name.empty()"));
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::get_die_info_from_dev("", &m_info); }),
                HasSubstr("!part_name.empty()"));
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::get_die_info_from_sof_data(nullptr, &m_info); }),
                HasSubstr("sof_reader != NULL"));
}

TEST_F(DieSources, DescriptionVectorsFillRowByRowOrAreRefused) {
    RUROZE_COMMON_DEV::get_die_info_from_pcf(&m_info, {1, 2, 3, 0});
    EXPECT_EQ(m_info.salto_die[0][0].fbgen_type, 4u);
    EXPECT_EQ(m_info.salto_die[0][1].fbgen_type, 1u);
    EXPECT_EQ(m_info.salto_die[1][0].type, 0u);

    const std::string size = "DWORD(salto_pcf_info.size()) == (2 + (salto_pcf_info.at(0) * salto_pcf_info.at(1)))";
    struct CASE {
        std::vector<uint32_t> vector;
        std::string error;
    };
    const CASE cases[] = {
        {{2, 0}, "salto_pcf_info.size() > 2"},
        {{2, 2, 0, 0, 0}, size},
        // The product of the dimensions wraps to 1 in 32 bits; the vector is still far too short.
        {{0xFFFFFFFF, 0xFFFFFFFF, 0}, size},
        {{3, 1, 0, 0, 0}, "x < info->MAX_SALTO_X"},
        {{1, 4, 0, 0, 0, 0}, "y < info->MAX_SALTO_Y"},
        {{1, 1, 7}, "i != M_RUROZE_SALTO_INFO_MAP.end()"},
    };
    for (const CASE& c : cases) {
        EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::get_die_info_from_pcf(&m_info, c.vector); }), HasSubstr(c.error))
            << c.vector.size() << " values";
    }
}

TEST_F(DieSources, RetryTakesTheFirstSourceThatKnowsTheTilesAndPacksTheModel) {
    const auto reader = kx5_reader();
    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(reader.get(), "kx5", KX5_PCF, &m_info, 0x2103, ""), 0u);
    expect_kx5_tiles(m_info, 0, true);
    EXPECT_EQ(m_info.uib_die[0][0].type, 1u);  // HBM dies of the design's part
    EXPECT_EQ(m_info.uib_die[1][0].type, 1u);
    EXPECT_EQ(m_info.uib_die[0][1].type, 0u);
    // Tile (0,0) (value 1) takes bits 0-9, tile (0,1) (value 1 << 6 | 3) bits 10-19, tile (0,2)
    // (value 7) bits 20-29.
    EXPECT_EQ(m_info.compat_id[0], 0x01);
    EXPECT_EQ(m_info.compat_id[1], 0x0C);
    EXPECT_EQ(m_info.compat_id[2], 0x71);

    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(reader.get(), "kx5", KX5_PCF, &m_info, 0x1023, ""), 2u);
    expect_kx5_tiles(m_info, 1, true);

    // Without options the design's sector data is next.
    RUROZE_SOF_READER copy(reader.get());
    copy.get_option_data()->clear_sectors();
    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(&copy, "kx5", KX5_PCF, &m_info, 0x0102, ""), 1u);
    expect_kx5_tiles(m_info, 1, true);

    // An external part name serves the part database and the interface-bus dies.
    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", KX5_PCF, &m_info, 0x0001 | 2 << 4, PART), 2u);
    expect_kx5_tiles(m_info, 1, true);
    EXPECT_EQ(m_info.uib_die[1][0].type, 1u);

    // The description's vector is checked first, even when a source before it answers.
    const struct {
        std::vector<uint32_t> vector;
        const char* error;
    } bad[] = {{{2, 0}, "salto_pcf_info.size() > 2"},
               {{1, 2, 0}, "DWORD(salto_pcf_info.size()) == (2 + (salto_pcf_info.at(0) * salto_pcf_info.at(1)))"}};
    for (const auto& c : bad)
        EXPECT_EQ(error_of([&] {
                      RUROZE_COMMON_DEV::retry_to_get_die_info(reader.get(), "kx5", c.vector, &m_info, 0x2103, "");
                  }),
                  c.error);
    // Without a device PCF nothing is tried: the model is left as it was.
    m_info.salto_die[0][0].fbgen_type = 77;
    EXPECT_EQ(error_of([&] { RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "", KX5_PCF, &m_info, 0x1023, ""); }),
              "device_pcf.size()");
    EXPECT_EQ(m_info.salto_die[0][0].fbgen_type, 77u);
}

TEST_F(DieSources, RetryWithoutAnySourceFallsBackToTheDescriptionAndSaysWhy) {
    stand_alone();
    RUROZE_SETTING_MGR::set_info_offset(2);
    MessageSink sink;
    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", KX5_PCF, &m_info, 0x1023, ""), 4u);
    expect_kx5_tiles(m_info, 1, false);
    for (uint32_t x = 0; x < m_info.MAX_UIB_X; ++x)
        for (uint32_t y = 0; y < m_info.MAX_UIB_Y; ++y) EXPECT_EQ(m_info.uib_die[x][y].mask, 0u);
    EXPECT_FALSE(all_zero(m_info.compat_id, m_info.MAX_BYTE));
    EXPECT_THAT(sink.texts(),
                ElementsAre("Get SALTO die information from DEV",
                            "SOF Reader is not available to get the SALTO die information from DEV (need part name)",
                            "External part name is not available to get the SALTO die information from DEV",
                            "Get SALTO die information from SOF option",
                            "SOF Reader is not available to get the SALTO die information from SOF option",
                            "Get SALTO die information from SOF data",
                            "SOF Reader is not available to get the SALTO die information from SOF data",
                            "SOF Reader is not available to get the UIB die information from SOF data",
                            "External part name is not available to get the UIB die information from DEV"));
    const auto& lines = sink.lines();
    EXPECT_EQ(lines.at(0).type, PGM_COMMON_MSG_TYPE_INFO);
    EXPECT_EQ(lines.at(0).level, 3u);
    EXPECT_EQ(lines.at(1).type, PGM_COMMON_MSG_TYPE_WARNING);
    EXPECT_EQ(lines.at(1).level, 0u);
}

TEST_F(DieSources, RetryCodesOutOfRangeAreInternalErrors) {
    struct CASE {
        uint32_t code;
        const char* error;
    };
    const CASE cases[] = {
        {0x0000, "retry_count >= 1 && retry_count <= 3"},
        {0x0004, "retry_count >= 1 && retry_count <= 3"},
        {0x0031, "source < 3"},
        {0x0112, "(tracking & 2) == 0"},
        {0x0002, "(tracking & 1) == 0"},  // source 0 twice
        {0x2223, "(tracking & 4) == 0"},
    };
    for (const CASE& c : cases)
        EXPECT_THAT(
            error_of([&] { RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", KX5_PCF, &m_info, c.code, ""); }),
            HasSubstr(c.error))
            << std::hex << c.code;
    EXPECT_EQ(RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", KX5_PCF, &m_info, 0x0001, ""), 4u);
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "", KX5_PCF, &m_info, 1, ""); }),
                HasSubstr("device_pcf.size()"));
    EXPECT_THAT(error_of([&] { RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", KX5_PCF, nullptr, 1, ""); }),
                HasSubstr("info != NULL"));
    // The description is checked before any source is tried.
    const std::vector<uint32_t> short_description = {2, 2, 0, 0, 0};
    EXPECT_THAT(
        error_of([&] { RUROZE_COMMON_DEV::retry_to_get_die_info(nullptr, "kx5", short_description, &m_info, 1, ""); }),
        HasSubstr("DWORD(salto_pcf_info.size())"));
}

}  // namespace
