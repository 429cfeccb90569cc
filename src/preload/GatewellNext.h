#pragma once
// How an interposed entry reaches the system library's definition of its
// own name: looked up once, on first use, and kept for the process.
//
//   GW_NEXT(name);              declares `next`, the next definition
//   GW_ENTER(call);             reads the state, and for a call that the
//                               guard's own code makes while inside the
//                               guard returns `call` (the next definition)
//                               at once; otherwise marks the thread inside
//                               for the entry (GatewellState.h)
//   GW_ENTER_FROM(caller, call);  the same in a helper of an entry, for the
//                               entry's return address `caller`
//
// A name the system library does not define gives ENOSYS and -1.
//
// GW_ENTRY marks an entry: it leaves the library (the rest is hidden), it is
// never inlined (its return address is its caller's), and its own frame
// carries no address-sanitizer checks, because other
// libraries' constructors call entries before the sanitizer's runtime may
// be ready. Until the library's own constructor has run (the program's code
// has not started then) entries go straight to the next definition.

#include <cerrno>

#include "preload/GatewellState.h"

#include <dlfcn.h>

#define GW_ENTRY __attribute__((visibility("default"), noinline, no_sanitize("address")))
// The same checks-free frame for a helper that does an entry's work.
#define GW_ENTRY_BODY __attribute__((no_sanitize("address")))

#define GW_NEXT(name)                                                                      \
    static auto const next = reinterpret_cast<decltype(&::name)>(dlsym(RTLD_NEXT, #name)); \
    if (next == nullptr) {                                                                 \
        errno = ENOSYS;                                                                    \
        return -1;                                                                         \
    }

#define GW_ENTER(call) GW_ENTER_FROM(__builtin_return_address(0), call)

#define GW_ENTER_FROM(caller, call)                           \
    if (!gatewell::g_loaded || gatewell::PassThrough(caller)) \
        return call;                                          \
    gatewell::EnsureState();                                  \
    gatewell::Inside const inside_;                           \
    (void)inside_
