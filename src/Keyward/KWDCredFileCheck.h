#pragma once
// The credential file a client names in a request, checked before the
// daemon (root) reads anything of it: the client chooses the path, so the
// daemon must not be made to read, hash or lock a file the caller has no
// claim to.
//
// - CanonicalCredFilePath: the path must be absolute and must not itself
//   be a link; its folders' links and "." / ".." are then resolved
//   (realpath). Only root may change what the canonical path leads to:
//   every folder on it belongs to root, and one its group or others may
//   write is sticky with the entry below it root's. (The daemon's later
//   reads go by the path: a folder the caller may write would let it put
//   another user's file in place of its own after the check.) The
//   canonical path names the application in the cache.
// - CKWDCheckedCredFile: the canonical path opened without following a
//   link (O_NOFOLLOW, never waiting on a pipe or device), and the open
//   file must be a regular file that belongs to root or to the calling
//   user (the kernel's uid of the process behind the connection) and that
//   neither its group nor other users may write. Owners are those the
//   files count as (XCountedOwner: on a user's FUSE mount that user,
//   whatever owner its server reports; one that cannot be counted is no
//   one's, and refuses the file naming why). What is read afterwards
//   (the hash) is read from this open file, through Link().
// - KWDCredFileHashesMatch: the presented hash against the one computed
//   now, without regard to case and in time that does not depend on where
//   they differ.
//
// Refusals raise CKWDKeywardCredFileIncorrect with "006E Failed to create
// Vault session from cred file <path> (Error: <reason> Diagnostic Info:
// <n>)": 20 not absolute, 21 a link, 22 missing or not a regular file,
// 23 another owner, 24 writable by group or others, 25 a folder on the path
// that another user than root may change. Any thread.

#include <sys/stat.h>

#include <string>

std::string CanonicalCredFilePath(std::string const& named);

class CKWDCheckedCredFile {
public:
    CKWDCheckedCredFile(std::string const& canonicalPath, unsigned callerUid);
    ~CKWDCheckedCredFile();
    CKWDCheckedCredFile(CKWDCheckedCredFile const&) = delete;
    CKWDCheckedCredFile& operator=(CKWDCheckedCredFile const&) = delete;

    // "/proc/self/fd/<n>": opens exactly the checked file again.
    std::string Link() const;

private:
    int m_fd = -1;
};

bool KWDCredFileHashesMatch(std::string const& presented, std::string const& computed);
