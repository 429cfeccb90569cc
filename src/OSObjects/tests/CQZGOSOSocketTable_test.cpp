// The kernel's socket table over real loopback connections: both sources
// name the other end's socket and its owner (a listener created under
// another file-system uid when the test runs as root), before and after the
// accept; a closed or unknown connection and a descriptor that is no TCP
// connection are told apart.

#include "OSObjects/CQZGOSOSocketTable.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Table = CQZGOSOSocketTable;

constexpr uid_t kOtherUid = 12345;

uint64_t InodeOf(int fd) {
    struct stat status {};
    ::fstat(fd, &status);
    return status.st_ino;
}

// A listener on 127.0.0.1 at a free port, created and accepting under
// `owner` as its file-system uid (only root can choose; everyone else
// creates as itself).
class Listener {
public:
    explicit Listener(uid_t owner) : m_owner(owner) {
        uid_t const before = static_cast<uid_t>(::setfsuid(m_owner));
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(before);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int Connect() const {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        EXPECT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
        return fd;
    }
    // The accepted socket belongs to whoever accepts it: the owner again.
    int Accept() const {
        uid_t const before = static_cast<uid_t>(::setfsuid(m_owner));
        int const fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        ::setfsuid(before);
        return fd;
    }

private:
    uid_t m_owner;
    int m_fd = -1;
    int m_port = 0;
};

TEST(CQZGOSOSocketTable, BothSourcesNameTheOtherEndAndItsOwner) {
    uid_t const owner = ::geteuid() == 0 ? kOtherUid : ::geteuid();
    Listener listener(owner);
    for (Table::Source source :
         {Table::Source::Netlink, Table::Source::Procfs, Table::Source::Any}) {
        SCOPED_TRACE(static_cast<int>(source));
        Table table;
        int const client = listener.Connect();
        // Not accepted yet: no inode, but already the listener's owner.
        Table::Socket const waiting = table.FindPeer(client, source);
        EXPECT_EQ(0u, waiting.inode);
        EXPECT_EQ(owner, waiting.uid);

        int const accepted = listener.Accept();
        Table::Socket const server = table.FindPeer(client, source);
        EXPECT_EQ(InodeOf(accepted), server.inode);
        EXPECT_EQ(owner, server.uid);
        Table::Socket const own = table.FindPeer(accepted, source);
        EXPECT_EQ(InodeOf(client), own.inode);
        EXPECT_EQ(::geteuid(), own.uid);

        // Once the listener's side has closed first and the client's after
        // it, the client's end is gone and only a time-wait entry is left of
        // the listener's, which no process holds.
        Table::Endpoint local, remote;
        Table::ConnectionEnds(client, local, remote);
        ::close(accepted);
        ::close(client);
        ::usleep(50 * 1000);
        EXPECT_THROW(table.Find(local, remote, source), SocketTableNoSuchSocket);
        EXPECT_THROW(table.Find(remote, local, source), SocketTableNoSuchSocket);
    }
}

TEST(CQZGOSOSocketTable, WhatIsNoConnectionIsToldApartFromAnUnknownOne) {
    int pair[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    Table table;
    EXPECT_THROW(table.FindPeer(pair[0]), SocketTableNotConnected);
    ::close(pair[0]);
    ::close(pair[1]);

    Table::Endpoint own, remote;
    own.family = remote.family = AF_INET;
    own.address[0] = remote.address[0] = 127;
    own.address[3] = remote.address[3] = 1;
    own.port = 1;
    remote.port = 2;
    for (Table::Source source : {Table::Source::Netlink, Table::Source::Procfs})
        EXPECT_THROW(table.Find(own, remote, source), SocketTableNoSuchSocket)
            << static_cast<int>(source);
}

// Ends the caller knows (the address it bound, the one it connected to)
// find the same socket as the ends the socket reports, also when the answer
// is taken without waiting; ends of no live
// connection find nothing (a listener on the port never stands in), and
// what cannot be a connection's ends is refused as such.
TEST(CQZGOSOSocketTable, KnownEndsFindWhatTheSocketsOwnEndsFind) {
    uid_t const owner = ::geteuid() == 0 ? kOtherUid : ::geteuid();
    Listener listener(owner);
    int const client = listener.Connect();
    int const accepted = listener.Accept();
    sockaddr_in bound{}, target{};
    socklen_t boundSize = sizeof bound, targetSize = sizeof target;
    ASSERT_EQ(0, ::getsockname(client, reinterpret_cast<sockaddr*>(&bound), &boundSize));
    ASSERT_EQ(0, ::getpeername(client, reinterpret_cast<sockaddr*>(&target), &targetSize));
    auto const* own = reinterpret_cast<sockaddr const*>(&bound);
    auto const* peer = reinterpret_cast<sockaddr const*>(&target);

    Table table;
    Table::Endpoint local, remote;
    Table::KnownEnds(own, sizeof bound, peer, sizeof target, local, remote);
    // An answer taken without waiting is there as the kernel answers at the
    // query, a refusal too: netlink alone still tells the socket from none.
    Table queued(Table::Answer::Queued);
    EXPECT_EQ(InodeOf(accepted), queued.Find(remote, local, Table::Source::Netlink).inode);
    EXPECT_EQ(InodeOf(client), queued.Find(local, remote, Table::Source::Netlink).inode);
    Table::Endpoint none = local;
    none.port = static_cast<uint16_t>(none.port ^ 1);
    EXPECT_THROW(queued.Find(remote, none, Table::Source::Netlink), SocketTableNoSuchSocket);
    for (Table::Source source : {Table::Source::Netlink, Table::Source::Procfs}) {
        SCOPED_TRACE(static_cast<int>(source));
        Table::Socket const found = table.Find(remote, local, source);
        EXPECT_EQ(InodeOf(accepted), found.inode);
        EXPECT_EQ(owner, found.uid);
        EXPECT_EQ(table.FindPeer(client, source).inode, found.inode);

        // The listener's port as the own end's port: the listener itself
        // and no connection of it.
        sockaddr_in elsewhere = bound;
        elsewhere.sin_port = static_cast<uint16_t>(htons(ntohs(bound.sin_port) ^ 1));
        Table::KnownEnds(reinterpret_cast<sockaddr const*>(&elsewhere), sizeof elsewhere, peer,
                         sizeof target, local, remote);
        EXPECT_THROW(table.Find(remote, local, source), SocketTableNoSuchSocket);
        Table::KnownEnds(own, sizeof bound, peer, sizeof target, local, remote);
    }

    sockaddr_in unbound = bound;
    unbound.sin_port = 0;
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    six.sin6_port = target.sin_port;
    six.sin6_addr = in6addr_loopback;
    sockaddr_un unix{};
    unix.sun_family = AF_UNIX;
    struct Case {
        char const* name;
        sockaddr const* own;
        socklen_t ownSize;
        sockaddr const* peer;
        socklen_t peerSize;
    } const refused[] = {
        {"short", own, sizeof bound - 1, peer, sizeof target},
        {"no address", nullptr, 0, peer, sizeof target},
        {"port 0", reinterpret_cast<sockaddr const*>(&unbound), sizeof unbound, peer,
         sizeof target},
        {"families differ", own, sizeof bound, reinterpret_cast<sockaddr const*>(&six), sizeof six},
        {"no internet family", reinterpret_cast<sockaddr const*>(&unix), sizeof unix, peer,
         sizeof target},
    };
    for (Case const& c : refused)
        EXPECT_THROW(Table::KnownEnds(c.own, c.ownSize, c.peer, c.peerSize, local, remote),
                     SocketTableNotConnected)
            << c.name;

    // Gone once both sides have closed, however the ends were learnt.
    ::close(accepted);
    ::close(client);
    ::usleep(50 * 1000);
    Table::KnownEnds(own, sizeof bound, peer, sizeof target, local, remote);
    EXPECT_THROW(table.Find(remote, local), SocketTableNoSuchSocket);
}

}  // namespace
