// Whether a path names a file or folder that no one but root can change or
// replace: the one rule for what a privileged program trusts without
// looking at its content (its configuration, its logs and caches, the
// modules it loads).
//
// The rule: every folder from "/" down and the last element itself are
// owned by root (the owner they count as, XCountedOwner: on a user's FUSE
// mount that user) and writable by no group or other user; where sticky
// folders are allowed, a root-owned folder with the sticky bit set (as /tmp)
// may be writable by all, since others can neither rename nor remove what
// they do not own in it, and each element below it must pass on its own. A symbolic link on the way
// is followed only when it is owned by root and its folder passes; its target is then walked the
// same way, element by element, as the kernel resolves it.
//
// `alsoTrusted` is one more owner held equal to root: a program that is not
// root passes its own uid (what it owns, only it and root can change);
// a root program passes 0. An element whose owner cannot be counted
// (kXNobody) fails, whatever `alsoTrusted` is: kXNobody trusts no one more.
//
// Plain functions without state: safe on any thread. Nothing is opened; the
// answer holds as long as the path's elements keep their owners and modes,
// which only their owners can change.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What the last element must be.
enum class XTrustedPathKind {
    kFile,    // a regular file
    kFolder,  // a folder
};

// Whether a sticky folder that all may write passes (its owner being
// trusted): allowed where what matters is that no one else can rename or
// remove what is in it; refused where the name itself must be the trusted
// owner's choice (in a folder all may write, another user could have made
// it, a hard link to a file of root's, say).
enum class XStickyFolders {
    kAllowed,
    kRefused,
};

// Whether no one but its owner may write what `status` tells of: neither its
// group nor other users have the write bit. The half of the rule that looks
// at the mode; whether the owner is one to trust is the caller's to judge.
bool XOnlyOwnerMayWrite(const struct stat& status);

// True when `path` (absolute) passes the rule; `resolved` (when not null)
// then holds the path with every link followed. False with `reason` (when not
// null) naming the element that failed and why, for example
// "[/srv/conf] is writable by other users",
// "[/srv/conf/Vault.ini] cannot be examined (No such file or directory)" or
// "[/srv/conf] is of an owner that cannot be counted: the mount table
// cannot be read (Too many open files)";
// errno is then ENOENT when an element is missing, else EPERM (or the error
// that kept an element from being examined).
bool XIsTrustedPath(const std::string& path, XTrustedPathKind kind, uid_t alsoTrusted,
                    std::string* resolved, std::string* reason,
                    XStickyFolders sticky = XStickyFolders::kAllowed);

// Makes the folder `path` (absolute) when it is missing, and looks at what is
// there: the steps every program takes before it writes into a folder of its
// own. A missing folder is made only after the nearest folder above it that
// exists passed the rule (for `alsoTrusted`, sticky folders allowed), so
// nothing is made below a folder another user can change; with
// `parentMode` 0 that must be the folder's own parent, otherwise the
// missing folders between are made with `parentMode`; the folder itself is
// made with `mode` (less the umask; a slash at the end of `path` changes
// nothing). Then the folder must be there, a folder
// and not a symbolic link; `status` (when not null) holds what lstat gave.
// Whether the folder itself passes the rule is the caller's to ask
// (XIsTrustedPath), after its own checks of `status`.
// False with `reason` (when not null) saying why, for example "it is a
// symbolic link" or the rule's reason for the folder above; errno is then
// set as XIsTrustedPath sets it, or as mkdir and lstat left it.
bool XMakeFolderBelowTrusted(const std::string& path, mode_t mode, mode_t parentMode,
                             uid_t alsoTrusted, struct stat* status, std::string* reason);
