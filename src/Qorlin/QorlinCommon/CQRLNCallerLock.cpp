#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "OSObjects/CQZGOSOExceptions.h"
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

struct CQRLNCallerLock::KeptFolder {
    int fd = -1;
    uid_t uid = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    std::string lockFolder;
    // "<lockFolder>/ZELusers/<uid>".
    std::string path;
    // Requests whose file is in the folder.
    int users = 0;
    // The descriptor was found to be another file's.
    bool lost = false;
    KeptFolder* next = nullptr;
    // The sub-folders (CQZGOSOUserLockFolder::SpreadFolder) found or made
    // there, a bit each.
    std::atomic<uint32_t> spread{0};
};

namespace {

// The user's own folder, kept open (close-on-exec) from one request to the
// next, so that a request neither looks the folder and the daemon's folder
// above it up again nor resolves the lock file's path through them: one kept
// folder for the process (its threads share it), for the lock folder and
// the uid it was opened for. It is opened where CQZGOSOUserLockFolder::Usable
// finds the folder usable, O_NOFOLLOW|O_DIRECTORY, and taken only where its
// own status agrees (a folder, the uid's, writable by nobody else). Before
// each use its descriptor is looked at again (fstat): an application may
// close descriptors it did not open and have the number given to another
// file, so the kept folder is used only while the descriptor is still that
// folder (device and inode), still the uid's and writable by nobody else,
// and still has a name (a folder removed, by a cleaner of the lock folder
// say, has none, and the daemon makes a new one). Otherwise it is dropped
// and the folder is looked up and opened again. A kept folder that a
// request uses stays open until that request's file is removed: one that
// is replaced meanwhile is closed by its last user. A forked child uses the
// parent's (the same folder); a forked child's or an unloading library's
// state is never torn down under a request.
class KeptFolders {
public:
    using Folder = CQRLNCallerLock::KeptFolder;

    // The kept folder for `lockFolder`, counted as used until Leave; null
    // where the user's folder is not usable.
    static Folder* Take(std::string_view lockFolder) {
        static bool const registered = [] {
            ::pthread_atfork([] { s_lock.lock(); }, [] { s_lock.unlock(); },
                             [] { s_lock.unlock(); });
            return true;
        }();
        (void)registered;
        std::lock_guard<std::mutex> const hold(s_lock);
        if (s_current != nullptr && (s_current->lockFolder != lockFolder || !Still(*s_current)))
            Retire();
        if (s_current == nullptr)
            s_current = Open(lockFolder);
        if (s_current != nullptr)
            ++s_current->users;
        return s_current;
    }
    // The use of `folder` has ended; `drop`: it is not to be used again (the
    // process's uid is no longer the folder's).
    static void Leave(Folder* folder, bool drop) {
        std::lock_guard<std::mutex> const hold(s_lock);
        --folder->users;
        if (folder == s_current) {
            if (drop)
                Retire();
            return;
        }
        if (folder->users != 0)
            return;
        Folder** at = &s_retired;
        while (*at != folder)
            at = &(*at)->next;
        *at = folder->next;
        Close(folder);
    }
    static void Unload() {
        std::lock_guard<std::mutex> const hold(s_lock);
        if (s_current != nullptr)
            Retire();
    }

private:
    static bool Fits(struct stat const& status, uid_t uid) {
        return S_ISDIR(status.st_mode) && status.st_uid == uid &&
               (status.st_mode & (S_IWGRP | S_IWOTH)) == 0 && status.st_nlink > 0;
    }
    // Whether the kept descriptor is still the folder and the folder still
    // usable. A descriptor that is no longer the folder was closed by
    // someone else: its number is not this code's to close.
    static bool Still(Folder& folder) {
        struct stat status {};
        folder.lost = ::fstat(folder.fd, &status) != 0 || status.st_dev != folder.device ||
                      status.st_ino != folder.inode;
        return !folder.lost && Fits(status, folder.uid);
    }
    static Folder* Open(std::string_view lockFolder) {
        uid_t const uid = ::geteuid();
        std::string const path = CQZGOSOUserLockFolder::UserFolder(lockFolder, uid);
        if (!CQZGOSOUserLockFolder::Usable(path, uid))
            return nullptr;
        int const fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd == -1)
            return nullptr;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !Fits(status, uid)) {
            ::close(fd);
            return nullptr;
        }
        return new Folder{fd, uid, status.st_dev, status.st_ino, std::string(lockFolder), path};
    }
    // s_current is not handed out again: closed now, or by its last user.
    static void Retire() {
        Folder* folder = s_current;
        s_current = nullptr;
        if (folder->users == 0) {
            Close(folder);
            return;
        }
        folder->next = s_retired;
        s_retired = folder;
    }
    static void Close(Folder* folder) {
        if (!folder->lost)
            ::close(folder->fd);
        delete folder;
    }

    static std::mutex s_lock;
    static Folder* s_current;
    static Folder* s_retired;
};

