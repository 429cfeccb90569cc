#pragma once
// Facts about another process on this Linux host, from /proc and from the
// process-group and session calls. Static operations only; no state, safe on
// several threads at once.
//
// Failure: one exception class per failure kind (CQZGOSOExceptions.h), with
// a "QZSCU" catalogue message, logged once when raised. Every file opened
// here is closed before an exception leaves.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDescriptorShortage.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CQZGOSOProcessPin;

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
    // Its group ids, from the "Gid:" line (real, effective, saved, file
    // system) and the "Groups:" line (supplementary) of the same file.
    // Failure: CommonUtilsFailedToFindOSUser.
    struct Gids {
        unsigned int real = 0, effective = 0, saved = 0, fileSystem = 0;
        std::vector<unsigned int> supplementary;
    };
    static Gids GetProcessGids(int pid);
    // The OS user of a process: its uid when the real, effective, saved and
    // file-system uids are one uid. A process whose uids differ (a set-uid
    // program started by another user, or one that changed only some of
    // its ids) has no one user: CommonUtilsFailedToFindOSUser (QZSCU084E)
    // whose text names the real and the effective uid.
    static unsigned int GetProcessUid(int pid);
    // The same of uids read already (CQZGOSOProcessPin::Uids).
    static unsigned int GetProcessUid(Uids const& uids);
    // Login name of that user.
    static MuscleString GetProcessOwnerName(int pid);
    static MuscleString GetProcessOwnerName(Uids const& uids);
    // The process that traces it ("TracerPid:" of /proc/<pid>/status), 0
    // when none does. Failure: CommonUtilsFailedToFindPid.
    static int GetTracerPid(int pid);
    // The seccomp mode of its first thread ("Seccomp:" of the same file: 0
    // none, 1 strict, 2 under filters). Failure: CommonUtilsFailedToFindPid.
    static int GetSeccompMode(int pid);
    // Both from one read of the file: the tracer, and the seccomp mode.
    // Failure: CommonUtilsFailedToFindPid.
    static std::pair<int, int> GetTracerPidAndSeccompMode(int pid);
    // The tracer of any thread of the process: "TracerPid:" of each
    // /proc/<pid>/task/<tid>/status, the first that is not 0; 0 when no
    // thread is traced. A tracer attaches to one thread, and the process's
    // own status shows its first thread's alone; threads share the memory a
    // tracer of one writes. A thread that ends while read is passed over.
    // Failure: CommonUtilsFailedToFindPid (the process's threads not listed).
    static int GetAnyThreadTracerPid(int pid);
    // The number of the process's threads, as the link count of its
    // /proc/<pid>/task folder tells it (two and one for each thread: one
    // system call, no listing); -1 where it cannot be read.
    static int ThreadCount(int pid);
    // Every value of the variable `name` in the environment the process was
    // started with (/proc/<pid>/environ), in order; a name may stand there
    // more than once. Failure: CommonUtilsFailedToFindPid.
    static std::vector<std::string> GetEnvironmentValues(int pid, char const* name);
    // The same for several names from one read of the environment: one list
    // per name, in the order of `names`.
    static std::vector<std::vector<std::string>> GetEnvironmentValues(
        int pid, std::initializer_list<char const*> names);
    // The start time of the process (clock ticks after boot, the 22nd field
    // of /proc/<pid>/stat); a pid taken again later has another. Failure:
    // CommonUtilsFailedToFindPid.
    static unsigned long long GetProcessStartTime(int pid);
    // The flags of a descriptor of the process ("flags:" of
    // /proc/<pid>/fdinfo/<fd>, which holds O_CLOEXEC for a close-on-exec
    // descriptor); -1 when the process has no such descriptor or is gone, or
    // they cannot be read, with the error in `error` (when not null):
    // ENOENT for no such descriptor, EMFILE where this process was refused a
    // descriptor, EINVAL for a text without the flags. `position` (when not
    // null) is given the descriptor's offset ("pos:"), -1 where none is shown.
    static long GetDescriptorFlags(int pid, int fd, int* error = nullptr,
                                   long long* position = nullptr);
    // Whether `path` names a regular file that only root can have put or
    // changed there: walked from "/" as the kernel resolves it, every folder
    // passed and the file belong to root and none is writable by a group or
    // other users, and every link met lies in such a folder, is root's and
    // leads on by the same rule (XIsTrustedPath with root alone trusted and
    // sticky folders refused). False for a path that is not absolute or
    // cannot be resolved.
    static bool IsRootTrustedFile(std::string const& path);
    // How far the program the process runs has come, from /proc/<pid>/stat.
    // An exec replaces the process's memory (and with it /proc/<pid>/exe and
    // the command name) before it sets up the new program's code, and tells
    // the process events connector last, after a tracer that asked for it
    // has seen the exec. So a process whose end of code (the 27th field) is
    // still 0 is starting another program (or has ended), and one in a
    // tracing stop (state "t") may be held just before that telling for as
    // long as its tracer likes.
    enum class ProgramStart { SetUp, BeingSetUp, HeldByTracer };
    // SetUp also where the reader may not see the end of code (the kernel
    // shows 1). Failure: CommonUtilsFailedToFindPid.
    static ProgramStart GetProgramStart(int pid);
    // The same from the text of a /proc/<pid>/stat line; empty for a text
    // without the fields.
    static std::optional<ProgramStart> GetProgramStart(std::string const& statText);
    // Parent process id: from the process's pidfd information where the
    // kernel gives it, else read from the stat line's fields after the
    // command name's closing parenthesis, so that no command name (which
    // the process chooses, blanks and parentheses included) can shift the
    // fields. Both are the kernel's one parent of the process.
    static int GetProcessParentPid(int pid);
    // The kernel's path of the process's executable, when the file this
    // process finds at that path (in its own mount namespace) is the image
    // the process runs: the same device and inode as /proc/<pid>/exe. For a
    // process of another mount namespace the path is given as long as its
    // image lies at the same path here. Failure: CommonUtilsFailedToFindExePath
    // (QZSCU087E) for a vanished process, a deleted image, a path not found
    // here ("is not found in this file system") or found as another file
    // ("is not the image the process runs").
    static MuscleString GetProcessFilename(int pid);
    // The same, also giving what stat said of the image (/proc/<pid>/exe),
    // read before the name.
    static MuscleString TakeProcessFilename(int pid, struct stat& image);
    // The same for an image already taken: `image` is what stat or fstat
    // said of /proc/<pid>/exe (the file opened through it, for one who goes
    // on to read that file); the name is read after it.
    static MuscleString GetProcessFilename(int pid, struct stat const& image);
    // The kernel's path of the process's executable as /proc/<pid>/exe
    // names it now, not checked against any file here (a name to show, or to
    // be confirmed later with ConfirmProcessFilename against the image taken
    // before it was read): GetProcessFilename's failures for a vanished
    // process or a name that is no absolute path.
    static MuscleString ReadProcessFilename(int pid);
    // Whether the file at `path` (a name GetProcessFilename gave) is still
    // `image`: GetProcessFilename's failures for a path not found here or
    // found as another file.
    static void ConfirmProcessFilename(MuscleString const& path, struct stat const& image);

    // The shells' rules for the script a shell runs (CQZGOSOProcessScript.cpp),
    // each kind's facts in its row (CQZGOSOShellRows.h).
    // The kinds of shell whose rules for a script are known, by the last
    // component of the image's path (its row's names): bash; the POSIX
    // shells (dash, ash, posh, sh); ksh (ksh93, mksh, lksh, pdksh, oksh); csh
    // and tcsh; zsh. Each value but Unknown is the `kind` of one row of
    // CQZGOSOShellRows.cpp: a new kind is a value here and its row there.
    enum class ShellKind { Unknown, Bash, Posix, Ksh, Csh, Zsh };
    static ShellKind ShellKindOf(char const* imagePath);

    // Which argument a shell of `kind` started with `args` (argv, the
    // program name first) runs as its script: its index, or -1 with the
    // reason none does. The options are read as the kind's row says (its
    // long options first, the letters that take a value and the value's
    // place, the letter that ends the options, how it compares an option's
    // name: where a name may be read two ways, any reading that sets an
    // option counts; zsh also by the name it was started under). None with
    // -c, -s, -i, -l or a login name (args[0] beginning with "-"), nor when
    // no argument is left after the options (commands from standard input);
    // the same given by name (the row's named options). None either for a
    // shell that prints each command with its values (the row's printing
    // letters, xtrace by name), set by any word whatever comes after it; nor
    // for one that reads start-up files the environment chooses before the
    // script, as the last word on them leaves it (the row's start-up files:
    // csh and tcsh without -f, zsh with RCS set, ksh with rc set), the
    // reason naming the word.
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
        // The command line's words up to the script's, each with its NUL, as
        // the process's memory showed them (where a script counts).
        std::string commandLine;
        // Named by that memory alone: the caller check found no record the
        // kernel kept of the process's exec to hold it to.
        bool namedByMemory = false;
    };
    // The script counts only when all of these hold: the image is a shell
    // of a known kind; its command line names a script by the shell's own
    // rules (FindScriptArgument); every descriptor it holds could be read
    // (one that stays open but cannot be examined, as a file of a FUSE file
    // system root may not look into, leaves the script unknown: "the
    // shell's descriptor N cannot be examined (<error>)"); bash was not
    // started with BASH_ENV set
    // (it runs that file before the script), with xtrace in SHELLOPTS (it
    // prints each command with its values) or with an exported function
    // (a BASH_FUNC_ variable: it runs in place of the script's command),
    // the reason naming the variable; the descriptors that by the shell's
    // own rule could hold its script (ChooseScriptDescriptor) hold one file,
    // a regular one; the name the kernel gives that descriptor's file agrees
    // with the argument (the same path; for a relative argument a path
    // ending in it: for bash, ksh and zsh, which can load code, only with no
    // ".." in it, and never the file found at it from the shell's current
    // folder, which the script may have changed); and the file this process
    // finds at that name is the one on the descriptor. The path is the
    // descriptor's, not the argument resolved in the shell's current folder,
    // which a "cd" changes. What the programs the shell started hold plays
    // no part: a child can take the shell's descriptors (pidfd_getfd) and
    // close those it inherited. `commandLine` keeps the words read up to the
    // script's, for the caller check to hold them to the kernel's record of
    // the exec.
    // Failure: CommonUtilsProcessHasNoArgs (QZSCU095E, code -3) when the
    // command line has no argument after the program name;
    // CommonUtilsFailedToFindExePath when the process cannot be read.
    static Script FindScript(int pid);

    // A descriptor of a shell as the rules for its script see it.
    struct ShellDescriptor {
        int fd = -1;
        bool closeOnExec = false;
        // What FindScript reads of the file only where the kind's rule looks
        // (bash: its close-on-exec descriptors; ksh and csh: those from 10
        // up; dash and zsh: every one from 10 up), on descriptors opened for
        // reading only.
        // A shell opens its script for reading only, by a name: a descriptor
        // could hold a script when it is opened for reading only (never
        // write-only, read-write or O_PATH) on a regular file, a named pipe,
        // a device other than /dev/null, or a pipe reached by a name
        // (/dev/stdin, /proc/<pid>/fd/N: opened, which a pipe the shell made
        // itself was not).
        bool couldBeScript = false;
        bool regular = false;  // a regular file (removed or not)
        // A regular file at offset 0: the shell has never read from it (an
        // offset tells nothing of any other kind of file).
        bool unread = false;
        // Its file: one file on two descriptors counts once.
        uint64_t device = 0;
        uint64_t inode = 0;
    };
    // Which of a shell's descriptors holds its script: `index` into the
    // list, or -1 with the reason none can be told.
    struct ScriptDescriptorChoice {
        int index = -1;
        std::string reason;
    };
    // `descriptors`: every descriptor of the shell from 3 up, in ascending
    // order. Each kind's rule (its row's Descriptors) names the descriptors
    // that could hold its script (its candidates, among those that could
    // hold a script at all) and the one it takes; that one must be a regular
    // file, and every other candidate on another file leaves the script
    // unknown ("more than one descriptor of the shell could be its script"),
    // whatever the files are named: a script can rearrange its own
    // descriptors (redirect onto its script's, close and open others, have a
    // copy saved), so a copy of the application's script cannot stand where
    // the shell's own would while the shell's own stands elsewhere. But
    // where `named` (the script argument) is an absolute path without "..",
    // the candidate whose file the kernel names by exactly that path
    // (`linkOf`, the link of a descriptor) is the script whatever the rule
    // takes: the shell opened that path itself, so the file there is the one
    // it runs, where no one else can change what the path names (and a path
    // someone else can change is worth nothing to a path requirement, nor a
    // file they can copy to a hash requirement). A relative one tells
    // nothing: the shell found it from a folder it may have left since.
    using DescriptorLink = std::function<std::string(int fd)>;
    static ScriptDescriptorChoice ChooseScriptDescriptor(
        ShellKind kind, std::vector<ShellDescriptor> const& descriptors,
        std::string const& named = std::string(), DescriptorLink const& linkOf = nullptr);
    // How the /proc/<pid>/exe link is read (readlink(2) unless replaced):
    // tests put in a reader that fails as a container's /proc/1/exe does.
    // Null restores readlink. Set before requests run.
    using LinkReader = ssize_t (*)(char const* path, char* target, size_t size);
    static void SetLinkReader(LinkReader reader);
    // FindScript's path.
    static MuscleString GetScriptFilename(int pid);
    // Id of the process that holds a write lock on the lock file. The file is
    // only inspected: it is opened without following a link and without
    // waiting, and anything but a regular file (a FIFO, a link, a folder) is
    // refused at once with CommonUtilsFailedToFindExePath; so is a file that
    // belongs to none of its lock holder's uids (another user's file that
    // the holder could open and lock names no caller). A lock that names no
    // process of this pid namespace (an open-file-description lock, -1; one
    // of another namespace, 0) is returned as it is.
    // `owner` (when not -1): the file must also be that uid's (the uid that
    // owns the connection the lock file names), else it names no holder.
    // The holder is pinned (CQZGOSOProcessPin, SameAskedLater) before its
    // uids are read, through its pidfd where the kernel tells a pidfd's
    // credentials; `holderPin` (when not null) is given that pin for a
    // holder returned (left as it is otherwise, and where the holder could
    // not be pinned): what the caller reads of the holder through it is
    // the process whose uids own the file. `lent` (when not null), a pin
    // made already: where it pins the holder's pid, the holder's pin is
    // lent it (CQZGOSOProcessPin::Lent, no pidfd opened) and `lent` must
    // outlive what is given `holderPin`.
    static int GetProcessPid(MuscleString lockFile, long long owner = -1,
                             std::optional<CQZGOSOProcessPin>* holderPin = nullptr,
                             CQZGOSOProcessPin const* lent = nullptr);
    // The same of the lock file already open as `lockFd` (opened by the
    // caller as above; not closed here), `lockFile` its name for the traces
    // and failures.
    static int GetProcessPid(int lockFd, MuscleString const& lockFile, long long owner,
                             std::optional<CQZGOSOProcessPin>* holderPin,
                             CQZGOSOProcessPin const* lent = nullptr);
    static bool IsOnlyPGInSession(int pid);
    static int SendSignalToPG(int pid, int signal);
    static int GetPGID(int pid);
    static int GetSID(int pid);
    static uint64_t GetFileInode(MuscleString path);

    // A user namespace, by the device and inode of its /proc/<pid>/ns/user.
    struct UserNamespace {
        uint64_t device = 0, inode = 0;
    };
    // This process's user namespace now (/proc/self/ns/user). Failure:
    // CommonUtilsFailedToFindPid.
    static UserNamespace OwnUserNamespace();
    // Whether the process is in the user namespace `ns`: the same namespace
    // (device and inode) at /proc/<pid>/ns/user. In a user namespace of its
    // own a process holds every capability over itself, and may set what
    // the kernel shows as its image and command line (prctl PR_SET_MM). A
    // process cannot go back to an ancestor's namespace, so one that shares
    // a namespace with this process now has shared it all along. Failure:
    // CommonUtilsFailedToFindPid.
    static bool InUserNamespace(int pid, UserNamespace const& ns);
    // Whether the process's user namespace lies below this process's and
    // only root made it and each namespace between: walked up from the
    // process's (NS_GET_PARENT) to this process's, every one was made by a
    // process whose uid this namespace sees as 0 (NS_GET_OWNER_UID). There
    // the first process of each was root's, and a process that holds no
    // capability and is no root of its own namespace
    // (MayActAsRootInItsUserNamespace) cannot set what the kernel shows as
    // its image, as in this namespace. False for this process's own, for a
    // namespace not below it and where another user made one on the way.
    // Failure: CommonUtilsFailedToFindPid.
    static bool InRootMadeUserNamespace(int pid);
    // Whether the process holds a capability in its own user namespace (any
    // in its inheritable, permitted, effective or ambient set), or one of
    // its real, effective, saved and file-system uids is that namespace's
    // uid 0 (its uid_map), from which it may take every capability again.
    // Failure: CommonUtilsFailedToFindPid.
    static bool MayActAsRootInItsUserNamespace(int pid);

    // A mapping of a file by the process (a line of /proc/<pid>/maps with a
    // path and a device other than 00:00, whatever its inode number): the
    // range, whether the process may run code from it now (an "x" in its
    // permissions), the file's device and inode, and the path the kernel
    // shows (in the reader's file system view, " (deleted)" after it when
    // the file was removed, though a file may also be named so; a memory
    // file shows "/memfd:<name> (deleted)").
    struct FileMapping {
        unsigned long long start = 0, end = 0;
        bool executable = false;
        uint64_t device = 0, inode = 0;
        std::string path;
    };
    // Every mapping of a file, in address order, whatever its protection;
    // anonymous memory (no path, device 00:00) and the kernel's own areas (a
    // bracketed name such as "[vdso]") are not listed. A file system may
    // show any inode number, 0 too (a FUSE server chooses it): no mapping
    // is left out, or taken for another, by its number alone.
    // Failure: CommonUtilsFailedToFindPid.
    static std::vector<FileMapping> GetFileMappings(int pid);

    // What the daemon sees of the file behind `mapping` of process `pid`
    // through /proc/<pid>/map_files/<start>-<end>, which leads to the file
    // mapped whatever stands at its path now.
    struct MappedFile {
        // The entry was opened (O_PATH: no file system's or device's open
        // is called) and is the mapping the maps line names: its link reads
        // the line's path and its inode is the line's; and fstat and fstatfs
        // answered. Its device may
        // differ from the line's: a stacking file system (an overlay) shows
        // the backing file's device in the maps and its own in fstat.
        bool examined = false;
        struct stat status {};  // its fstat, when examined
        bool fuse = false;      // its file system is FUSE (fstatfs), when examined
        // Asked for (`readHead`): a regular file whose first four bytes (at
        // the start of the file, not of the mapping) are an ELF object's.
        // Where they cannot be read (the open or the read fails: a FUSE
        // server may refuse it) the file is not examined.
        bool elf = false;
    };
    // One open of the entry with O_PATH, one fstat, one fstatfs, one readlink and, with
    // `readHead` and a regular file, one open of the file for reading and
    // one read of 4 bytes; nothing stays open. A file of a file system that
    // does not answer (FUSE, NFS) holds the calling thread in the kernel
    // until it does: the fstat, and the open and read of its head. Needs the
    // privilege to open map_files entries (CAP_SYS_ADMIN; since Linux 5.9
    // CAP_CHECKPOINT_RESTORE). No failure: `examined` false, `elf` false.
    static MappedFile ExamineMappedFile(int pid, FileMapping const& mapping, bool readHead);
};

