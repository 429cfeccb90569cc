#include "QZProviderEngine/CKWDTcpServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CKWDPoolShare.h"
#include "QZProviderEngine/KWDUserCounts.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kUnit[] = "KWDTcpServer";
constexpr char kClass[] = "CKWDTcpServer";
using L = QZRegCompLoggerBase;

#define KWD_TCP_LOG(mask, ...) CKWDKeywardLogger::Write(mask, kClass, kUnit, __LINE__, __VA_ARGS__)
#define KWD_TCP_FREE(mask, ...) \
    CKWDKeywardLogger::WriteFree(mask, kClass, kUnit, __LINE__, __VA_ARGS__)

// 064E with the reason as given; after it, the address and port the daemon
// was to listen on and the system's error number with its text:
// "(Error: Failed to bind socket): 127.0.0.1 port 18923, error 98 (Address
// already in use)".
[[noreturn]] void ThrowInit(char const* reason, int port, int error) {
    std::string const where = StFormatMsg(": %s port %d, error %d%s", CKWDTcpServer::kIPAddress,
                                          port, error, XErrnoNote(error).c_str());
    KWD_THROW(CKWDTcpServerInitializationException, kClass, error,
              "064E TCP Server initialization failed (Error: %s)%s", reason, where.c_str());
}

std::string LastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

void Ring(int eventFd) {
    uint64_t const one = 1;
    if (eventFd != -1)
        while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
}

}  // namespace

CKWDTcpServer::CKWDTcpServer(Settings const& settings, CQZGThreadPool* pool)
    : m_settings(settings),
      m_pPool(pool),
      m_share(std::make_shared<CKWDPoolShare>(settings.m_nPoolThreads)),
      m_bounds(std::make_unique<Bounds>()) {}

CKWDTcpServer::~CKWDTcpServer() {
    if (m_nSocket != -1)
        ::close(m_nSocket);
}

void CKWDTcpServer::Init() {
    InitTcp();
    m_bInitialized = true;
}

void CKWDTcpServer::InitTcp() {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowInit("Failed to create socket", m_settings.m_nPort, errno);
    m_nSocket = fd;
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        ThrowInit("Failed to set socket option", m_settings.m_nPort, errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kIPAddress);
    address.sin_port = htons(static_cast<uint16_t>(m_settings.m_nPort));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ThrowInit("Failed to bind socket", m_settings.m_nPort, errno);
    // Every connection accepted takes the listener's receive time-out over:
    // a pool thread's one blocking receive of a connection's first bytes
    // waits that long at most (the listener itself is non-blocking, so its
    // accepts never wait on it).
    timeval const firstBytes{0, kFirstBytesWaitMs * 1000};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &firstBytes, sizeof firstBytes) != 0)
        ThrowInit("Failed to set socket option", m_settings.m_nPort, errno);
    if (::ioctl(fd, FIONBIO, &one) != 0)
        ThrowInit("Failed to set non-blocking mode on socket", m_settings.m_nPort, errno);
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "InitTcp of TcpServer is done successfully");
}

void CKWDTcpServer::Listen() {
    // The start's thread and the loop's both call this: the one that comes
    // second waits for the first one's listen and shares its outcome, and a
    // listen that failed is never tried again on a descriptor the loop has
    // closed meanwhile (whose number another part may already hold).
    std::lock_guard<std::mutex> hold(m_socketLock);
    if (m_bListening)
        return;
    if (m_nListenError == 0) {
        if (m_nSocket != -1 && ::listen(m_nSocket, m_settings.m_nBacklog) == 0) {
            m_bListening = true;
            return;
        }
        m_nListenError = m_nSocket == -1 ? EBADF : errno;
    }
    KWD_THROW(CKWDTcpServerTcpException, kClass, m_nListenError,
              "068E Failed to listen for incoming connections (Error code: [%d]%s)", m_nListenError,
              XErrnoNote(m_nListenError).c_str());
}

int CKWDTcpServer::GetBoundPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_nSocket == -1 ||
        ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

void CKWDTcpServer::Execute() {
    try {
        AcceptConnections();
    } catch (CQZGException const& e) {
        KWD_TCP_LOG(L::LOG_CATEGORY_ERRORS, "009E %s exception occurred. %s (Codes: %d, %d)",
                    CKWDKeyward::GetEngineName().c_str(), e.GetMessage().c_str(), e.GetCode(),
                    e.GetCodeEx());
        CKWDKeyward::SetStopFlag();
    }
    Terminate();
}

// The bytes held for unfinished requests: in all and by user.
struct CKWDTcpServer::HeldBytes {
    size_t all = 0;
    std::map<uid_t, size_t> byUser;

