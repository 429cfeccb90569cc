#include "QZCallerFacts/QZUserLockFolders.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "OSObjects/CQZGOSOUserLockFolder.h"

namespace {

constexpr mode_t kRootMode = 0711;
constexpr mode_t kUserMode = 0700;
// How often the daemon's folder is put at the name when something took the
// name again each time.
constexpr int kRounds = 8;
// How often a free name of the daemon's own is drawn.
constexpr int kDraws = 8;

// The daemon's folder, open; closed once no look holds it any longer (a
// folder made again meanwhile closes none in use; a thread's own copy of
// the held state, Current, lets go of it at that thread's next look).
struct Folder {
    explicit Folder(int opened) : fd(opened) {}
    ~Folder() { ::close(fd); }
    Folder(Folder const&) = delete;
    Folder& operator=(Folder const&) = delete;
    int fd;
};

// What a request looks at: put in place whole under g_lock, never changed
// once there, so that the look of a request takes no lock (Current).
struct Held {
    std::shared_ptr<Folder const> root;  // open from Prepare on
    std::string lockFolder;              // the lock folder it stands in
    // The uids whose folder stands (or that this daemon cannot give one).
    std::unordered_set<uid_t> done;
};

std::atomic<std::shared_ptr<Held const>> g_held;
// Counts the changes put in place (Store); a thread's copy of g_held stands
// while the count is the one it was taken at.
std::atomic<std::uint64_t> g_changes{0};
// Taken by whatever puts a new Held in place, and for the tries below.
std::mutex g_lock;
// Taken while the daemon's folder is made again (RemadeIfRemoved).
std::mutex g_remaking;
// When each uid whose folder does not stand was last tried.
std::unordered_map<uid_t, QZUserLockFolders::Clock::time_point> g_tried;
QZUserLockFolders::Clock::time_point (*g_now)() = nullptr;
// Whether the kernel is asked to resolve "<uid>/<name>" in one step.
std::atomic<bool> g_oneStep{true};

// Puts `next` in place (under g_lock) and counts the change.
void Store(std::shared_ptr<Held const> next) {
    g_held.store(std::move(next));
    g_changes.fetch_add(1, std::memory_order_release);
}

// The held state as a request looks at it: the calling thread's own copy
// while no change was put in place since it was taken, else a fresh one.
// A look reads one counter that only changes write: the atomic pointer's
// own load takes a lock on its word (and moves the count of the state's
// references), on which every request's thread waited at once under load.
// The copy stays the thread's until its next call: a caller that calls on
// into what looks again (Ensure, RemadeIfRemoved) copies it first.
std::shared_ptr<Held const> const& Current() {
    thread_local std::uint64_t seenAt = 0;
    thread_local std::shared_ptr<Held const> seen;
    std::uint64_t const changes = g_changes.load(std::memory_order_acquire);
    if (changes != seenAt) {
        seen = g_held.load();
        seenAt = changes;
    }
    return seen;
}

// Puts in place, under g_lock, the held state `change` makes of a copy of
// the one there (nothing where there is none).
template <typename Edit>
void Put(Edit const& change) {
    std::shared_ptr<Held const> const now = g_held.load();
    if (!now)
        return;
    auto next = std::make_shared<Held>(*now);
    if (change(*next))
        Store(std::move(next));
}

std::string Failure(std::string const& what, std::string const& path, int error) {
    return what + " [" + path + "] (errno " + std::to_string(error) + ": " + std::strerror(error) +
           ")";
}

// An open folder of the daemon's user that no one else can write, else -1.
int OpenOwnFolder(int parent, char const* name) {
    int const fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return -1;
    }
    if ((status.st_mode & 07777) != kRootMode)
        (void)::fchmod(fd, kRootMode);
    return fd;
}

// A name "ZELusers.<16 hex digits>" drawn at random: no other user can
// know it before it stands in the folder.
std::string DrawnName(int draw) {
    unsigned long long value = 0;
    if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
        value = static_cast<unsigned long long>(::getpid()) * 2654435761u + draw;
    char name[64];
    std::snprintf(name, sizeof name, "%s.%016llx", CQZGOSOUserLockFolder::kName, value);
    return name;
}

