#pragma once
// What idle workers of a pool may watch in place of sleeping on the pool's
// condition (CQZGThreadPool::SetIdleSource): a descriptor that becomes
// readable when there is work that comes from outside the pool (a
// listening socket, say), and the call that turns it into a job on the
// worker that was woken, so that the work reaches a thread without first
// waking another thread that would queue it.
//
// Each watching worker waits on the descriptor with an exclusive wake: one
// event wakes one watcher (the kernel may now and then wake a second one,
// whose Take then finds nothing). Take runs on that worker, without any
// lock of the pool; it returns the job to run there (the pool lists it as
// submitted and runs it like a queued one, deleting it after its run when
// it asks for that), or null when there was nothing to take. It must not
// throw and must not wait for long (the descriptor is non-blocking).
// Watchable is asked under the pool's mutex before a worker watches: false
// makes idle workers sleep on the condition as without a source (for a
// descriptor that stays readable while its work cannot be taken, which
// would wake the watchers without end). WatchersChanged is told, under the
// pool's mutex or while the telling worker is counted as taking, whenever
// the first worker starts watching (any true) and whenever the last one
// stops (any false), so that the owner serves the descriptor itself just
// while no worker watches it; it must only note or wake, never call into
// the pool.
// The source must stay alive until SetIdleSource(nullptr) has returned,
// which waits until no worker watches it or is inside Take.

class CQZGJob;

class IQZGIdleSource {
public:
    virtual ~IQZGIdleSource() = default;
    virtual int Descriptor() const = 0;
    virtual bool Watchable() const = 0;
    virtual CQZGJob* Take() noexcept = 0;
    virtual void WatchersChanged(bool any) noexcept = 0;
};
