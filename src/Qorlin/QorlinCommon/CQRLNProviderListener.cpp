#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNProviderListener";

[[noreturn]] void Refuse(int port, std::string const& owner) {
    QRLN_RAISE(CQRLNListenerRefused, kQRLNStaticClass, QRLN_MSG_024E, port, owner.c_str());
}

std::atomic<bool> g_rootOnly{false};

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

// Raises unless the socket at the other end of the connection that `ends`
// names is owned by an accepted uid. `ends(local, remote)` fills in the
// connection's ends or raises; a failure of any kind refuses.
template <typename Ends>
void CheckOwner(Ends const& ends) {
    long const allowed = CQRLNProviderListener::AllowedUid();
    CQZGOSOSocketTable::Endpoint local, remote;
    CQZGOSOSocketTable::Socket listener;
    int port = 0;
    try {
        ends(local, remote);
        port = remote.port;
        // One look-up on a socket of its own: the answer is taken as the
        // kernel queued it.
        CQZGOSOSocketTable table(CQZGOSOSocketTable::Answer::Queued);
        listener = table.Find(remote, local);
    } catch (CQZGException const& e) {
        Refuse(port, "unknown: " + e.GetMessage());
    }
    if (listener.uid == 0 || static_cast<long>(listener.uid) == allowed)
        return;
    Refuse(port, "uid " + std::to_string(listener.uid));
}

}  // namespace

void CQRLNProviderListener::Check(int socket) {
    CheckOwner([socket](CQZGOSOSocketTable::Endpoint& local, CQZGOSOSocketTable::Endpoint& remote) {
        CQZGOSOSocketTable::ConnectionEnds(socket, local, remote);
    });
}

void CQRLNProviderListener::Check(sockaddr const* local, socklen_t localSize,
                                  sockaddr const* remote, socklen_t remoteSize) {
    CheckOwner([&](CQZGOSOSocketTable::Endpoint& own, CQZGOSOSocketTable::Endpoint& peer) {
        CQZGOSOSocketTable::KnownEnds(local, localSize, remote, remoteSize, own, peer);
    });
}
