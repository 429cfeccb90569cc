#pragma once
// Which process is at the other end of a TCP connection that this host
// accepted, told by the kernel and not by anything the client says.
//
// The accepted socket's two ends name the client's end of the connection
// (client address and port, our address and port); the kernel's socket table
// gives that end's socket inode (sock_diag netlink, or the procfs TCP
// tables where netlink is not available), and the process is the one whose
// descriptor list in /proc holds "socket:[inode]". A lock file that the
// client keeps (the name a caller builds from the peer port) is a
// cross-check and a short cut: its lock holder is tried first and, when it
// holds the socket, only its descriptors are read; otherwise every process
// is scanned. No process, more than one, or a lock holder other than the
// one process found: QZPeerProcessNotFound. The lock file is only looked at
// (CQZGOSOProcess::GetProcessPid: read-only, non-blocking, no link followed,
// regular files only); a missing or unlocked lock file is no failure.
//
// Both ends must be in this process's network namespace, and the reader
// needs to see the other processes' descriptor lists (the daemon runs as
// root; a test sees its own user's processes). Static operations, safe on
// several threads at once; the only state is each thread's netlink socket,
// opened at its first look-up and kept for the next ones (closed when a
// query goes unanswered, and when the thread ends).

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "QZProviderEngine/CKWDAuthExceptionBase.h"

KWD_DECLARE_AUTH_EXCEPTION(QZPeerProcessNotFound);

class QZSocketPeerProcess {
public:
    // Where the client's end is looked up.
    enum class Table { Any, Netlink, Procfs };

    // The inode of the client's end of the connection on `socket`; Any asks
    // netlink and falls back to the procfs tables when netlink cannot be
    // asked. Failure: QZPeerProcessNotFound (not a TCP socket, no such end).
    static uint64_t FindPeerSocketInode(int socket, Table table = Table::Any);
    // Whether /proc/<pid>/fd holds the socket inode.
    static bool ProcessHoldsSocket(int pid, uint64_t inode);
    // Every process whose descriptors hold it, in /proc order.
    static std::vector<int> ProcessesHoldingSocket(uint64_t inode);
    // The process at the other end of `socket`, with `lockFile` (may be
    // empty) as cross-check, as described above.
    static int FindPeerProcess(int socket, MuscleString const& lockFile);
};
