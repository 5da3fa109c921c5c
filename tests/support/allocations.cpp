#include "support/allocations.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};
// The text a watch looks for, and how many freed blocks held it.
std::atomic<const std::string*> g_watched{nullptr};
std::atomic<size_t> g_holding{0};
// The most bytes that may be held while a cap lives.
constexpr size_t NO_CAP = SIZE_MAX;
std::atomic<size_t> g_cap{NO_CAP};

}  // namespace

namespace ruroze_test {

size_t live_bytes() {
    return g_live;
}

size_t peak_bytes() {
    return g_peak;
}

void set_peak(size_t bytes) {
    g_peak = bytes;
}

MemoryCap::MemoryCap(size_t spare) {
    g_cap = g_live + spare;
}

MemoryCap::~MemoryCap() {
    g_cap = NO_CAP;
}

FreedMemoryWatch::FreedMemoryWatch(std::string text) : m_text(std::move(text)) {
    g_holding = 0;
    g_watched = &m_text;
}

FreedMemoryWatch::~FreedMemoryWatch() {
    g_watched = nullptr;
}

size_t FreedMemoryWatch::blocks_holding_text() const {
    return g_holding;
}

}  // namespace ruroze_test

#if defined(RUROZE_WATCH_ALLOCATIONS)
namespace {

// Bytes laid just past the end of every block and looked at when it is freed: a write one byte too far
// ends the test program at once instead of passing unseen in the allocator's slack.
constexpr unsigned char FENCE[] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

}  // namespace

// Each block carries its size in front of it and the fence behind it.
void* operator new(size_t size) {
    if (g_cap != NO_CAP && g_live + size > g_cap) throw std::bad_alloc();
    void* p = std::malloc(size + sizeof(std::max_align_t) + sizeof FENCE);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    std::memcpy(static_cast<char*>(p) + sizeof(std::max_align_t) + size, FENCE, sizeof FENCE);
    // While a watch looks, a block starts empty: what it finds was written since, not left over from a
    // block freed earlier in the same place.
    if (g_watched != nullptr) std::memset(static_cast<char*>(p) + sizeof(std::max_align_t), 0, size);
    const size_t live = g_live += size;
    for (size_t peak = g_peak; live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    void* block = static_cast<char*>(p) - sizeof(std::max_align_t);
    const size_t size = *static_cast<size_t*>(block);
    if (std::memcmp(static_cast<char*>(p) + size, FENCE, sizeof FENCE) != 0) {
        std::fprintf(stderr, "a block of %zu bytes was written past its end\n", size);
        std::abort();
    }
    g_live -= size;
    if (const std::string* text = g_watched;
        text != nullptr && !text->empty() && ::memmem(p, size, text->data(), text->size()) != nullptr)
        ++g_holding;
    std::free(block);
}
void* operator new[](size_t size) {
    return operator new(size);
}
void operator delete[](void* p) noexcept {
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
    operator delete(p);
}
#endif