std::mutex KeptFolders::s_lock;
KeptFolders::Folder* KeptFolders::s_current = nullptr;
KeptFolders::Folder* KeptFolders::s_retired = nullptr;

__attribute__((destructor)) void CloseKeptFolder() {
    KeptFolders::Unload();
}

}  // namespace

namespace {

static_assert(CQZGOSOUserLockFolder::kSpread <= 32, "one bit a sub-folder");

// Whether the sub-folder `spread` (number `n`) of the kept folder is there,
// made now (0700) where it is not. Only by the folder's uid: a sub-folder
// another uid of the process made (root, say) would refuse the uid's
// other clients their files.
bool SpreadFolderThere(CQRLNCallerLock::KeptFolder& kept, char const* spread, unsigned n) {
    uint32_t const bit = 1u << n;
    if ((kept.spread.load(std::memory_order_relaxed) & bit) != 0)
        return true;
    if (::geteuid() != kept.uid || (::mkdirat(kept.fd, spread, 0700) != 0 && errno != EEXIST))
        return false;
    kept.spread.fetch_or(bit, std::memory_order_relaxed);
    return true;
}

}  // namespace

bool CQRLNCallerLock::LockInOwnFolder(std::string_view folder, int port) {
    // Twice at most: a kept folder of a uid the process no longer has (its
    // file is another uid's, or the folder refuses it) is dropped, and the
    // folder of the uid it has now is tried.
    for (int round = 0; round < 2; ++round) {
        KeptFolder* const kept = KeptFolders::Take(folder);
        if (kept == nullptr)
            return false;
        // "<kept folder's path><prefix><port>": the limit on the lock
        // folder's length leaves room for it.
        std::size_t const length = kept->path.size();
        std::size_t const prefix = std::strlen(m_prefix);
        std::memcpy(m_szPath, kept->path.data(), length);
        std::memcpy(m_szPath + length, m_prefix, prefix);
        char* const digits = m_szPath + length + prefix;
        *std::to_chars(digits, m_szPath + sizeof m_szPath - 1, port).ptr = '\0';
        char const* name = std::strrchr(m_szPath, '/') + 1;
        bool stale = false;
        try {
            // The name's sub-folder first; where that is not usable, the
            // uid's folder itself, where a folder that refuses the file is
            // another uid's than the process's now. A name taken in the
            // sub-folder leaves the uid's folder, as a name taken in it.
            Spread const spread = LockSpread(*kept);
            if (spread == Spread::kUnusable)
                m_bHeld =
                    CQZGOSOUnixCommonUtils::LockFileAt(kept->fd, name, &m_iFd, &m_made, &stale);
            else
                name = m_szPath + length + 1;
        } catch (UnixCommonUtilsLockFileFailure const&) {
            KeptFolders::Leave(kept, false);
            throw;
        }
        if (m_bHeld && m_made.owner != kept->uid) {
            // Made by a process whose uid has changed: the daemon looks for
            // it in the folder of the connection's uid.
            ::close(CQZGOSOUnixCommonUtils::UnnameLockFileAt(kept->fd, name, &m_iFd, &m_made));
            m_bHeld = false;
            stale = true;
        }
        if (m_bHeld) {
            m_pKept = kept;
            m_name = name;
            return true;
        }
        KeptFolders::Leave(kept, stale);
        if (!stale)
            return false;
    }
    return false;
}