    size_t Of(uid_t uid) const {
        auto const found = byUser.find(uid);
        return found == byUser.end() ? 0 : found->second;
    }
    void Add(uid_t uid, size_t count) {
        all += count;
        byUser[uid] += count;
    }
    void Remove(uid_t uid, size_t count) {
        if (count == 0)
            return;
        all -= count;
        auto const found = byUser.find(uid);
        if (found != byUser.end() && (found->second -= count) == 0)
            byUser.erase(found);
    }
};

// One accepted connection whose request has not arrived whole. Its bytes
// are wiped whenever they are given up (a request may carry credentials).
struct CKWDTcpServer::Unfinished {
    int socket = -1;
    int peerPort = 0;
    uid_t uid = 0;
    uint64_t inode = 0;  // of the client's end
    std::chrono::steady_clock::time_point accepted;
    std::vector<char> bytes;
    // The request has come whole and waits for a thread of its user's share
    // (CKWDPoolShare); it is not read again.
    bool whole = false;

    void Close(HeldBytes& held) {
        CloseSocket();
        Release(held);
    }
    // The socket alone (none once a job owns it); the bytes are given up
    // already, or none were held.
    void CloseSocket() {
        if (socket != -1)
            ::close(socket);
        socket = -1;
    }
    void Release(HeldBytes& held) {
        held.Remove(uid, bytes.size());
        WipeAll();
        bytes.clear();
        bytes.shrink_to_fit();
    }
    void WipeAll() {
        if (bytes.capacity() > 0)
            explicit_bzero(bytes.data(), bytes.capacity());
    }
    // Appends `count` bytes; a move to a larger block wipes the old one.
    void Append(char const* data, size_t count) {
        if (bytes.size() + count > bytes.capacity()) {
            std::vector<char> larger;
            larger.reserve(std::max(bytes.capacity() * 2, bytes.size() + count));
            larger.assign(bytes.begin(), bytes.end());
            WipeAll();
            bytes.swap(larger);
        }
        bytes.insert(bytes.end(), data, data + count);
    }
};

struct CKWDTcpServer::Bounds {
    std::mutex lock;
    KWDUserCounts perUser;
    HeldBytes held;
    // Connections a watching thread accepted whose request is not whole or
    // waits for its user's share: counted above, the loop's from here.
    std::vector<Unfinished> handedIn;
    // The listener's own address (set before any thread accepts).
    sockaddr_in listening{};
    // The look-ups of the kernel's socket table. An object serves one
    // thread at a time, so a thread that accepts takes the idle one for its
    // look-up (a new one where none is idle) and gives it back: no lock is
    // held across the look-up. One object is kept idle, as one served every
    // thread before, one whose socket is open rather than one whose socket
    // could not be opened; one more given back is deleted (its socket
    // closed), so that a crowd leaves the daemon no more descriptors than
    // it had. A thread whose new object found no descriptor for its socket
    // waits for one with a socket open (WaitForTable).
    std::mutex tablesLock;
    std::condition_variable tableBack;
    std::unique_ptr<CQZGOSOSocketTable> idleTable;
    unsigned lentTables = 0;

    std::unique_ptr<CQZGOSOSocketTable> TakeTable() {
        {
            std::lock_guard<std::mutex> hold(tablesLock);
            ++lentTables;
            if (idleTable)
                return std::move(idleTable);
        }
        return std::make_unique<CQZGOSOSocketTable>();
    }
    void GiveTable(std::unique_ptr<CQZGOSOSocketTable> table) {
        {
            std::lock_guard<std::mutex> hold(tablesLock);
            --lentTables;
            if (!idleTable)
                idleTable = std::move(table);
            else if (!idleTable->HoldsSocket() && table->HoldsSocket())
                std::swap(table, idleTable);
        }
        tableBack.notify_all();
        // Deleted outside the lock: its socket's close is a system call.
        table.reset();
    }
    // The idle object once its socket is open, waited for up to `bound`
    // while another object is lent (it may be given back with its socket);
    // null when none came. The wait takes it (lent from then on) the moment
    // it is there, so what the wait took is the answer.
    std::unique_ptr<CQZGOSOSocketTable> WaitForTable(std::chrono::milliseconds bound) {
        std::unique_lock<std::mutex> hold(tablesLock);
        std::unique_ptr<CQZGOSOSocketTable> kept;
        tableBack.wait_for(hold, bound, [&] {
            if (idleTable && idleTable->HoldsSocket()) {
                kept = std::move(idleTable);
                ++lentTables;
            }
            return kept || lentTables == 0;
        });
        return kept;
    }

    // An unfinished request of `uid` that ended or went to a job.
    void Leave(uid_t uid) { perUser.Lower(uid); }
};

