#pragma once
// The command guard's lay on a thread, known from outside its process: the
// daemon reads the thread's seccomp filter chain (QZFilterChain.h) and
// holds its newest filter to the guard's own program for the answer's
// preload type (GatewellFilter/GatewellFilterProgram.h, the code the guard
// lays it from), and its count to the one the lay must leave. Nothing the
// process's own code answers to its own calls changes what is read: a
// filter of the user's that answered the guard's lay as made without making
// it is the thread's newest, or one filter too many beneath the guard's.
//
// The process is the one the kernel shows (the caller's pinned process, by
// its pidfd); the thread a client names only picks which of that process's
// threads is read (alone, whatever the other threads' chains hold), and
// must be one of them. A chain that cannot be read proves no lay: the
// daemon refuses it as it refuses one not laid.

#include <string>

namespace QZGuardLay {

enum class Verdict {
    kLaid,     // the thread's newest filter is the guard's, and the count is the one asked
    kNotLaid,  // it is not, or the count differs, or the thread is none of the process's
    kUnread,   // the chain cannot be read (no walk, no classic program kept, a failed walk)
};

struct Judgement {
    Verdict verdict = Verdict::kUnread;
    std::string why;  // what was read, for the log (empty for kLaid)
};

// Whether thread `tid` (as its own pid namespace numbers it) of the process
// of `pidfd` holds the guard's filter of `preloadType` as its newest, in a
// chain of `filters` filters. The guard's filter of a type is known with
// any token, and in both its forms (with the refusal of tracing that a
// guard without Landlock adds, and without it).
Judgement Judge(int pidfd, int tid, int preloadType, unsigned filters);

}  // namespace QZGuardLay