// One process held so that a later look at its pid is known to meet the
// same process: a pidfd (pidfd_open, where the kernel has it), or where the
// kernel has none the start time, taken when the pin is made. Move-only; the
// pidfd is closed with the pin. Safe to use from one thread at a time.
class CQZGOSOProcessPin {
public:
    // Pins the process `pid` is now. Failure: CommonUtilsFailedToFindPid
    // (the process is gone).
    explicit CQZGOSOProcessPin(int pid);
    // The same where the caller asks Same() before it takes anything read
    // of the pid for the pinned process's: a pidfd of a process that has
    // already ended (a zombie) is kept, and that Same() answers false.
    // Failure: CommonUtilsFailedToFindPid when the pid names no process.
    enum class SameAskedLater { Yes };
    CQZGOSOProcessPin(int pid, SameAskedLater);
    // A pin of the process `owner` pins, on its pidfd (none opened), which
    // it leaves open: it must not outlive `owner`.
    enum class Lent { Yes };
    CQZGOSOProcessPin(CQZGOSOProcessPin const& owner, Lent);
    // Whether this pin was lent `owner` (directly, or moved from one that was).
    bool LentBy(CQZGOSOProcessPin const& owner) const { return m_lender == &owner; }
    ~CQZGOSOProcessPin();
    CQZGOSOProcessPin(CQZGOSOProcessPin&& other) noexcept;
    CQZGOSOProcessPin& operator=(CQZGOSOProcessPin&& other) noexcept;
    CQZGOSOProcessPin(CQZGOSOProcessPin const&) = delete;
    CQZGOSOProcessPin& operator=(CQZGOSOProcessPin const&) = delete;

