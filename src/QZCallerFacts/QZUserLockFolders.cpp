#include "QZCallerFacts/QZUserLockFolders.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "OSObjects/CQZGOSOUserLockFolder.h"

namespace {

constexpr mode_t kRootMode = 0711;
constexpr mode_t kUserMode = 0700;

std::mutex g_lock;
int g_root = -1;  // the daemon's folder, open from Prepare on
std::unordered_set<uid_t> g_tried;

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

// Renames the entry `name` in `parent` to a free "<name>.<hex>"; that name,
// or empty when it could not be moved.
std::string MoveAside(int parent, char const* name, int& error) {
    for (int tries = 0; tries < 8; ++tries) {
        unsigned long long draw = 0;
        if (::getrandom(&draw, sizeof draw, 0) != static_cast<ssize_t>(sizeof draw))
            draw = static_cast<unsigned long long>(::getpid()) * 2654435761u + tries;
        char aside[64];
        std::snprintf(aside, sizeof aside, "%s.%016llx", name, draw);
        if (::renameat2(parent, name, parent, aside, RENAME_NOREPLACE) == 0)
            return aside;
        error = errno;
        if (error != EEXIST)
            break;
    }
    return {};
}

// Makes or mends the folder of `uid` in the daemon's folder `root`: a
// folder of that uid, 0700. Only the daemon's user can make or change an
// entry in `root`, so what fstatat saw is what fchownat and fchmodat change.
void MakeUserFolder(int root, uid_t uid) {
    char name[24];
    std::snprintf(name, sizeof name, "%u", static_cast<unsigned>(uid));
    bool const made = ::mkdirat(root, name, kUserMode) == 0;
    struct stat status {};
    if (!made && errno != EEXIST)
        return;
    if (::fstatat(root, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(root, name, 0) != 0 || ::mkdirat(root, name, kUserMode) != 0 ||
            ::fstatat(root, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            return;
    }
    if (status.st_uid != uid && ::fchownat(root, name, uid, -1, AT_SYMLINK_NOFOLLOW) != 0) {
        // A daemon that is not root cannot give a folder away: none stays
        // that another uid's clients would find and not be able to use.
        (void)::unlinkat(root, name, AT_REMOVEDIR);
        return;
    }
    if ((status.st_mode & 07777) != kUserMode)
        (void)::fchmodat(root, name, kUserMode, 0);
}

}  // namespace

QZUserLockFolders::Prepared QZUserLockFolders::Prepare(std::string const& lockFolder) {
    Reset();
    std::string const path = CQZGOSOUserLockFolder::Root(lockFolder);
    int const parent = ::open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent == -1)
        return {false, Failure("the lock folder cannot be opened", lockFolder, errno)};
    std::string note;
    int root = -1;
    for (int round = 0; root == -1; ++round) {
        if (::mkdirat(parent, CQZGOSOUserLockFolder::kName, kRootMode) != 0 && errno != EEXIST) {
            note = Failure("cannot make", path, errno);
            break;
        }
        root = OpenOwnFolder(parent, CQZGOSOUserLockFolder::kName);
        if (root != -1)
            break;
        if (round > 0) {
            note = "[" + path + "] is not a folder of the daemon's own";
            break;
        }
        // Someone else's entry, or not a folder: moved aside, made anew.
        int error = 0;
        std::string const aside = MoveAside(parent, CQZGOSOUserLockFolder::kName, error);
        if (aside.empty()) {
            note = Failure(
                "an entry that is not a folder of the daemon's own cannot be moved "
                "aside",
                path, error);
            break;
        }
        note = "the entry at [" + path +
               "], not a folder of the daemon's own, was moved aside to [" + aside + "]";
    }
    ::close(parent);
    if (root == -1)
        return {false, note};
    {
        std::lock_guard<std::mutex> const hold(g_lock);
        g_root = root;
    }
    Ensure(0);
    Ensure(::geteuid());
    return {true, note};
}

void QZUserLockFolders::Ensure(uid_t uid) {
    int root;
    {
        std::lock_guard<std::mutex> const hold(g_lock);
        if (g_root == -1 || !g_tried.insert(uid).second)
            return;
        root = g_root;
    }
    MakeUserFolder(root, uid);
}

void QZUserLockFolders::Reset() {
    std::lock_guard<std::mutex> const hold(g_lock);
    if (g_root != -1)
        ::close(g_root);
    g_root = -1;
    g_tried.clear();
}
