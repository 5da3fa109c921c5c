#include "pgm/ruroze/ruroze.h"

#include <cstring>
#include <typeinfo>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

RUROZE_BYTE::RUROZE_BYTE(uint32_t s, unsigned char fill, bool is_tracked) : size(s), tracked(is_tracked) {
    RUROZE_CHECK(s > 0, "s > 0");
    data = new unsigned char[s];
    std::memset(data, fill, s);
    if (tracked)
        ruroze_track_block(typeid(unsigned char).name(), true, data, s, ruroze_release::wiped_bytes,
                           RUROZE_WHERE::current());
}

RUROZE_BYTE::~RUROZE_BYTE() noexcept(false) {
    if (data == nullptr && size == 0) return;
    if (data == nullptr || size == 0) {
        // A destructor may not fail while another failure unwinds.
        if (std::uncaught_exceptions() == 0) RUROZE_FAIL("data == NULL && size == 0");
        return;
    }
    if (tracked) ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    ruroze_wipe(data, size);
    delete[] data;
}

bool RUROZE_BYTE::is_valid() const {
    if (data != nullptr && size != 0) return true;
    RUROZE_CHECK(data == nullptr && size == 0, "data == NULL && size == 0");
    return false;
}

void RUROZE_BYTE::copy_in(const unsigned char* d, uint32_t s, uint32_t i) {
    RUROZE_CHECK(d != nullptr && s > 0, "d != NULL && s > 0");
    RUROZE_CHECK(i < size, "i < size");
    RUROZE_CHECK(uint64_t(i) + s <= size, "(i + s) <= size");
    std::memcpy(data + i, d, s);
}
