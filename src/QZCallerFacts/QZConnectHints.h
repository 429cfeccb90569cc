#pragma once
// The kernel's record of which process connected each socket to the
// daemon's port (kernel/QZConnectHints.bpf.c, a tracing program at the
// tracepoint of a socket's change of state): the process whose thread
// began the socket's connect, kept by the socket's inode while the socket
// is in its connection. It is a hint and nothing else: it names where the
// holder search looks first (QZSocketPeerProcess), and the holder is that
// process only where the kernel's count of its table and of the socket's
// references says it is the one holder (as for a process the search
// remembers); a socket handed on, shared after a fork, or a process that
// has ended since are told by that count, and the search walks as it would
// without the hint. A connect the map has no room for (it keeps at most
// QZ_CONNECT_KEPT live connections to the watched ports) is not kept.
//
// Started once by the daemon (Start), where the kernel has BTF and the
// tracepoint's attach point and the daemon may load the program (CAP_BPF and
// CAP_PERFMON, or root without a lockdown): from then on every change of
// state of every TCP socket on the host runs the program (a read of the
// socket's port and a few comparisons, a map operation for a socket of a
// watched port). Safe on any thread at once once started; the program stays
// attached (its map open, close-on-exec) for the process's life.

#include <cstdint>
#include <optional>
#include <string>

namespace QZConnectHints {

// Loads and attaches the program at the first call, and watches connects to
// `port` (at most four ports are watched); empty while it runs and watches
// the port, else why not.
std::string Start(uint16_t port);
// Whether Start has it running.
bool Running();

// The process (its pid in the initial pid namespace) that connected the
// socket of inode `inode`, as kept; 0 where none is kept (the program not
// running, a socket of no watched port, a connect made before the start or
// not kept).
int Connector(uint64_t inode);

// The connect kept for the socket of inode `inode`: its process as
// Connector names it, and the descriptor number that process's connect(2)
// named (-1 where not known: none kept, a connect made another way, a
// processor whose registers the program does not read). The number is
// where the socket was when the connect began: it may since have moved,
// closed, or gone to another file.
struct Connected {
    int process = 0;
    int descriptor = -1;
};
Connected ConnectOf(uint64_t inode);

// What the program has cost this process's attachment of it so far, as the
// kernel counts it (counted only while the kernel's statistics are on:
// `bpf_stats_enabled`, or a BPF_ENABLE_STATS descriptor held): its runs and
// their nanoseconds; none where it does not run.
struct Runs {
    uint64_t runs = 0;
    uint64_t nanoseconds = 0;
};
std::optional<Runs> ProgramRuns();

// Test hook: with false, Connector names no process (the record kept as
// it is), as where the program does not run.
void HeedForTest(bool heed);

}  // namespace QZConnectHints