namespace {

// The client's end of an accepted connection (its uid and inode), looked up
// by the connection's two ends: the client's as accept gave it, ours the
// listener's (bound to one address, so every connection it accepts has
// that end); false when the kernel's table cannot tell (the connection is
// then refused: an unknown user cannot be held to its cap).
bool PeerSocket(CQZGOSOSocketTable& table, sockaddr_in const& listening, sockaddr_in const& client,
                socklen_t clientSize, uid_t& uid, uint64_t& inode) {
    try {
        CQZGOSOSocketTable::Endpoint own, remote;
        CQZGOSOSocketTable::KnownEnds(reinterpret_cast<sockaddr const*>(&listening),
                                      sizeof listening, reinterpret_cast<sockaddr const*>(&client),
                                      clientSize, own, remote);
        CQZGOSOSocketTable::Socket const peer = table.Find(remote, own);
        uid = peer.uid;
        inode = peer.inode;
        return true;
    } catch (CQZGException const&) {
        return false;
    }
}

}  // namespace

// The accept loop's state from one round to the next, and the steps of a
// round: the descriptors to watch, the waiting connections looked at, the
// pending connections taken. The loop is on every request's road: its steps
// are inlined into it (always_inline), so that being steps costs it nothing.
struct CKWDTcpServer::AcceptLoop {
    using Clock = std::chrono::steady_clock;

    explicit AcceptLoop(CKWDTcpServer& owner) : server(owner) {}

    // The waiting connections are closed on every way out.
    struct CloseWaiting {
        std::vector<Unfinished>& connections;
        HeldBytes& held;
        ~CloseWaiting() {
            for (Unfinished& connection : connections)
                connection.Close(held);
        }
    };
    // A descriptor kept in reserve: when accept finds none free, it is closed
    // to make room for the connection, which is then served (answered with
    // the daemon's failure where its reads find no descriptor either) in place
    // of waiting in the backlog until its client gives up. Opened again once
    // a descriptor is free.
    struct Reserve {
        int fd = -1;
        ~Reserve() {
            if (fd != -1)
                ::close(fd);
        }
    };

    CKWDTcpServer& server;
    Clock::time_point lastAcceptError{};
    bool acceptErrorLogged = false;
    // Milliseconds the next poll leaves the listener out after a failed
    // accept (0: it is watched).
    int backOff = 0;
    // Accepted connections whose request has not arrived whole wait here,
    // not on a pool thread.
    std::vector<Unfinished> waiting;
    // Shared with the watching pool threads: touched under the bounds'
    // lock, which the loop takes for each connection's counts alone.
    HeldBytes& heldBytes{server.m_bounds->held};
    CloseWaiting closeWaiting{waiting, heldBytes};
    std::chrono::seconds limit{0};
    Reserve reserve;
    // A round's descriptors to watch, and the connections that stay waiting
    // after it: kept from round to round, so that a round allocates nothing.
    std::vector<pollfd> watched;
    std::vector<Unfinished> still;
    // What a waiting connection's receive got, before the lock takes it.
    Arrived arrived;

    void Round();
    bool KeepWaiting(Unfinished& connection, short events, ssize_t got, Clock::time_point now,
                     CQZGJob*& job);
    void ServeWaiting(std::vector<pollfd> const& watched, size_t first, bool shareWoke);
    void AcceptPending();
    int AcceptClient(sockaddr_in& peer, socklen_t& length);
    void NoteAcceptFailure(int error);
    void TakeConnection(int client, sockaddr_in const& peer, socklen_t length);
};

// One waiting connection after the poll, under the bounds' lock (what its
// receive got, `got` into `arrived`, where it had events and was not
// whole): one that ended while its whole request waited for a thread is
// given up; one with bytes takes them; a whole request gets its job
// (`job`) when its user's share leaves it a thread; one whose time-out
// since the accept is spent is given up. True when it waits on; otherwise
// the caller closes its socket (or queues its job) after the lock.
[[gnu::always_inline]] inline bool CKWDTcpServer::AcceptLoop::KeepWaiting(Unfinished& connection,
                                                                          short events, ssize_t got,
                                                                          Clock::time_point now,
                                                                          CQZGJob*& job) {
    bool keep = true;
    if (connection.whole && events != 0) {
        KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                     "TcpServer closed a connection that ended while its request waited "
                     "for a thread");
        connection.Release(heldBytes);
        keep = false;
    } else if (events != 0) {
        keep = server.TakeArrived(connection, heldBytes, arrived, got, job);
    }
    // In accept order: the first that waits for its user's share and may
    // have a thread now gets it.
    if (keep && connection.whole)
        keep = !server.StartWhole(connection, heldBytes, job);
    // Counted from the accept, also for a client that keeps trickling bytes.
    if (keep && now - connection.accepted >= limit) {
        // The texts the request's own read gave before it moved here.
        if (connection.whole)
            KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                         "TcpServer closed a connection of user %u whose whole request "
                         "waited its time-out for a thread of its user's share",
                         static_cast<unsigned>(connection.uid));
        else if (connection.bytes.empty())
            KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                         "TcpServer closed a connection that sent nothing within its "
                         "time-out");
        else
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE,
                        "312E Failed to handle request. Error: [QZSCU054E Timeout has "
                        "expired.].");
        connection.Release(heldBytes);
        keep = false;
    }
    return keep;
}

