#include "OSObjects/CQZGOSOSocketTable.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "VQOSLib/xerrnonoteunix.h"

char const CQZGOSOSocketTable::__class__[] = "CQZGOSOSocketTable";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOSocketTable";
constexpr char const* kClass = CQZGOSOSocketTable::__class__;
// Datagrams of earlier queries skipped before a query counts as unanswered.
constexpr int kStaleAnswers = 8;
// The timer kind of a time-wait entry in both tables: what is left of a
// closed socket, which no process holds any more (the kernel shows it with
// uid 0 and no inode).
constexpr unsigned kTimeWaitTimer = 3;

using Endpoint = CQZGOSOSocketTable::Endpoint;

[[noreturn]] void NoSuchSocket() {
    OSO_THROW_TEXT(SocketTableNoSuchSocket, kClass, ENOENT, kSourceFile,
                   "120E The kernel knows no such connected socket.");
}

// A connection whose handshake the listener's side has not completed (a
// request socket: a last handshake packet dropped from a full queue, or a
// listener that defers its accept until data comes) has no socket yet, and
// the kernel names no owner for it (netlink reports uid 0).
[[noreturn]] void HalfMade() {
    OSO_THROW_TEXT(SocketTableNoSuchSocket, kClass, EINPROGRESS, kSourceFile,
                   "124E The kernel holds the connection half made: no socket of its own yet.");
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

// An address the caller holds, as FromSockaddr reads it; family 0 when it
// is missing, shorter than its family's form or of another family.
Endpoint FromKnownAddress(sockaddr const* address, socklen_t size) {
    sockaddr_storage raw{};
    if (address == nullptr || size > sizeof raw)
        return Endpoint();
    std::memcpy(&raw, address, size);
    bool const whole = (raw.ss_family == AF_INET && size >= sizeof(sockaddr_in)) ||
                       (raw.ss_family == AF_INET6 && size >= sizeof(sockaddr_in6));
    return whole ? FromSockaddr(raw) : Endpoint();
}

size_t AddressSize(int family) {
    return family == AF_INET ? 4 : 16;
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

}  // namespace

CQZGOSOSocketTable::~CQZGOSOSocketTable() {
    DropNetlink();
}

void CQZGOSOSocketTable::ConnectionEnds(int socket, Endpoint& local, Endpoint& remote) {
    sockaddr_storage own{}, peer{};
    socklen_t ownSize = sizeof own, peerSize = sizeof peer;
    int type = 0;
    socklen_t typeSize = sizeof type;
    if (::getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&own), &ownSize) != 0 ||
        ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        int const err = errno;
        OSO_THROW_TEXT(SocketTableNotConnected, kClass, err, kSourceFile,
                       "121E Socket %d is no connected TCP socket (errno %d%s).", socket, err,
                       XErrnoNote(err).c_str());
    }
    local = FromSockaddr(own);
    remote = FromSockaddr(peer);
    if (local.family == 0 || local.family != remote.family)
        OSO_THROW_TEXT(SocketTableNotConnected, kClass, EINVAL, kSourceFile,
                       "121E Socket %d is no connected TCP socket (errno %d).", socket, EINVAL);
}

void CQZGOSOSocketTable::KnownEnds(sockaddr const* own, socklen_t ownSize, sockaddr const* peer,
                                   socklen_t peerSize, Endpoint& local, Endpoint& remote) {
    local = FromKnownAddress(own, ownSize);
    remote = FromKnownAddress(peer, peerSize);
    if (local.family == 0 || local.family != remote.family || local.port == 0 || remote.port == 0)
        OSO_THROW_TEXT(SocketTableNotConnected, kClass, EINVAL, kSourceFile,
                       "121E The addresses given are no TCP connection's ends (errno %d).", EINVAL);
}

CQZGOSOSocketTable::Socket CQZGOSOSocketTable::FindPeer(int socket, Source source) {
    Endpoint local, remote;
    ConnectionEnds(socket, local, remote);
    return Find(remote, local, source);
}

CQZGOSOSocketTable::Socket CQZGOSOSocketTable::Find(Endpoint const& own, Endpoint const& remote,
                                                    Source source) {
    if (source != Source::Procfs) {
        Socket found;
        if (AskNetlink(own, remote, found))
            return found;
        if (source == Source::Netlink)
            OSO_THROW_TEXT(SocketTableUnavailable, kClass, -1, kSourceFile,
                           "122E The kernel's socket table cannot be asked over netlink.");
    }
    return AskProcfs(own, remote);
}

