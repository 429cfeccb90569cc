#include "QZCallerFacts/QZSocketPeerProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZCallerFacts/QZHeldDescriptors.h"
#include "QZCallerFacts/QZHolderCount.h"
#include "QZCallerFacts/QZHolderRoads.h"
#include "QZCallerFacts/QZUserLockFolders.h"

namespace {

constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZSocketPeerProcess";
constexpr char kClass[] = "QZSocketPeerProcess";

[[noreturn]] void NotFound(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessNotFound, kClass, -1, "Failed to identify the calling process (%s)",
                   reason.c_str());
}

// The connection this thread serves, as the accept loop saw it (innermost
// AcceptedScope), or null.
thread_local QZSocketPeerProcess::Accepted const* t_accepted = nullptr;

QZSocketPeerProcess::Accepted const* AcceptedFor(int socket) {
    return t_accepted != nullptr && t_accepted->socket == socket ? t_accepted : nullptr;
}

CQZGOSOSocketTable::Socket FindPeerSocket(int socket, QZSocketPeerProcess::Table table);

}  // namespace

uint64_t QZSocketPeerProcess::FindPeerSocketInode(int socket, Table table) {
    return FindPeerSocket(socket, table).inode;
}

QZSocketPeerProcess::AcceptedScope::AcceptedScope(Accepted const& accepted)
    : m_accepted(accepted), m_previous(t_accepted), m_served(QZCandidateNumbers::Published()) {
    t_accepted = &m_accepted;
}

QZSocketPeerProcess::Accepted const* QZSocketPeerProcess::Serving() {
    return t_accepted;
}

QZSocketPeerProcess::AcceptedScope::~AcceptedScope() {
    t_accepted = m_previous;
    // The connection is over: its number may be any other's now. What an
    // outer scope published stands again.
    QZCandidateNumbers::Publish(m_served);
}

int QZSocketPeerProcess::PeerPort(int socket) {
    if (Accepted const* accepted = AcceptedFor(socket);
        accepted != nullptr && accepted->peerPort >= 0)
        return accepted->peerPort;
    return CQZGOSOSocket::GetSocketPeerNumber(socket);
}

namespace {

CQZGOSOSocketTable::Socket FindPeerSocket(int socket, QZSocketPeerProcess::Table table) {
    using Table = QZSocketPeerProcess::Table;
    CQZGOSOSocketTable::Source const source =
        table == Table::Netlink  ? CQZGOSOSocketTable::Source::Netlink
        : table == Table::Procfs ? CQZGOSOSocketTable::Source::Procfs
                                 : CQZGOSOSocketTable::Source::Any;
    if (QZSocketPeerProcess::Accepted const* accepted = AcceptedFor(socket);
        accepted != nullptr && accepted->inode != 0 && table == QZSocketPeerProcess::Table::Any)
        return {accepted->inode, accepted->uid};
    CQZGOSOSocketTable::Socket client;
    try {
        // A table of this look-up's own: the accept loop has told the
        // connection's facts in the daemon, so a pool thread asks only
        // where it could not (its own descriptors short, for one), and what
        // that made it open is closed again at once, not kept for good on
        // every thread that asked once.
        CQZGOSOSocketTable table(CQZGOSOSocketTable::Answer::Queued);
        client = table.FindPeer(socket, source);
    } catch (SocketTableNotConnected const&) {
        NotFound(StFormatMsg("socket %d is no connected TCP socket", socket));
    } catch (SocketTableNoSuchSocket const&) {
        NotFound("the kernel knows no client end of the connection");
    } catch (SocketTableUnavailable const& e) {
        NotFound(e.GetMessage());
    }
    // A client end without an inode has no process that holds it.
    if (client.inode == 0)
        NotFound("the kernel knows no client end of the connection");
    return client;
}

[[noreturn]] void Unconfirmed(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessUnconfirmed, kClass, -1,
                   "The calling process is not confirmed (%s)", reason.c_str());
}

[[noreturn]] void TimedOut(size_t looked, uid_t uid) {
    KWD_AUTH_RAISE(QZPeerProcessSearchTimedOut, kClass, -1,
                   "339E The calling process was not found within the request's time-out: "
                   "the connection's lock file names no holder, and none of the %zu "
                   "processes of user [%u] looked at by then holds its socket",
                   looked, static_cast<unsigned>(uid));
}

}  // namespace

