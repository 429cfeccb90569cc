#pragma once
// Which process is at the other end of a TCP connection that this host
// accepted, told by the kernel and not by anything the client says.
//
// The accepted socket's two ends name the client's end of the connection
// (client address and port, our address and port); the kernel's socket table
// gives that end's socket inode (sock_diag netlink, or the procfs TCP
// tables where netlink is not available), and the process is the one whose
// descriptor list in /proc holds "socket:[inode]". A lock file that the
// client keeps (the name a caller builds from the peer port) is a short cut:
// when it names a holder (CQZGOSOProcess::GetProcessPid: a regular file of
// one of the holder's uids, read-only, non-blocking, no link followed), only
// that holder's descriptors are read, and a holder that does not hold the
// socket refuses the connection. The name is asked in that user's own
// folder first, in the sub-folder its clients spread their files to
// (CQZGOSOUserLockFolder::SpreadPlace), then in that folder itself
// (SecondPlace), then at the name in the shared folder (a name another
// user took there is no holder of the socket's user); a holder named at
// one place that does not hold the socket leaves the later places to be
// asked. The look-up also has that user's folder made
// (QZUserLockFolders::Ensure) for its clients to come. Only when neither names a holder (no lock
// file, not locked, not the holder's, no process of this pid namespace) are the processes searched
// (ProcessesHoldingSocket), and only those whose real and effective uids are both the uid the
// kernel's socket table gives the client's end: first the process the kernel's record of connects
// names as the one that connected the socket (QZConnectHints), the holder only where the kernel's
// count of its table and of the socket's references says it is the one holder
// (QZCallerWalks::CountHolders), as for the few processes the search remembers, looked at next;
// then, where the kernel gives it, by one walk of the host's processes
// (QZCallerWalks::TasksHoldingSocket) that passes over every process of another user inside the
// kernel, else by the list of that uid's processes that the process events keep (QZProcessEvents::
// ProcessesOfUid, where it can be trusted), else by a scan of /proc (each
// process's status file, read now), so that what another user plants at the
// lock names or holds in its processes sets no cost of the socket's user's
// beyond the walk's step over each process (a set-uid program that user
// runs keeps that user's real uid); only the scan costs what every process
// of the host costs. A caller that changed its uids after it made its socket
// is not found that way. No process, more than one: QZPeerProcessNotFound.
// A search still going at the request's deadline (AcceptedScope), a walk
// not begun by then, is given up: QZPeerProcessSearchTimedOut, "339E The
// calling process was not found within the request's time-out ...".
//
// The process found is pinned (CQZGOSOProcessPin) before anything is read
// about it; one the kernel's count found is pinned by the pidfd the count
// was made through, so that the pid counted and the process pinned are one.
// One a walk found is pinned after it and taken only where its start is the
// one the walk read of the process it saw (HolderSearch::starts), and, where
// the kernel counts (QZCallerWalks::CanCount), where the count through the
// pin places every reference of the socket's open file in its table
// (QZCallerWalks::Counted::OneHolder), counted again once after a pause
// before a refusal, for references that come and go: a reference left over
// (a ring's registered file, a message in flight, a table the walk did not
// see) is QZPeerProcessNotFound, "a reference no descriptor table shows".
// Where the numbers this
// and the other threads remember (the order QZCandidateNumbers hands the search, and nothing else)
// name no descriptor of the socket, the kernel's walk of the pinned process's files
// (QZCallerWalks::Sockets) names those on sockets before the folder is
// listed; what it names is read by its link as any other number.
// Once its facts have been read, ConfirmPeerProcess checks that the same
// process still holds the socket and that every descriptor it holds it on
// is close-on-exec (the project's clients open it so), by the kernel's walk
// of its table anchored at the descriptor the identification found
// (QZCallerWalks::SocketHolders: one pass inside the kernel) where that
// walk ends whole, else by SocketDescriptors (a comparison by the kernel a
// slot), and that it is in the daemon's user namespace (told by the walk's
// end where it is taken): an exec
// closes such a descriptor, so a process that holds one has run no other
// image since it came by the socket. A socket inherited through an exec
// (lock taken by a child that then runs another program), or parked in
// flight while an inheriting process is looked at, fails here.
//
// Both ends must be in this process's network namespace, and the reader
// needs to see the other processes' descriptor lists (the daemon runs as
// root; a test sees its own user's processes). Static operations, safe on
// several threads at once; the only state besides the daemon's own user
// namespace (ForeignUserNamespace) is each thread's own: the socket
// descriptor numbers it last saw in a few processes, and the AcceptedScope
// it serves. A look-up that the accept loop's facts do not answer asks the
// kernel's table over a netlink socket of its own, closed when it ends: no
// thread keeps a descriptor for good that a shortage once made it open.
//
// Its parts, each in a unit of its own beneath it: which descriptors of a
// process hold the socket (QZHeldDescriptors), which road of the holder
// search finds the holders (QZHolderRoads), and what the kernel's count
// of a holder's table and of the socket's references decides of it, at a
// process counted and at the pinned process a walk found (QZHolderCount).
// This class keeps the look-up of the client's end, the lock files, the
// pins, the confirmation and every raise of its failures.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/CKWDAuthExceptionBase.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZHeldDescriptors.h"
#include "QZCallerFacts/QZHolderRoads.h"

