#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNRequestsMgr";
constexpr long kDefaultPathMax = 4096;
constexpr long kPathReserve = 50;

}  // namespace

long CQRLNCallerLock::LengthLimit() {
    long const pathMax = ::pathconf("/", _PC_PATH_MAX);
    return (pathMax > 0 ? pathMax : kDefaultPathMax) - kPathReserve;
}

std::string CQRLNCallerLock::Folder() {
    char const* folder = std::getenv(kVariable);
    if (folder != nullptr) {
        long const limit = LengthLimit();
        if (static_cast<long>(std::strlen(folder)) >= limit)
            QRLN_RAISE(CQRLNEnvVarInvalid, kQRLNStaticClass, QRLN_MSG_510E, kVariable,
                       static_cast<int>(limit));
    }
    return folder != nullptr ? folder : kDefaultFolder;
}

std::string CQRLNCallerLock::PathFor(int port, char const* prefix) {
    return Folder() + prefix + std::to_string(port);
}

namespace {

// Whether the entry at `path` is another user's, as lstat sees it (an entry
// gone meanwhile is nobody's).
bool TakenByAnother(char const* path, uid_t self) {
    struct stat status {};
    return ::lstat(path, &status) == 0 && status.st_uid != self;
}

// `path` into `out`, cut to its size as snprintf's "%s" cuts it.
template <std::size_t Size>
void Hold(char (&out)[Size], std::string const& path) {
    std::size_t const length = std::min(path.size(), Size - 1);
    std::memcpy(out, path.data(), length);
    out[length] = '\0';
}

}  // namespace

bool CQRLNCallerLock::Lock(int port) {
    Release();
    std::string const folder = Folder();
    std::string const path = folder + m_prefix + std::to_string(port);
    // The limit keeps the folder within PATH_MAX less 50, which leaves room
    // for a short prefix, the user's folder and any port.
    uid_t const self = ::geteuid();
    std::string const own = CQZGOSOUserLockFolder::UserFolder(folder, self);
    // The client core's files go to this user's own folder first, where
    // nobody else can make a name and the other users' clients make none:
    // the shared folder's directory lock and its search for a free entry
    // are not every client's of the host. A name of this user's own there
    // (a file a killed client left, another request's lock of the same
    // port) leaves the shared folder.
    bool const ownFirst = std::strcmp(m_prefix, kPrefix) == 0;
    if (ownFirst && CQZGOSOUserLockFolder::Usable(own, self)) {
        Hold(m_szPath, CQZGOSOUserLockFolder::SecondPlace(path, self));
        m_bHeld = CQZGOSOUnixCommonUtils::LockFile(&m_iFd, m_szPath, &m_made);
        if (m_bHeld)
            return true;
    }
    Hold(m_szPath, path);
    m_bHeld = CQZGOSOUnixCommonUtils::LockFile(&m_iFd, m_szPath, &m_made);
    if (m_bHeld || ownFirst)
        return m_bHeld;
    // Another prefix's file: where another user took the name, the same
    // name in this user's own folder, when the daemon has made that folder.
    // A name of this user's own is left: another port is better.
    if (!TakenByAnother(m_szPath, self) || !CQZGOSOUserLockFolder::Usable(own, self))
        return false;
    Hold(m_szPath, CQZGOSOUserLockFolder::SecondPlace(path, self));
    m_bHeld = CQZGOSOUnixCommonUtils::LockFile(&m_iFd, m_szPath, &m_made);
    if (!m_bHeld)
        Hold(m_szPath, path);
    return m_bHeld;
}

namespace {

// The number of the socket of this process's last answered request, -1
// none; a forked child's is -1. Trivially destructible: nothing is torn
// down when the library is unloaded.
std::atomic<int> g_answeredOn{-1};

std::atomic<int>& AnsweredOn() {
    static bool const registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_answeredOn.store(-1); });
        return true;
    }();
    (void)registered;
    return g_answeredOn;
}

}  // namespace

void CQRLNCallerLock::Answered(int descriptor) {
    AnsweredOn().store(descriptor);
}

void CQRLNCallerLock::Hint(int descriptor) const {
    if (!m_bHeld || m_iFd < 0 || descriptor < 0 || AnsweredOn().load() == descriptor)
        return;
    QZGShortText<16> text;
    text << descriptor << "\n";
    (void)!::pwrite(m_iFd, text.Cstr(), text.Length(), 0);
}

void CQRLNCallerLock::Release() {
    if (m_bHeld)
        CQZGOSOUnixCommonUtils::UnLockFile(&m_iFd, m_szPath, &m_made);
    m_bHeld = false;
}

int CQRLNCallerLock::Unname() {
    int const held =
        m_bHeld ? CQZGOSOUnixCommonUtils::UnnameLockFile(&m_iFd, m_szPath, &m_made) : -1;
    m_bHeld = false;
    return held;
}
