#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ruroze/export.h"

// The die models that RUROZE_COMMON_DEV fills.

// What is known about the transceiver tile at one location.
struct RUROZE_SALTO_DIE_INFO {
    uint32_t type;  // 0: no tile known there
    uint32_t fbgen_type;
    uint32_t pof_id;
    uint32_t revision;  // 0 A, 1 B, 2 C
    uint32_t mask;      // 10-bit compatibility mask
    uint32_t state;
    uint32_t compatibility;
    uint32_t variant;  // the part code's four digits times 10 plus the revision

    // revision << 6 | pof_id << 4 | type.
    RUROZE_EXPORT uint32_t get_value() const;
};

// What is known about one interface-bus die.
struct RUROZE_UIB_DIE_INFO {
    uint32_t type;  // 0 none, 1 HBM, 2 the ASIC kind
    uint32_t density;
    uint32_t mfg_id;
    uint32_t revision;
    uint32_t mask;  // 9-bit compatibility mask
    uint32_t variant_code;

    // revision << 7 | mfg_id << 4 | density << 2 | type.
    RUROZE_EXPORT uint32_t get_value() const;
};

// The die model of one device: its tiles salto_die[x][y], its interface-bus dies uib_die[x][y] and
// their packed compatibility identifier and mask. The model owns the arrays behind the pointers (all
// zero at first); a host makes a model of a family (RUROZE_TOLVEN_DIE_INFO) and deletes it as usual.
class RUROZE_EXPORT RUROZE_DIE_INFO {
public:
    RUROZE_DIE_INFO(const RUROZE_DIE_INFO&) = delete;
    RUROZE_DIE_INFO& operator=(const RUROZE_DIE_INFO&) = delete;
    ~RUROZE_DIE_INFO();

    // Every record and both byte arrays to zero; dimensions and name stay.
    void null_memory();
    // The other model must have the same dimensions and name.
    void check_integrity(const RUROZE_DIE_INFO& other) const;

    uint32_t MAX_SALTO_X;
    uint32_t MAX_SALTO_Y;
    uint32_t MAX_UIB_X;
    uint32_t MAX_UIB_Y;
    uint32_t MAX_BYTE;
    std::string NAME;
    RUROZE_SALTO_DIE_INFO** salto_die = nullptr;
    RUROZE_UIB_DIE_INFO** uib_die = nullptr;
    unsigned char* compat_id = nullptr;
    unsigned char* compat_id_mask = nullptr;

protected:
    // Made only as one family's model.
    RUROZE_HIDDEN RUROZE_DIE_INFO(uint32_t salto_x, uint32_t salto_y, uint32_t uib_x, uint32_t uib_y, uint32_t bytes,
                                  std::string name);

private:
    struct CELLS;
    std::unique_ptr<CELLS> m_cells;
};

// The die model of the first family: 2 x 3 tiles, 2 x 2 interface-bus dies, 12 bytes.
class RUROZE_EXPORT RUROZE_TOLVEN_DIE_INFO : public RUROZE_DIE_INFO {
public:
    RUROZE_TOLVEN_DIE_INFO();
};
