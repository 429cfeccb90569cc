#include "OSObjects/CQZGOSOUserLockFolder.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>

std::string CQZGOSOUserLockFolder::Root(std::string_view lockFolder) {
    std::string root(lockFolder);
    root += '/';
    root += kName;
    return root;
}

namespace {

// "<lockFolder>/ZELusers/<uid>" followed by `rest`, made in one string.
std::string UserFolderAnd(std::string_view lockFolder, uid_t uid, std::string_view rest) {
    char number[16];
    // to_chars: a request makes these names, and snprintf costs tens of
    // times its work for a number.
    int const digits = static_cast<int>(
        std::to_chars(number, number + sizeof number, static_cast<unsigned>(uid)).ptr - number);
    std::string path;
    path.reserve(lockFolder.size() + sizeof CQZGOSOUserLockFolder::kName + 1 +
                 static_cast<size_t>(digits) + rest.size());
    path.append(lockFolder).append(1, '/').append(CQZGOSOUserLockFolder::kName);
    path.append(1, '/').append(number, static_cast<size_t>(digits)).append(rest);
    return path;
}

}  // namespace

std::string CQZGOSOUserLockFolder::UserFolder(std::string_view lockFolder, uid_t uid) {
    return UserFolderAnd(lockFolder, uid, {});
}

std::string CQZGOSOUserLockFolder::SecondPlace(std::string_view lockFile, uid_t uid) {
    size_t const slash = lockFile.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    return UserFolderAnd(lockFile.substr(0, slash), uid, lockFile.substr(slash));
}

unsigned CQZGOSOUserLockFolder::SpreadFolder(std::string_view name, char (&out)[4]) {
    // FNV-1a over the name: a client's port is drawn at random, so its
    // decimal digits spread the files evenly.
    uint32_t hash = 2166136261u;
    for (char const c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    unsigned const n = hash % kSpread;
    *std::to_chars(out, out + sizeof out - 1, n).ptr = '\0';
    return n;
}

std::string CQZGOSOUserLockFolder::SpreadPlace(std::string_view lockFile, uid_t uid) {
    size_t const slash = lockFile.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    char spread[4];
    SpreadFolder(lockFile.substr(slash + 1), spread);
    std::string rest;
    rest.reserve(1 + sizeof spread + lockFile.size() - slash);
    rest.append(1, '/').append(spread).append(lockFile.substr(slash));
    return UserFolderAnd(lockFile.substr(0, slash), uid, rest);
}

namespace {

// Whether `folder` is, as lstat sees it, a folder of `owner` (or of root,
// where `orRoot`) that neither its group nor others can write.
bool OwnedFolder(std::string const& folder, uid_t owner, bool orRoot) {
    struct stat status {};
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_uid == owner || (orRoot && status.st_uid == 0)) &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

bool CQZGOSOUserLockFolder::Usable(std::string const& folder, uid_t uid) {
    size_t const slash = folder.rfind('/');
    // The daemon's folder above it too: a daemon run as root makes it root's,
    // one run as another user makes only its own user's folder, so it is
    // that user's, which is then `uid`. Another user's there (one made after
    // a cleaner of the lock folder removed the daemon's) could move the
    // folder of `uid` away and put another in its place.
    return slash != std::string::npos && slash > 0 &&
           OwnedFolder(folder.substr(0, slash), uid, true) && OwnedFolder(folder, uid, false);
}
