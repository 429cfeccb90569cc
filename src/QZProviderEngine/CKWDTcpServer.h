#pragma once
// The daemon's listening socket on 127.0.0.1 and the configured port, and the
// long-running job that accepts connections and queues one CKWDAppJob per
// connection on the daemon's applications pool. It never waits on a client
// socket.
//
// Life: Init() on the main thread during start-up binds the socket (it does
// not listen yet, so connections are refused) -> Listen(), which the daemon
// calls once start-up is complete, just before its "is up" line (035I), so
// that a client that starts on that line is queued, never refused ->
// Execute() on a provider-pool thread listens unless Listen() did and
// accepts until Stop() or the daemon's stop flag -> the socket is closed and
// "075I Tcp server is down" logged.
//
// The loop waits with poll (any descriptor number), one second at a time, so
// a stop takes effect within about a second. An accepted connection stays in
// the loop's own poll set while its request arrives: the loop reads what has
// come (at the accept, then whenever the socket is readable; never waiting
// on one client) until the request's NUL, and only then
// hands the whole request to a job in one step, so that a client that sends
// a byte and stalls never holds a pool thread. A request longer than the
// maximum request length, a peer that closes before its NUL and a request
// not whole within TcpTimeout of the accept close the connection there; the
// job's time-out for its answer also counts from the accept.
//
// Unfinished requests are bounded: each peer user (the uid that owns the
// client's socket in the kernel's socket table, read at the accept) has at
// most m_nMaxUnfinishedPerUser connections whose request has not yet arrived
// whole; a connection over that cap is closed at its accept (root's are not
// capped: root may stop the daemon anyway). The bytes held for unfinished
// requests are bounded the same way: each user other than root holds at most
// m_nMaxUnfinishedBytesPerUser of them; all users other than root together
// stay an eighth below m_nMaxUnfinishedBytes (root's room), and a second
// eighth below it is kept for users who hold no other unfinished request
// (so that one user's, or a few users', crowd neither shuts out root nor a
// user who comes with one request); root's bytes count towards the whole
// bound. A read that would pass its bound closes its connection. A whole
// request goes to the pool only while its user's requests hold less than
// that user's share of the pool's threads (CKWDPoolShare, the same rules
// as the bytes'); otherwise it waits here, in the order of the accepts,
// until one of them ends (or its time-out since the accept is spent, or its
// connection is reset or closed both ways). The loop does no other work on
// a connection: identifying the caller is the job's.
//
// Idle threads of the pool take connections themselves: while the loop
// runs, the server is the pool's idle source (IQZGIdleSource), so an idle
// pool thread waits on the listener with an exclusive wake. The one that
// is woken accepts the connection blocking, and with the loop's bounds held
// (the same cap, byte bounds and share as the loop's own accepts) takes
// what one receive got: the receive waits for the first bytes at most the
// socket's time-out, which each connection takes over from the listener
// (kFirstBytesWaitMs, set once at Init; the kernel rounds it up to a tick
// of its clock, 4 ms at 250 Hz), the connection counted as its user's
// meanwhile. The bounds' lock is held for their counts alone: no accept,
// look-up of the kernel's socket table, receive, close or queueing of a
// job, the loop's or a watcher's, happens under it, and a request whole in
// its first receive is made its job after it; each user's counts of
// unfinished requests there and of threads in the share allocate nothing
// once as many users have held them at once (KWDUserCounts; the bytes held
// for requests not whole in their first receive are still kept by a map of
// users). A whole request whose
// user's share leaves it a thread becomes
// its job on that thread at once, with no wake of the loop and no queue.
// Every later read and write of such a connection, the loop's and the
// job's, passes MSG_DONTWAIT, as on the connections the loop accepts.
// A connection whose request is not whole, or waits for its user's share,
// is handed to the loop (its place and bytes still counted) and waits
// there as one the loop accepted. The loop watches the listener itself
// only while no pool thread watches it (the last watcher to leave, and
// the first to come while the loop watches it, wake the loop) or while an accept of a watcher
// failed (the loop then meets the failure with its reserve descriptor and back-off, and the first
// accept of its own that succeeds lets the threads watch again).
// Who owns a connection: the thread that accepted it, until the job owns
// it (from its making) or the loop's waiting list does (from the hand-over,
// under the bounds' lock); the waiting list's connections are closed when
// the loop ends, after no pool thread watches or takes any more.
//
// A failing accept of the loop is not
// retried in a tight loop: the loop watches only the waiting connections for
// kDescriptorBackOffMs when the daemon has no descriptor free (EMFILE,
// ENFILE; one kept in reserve is given up for the connection first), for a
// second after any other failure, and logs 071E at most once per
// kAcceptErrorLogSeconds. A job the pool
// refuses closes that connection and is logged (073E); the server goes on.
// Failures of Init() throw CKWDTcpServerInitializationException (064E);
// failures of the loop are logged, set the daemon's stop flag and end it.
//
// The parameters (port, backlog, time-out, maximum request size) and the pool
// are given to the constructor, so the server also serves without a daemon
// object (tests). Stop() may be called from any thread.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/IQZGIdleSource.h"

