#pragma once
// The entries the kernel's record of connects to the daemon's port holds
// (QZConnectHints.bpf.c), declared here once for the program (compiled as C
// for the BPF target) and for the daemon that reads them (QZConnectHints.cpp,
// compiled as C++ for the host). Both compilers lay each entry out from this
// one text; the sizes below hold in each of them.

#include <linux/types.h>

#ifdef __cplusplus
#define QZ_CONNECT_ASSERT static_assert
namespace QZConnectHintsEntries {
#else
#define QZ_CONNECT_ASSERT _Static_assert
#endif

// The daemon's ports the program watches (network order, 0: none), and the
// connections whose connect it keeps at most (the map "connects").
#define QZ_CONNECT_PORTS 4
#define QZ_CONNECT_KEPT 16384

// The watched ports, the one entry (key 0) of the map "ports": the daemon
// writes it through the map, not through a mapping of the program's memory,
// so that no area of the daemon is a map of the kernel's (a process that
// maps one is a caller whose areas the reader cannot tell by the walk).
struct Ports {
    __u16 port[QZ_CONNECT_PORTS];  // network order, 0: none
};
QZ_CONNECT_ASSERT(sizeof(struct Ports) == 2 * QZ_CONNECT_PORTS, "the ports are laid out alike");

// The process that connected a socket, by the socket's inode (the map
// "connects"): written when the socket begins its connect to a watched
// port, taken away when it leaves its connection.
struct Connect {
    __u32 process;     // its id in the initial pid namespace (tgid)
    __s32 descriptor;  // the number its connect(2) named, -1: not known
};
QZ_CONNECT_ASSERT(sizeof(struct Connect) == 8, "a connect is laid out alike on both sides");

#ifdef __cplusplus
}  // namespace QZConnectHintsEntries
#endif
#undef QZ_CONNECT_ASSERT