KWD_DECLARE_AUTH_EXCEPTION(QZPeerProcessNotFound);
KWD_DECLARE_AUTH_EXCEPTION(QZPeerProcessUnconfirmed);
KWD_DECLARE_AUTH_EXCEPTION(QZPeerProcessSearchTimedOut);

class QZSocketPeerProcess {
public:
    // Where the client's end is looked up.
    enum class Table { Any, Netlink, Procfs };

    // The inode of the client's end of the connection on `socket`; Any asks
    // netlink and falls back to the procfs tables when netlink cannot be
    // asked. Failure: QZPeerProcessNotFound (not a TCP socket, no such end).
    static uint64_t FindPeerSocketInode(int socket, Table table = Table::Any);
    // Whether /proc/<pid>/fd holds the socket inode. The numbers this thread
    // last saw for the process are read first: the one on which it last
    // found a connection's socket, then the others that held a socket then
    // (a client that opens a connection per request mostly gets one of
    // them again, also one whose threads each hold a connection); the list
    // is read only when none of them names the socket. A number on which
    // another thread found the connection it is serving now (until its
    // AcceptedScope ends) is read last. IdentifyPeerProcess, in the one
    // process it takes for the caller, first reads the number on which any
    // thread's link read last saw the socket, then those on which any
    // thread's identifications last found a connection of that process.
    // The answer is always a link read now: the remembered, served, seen
    // and found numbers (QZCandidateNumbers) only order the reads.
    static bool ProcessHoldsSocket(int pid, uint64_t inode);
    // The process's descriptors on the socket inode, in rising order, each
    // with whether it is close-on-exec (a descriptor whose flags cannot be
    // read counts as not). One descriptor's link is read to name the socket
    // (`known` when it does, else the first found from the highest number
    // down); the kernel then compares every other descriptor with it as an
    // open file (kcmp), and the link is read again after: a socket has one
    // open file, shared by every descriptor on it. Where the kernel does not
    // compare, or that descriptor no longer names the socket, the links are
    // read instead. `sharedBy` (0: none), a thread of `pid` (or `pid`) through
    // whose descriptor folder an earlier look of the same request read the
    // process's table and found it shared at its end (Peer::readBy): read
    // through that folder, compared with the process's table only at the end.
    using HeldDescriptor = QZHeldDescriptors::HeldDescriptor;
    static std::vector<HeldDescriptor> SocketDescriptors(int pid, uint64_t inode, int known = -1,
                                                         int sharedBy = 0);
    using Clock = std::chrono::steady_clock;
    // The road a holder search took, how many processes it examined one by
    // one, and the starts of the holders a walk found (QZHolderRoads).
    using HolderRoad = QZHolderRoads::Road;
    using HolderSearch = QZHolderRoads::Report;
    static char const* RoadName(HolderRoad road);
    // Every process whose real and effective uids are `uid` and whose
    // descriptors hold it (in the kernel's order of its processes, by pid
    // on the events' list, or in /proc's). Where the kernel gives its
    // walks, the processes the search remembers as callers of `uid`
    // (QZCandidateNumbers::Processes, at most four of them, in that order,
    // their own uids read again by the kernel) are counted first
    // (QZCallerWalks::CountHolders): the first of the user's that holds
    // the socket ends the search as its one holder where its table holds
    // every reference of the socket's open file and is its own
    // (kRememberedAlone); where any reference is elsewhere, or it shares
    // its table with another process, every process is walked as without
    // it. That walk, where the daemon follows the process events and its
    // pid namespace is the initial one, is handed the list of `uid`'s
    // processes the events keep and those whose uids they do not know
    // (QZProcessEvents::ProcessesForWalk, QZCallerWalks::TasksHoldingAmong:
    // kListedWalk), each process's credentials read in the kernel deciding,
    // so that it meets no task of another user; else it is the kernel's
    // walk of every task (kTaskWalk).
    // Past `deadline` (the epoch: none) no walk is begun and no further
    // process is looked at: QZPeerProcessSearchTimedOut.
    // `search` (when not null) is told how the search went. `holderPin`
    // (when not null), where the count at a process ended the search, is
    // told the pin that count was made through (its pidfd the one counted),
    // else emptied: the caller pins the holder with it, so that the process
    // counted is the process pinned.
    static std::vector<int> ProcessesHoldingSocket(
        uint64_t inode, uid_t uid, Clock::time_point deadline = {}, HolderSearch* search = nullptr,
        std::optional<CQZGOSOProcessPin>* holderPin = nullptr);
    // Test hook, set while no identification runs: `change` (empty: none)
    // is handed the holders a walk found (not a count), before the one
    // holder is pinned and tied to the process the walk saw, and may change
    // them (as a pid that has come to name another process by then).
    static void SetWalkedForTest(std::function<void(std::vector<int>&)> change);
    // Test hook, set while no identification runs: `between` (empty: none)
    // runs between a count of a walk's holder that did not place every
    // reference and the count made again.
    static void SetRecountForTest(std::function<void()> between);
    // Test hook, set while no confirmation runs: `after` (empty: none) runs
    // in ConfirmPeerProcess right after its look that tells the pid still
    // names the pinned process (as the process ending there).
    static void SetConfirmedForTest(std::function<void()> after);

