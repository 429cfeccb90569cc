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

class CQZGOSOProcess {
public:
    static char const __class__[];

    // Login name of the user that owns the process.
    static MuscleString GetProcessOwnerName(int pid);
    // Parent process id, read from the fields after the command name's
    // closing parenthesis, so that no command name (which the process
    // chooses, blanks and parentheses included) can shift the fields.
    static int GetProcessParentPid(int pid);
    // Real path of the process's executable.
    static MuscleString GetProcessFilename(int pid);
    // The first argument after the first that is no option and names an
    // existing file (a relative one in that process's working directory), as
    // written; empty when none does.
    static MuscleString GetScriptFilename(int pid);
    // Id of the process that holds a write lock on the lock file.
    static int GetProcessPid(MuscleString lockFile);
    static bool IsOnlyPGInSession(int pid);
    static int SendSignalToPG(int pid, int signal);
    static int GetPGID(int pid);
    static int GetSID(int pid);
    static uint64_t GetFileInode(MuscleString path);
};
