#pragma once
// The reentrant user-database look-up shared by the OS objects (user
// utilities and process inspection). Internal to this component.
//
// Thread-safe: the entry's texts live in the caller's `scratch`, which must
// outlive every use of `entry`.

#include <pwd.h>
#include <sys/types.h>
#include <vector>

// By name when `name` is not null, else by `uid`. True with `entry` filled
// when an entry was found; otherwise false with `err` the system's error (0
// when there simply is no such entry) also left in errno. An entry larger than
// the suggested buffer is retried with a larger one.
bool OSOLookUpUser(char const* name, uid_t uid, passwd& entry, std::vector<char>& scratch,
                   int& err);