bool QZSocketPeerProcess::ProcessHoldsSocket(int pid, uint64_t inode) {
    // Asked of every process by the scan: through each one's own folder,
    // with no look at its threads.
    return QZHeldDescriptors::Find(pid, inode, false) >= 0;
}

std::vector<QZSocketPeerProcess::HeldDescriptor> QZSocketPeerProcess::SocketDescriptors(
    int pid, uint64_t inode, int known, int sharedBy) {
    return QZHeldDescriptors::Held(pid, inode, known, sharedBy);
}

char const* QZSocketPeerProcess::RoadName(HolderRoad road) {
    return QZHolderRoads::Name(road);
}

std::vector<int> QZSocketPeerProcess::ProcessesHoldingSocket(
    uint64_t inode, uid_t uid, Clock::time_point deadline, HolderSearch* search,
    std::optional<CQZGOSOProcessPin>* holderPin) {
    QZHolderRoads::Answer found = QZHolderRoads::Seek(inode, uid, deadline, search, holderPin);
    if (!found.failure.empty())
        NotFound(found.failure);
    if (found.late)
        TimedOut(found.looked, uid);
    return std::move(found.holders);
}

namespace {

// The holder that the lock file `lockFile` names (open as `fd` where it is
// not -1, else opened by its name), as GetProcessPid gives it for a file of
// `uid`'s, and in `pin` its pin; -1 when the file names none (missing,
// another user's, not locked, not a regular file). `lent`: a pin made
// already, lent to the holder it pins (CQZGOSOProcess::GetProcessPid).
int LockHolder(int fd, MuscleString const& lockFile, uid_t uid,
               std::optional<CQZGOSOProcessPin>& pin, CQZGOSOProcessPin const* lent) {
    try {
        // Only a file of the user whose socket it is can be the caller's.
        return fd != -1 ? CQZGOSOProcess::GetProcessPid(fd, lockFile, uid, &pin, lent)
                        : CQZGOSOProcess::GetProcessPid(lockFile, uid, &pin, lent);
    } catch (CQZGException const& e) {
        QZ_AUTH_TRACE(kClass, "No lock holder of [%s] (%s)", ShownField(lockFile.Cstr()).c_str(),
                      e.GetMessage().c_str());
    }
    return -1;
}

std::function<void(std::vector<int>&)>& WalkedForTest() {
    static std::function<void(std::vector<int>&)> change;
    return change;
}

std::function<void()>& ConfirmedForTest() {
    static std::function<void()> after;
    return after;
}

}  // namespace

void QZSocketPeerProcess::SetConfirmedForTest(std::function<void()> after) {
    ConfirmedForTest() = std::move(after);
}

void QZSocketPeerProcess::SetWalkedForTest(std::function<void(std::vector<int>&)> change) {
    WalkedForTest() = std::move(change);
}

void QZSocketPeerProcess::SetRecountForTest(std::function<void()> between) {
    QZHolderCount::SetRecountForTest(std::move(between));
}

