#include "QZProviderEngine/QZSocketPeerProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "QZProviderEngine/QZAuthLog.h"

namespace {

constexpr char kUnit[] = "QZSocketPeerProcess";
constexpr char kClass[] = "QZSocketPeerProcess";

[[noreturn]] void NotFound(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessNotFound, kClass, -1, "Failed to identify the calling process (%s)",
                   reason.c_str());
}

// Each thread keeps its own table, and so its netlink socket, for the next
// look-ups.
thread_local CQZGOSOSocketTable t_table;

// The connection this thread serves, as the accept loop saw it (innermost
// AcceptedScope), or null.
thread_local QZSocketPeerProcess::Accepted const* t_accepted = nullptr;

QZSocketPeerProcess::Accepted const* AcceptedFor(int socket) {
    return t_accepted != nullptr && t_accepted->socket == socket ? t_accepted : nullptr;
}

// The descriptor number on which this thread last found each of a few
// processes holding a connection: where the next look-up reads first.
struct DescriptorHint {
    int pid = 0;
    int fd = -1;
};
constexpr size_t kHints = 8;
thread_local DescriptorHint t_hints[kHints];
thread_local size_t t_nextHint = 0;

int HintedDescriptor(int pid) {
    for (DescriptorHint const& hint : t_hints)
        if (hint.pid == pid)
            return hint.fd;
    return -1;
}

void RememberDescriptor(int pid, int fd) {
    for (DescriptorHint& hint : t_hints)
        if (hint.pid == pid) {
            hint.fd = fd;
            return;
        }
    t_hints[t_nextHint] = {pid, fd};
    t_nextHint = (t_nextHint + 1) % kHints;
}

// "socket:[<inode>]", the link text of a descriptor on the socket.
struct SocketLink {
    explicit SocketLink(uint64_t inode)
        : length(std::snprintf(text, sizeof text, "socket:[%llu]",
                               static_cast<unsigned long long>(inode))) {}
    // Whether the link `name` (relative to `dir`, or a path with AT_FDCWD)
    // names the socket now.
    bool At(int dir, char const* name) const {
        char target[64];
        ssize_t const got = ::readlinkat(dir, name, target, sizeof target);
        return got == length && std::memcmp(target, text, static_cast<size_t>(got)) == 0;
    }
    char text[64];
    int length;
};

bool IsNumber(char const* name) {
    return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

}  // namespace

namespace {

CQZGOSOSocketTable::Socket FindPeerSocket(int socket, QZSocketPeerProcess::Table table);

}  // namespace

uint64_t QZSocketPeerProcess::FindPeerSocketInode(int socket, Table table) {
    return FindPeerSocket(socket, table).inode;
}

QZSocketPeerProcess::AcceptedScope::AcceptedScope(Accepted const& accepted)
    : m_accepted(accepted), m_previous(t_accepted) {
    t_accepted = &m_accepted;
}

QZSocketPeerProcess::AcceptedScope::~AcceptedScope() {
    t_accepted = m_previous;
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
        client = t_table.FindPeer(socket, source);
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

}  // namespace

namespace {

// The descriptor numbers of /proc/<pid>/fd, in the kernel's (rising)
// order; false when the list cannot be read. The list is read with the
// directory system call into a buffer on the stack: a directory stream
// would allocate its buffer on every look-up.
bool DescriptorNumbers(int pid, int& dir, std::vector<int>& numbers) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
    dir = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir == -1)
        return false;  // gone, or not ours to see
    alignas(8) char buffer[8192];
    for (;;) {
        long const got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got < 0) {
            ::close(dir);
            dir = -1;
            return false;
        }
        if (got == 0)
            return true;
        for (long at = 0; at < got;) {
            dirent64 const* entry = reinterpret_cast<dirent64 const*>(buffer + at);
            if (entry->d_reclen == 0)
                break;
            at += entry->d_reclen;
            if (IsNumber(entry->d_name))
                numbers.push_back(std::atoi(entry->d_name));
        }
    }
}

// Calls `found` with each descriptor number of /proc/<pid>/fd that holds
// the socket inode, the highest number first: a client's connection is
// mostly among the descriptors it opened last, so a look-up that stops at
// the first match reads fewer links. `found` returns false to stop. False
// when the list cannot be read.
template <class F>
bool ForEachSocketDescriptor(int pid, uint64_t inode, F&& found) {
    int dir = -1;
    std::vector<int> numbers;
    numbers.reserve(64);
    if (!DescriptorNumbers(pid, dir, numbers))
        return false;
    SocketLink const wanted(inode);
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", *it);
        if (wanted.At(dir, name))
            if (!found(*it))
                break;
    }
    ::close(dir);
    return true;
}

[[noreturn]] void Unconfirmed(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessUnconfirmed, kClass, -1,
                   "The calling process is not confirmed (%s)", reason.c_str());
}

}  // namespace