class CQZGThreadPool;
class CKWDAppJob;
class CKWDPoolShare;

class CKWDTcpServer : public CQZGJob {
public:
    static constexpr char kIPAddress[] = "127.0.0.1";
    // Seconds between two 071E lines of a failing accept.
    static constexpr int kAcceptErrorLogSeconds = 60;
    // Milliseconds before an accept refused for want of a descriptor is
    // tried again.
    static constexpr int kDescriptorBackOffMs = 10;
    // Connections accepted in one round of the loop, between two looks at
    // the waiting ones; one while none waits.
    static constexpr int kAcceptsPerRound = 64;
    // Milliseconds an idle pool thread that accepted a connection waits for
    // its first bytes, in its receive, before the loop waits for them: long
    // enough for a client that sends at once, too short for a stalled one
    // to matter. The listener's receive time-out, which every accepted
    // connection takes over.
    static constexpr int kFirstBytesWaitMs = 1;

    struct Settings {
        int m_nPort = 0;
        int m_nBacklog = 100;
        int m_nTcpTimeout = 30;  // seconds, for each connection in all
        unsigned m_nMaxRequestLength = 1024 * 1024;
        // Well above the applications pool's 40 threads: one user's crowd of
        // stalled clients cannot keep the connections of others out.
        unsigned m_nMaxUnfinishedPerUser = 256;
        size_t m_nMaxUnfinishedBytes = size_t{64} * 1024 * 1024;
        // A quarter of the whole: 16 connections of the longest request.
        size_t m_nMaxUnfinishedBytesPerUser = size_t{16} * 1024 * 1024;
        // The applications pool's threads, which each user's requests share
        // (CKWDPoolShare); 0: no share is kept.
        unsigned m_nPoolThreads = 0;
    };

    // `pool` null: the daemon object's applications pool at accept time.
    CKWDTcpServer(Settings const& settings, CQZGThreadPool* pool = nullptr);
    ~CKWDTcpServer() override;

    void Init();
    void InitTcp();
    // Starts listening once; later calls do nothing. Throws
    // CKWDTcpServerTcpException (068E) when listen fails, and again with the
    // same error at every later call (the port stays taken; the descriptor
    // is not tried again). Safe to call from several threads.
    void Listen();
    void Execute() override;
    void AcceptConnections();
    void Stop();
    // The accept loop's rounds so far: the loop ends a round at least once
    // a second while it runs, so a count that stands still for longer says
    // the loop is stuck. Any thread.
    uint64_t Rounds() const { return m_nRounds.load(std::memory_order_relaxed); }
    void Terminate();