CQRLNCallerLock::Spread CQRLNCallerLock::LockSpread(KeptFolder& kept) {
    // m_szPath holds "<kept folder's path>/<name>"; the spread place is
    // "<kept folder's path>/<n>/<name>", the name moved up to make room.
    std::size_t const length = kept.path.size();
    char* const at = m_szPath + length + 1;
    char spread[4];
    CQZGOSOUserLockFolder::SpreadFolder(at, spread);
    unsigned const n = static_cast<unsigned>(std::atoi(spread));
    std::size_t const room = std::strlen(spread) + 1;
    std::size_t const named = std::strlen(at);
    if (length + 1 + room + named >= sizeof m_szPath)
        return Spread::kUnusable;
    std::memmove(at + room, at, named + 1);
    std::memcpy(at, spread, room - 1);
    at[room - 1] = '/';
    // Twice at most: a sub-folder found gone (or no folder) is made again.
    for (int round = 0; round < 2; ++round) {
        if (!SpreadFolderThere(kept, spread, n))
            break;
        bool refused = false;
        bool missing = false;
        m_bHeld =
            CQZGOSOUnixCommonUtils::LockFileAt(kept.fd, at, &m_iFd, &m_made, &refused, &missing);
        if (m_bHeld)
            return Spread::kHeld;
        if (!missing && !refused)
            return Spread::kTaken;
        if (refused)
            break;
        kept.spread.fetch_and(~(1u << n), std::memory_order_relaxed);
    }
    // Back to "<kept folder's path>/<name>".
    std::memmove(at, at + room, named + 1);
    return Spread::kUnusable;
}

bool CQRLNCallerLock::Lock(int port) {
    Release();
    std::string const folder = Folder();
    // The limit keeps the folder within PATH_MAX less 50, which leaves room
    // for a short prefix, the user's folder and any port.
    // The client core's files go to this user's own folder first, where
    // nobody else can make a name and the other users' clients make none:
    // the shared folder's directory lock and its search for a free entry
    // are not every client's of the host. A name of this user's own there
    // (a file a killed client left, another request's lock of the same
    // port) leaves the shared folder.
    bool const ownFirst = std::strcmp(m_prefix, kPrefix) == 0;
    if (ownFirst && LockInOwnFolder(folder, port))
        return true;
    std::string const path = folder + m_prefix + std::to_string(port);
    Hold(m_szPath, path);
    m_bHeld = CQZGOSOUnixCommonUtils::LockFile(&m_iFd, m_szPath, &m_made);
    if (m_bHeld || ownFirst)
        return m_bHeld;
    // Another prefix's file: where another user took the name, the same
    // name in this user's own folder, when the daemon has made that folder.
    // A name of this user's own is left: another port is better.
    uid_t const self = ::geteuid();
    std::string const own = CQZGOSOUserLockFolder::UserFolder(folder, self);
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
    int const held = Unname();
    if (held != -1)
        ::close(held);
}

int CQRLNCallerLock::Unname() {
    if (!m_bHeld)
        return -1;
    m_bHeld = false;
    if (m_pKept == nullptr)
        return CQZGOSOUnixCommonUtils::UnnameLockFile(&m_iFd, m_szPath, &m_made);
    int const held = CQZGOSOUnixCommonUtils::UnnameLockFileAt(m_pKept->fd, m_name, &m_iFd, &m_made);
    KeptFolders::Leave(m_pKept, false);
    m_pKept = nullptr;
    m_name = nullptr;
    m_szPath[0] = '\0';
    return held;
}