namespace {

// The holder a caller lock file names, its pin made as its uids were read,
// and the name of the file that named it (whose text may hint at the
// descriptor, QZCandidateNumbers::Hint); a holder of -1 where none is named.
struct LockNamed {
    int holder = -1;
    std::optional<CQZGOSOProcessPin> pin;
    std::string named;
};

// Where a lock file of the connection's port is looked for, in this order:
// the name's sub-folder of the socket's user's own folder, where no one
// else can make one and a client makes its file where it can; that folder
// itself (a client of an earlier library, or one whose sub-folder could not
// be made); and the shared folder (a client of a still earlier library, one
// whose folder was not made yet, or one that found the name in its own
// folder taken by another of its requests).
enum class LockPlace { kSpreadFolder, kOwnFolder, kSharedFolder };
constexpr LockPlace kLockPlaces[] = {LockPlace::kSpreadFolder, LockPlace::kOwnFolder,
                                     LockPlace::kSharedFolder};

LockNamed NamedByTheLockFile(LockPlace place, MuscleString const& lockFile, uid_t uid,
                             CQZGOSOProcessPin const* lent) {
    LockNamed lock;
    if (lockFile.Length() == 0)
        return lock;
    if (place == LockPlace::kSharedFolder) {
        lock.holder = LockHolder(-1, lockFile, uid, lock.pin, lent);
        if (lock.holder > 0)
            lock.named = lockFile.Cstr();
        return lock;
    }
    // The own folder is reached through the daemon's folder it holds open,
    // never by its path (QZUserLockFolders::OpenLockFile).
    std::string_view const path(lockFile.Cstr());
    size_t const slash = path.rfind('/');
    if (slash == std::string_view::npos || !QZUserLockFolders::InLockFolder(path.substr(0, slash)))
        return lock;
    bool const spread = place == LockPlace::kSpreadFolder;
    int const fd = QZUserLockFolders::OpenLockFile(uid, path.substr(slash + 1), spread);
    auto const at = [&] {
        return spread ? CQZGOSOUserLockFolder::SpreadPlace(path, uid)
                      : CQZGOSOUserLockFolder::SecondPlace(path, uid);
    };
    if (fd == -1) {
        int const error = errno;
        QZ_AUTH_TRACE(kClass, "No lock holder of [%s] (errno %d)", ShownField(at()).c_str(), error);
        return lock;
    }
    std::string own = at();
    lock.holder = LockHolder(fd, MuscleString(own.c_str()), uid, lock.pin, lent);
    ::close(fd);
    if (lock.holder > 0)
        lock.named = std::move(own);
    return lock;
}

// Whether the holder search found its holders by a walk (not a count).
bool FoundByAWalk(QZSocketPeerProcess::HolderSearch const& search) {
    return search.road != QZSocketPeerProcess::HolderRoad::kConnectorAlone &&
           search.road != QZSocketPeerProcess::HolderRoad::kRememberedAlone;
}

// The one holder of the socket by the holder search, where no lock file
// names it; `search` and `countedPin` are told what the search tells.
int TheOneSought(int socket, uint64_t inode, uid_t uid, QZSocketPeerProcess::HolderSearch& search,
                 std::optional<CQZGOSOProcessPin>& countedPin) {
    QZSocketPeerProcess::Accepted const* const accepted = AcceptedFor(socket);
    std::vector<int> holders = QZSocketPeerProcess::ProcessesHoldingSocket(
        inode, uid,
        accepted != nullptr ? accepted->deadline : QZSocketPeerProcess::Clock::time_point{},
        &search, &countedPin);
    if (WalkedForTest() && FoundByAWalk(search))
        WalkedForTest()(holders);
    if (holders.size() != 1)
        NotFound(
            StFormatMsg("the connection's client socket is held by %zu processes whose "
                        "real and effective uid is its user's [%u]",
                        holders.size(), static_cast<unsigned>(uid)));
    return holders.front();
}

// The holder pinned: by `made` where it is the holder's (a lock holder's
// pin made as its uids were read, a counted holder's the one its count was
// made through), else anew; null where it cannot be pinned.
std::unique_ptr<CQZGOSOProcessPin> Pinned(int holder, std::optional<CQZGOSOProcessPin>& made) {
    try {
        if (made && made->Pid() == holder)
            return std::make_unique<CQZGOSOProcessPin>(std::move(*made));
        return std::make_unique<CQZGOSOProcessPin>(holder, CQZGOSOProcessPin::SameAskedLater::Yes);
    } catch (CQZGException const&) {
    }
    return nullptr;
}

// A holder a walk found, pinned now, tied to the one the walk saw and
// counted alone (QZHolderCount::NotTiedToTheWalk); QZPeerProcessNotFound
// where it is not.
void TieToTheWalk(CQZGOSOProcessPin const& pin, uint64_t inode, uid_t uid,
                  QZSocketPeerProcess::HolderSearch const& search) {
    QZHolderCount::WalkedStart const walked{search.starts.empty() ? 0 : search.starts.front(),
                                            search.startsInTicks};
    if (std::string const why = QZHolderCount::NotTiedToTheWalk(pin, inode, uid, walked);
        !why.empty())
        NotFound(why);
}

// What the identification looks at a process for: the socket, its user,
// whether a lock file named the holder, and the holder search's answer;
// `readBy` is told how the descriptors were read.
struct Look {
    uint64_t inode;
    uid_t uid;
    bool known;
    QZSocketPeerProcess::HolderSearch const& search;
    int readBy = 0;
};

// The descriptor by which `process` holds the socket, -1 where it does not
// or has ended. Pinned first (by `made` where it is its pin, else anew, into
// `pin`), then seen to hold the socket: what is read about the pid from
// here on is about the process that held it. The pin's Same(), after the
// look at the socket, also tells of a process that had already ended when
// it was pinned.
int HeldBy(Look& look, int process, std::optional<CQZGOSOProcessPin>& made,
           std::string const& named, std::unique_ptr<CQZGOSOProcessPin>& pin) {
    pin = Pinned(process, made);
    if (pin && !look.known && FoundByAWalk(look.search))
        TieToTheWalk(*pin, look.inode, look.uid, look.search);
    int const found =
        pin ? QZHeldDescriptors::Find(process, look.inode, true, &look.readBy, pin->Pidfd(),
                                      named.empty() ? nullptr : named.c_str())
            : -1;
    return found >= 0 && pin->Same() ? found : -1;
}

// The holder of the name at one place may be another of the user's
// requests from the same port number, whose connection ended before its
// file went, while this connection's client, finding the name taken, locked
// it at a later place (kLockPlaces): the holder of a later place, where it
// holds the socket, is the one (`holder` and `pin` told so); -1 where none
// does.
int HeldByALaterPlacesHolder(Look& look, size_t named, MuscleString const& lockFile,
                             CQZGOSOProcessPin const* lent, int& holder,
                             std::unique_ptr<CQZGOSOProcessPin>& pin) {
    for (size_t next = named + 1; next < std::size(kLockPlaces); ++next) {
        LockNamed later = NamedByTheLockFile(kLockPlaces[next], lockFile, look.uid, lent);
        if (later.holder <= 0 || later.holder == holder)
            continue;
        std::unique_ptr<CQZGOSOProcessPin> laterPin;
        int const descriptor = HeldBy(look, later.holder, later.pin, later.named, laterPin);
        if (descriptor >= 0) {
            holder = later.holder;
            pin = std::move(laterPin);
            return descriptor;
        }
    }
    return -1;
}

[[noreturn]] void NoLongerHeld(bool lockNamed, int holder) {
    NotFound(lockNamed ? StFormatMsg("the lock file names process %d, which does not hold the "
                                     "connection's socket",
                                     holder)
                       : StFormatMsg("process %d, which held the connection's client socket, "
                                     "no longer does",
                                     holder));
}

}  // namespace