// The waiting connections after the poll (the wake-up of a request's end
// drained first), in accept order; those that go leave their user's count.
// A connection is received from before the bounds' lock and closed, or its
// job queued, after it; one with nothing to look at (no events, not whole,
// its time-out not spent) takes no lock.
[[gnu::always_inline]] inline void CKWDTcpServer::AcceptLoop::ServeWaiting(
    std::vector<pollfd> const& watched, size_t first, bool shareWoke) {
    Clock::time_point const now = Clock::now();
    still.clear();
    still.reserve(waiting.size());
    if (shareWoke)
        server.m_share->Drain();
    for (size_t i = 0; i < waiting.size(); ++i) {
        Unfinished& connection = waiting[i];
        short const events = watched[first + i].revents;
        if (events == 0 && !connection.whole && now - connection.accepted < limit) {
            still.push_back(std::move(connection));
            continue;
        }
        ssize_t got = 0;
        if (events != 0 && !connection.whole)
            got = server.Receive(connection, arrived, MSG_DONTWAIT);
        int const socket = connection.socket;
        CQZGJob* job = nullptr;
        bool keep;
        arrived.toJob = false;
        {
            std::lock_guard<std::mutex> hold(server.m_bounds->lock);
            keep = KeepWaiting(connection, events, got, now, job);
            if (!keep)
                server.m_bounds->Leave(connection.uid);
        }
        if (arrived.toJob)
            job = server.JobOfArrived(connection, arrived);
        if (keep)
            still.push_back(std::move(connection));
        else if (job != nullptr)
            server.Dispatch(job, socket);
        else
            connection.CloseSocket();
    }
    waiting.swap(still);
    still.clear();
}

// One accept; where no descriptor is free, the reserve makes room for it.
// The connection, or -1 with errno.
[[gnu::always_inline]] inline int CKWDTcpServer::AcceptLoop::AcceptClient(sockaddr_in& peer,
                                                                          socklen_t& length) {
    int client = ::accept4(server.m_nSocket, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0 && (errno == EMFILE || errno == ENFILE) && reserve.fd != -1) {
        ::close(reserve.fd);
        reserve.fd = -1;
        length = sizeof peer;
        client = ::accept4(server.m_nSocket, reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
    }
    return client;
}

// A failed accept (EMFILE, ENFILE, ENOBUFS ...): retrying at once would spin
// and flood the log. Back off and write the line at most once a minute. A
// descriptor comes free as soon as a job ends its connection, mostly within
// milliseconds under a crowd: the clients in the backlog would wait a second
// each round, a handful of them served a round, so the shortage is looked
// at again after kDescriptorBackOffMs. Other failures (the kernel's memory)
// wait the second.
[[gnu::always_inline]] inline void CKWDTcpServer::AcceptLoop::NoteAcceptFailure(int error) {
    ++server.m_nAcceptFailures;
    backOff = error == EMFILE || error == ENFILE ? kDescriptorBackOffMs : 1000;
    Clock::time_point const failed = Clock::now();
    if (!acceptErrorLogged ||
        failed - lastAcceptError >= std::chrono::seconds(kAcceptErrorLogSeconds)) {
        KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                    "071E Failed to accept new connection (Error code: [%d]%s)", error,
                    XErrnoNote(error).c_str());
        lastAcceptError = failed;
        acceptErrorLogged = true;
    }
}

// An accepted connection of the loop's: taken as a watcher takes one, and
// kept waiting here when its request is not whole.
[[gnu::always_inline]] inline void CKWDTcpServer::AcceptLoop::TakeConnection(
    int client, sockaddr_in const& peer, socklen_t length) {
    Unfinished connection;
    CQZGJob* job = nullptr;
    if (server.TakeFirst(connection, client, peer, length, MSG_DONTWAIT, false, job))
        waiting.push_back(std::move(connection));
    else if (job != nullptr)
        server.Dispatch(job, client);
}

