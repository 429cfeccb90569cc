#pragma once
// Which requests may hold a thread of the applications pool: each OS user
// (the uid that owns the client's socket) at most a share of the threads,
// whatever its requests wait on (a large file hashed, a read of its own
// process that blocks, the scan of its user's processes a request without a
// lock holder costs until its deadline), so that one user's slow requests
// starve no one else.
// Shared as the accept loop shares the bytes of unfinished requests
// (CKWDTcpServer): a user other than root holds at most a quarter of the
// threads (at least one); all users other than root together leave an
// eighth to root; and users who already hold a thread leave a second eighth
// to those who hold none, so that a user who comes with one request gets a
// thread while a few others hold theirs. Root's requests are never held
// back (root may stop the daemon anyway).
//
// A request holds its thread from Start, when the accept loop hands it to
// the pool (queued there or running), until End, when its job ends. Start
// and End are called from any thread; the first End after a Start that was
// refused makes WakeFd readable, so that the accept loop looks again at the
// requests that wait for a thread (Drain clears it). An End while no request
// waits costs no system call. A share of 0 threads keeps no share: every Start
// succeeds.

#include <sys/types.h>

#include <mutex>

#include "QZProviderEngine/KWDUserCounts.h"

class CKWDPoolShare {
public:
    explicit CKWDPoolShare(unsigned threads);
    ~CKWDPoolShare();
    CKWDPoolShare(CKWDPoolShare const&) = delete;
    CKWDPoolShare& operator=(CKWDPoolShare const&) = delete;

    // Whether a request of `uid` may have a thread now, with `threads` in
    // the pool, when `own` are held by that user's requests and `others` by
    // requests of other users than root (`uid`'s not among them).
    static bool MayStart(unsigned threads, uid_t uid, unsigned own, unsigned others);

    // Counts a request of `uid` as holding a thread, when MayStart allows
    // it; false (nothing counted) otherwise.
    bool Start(uid_t uid);
    // The end of a request that Start counted.
    void End(uid_t uid);
    // Readable after the first End that follows a refused Start, until
    // Drain; -1 when the share keeps no event.
    int WakeFd() const { return m_wake; }
    void Drain();
    // The threads `uid`'s requests hold now.
    unsigned Held(uid_t uid) const;
    unsigned Threads() const { return m_threads; }

private:
    unsigned const m_threads;
    mutable std::mutex m_mutex;
    KWDUserCounts m_held;    // by user, root's among them
    unsigned m_others = 0;   // held by users other than root
    bool m_refused = false;  // a Start was refused since the last wake
    int m_wake = -1;         // eventfd
};
