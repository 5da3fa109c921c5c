/*
 * Reads the sector layouts of a device from the generator's blocks into one array shared by all
 * kinds of sector. A first pass counts the sectors, the array is allocated once, and a second pass
 * fills it, so each layout can point to its own stretch of the array. Both passes must therefore
 * visit the same blocks in the same order. While filling, the code also derives each sector's
 * directions and an index from network address to sector. The layouts are owned here and are
 * released before the array they point into.
 */
#include "pgm/ruroze/frame/unit_prologue.h"

#include "host/common/pgm_common.h"
#include "pgm/ruroze/device/database.h"
#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/messages.h"
#include "pgm/ruroze/frame/settings.h"

namespace {

constexpr const char* ARRAY_SUFFIX = "_ARRAY";
constexpr uint16_t CNOC_SIZE = 64;
constexpr uint32_t TOLVEN_WEST_COLUMNS = 32;
constexpr const char* MINICHIP = "kx_minichip";
constexpr uint32_t MINICHIP_TEST_WEST_COLUMNS = 4;

// CNOC_ADDRESSES fields.
constexpr uint32_t FIELD_CNOC_X = 0;
constexpr uint32_t FIELD_CNOC_Y = 1;
constexpr uint32_t FIELD_TEST = 2;
constexpr uint32_t FIELD_DELAY = 3;

// Null means that the device has no such kind of sector, and the kind is skipped. Both passes
// select their blocks through this function, which keeps their totals equal.
FBGEN_IBLOCK* layout_block(FBGEN_IGEN* generator, const RUROZE_CNT_INFO& kind) {
    FBGEN_IBLOCK* block = generator->get_block(kind.key + ARRAY_SUFFIX, 0);
    return block != nullptr && block->has_parameter("ARRAY_COUNT") ? block : nullptr;
}

// Counts are 16-bit in a layout: a larger one would be cut there, and the filling pass would end in
// the layout's check or in the count check. They are refused so before anything is allocated.
void refuse_uncut_counts(uint32_t columns, uint32_t rows) {
    if (columns <= UINT16_MAX && rows <= UINT16_MAX) return;
    // 65536 columns would be cut to 0 and fail here, while 65537 would be cut to 1, pass, and
    // reach the failure at the end.
    RUROZE_CHECK(uint16_t(columns) > 0, "max_x > 0");
    RUROZE_CHECK(uint16_t(rows) > 0, "max_y > 0");
    RUROZE_FAIL("cnt_index == m_sector_info_size");
}

}  // namespace

// The layout only refers to its kind and sectors and doesn't own them. An empty layout is refused,
// so every layout has at least one sector.
RUROZE_CNT_SECTOR_INFO::RUROZE_CNT_SECTOR_INFO(const RUROZE_CNT_INFO* cnt_info, uint16_t max_x, uint16_t max_y,
                                               RUROZE_SECTOR_INFO* sectors)
    : cnt_info(cnt_info), max_x(max_x), max_y(max_y), sectors(sectors) {
    RUROZE_CHECK(cnt_info != nullptr, "cnt_info != NULL");
    RUROZE_CHECK(max_x > 0, "max_x > 0");
    RUROZE_CHECK(max_y > 0, "max_y > 0");
    RUROZE_CHECK(sectors != nullptr, "sectors != NULL");
}

// M_MAP points into the table itself, so nothing is copied or has to be freed.
void RUROZE_DATABASE::select_family() {
    const auto i = M_RUROZE_FAMILY_CNT_INFO.find(M_FAMILY);
    RUROZE_CHECKF(i != M_RUROZE_FAMILY_CNT_INFO.end(), "Unsupported database family %s", M_FAMILY.c_str());
    M_MAP = &i->second;
}

// Every slot of the address index starts at -1, meaning that no sector has that address. The
// family must be selected before counting, as both passes walk through M_MAP.
RUROZE_DATABASE::RUROZE_DATABASE(FBGEN_IGEN* generator, std::string family, std::string device)
    : M_FAMILY(std::move(family)), m_device(std::move(device)), m_cnoc_index(CNOC_SIZE * CNOC_SIZE, -1) {
    m_cnt_loop_position = m_cnt_sector_info_list.begin();
    RUROZE_CHECK(generator != nullptr, "generator != NULL");
    select_family();
    count_sectors(generator);
    m_sector_list = RUROZE_TRACKED_ARRAY<RUROZE_SECTOR_INFO>(m_sector_info_size);
    try {
        uint32_t index = 0;
        for (const auto& kind : *M_MAP)
            if (FBGEN_IBLOCK* block = layout_block(generator, kind)) fill_layout(block, kind, index);
        RUROZE_CHECK(index == m_sector_info_size, "cnt_index == m_sector_info_size");
    } catch (...) {
        // A destructor doesn't run for an object whose constructor throws, so the layouts made so
        // far have to be released by hand.
        free_layouts();
        throw;
    }
    // The position taken at the start belonged to an empty list, so it is set again now that there
    // are layouts.
    m_cnt_loop_position = m_cnt_sector_info_list.begin();
    find_max_lsm_seu_sectors_count();
}

