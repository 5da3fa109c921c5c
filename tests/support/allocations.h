#pragma once

#include <cstddef>
#include <string>

// The test program replaces operator new and delete to watch the heap: it counts the bytes live, and
// it can look into each block as it is freed. The address and thread sanitizers keep their own
// allocators, and a replaced operator new would hide what they check (the thread sanitizer's nothrow
// new would even hand its blocks to the delete here), so nothing is replaced under them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define RUROZE_WATCH_ALLOCATIONS 1
#endif

namespace ruroze_test {

#if defined(RUROZE_WATCH_ALLOCATIONS)
constexpr bool FREED_MEMORY_WATCHED = true;
#else
constexpr bool FREED_MEMORY_WATCHED = false;
#endif

// Bytes held through operator new now, and the most held since the peak was last set.
size_t live_bytes();
size_t peak_bytes();
void set_peak(size_t bytes);

// While a cap lives, an operator new that would bring the bytes held past those held when the cap was
// made plus spare throws std::bad_alloc, as it would on a machine without more memory. One cap at a
// time; without the watch (FREED_MEMORY_WATCHED false) it caps nothing.
class MemoryCap {
public:
    explicit MemoryCap(size_t spare);
    ~MemoryCap();
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;
};

// Counts the blocks that operator delete frees while the watch lives and that still hold the text,
// as a secret left in freed memory would. One watch at a time; blocks freed with free() (by C
// libraries) are not seen.
class FreedMemoryWatch {
public:
    explicit FreedMemoryWatch(std::string text);
    ~FreedMemoryWatch();
    FreedMemoryWatch(const FreedMemoryWatch&) = delete;
    FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

    size_t blocks_holding_text() const;

private:
    std::string m_text;
};

}  // namespace ruroze_test
