#pragma once
// The file rules of the command guard, as the file entries apply them.
//
//   extended protection (bit 2 of the shell preload type): nothing whose
//     canonical path contains /opt/TOLXzel may be opened or changed
//     (RUXPL006E);
//   writable paths (bit 8 of the command preload type): a change is allowed
//     where the canonical path matches the mandatory list, or matches no
//     pattern of the deny list and one of the allow list (RUXPL019E);
//     without both lists nothing may change (RUXPL002E).
//
// What is judged is what the entry will change, reached the way the system
// call reaches it and held open (O_PATH) until the call has run through
// that descriptor, so that a name changed in between changes nothing:
//   - a file whose content, mode or owner changes (a writing open, chmod,
//     chown, truncate): the file the name leads to (a symbolic link by its
//     target); a file with several names (hard links) is refused, its
//     other names are not known;
//   - a file that is created (an open, mkdir, mknod, a link, a socket's
//     bind): the folder that will hold it;
//   - a name that is removed (unlink, rmdir): the name itself, and for a
//     symbolic link its target as well;
//   - a name that is moved (rename, both names): the name with everything
//     below it, for a folder; for a symbolic link its target as well;
//   - the file a hard link is made to: as a file whose content changes.
// A path that cannot be reached is refused with the errno of the system
// call. Reading is never tested against the lists. With PRELOAD_TYPE
// missing every check refuses (RUXPL002E). Each check returns true to
// allow; a refusal has set errno. Calls run inside the guard
// (GatewellState.h). The classes own the descriptors they hold; one owner,
// one thread.

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace gatewell {

// Whether open flags change the file.
bool IsChangeOpen(int flags);
// Open flags of a stream mode ("r", "w+", "a", "wx", ...).
int StreamModeFlags(char const* mode);

// An open the guard lets through: the path and flags to give the next
// definition (the caller's own when nothing needs judging; else a path
// through the descriptor judged).
class OpenPlan {
public:
    OpenPlan() = default;
    ~OpenPlan();
    OpenPlan(OpenPlan const&) = delete;
    OpenPlan& operator=(OpenPlan const&) = delete;

    // The descriptor the plan holds lies at or above `floor` (a spawn's
    // file actions name the ones below).
    void HoldAbove(int floor) { m_floor = floor; }
    // The decision for `path` relative to `dirfd` with `flags`; false
    // (errno set) for a refusal.
    bool Decide(int dirfd, char const* path, int flags);
    // The descriptor Path() goes through; -1 when it goes through none.
    int Held() const { return m_path.empty() ? -1 : m_held; }
    char const* Path() const { return m_path.empty() ? m_given : m_path.c_str(); }
    int Flags() const { return m_flags; }
    // Whether an open of the plan that failed with `error` lost a race
    // with a file made in between (it is to be decided again).
    bool LostRace(int error) const { return m_exclusiveAdded && error == EEXIST; }

private:
    void Hold(int fd);
    char const* m_given = nullptr;
    std::string m_path;
    int m_flags = 0;
    int m_held = -1;
    int m_floor = 0;
    bool m_exclusiveAdded = false;
};

// A name an entry creates, removes or moves: the folder that holds it
// (reached as the system call reaches it, held open) and its last
// component. Calls go through Folder() and Last().
class Name {
public:
    Name() = default;
    ~Name();
    Name(Name const&) = delete;
    Name& operator=(Name const&) = delete;

    // False (errno set) when the folder cannot be reached.
    bool Open(int dirfd, char const* path);
    int Folder() const { return m_folder; }
    char const* Last() const { return m_last.c_str(); }
    // "/proc/self/fd/<folder>/<last>": the name through the folder held.
    std::string Through() const;
    std::string const& FolderPath() const { return m_folderPath; }
    // The canonical folder, "/" and the last component.
    std::string Path() const;
    // The status of what the name holds now, not following a link; false
    // when it holds nothing.
    bool Status(struct stat& status) const;

private:
    int m_folder = -1;
    std::string m_last;
    std::string m_folderPath;
};

// A file an entry changes, reached as the system call reaches it
// (following a last symbolic link or not) and held open (O_PATH).
class Reached {
public:
    Reached() = default;
    ~Reached();
    Reached(Reached const&) = delete;
    Reached& operator=(Reached const&) = delete;

    // False (errno set) when the file cannot be reached.
    bool Open(int dirfd, char const* path, bool follow);
    int Fd() const { return m_fd; }
    // "/proc/self/fd/<fd>": the file through the descriptor held.
    std::string Through() const;
    struct stat const& Status() const {
        return m_status;
    }

private:
    int m_fd = -1;
    struct stat m_status {};
};

// Whether nothing is judged for this process's changes (no bits for them).
bool ChangesUnjudged();

// The rules for a file whose content, mode or owner changes (`report`:
// RUXPL019E on refusal).
bool MayChangeFile(Reached const& file, bool report);
// The protection rule for a file that is only read.
bool MayReadFile(Reached const& file);
// A hard link's source: as a file that changes, its several names apart.
bool MayLinkFrom(Reached const& file, bool report);
// A name made in the folder.
bool MayCreate(Name const& name, bool report);
// A name removed.
bool MayRemove(Name const& name, bool report);
// A name moved away or replaced; `tree` judges everything below it too.
bool MayMove(Name const& name, bool tree, bool report);

// The protection rule alone for a text (a symbolic link's target text).
bool CheckPathForExtendedProtection(char const* path);
// Both rules for what descriptor `fd` is open on (fchmod, ftruncate, a
// stream reopened); the writable-path refusal without a message.
bool CheckFD(int fd);
// The writable-path rule alone for the file `path` relative to `fd` leads
// to (access with W_OK); `report` writes RUXPL019E.
bool CheckFDForWritablePath(int fd, char const* path, bool report);
// Whether a stat of `path` relative to `fd` keeps the write bits: false
// when the writable-path rule would refuse a change (or PRELOAD_TYPE is
// missing); `severalNames` for a file with more than one name.
bool KeepsWriteBits(int fd, char const* path, bool severalNames);

}  // namespace gatewell