// Selects one kind by name without a generator. No layouts are read, so the sector count and the
// address index are not built.
RUROZE_DATABASE::RUROZE_DATABASE(std::string family, std::string device, const std::string& cnt_name)
    : M_FAMILY(std::move(family)), m_device(std::move(device)) {
    m_cnt_loop_position = m_cnt_sector_info_list.begin();
    select_family();
    set_active_cnt_info_index(cnt_name);
}

RUROZE_DATABASE::~RUROZE_DATABASE() {
    free_layouts();
}

// m_layout_registered runs in step with the layout list, and both are popped together so that each
// flag is read for its own layout. Repeating the call does no harm, as the list is then empty and
// the pointers are null.
void RUROZE_DATABASE::free_layouts() {
    while (!m_cnt_sector_info_list.empty()) {
        RUROZE_CNT_SECTOR_INFO* layout = m_cnt_sector_info_list.back();
        m_cnt_sector_info_list.pop_back();
        if (m_layout_registered.back()) ruroze_untrack_object(layout);
        m_layout_registered.pop_back();
        delete layout;
    }
    m_sector_list.reset();
    m_sector = nullptr;
    m_current_cnt_sector_info = nullptr;
}

// The sum needs 64 bits: one layout of 65535 x 65535 still fits in 32, but two of them don't.
void RUROZE_DATABASE::count_sectors(FBGEN_IGEN* generator) {
    uint64_t total = 0;
    for (const auto& kind : *M_MAP) {
        FBGEN_IBLOCK* block = layout_block(generator, kind);
        if (block == nullptr) continue;
        const uint32_t columns = block->get_parameter("ARRAY_COUNT", 0);
        const uint32_t rows = block->get_parameter("ARRAY_COUNT", 1);
        refuse_uncut_counts(columns, rows);
        total += uint64_t(columns) * rows;
    }
    RUROZE_CHECK(total <= UINT32_MAX, "cnt_index == m_sector_info_size");
    m_sector_info_size = uint32_t(total);
}

// The index runs on across all layouts, while k starts again at 0 in each block. After a first
// layout of 3 columns and 2 rows, which takes 0 to 5, the next one begins at index 6.
void RUROZE_DATABASE::fill_layout(FBGEN_IBLOCK* block, const RUROZE_CNT_INFO& kind, uint32_t& index) {
    // The counting pass refused counts past 16 bits.
    const auto max_x = uint16_t(block->get_parameter("ARRAY_COUNT", 0));
    const auto max_y = uint16_t(block->get_parameter("ARRAY_COUNT", 1));
    // An empty layout is let through on purpose of the message: the constructor below then reports
    // which count is zero.
    RUROZE_CHECK(index < m_sector_info_size || max_x == 0 || max_y == 0, "cnt_index == m_sector_info_size");
    auto* layout =
        new RUROZE_CNT_SECTOR_INFO(&kind, max_x, max_y, index < m_sector_info_size ? &m_sector_list[index] : nullptr);
    const bool registered = ruroze_track_object(layout);
    m_cnt_sector_info_list.push_back(layout);
    m_layout_registered.push_back(registered);
    if (RUROZE_SETTING_MGR::is_standalone_exe())
        print_external_info(nullptr, 0, 0, "Get %-*s layout (Max X: %3d, Max Y: %3d)", 6, kind.key.c_str(), max_x,
                            max_y);
    uint32_t k = 0;
    // The block lists its sectors row by row, so k equals y * max_x + x. Swapping the loops would
    // give sectors the addresses of others.
    for (uint16_t y = 0; y < max_y; ++y) {
        for (uint16_t x = 0; x < max_x; ++x, ++k, ++index) {
            RUROZE_CHECK(index < m_sector_info_size, "cnt_index == m_sector_info_size");
            auto& s = m_sector_list[index];
            s.parent = layout;
            s.x = x;
            s.y = y;
            s.cnoc_x = uint16_t(block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_CNOC_X));
            s.cnoc_y = uint16_t(block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_CNOC_Y));
            s.cnoc_delay = block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_DELAY);
            s.sector_type = uint8_t(block->get_parameter("ARRAY_TYPE", k) & 0xFF);
            s.linear_index = index;
            // The check reads the fields again because cnoc_x and cnoc_y are already cut to 16
            // bits, where 65536 would have become 0 and passed.
            RUROZE_CHECK(block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_CNOC_X) <= M_SDM_X_ADDRESS &&
                             block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_CNOC_Y) <= M_SDM_Y_ADDRESS,
                         "m_sector_list[cnt_index].cnoc_x <= M_SDM_X_ADDRESS && m_sector_list[cnt_index].cnoc_y <= "
                         "M_SDM_Y_ADDRESS");
            // The SDM's own address has neither a west nor an east side, and
            // get_sector_test_direction() refuses its column.
            if (s.cnoc_x == M_SDM_X_ADDRESS && s.cnoc_y == M_SDM_Y_ADDRESS) {
                s.dir = s.test_dir = RUROZE_DIRECTION_SDM;
            } else {
                get_sector_test_direction(
                    s.cnoc_x, uint16_t(block->get_parameter_field("CNOC_ADDRESSES", k, FIELD_TEST)), s.dir, s.test_dir);
            }
            RUROZE_CHECKF(s.sector_type < kind.type.size(),
                          "NPCF for CNT %s has sector type index of %d, but Bitstream Assembler has database of size "
                          "%d only",
                          kind.key.c_str(), s.sector_type, int(kind.type.size()));
            s.type_name = kind.type[s.sector_type];
            // The slot is row * 64 + column, so column 3 in row 2 uses slot 131. If several
            // sectors share an address, the first one read keeps the slot.
            int32_t& first = m_cnoc_index[s.cnoc_y * CNOC_SIZE + s.cnoc_x];
            if (first < 0) first = int32_t(index);
        }
    }
}