QZSocketPeerProcess::Peer QZSocketPeerProcess::IdentifyPeerProcess(int socket,
                                                                   MuscleString const& lockFile) {
    CQZGOSOSocketTable::Socket const client = FindPeerSocket(socket, Table::Any);
    uint64_t const inode = client.inode;
    QZUserLockFolders::Ensure(client.uid);
    // A lock holder the pool thread pinned already, as the connector of the
    // connection it serves (QZConnectorCode), is pinned by that pin.
    CQZGOSOProcessPin const* const lent = QZConnectorCode::Lendable(socket);
    LockNamed lock;
    size_t named = 0;
    for (; named < std::size(kLockPlaces); ++named) {
        lock = NamedByTheLockFile(kLockPlaces[named], lockFile, client.uid, lent);
        if (lock.holder > 0)
            break;
    }
    // An open-file-description lock names no process (-1), one of another
    // pid namespace names 0: neither is a holder here, and every process is
    // looked at. A holder that is known is the only process looked at.
    bool const known = lock.holder > 0;
    std::optional<CQZGOSOProcessPin> countedPin;
    HolderSearch search;
    int holder = known ? lock.holder : TheOneSought(socket, inode, client.uid, search, countedPin);
    Look look{inode, client.uid, known, search};
    std::unique_ptr<CQZGOSOProcessPin> pin;
    int descriptor = HeldBy(look, holder, known ? lock.pin : countedPin, lock.named, pin);
    if (descriptor < 0 && known)
        descriptor = HeldByALaterPlacesHolder(look, named, lockFile, lent, holder, pin);
    if (descriptor < 0)
        NoLongerHeld(known, holder);
    QZCandidateNumbers::Identified(holder, descriptor, client.uid);
    QZ_AUTH_TRACE(kClass,
                  known ? "The lock holder %d holds the connection's socket"
                        : "The connection's client socket is held by process %d",
                  holder);
    return Peer{std::move(*pin), inode, descriptor, look.readBy};
}