    // The bound port (useful with port 0 in tests).
    int GetBoundPort() const;
    size_t GetAcceptedCount() const { return m_nAccepted.load(); }
    // Accept calls that failed with an error other than "nothing pending".
    size_t GetAcceptFailures() const { return m_nAcceptFailures.load(); }
    // Connections closed at their accept because their user had as many
    // unfinished requests as the cap allows.
    size_t GetOverCapCount() const { return m_nOverCap.load(); }
    // Of the accepted connections, those an idle pool thread accepted.
    size_t GetTakenByPoolCount() const { return m_nTakenByPool.load(); }

private:
    struct Unfinished;
    struct HeldBytes;
    // The accept loop's state between its rounds, and the steps of a round.
    struct AcceptLoop;
    // The bounds the loop and the watching pool threads share, under one
    // lock: each user's unfinished requests, their bytes, and the
    // connections watchers hand to the loop.
    struct Bounds;
    // The server as the pool's idle source.
    struct Watch : IQZGIdleSource {
        explicit Watch(CKWDTcpServer& owner) : server(owner) {}
        int Descriptor() const override;
        bool Watchable() const override;
        CQZGJob* Take() noexcept override;
        void WatchersChanged(bool any) noexcept override;
        CKWDTcpServer& server;
    };
    // An accepted connection up to its first receive taken, no lock held
    // across a system call: its user as the kernel's table tells it, its
    // user's cap (under the bounds' lock), one receive with `flags`, and
    // what it got taken as TakeArrived takes it. True when it is counted as
    // its user's unfinished request (in `connection`); false when it was
    // closed or its job is in `job` (which owns the socket then). With
    // `askAhead` the question of the connector's code is sent for a job
    // made here (QZConnectorCode::Send), and the job takes it.
    bool TakeFirst(Unfinished& connection, int client, sockaddr_in const& peer, socklen_t length,
                   int flags, bool askAhead, CQZGJob*& job);
    // The connection's user and the inode of its client's end, as the
    // kernel's table tells them; no lock. A look-up that found no
    // descriptor free for a socket of its own waits, up to a look-up's
    // answer bound, for the socket the server keeps while another thread
    // uses it. False when it cannot tell (the connection is then closed).
    bool Identify(Unfinished& connection, int client, sockaddr_in const& peer, socklen_t length);
    // Under the bounds' lock: counts the connection as its user's unfinished
    // request unless that user has `*count` of them already, the cap (false;
    // the caller closes it).
    bool Count(Unfinished const& connection, unsigned& count);
    // What one receive of a connection got: its bytes, and the receive's
    // errno where it failed.
    // TakeArrived sets `toJob` where the request was whole in the first
    // `taken` of the `got` bytes and its user's share counted it: its job
    // is made from them after the bounds' lock (JobOfArrived).
    struct Arrived {
        char bytes[16384];
        int error = 0;
        bool toJob = false;
        size_t taken = 0;
        size_t got = 0;
    };
    // The pool idle threads watch from; null while none does.
    CQZGThreadPool* PoolToUse() const;
    void StartWatchers();
    void StopWatchers();
    // One receive of `connection` with `flags` (no lock needed: the
    // connection is the caller's); what recv returned.
    ssize_t Receive(Unfinished const& connection, Arrived& arrived, int flags) const;
    // What Receive got (`got`), taken under the bounds' lock; its bytes in
    // `arrived` are wiped, but for a request whole in them that is to be
    // its job (`arrived.toJob`). True when the request stays unfinished;
    // false when it went to its job (in `job`, or to be made from `arrived`)
    // or was refused or ended (its bytes given up; the caller closes its
    // socket after the lock). No system call, and no allocation where the
    // request was whole in its first receive.
    bool TakeArrived(Unfinished& connection, HeldBytes& held, Arrived& arrived, ssize_t got,
                     CQZGJob*& job);
    // Null when `more` bytes on `connection` stay within its bounds; else
    // the text of the refusal.
    char const* OverByteBound(HeldBytes const& held, Unfinished const& connection,
                              size_t more) const;
    // The job of one whole request; it owns the connection from here.
    // Its request is the `count` bytes at `bytes` (the connection's own, or
    // a receive's that held it whole).
    CKWDAppJob* MakeJob(Unfinished& connection, char const* bytes, size_t count);
    // The job of the request TakeArrived left in `arrived` (toJob), made
    // without the bounds' lock; the receive's bytes are wiped, also where
    // the job cannot be made (it then throws, the thread given back to the
    // user's share).
    CKWDAppJob* JobOfArrived(Unfinished& connection, Arrived& arrived);
    // Queues the job of a whole request on the pool; closes `socket`, its
    // connection, when the pool refuses it. Never under the bounds' lock.
    void Dispatch(CQZGJob* job, int socket);
    // Makes the whole request's job (in `job`) when its user's share leaves
    // it a thread (true; the request's bytes given up); false when it must
    // wait. Under the bounds' lock; no system call.
    bool StartWhole(Unfinished& connection, HeldBytes& held, CQZGJob*& job);

    Settings m_settings;
    CQZGThreadPool* m_pPool;
    // Shared with the jobs, which may end after the server.
    std::shared_ptr<CKWDPoolShare> m_share;
    // Listen and Terminate hold m_socketLock: the listen of one thread never
    // meets the close of another. A watcher's accept holds no lock: it
    // counts itself in m_nAccepting and accepts only while m_bClosing is not
    // set; Terminate sets it and closes the listener once no accept is
    // counted (the listener is non-blocking, so that is soon).
    std::mutex m_socketLock;
    std::atomic<int> m_nAccepting{0};
    std::atomic<bool> m_bClosing{false};
    int m_nSocket = -1;
    std::atomic<bool> m_bInitialized{false};
    bool m_bListening = false;  // under m_socketLock
    int m_nListenError = 0;     // of the failed listen, under m_socketLock
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nRounds{0};
    std::atomic<size_t> m_nAccepted{0};
    std::atomic<size_t> m_nAcceptFailures{0};
    std::atomic<size_t> m_nOverCap{0};
    std::atomic<size_t> m_nTakenByPool{0};
    std::unique_ptr<Bounds> m_bounds;
    Watch m_watch{*this};
    // The pool whose idle threads watch the listener, while they do.
    CQZGThreadPool* m_pWatchedBy = nullptr;
    // Wakes the loop: a connection handed over, the last watcher gone, a
    // watcher's accept failed. -1 while the loop does not run.
    int m_nLoopWake = -1;
    std::atomic<bool> m_bWatchPaused{false};
    // Whether the loop's poll watches the listener: the first thread to
    // watch it then wakes the loop, which leaves it to the threads.
    std::atomic<bool> m_bLoopListens{false};
};