// An entry for the device takes precedence over that of its family. The low eight bits are the
// count and the rest is the time: 0x1203 means 3 sectors and a time of 18.
void RUROZE_DATABASE::find_max_lsm_seu_sectors_count() {
    auto i = M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP.find(m_device);
    if (i == M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP.end())
        i = M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP.find(M_FAMILY);
    RUROZE_CHECKF(i != M_RUROZE_MAX_LSM_SEU_SECTORS_COUNT_AND_TIME_MAP.end(), "Unsupported device family = %s",
                  M_FAMILY.c_str());
    m_max_lsm_seu_sectors_count = i->second & 0xFF;
    m_lsm_seu_time = i->second >> 8;
}

// Returns 1 for west and 0 for east. In tolven, column 31 is still west and 32 is east; in
// riverstone every column is west.
uint32_t RUROZE_DATABASE::get_device_cnoc_x_dir(unsigned int x) {
    if (PGM_COMMON::compare_string(M_FAMILY, "tolven", false)) return x < TOLVEN_WEST_COLUMNS ? 1 : 0;
    if (PGM_COMMON::compare_string(M_FAMILY, "riverstone", false)) return 1;
    RUROZE_FAILF("Unsupported device family = %s", M_FAMILY.c_str());
}

// Without the test bit both directions are the same. The SDM's column is not accepted, so the
// caller has to deal with that sector first.
void RUROZE_DATABASE::get_sector_test_direction(unsigned short cnoc_x, unsigned short cnoc_test, RUROZE_DIRECTION& dir,
                                                RUROZE_DIRECTION& test_dir) {
    RUROZE_CHECK(cnoc_test == 0 || cnoc_test == 1, "cnoc_test == 0 || cnoc_test == 1");
    RUROZE_CHECK(cnoc_x < M_SDM_X_ADDRESS, "cnoc_x < M_SDM_X_ADDRESS");
    const bool west = get_device_cnoc_x_dir(cnoc_x) != 0;
    dir = west ? RUROZE_DIRECTION_WEST : RUROZE_DIRECTION_EAST;
    if (cnoc_test == 0) {
        test_dir = dir;
    } else if (m_device == MINICHIP) {
        // This device splits its test directions at a column of its own: column 4 is test west and
        // 5 test east, though the normal direction of both is west.
        test_dir = cnoc_x <= MINICHIP_TEST_WEST_COLUMNS ? RUROZE_DIRECTION_TEST_WEST : RUROZE_DIRECTION_TEST_EAST;
    } else {
        test_dir = west ? RUROZE_DIRECTION_TEST_WEST : RUROZE_DIRECTION_TEST_EAST;
    }
}