int CQZGOSOSocketTable::Netlink() {
    if (m_netlink < 0) {
        m_netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (m_netlink < 0)
            CQZGOSODescriptorShortage::Note(errno);
        if (m_netlink >= 0 && m_answer == Answer::Bounded) {
            timeval timeout{kAnswerBoundMs / 1000, (kAnswerBoundMs % 1000) * 1000};
            ::setsockopt(m_netlink, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        }
    }
    return m_netlink;
}

void CQZGOSOSocketTable::DropNetlink() {
    if (m_netlink >= 0)
        ::close(m_netlink);
    m_netlink = -1;
}

bool CQZGOSOSocketTable::AskNetlink(Endpoint const& own, Endpoint const& remote, Socket& found) {
    int const fd = Netlink();
    if (fd < 0)
        return false;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } query{};
    query.header.nlmsg_len = sizeof query;
    query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    query.header.nlmsg_flags = NLM_F_REQUEST;
    query.header.nlmsg_seq = ++m_sequence;
    query.request.sdiag_family = static_cast<__u8>(own.family);
    query.request.sdiag_protocol = IPPROTO_TCP;
    query.request.idiag_states = ~0u;
    query.request.id.idiag_sport = htons(own.port);
    query.request.id.idiag_dport = htons(remote.port);
    std::memcpy(query.request.id.idiag_src, own.address, AddressSize(own.family));
    std::memcpy(query.request.id.idiag_dst, remote.address, AddressSize(remote.family));
    query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &query, sizeof query, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof query)) {
        DropNetlink();
        return false;
    }
    alignas(nlmsghdr) char buffer[8192];
    int const wait = m_answer == Answer::Queued ? MSG_DONTWAIT : 0;
    for (int datagram = 0; datagram <= kStaleAnswers; ++datagram) {
        ssize_t got;
        do {
            got = ::recv(fd, buffer, sizeof buffer, wait);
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
                    NoSuchSocket();
                return false;
            }
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                continue;
            auto const* answer = static_cast<inet_diag_msg const*>(NLMSG_DATA(message));
            // The look-up may fall back to a listener on the own port: only
            // the connected socket itself counts.
            bool const same =
                answer->idiag_family == own.family && answer->idiag_state != TCP_LISTEN &&
                answer->id.idiag_sport == htons(own.port) &&
                answer->id.idiag_dport == htons(remote.port) &&
                std::memcmp(answer->id.idiag_src, own.address, AddressSize(own.family)) == 0 &&
                std::memcmp(answer->id.idiag_dst, remote.address, AddressSize(remote.family)) == 0;
            if (!same || answer->idiag_timer == kTimeWaitTimer)
                NoSuchSocket();
            if (answer->idiag_state == TCP_SYN_RECV)
                HalfMade();
            found.inode = answer->idiag_inode;
            found.uid = static_cast<uid_t>(answer->idiag_uid);
            return true;
        }
        return false;
    }
    DropNetlink();
    return false;
}

CQZGOSOSocketTable::Socket CQZGOSOSocketTable::AskProcfs(Endpoint const& own,
                                                         Endpoint const& remote) {
    char const* table = own.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6";
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(table, "re"), &std::fclose);
    if (!file) {
        int const err = errno;
        CQZGOSODescriptorShortage::Note(err);
        OSO_THROW_TEXT(SocketTableUnavailable, kClass, err, kSourceFile,
                       "123E %s cannot be read (errno %d%s).", table, err, XErrnoNote(err).c_str());
    }
    size_t const size = AddressSize(own.family);
    char line[512];
    if (std::fgets(line, sizeof line, file.get()) == nullptr)  // the heading
        NoSuchSocket();
    while (std::fgets(line, sizeof line, file.get()) != nullptr) {
        char local[40] = {}, peer[40] = {};
        unsigned localPort = 0, peerPort = 0, state = 0, timer = 0;
        unsigned long uid = 0;
        unsigned long long inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(
                line,
                " %*d: %39[0-9A-Fa-f]:%x %39[0-9A-Fa-f]:%x %x %*x:%*x %x:%*x %*x %lu %*u %llu",
                local, &localPort, peer, &peerPort, &state, &timer, &uid, &inode) != 8)
            continue;
        unsigned char localAddress[16] = {}, peerAddress[16] = {};
        if (localPort != own.port || peerPort != remote.port || state == TCP_LISTEN ||
            !ParseProcAddress(local, size, localAddress) ||
            !ParseProcAddress(peer, size, peerAddress) ||
            std::memcmp(localAddress, own.address, size) != 0 ||
            std::memcmp(peerAddress, remote.address, size) != 0)
            continue;
        if (timer == kTimeWaitTimer)
            break;
        if (state == TCP_SYN_RECV)
            HalfMade();
        Socket found;
        found.inode = inode;
        found.uid = static_cast<uid_t>(uid);
        return found;
    }
    NoSuchSocket();
}
