#include "QZProviderEngine/QZSocketPeerProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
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

bool IsNumber(char const* name) {
    return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

}  // namespace

uint64_t QZSocketPeerProcess::FindPeerSocketInode(int socket, Table table) {
    CQZGOSOSocketTable::Source const source =
        table == Table::Netlink  ? CQZGOSOSocketTable::Source::Netlink
        : table == Table::Procfs ? CQZGOSOSocketTable::Source::Procfs
                                 : CQZGOSOSocketTable::Source::Any;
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
    return client.inode;
}

bool QZSocketPeerProcess::ProcessHoldsSocket(int pid, uint64_t inode) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", pid);
    std::unique_ptr<DIR, int (*)(DIR*)> fds(::opendir(path), &::closedir);
    if (!fds)
        return false;  // gone, or not ours to see
    char wanted[64];
    int const wantedLength = std::snprintf(wanted, sizeof wanted, "socket:[%llu]",
                                           static_cast<unsigned long long>(inode));
    int const dir = ::dirfd(fds.get());
    while (dirent* entry = ::readdir(fds.get())) {
        if (!IsNumber(entry->d_name))
            continue;
        char target[64];
        ssize_t const length = ::readlinkat(dir, entry->d_name, target, sizeof target);
        if (length == wantedLength && std::memcmp(target, wanted, static_cast<size_t>(length)) == 0)
            return true;
    }
    return false;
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

int QZSocketPeerProcess::FindPeerProcess(int socket, MuscleString const& lockFile) {
    uint64_t const inode = FindPeerSocketInode(socket);
    int holder = -1;
    if (lockFile.Length() > 0) {
        try {
            holder = CQZGOSOProcess::GetProcessPid(lockFile);
        } catch (CQZGException const& e) {
            QZ_AUTH_TRACE(kClass, "No lock holder of [%s] (%s)", lockFile.Cstr(),
                          e.GetMessage().c_str());
        }
        // An open-file-description lock names no process (-1), one of
        // another pid namespace names 0: neither is a holder here.
        if (holder > 0 && ProcessHoldsSocket(holder, inode)) {
            QZ_AUTH_TRACE(kClass, "The lock holder %d holds the connection's socket", holder);
            return holder;
        }
    }
    std::vector<int> const holders = ProcessesHoldingSocket(inode);
    if (holders.size() != 1)
        NotFound(
            StFormatMsg("the connection's client socket is held by %zu processes", holders.size()));
    if (holder > 0 && holder != holders.front())
        NotFound(StFormatMsg("the lock file names process %d, the connection belongs to process %d",
                             holder, holders.front()));
    QZ_AUTH_TRACE(kClass, "The connection's client socket is held by process %d", holders.front());
    return holders.front();
}
