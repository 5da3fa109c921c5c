#include "pgm/ruroze/frame/unit_prologue.h"

#include "pgm/ruroze/device/die_info.h"

#include <cstring>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

namespace {

// A grid's columns are tracked arrays; the row-pointer array in front of them is registered by hand,
// since the owner types hold plain elements only, and remembers whether it was.
template <class T>
struct GRID {
    std::vector<RUROZE_TRACKED_ARRAY<T>> columns;
    bool rows_registered = false;
};

template <class T>
T** make_grid(uint32_t columns, uint32_t rows, GRID<T>& grid) {
    auto** row_pointers = new T*[columns]();
    grid.rows_registered = ruroze_track_block(typeid(T*).name(), true, row_pointers, columns * sizeof(T*),
                                              ruroze_release::array_storage<T*>, RUROZE_WHERE::current());
    for (uint32_t x = 0; x < columns; ++x) {
        grid.columns.push_back(RUROZE_TRACKED_ARRAY<T>::zeroed(rows));
        row_pointers[x] = grid.columns.back().data();
    }
    return row_pointers;
}

template <class T>
void free_grid(T**& row_pointers, GRID<T>& grid) {
    for (size_t x = 0; x < grid.columns.size(); ++x) {
        grid.columns[x].reset();
        row_pointers[x] = nullptr;
    }
    if (std::exchange(grid.rows_registered, false)) ruroze_untrack_block(row_pointers, true, RUROZE_WHERE::current());
    delete[] row_pointers;
    row_pointers = nullptr;
}

}  // namespace

// The owners of the model's arrays, which the public pointers of the model point into.
struct RUROZE_DIE_INFO::CELLS {
    GRID<RUROZE_SALTO_DIE_INFO> salto;
    GRID<RUROZE_UIB_DIE_INFO> uib;
    RUROZE_TRACKED_ARRAY<unsigned char> compat_id;
    RUROZE_TRACKED_ARRAY<unsigned char> compat_id_mask;
};

uint32_t RUROZE_SALTO_DIE_INFO::get_value() const {
    RUROZE_CHECK(type < 16, "type < 16");
    RUROZE_CHECK(pof_id < 4, "pof_id < 4");
    RUROZE_CHECK(revision < 16, "revision < 16");
    RUROZE_CHECK(mask < 1024, "mask < 1024");
    return revision << 6 | pof_id << 4 | type;
}

uint32_t RUROZE_UIB_DIE_INFO::get_value() const {
    RUROZE_CHECK(type < 4, "type < 4");
    RUROZE_CHECK(density < 4, "density < 4");
    RUROZE_CHECK(mfg_id < 8, "mfg_id < 8");
    RUROZE_CHECK(revision < 4, "revision < 4");
    RUROZE_CHECK(mask < 512, "mask < 512");
    return revision << 7 | mfg_id << 4 | density << 2 | type;
}

RUROZE_DIE_INFO::RUROZE_DIE_INFO(uint32_t salto_x, uint32_t salto_y, uint32_t uib_x, uint32_t uib_y, uint32_t bytes,
                                 std::string name)
    : MAX_SALTO_X(salto_x),
      MAX_SALTO_Y(salto_y),
      MAX_UIB_X(uib_x),
      MAX_UIB_Y(uib_y),
      MAX_BYTE(bytes),
      NAME(std::move(name)),
      m_cells(std::make_unique<CELLS>()) {
    salto_die = make_grid(salto_x, salto_y, m_cells->salto);
    uib_die = make_grid(uib_x, uib_y, m_cells->uib);
    m_cells->compat_id = RUROZE_TRACKED_ARRAY<unsigned char>::zeroed(bytes);
    m_cells->compat_id_mask = RUROZE_TRACKED_ARRAY<unsigned char>::zeroed(bytes);
    compat_id = m_cells->compat_id.data();
    compat_id_mask = m_cells->compat_id_mask.data();
}

RUROZE_DIE_INFO::~RUROZE_DIE_INFO() {
    free_grid(salto_die, m_cells->salto);
    free_grid(uib_die, m_cells->uib);
    m_cells->compat_id.reset();
    compat_id = nullptr;
    m_cells->compat_id_mask.reset();
    compat_id_mask = nullptr;
}

void RUROZE_DIE_INFO::null_memory() {
    for (uint32_t x = 0; x < MAX_SALTO_X; ++x) std::memset(salto_die[x], 0, MAX_SALTO_Y * sizeof(**salto_die));
    for (uint32_t x = 0; x < MAX_UIB_X; ++x) std::memset(uib_die[x], 0, MAX_UIB_Y * sizeof(**uib_die));
    std::memset(compat_id, 0, MAX_BYTE);
    std::memset(compat_id_mask, 0, MAX_BYTE);
}

void RUROZE_DIE_INFO::check_integrity(const RUROZE_DIE_INFO& other) const {
    RUROZE_CHECKF(MAX_SALTO_X == other.MAX_SALTO_X, "MAX_SALTO_X: %d vs %d", MAX_SALTO_X, other.MAX_SALTO_X);
    RUROZE_CHECKF(MAX_SALTO_Y == other.MAX_SALTO_Y, "MAX_SALTO_Y: %d vs %d", MAX_SALTO_Y, other.MAX_SALTO_Y);
    RUROZE_CHECKF(MAX_UIB_X == other.MAX_UIB_X, "MAX_UIB_X: %d vs %d", MAX_UIB_X, other.MAX_UIB_X);
    RUROZE_CHECKF(MAX_UIB_Y == other.MAX_UIB_Y, "MAX_UIB_Y: %d vs %d", MAX_UIB_Y, other.MAX_UIB_Y);
    RUROZE_CHECKF(MAX_BYTE == other.MAX_BYTE, "MAX_BYTE: %d vs %d", MAX_BYTE, other.MAX_BYTE);
    RUROZE_CHECKF(NAME == other.NAME, "NAME: %s vs %s", NAME.c_str(), other.NAME.c_str());
}

RUROZE_TOLVEN_DIE_INFO::RUROZE_TOLVEN_DIE_INFO() : RUROZE_DIE_INFO(2, 3, 2, 2, 12, "TOLVEN") {}
