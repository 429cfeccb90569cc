#pragma once
// The file operations of the set-up tool that run as root over fixed and
// given paths, in forms that a local user cannot redirect:
// - the tool's folders are created owner-only (0700) and refused when they
//   are links, belong to another user, or lie below a folder that another
//   user can change (the trusted-path rule, XIsTrustedPath, from "/");
// - a file given on the command line is read, backed up and replaced only
//   when it passes the same rule (TrustedFile), at its resolved path;
// - temporary files are new files made by mkstemp in such a folder;
// - a file is replaced by a complete new one renamed over it
//   (XReplaceFile), its previous content kept as "<file>.bak" at the
//   file's own mode, owner and group (a link planted under that name is
//   removed, never followed).
//
// Thread-safe (no shared state). Failure: CQZGException ("Tessaly
// Exception") whose message names the path and the reason.

#include <string>

namespace tessaly_files {

// "[<error>]" and the system's text of the error number after it, for the
// messages' "(Error code: ...)": "[13] (Permission denied)".
std::string ErrorCode(int error);

// Creates the folder (and missing parents: 0755 for them, 0700 for the
// folder itself) or checks the existing one: a folder, not a link, owned by
// this process's effective user and writable by no one else, and every
// folder above it (the nearest existing one, before anything is made)
// passing the trusted-path rule. Throws "Folder [%s] is not a private
// folder of this user: %s" otherwise.
void EnsurePrivateFolder(std::string const& folder);

// The folder, when EnsurePrivateFolder accepts it; otherwise a new private
// folder "<folder>.XXXXXX" made beside it (mkdtemp), with `refusal` set to
// the refusal followed by ". The log is written to [<new>] instead."
// (empty when the folder itself is used). Throws when neither can be had.
std::string PrivateFolderOrNew(std::string const& folder, std::string& refusal);

// The path with its links resolved, when the file passes the trusted-path
// rule (owned by root or this user, writable by no one else, every folder
// and link from "/" alike); throws "The <what> [%s] is refused: <reason>"
// otherwise.
std::string TrustedFile(std::string const& path, char const* what);

// A new, empty file "<folder>/.tessaly.XXXXXX" (mode 0600), removed by the
// destructor unless Release was called.
class TempFile {
public:
    explicit TempFile(std::string const& folder);
    ~TempFile();
    TempFile(TempFile const&) = delete;
    TempFile& operator=(TempFile const&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    std::string const& Path() const { return m_path; }
    // Closes the file and keeps it; its path.
    std::string Release();

private:
    int m_fd = -1;
    std::string m_path;
};

// The file's whole content; throws when it cannot be read.
std::string ReadWholeFile(std::string const& path);

// Puts the content of `source` in place of `target` (mode, owner and group
// of the target kept), after keeping the target's content as
// "<target>.bak" when the target exists.
void ReplaceKeepingBackup(std::string const& target, std::string const& source);

}  // namespace tessaly_files
