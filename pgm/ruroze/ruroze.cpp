#include "pgm/ruroze/ruroze.h"

#include <cstring>
#include <exception>

#include "pgm/ruroze/frame/check.h"
#include "pgm/ruroze/frame/owned.h"

RUROZE_BYTE::RUROZE_BYTE(unsigned int s, unsigned char fill, bool track) : size(s), tracked(track) {
    RUROZE_CHECK(s > 0, "s > 0");
    data = new unsigned char[s];
    std::memset(data, fill, s);
    if (tracked)
        ruroze_track_block(typeid(unsigned char).name(), true, data, s, ruroze_release::array_storage<unsigned char>,
                           RUROZE_WHERE::current());
}

RUROZE_BYTE::~RUROZE_BYTE() noexcept(false) {
    // A second failure may not leave a destructor while another unwinds.
    if (std::uncaught_exceptions() == 0) check();
    if (data == nullptr) return;
    if (tracked) ruroze_untrack_block(data, true, RUROZE_WHERE::current());
    delete[] data;
}

void RUROZE_BYTE::check() const {
    RUROZE_CHECK((data == nullptr) == (size == 0), "data == NULL && size == 0");
}

bool RUROZE_BYTE::is_valid() const {
    check();
    return data != nullptr;
}

void RUROZE_BYTE::copy_in(const unsigned char* d, unsigned int s, unsigned int i) {
    RUROZE_CHECK(d != nullptr && s > 0, "d != NULL && s > 0");
    RUROZE_CHECK(i < size, "i < size");
    RUROZE_CHECK(uint64_t(i) + s <= size, "(i + s) <= size");
    std::memcpy(data + i, d, s);
}
