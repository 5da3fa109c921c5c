#pragma once

#include <vector>

#include "pgm/ruroze/ruroze.h"

namespace ruroze_fuzz {

// Records whose buffers the library handed over (array new).
struct HANDED_RECORDS {
    std::vector<RUROZE_DATA> list;
    HANDED_RECORDS() = default;
    HANDED_RECORDS(const HANDED_RECORDS&) = delete;
    HANDED_RECORDS& operator=(const HANDED_RECORDS&) = delete;
    ~HANDED_RECORDS() {
        for (auto& r : list) delete[] r.data;
    }
};

}  // namespace ruroze_fuzz
