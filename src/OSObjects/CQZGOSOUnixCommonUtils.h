#pragma once
// Unix utilities of the OS objects: descriptor reads and writes and the
// length-prefixed pipe record; file checks, path resolution and lock files;
// user-database look-ups and identity switches. Static operations only.
//
// Failure: every operation either succeeds or throws one exception class per
// failure kind (CQZGOSOExceptions.h) with a "QZSCU" catalogue message; the
// exception is logged once before the throw. A descriptor passed in is never
// closed here (UnLockFile closes the lock's own descriptor).
// Thread-safety: no state is kept between calls, except the look-up buffer
// size found on first use; threads that share a descriptor serialise their
// calls themselves (GetFileBitLevel and SeekSet move its offset).

#include <sys/types.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZGOSOUnixCommonUtils {
public:
    static char const __class__[];

    // Largest text a length-prefixed record may carry. The record travels
    // between processes of this system over a pipe; a length beyond this
    // comes from a broken or hostile peer and is refused before anything is
    // allocated.
    static constexpr int MAX_RECORD_LENGTH = 16 * 1024 * 1024;

    // --- descriptor reads and writes ---

    // One read request of at most n - 1 bytes; the text ends at the first
    // zero byte. 0 bytes read (also for n < 2): UnixCommonUtilsIOEOFException.
    static MuscleString Read(int fd, int n);
    // As Read, but the buffer holds exactly the bytes received.
    static CQZGBuffer ReadBuffer(int fd, int n);
    // One record: a native 32-bit length L (text length + 1), then the text
    // and its zero byte. The length must lie in 1 .. MAX_RECORD_LENGTH + 1,
    // else UnixCommonUtilsIOException (EMSGSIZE); the whole record is read even
    // when the pipe delivers it in pieces, so the next record starts in place.
    static MuscleString ReadWithLength(int fd);
    // True when a zero-time-out poll for writing reports the descriptor (also
    // when it reports an error or hang-up: the following write then raises).
    static bool IsReadyForWrite(int fd);
    // One write request each; the reported count is returned unchecked.
    static int Write(int fd, MuscleString const& text);
    static int WriteBuffer(int fd, CQZGBuffer const& buffer);
    static int Write(int fd, char c);  // failures: always UnixCommonUtilsIOException
    // Writes the whole record (Length() + 5 bytes), resuming after partial
    // writes so that the reader never sees half a record; returns its size.
    static int WriteWithLength(int fd, MuscleString const& text);
    // Removes and returns the next separator-delimited part of `record`.
    static MuscleString NextRecordPart(MuscleString& record, MuscleString const& separator);

    // --- file checks, paths and lock files ---

    static bool IsSetGID(int fd);
    static bool IsSetUID(int fd);
    // 32 or 64 for an ELF file, 0 otherwise; the offset is 0 afterwards.
    static int GetFileBitLevel(int fd);
    static bool IsFileEmptyOrDoesntExist(MuscleString path);
    static void SeekSet(int fd, int offset);
    // Canonical absolute path of `name` (may be null) relative to the
    // directory `dirFd` (or AT_FDCWD) into `resolved` (at least 4096 bytes).
    static int GetPathFromFD(int dirFd, char const* name, char* resolved);
    static MuscleString ResolveCommandPath(char const* path);
    // Creates the regular file `path` (mode 0600, close-on-exec) and takes a
    // whole-file write lock on it without waiting; the descriptor goes to
    // *fd. False, with *fd -1, when the name is taken: an entry of any kind
    // is there (a file of anyone's, a folder, a FIFO, a symbolic link), which
    // is never opened, followed or changed, so that nothing planted at the
    // name can make a caller use, create or change another file. Other
    // failures raise UnixCommonUtilsLockFileFailure: QZSCU092E when the file
    // cannot be made (the errno as diagnostic), QZSCU093E when it cannot be
    // locked (it is removed again, *fd -1).
    static bool LockFile(int* fd, char* path);
    // When *fd is not -1: removes the file when `path` still names the one
    // the descriptor holds, closes it (dropping the lock), sets -1 and
    // empties `path`.
    static void UnLockFile(int* fd, char* path);
    // The same pair for a caller that keeps the identity of the file it
    // made (read once at the creation), so that the removal compares the
    // name with it without asking for the descriptor's identity again.
    // `owner` is the file's owner as made: the process's file-system uid.
    struct LockedFile {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        uid_t owner = static_cast<uid_t>(-1);
    };
    static bool LockFile(int* fd, char* path, LockedFile* made);
    static void UnLockFile(int* fd, char* path, LockedFile const* made);
    // UnLockFile's removal without its close: when *fd is not -1, removes
    // the file as UnLockFile does and hands the descriptor (still holding
    // the lock) to the caller, who closes it (with descriptors of its own in
    // one call, say); sets *fd -1 and empties `path`. -1 when *fd was -1.
    static int UnnameLockFile(int* fd, char* path, LockedFile const* made);
    // The same two for the file `name` (no folder part) of the folder open
    // on `folder` (or AT_FDCWD, where `name` is a path): made, looked at and
    // removed relative to that descriptor, whatever path leads to the folder
    // meanwhile. `name` is left as it is. Where `refused` is not null, a
    // folder that refuses this process the file (EACCES, EPERM: another
    // uid's) sets it and returns false instead of raising; where `missing`
    // is not null, so does a folder on the way to the name that is not there
    // or no folder (ENOENT, ENOTDIR).
    static bool LockFileAt(int folder, char const* name, int* fd, LockedFile* made,
                           bool* refused = nullptr, bool* missing = nullptr);
    static int UnnameLockFileAt(int folder, char const* name, int* fd, LockedFile const* made);

    // --- users, groups, identity switching ---

    static long lMaxPWDstructSize;
    static long GetPWDStructSize();
    static unsigned int GetUIDByUsername(MuscleString const& name);
    static unsigned int GetGIDByUsername(MuscleString const& name);
    static MuscleString GetHomeDirByUsername(MuscleString const& name);
    static MuscleString GetShellByUsername(MuscleString const& name);
    static unsigned int GetGIDByUID(unsigned int uid);
    static MuscleString GetHomeDirByUid(unsigned int uid);
    // The login name of `uid` (UnixCommonUtilsGetUserInfoException, QZSCU108E,
    // when the user database has none).
    static MuscleString GetUsernameByUid(unsigned int uid);
    static MuscleString GetProcessUsername();
    // Single steps; they restore nothing after a failure.
    static void Set_UID(unsigned int uid);
    static void Set_UID(unsigned int realUid, unsigned int effectiveUid);
    static void Set_GID(unsigned int gid);
    static void InitGroups(MuscleString const& user, unsigned int gid);
    // Exit code of a process that DropPrivileges ends.
    static constexpr int PRIVILEGE_DROP_FAILED_EXIT = 70;
    // Gives up root for good, in the only safe order: supplementary groups of
    // `user` (plus gid), then all three group ids, then all three user ids;
    // then checks that every id is the new one, that the supplementary groups
    // (getgroups) are exactly those of `user` plus gid, and, for a non-root
    // uid, that user id 0 cannot be taken back.
    // When the supplementary groups cannot be set, nothing has changed and
    // UnixCommonUtilsInitGroupsException is thrown. Any failure after that (a
    // switch refused, a check not met) ends the process at once (_exit with
    // PRIVILEGE_DROP_FAILED_EXIT, the reason on standard error and in the
    // log): a process that may still hold root's rights must not go on, and
    // an exception could be caught by a caller that does.
    static void DropPrivileges(MuscleString const& user, unsigned int uid, unsigned int gid);
};