    // What the accept loop learnt of a connection before a pool thread took
    // it: the client's port (host order) from accept, and the inode and uid
    // of the client's end from the kernel's socket table. The ends of an
    // open connection and the client end's inode and uid never change, so
    // while an AcceptedScope lives, the look-ups of this thread for that
    // socket (FindPeerSocketInode with Table::Any, IdentifyPeerProcess,
    // PeerPort) take them from it instead of asking the kernel again. A
    // scope is seen only by the thread that made it; the socket must stay
    // open for as long as it lives (its number names no other connection).
    struct Accepted {
        int socket = -1;
        int peerPort = -1;
        uint64_t inode = 0;  // 0: not known, asked of the kernel
        uid_t uid = 0;
        // When the request's time is up (its time-out counted from the
        // accept); the epoch: no deadline.
        std::chrono::steady_clock::time_point deadline{};
    };
    class AcceptedScope {
    public:
        explicit AcceptedScope(Accepted const& accepted);
        ~AcceptedScope();
        AcceptedScope(AcceptedScope const&) = delete;
        AcceptedScope& operator=(AcceptedScope const&) = delete;

    private:
        Accepted m_accepted;
        Accepted const* m_previous;
        // What this thread published as served before the scope, put back
        // when it ends.
        uint64_t m_served;
    };
    // The connection this thread serves now (its innermost AcceptedScope),
    // null outside one.
    static Accepted const* Serving();
    // The client's port of the connection on `socket` (host order): the
    // accepted one's, else the socket's peer name. Failure: as
    // CQZGOSOSocket::GetSocketPeerNumber.
    static int PeerPort(int socket);

    // The client process of a connection, pinned, and its client socket.
    struct Peer {
        CQZGOSOProcessPin pin;
        uint64_t inode = 0;
        int descriptor = -1;  // where the identification found the socket
        // The thread (or the process) through whose descriptor folder the
        // identification found it; 0: none.
        int readBy = 0;
        int Pid() const { return pin.Pid(); }
    };
    // The process at the other end of `socket`, with `lockFile` (may be
    // empty) as short cut, as described above.
    static Peer IdentifyPeerProcess(int socket, MuscleString const& lockFile);
    static int FindPeerProcess(int socket, MuscleString const& lockFile);
    // QZPeerProcessUnconfirmed, naming the reason, unless the pinned process
    // is in the daemon's user namespace (ForeignUserNamespace), is still the
    // pid's and holds the socket on close-on-exec descriptors only. Called
    // once every other fact of the process has been read. Its namespace is
    // read after the look at the socket: the kernel's walk of its table
    // tells it at the walk's end where that walk is taken (the daemon's own:
    // no more is read), else, and for any other namespace, its ns/user link
    // is read as ForeignUserNamespace reads it. `tracer` (when not
    // null) is told whether it is traced now, as the last fact read: the
    // kernel's walk of its table tells it at the walk's end where that walk
    // is taken, else its status file is read after the look at the socket
    // and before the look that tells the pid still names the pinned process
    // (CQZGOSOProcess::GetTracerPid, whose failure is raised once that look
    // has passed). Told: 0 for
    // none, the tracer's pid, -1 for a tracer that has no pid in the
    // daemon's pid namespace. `seccompMode` (when not null) is told the
    // seccomp mode that walk read at its end; without the walk, read with
    // the tracer from the one status read (given `tracer` too), else -1.
    // `lineage` (when not null) is told the process's parent as that walk
    // read it at its end (QZCallerWalks::Lineage); left empty without the
    // walk, or where the kernel keeps what it reads in no field known.
    // `everyThread` (when not null) is told whether `tracer` tells the
    // tracer of any thread of the process: where that walk also read every
    // thread's tracer (QZCallerWalks::HeldEnd::threadsTold), `tracer` is the
    // first thread's, else the first traced thread's; otherwise it is the
    // first thread's alone, and the others' are the caller's to read.
    static void ConfirmPeerProcess(Peer const& peer, int* tracer = nullptr,
                                   int* seccompMode = nullptr,
                                   std::optional<QZCallerWalks::Lineage>* lineage = nullptr,
                                   bool* everyThread = nullptr);
    // Empty when process `pid` is in the daemon's user namespace
    // (CQZGOSOProcess::InUserNamespace; the daemon's own is read at the
    // first look and kept, since a process that runs more than one thread
    // cannot enter another), or in one below it that only
    // root made (InRootMadeUserNamespace, as a service manager makes one for
    // a service) while the process holds no capability there and is not its
    // root (MayActAsRootInItsUserNamespace); else why not, also when its
    // namespace cannot be read. What any other process of another user
    // namespace shows of its image and command line is its own to set
    // (prctl PR_SET_MM with the capabilities it holds there, or held when
    // its namespace was made by a user): it is no fact.
    static std::string ForeignUserNamespace(int pid);
};
