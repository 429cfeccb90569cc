#pragma once
// The candidate numbers of a holder search: the memories that say which
// descriptor numbers of a process to read first when its descriptor on a
// socket is sought (QZSocketPeerProcess). They hand the search an order and
// nothing else: every number they give is read by its link now, and a
// number they do not give is found by the listing of the folder as before;
// no answer, no verdict and no refusal stands on them.
//
// The memories:
// - this thread's remembered numbers of a few processes: the number on
//   which it last found a connection's socket there, then the other numbers
//   that held a socket then (highest first);
// - the serving slots: the connection each pool thread serves, its client
//   process and number; a number another thread serves on cannot hold the
//   connection sought, and is read last;
// - the seen slots: the number a link read last found each socket on, or
//   the one the client's connect(2) named, as the kernel's record of
//   connects keeps it (QZConnectorCode tells it as it asks the connector's
//   code);
// - the found slots: where the identifications of every thread last found
//   a caller's socket, newest last;
// - the client's hint: the number its caller lock file names.
// The processes of the found slots, with their callers' users, are also
// the processes that a search for the holders of a socket with no lock
// holder known looks at first (Processes): that, too, is an order only.
//
// Threads: the thread's own numbers are thread-local; the slots are shared
// words, read and written without locks (a torn or stale word only gives a
// worse order). Never throws.

#include <sys/types.h>
#include <cstddef>

#include <cstdint>

namespace QZCandidateNumbers {

// Descriptor numbers, in order, as many as are kept.
constexpr size_t kKept = 16;
struct Numbers {
    int fds[kKept] = {};
    size_t count = 0;
    void Add(int fd) {
        if (count < kKept)
            fds[count++] = fd;
    }
    bool Has(int fd) const;
    // Adds `fd` unless it is there already.
    void AddNew(int fd) {
        if (!Has(fd))
            Add(fd);
    }
};

// The numbers of `pid` to read first for its descriptor on the socket
// `inode`, each once: with `seenFirst` (the look-up of the one process
// taken for the caller, not a scan of every process, where it would be one
// more read in each) the number the socket was last seen on and then the
// found slots' numbers of `pid`, newest first; then this thread's
// remembered numbers of `pid`; the numbers other threads serve on moved
// to the end, the order kept otherwise.
Numbers Order(int pid, uint64_t inode, bool seenFirst);

// The number the socket `inode` was last seen on (Seen), the first that
// Order gives where it is asked for it; -1 where none is kept.
int SeenOn(uint64_t inode);

// The processes a search for the holders of a socket of user `uid` looks
// at first (by pid, at most kKept): those the found slots name as callers
// of that user, newest first, each once.
Numbers Processes(uid_t uid);

// The number the client's lock file at `path` names (its hint: decimal
// digits and a newline), -1 when it names none (missing, not a regular
// file, empty, any other text) or `order` holds it already. Looked at
// without an open of what stands there (O_PATH, no link followed), and
// read through that look only when it is a regular file.
int Hint(char const* path, Numbers const& order);

// What a search tells back. Keeps `found` (-1: none) and then the socket
// descriptors `met` (highest first) as this thread's numbers of `pid`.
void Remember(int pid, int found, Numbers const& met);
// A read of the number the socket was seen on found it on `fd` of `pid`:
// this thread keeps `fd` first among its numbers of `pid`, the others as
// they were (what Remember would keep with Order's numbers, without the
// order made).
void RememberFirst(int pid, int fd);
// A link read found the socket `inode` on `fd`, or its connect was made on
// `fd`.
void Seen(uint64_t inode, int fd);
// The caller's socket, of user `uid`, was identified on `fd` of `pid`:
// this thread publishes it as the connection it serves and in the found
// slots.
void Identified(int pid, int fd, uid_t uid);

// What this thread publishes as the connection it serves (0: nothing), and
// publishing it again (a connection's scope that ends gives back the
// outer one's).
uint64_t Published();
void Publish(uint64_t published);

// Test hook: this thread's remembered numbers and what it publishes, and
// every thread's found slots forgotten, as in a process that has
// identified no caller yet.
void ForgetForTest();

}  // namespace QZCandidateNumbers
