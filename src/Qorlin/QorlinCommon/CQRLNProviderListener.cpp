#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNProviderListener";

[[noreturn]] void Refuse(int port, std::string const& owner) {
    QRLN_RAISE(CQRLNListenerRefused, kQRLNStaticClass, QRLN_MSG_024E, port, owner.c_str());
}

std::atomic<bool> g_rootOnly{false};

// The kernel's table as this process's checks ask it, one check at a time:
// its netlink socket (close-on-exec) is kept from one check to the next, so
// that a request does not make and close one. A query left without its
// answer drops the socket (CQZGOSOSocketTable), and the next check makes a
// new one. A forked child closes its copy of the parent's socket and makes
// its own: a socket that both ask could give one's answer to the other.
// The object lives in static storage and is never destroyed at exit (a
// check under way on another thread would lose its socket); the socket is
// closed when the library is unloaded.
class KeptTable {
public:
    static CQZGOSOSocketTable::Socket Find(CQZGOSOSocketTable::Endpoint const& own,
                                           CQZGOSOSocketTable::Endpoint const& remote) {
        static bool const registered = [] {
            ::pthread_atfork([] { s_lock.lock(); }, [] { s_lock.unlock(); },
                             [] {
                                 Drop();
                                 s_lock.unlock();
                             });
            return true;
        }();
        (void)registered;
        std::lock_guard<std::mutex> const hold(s_lock);
        if (s_table == nullptr)
            s_table = new (&s_storage) CQZGOSOSocketTable(CQZGOSOSocketTable::Answer::Queued);
        return s_table->Find(own, remote);
    }
    // Closes the kept socket (under the lock, or in a forked child).
    static void Drop() {
        if (s_table != nullptr)
            s_table->~CQZGOSOSocketTable();
        s_table = nullptr;
    }
    static void Unload() {
        std::lock_guard<std::mutex> const hold(s_lock);
        Drop();
    }

private:
    static std::mutex s_lock;
    alignas(CQZGOSOSocketTable) static unsigned char s_storage[sizeof(CQZGOSOSocketTable)];
    static CQZGOSOSocketTable* s_table;
};

std::mutex KeptTable::s_lock;
alignas(CQZGOSOSocketTable) unsigned char KeptTable::s_storage[sizeof(CQZGOSOSocketTable)];
CQZGOSOSocketTable* KeptTable::s_table = nullptr;

__attribute__((destructor)) void CloseKeptTable() {
    KeptTable::Unload();
}

}  // namespace

void CQRLNProviderListener::AcceptRootOnly() {
    g_rootOnly = true;
}

long CQRLNProviderListener::AllowedUid() {
    if (g_rootOnly)
        return -1;
    char const* value = std::getenv(kVariable);
    if (value == nullptr)
        return -1;
    char* end = nullptr;
    errno = 0;
    long const uid = std::strtol(value, &end, 10);
    // Decimal digits only: no sign, no blanks, no other base.
    bool const digits = *value >= '0' && *value <= '9';
    if (!digits || *end != '\0' || errno != 0 || uid < 0 || uid > static_cast<long>(UINT_MAX - 1))
        QRLN_RAISE(CQRLNEnvVarInvalid, kQRLNStaticClass, QRLN_MSG_511E, kVariable, value);
    return uid;
}

