#include "QZProviderEngine/QZSocketPeerProcess.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "OSObjects/CQZGOSOProcess.h"
#include "QZProviderEngine/QZAuthLog.h"

namespace {

constexpr char kUnit[] = "QZSocketPeerProcess";
constexpr char kClass[] = "QZSocketPeerProcess";
// The kernel answers an exact look-up at once; this only bounds a stuck
// netlink socket.
constexpr int kNetlinkTimeoutMs = 2000;

// One end of a TCP connection: family, address bytes (4 or 16), port in
// host order.
struct Endpoint {
    int family = 0;
    unsigned char address[16] = {};
    uint16_t port = 0;
};

[[noreturn]] void NotFound(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessNotFound, kClass, -1, "Failed to identify the calling process (%s)",
                   reason.c_str());
}

// An IPv4 peer seen through an IPv6 socket (::ffff:a.b.c.d) is an IPv4
// connection for the client and in the kernel's tables.
Endpoint FromSockaddr(sockaddr_storage const& raw) {
    Endpoint end;
    if (raw.ss_family == AF_INET) {
        auto const& in = reinterpret_cast<sockaddr_in const&>(raw);
        end.family = AF_INET;
        std::memcpy(end.address, &in.sin_addr, 4);
        end.port = ntohs(in.sin_port);
    } else if (raw.ss_family == AF_INET6) {
        auto const& in6 = reinterpret_cast<sockaddr_in6 const&>(raw);
        end.port = ntohs(in6.sin6_port);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            end.family = AF_INET;
            std::memcpy(end.address, in6.sin6_addr.s6_addr + 12, 4);
        } else {
            end.family = AF_INET6;
            std::memcpy(end.address, in6.sin6_addr.s6_addr, 16);
        }
    }
    return end;
}

// (ours, theirs) of the accepted socket.
void SocketEnds(int socket, Endpoint& ours, Endpoint& theirs) {
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
        NotFound(StFormatMsg("socket %d is no connected TCP socket, errno %d", socket, errno));
    ours = FromSockaddr(local);
    theirs = FromSockaddr(peer);
    if (ours.family == 0 || ours.family != theirs.family)
        NotFound(StFormatMsg("socket %d is no connected TCP socket", socket));
}

size_t AddressSize(int family) {
    return family == AF_INET ? 4 : 16;
}

// The thread's netlink socket, opened at its first look-up and kept while
// every query on it is answered: a query that gets no answer (the time-out,
// a failed send or receive) closes it, so that a late answer never meets a
// later query; an answer is also known by its query's sequence number.
class NetlinkSocket {
public:
    NetlinkSocket() = default;
    ~NetlinkSocket() { Drop(); }
    NetlinkSocket(NetlinkSocket const&) = delete;
    NetlinkSocket& operator=(NetlinkSocket const&) = delete;

    // The socket, -1 when none can be had.
    int Get() {
        if (m_fd < 0) {
            m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
            if (m_fd >= 0) {
                timeval timeout{kNetlinkTimeoutMs / 1000, (kNetlinkTimeoutMs % 1000) * 1000};
                ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            }
        }
        return m_fd;
    }
    uint32_t NextSequence() { return ++m_sequence; }
    void Drop() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    uint32_t m_sequence = 0;
};

thread_local NetlinkSocket t_netlink;

// Datagrams of earlier queries skipped before a query counts as unanswered.
constexpr int kStaleAnswers = 8;

// Netlink: 0 = no answer could be had (ask procfs), otherwise the inode; a
// definite "no such socket" is QZPeerProcessNotFound.
uint64_t NetlinkInode(Endpoint const& client, Endpoint const& server) {
    int const fd = t_netlink.Get();
    if (fd < 0)
        return 0;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = t_netlink.NextSequence();
    query.request.sdiag_family = static_cast<__u8>(client.family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    // The socket whose own end is the client's address and port and whose
    // remote end is ours.
    query.request.id.idiag_sport = htons(client.port);
    query.request.id.idiag_dport = htons(server.port);
    std::memcpy(query.request.id.idiag_src, client.address, AddressSize(client.family));
    std::memcpy(query.request.id.idiag_dst, server.address, AddressSize(server.family));
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof query)) {
        t_netlink.Drop();
        return 0;
    }
    alignas(nlmsghdr) char buffer[8192];
    for (int datagram = 0; datagram <= kStaleAnswers; ++datagram) {
        ssize_t got;
        do {
            got = ::recv(fd, buffer, sizeof buffer, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            break;
        int length = static_cast<int>(got);
        auto* message = reinterpret_cast<nlmsghdr*>(buffer);
        if (!NLMSG_OK(message, length) || message->nlmsg_seq != query.header.nlmsg_seq)
            continue;  // an answer to an earlier query
        for (; NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_ERROR) {
                auto const* error = static_cast<nlmsgerr const*>(NLMSG_DATA(message));
                if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && error->error == -ENOENT)
                    NotFound("the kernel knows no client end of the connection");
                return 0;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto const* answer = static_cast<inet_diag_msg const*>(NLMSG_DATA(message));
            // The look-up may fall back to a listener on the client's port:
            // only the connected end itself counts.
            bool const same =
                answer->idiag_family == client.family && answer->idiag_state != TCP_LISTEN &&
                answer->id.idiag_sport == htons(client.port) &&
                answer->id.idiag_dport == htons(server.port) &&
                std::memcmp(answer->id.idiag_src, client.address, AddressSize(client.family)) ==
                    0 &&
                std::memcmp(answer->id.idiag_dst, server.address, AddressSize(server.family)) == 0;
            if (!same || answer->idiag_inode == 0)
                NotFound("the kernel knows no client end of the connection");
            return answer->idiag_inode;
        }
        return 0;
    }
    t_netlink.Drop();
    return 0;
}

