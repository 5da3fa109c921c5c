#pragma once

#include <typeinfo>

#include "pgm/ruroze/frame/owned.h"

// The handles that the library has handed out and not yet taken back: SOF readers and their copies,
// from their hand-over to delete_sof_reader_ptr, and family assemblers (the writeback handles), from
// their making to their destruction. A released handle is freed memory, so nothing inside it can say
// that it was released; this set says it instead, whatever the memory-tracking switch says, so that a
// handle released twice (or one never handed out, or one of the other kind) is an internal error
// rather than a second free or a read of freed memory. Each handle is kept with its type. The set
// goes at unload only when no handle is live: a host may release its handles from the destructors of
// its own globals, after every object of the library's units has gone. The calls may come from any
// thread.
//
// The set knows addresses, not the host's copies of them: once a released handle's address is given
// to a new handle of the same kind, the old copy is that new handle again.

// An exported call that takes a handle, as the host names it, and the kind of handle it wants; both
// go into the text of a refusal, since the library's own source position means nothing to the host.
struct RUROZE_HANDLE_USE {
    const char* call;  // the operation of RUROZE_MGR, e.g. "get_core_string"
    const char* kind;  // "SOF reader handle"
};

void ruroze_note_handle(void* handle, const std::type_info& type);
// Fails the check "RUROZE_MGR::<call>: <handle> is not a live <kind> ..." unless handle is live as a type.
void ruroze_check_handle(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use);
// The same check for a release, after which handle is no longer live. Its refusal leads with the
// tracker's text for an unknown free, "Not able to find memory delete at File: %s, Line: %d" with the
// releasing position, which is what the release of an unknown block says with tracking on.
void ruroze_take_handle_back(void* handle, const std::type_info& type, const RUROZE_HANDLE_USE& use,
                             const RUROZE_WHERE& where);
// Forgets a handle that is gone another way: destroyed by its owner, or freed by the host's leak check.
void ruroze_forget_handle(void* handle) noexcept;
// The library's unload hook: frees the set when no handle is live, so that each unload of the library
// leaves nothing behind; a handle noted afterwards makes a new one.
void ruroze_drop_handle_set() noexcept;

// Notes a handle made for the host, as a T; returns it.
template <class T>
T* ruroze_hand_out(T* handle) {
    ruroze_note_handle(handle, typeid(T));
    return handle;
}

// The T that a host's handle is, once it is known to be live as one; see ruroze_check_handle.
template <class T>
T* ruroze_live_handle(void* handle, const RUROZE_HANDLE_USE& use) {
    ruroze_check_handle(handle, typeid(T), use);
    return static_cast<T*>(handle);
}

// Takes a handle back from the host before it is released; see ruroze_take_handle_back.
template <class T>
T* ruroze_take_handle(void* handle, const RUROZE_HANDLE_USE& use, const RUROZE_WHERE& where = RUROZE_WHERE::current()) {
    ruroze_take_handle_back(handle, typeid(T), use, where);
    return static_cast<T*>(handle);
}
