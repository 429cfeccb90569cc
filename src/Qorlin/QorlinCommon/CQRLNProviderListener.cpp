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

// The kernel's table as this process's checks ask it: netlink sockets
// (close-on-exec) kept from one check to the next, so that a request does
// not make and close one. A check takes a kept one (or makes one where none
// is free) and asks through it alone, without the lock: the checks of
// several threads at once each have their own, and none waits for
// another's round trip to the kernel. Once done, the check gives it back;
// at most kKept are kept, one given back beyond them is closed. A query
// left without its answer drops that socket (CQZGOSOSocketTable), and its
// next check makes a new one. A forked child closes its copies of the
// parent's sockets, also those of the parent's checks under way at the
// fork, and makes its own: a socket that both ask could give one's answer
// to the other. The tables live until the library is unloaded (a check
// under way then closes its own when it gives it back); none is destroyed
// at exit.
class KeptTables {
public:
    static CQZGOSOSocketTable::Socket Find(CQZGOSOSocketTable::Endpoint const& own,
                                           CQZGOSOSocketTable::Endpoint const& remote) {
        static bool const registered = [] {
            ::pthread_atfork([] { s_lock.lock(); }, [] { s_lock.unlock(); },
                             [] {
                                 DropAll();
                                 s_lock.unlock();
                             });
            return true;
        }();
        (void)registered;
        struct Lent {
            Kept* kept;
            ~Lent() { GiveBack(kept); }
        } const lent{Take()};
        return lent.kept->table.Find(own, remote);
    }
    static void Unload() {
        std::lock_guard<std::mutex> const hold(s_lock);
        s_unloaded = true;
        while (s_free != nullptr) {
            Kept* const kept = s_free;
            s_free = kept->nextFree;
            Forget(kept);
        }
        s_freeCount = 0;
    }

private:
    static constexpr size_t kKept = 8;

    // A table, on the list of every one made (and on the list of those
    // free while no check uses it).
    struct Kept {
        CQZGOSOSocketTable table{CQZGOSOSocketTable::Answer::Queued};
        Kept* next = nullptr;
        Kept* nextFree = nullptr;
    };

    static Kept* Take() {
        std::lock_guard<std::mutex> const hold(s_lock);
        if (s_free != nullptr) {
            Kept* const kept = s_free;
            s_free = kept->nextFree;
            --s_freeCount;
            return kept;
        }
        auto* const kept = new Kept;
        kept->next = s_all;
        s_all = kept;
        return kept;
    }
    static void GiveBack(Kept* kept) {
        std::lock_guard<std::mutex> const hold(s_lock);
        if (!s_unloaded && s_freeCount < kKept) {
            kept->nextFree = s_free;
            s_free = kept;
            ++s_freeCount;
            return;
        }
        Forget(kept);
    }
    // Closes `kept`'s table and takes it off the list (under the lock: a
    // fork in between would leave the child a socket of the parent's that
    // no list names; a close here is rare, beyond kKept or at the unload).
    static void Forget(Kept* kept) {
        Kept** at = &s_all;
        while (*at != kept)
            at = &(*at)->next;
        *at = kept->next;
        delete kept;
    }
    // In a forked child: every table is the parent's.
    static void DropAll() {
        while (s_all != nullptr) {
            Kept* const kept = s_all;
            s_all = kept->next;
            delete kept;
        }
        s_free = nullptr;
        s_freeCount = 0;
    }

    // Plain values (none is destroyed at exit) and a lock.
    static std::mutex s_lock;
    static Kept* s_all;
    static Kept* s_free;
    static size_t s_freeCount;
    static bool s_unloaded;
};

std::mutex KeptTables::s_lock;
KeptTables::Kept* KeptTables::s_all = nullptr;
KeptTables::Kept* KeptTables::s_free = nullptr;
size_t KeptTables::s_freeCount = 0;
bool KeptTables::s_unloaded = false;

__attribute__((destructor)) void CloseKeptTables() {
    KeptTables::Unload();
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
            listener = KeptTables::Find(remote, local);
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
        CQZGOSOSocketTable::Socket const listener = KeptTables::Find(peer, own);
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
