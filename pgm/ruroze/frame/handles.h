#pragma once

#include <typeinfo>

#include "pgm/ruroze/frame/owned.h"

// The handles that the library has handed out and not yet taken back: SOF readers and their copies,
// from their hand-over to delete_sof_reader_ptr, and family assemblers (the writeback handles), from
// their making to their destruction. A released handle is freed memory, so nothing inside it can say
// that it was released; this set says it instead, whatever the memory-tracking switch says, so that a
// handle released twice (or one never handed out, or one of the other kind) is an internal error
// rather than a second free. Each handle is kept with its type. The set is never destroyed: a host may
// release its handles from the destructors of its own globals, after every object of the library's
// units has gone. The calls may come from any thread.

void ruroze_note_handle(void* handle, const std::type_info& type);
// Fails the check "Not able to find memory delete at File: %s, Line: %d" (the tracker's text for an
// unknown free, with the caller's position) unless handle is live as a type; otherwise it is no longer.
void ruroze_take_handle_back(void* handle, const std::type_info& type, const RUROZE_WHERE& where);
// Forgets a handle that is gone another way: destroyed by its owner, or freed by the host's leak check.
void ruroze_forget_handle(void* handle) noexcept;

// Notes a handle made for the host, as a T; returns it.
template <class T>
T* ruroze_hand_out(T* handle) {
    ruroze_note_handle(handle, typeid(T));
    return handle;
}

// Takes a handle back from the host before it is released; see ruroze_take_handle_back.
template <class T>
T* ruroze_take_handle(void* handle, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    ruroze_take_handle_back(handle, typeid(T), where);
    return static_cast<T*>(handle);
}