// Its user as the kernel's socket table tells it (else it is closed),
// within the user's cap on unfinished requests (root's clients are not
// capped: root may stop the daemon itself, and its services must not be
// shut out by a crowd of their own). Then one receive takes what has come
// (a client mostly sends its request right after the connect), and a whole
// request gets its job without waiting for the next poll. The bounds' lock
// is taken twice, for the count and for what the receive got, and never
// across the look-up, the receive or a close.
bool CKWDTcpServer::TakeFirst(Unfinished& connection, int client, sockaddr_in const& peer,
                              socklen_t length, int flags, bool askAhead, CQZGJob*& job) {
    if (!Identify(connection, client, peer, length))
        return false;
    Bounds& bounds = *m_bounds;
    unsigned count = 0;
    bool counted;
    {
        std::lock_guard<std::mutex> hold(bounds.lock);
        counted = Count(connection, count);
    }
    if (!counted) {
        ++m_nOverCap;
        KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                     "TcpServer closed a connection of user %u, who has %u unfinished "
                     "requests already",
                     static_cast<unsigned>(connection.uid), count);
        connection.CloseSocket();
        return false;
    }
    Arrived arrived;
    ssize_t const got = Receive(connection, arrived, flags);
    bool unfinished;
    {
        std::lock_guard<std::mutex> hold(bounds.lock);
        unfinished = TakeArrived(connection, bounds.held, arrived, got, job);
        if (!unfinished)
            bounds.Leave(connection.uid);
    }
    CKWDAppJob* const made = arrived.toJob ? JobOfArrived(connection, arrived) : nullptr;
    if (made != nullptr)
        job = made;
    // A pool thread that accepted the connection itself and made its job
    // (which it runs next) asks for the connector's code at once, so that a
    // reader reads while the job is begun. Only for a job: the job holds a
    // thread of its user's share, and the question's answer is waited for
    // on that thread alone (asked for a request not yet whole, or one its
    // user's share keeps waiting, the answer would hold a pool thread
    // outside the share). The loop does not ask: its jobs go to other
    // threads, and they ask themselves.
    if (askAhead && made != nullptr)
        made->AskConnectorAhead();
    // Nothing to close once the job owns the socket.
    if (!unfinished)
        connection.CloseSocket();
    return unfinished;
}

bool CKWDTcpServer::Identify(Unfinished& connection, int client, sockaddr_in const& peer,
                             socklen_t length) {
    ++m_nAccepted;
    connection.socket = client;
    // The port field as accept gave it (network order): the authentication
    // compares it with the socket's own view.
    connection.peerPort = peer.sin_port;
    connection.accepted = std::chrono::steady_clock::now();
    std::unique_ptr<CQZGOSOSocketTable> table = m_bounds->TakeTable();
    CQZGDescriptorShortage::Clear();
    bool known =
        PeerSocket(*table, m_bounds->listening, peer, length, connection.uid, connection.inode);
    bool const shortage = !known && !table->HoldsSocket() && CQZGDescriptorShortage::Seen();
    m_bounds->GiveTable(std::move(table));
    // Found no descriptor for a socket of its own: another thread's
    // look-up holds the one the daemon keeps, and gives it back within its
    // answer's bound.
    if (shortage) {
        if (std::unique_ptr<CQZGOSOSocketTable> kept = m_bounds->WaitForTable(
                std::chrono::milliseconds(CQZGOSOSocketTable::kAnswerBoundMs))) {
            known = PeerSocket(*kept, m_bounds->listening, peer, length, connection.uid,
                               connection.inode);
            m_bounds->GiveTable(std::move(kept));
        }
    }
    if (!known) {
        KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                     "TcpServer closed a connection whose user the kernel's socket "
                     "table does not tell");
        connection.CloseSocket();
    }
    return known;
}

bool CKWDTcpServer::Count(Unfinished const& connection, unsigned& count) {
    count = m_bounds->perUser.Of(connection.uid);
    if (connection.uid != 0 && count >= m_settings.m_nMaxUnfinishedPerUser)
        return false;
    m_bounds->perUser.Raise(connection.uid);
    return true;
}

// The pending connections, at most kAcceptsPerRound of them before the
// waiting ones are looked at again: clients that connect again as fast as
// they are answered would otherwise keep the loop here, and no waiting
// connection would meet its time-out. With no connection waiting, the poll
// watches the listener alone and costs what the accept that would find the
// queue empty costs: one connection is taken, and the poll tells of the
// next.
[[gnu::always_inline]] inline void CKWDTcpServer::AcceptLoop::AcceptPending() {
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer identified a connection on socket");
    int const accepts = waiting.empty() ? 1 : kAcceptsPerRound;
    for (int round = 0; round < accepts && !server.m_bStop; ++round) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int const client = AcceptClient(peer, length);
        if (client < 0) {
            int const error = errno;
            if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)
                NoteAcceptFailure(error);
            break;
        }
        // An accept of the loop's own: the watchers' failure, if one paused
        // them, is over.
        server.m_bWatchPaused = false;
        TakeConnection(client, peer, length);
    }
}

