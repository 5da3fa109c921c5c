#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "pgm/ruroze/frame/unit_prologue.h"

// Owner types of the library's memory and the helpers that register blocks with the memory tracker.
// A registered block carries the routine that frees it as it was allocated, so that the host's leak
// check can release what is left without running a destructor that reaches another block.

// A source position, taken where the caller stands when used as a default argument.
struct RUROZE_WHERE {
    const char* file;
    unsigned int line;

    static constexpr RUROZE_WHERE current(const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE()) {
        return {file, line};
    }
};

// Frees a block's own storage; `bytes` is its size, for routines that wipe.
using RUROZE_MEM_RELEASE = void (*)(void* ptr, size_t bytes);

// Registers a block if memory tracking is on; tells whether it did.
bool ruroze_track_block(const char* type_name, bool is_array, void* ptr, size_t bytes, RUROZE_MEM_RELEASE release,
                        const RUROZE_WHERE& where);
// Unregisters a block registered by ruroze_track_block. While an exception unwinds, a missing record
// is passed over rather than reported, since no second failure may leave a destructor. With tracking
// off the record goes without a check: the host may switch tracking off while the block lives.
void ruroze_untrack_block(void* ptr, bool is_array, const RUROZE_WHERE& where);
// Unregisters a block on its owner's way out (a destructor, or the release of a host's handle) when the
// tracker knows it, and passes over one that it does not: the host may switch tracking on while the
// block lives, and one made before that was never registered. A failed check there could only end the
// process or lose the block. So it cannot tell a block released twice: an owner passes it only what it
// holds and then forgets, and a host's handle, which the host could release twice, is first taken back
// from the handles handed out (frame/handles.h). An owner that remembers whether it registered a block,
// as the owned arrays below do, uses ruroze_untrack_block.
void ruroze_untrack_if_known(void* ptr, bool is_array, const RUROZE_WHERE& where);
// Whether the block is registered, whatever the tracking switch says now.
bool ruroze_knows_block(void* ptr);
// Overwrites memory so that no copy of a secret outlives its buffer.
void ruroze_wipe(void* ptr, size_t bytes);

namespace ruroze_release {

template <class T>
void array_storage(void* ptr, size_t /*bytes*/) {
    delete[] static_cast<T*>(ptr);
}

template <class T>
void object_storage(void* ptr, size_t /*bytes*/) {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        ::operator delete(ptr, std::align_val_t(alignof(T)));
    } else {
        ::operator delete(ptr);
    }
}

inline void wiped_bytes(void* ptr, size_t bytes) {
    ruroze_wipe(ptr, bytes);
    delete[] static_cast<unsigned char*>(ptr);
}

}  // namespace ruroze_release

// Registers an object made with plain new; a leak check frees its storage alone, never running its
// destructor. Tells whether it registered, as ruroze_track_block does.
template <class T>
bool ruroze_track_object(T* object, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    return ruroze_track_block(typeid(T).name(), false, object, sizeof(T), ruroze_release::object_storage<T>, where);
}

template <class T>
void ruroze_untrack_object(T* object, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    ruroze_untrack_block(object, false, where);
}

template <class T>
void ruroze_untrack_object_if_known(T* object, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    ruroze_untrack_if_known(object, false, where);
}

// Registers an array made with new[] that is handed on while it stays registered. A leak check frees it
// with delete[] of its element type, so that an element count kept in front of the elements is found.
template <class T>
void ruroze_track_array(T* array, size_t count, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    ruroze_track_block(typeid(T).name(), true, array, count * sizeof(T), ruroze_release::array_storage<T>, where);
}

// An array made with new[] that registers itself, unregisters and frees; movable, not copyable.
// With WIPE it is a secret, overwritten before it is freed.
template <class T, bool WIPE>
class RUROZE_OWNED_ARRAY {
    // The leak check destroys the elements too, so an element may hold texts or lists but no block
    // that is registered itself: that block would be freed twice.
    static_assert(!WIPE || std::is_same_v<T, unsigned char>, "secrets are bytes");

public:
    RUROZE_OWNED_ARRAY() = default;
    // Uninitialised elements: bulk buffers are filled by their users, never pre-zeroed.
    explicit RUROZE_OWNED_ARRAY(size_t count, const RUROZE_WHERE& where = RUROZE_WHERE::current())
        : RUROZE_OWNED_ARRAY(std::unique_ptr<T[]>(new T[count]), count, where) {}

    static RUROZE_OWNED_ARRAY zeroed(size_t count, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
        return RUROZE_OWNED_ARRAY(std::unique_ptr<T[]>(new T[count]()), count, where);
    }
    // Takes over an array that someone else made with new[] (a host result, for example).
    static RUROZE_OWNED_ARRAY adopt(T* data, size_t count, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
        return RUROZE_OWNED_ARRAY(std::unique_ptr<T[]>(data), count, where);
    }
    static RUROZE_OWNED_ARRAY copy_of(const T* data, size_t count,
                                      const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
        RUROZE_OWNED_ARRAY copy(count, where);
        std::copy(data, data + count, copy.m_data);
        return copy;
    }