int QZSocketPeerProcess::FindPeerProcess(int socket, MuscleString const& lockFile) {
    return IdentifyPeerProcess(socket, lockFile).Pid();
}

namespace {

// The daemon's user namespace, read at the first look and kept: a process
// that runs more than one thread cannot enter another user namespace (the
// kernel refuses setns and unshare of one to it), and the daemon looks from
// its pool's threads only, which run from before its first request to its
// end. A look that fails keeps nothing: the next one reads again.
CQZGOSOProcess::UserNamespace const& DaemonUserNamespace() {
    static CQZGOSOProcess::UserNamespace const own = CQZGOSOProcess::OwnUserNamespace();
    return own;
}

// Whether `inode` (0: not known) is the inode number of the daemon's user
// namespace; false where that cannot be read.
bool IsDaemonUserNamespace(uint64_t inode) {
    try {
        return inode != 0 && inode == DaemonUserNamespace().inode;
    } catch (CQZGException const&) {
        return false;
    }
}

}  // namespace

std::string QZSocketPeerProcess::ForeignUserNamespace(int pid) {
    try {
        if (CQZGOSOProcess::InUserNamespace(pid, DaemonUserNamespace()))
            return std::string();
        if (!CQZGOSOProcess::InRootMadeUserNamespace(pid))
            return StFormatMsg(
                "process %d is in a user namespace other than the daemon's, where a "
                "process may set the image and command line the kernel shows of it (a user "
                "other than root made it or one above it)",
                pid);
        if (CQZGOSOProcess::MayActAsRootInItsUserNamespace(pid))
            return StFormatMsg(
                "process %d is in a user namespace other than the daemon's, where a "
                "process may set the image and command line the kernel shows of it (root made "
                "it, but the process holds capabilities there or is its root)",
                pid);
        QZ_AUTH_TRACE(kClass,
                      "Process %d is in a user namespace that root made, holding no capability "
                      "there and not its root",
                      pid);
        return std::string();
    } catch (CQZGException const& e) {
        return StFormatMsg("the user namespace of process %d cannot be read (%s)", pid,
                           e.GetMessage().c_str());
    }
}

