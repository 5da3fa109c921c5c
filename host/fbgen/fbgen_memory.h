#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <vector>

// The allocator of the generator's sector records. A record of MAPPED_FROM bytes or more is mapped on
// its own, so that freeing it gives its memory back to the system at once: records are made on worker
// threads and freed on the emitting one, and the heap would keep them in the arenas of the workers,
// out of reach of the data blocks that take their place.
template <class T>
struct FBGEN_MAPPED_ALLOCATOR {
    using value_type = T;
    static constexpr size_t MAPPED_FROM = size_t(64) * 1024;

    FBGEN_MAPPED_ALLOCATOR() = default;
    template <class U>
    explicit FBGEN_MAPPED_ALLOCATOR(const FBGEN_MAPPED_ALLOCATOR<U>& /*other*/) noexcept {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < MAPPED_FROM) return static_cast<T*>(::operator new(bytes));
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(mapped);
    }
    void deallocate(T* data, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (bytes < MAPPED_FROM)
            ::operator delete(data);
        else
            munmap(data, bytes);
    }
    friend bool operator==(const FBGEN_MAPPED_ALLOCATOR& /*a*/, const FBGEN_MAPPED_ALLOCATOR& /*b*/) { return true; }
    friend bool operator!=(const FBGEN_MAPPED_ALLOCATOR& /*a*/, const FBGEN_MAPPED_ALLOCATOR& /*b*/) { return false; }
};

// One record of a stream: a sector's record or a firmware part's bytes.
using FBGEN_RECORD = std::vector<unsigned char, FBGEN_MAPPED_ALLOCATOR<unsigned char>>;
