#pragma once
// The kernel's table of TCP sockets, asked for one socket by the exact
// addresses and ports of its connection: the socket's inode and the uid of
// its owner, as the kernel tells them and not as any peer says.
//
// A connected socket's two ends (getsockname, getpeername) name both sockets
// of the connection: the one whose own end is (address A, port a) and whose
// remote end is (B, b), and the other way round. Find asks the sock_diag
// netlink interface for exactly that socket (inet_diag_msg: idiag_inode,
// idiag_uid) and, where netlink cannot be asked (no such address family, as
// under a service's RestrictAddressFamilies=, or no answer), reads the
// procfs tables /proc/net/tcp and /proc/net/tcp6 (their "inode" and "uid"
// columns). A listener on the same port never stands in for the connected
// socket, and neither does a time-wait entry (what is left of a closed
// socket, which no process holds), and neither does a connection that the
// listener's side holds only half made (a request socket, TCP_SYN_RECV: a
// last handshake packet dropped from a full queue, or a deferred accept),
// which has no socket and no owner yet (SocketTableNoSuchSocket, 124E). A
// socket that a listener's owner has not yet accepted has no inode (0) but
// already has its owner: the listener's.
//
// The uid is that of the socket's creator as the reader's user namespace
// maps it (the overflow uid where it cannot). Both ends must be in this
// process's network namespace. Any user may ask.
//
// Ownership and threads: an object keeps one netlink socket (close-on-exec),
// opened at its first look-up and kept while every query on it is answered;
// a query that gets no answer closes it, so that a late answer never meets a
// later query (answers are also told apart by sequence number). The
// destructor closes it. One object serves one thread at a time; objects are
// independent.
//
// Failure: SocketTableNotConnected when the descriptor is no connected TCP
// socket; SocketTableNoSuchSocket when the kernel knows no such connected
// socket; SocketTableUnavailable when the table cannot be read at all (the
// text names why, the extended code is the errno where one is known).

#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

class CQZGOSOSocketTable {
public:
    static char const __class__[];

    // One end of a TCP connection: family (AF_INET or AF_INET6), address
    // bytes (4 or 16 used), port in host order. An IPv4 address seen through
    // an IPv6 socket (::ffff:a.b.c.d) is an IPv4 end, as the kernel's tables
    // hold it.
    struct Endpoint {
        int family = 0;
        unsigned char address[16] = {};
        uint16_t port = 0;
    };
    // What the table holds of one socket.
    struct Socket {
        uint64_t inode = 0;  // 0: not yet accepted
        uid_t uid = 0;
    };
    // Where the socket is looked up: Any asks netlink and falls back to
    // procfs when netlink cannot be asked.
    enum class Source { Any, Netlink, Procfs };

    // How a netlink query takes its answer. The kernel answers an exact
    // look-up, or refuses it, while the query is being sent, so the answer
    // is queued when the send returns. Bounded (the default) still waits up
    // to 2 s for it, a time-out set once on the object's socket; Queued
    // takes it without waiting and sets no time-out (for an object that
    // serves one look-up and is gone), and counts an answer that is not
    // there as none, as Bounded counts one that has not come in time.
    enum class Answer { Bounded, Queued };

    // How long a Bounded look-up waits for the kernel's answer at most.
    // The kernel answers an exact look-up at once; this only bounds a stuck
    // netlink socket.
    static constexpr int kAnswerBoundMs = 2000;

    CQZGOSOSocketTable() = default;
    explicit CQZGOSOSocketTable(Answer answer) : m_answer(answer) {}
    ~CQZGOSOSocketTable();
    CQZGOSOSocketTable(CQZGOSOSocketTable const&) = delete;
    CQZGOSOSocketTable& operator=(CQZGOSOSocketTable const&) = delete;

    // The (local, remote) ends of the connected TCP socket `socket`.
    static void ConnectionEnds(int socket, Endpoint& local, Endpoint& remote);
    // The same ends from addresses the caller knows without asking the
    // socket: `own` the address its socket is bound to (the port as the
    // kernel gave it), `peer` the address it connected to, each a
    // sockaddr_in or sockaddr_in6 of the given size. Refused as no
    // connection (SocketTableNotConnected) when an address is too short, of
    // another family or has port 0, or when the two families differ.
    static void KnownEnds(sockaddr const* own, socklen_t ownSize, sockaddr const* peer,
                          socklen_t peerSize, Endpoint& local, Endpoint& remote);

    // The connected socket whose own end is `own` and whose remote end is
    // `remote`.
    Socket Find(Endpoint const& own, Endpoint const& remote, Source source = Source::Any);
    // The other end of the connection on `socket`: the socket whose own end
    // is this socket's remote end and whose remote end is this one's own.
    Socket FindPeer(int socket, Source source = Source::Any);

    // Whether its netlink socket is open: a look-up then opens no
    // descriptor (one that found no descriptor free may still be served).
    bool HoldsSocket() const { return m_netlink >= 0; }

private:
    int Netlink();
    void DropNetlink();
    // false when netlink gave no answer (ask procfs).
    bool AskNetlink(Endpoint const& own, Endpoint const& remote, Socket& found);
    static Socket AskProcfs(Endpoint const& own, Endpoint const& remote);

    Answer m_answer = Answer::Bounded;
    int m_netlink = -1;
    uint32_t m_sequence = 0;
};
