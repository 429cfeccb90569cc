#pragma once
// Who listens at the provider's port, checked after the connection is made
// and before anything is sent on it: while the daemon is down (a restart),
// any local user can bind its port and would read what a client sends.
//
// The check asks the kernel's socket table (CQZGOSOSocketTable: sock_diag
// netlink by the connection's exact addresses and ports, /proc/net/tcp where
// netlink is refused) for the other end of the client's own connection and
// accepts it only when its socket is owned by uid 0 or by the uid that the
// environment variable ZEL_PROVIDER_UID gives (a daemon that another user
// runs, in CONSOLE mode). Nothing the listener says is asked.
//
// A connection the listener has not taken is no listener's: the kernel holds
// no socket for its end, or a half-made one that names no owner (netlink
// reports uid 0 for it, whoever listens), until the listener's side
// completes the handshake; a listener that closed or reset the connection
// before the look-up leaves no socket either. Each is told by what the
// client's own end received. A half-made end may be looked at again for a
// while (`waitMs`): a daemon whose queue of connections was full completes
// the handshake once its queue has room, and then has an owner to judge.
//
// Failure: CQRLNListenerRefused with 024E naming the port and the owner (or
// why the owner could not be told); CQRLNListenerNotReached with 025E naming
// the port and which of the three befell the connection (nothing was sent:
// a new connection may do); CQRLNEnvVarInvalid with 511E when
// ZEL_PROVIDER_UID holds no decimal user id. Static operations, safe on
// several threads at once: each check asks through a netlink socket of its
// own while it runs, taken from those the process keeps from one check to
// the next (as many as ran at once, at most 8 kept), so that checks on
// several threads do not wait for each other's round trip (a forked child
// makes its own).

#include <sys/socket.h>

class CQRLNProviderListener {
public:
    static constexpr char kVariable[] = "ZEL_PROVIDER_UID";

    // The uid besides 0 whose listener is accepted: ZEL_PROVIDER_UID's
    // value, -1 when the variable is not set.
    static long AllowedUid();
    // From now on in this process only uid 0's listener is accepted and the
    // variable is not read (for a client whose environment the user it
    // guards against chooses).
    static void AcceptRootOnly();
    // Raises unless the other end of the connected TCP socket `socket` is
    // owned by an accepted uid.
    static void Check(int socket);
    // The same check for a connection on `socket` whose ends the caller
    // knows without asking the socket: `local` is the address the socket was bound to
    // (with the port the kernel gave), `remote` the address it connected to
    // and that the connection was made with. The kernel's table is asked for
    // exactly that connection, so a socket that is no longer connected, or
    // ends that are not this connection's, find nothing and are refused.
    // While the listener's end is half made it is looked at again, for at
    // most `waitMs` milliseconds, before 025E; nothing is sent meanwhile.
    static void Check(int socket, sockaddr const* local, socklen_t localSize,
                      sockaddr const* remote, socklen_t remoteSize, int waitMs = 0);
    // Whether the kernel's table holds now a socket for the listener's end
    // of the connection between `local` and `remote` (as Check takes them)
    // that an accepted uid owns. False for anything else, which this look
    // does not judge: nothing is looked at on the client's own socket (its
    // pending error stays for whoever waits for the connection), nothing is
    // waited for and nothing raised.
    static bool Passes(sockaddr const* local, socklen_t localSize, sockaddr const* remote,
                       socklen_t remoteSize);
};
