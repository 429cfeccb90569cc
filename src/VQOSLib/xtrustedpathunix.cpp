#include "VQOSLib/xtrustedpathunix.h"

#include "VQOSLib/xfileownerunix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>

namespace {

// As the kernel allows before it gives ELOOP.
constexpr int kMaxLinks = 40;

struct Verdict {
    std::string* reason;
    bool Fail(const std::string& text, int error) const {
        if (reason != nullptr)
            *reason = text;
        errno = error;
        return false;
    }
};

// An owner that cannot be counted is no one's: never root, never the one
// trusted beside root.
bool TrustedOwner(uid_t owner, uid_t alsoTrusted) {
    return owner != kXNobody && (owner == 0 || owner == alsoTrusted);
}

// Whether the element `status` tells of (a link where `what` says so) is of
// a trusted owner, as it counts; false with the reason otherwise.
bool OwnerPasses(const std::string& path, const struct stat& status, uid_t alsoTrusted,
                 const char* what, const Verdict& verdict) {
    std::string why;
    uid_t const owner = XCountedOwner(status, false, &why);
    if (owner == kXNobody)
        return verdict.Fail(
            "[" + path + "] is " + what + "of an owner that cannot be counted: " + why, EPERM);
    if (!TrustedOwner(owner, alsoTrusted))
        return verdict.Fail("[" + path + "] is " + what + "owned by another user (uid " +
                                std::to_string(owner) + ")",
                            EPERM);
    return true;
}

// One element that is not a link: its owner, and who else may write it.
bool CheckElement(const std::string& path, const struct stat& status, uid_t alsoTrusted,
                  XStickyFolders sticky, const Verdict& verdict) {
    if (!OwnerPasses(path, status, alsoTrusted, "", verdict))
        return false;
    if (sticky == XStickyFolders::kAllowed && S_ISDIR(status.st_mode) &&
        (status.st_mode & S_ISVTX) != 0)
        return true;
    if (!XOnlyOwnerMayWrite(status))
        return verdict.Fail("[" + path + "] is writable by " +
                                ((status.st_mode & S_IWOTH) != 0 ? "other users" : "its group"),
                            EPERM);
    return true;
}

// The elements of a path in order; empty ones (from "//") are dropped.
void PushElements(const std::string& path, std::deque<std::string>& pending) {
    std::deque<std::string> elements;
    size_t start = 0;
    while (start <= path.size()) {
        size_t const slash = path.find('/', start);
        size_t const end = slash == std::string::npos ? path.size() : slash;
        if (end > start)
            elements.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), elements.begin(), elements.end());
}