// One round: the listener (unless a failed accept backs off) and the
// waiting connections polled (a whole request is not read again; poll still
// tells of a connection reset or closed both ways, and a client that only
// closes its sending half may still wait for the answer; the end of a
// request may give a waiting one its thread), the waiting ones looked at,
// then the pending ones taken.
[[gnu::always_inline]] inline void CKWDTcpServer::AcceptLoop::Round() {
    if (reserve.fd == -1)
        reserve.fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The pending connection keeps the listener readable after a failed
    // accept: for the back-off only the waiting connections are watched.
    // While idle pool threads watch the listener the loop leaves it to them
    // (the last one to leave wakes the loop).
    bool const backingOff = backOff != 0;
    int const wait = backingOff ? backOff : 1000;
    backOff = 0;
    CQZGThreadPool* const watchedBy = server.m_pWatchedBy;
    // Marked before the watchers are counted: a thread that comes to watch
    // after the count sees the mark and wakes the loop.
    server.m_bLoopListens = !backingOff;
    bool const listen = !backingOff && (watchedBy == nullptr || server.m_bWatchPaused.load() ||
                                        watchedBy->GetIdleWatchers() == 0);
    server.m_bLoopListens = listen;
    watched.clear();
    watched.reserve(waiting.size() + 3);
    if (listen)
        watched.push_back({server.m_nSocket, POLLIN, 0});
    size_t const first = watched.size();
    bool anyWhole = false;
    for (Unfinished const& connection : waiting) {
        watched.push_back(
            {connection.socket, static_cast<short>(connection.whole ? 0 : POLLIN), 0});
        anyWhole = anyWhole || connection.whole;
    }
    size_t const shareAt = watched.size();
    bool const watchShare = anyWhole && server.m_share->WakeFd() != -1;
    if (watchShare)
        watched.push_back({server.m_share->WakeFd(), POLLIN, 0});
    size_t const wakeAt = watched.size();
    if (server.m_nLoopWake != -1)
        watched.push_back({server.m_nLoopWake, POLLIN, 0});
    int const ready = ::poll(watched.data(), watched.size(), wait);
    if (ready < 0) {
        if (int const error = errno; error != EINTR)
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                        "070E Select command failed (Error code: [%d]%s)", error,
                        XErrnoNote(error).c_str());
        return;
    }
    if (wakeAt < watched.size() && watched[wakeAt].revents != 0) {
        uint64_t count = 0;
        while (::read(server.m_nLoopWake, &count, sizeof count) < 0 && errno == EINTR) {
        }
    }
    ServeWaiting(watched, first, watchShare && watched[shareAt].revents != 0);
    // What watchers handed over waits here from now on, behind the others
    // (looked at from the next round: its poll tells of what has come).
    {
        std::lock_guard<std::mutex> hold(server.m_bounds->lock);
        std::vector<Unfinished>& handedIn = server.m_bounds->handedIn;
        for (Unfinished& connection : handedIn)
            waiting.push_back(std::move(connection));
        handedIn.clear();
    }
    if (listen && (watched[0].revents & POLLIN) != 0)
        AcceptPending();
}

void CKWDTcpServer::AcceptConnections() {
    if (!m_bInitialized)
        KWD_THROW(CKWDTcpServerException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "Tcp server was used without being initialized", 4);
    Listen();
    AcceptLoop loop(*this);
    socklen_t listeningSize = sizeof m_bounds->listening;
    if (::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&m_bounds->listening),
                      &listeningSize) != 0)
        KWD_THROW(CKWDTcpServerException, kClass, errno, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "The listening socket has no address", 4);
    loop.limit = std::chrono::seconds(m_settings.m_nTcpTimeout);
    // On every way out, before the loop closes its waiting connections: no
    // thread watches or takes any more, and what they handed over is the
    // loop's to close.
    struct EndWatch {
        CKWDTcpServer& server;
        AcceptLoop& loop;
        ~EndWatch() {
            server.StopWatchers();
            for (Unfinished& connection : server.m_bounds->handedIn)
                loop.waiting.push_back(std::move(connection));
            server.m_bounds->handedIn.clear();
        }
    } endWatch{*this, loop};
    StartWatchers();
    while (!m_bStop) {
        if (CKWDKeyward::IsStopFlagSet())
            return;
        loop.Round();
        m_nRounds.fetch_add(1, std::memory_order_relaxed);
    }
}

char const* CKWDTcpServer::OverByteBound(HeldBytes const& held, Unfinished const& connection,
                                         size_t more) const {
    size_t const whole = m_settings.m_nMaxUnfinishedBytes;
    char const* const full =
        "312E Failed to handle request. Error: [The unfinished requests of all connections "
        "hold too many bytes].";
    if (connection.uid == 0)
        return held.all + more > whole ? full : nullptr;
    size_t const own = held.Of(connection.uid);
    if (own + more > m_settings.m_nMaxUnfinishedBytesPerUser)
        return "312E Failed to handle request. Error: [The unfinished requests of user %u hold "
               "too many bytes].";
    // Root's eighth, and the newcomers' eighth unless this user already
    // holds another unfinished request.
    size_t const reserve = whole / 8;
    bool const newcomer = own == connection.bytes.size();
    size_t const room = whole - reserve - (newcomer ? 0 : reserve);
    return held.all + more > room ? full : nullptr;
}

ssize_t CKWDTcpServer::Receive(Unfinished const& connection, Arrived& arrived, int flags) const {
    // At most what the request may still hold, plus the byte that would make
    // it too long.
    size_t const room = m_settings.m_nMaxRequestLength + 1 - connection.bytes.size();
    ssize_t got;
    do {
        got = ::recv(connection.socket, arrived.bytes, std::min(room, sizeof arrived.bytes), flags);
    } while (got < 0 && errno == EINTR);
    arrived.error = got < 0 ? errno : 0;
    return got;
}

