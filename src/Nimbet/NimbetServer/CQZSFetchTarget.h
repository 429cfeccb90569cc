#pragma once
// The local file a fetch writes: created by the manager before the fetch,
// as a new plain file in the caller's target folder.
//
// The name must be a plain file name (not empty, no "/" or "\", neither "."
// nor ".."): an empty name would let the Vault object's own name become the
// local name, and a separator or ".." would leave the folder. The file is
// created with O_CREAT | O_EXCL | O_NOFOLLOW relative to the opened folder
// (mode 0600): an existing file or a symbolic link in its place is refused,
// never truncated or followed.
//
// Results: 0 with `path` (folder and name joined); else the code of
// QZSTM067E (the name) or QZSTM068E (the creation, with errno) pushed on the
// thread's error stack, nothing created. Threads: any; no state.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

// True for a plain file name (the rule above).
bool QZSIsPlainLocalName(char const* name);

long QZSCreateFetchTarget(char const* folder, char const* name, MuscleString& path);
