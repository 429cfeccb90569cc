#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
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

// Bumped in a forked child: a thread file of the parent's (its lock is the
// parent's, a child inherits no record lock) is never the child's.
std::atomic<unsigned> g_forks{0};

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
                             [] {
                                 s_lock.unlock();
                                 g_forks.fetch_add(1, std::memory_order_relaxed);
                             });
            return true;
        }();
        (void)registered;
        // The kept folder is looked at (fstat) outside the lock, so that
        // the requests of several threads do not wait for each other's
        // look; one found changed is retired and the next one taken. Where
        // there is none, one is opened under the lock; after three looks
        // that failed (other threads putting changed folders in place), the
        // one there is taken as it is.
        for (int round = 0;; ++round) {
            Folder* folder = nullptr;
            {
                std::lock_guard<std::mutex> const hold(s_lock);
                if (s_current != nullptr && s_current->lockFolder != lockFolder)
                    Retire();
                bool const opened = s_current == nullptr;
                if (opened)
                    s_current = Open(lockFolder);
                if (s_current == nullptr)
                    return nullptr;
                ++s_current->users;
                // Opened here, it was looked at as it was opened.
                if (opened || round == 3)
                    return s_current;
                folder = s_current;
            }
            Look const look = LookAt(*folder);
            if (look == Look::kStill)
                return folder;
            std::lock_guard<std::mutex> const hold(s_lock);
            if (look == Look::kLost)
                folder->lost = true;
            EndUse(folder, true);
        }
    }
    // One more use of `folder`, which a caller uses already.
    static void Hold(Folder* folder) {
        std::lock_guard<std::mutex> const hold(s_lock);
        ++folder->users;
    }
    // The use of `folder` has ended; `drop`: it is not to be used again (the
    // process's uid is no longer the folder's).
    static void Leave(Folder* folder, bool drop) {
        std::lock_guard<std::mutex> const hold(s_lock);
        EndUse(folder, drop);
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
    // usable (kStill), the folder no longer usable (kUnfit), or the
    // descriptor no longer the folder (kLost): it was closed by someone
    // else, and its number is not this code's to close. Writes nothing: a
    // look runs outside the lock.
    enum class Look { kStill, kUnfit, kLost };
    static Look LookAt(Folder const& folder) {
        struct stat status {};
        if (::fstat(folder.fd, &status) != 0 || status.st_dev != folder.device ||
            status.st_ino != folder.inode)
            return Look::kLost;
        return Fits(status, folder.uid) ? Look::kStill : Look::kUnfit;
    }
    // The end of a use of `folder` (under the lock), as Leave describes:
    // the current one retired where `drop` asks it, one no longer current
    // closed with its last use.
    static void EndUse(Folder* folder, bool drop) {
        if (folder == s_current) {
            --folder->users;
            if (drop)
                Retire();
            return;
        }
        if (--folder->users != 0)
            return;
        Folder** at = &s_retired;
        while (*at != folder)
            at = &(*at)->next;
        *at = folder->next;
        Close(folder);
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

// A thread's own lock file, kept from its second request in the user's
// folder on: made and write-locked once ("K<pid>.<tid>.<n>" in the kept
// folder, 0600), then at each request linked at the request's name and
// unlinked from it after the answer. A link and an unlink change two
// entries of folders; making and removing a file at each request also has
// the file system find a free inode and free it again, which with many
// clients of one user is most of what a request's lock costs. A process
// that asks once (the command line) never makes one. The file is removed
// when the thread ends (or the process exits); one a killed process left
// holds no lock, and the first thread file a process makes has up to
// kSwept such files of the folder removed. Every use looks at nothing but
// this thread's state: its descriptor is the only one of the file in the
// process, since closing any descriptor of a file drops the process's lock
// on it.
struct ThreadFile {
    static constexpr int kSwept = 64;

    int fd = -1;
    CQRLNCallerLock::KeptFolder* folder = nullptr;
    unsigned forks = 0;
    CQZGOSOUnixCommonUtils::LockedFile made;
    // The descriptor number last written into it (CQRLNCallerLock::Hint).
    int hinted = -1;
    // Requests of this thread that found no file of its own.
    unsigned asked = 0;
    char name[48] = {};

    ~ThreadFile() { Drop(); }
    // Dropped, and made anew at the thread's next request.
    void Renew() {
        Drop();
        asked = 1;
    }
    bool Usable(CQRLNCallerLock::KeptFolder const* kept) const {
        return fd != -1 && folder == kept && forks == g_forks.load(std::memory_order_relaxed);
    }
    void Drop();
};

thread_local ThreadFile t_file;

void ThreadFile::Drop() {
    if (fd == -1)
        return;
    if (forks == g_forks.load(std::memory_order_relaxed)) {
        int held = fd;
        int const kept = CQZGOSOUnixCommonUtils::UnnameLockFileAt(folder->fd, name, &held, &made);
        ::close(kept);
    } else {
        // The parent's: its name stays, and closing the child's descriptor
        // drops no lock of the parent's.
        ::close(fd);
    }
    KeptFolders::Leave(folder, false);
    fd = -1;
    folder = nullptr;
    hinted = -1;
}

// Removes up to ThreadFile::kSwept thread files of `kept` that no process
// holds a lock on: those of killed processes. A file that is being made
// (not locked yet) may go too: its maker's first link then fails and it
// makes another.
void SweepThreadFiles(CQRLNCallerLock::KeptFolder const& kept) {
    int const listed = ::openat(kept.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed == -1)
        return;
    DIR* const folder = ::fdopendir(listed);
    if (folder == nullptr) {
        ::close(listed);
        return;
    }
    int looked = 0;
    while (dirent const* entry = ::readdir(folder)) {
        // A file system that tells no entry's type leaves it to the fstat.
        if (entry->d_name[0] != 'K' || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN))
            continue;
        if (++looked > ThreadFile::kSwept)
            break;
        int const fd =
            ::openat(kept.fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd == -1)
            continue;
        struct stat status {};
        struct flock query {};
        query.l_type = F_WRLCK;
        query.l_whence = SEEK_SET;
        bool const unheld = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                            status.st_uid == kept.uid && ::fcntl(fd, F_GETLK, &query) == 0 &&
                            query.l_type == F_UNLCK;
        ::close(fd);
        if (unheld)
            (void)::unlinkat(kept.fd, entry->d_name, 0);
    }
    ::closedir(folder);
}

// This thread's file in `kept`, made where the thread has none there and
// this is not its first request; false where there is none (the first
// request, or it could not be made).
bool ThreadFileThere(CQRLNCallerLock::KeptFolder& kept) {
    if (t_file.Usable(&kept))
        return true;
    t_file.Drop();
    if (++t_file.asked < 2)
        return false;
    // Once a process (a forked child is another).
    static std::atomic<unsigned> sweptIn{~0u};
    if (unsigned const forks = g_forks.load(std::memory_order_relaxed);
        sweptIn.exchange(forks) != forks)
        SweepThreadFiles(kept);
    static std::atomic<unsigned> made{0};
    std::snprintf(t_file.name, sizeof t_file.name, "K%d.%d.%u", static_cast<int>(::getpid()),
                  static_cast<int>(::gettid()), made.fetch_add(1));
    int fd = -1;
    CQZGOSOUnixCommonUtils::LockedFile identity;
    bool refused = false;
    bool missing = false;
    bool held = false;
    try {
        held = CQZGOSOUnixCommonUtils::LockFileAt(kept.fd, t_file.name, &fd, &identity, &refused,
                                                  &missing);
    } catch (UnixCommonUtilsLockFileFailure const&) {
        return false;
    }
    if (!held)
        return false;
    if (identity.owner != kept.uid) {
        ::close(CQZGOSOUnixCommonUtils::UnnameLockFileAt(kept.fd, t_file.name, &fd, &identity));
        return false;
    }
    KeptFolders::Hold(&kept);
    t_file.fd = fd;
    t_file.folder = &kept;
    t_file.forks = g_forks.load(std::memory_order_relaxed);
    t_file.made = identity;
    t_file.hinted = -1;
    return true;
}

// How a request's name (`at`, relative to the kept folder) was tied to the
// thread's own file: linked there; the name taken; the name's folder not
// there (the thread's file still is); or not (no thread file, or it is gone
// or refused: the request makes a file of its own, the thread's is made
// anew at its next request).
enum class Linked { kHeld, kTaken, kNoFolder, kNone };

Linked LinkThreadFile(CQRLNCallerLock::KeptFolder& kept, char const* at) {
    if (!ThreadFileThere(kept))
        return Linked::kNone;
    // The lock taken again first: anything of the process that opened and
    // closed the file since (the application, a test's look at it) dropped
    // it. Taking a lock held is a no-op.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(t_file.fd, F_SETLK, &lock) != 0) {
        t_file.Renew();
        return Linked::kNone;
    }
    if (::linkat(kept.fd, t_file.name, kept.fd, at, 0) == 0)
        return Linked::kHeld;
    int const error = errno;
    if (error == EEXIST)
        return Linked::kTaken;
    // The thread's file gone (a cleaner, or a sweep that came upon it before
    // its lock) tells itself by its links.
    struct stat status {};
    if (error == ENOENT && ::fstat(t_file.fd, &status) == 0 && status.st_nlink > 0)
        return Linked::kNoFolder;
    t_file.Renew();
    return Linked::kNone;
}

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
    unsigned const n = CQZGOSOUserLockFolder::SpreadFolder(at, spread);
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
        Linked const linked = LinkThreadFile(kept, at);
        if (linked == Linked::kHeld) {
            m_bHeld = true;
            m_linked = true;
            m_made = t_file.made;
            return Spread::kHeld;
        }
        if (linked == Linked::kTaken)
            return Spread::kTaken;
        bool refused = false;
        bool missing = linked == Linked::kNoFolder;
        if (!missing)
            m_bHeld = CQZGOSOUnixCommonUtils::LockFileAt(kept.fd, at, &m_iFd, &m_made, &refused,
                                                         &missing);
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
    if (!m_bHeld || descriptor < 0 || AnsweredOn().load() == descriptor)
        return;
    if (m_linked) {
        // The thread's file keeps what was written into it last.
        if (t_file.hinted == descriptor)
            return;
        QZGShortText<16> text;
        text << descriptor << "\n";
        if (::pwrite(t_file.fd, text.Cstr(), text.Length(), 0) ==
            static_cast<ssize_t>(text.Length()))
            t_file.hinted = descriptor;
        return;
    }
    if (m_iFd < 0)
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
    if (m_linked) {
        // The request's name goes; the thread's file, its descriptor and its
        // lock stay.
        m_linked = false;
        int borrowed = t_file.fd;
        (void)CQZGOSOUnixCommonUtils::UnnameLockFileAt(m_pKept->fd, m_name, &borrowed, &m_made);
        KeptFolders::Leave(m_pKept, false);
        m_pKept = nullptr;
        m_name = nullptr;
        m_szPath[0] = '\0';
        return -1;
    }
    int const held = CQZGOSOUnixCommonUtils::UnnameLockFileAt(m_pKept->fd, m_name, &m_iFd, &m_made);
    KeptFolders::Leave(m_pKept, false);
    m_pKept = nullptr;
    m_name = nullptr;
    m_szPath[0] = '\0';
    return held;
}