// One address of a procfs TCP table: 8 or 32 hex digits, each group of 8 the
// 32-bit word as the kernel holds it (network byte order read as a host
// integer).
bool ParseProcAddress(char const* hex, size_t size, unsigned char* out) {
    if (std::strlen(hex) != size * 2)
        return false;
    for (size_t word = 0; word < size / 4; ++word) {
        char group[9] = {};
        std::memcpy(group, hex + word * 8, 8);
        char* end = nullptr;
        unsigned long value = std::strtoul(group, &end, 16);
        if (*end != '\0')
            return false;
        uint32_t const raw = static_cast<uint32_t>(value);
        std::memcpy(out + word * 4, &raw, 4);
    }
    return true;
}

uint64_t ProcfsInode(Endpoint const& client, Endpoint const& server) {
    char const* table = client.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(table, "re"), &std::fclose);
    if (!file)
        NotFound(StFormatMsg("%s cannot be read, errno %d", table, errno));
    size_t const size = AddressSize(client.family);
    char line[512];
    std::fgets(line, sizeof line, file.get());  // the heading
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        char local[40] = {}, remote[40] = {};
        unsigned localPort = 0, remotePort = 0, state = 0;
        unsigned long long inode = 0;
        if (std::sscanf(
                line,
                " %*d: %39[0-9A-Fa-f]:%x %39[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %*u %*u %llu",
                local, &localPort, remote, &remotePort, &state, &inode) != 6)
            continue;
        unsigned char localAddress[16] = {}, remoteAddress[16] = {};
        if (localPort != client.port || remotePort != server.port || state == TCP_LISTEN ||
            !ParseProcAddress(local, size, localAddress) ||
            !ParseProcAddress(remote, size, remoteAddress) ||
            std::memcmp(localAddress, client.address, size) != 0 ||
            std::memcmp(remoteAddress, server.address, size) != 0)
            continue;
        if (inode == 0)
            break;
        return inode;
    }
    NotFound("the kernel knows no client end of the connection");
}

bool IsNumber(char const* name) {
    return *name != '\0' && std::strspn(name, "0123456789") == std::strlen(name);
}

}  // namespace

uint64_t QZSocketPeerProcess::FindPeerSocketInode(int socket, Table table) {
    Endpoint ours, theirs;
    SocketEnds(socket, ours, theirs);
    if (table != Table::Procfs) {
        uint64_t const inode = NetlinkInode(theirs, ours);
        if (inode != 0 || table == Table::Netlink) {
            if (inode == 0)
                NotFound("the kernel's socket table cannot be asked over netlink");
            return inode;
        }
    }
    return ProcfsInode(theirs, ours);
}

namespace {

// Calls `found` with each descriptor number of /proc/<pid>/fd that holds
// the socket inode; false when the list cannot be read.
template <class F>
bool ForEachSocketDescriptor(int pid, uint64_t inode, F&& found) {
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
            if (!found(std::atoi(entry->d_name)))
                break;
    }
    return true;
}

[[noreturn]] void Unconfirmed(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessUnconfirmed, kClass, -1,
                   "The calling process is not confirmed (%s)", reason.c_str());
}

}  // namespace

bool QZSocketPeerProcess::ProcessHoldsSocket(int pid, uint64_t inode) {
    bool holds = false;
    ForEachSocketDescriptor(pid, inode, [&](int) {
        holds = true;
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
    uint64_t const inode = FindPeerSocketInode(socket);
    int holder = -1;
    if (lockFile.Length() > 0) {
        try {
            holder = CQZGOSOProcess::GetProcessPid(lockFile);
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