namespace {

// What befell a connection that `socket` made when the kernel's table held
// no socket of the listener's for it (or no longer shows `socket`
// connected), told by what the client's own end has received.
enum class Reach {
    Other,     // a failure of another kind
    HalfMade,  // the listener's end is a handshake the listener has not completed
    NotTaken,  // still connected, nothing came, and the listener's side holds nothing
    Closed,
    Reset,
};

Reach WhatBefell(int socket, CQZGException const& failure) {
    bool const halfMade = dynamic_cast<SocketTableNoSuchSocket const*>(&failure) != nullptr &&
                          failure.GetCodeEx() == EINPROGRESS;
    bool const none = !halfMade && (dynamic_cast<SocketTableNoSuchSocket const*>(&failure) ||
                                    dynamic_cast<SocketTableNotConnected const*>(&failure));
    if (!halfMade && !none)
        return Reach::Other;
    char byte;
    ssize_t const got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    int const error = got < 0 ? errno : 0;
    if (got == 0)
        return Reach::Closed;
    if (error == ECONNRESET || error == EPIPE || error == ENOTCONN)
        return Reach::Reset;
    if (halfMade)
        return Reach::HalfMade;
    // Still connected and nothing came: the listener's side holds no socket
    // for the connection (the handshake's last packet came while its queue
    // was full).
    if (error == EAGAIN || error == EWOULDBLOCK)
        return Reach::NotTaken;
    return Reach::Other;
}

char const* WhyNotReached(Reach reach) {
    switch (reach) {
        case Reach::Closed:
            return "it closed the connection before its owner could be told";
        case Reach::Reset:
            return "it reset the connection before its owner could be told";
        case Reach::HalfMade:
            return "it has not taken the connection: the kernel holds the listener's end half "
                   "made, "
                   "with no socket and no owner yet (its queue of connections was full, or it "
                   "defers its accept)";
        case Reach::NotTaken:
            return "it has not taken the connection: the kernel holds no socket of the listener's "
                   "for it (its queue of connections was full)";
        case Reach::Other:
            break;
    }
    return nullptr;
}

// Raises unless the socket at the other end of the connection on `socket`,
// which `ends` names, is owned by an accepted uid. `ends(local, remote)`
// fills in the connection's ends or raises; a failure of any kind refuses.
// A half-made end is looked at again until `waitMs` have passed: a
// listener whose queue was full completes the handshake as soon as its
// queue has room (the kernel repeats its part of the handshake, and the
// client's end answers it), and only then has an owner to judge. Nothing is
// sent meanwhile, so a listener that defers its accept until data comes
// (any user's, while the daemon is down) is still refused, once the wait is
// over.
template <typename Ends>
void CheckOwner(int socket, int waitMs, Ends const& ends) {
    using Clock = std::chrono::steady_clock;
    long const allowed = CQRLNProviderListener::AllowedUid();
    Clock::time_point const deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    std::chrono::milliseconds pause(1);
    CQZGOSOSocketTable::Endpoint local, remote;
    CQZGOSOSocketTable::Socket listener;
    int port = 0;
    for (;;) {
        try {
            ends(local, remote);
            port = remote.port;
            // The answer is taken as the kernel queued it, on the socket
            // the process's checks keep.
            listener = KeptTable::Find(remote, local);
            break;
        } catch (CQZGException const& e) {
            Reach const reach = WhatBefell(socket, e);
            if (reach == Reach::HalfMade && Clock::now() + pause < deadline) {
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
                continue;
            }
            if (char const* why = WhyNotReached(reach))
                QRLN_RAISE(CQRLNListenerNotReached, kQRLNStaticClass, QRLN_MSG_025E, port, why);
            Refuse(port, "unknown: " + e.GetMessage());
        }
    }
    if (listener.uid == 0 || static_cast<long>(listener.uid) == allowed)
        return;
    Refuse(port, "uid " + std::to_string(listener.uid));
}

}  // namespace

bool CQRLNProviderListener::Passes(sockaddr const* local, socklen_t localSize,
                                   sockaddr const* remote, socklen_t remoteSize) {
    try {
        long const allowed = AllowedUid();
        CQZGOSOSocketTable::Endpoint own, peer;
        CQZGOSOSocketTable::KnownEnds(local, localSize, remote, remoteSize, own, peer);
        CQZGOSOSocketTable::Socket const listener = KeptTable::Find(peer, own);
        return listener.uid == 0 || static_cast<long>(listener.uid) == allowed;
    } catch (CQZGException const&) {
        return false;
    }
}

void CQRLNProviderListener::Check(int socket) {
    CheckOwner(socket, 0,
               [socket](CQZGOSOSocketTable::Endpoint& local, CQZGOSOSocketTable::Endpoint& remote) {
                   CQZGOSOSocketTable::ConnectionEnds(socket, local, remote);
               });
}

void CQRLNProviderListener::Check(int socket, sockaddr const* local, socklen_t localSize,
                                  sockaddr const* remote, socklen_t remoteSize, int waitMs) {
    CheckOwner(socket, waitMs,
               [&](CQZGOSOSocketTable::Endpoint& own, CQZGOSOSocketTable::Endpoint& peer) {
                   CQZGOSOSocketTable::KnownEnds(local, localSize, remote, remoteSize, own, peer);
               });
}
