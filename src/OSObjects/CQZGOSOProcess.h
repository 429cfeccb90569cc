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
    // The kernel's path of the process's executable, when the file this
    // process finds at that path (in its own mount namespace) is the image
    // the process runs: the same device and inode as /proc/<pid>/exe. A
    // process of another mount or user namespace is served as long as its
    // image lies at the same path here. Failure: CommonUtilsFailedToFindExePath
    // (QZSCU087E) for a vanished process, a deleted image, a path not found
    // here ("is not found in this file system") or found as another file
    // ("is not the image the process runs").
    static MuscleString GetProcessFilename(int pid);

    // The kinds of shell whose rules for a script are known, by the last
    // component of the image's path: bash; the POSIX shells (dash, ash,
    // posh, sh); ksh (ksh93, mksh, lksh, pdksh, oksh); csh and tcsh; zsh.
    enum class ShellKind { Unknown, Bash, Posix, Ksh, Csh, Zsh };
    static ShellKind ShellKindOf(char const* imagePath);

    // Which argument a shell of `kind` started with `args` (argv, the
    // program name first) runs as its script: its index, or -1 with the
    // reason none does. None with -c, -s, -i, -l/--login or a login name
    // (args[0] beginning with "-"), nor when no argument is left after the
    // options (commands from standard input). Options that take a value
    // (-o, -O for bash, --rcfile, --init-file) are skipped with it. csh,
    // tcsh and zsh read start-up files the environment chooses (HOME,
    // ZDOTDIR) unless started with -f: without it no script counts.
    struct ScriptArgument {
        int index = -1;
        std::string reason;
    };
    static ScriptArgument FindScriptArgument(ShellKind kind, std::vector<std::string> const& args);

    // The script a shell process runs, as the kernel shows it.
    struct Script {
        MuscleString path;  // empty: no script counts, `reason` says why
        int fd = -1;        // the shell's descriptor on it
        uint64_t device = 0;
        uint64_t inode = 0;
        std::string reason;
    };
    // The script counts only when all of these hold: the image is a shell
    // of a known kind; its command line names a script by the shell's own
    // rules (FindScriptArgument); bash was not started with BASH_ENV set
    // (it runs that file before the script); the shell holds its script
    // on a close-on-exec descriptor above 2 (bash on the highest one up to
    // 255, the other shells on the lowest from 10 up; a descriptor the
    // shell inherited, such as a redirection "9<S", is never close-on-exec);
    // the name the kernel gives that descriptor's file agrees with the
    // argument (the same path, or for a relative argument a path ending in
    // it); and the file this process finds at that name is the one on the
    // descriptor. The path is the descriptor's, not the argument resolved
    // in the shell's current folder, which a "cd" changes.
    // Failure: CommonUtilsProcessHasNoArgs (QZSCU095E, code -3) when the
    // command line has no argument after the program name;
    // CommonUtilsFailedToFindExePath when the process cannot be read.
    static Script FindScript(int pid);
    // FindScript's path.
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