    int Pid() const { return m_pid; }
    bool HasPidfd() const { return m_pidfd >= 0; }
    // The pidfd (readable once the process has ended), -1 without one; it
    // stays the pin's.
    int Pidfd() const { return m_pidfd; }
    // Whether the pinned process still runs as the pid's process: it has
    // not ended (its pidfd does not report an exit), or without a pidfd the
    // pid's start time is the one pinned. What was read
    // from /proc/<pid> before a true answer was read from the pinned
    // process (a pid is not given again while its process exists).
    bool Same() const;
    // CQZGOSOProcess::GetProcessParentPid of the pid, through the pinned
    // pidfd where the pin holds one (no second pidfd is opened).
    int ParentPid() const;
    // CQZGOSOProcess::GetProcessUids of the pid, through the pinned pidfd
    // where the pin holds one and the kernel tells a pidfd's credentials
    // (the same four uids, one system call), else from the status file.
    CQZGOSOProcess::Uids Uids() const;
    // The four uids of process `pid`: through `pin` (may be null) where it
    // pins that pid (Uids), else from its status file.
    static CQZGOSOProcess::Uids UidsOf(int pid, CQZGOSOProcessPin const* pin);
    // The four uids as the kernel tells the pidfd's credentials, empty where
    // it does not (no pidfd, an older kernel, the process ended; no status
    // file is read). The parent told in the same answer is kept
    // (ToldParentPid).
    std::optional<CQZGOSOProcess::Uids> UidsOfPidfd();
    // The parent the kernel told with the uids (UidsOfPidfd), -1 where none
    // was: a fact of that moment, never read again here, for a first look
    // whose answer a later read of ParentPid confirms.
    int ToldParentPid() const { return m_toldParent; }

private:
    int m_pid = -1;
    int m_pidfd = -1;
    unsigned long long m_start = 0;
    int m_toldParent = -1;
    // The pin whose pidfd this one was lent; null: its own.
    CQZGOSOProcessPin const* m_lender = nullptr;
};

// The thread's mark of a descriptor refused for want of one
// (CQZGDescriptorShortage.h): a read of another process that failed so
// tells nothing about that process. The reads of this file, of the kernel's
// socket table and of the caller identification note it where they open a
// descriptor.
using CQZGOSODescriptorShortage = CQZGDescriptorShortage;