bool QZSocketPeerProcess::ProcessHoldsSocket(int pid, uint64_t inode) {
    if (int const hinted = HintedDescriptor(pid); hinted >= 0) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/fd/%d", pid, hinted);
        if (SocketLink(inode).At(AT_FDCWD, path))
            return true;
    }
    bool holds = false;
    ForEachSocketDescriptor(pid, inode, [&](int fd) {
        holds = true;
        RememberDescriptor(pid, fd);
        return false;
    });
    return holds;
}

std::vector<QZSocketPeerProcess::HeldDescriptor> QZSocketPeerProcess::SocketDescriptors(
    int pid, uint64_t inode) {
    std::vector<HeldDescriptor> held;
    ForEachSocketDescriptor(pid, inode, [&](int fd) {
        long const flags = CQZGOSOProcess::GetDescriptorFlags(pid, fd);
        held.push_back({fd, flags >= 0 && (flags & O_CLOEXEC) != 0});
        return true;
    });
    // In rising order of the descriptor numbers, as the list gives them.
    std::reverse(held.begin(), held.end());
    return held;
}

std::vector<int> QZSocketPeerProcess::ProcessesHoldingSocket(uint64_t inode) {
    std::vector<int> holders;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), &::closedir);
    if (!proc)
        NotFound(StFormatMsg("/proc cannot be listed, errno %d", errno));
    while (dirent* entry = ::readdir(proc.get())) {
        if (!IsNumber(entry->d_name))
            continue;
        int const pid = std::atoi(entry->d_name);
        if (ProcessHoldsSocket(pid, inode))
            holders.push_back(pid);
    }
    return holders;
}

QZSocketPeerProcess::Peer QZSocketPeerProcess::IdentifyPeerProcess(int socket,
                                                                   MuscleString const& lockFile) {
    CQZGOSOSocketTable::Socket const client = FindPeerSocket(socket, Table::Any);
    uint64_t const inode = client.inode;
    int holder = -1;
    if (lockFile.Length() > 0) {
        try {
            // Only a file of the user whose socket it is can be the caller's.
            holder = CQZGOSOProcess::GetProcessPid(lockFile, client.uid);
        } catch (CQZGException const& e) {
            QZ_AUTH_TRACE(kClass, "No lock holder of [%s] (%s)", lockFile.Cstr(),
                          e.GetMessage().c_str());
        }
    }
    // An open-file-description lock names no process (-1), one of another
    // pid namespace names 0: neither is a holder here, and every process is
    // looked at. A holder that is known is the only process looked at.
    bool const known = holder > 0;
    if (!known) {
        std::vector<int> const holders = ProcessesHoldingSocket(inode);
        if (holders.size() != 1)
            NotFound(StFormatMsg("the connection's client socket is held by %zu processes",
                                 holders.size()));
        holder = holders.front();
    }
    // Pinned first, then seen to hold the socket: what is read about the
    // pid from here on is about the process that held it.
    std::unique_ptr<CQZGOSOProcessPin> pin;
    try {
        pin = std::make_unique<CQZGOSOProcessPin>(holder);
    } catch (CQZGException const&) {
    }
    if (!pin || !ProcessHoldsSocket(holder, inode) || !pin->Same())
        NotFound(known ? StFormatMsg("the lock file names process %d, which does not hold the "
                                     "connection's socket",
                                     holder)
                       : StFormatMsg("process %d, which held the connection's client socket, "
                                     "no longer does",
                                     holder));
    QZ_AUTH_TRACE(kClass,
                  known ? "The lock holder %d holds the connection's socket"
                        : "The connection's client socket is held by process %d",
                  holder);
    return Peer{std::move(*pin), inode};
}

int QZSocketPeerProcess::FindPeerProcess(int socket, MuscleString const& lockFile) {
    return IdentifyPeerProcess(socket, lockFile).Pid();
}

void QZSocketPeerProcess::ConfirmPeerProcess(Peer const& peer) {
    int const pid = peer.Pid();
    std::vector<HeldDescriptor> const held = SocketDescriptors(pid, peer.inode);
    // Read from the pinned process only if it is still there (its pid is
    // not given to another process while it exists).
    if (!peer.pin.Same())
        Unconfirmed(StFormatMsg("process %d has ended since it was identified", pid));
    if (held.empty())
        Unconfirmed(StFormatMsg("process %d no longer holds the connection's socket", pid));
    for (HeldDescriptor const& descriptor : held)
        if (!descriptor.closeOnExec)
            Unconfirmed(StFormatMsg(
                "process %d holds the connection's socket on descriptor %d, which is not "
                "close-on-exec: the socket may have come to it through an exec of another "
                "program",
                pid, descriptor.fd));
    QZ_AUTH_TRACE(kClass, "Process %d still holds the connection's socket, close-on-exec", pid);
}
