#pragma once
// Facts about another process on this Linux host, from /proc and from the
// process-group and session calls. Static operations only; no state, safe on
// several threads at once.
//
// Failure: one exception class per failure kind (CQZGOSOExceptions.h), with
// a "QZSCU" catalogue message, logged once when raised. Every file opened
// here is closed before an exception leaves.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class CQZGOSOProcess {
public:
    static char const __class__[];

    // Which user id of a process is meant: the effective one is the identity
    // the kernel checks the process's access with (a set-user-id program runs
    // as its file's owner); the real one is the user who started it.
    enum class UidField { Real, Effective };

    // A user id of the process, from the "Uid:" line of /proc/<pid>/status.
    // Not from the owner of the /proc/<pid> files: the kernel gives those to
    // root once a process makes itself non-dumpable, so any process could
    // pass for root. The application authentication means the effective uid.
    // Failure: CommonUtilsFailedToFindOSUser.
    static unsigned int GetProcessUid(int pid, UidField field = UidField::Effective);
    // Login name of that user (by default the effective one, which the
    // authentication checks).
    static MuscleString GetProcessOwnerName(int pid, UidField field = UidField::Effective);
    // Parent process id, read from the fields after the command name's
    // closing parenthesis, so that no command name (which the process
    // chooses, blanks and parentheses included) can shift the fields.
    static int GetProcessParentPid(int pid);
    // Real path of the process's executable.
    static MuscleString GetProcessFilename(int pid);
    // How the /proc/<pid>/exe link is read (readlink(2) unless replaced):
    // tests put in a reader that fails as a container's /proc/1/exe does.
    // Null restores readlink. Set before requests run.
    using LinkReader = ssize_t (*)(char const* path, char* target, size_t size);
    static void SetLinkReader(LinkReader reader);
    // The first argument after the first that is no option and names an
    // existing file; empty when none does. A relative argument is looked up
    // in that process's working directory and returned as the absolute,
    // canonical path of the file found there, so that whoever opens the
    // result (wherever it stands) opens the file the process runs.
    static MuscleString GetScriptFilename(int pid);
    // Id of the process that holds a write lock on the lock file. The file is
    // only inspected: it is opened without following a link and without
    // waiting, and anything but a regular file (a FIFO, a link, a folder) is
    // refused at once with CommonUtilsFailedToFindExePath.
    static int GetProcessPid(MuscleString lockFile);
    static bool IsOnlyPGInSession(int pid);
    static int SendSignalToPG(int pid, int signal);
    static int GetPGID(int pid);
    static int GetSID(int pid);
    static uint64_t GetFileInode(MuscleString path);
};