// Whether `name` names an entry of `parent` (a look that fails for another
// reason than a missing entry counts as one: nothing is put there).
bool Taken(int parent, char const* name) {
    struct stat status {};
    return ::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Renames `from` to `to` in `parent` unless `to` is taken (false, errno
// EEXIST). Where the file system refuses RENAME_NOREPLACE (EINVAL), sets
// `flagless`, and from then on a plain rename follows a look that found
// `to` free; a folder renamed so replaces nothing but an empty folder that
// took the name meanwhile (onto anything else it fails), and the caller
// checks what the name leads to afterwards.
bool RenameToFree(int parent, char const* from, char const* to, bool& flagless) {
    if (!flagless) {
        if (::renameat2(parent, from, parent, to, RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL)
            return false;
        flagless = true;
    }
    if (Taken(parent, to)) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(parent, from, parent, to) == 0;
}

// Whether a rename failed because its target was taken.
bool TargetTaken(int error) {
    return error == EEXIST || error == ENOTEMPTY || error == ENOTDIR || error == EISDIR;
}

// Renames the entry `name` in `parent` to a free name of the daemon's own;
// that name, or empty (`error` set) when it could not be moved.
std::string MoveAside(int parent, char const* name, bool& flagless, int& error) {
    for (int draw = 0; draw < kDraws; ++draw) {
        std::string const aside = DrawnName(draw);
        if (RenameToFree(parent, name, aside.c_str(), flagless))
            return aside;
        error = errno;
        if (error != EEXIST)
            break;
    }
    return {};
}

// A new folder of the daemon's own (0711) under a free name of its own in
// `parent`, open; -1 (`error` set) when none could be made.
int MakeOwnFolder(int parent, std::string& name, int& error) {
    for (int draw = 0; draw < kDraws; ++draw) {
        name = DrawnName(draw);
        if (::mkdirat(parent, name.c_str(), kRootMode) != 0) {
            error = errno;
            if (error == EEXIST)
                continue;
            return -1;
        }
        int const fd = OpenOwnFolder(parent, name.c_str());
        error = fd == -1 ? errno : 0;
        return fd;
    }
    return -1;
}

// Whether `name` in `parent` leads to the folder open as `fd`.
bool Leads(int parent, char const* name, int fd) {
    struct stat named {};
    struct stat held {};
    return ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Puts the daemon's new folder `made` (open as `fd`) at the name, in
// `parent` at `path`. Whatever has the name is moved aside: where the file
// system allows it, in the same step that puts the folder there
// (RENAME_EXCHANGE: the entry takes the folder's own name, and the name is
// never free for another user to take); else first, after which the name
// may be taken again, and the folder is put there again, kRounds times at
// most. Each name that something was moved aside to goes into `aside`.
// True when the name leads to the folder; else `note` says why not.
bool PutInPlace(int parent, std::string const& path, std::string const& made, int fd,
                std::vector<std::string>& aside, std::string& note) {
    char const* const name = CQZGOSOUserLockFolder::kName;
    bool flagless = false;
    bool exchanges = true;
    for (int round = 0;; ++round) {
        if (RenameToFree(parent, made.c_str(), name, flagless))
            break;
        int error = errno;
        if (!TargetTaken(error)) {
            note = Failure("the daemon's folder cannot be put at", path, error);
            return false;
        }
        if (round + 1 == kRounds) {
            note = "[" + path +
                   "] was taken again by an entry not of the daemon's own each of the " +
                   std::to_string(kRounds) + " times its folder was to be put there";
            return false;
        }
        if (exchanges && !flagless) {
            if (::renameat2(parent, made.c_str(), parent, name, RENAME_EXCHANGE) == 0) {
                aside.push_back(made);
                break;
            }
            error = errno;
            if (error == ENOENT)
                continue;  // gone meanwhile: the name is free again
            exchanges = error != EINVAL;
        }
        std::string const moved = MoveAside(parent, name, flagless, error);
        if (!moved.empty()) {
            aside.push_back(moved);
        } else if (error != ENOENT) {
            note = Failure(
                "an entry that is not a folder of the daemon's own cannot be moved aside from",
                path, error);
            return false;
        }
    }
    if (!Leads(parent, name, fd)) {
        note = "[" + path + "] does not lead to the folder the daemon put there";
        return false;
    }
    return true;
}

// What a try at a uid's folder came to.
enum class Made {
    kStands,  // the uid's, 0700
    kFailed,  // tried again later
    kNever,   // a daemon that may not give a folder away
};

// Makes or mends the folder of `uid` in the daemon's folder `root`: a
// folder of that uid, 0700. Only the daemon's user can make or change an
// entry in `root`, so what fstatat saw is what fchownat and fchmodat change.
Made MakeUserFolder(int root, uid_t uid) {
    char name[24];
    std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(uid));
    bool const made = ::mkdirat(root, name, kUserMode) == 0;
    struct stat status {};
    if (!made && errno != EEXIST)
        return Made::kFailed;
    if (::fstatat(root, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Made::kFailed;
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(root, name, 0) != 0 || ::mkdirat(root, name, kUserMode) != 0 ||
            ::fstatat(root, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Made::kFailed;
    }
    if (status.st_uid != uid && ::fchownat(root, name, uid, -1, AT_SYMLINK_NOFOLLOW) != 0) {
        // A daemon that is not root cannot give a folder away: none stays
        // that another uid's clients would find and not be able to use.
        bool const never = errno == EPERM;
        (void)::unlinkat(root, name, AT_REMOVEDIR);
        return never ? Made::kNever : Made::kFailed;
    }
    if ((status.st_mode & 07777) != kUserMode && ::fchmodat(root, name, kUserMode, 0) != 0)
        return Made::kFailed;
    return Made::kStands;
}

// The daemon's folder at the name in `parent` (`path`), open: the one an
// earlier run left, else a new one put there; -1 when there is none, with
// `note` saying why. `note` also tells what was moved aside.
int TakeOwnFolder(int parent, std::string const& path, std::string& note) {
    int root = OpenOwnFolder(parent, CQZGOSOUserLockFolder::kName);
    if (root != -1)
        return root;
    std::string made;
    int error = 0;
    root = MakeOwnFolder(parent, made, error);
    if (root == -1) {
        note = Failure("no folder can be made beside", path, error);
        return -1;
    }
    std::vector<std::string> aside;
    if (!PutInPlace(parent, path, made, root, aside, note)) {
        // The new folder goes again where it still stands at its own name.
        if (Leads(parent, made.c_str(), root))
            (void)::unlinkat(parent, made.c_str(), AT_REMOVEDIR);
        ::close(root);
        return -1;
    }
    if (!aside.empty()) {
        note = "the entry at [" + path +
               "], not a folder of the daemon's own, was moved aside to [" + aside.front() + "]";
        for (size_t i = 1; i < aside.size(); ++i)
            note +=
                (i == 1 ? ", and what took the name again after it to [" : ", [") + aside[i] + "]";
    }
    return root;
}

// The daemon's folder in `lockFolder`, open (TakeOwnFolder); -1 with
// `note` saying why not.
int OpenRoot(std::string const& lockFolder, std::string& note) {
    int const parent = ::open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent == -1) {
        note = Failure("the lock folder cannot be opened", lockFolder, errno);
        return -1;
    }
    int const root = TakeOwnFolder(parent, CQZGOSOUserLockFolder::Root(lockFolder), note);
    ::close(parent);
    return root;
}

// Where the held folder `root` no longer has a name (a cleaner of the lock
// folder removed it), the folder is made again and held in its place, and
// every uid's folder is made anew; true when it was (or another request
// did meanwhile). One request at a time makes it: two at once would each
// put a folder at the name, the second moving the first's aside while the
// first may be the one held.
bool RemadeIfRemoved(std::shared_ptr<Held const> const& held) {
    struct stat status {};
    if (::fstat(held->root->fd, &status) != 0 || status.st_nlink != 0)
        return false;
    std::lock_guard<std::mutex> const remaking(g_remaking);
    if (g_held.load() != held)
        return true;
    std::string note;
    int const made = OpenRoot(held->lockFolder, note);
    if (made == -1)
        return false;
    auto remade = std::make_shared<Held>();
    remade->root = std::make_shared<Folder const>(made);
    remade->lockFolder = held->lockFolder;
    std::lock_guard<std::mutex> const hold(g_lock);
    Store(std::move(remade));
    g_tried.clear();
    return true;
}

// `name` in the folder of `uid` in `root` in two steps: the uid's folder
// with O_NOFOLLOW|O_DIRECTORY, then the file in it; `noFolder` tells
// whether the uid's folder was not there.
int OpenInTwoSteps(int root, char const* folder, char const* name, bool& noFolder) {
    int const dir = ::openat(root, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    noFolder = dir == -1 && errno == ENOENT;
    if (dir == -1)
        return -1;
    int const fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    int const error = errno;
    ::close(dir);
    errno = error;
    return fd;
}

// The file at `path` (no leading slash) beneath `root` in one open that
// follows no link on the way (openat2: RESOLVE_NO_SYMLINKS), read-only and
// non-blocking; -1 with errno where it cannot be opened. A kernel without
// openat2 (ENOSYS, or none known at the build) turns the one-step road off
// for good: -1 with ENOSYS.
int OpenBeneath(int root, char const* path) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int const fd = static_cast<int>(::syscall(SYS_openat2, root, path, &how, sizeof how));
    if (fd >= 0 || errno != ENOSYS)
        return fd;
#else
    (void)root;
    (void)path;
#endif
    g_oneStep.store(false, std::memory_order_relaxed);
    errno = ENOSYS;
    return -1;
}

// The file `name` in the sub-folder `spread` of the uid's folder `folder`
// beneath `root`, as OpenIn opens the uid folder's: -1 where it has none.
int OpenSpread(int root, char const* folder, char const* spread, std::string_view name) {
    char path[16 + 4 + NAME_MAX + 1];
    if (name.size() > NAME_MAX)
        return -1;
    size_t const folderLength = std::strlen(folder);
    size_t const spreadLength = std::strlen(spread);
    char* at = path;
    std::memcpy(at, folder, folderLength);
    at += folderLength;
    *at++ = '/';
    std::memcpy(at, spread, spreadLength);
    at += spreadLength;
    *at++ = '/';
    std::memcpy(at, name.data(), name.size());
    at[name.size()] = '\0';
    if (g_oneStep.load(std::memory_order_relaxed)) {
        int const fd = OpenBeneath(root, path);
        if (fd >= 0 || errno != ENOSYS)
            return fd;
    }
    // One open a step, no link followed: the uid's folder, then the
    // sub-folder and the file in it as the uid folder's file is opened.
    int const dir = ::openat(root, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir == -1)
        return -1;
    bool noSubFolder = false;
    std::string const file(name);
    int const fd = OpenInTwoSteps(dir, spread, file.c_str(), noSubFolder);
    int const error = errno;
    ::close(dir);
    errno = error;
    return fd;
}

// `name` in the folder of `uid` in `root`, as QZUserLockFolders::OpenLockFile;
// `noFolder` tells whether the uid's folder was not there. One openat2 of
// "<uid>/<name>" beneath `root` that follows no link on the way (neither
// the uid's folder nor the file may be one, as in two steps) where the
// kernel has it. Where it finds nothing at a name (ENOENT), one lstat of
// the uid's folder tells a missing folder from a missing file (a folder that
// is a link or no folder fails the open otherwise); where it fails for
// another reason, the two steps tell why (the errno they give). Where
// `spread`, the file in its sub-folder instead (OpenSpread).
int OpenIn(int root, uid_t uid, std::string_view name, bool& noFolder, bool spread) {
    char folder[16];
    char* const end =
        std::to_chars(folder, folder + sizeof folder - 1, static_cast<unsigned>(uid)).ptr;
    *end = '\0';
    int const length = static_cast<int>(end - folder);
    char path[sizeof folder + NAME_MAX + 1];
    noFolder = false;
    if (spread) {
        char sub[4];
        CQZGOSOUserLockFolder::SpreadFolder(name, sub);
        return OpenSpread(root, folder, sub, name);
    }
    if (g_oneStep.load(std::memory_order_relaxed) && name.size() <= NAME_MAX) {
        std::memcpy(path, folder, static_cast<size_t>(length));
        path[length] = '/';
        std::memcpy(path + length + 1, name.data(), name.size());
        path[static_cast<size_t>(length) + 1 + name.size()] = '\0';
        int const fd = OpenBeneath(root, path);
        if (fd >= 0)
            return fd;
        if (errno == ENOENT) {
            struct stat status {};
            noFolder =
                ::fstatat(root, folder, &status, AT_SYMLINK_NOFOLLOW) == -1 && errno == ENOENT;
            errno = ENOENT;
            return -1;
        }
    }
    // The name as a string of its own: its bytes need not end with it.
    std::string const file(name);
    return OpenInTwoSteps(root, folder, file.c_str(), noFolder);
}

}  // namespace

QZUserLockFolders::Prepared QZUserLockFolders::Prepare(std::string const& lockFolder) {
    Reset();
    std::string note;
    int const root = OpenRoot(lockFolder, note);
    if (root == -1)
        return {false, note};
    auto held = std::make_shared<Held>();
    held->root = std::make_shared<Folder const>(root);
    held->lockFolder = lockFolder;
    {
        std::lock_guard<std::mutex> const hold(g_lock);
        Store(std::move(held));
    }
    Ensure(0);
    Ensure(::geteuid());
    return {true, note};
}

bool QZUserLockFolders::InLockFolder(std::string_view folder) {
    std::shared_ptr<Held const> const& held = Current();
    return held && folder == held->lockFolder;
}

int QZUserLockFolders::OpenLockFile(uid_t uid, std::string_view name, bool spread) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    for (int round = 0; round < 2; ++round) {
        std::shared_ptr<Held const> const& current = Current();
        if (!current) {
            errno = ENOENT;
            return -1;
        }
        bool noFolder = false;
        int const fd = OpenIn(current->root->fd, uid, name, noFolder, spread);
        int const error = errno;
        if (fd != -1)
            return fd;
        std::shared_ptr<Held const> const held = current;
        if (noFolder && round == 0 && RemadeIfRemoved(held)) {
            Ensure(uid);
            continue;
        }
        // The uid's folder gone (or never made): the next Ensure makes it.
        if (noFolder) {
            std::lock_guard<std::mutex> const hold(g_lock);
            Put([uid](Held& next) { return next.done.erase(uid) != 0; });
        }
        errno = error;
        return -1;
    }
    return -1;
}

void QZUserLockFolders::Ensure(uid_t uid) {
    if (std::shared_ptr<Held const> const& held = Current(); !held || held->done.count(uid) != 0)
        return;
    std::shared_ptr<Folder const> root;
    {
        std::lock_guard<std::mutex> const hold(g_lock);
        std::shared_ptr<Held const> const held = g_held.load();
        if (!held || held->done.count(uid) != 0)
            return;
        Clock::time_point const now = g_now != nullptr ? g_now() : Clock::now();
        auto const [tried, first] = g_tried.try_emplace(uid, now);
        if (!first) {
            if (now - tried->second < kRetryAfter)
                return;
            tried->second = now;
        }
        root = held->root;
    }
    Made const made = MakeUserFolder(root->fd, uid);
    if (made == Made::kFailed)
        return;
    std::lock_guard<std::mutex> const hold(g_lock);
    // Done in the folder it was made in; one made again meanwhile has its
    // own uids.
    Put([&](Held& next) { return next.root == root && next.done.insert(uid).second; });
    g_tried.erase(uid);
}

void QZUserLockFolders::Reset() {
    std::lock_guard<std::mutex> const hold(g_lock);
    Store(nullptr);
    g_tried.clear();
}

void QZUserLockFolders::SetClock(Clock::time_point (*now)()) {
    std::lock_guard<std::mutex> const hold(g_lock);
    g_now = now;
}

void QZUserLockFolders::SetOneStepForTest(bool oneStep) {
    g_oneStep.store(oneStep, std::memory_order_relaxed);
}