bool CKWDTcpServer::TakeArrived(Unfinished& connection, HeldBytes& heldBytes, Arrived& arrived,
                                ssize_t got, CQZGJob*& job) {
    char* const buffer = arrived.bytes;
    arrived.toJob = false;
    if (got < 0 && (arrived.error == EAGAIN || arrived.error == EWOULDBLOCK))
        return true;
    if (got <= 0) {
        int const error = arrived.error;
        if (got == 0)
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE,
                        "312E Failed to handle request. Error: [QZSCU051E Connection has been "
                        "gracefully closed.].");
        else
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE,
                        "312E Failed to handle request. Error: [The request could not be read "
                        "(errno %d%s)].",
                        error, XErrnoNote(error).c_str());
        connection.Release(heldBytes);
        return false;
    }
    size_t const count = static_cast<size_t>(got);
    char const* const end = static_cast<char const*>(std::memchr(buffer, '\0', count));
    size_t const taken = end != nullptr ? static_cast<size_t>(end - buffer) : count;
    char const* refusal = nullptr;
    unsigned argument = m_settings.m_nMaxRequestLength;
    if (connection.bytes.size() + taken > m_settings.m_nMaxRequestLength) {
        refusal =
            "312E Failed to handle request. Error: [016E Message is longer than the limit "
            "of %u bytes.].";
    } else {
        refusal = OverByteBound(heldBytes, connection, taken);
        argument = static_cast<unsigned>(connection.uid);
    }
    // Only the bytes the receive wrote are wiped: the rest of the buffer
    // holds nothing of a request (every call wipes what it received).
    if (refusal != nullptr) {
        explicit_bzero(buffer, count);
        KWD_TCP_LOG(L::LOG_CATEGORY_TRACE, refusal, argument);
        connection.Release(heldBytes);
        return false;
    }
    // A request whole in its first receive (mostly so) goes to its job from
    // the receive's buffer, when its user's share leaves it a thread: no
    // block is made, copied and wiped for it in between. The job is made
    // after the lock: its allocations wait on no other thread's accept.
    bool const first = connection.bytes.empty();
    if (end != nullptr && first && m_share->Start(connection.uid)) {
        arrived.toJob = true;
        arrived.taken = taken;
        arrived.got = count;
        return false;
    }
    connection.Append(buffer, taken);
    heldBytes.Add(connection.uid, taken);
    explicit_bzero(buffer, count);
    if (end == nullptr)
        return true;
    connection.whole = true;
    // A first receive's request was refused a thread above.
    if (!first && StartWhole(connection, heldBytes, job))
        return false;
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                 "TcpServer holds a whole request of user %u (its requests hold %u of the pool's "
                 "%u threads) until its share of them leaves it one",
                 static_cast<unsigned>(connection.uid), m_share->Held(connection.uid),
                 m_share->Threads());
    return true;
}

bool CKWDTcpServer::StartWhole(Unfinished& connection, HeldBytes& heldBytes, CQZGJob*& job) {
    if (!m_share->Start(connection.uid))
        return false;
    job = MakeJob(connection, connection.bytes.data(), connection.bytes.size());
    connection.Release(heldBytes);
    return true;
}

CKWDAppJob* CKWDTcpServer::MakeJob(Unfinished& connection, char const* bytes, size_t count) {
    // The job gives its thread back to the user's share when it ends, also
    // when the pool refuses it below or it cannot be made whole here; a job
    // that cannot be made at all gives it back at once.
    std::unique_ptr<CKWDAppJob> job;
    try {
        job = std::make_unique<CKWDAppJob>(connection.socket, m_settings.m_nTcpTimeout,
                                           connection.peerPort, m_settings.m_nMaxRequestLength,
                                           connection.accepted);
    } catch (...) {
        m_share->End(connection.uid);
        throw;
    }
    job->SetAcceptedPeer(connection.inode, connection.uid);
    job->SetShare(m_share);
    Stringic request;
    request.SetCstr(bytes, static_cast<unsigned>(count));
    job->SetRequest(request);
    job->SetDeleteAfterRun(true);
    job->SetCategory(CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET);
    // The job owns the socket from here.
    connection.socket = -1;
    return job.release();
}

CKWDAppJob* CKWDTcpServer::JobOfArrived(Unfinished& connection, Arrived& arrived) {
    // Wiped also where the job cannot be made.
    struct Wipe {
        Arrived& arrived;
        ~Wipe() {
            explicit_bzero(arrived.bytes, arrived.got);
            arrived.toJob = false;
        }
    } const wipe{arrived};
    return MakeJob(connection, arrived.bytes, arrived.taken);
}

