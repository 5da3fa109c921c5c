#pragma once

#include <cstdint>

#include "host/host_export.h"

// A thread's handle; 0 is no thread.
using THR_THREAD_ID = uint64_t;
using THR_THREAD_ENTRY = void* (*)(void*);

// Starts entry(argument) on a new thread; 0 when it cannot start. flags must be 0.
HOST_EXPORT THR_THREAD_ID thr_thread_create(THR_THREAD_ENTRY entry, void* argument, int flags);
// Non-zero while the thread runs.
HOST_EXPORT int thr_thread_is_running(THR_THREAD_ID id);
// Joins the thread and forgets its handle. A failure that ended the thread's entry is rethrown here,
// in the waiting thread. An unknown handle is ignored.
HOST_EXPORT void thr_thread_wait(THR_THREAD_ID id);
// Blocks, without polling, until at least one of the threads has finished (an unknown handle counts
// as finished); returns at once for an empty list.
HOST_EXPORT void thr_thread_wait_any(const THR_THREAD_ID* ids, uint32_t count);

// Thread slots: arrays of handles, 0 for an empty slot.
class HOST_EXPORT PGM_COMMON_THREAD {
public:
    // count empty slots in a new array (released by wait_and_terminate_threads); null for 0.
    static THR_THREAD_ID* create_threads(uint32_t count);
    // The index of an empty slot. When every slot is busy it blocks until a thread has finished (poll_ms
    // is kept for callers; nothing polls), joins it (rethrowing its failure) and empties its slot.
    static uint32_t get_active_thread(THR_THREAD_ID* slots, uint32_t count, uint32_t poll_ms);
    // Joins every thread of the slots and empties them; the array is freed too with release. When
    // threads failed, the first failure is rethrown once all are joined (and the array released).
    static void wait_and_terminate_threads(THR_THREAD_ID* slots, uint32_t count, bool release);
};