std::string Child(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string Parent(const std::string& path) {
    size_t const slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

bool Examine(const std::string& path, struct stat& status, const Verdict& verdict) {
    if (::lstat(path.c_str(), &status) == 0)
        return true;
    int const error = errno;
    return verdict.Fail("[" + path + "] cannot be examined (" + std::strerror(error) + ")", error);
}

}  // namespace

bool XOnlyOwnerMayWrite(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool XIsTrustedPath(const std::string& path, XTrustedPathKind kind, uid_t alsoTrusted,
                    std::string* resolved, std::string* reason, XStickyFolders sticky) {
    Verdict const verdict{reason};
    if (path.empty() || path[0] != '/')
        return verdict.Fail("it is not an absolute path", EINVAL);
    // `current` is always a path without links whose every element passed.
    std::string current = "/";
    struct stat status {};
    if (!Examine(current, status, verdict) ||
        !CheckElement(current, status, alsoTrusted, sticky, verdict))
        return false;
    std::deque<std::string> pending;
    PushElements(path, pending);
    int links = 0;
    while (!pending.empty()) {
        std::string const name = pending.front();
        pending.pop_front();
        if (name == ".")
            continue;
        if (name == "..") {
            // The parent of a checked folder was checked on the way down.
            current = Parent(current);
            if (!Examine(current, status, verdict))
                return false;
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            return verdict.Fail("[" + current + "] is not a folder", ENOTDIR);
        std::string const next = Child(current, name);
        if (!Examine(next, status, verdict))
            return false;
        if (S_ISLNK(status.st_mode)) {
            // The link's own mode means nothing; its folder (`current`)
            // passed, so only its owner and root can change where it leads.
            if (!OwnerPasses(next, status, alsoTrusted, "a symbolic link ", verdict))
                return false;
            if (++links > kMaxLinks)
                return verdict.Fail("[" + next + "] leads through too many symbolic links", ELOOP);
            char target[PATH_MAX];
            ssize_t const length = ::readlink(next.c_str(), target, sizeof target);
            if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
                int const error = length < 0 ? errno : ENAMETOOLONG;
                return verdict.Fail(
                    "[" + next + "] cannot be read as a link (" + std::strerror(error) + ")",
                    error);
            }
            std::string const text(target, static_cast<size_t>(length));
            if (!text.empty() && text[0] == '/')
                current = "/";
            PushElements(text, pending);
            // The walk goes on from the link's folder, a folder that passed.
            if (!Examine(current, status, verdict))
                return false;
            continue;
        }
        if (!CheckElement(next, status, alsoTrusted, sticky, verdict))
            return false;
        current = next;
    }
    if (kind == XTrustedPathKind::kFolder && !S_ISDIR(status.st_mode))
        return verdict.Fail("[" + current + "] is not a folder", ENOTDIR);
    if (kind == XTrustedPathKind::kFile && !S_ISREG(status.st_mode))
        return verdict.Fail("[" + current + "] is not a regular file", EINVAL);
    if (resolved != nullptr)
        *resolved = current;
    return true;
}

bool XMakeFolderBelowTrusted(const std::string& given, mode_t mode, mode_t parentMode,
                             uid_t alsoTrusted, struct stat* status, std::string* reason) {
    // A slash at the end names the same folder; kept, it would count the
    // folder among the parents and make it at their mode.
    std::string path = given;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    auto fail = [reason](const std::string& why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    struct stat found {};
    if (lstat(path.c_str(), &found) != 0) {
        if (errno != ENOENT) {
            return fail(strerror(errno));
        }
        // The nearest folder above that exists; with no parents to make, the
        // folder's own parent (whose absence the rule then names).
        size_t const last = path.rfind('/');
        size_t existing = last == 0 ? 1 : last;
        if (parentMode != 0) {
            existing = 1;
            for (size_t at = path.find('/', 1); at != std::string::npos && at <= last;
                 at = path.find('/', at + 1)) {
                struct stat above {};
                if (lstat(path.substr(0, at).c_str(), &above) != 0) {
                    break;
                }
                existing = at;
            }
        }
        const std::string above = existing == 1 ? "/" : path.substr(0, existing);
        std::string why;
        if (!XIsTrustedPath(above, XTrustedPathKind::kFolder, alsoTrusted, nullptr, &why)) {
            return fail(why);
        }
        for (size_t at = path.find('/', existing + 1); parentMode != 0 && at != std::string::npos;
             at = path.find('/', at + 1)) {
            if (mkdir(path.substr(0, at).c_str(), parentMode) != 0 && errno != EEXIST) {
                return fail("[" + path.substr(0, at) + "] cannot be made (" + strerror(errno) +
                            ")");
            }
        }
        if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
            return fail(strerror(errno));
        }
        if (lstat(path.c_str(), &found) != 0) {
            return fail(strerror(errno));
        }
    }
    if (status != nullptr) {
        *status = found;
    }
    if (S_ISLNK(found.st_mode)) {
        errno = EPERM;
        return fail("it is a symbolic link");
    }
    if (!S_ISDIR(found.st_mode)) {
        errno = ENOTDIR;
        return fail("it is not a folder");
    }
    return true;
}