namespace {

// The descriptors of the pinned process on the socket, each with its
// close-on-exec flag: by the kernel's walk of its table where it ends whole
// (QZCallerWalks::SocketHolders, anchored at the descriptor the
// identification found), else compared one by one (SocketDescriptors).
// `end` is told what the walk read of the process at its end, for a walk
// taken (left empty otherwise).
std::vector<QZSocketPeerProcess::HeldDescriptor> HoldersNow(
    QZSocketPeerProcess::Peer const& peer, std::optional<QZCallerWalks::HeldEnd>& end) {
    std::string why;
    QZCallerWalks::HeldEnd walkedEnd;
    if (auto const walked = QZCallerWalks::SocketHolders(
            peer.pin.Pidfd(), peer.pin.Pid(), peer.inode, peer.descriptor, &why, &walkedEnd)) {
        std::vector<QZSocketPeerProcess::HeldDescriptor> held;
        for (QZCallerWalks::Holder const& holder : *walked)
            held.push_back({holder.fd, holder.closeOnExec});
        end = walkedEnd;
        return held;
    }
    QZ_AUTH_TRACE(kClass,
                  "No walk of the descriptors of process %d by the kernel (%s): each is "
                  "compared with the socket",
                  peer.Pid(), why.c_str());
    return QZSocketPeerProcess::SocketDescriptors(peer.Pid(), peer.inode, peer.descriptor,
                                                  peer.readBy);
}

// QZPeerProcessUnconfirmed unless the pinned process is in the daemon's
// user namespace, is still the pid's, and holds the socket on the
// descriptors `held`, each close-on-exec; `end` what the kernel's walk of
// its table read at its end, where it was taken.
void ConfirmHeld(QZSocketPeerProcess::Peer const& peer,
                 std::vector<QZSocketPeerProcess::HeldDescriptor> const& held,
                 std::optional<QZCallerWalks::HeldEnd> const& end) {
    int const pid = peer.Pid();
    // Its user namespace, after every other fact of the process: one that is
    // in the daemon's user namespace now was in it when they were read (no
    // process returns to an ancestor namespace). The walk's end tells it of
    // the pinned process where the walk was taken and the kernel keeps it in
    // a field the walk knows; any other namespace, or none told, is judged
    // by its ns/user link as ForeignUserNamespace reads it (before the look
    // below that tells the pid is still the pinned process's).
    if (!end || !IsDaemonUserNamespace(end->userNamespace))
        if (std::string const foreign = QZSocketPeerProcess::ForeignUserNamespace(pid);
            !foreign.empty())
            Unconfirmed(foreign);
    // Read from the pinned process only if it is still there (its pid is
    // not given to another process while it exists).
    if (!peer.pin.Same())
        Unconfirmed(StFormatMsg("process %d has ended since it was identified", pid));
    if (ConfirmedForTest())
        ConfirmedForTest()();
    if (held.empty())
        Unconfirmed(StFormatMsg("process %d no longer holds the connection's socket", pid));
    for (QZSocketPeerProcess::HeldDescriptor const& descriptor : held)
        if (!descriptor.closeOnExec)
            Unconfirmed(StFormatMsg(
                "process %d holds the connection's socket on descriptor %d, which is not "
                "close-on-exec: the socket may have come to it through an exec of another "
                "program",
                pid, descriptor.fd));
}

// Tells `tracer`, `seccompMode` and `everyThread` (each when not null) as
// QZSocketPeerProcess::ConfirmPeerProcess describes, from the walk's `end`
// where it was taken, else from the status of `pid`.
void TellTracerAndSeccomp(int pid, std::optional<QZCallerWalks::HeldEnd> const& end, int* tracer,
                          int* seccompMode, bool* everyThread) {
    if (everyThread != nullptr)
        *everyThread = tracer != nullptr && end && end->threadsTold;
    if (seccompMode != nullptr)
        *seccompMode = end ? end->seccompMode : -1;
    if (tracer == nullptr)
        return;
    // Without the walk's end both facts come from one read of the status.
    if (!end && seccompMode != nullptr) {
        std::tie(*tracer, *seccompMode) = CQZGOSOProcess::GetTracerPidAndSeccompMode(pid);
        return;
    }
    // The first thread's as the walk read it last; where it read every
    // thread's, a tracer of another.
    if (end && end->traced)
        *tracer = end->tracer > 0 ? end->tracer : -1;
    else if (end && everyThread != nullptr && end->threadsTold && end->threadTraced)
        *tracer = end->threadTracer > 0 ? end->threadTracer : -1;
    else if (end)
        *tracer = 0;
    else
        *tracer = CQZGOSOProcess::GetTracerPid(pid);
}

}  // namespace

void QZSocketPeerProcess::ConfirmPeerProcess(Peer const& peer, int* tracer, int* seccompMode,
                                             std::optional<QZCallerWalks::Lineage>* lineage,
                                             bool* everyThread) {
    std::optional<QZCallerWalks::HeldEnd> end;
    std::vector<HeldDescriptor> const held = HoldersNow(peer, end);
    if (lineage != nullptr)
        *lineage = end ? end->lineage : std::nullopt;
    // Without the walk's end the status file is read by pid: before the look
    // that tells the pid still names the pinned process, so that what it
    // tells is that process's. A failed read counts once that look has
    // passed (a process that ended is told as ended).
    std::exception_ptr unread;
    try {
        TellTracerAndSeccomp(peer.Pid(), end, tracer, seccompMode, everyThread);
    } catch (...) {
        unread = std::current_exception();
    }
    ConfirmHeld(peer, held, end);
    if (unread)
        std::rethrow_exception(unread);
    QZ_AUTH_TRACE(kClass, "Process %d still holds the connection's socket, close-on-exec",
                  peer.Pid());
}
