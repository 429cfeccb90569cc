#pragma once
// The daemon's start-up sweep of what its killed writes left: every file the
// daemon (or a tool of the system) rewrites whole goes through XReplaceFile,
// whose new file "<name>.XXXXXX" beside the target is locked while it is
// written. A process killed part-way leaves that copy unlocked.
//
// KWDRemoveAbandonedCopies removes such copies beside `path`
// (XRemoveAbandonedReplacements: only exact "<name>.XXXXXX" names, regular
// files of this process's user whose lock is free, the folder under the
// trusted-path rule, nothing followed through a link) and says how many in
// 039I, naming the file as `what` ("credential file", "persistent storage
// file", ...). A copy that a living writer holds, another user's file or a
// near-miss name stays. Called once for each file, where the daemon first
// uses it. Nothing throws; a folder that is refused or unreadable is left
// as it is (the file's own use reports it).
//
// Thread-safe (no shared state; the logger is).

#include <string>

void KWDRemoveAbandonedCopies(std::string const& path, char const* what);