void CKWDTcpServer::Dispatch(CQZGJob* job, int socket) {
    CQZGThreadPool* pool =
        m_pPool != nullptr ? m_pPool : CKWDKeyward::GetInstance()->GetApplicationsPool();
    long const added = pool != nullptr ? pool->AddJob(job) : -1;
    if (added < 0) {
        // One refused job must not stop the daemon: that connection is
        // closed unanswered and the server goes on.
        delete job;
        KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                    "073E Failed to add application job (Error: %s)", LastErrorText().c_str());
        ::close(socket);
        return;
    }
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer added an AppJob to thread pool");
}

CQZGThreadPool* CKWDTcpServer::PoolToUse() const {
    if (m_pPool != nullptr)
        return m_pPool;
    CKWDKeyward* const daemon = CKWDKeyward::GetInstance();
    return daemon != nullptr ? daemon->GetApplicationsPool() : nullptr;
}

void CKWDTcpServer::StartWatchers() {
    m_nLoopWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CQZGThreadPool* const pool = PoolToUse();
    // Without the loop's wake no watcher could hand a connection over: the
    // loop then serves the listener alone, as it always may.
    if (m_nLoopWake == -1 || pool == nullptr)
        return;
    m_bWatchPaused = false;
    m_pWatchedBy = pool;
    pool->SetIdleSource(&m_watch);
}

void CKWDTcpServer::StopWatchers() {
    if (m_pWatchedBy != nullptr)
        m_pWatchedBy->SetIdleSource(nullptr);
    m_pWatchedBy = nullptr;
    if (m_nLoopWake != -1)
        ::close(m_nLoopWake);
    m_nLoopWake = -1;
}

int CKWDTcpServer::Watch::Descriptor() const {
    return server.m_nSocket;
}

bool CKWDTcpServer::Watch::Watchable() const {
    return !server.m_bWatchPaused.load() && !server.m_bStop.load();
}

void CKWDTcpServer::Watch::WatchersChanged(bool any) noexcept {
    if (!any || server.m_bLoopListens.load())
        Ring(server.m_nLoopWake);
}

CQZGJob* CKWDTcpServer::Watch::Take() noexcept {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int client = -1;
    int error = EAGAIN;
    // Never an accept on a descriptor Terminate has closed: counted before
    // the mark is read, so that Terminate, which sets the mark before it
    // reads the count, either sees this accept or is seen here.
    server.m_nAccepting.fetch_add(1);
    if (!server.m_bClosing.load() && !server.m_bStop.load()) {
        // Blocking, with the listener's receive time-out: the first
        // receive below waits for the first bytes in itself.
        client =
            ::accept4(server.m_nSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        error = errno;
    }
    server.m_nAccepting.fetch_sub(1);
    if (client < 0) {
        // Another thread took it (or the loop did), or the accept failed:
        // then the threads stop watching (the pending connection would
        // wake them without end) and the loop meets the failure itself.
        if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
            server.m_bWatchPaused = true;
            Ring(server.m_nLoopWake);
        }
        return nullptr;
    }
    ++server.m_nTakenByPool;
    CQZGJob* job = nullptr;
    // The accepted socket is this thread's until its job or the loop owns
    // it (TakeFirst closes it on every refusal).
    Unfinished connection;
    connection.socket = client;
    try {
        KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer identified a connection on socket");
        // The connect woke this thread, and its client mostly sends the
        // request right after it: one receive takes what has come, waiting
        // for the first bytes a moment at most (the socket's time-out, the
        // listener's), the connection counted as its user's unfinished
        // request meanwhile; what is still unfinished is the loop's to wait
        // for.
        if (server.TakeFirst(connection, client, peer, length, 0, true, job)) {
            {
                std::lock_guard<std::mutex> hold(server.m_bounds->lock);
                server.m_bounds->handedIn.push_back(std::move(connection));
            }
            Ring(server.m_nLoopWake);
        } else if (job != nullptr) {
            KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                         "TcpServer gave an AppJob to the pool thread that took its connection");
        }
    } catch (...) {
        // Only the memory can fail here; the connection goes unanswered.
        connection.CloseSocket();
    }
    return job;
}

void CKWDTcpServer::Stop() {
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer was stopped");
    m_bStop = true;
}

void CKWDTcpServer::Terminate() {
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer termination started");
    std::lock_guard<std::mutex> hold(m_socketLock);
    // No watcher accepts from here; one that is in its accept ends it soon
    // (the listener is non-blocking).
    m_bClosing.store(true);
    while (m_nAccepting.load() != 0)
        std::this_thread::yield();
    if (m_nSocket != -1) {
        int const fd = m_nSocket;
        m_nSocket = -1;
        if (::close(fd) != 0) {
            int const error = errno;
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS,
                        "072E Failed to close socket [%d] (Error code: [%d]%s)", fd, error,
                        XErrnoNote(error).c_str());
        }
    }
    KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_CONSOLE, "075I Tcp server is down");
}
