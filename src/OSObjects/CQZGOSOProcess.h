#pragma once
// Facts about another process on this Linux host, from /proc and from the
// process-group and session calls. Static operations only; no state, safe on
// several threads at once.
//
// Failure: one exception class per failure kind (CQZGOSOExceptions.h), with
// a "QZSCU" catalogue message, logged once when raised. Every file opened
// here is closed before an exception leaves.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <cstdint>
#include <string>
#include <vector>

class CQZGOSOProcess {
public:
    static char const __class__[];

    // The four user ids of a process, from the "Uid:" line of
    // /proc/<pid>/status. Not from the owner of the /proc/<pid> files: the
    // kernel gives those to root once a process makes itself non-dumpable,
    // so any process could pass for root. Failure:
    // CommonUtilsFailedToFindOSUser.
    struct Uids {
        unsigned int real = 0, effective = 0, saved = 0, fileSystem = 0;
        // Whether all four are one uid.
        bool One() const { return real == effective && real == saved && real == fileSystem; }
        bool Holds(unsigned int uid) const {
            return uid == real || uid == effective || uid == saved || uid == fileSystem;
        }
    };
    static Uids GetProcessUids(int pid);
    // The OS user of a process: its uid when the real, effective, saved and
    // file-system uids are one uid. A process whose uids differ (a set-uid
    // program started by another user, or one that changed only some of
    // its ids) has no one user: CommonUtilsFailedToFindOSUser (QZSCU084E)
    // whose text names the real and the effective uid.
    static unsigned int GetProcessUid(int pid);
    // Login name of that user.
    static MuscleString GetProcessOwnerName(int pid);
    // The process that traces it ("TracerPid:" of /proc/<pid>/status), 0
    // when none does. Failure: CommonUtilsFailedToFindPid.
    static int GetTracerPid(int pid);
    // Every value of the variable `name` in the environment the process was
    // started with (/proc/<pid>/environ), in order; a name may stand there
    // more than once. Failure: CommonUtilsFailedToFindPid.
    static std::vector<std::string> GetEnvironmentValues(int pid, char const* name);
    // The start time of the process (clock ticks after boot, the 22nd field
    // of /proc/<pid>/stat); a pid taken again later has another. Failure:
    // CommonUtilsFailedToFindPid.
    static unsigned long long GetProcessStartTime(int pid);
    // The flags of a descriptor of the process ("flags:" of
    // /proc/<pid>/fdinfo/<fd>, which holds O_CLOEXEC for a close-on-exec
    // descriptor); -1 when the process has no such descriptor or is gone.
    static long GetDescriptorFlags(int pid, int fd);
    // Whether `path` names a regular file that only root can have put or
    // changed there: walked from "/" as the kernel resolves it, every folder
    // passed and the file belong to root and none is writable by a group or
    // other users, and every link met lies in such a folder, is root's and
    // leads on by the same rule. False for a path that is not absolute or
    // cannot be resolved.
    static bool IsRootTrustedFile(std::string const& path);
    // Parent process id, read from the fields after the command name's
    // closing parenthesis, so that no command name (which the process
    // chooses, blanks and parentheses included) can shift the fields.
    static int GetProcessParentPid(int pid);
    // Real path of the process's executable.
    static MuscleString GetProcessFilename(int pid);
    // The first argument after the first that is no option and names an
    // existing file; empty when none does. A relative argument is looked up
    // in that process's working directory and returned as the absolute,
    // canonical path of the file found there, so that whoever opens the
    // result (wherever it stands) opens the file the process runs.
    static MuscleString GetScriptFilename(int pid);
    // Id of the process that holds a write lock on the lock file. The file is
    // only inspected: it is opened without following a link and without
    // waiting, and anything but a regular file (a FIFO, a link, a folder) is
    // refused at once with CommonUtilsFailedToFindExePath; so is a file that
    // belongs to none of its lock holder's uids (another user's file that
    // the holder could open and lock names no caller). A lock that names no
    // process of this pid namespace (an open-file-description lock, -1; one
    // of another namespace, 0) is returned as it is.
    static int GetProcessPid(MuscleString lockFile);
    static bool IsOnlyPGInSession(int pid);
    static int SendSignalToPG(int pid, int signal);
    static int GetPGID(int pid);
    static int GetSID(int pid);
    static uint64_t GetFileInode(MuscleString path);
};

// One process held so that a later look at its pid is known to meet the
// same process: a pidfd (pidfd_open, where the kernel has it) and the start
// time, both taken when the pin is made. Move-only; the pidfd is closed
// with the pin. Safe to use from one thread at a time.
class CQZGOSOProcessPin {
public:
    // Pins the process `pid` is now. Failure: CommonUtilsFailedToFindPid
    // (the process is gone).
    explicit CQZGOSOProcessPin(int pid);
    ~CQZGOSOProcessPin();
    CQZGOSOProcessPin(CQZGOSOProcessPin&& other) noexcept;
    CQZGOSOProcessPin& operator=(CQZGOSOProcessPin&& other) noexcept;
    CQZGOSOProcessPin(CQZGOSOProcessPin const&) = delete;
    CQZGOSOProcessPin& operator=(CQZGOSOProcessPin const&) = delete;

    int Pid() const { return m_pid; }
    bool HasPidfd() const { return m_pidfd >= 0; }
    // Whether the pinned process still runs as the pid's process: it has
    // not ended (its pidfd does not report an exit) and the pid's start
    // time is the one pinned. What was read from /proc/<pid> before a true
    // answer was read from the pinned process (a pid is not given again
    // while its process exists).
    bool Same() const;

private:
    int m_pid = -1;
    int m_pidfd = -1;
    unsigned long long m_start = 0;
};