    RUROZE_OWNED_ARRAY(RUROZE_OWNED_ARRAY&& other)
    noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_count(std::exchange(other.m_count, 0)),
          m_registered(std::exchange(other.m_registered, false)),
          m_where(other.m_where) {}
    RUROZE_OWNED_ARRAY& operator=(RUROZE_OWNED_ARRAY&& other) noexcept {
        if (this != &other) {
            reset();
            m_data = std::exchange(other.m_data, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_registered = std::exchange(other.m_registered, false);
            m_where = other.m_where;
        }
        return *this;
    }
    RUROZE_OWNED_ARRAY(const RUROZE_OWNED_ARRAY&) = delete;
    RUROZE_OWNED_ARRAY& operator=(const RUROZE_OWNED_ARRAY&) = delete;
    ~RUROZE_OWNED_ARRAY() { reset(); }

    T* data() const { return m_data; }
    size_t size() const { return m_count; }
    bool empty() const { return m_data == nullptr; }
    T& operator[](size_t index) const { return m_data[index]; }
    T* begin() const { return m_data; }
    T* end() const { return m_data + m_count; }

    // Hands the array over (to an exported signature): unregistered, the receiver frees it with delete[].
    T* release() {
        unregister();
        m_count = 0;
        return std::exchange(m_data, nullptr);
    }

    void reset() {
        if (m_data == nullptr) return;
        unregister();
        if constexpr (WIPE) ruroze_wipe(m_data, m_count);
        delete[] std::exchange(m_data, nullptr);
        m_count = 0;
    }

private:
    RUROZE_OWNED_ARRAY(std::unique_ptr<T[]> data, size_t count, const RUROZE_WHERE& where)
        : m_count(count), m_where(where) {
        m_registered =
            ruroze_track_block(typeid(T).name(), true, data.get(), count * sizeof(T), release_routine(), where);
        m_data = data.release();
    }

    static RUROZE_MEM_RELEASE release_routine() {
        if constexpr (WIPE) return ruroze_release::wiped_bytes;
        return ruroze_release::array_storage<T>;
    }

    void unregister() {
        if (std::exchange(m_registered, false)) ruroze_untrack_block(m_data, true, m_where);
    }

    T* m_data = nullptr;
    size_t m_count = 0;
    bool m_registered = false;
    RUROZE_WHERE m_where{};
};

template <class T>
using RUROZE_TRACKED_ARRAY = RUROZE_OWNED_ARRAY<T, false>;
using RUROZE_BUFFER = RUROZE_TRACKED_ARRAY<unsigned char>;
using RUROZE_SECRET = RUROZE_OWNED_ARRAY<unsigned char, true>;

// One object made with new and registered with the memory tracker while it is owned; unregistered
// before it is deleted or given away. An object that track() found tracking off for is not registered,
// and is not unregistered either should tracking be switched on while it lives.
template <class T>
class RUROZE_TRACKED_OBJECT {
public:
    RUROZE_TRACKED_OBJECT() = default;
    // Takes an object that was handed to ruroze_track_object already, registered if tracking was on.
    static RUROZE_TRACKED_OBJECT adopt_tracked(T* object) {
        return RUROZE_TRACKED_OBJECT(object, object != nullptr && ruroze_knows_block(object));
    }
    // Registers and takes a new object.
    static RUROZE_TRACKED_OBJECT track(T* object, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
        return RUROZE_TRACKED_OBJECT(object, object != nullptr && ruroze_track_object(object, where));
    }
    RUROZE_TRACKED_OBJECT(RUROZE_TRACKED_OBJECT&& other)
    noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_registered(std::exchange(other.m_registered, false)) {}
    RUROZE_TRACKED_OBJECT& operator=(RUROZE_TRACKED_OBJECT&& other) noexcept {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
            m_registered = std::exchange(other.m_registered, false);
        }
        return *this;
    }
    RUROZE_TRACKED_OBJECT(const RUROZE_TRACKED_OBJECT&) = delete;
    RUROZE_TRACKED_OBJECT& operator=(const RUROZE_TRACKED_OBJECT&) = delete;
    ~RUROZE_TRACKED_OBJECT() { reset(); }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    void reset() {
        if (m_object == nullptr) return;
        if (std::exchange(m_registered, false)) ruroze_untrack_object(m_object);
        delete m_object;
        m_object = nullptr;
    }

private:
    RUROZE_TRACKED_OBJECT(T* object, bool registered) : m_object(object), m_registered(registered) {}

    T* m_object = nullptr;
    bool m_registered = false;
};
