#pragma once
// The command guard's process-wide state and what every check shares.
//
// The rules come from the process's own environment, read once when the
// library is loaded and never again (a variable set, changed or removed
// later changes nothing; one absent at load stays absent):
//   PRELOAD_TYPE                  restriction bits (below); absent, or not a
//                                 decimal number, makes the state corrupt:
//                                 every guarded call is refused (RUXPL002E)
//   RS_PROV_PORT, RS_UUID         the command-execution service's port and
//                                 the restricted shell's identifier (bit 4)
//   PRELOAD_ALLOW_WRITEABLE_PATH, the writable-path lists (bit 8), patterns
//   PRELOAD_DENY_WRITEABLE_PATH   separated by commas; both are needed
//   PRELOAD_SHELL_TEMP_FOLDER     under bit 4, the restricted shell's
//                                 temporary folder, a second folder of the
//                                 mandatory list, as the starting guard hands
//                                 it on; absent (in the shell itself): the
//                                 real path of ZEL_TEMP_FOLDER
//   PRELOAD_SHELL_FILTERS         under bit 4, the seccomp filters a program
//                                 may find on its thread at load, as the
//                                 starting guard hands it on (GatewellKernel.h)
//   PRELOAD_TRACE, PRELOAD_FILE_PATH  trace level and folder of the trace
//                                 file preload.log.<pid> (0600); a started
//                                 program gets the starter's
// The rules of an approved command go only into that command's environment
// (GatewellExec.h): the process keeps its own for its life.
//
// Re-entry: while a thread runs guard code it is "inside" (a per-thread
// count); an interposed entry that the guard's own code calls from inside
// (its file and socket calls, the trace) goes straight to the system
// library. A call from any other code is judged, also while the thread is
// inside: a signal handler that interrupts the guard runs the program's
// code. The guard holds the thread's signals (all but those a fault sends)
// while it is inside, so that no handler runs in the midst of its
// bookkeeping; it lets them through, as the caller had them, only around
// what may take long or start a program: the real open or start, the
// question to the service, system()'s wait (CallerSignals). The mark
// belongs to the kernel task that made it (TaskOwned): a vfork child that
// starts a program from the midst of a guarded call leaves its parent
// outside the guard, as the parent was.
//
// Failure reports: Report() writes the message and a newline to standard
// error, sets errno (EACCES unless told) and traces it. Traces never fail
// the caller. Never logs environment values, only names.

#include <signal.h>

#include <climits>
#include <cstddef>

#include "GatewellFilter/GatewellBits.h"
#include "preload/Rules/GatewellEnvironment.h"

namespace gatewell {

constexpr char kInstallTree[] = "/opt/TOLXzel";

constexpr char kMsgNoExec[] = "RUXPL001E You are not authorized to execute external commands.";
constexpr char kMsgCorrupted[] = "RUXPL002E Environment variables are corrupted.";
constexpr char kMsgResolve[] = "RUXPL003E Error while resolving path.";
constexpr char kMsgProtected[] = "RUXPL006E Actions on RUX files are not allowed.";
constexpr char kMsgNoCwd[] =
    "RUXPL007E Error while resolving path. (Failed to get current directory)";
constexpr char kMsgNoFd[] =
    "RUXPL008E Error while resolving path. (Failed to read file descriptor)";
constexpr char kMsgNames[] =
    "RUXPL020E You are not authorized to change mounts, namespaces or the root folder.";
constexpr char kMsgUnseenActions[] =
    "RUXPL021E The file actions of a program start were not built through the system library.";
constexpr char kMsgOtherUserNamespace[] =
    "RUXPL022E The command-execution service is not asked from another user namespace.";
constexpr char kMsgForeignFilter[] =
    "RUXPL023E An approved program is not started under a seccomp filter laid after the "
    "restricted shell started.";
constexpr char kMsgLayUnanswered[] =
    "RUXPL025E An approved program is not started: the password provider that "
    "/run/keyward.guard names does not answer. Start keyward again (its next start replaces or "
    "removes a marker left by a daemon that is gone).";

// Reads the environment once (at load, or at the first entry called before
// it); safe to call from any thread at any time.
void EnsureState();

// PRELOAD_TYPE as read; -1 (every bit) when absent or unreadable.
int ShellPreloadType();
// The command preload type: PRELOAD_TYPE as read, 0 when absent.
int CommandPreloadType();
// The restriction tests: bits 1 and 2 of the shell preload type, 4 and 8 of
// the type given.
bool IsNoExecRestrictionEnabled();
bool IsExtendedProtectionRestrictionEnabled();
bool IsRestrictedShellRestrictionEnabled(int type);
bool IsWritablePathRestrictionEnabled(int type);

// Each reader: true when its value is known or not needed; false (after
// RUXPL002E naming the variable, when `report`) when the bits need it and it
// is absent. Both writable-path lists are needed under bit 8: without one,
// every change is refused (an empty list is a list).
bool GetPreloadType(bool report);
bool GetProviderPort(bool report);
bool GetRSUUID(bool report);
bool GetAllowWritablePath(bool report);
bool GetDenyWritablePath(bool report);

// Under the restricted-shell bit: whether the process is in the user
// namespace it was in when the state was read. The service's listener is
// judged by its owner's uid as the kernel maps it into the asking process's
// user namespace, and in a namespace that a user makes its own uid is 0:
// there the user's own listener would pass for root's. False when either
// namespace cannot be told (and always without the bit).
bool InUserNamespaceOfLoad();

// The texts as found; null when absent.
char const* PortText();
char const* RSUUIDText();
int ProviderPort();  // -1 when absent
char const* AllowWritablePath();
char const* DenyWritablePath();
// "/tmp/*" (and ",<the shell's temporary folder>/*" when that lies outside
// /tmp) under the restricted-shell bit of the command preload type, else "".
char const* MandatoryAllowedPath();
// Under the restricted-shell bit, the restricted shell's temporary folder
// ("" for none); null without the bit.
char const* ShellTempFolder();
// The PRELOAD_SHELL_FILTERS number read at load; -1 when none was handed.
int HandedFilters();
// The trace level (as decimal text) and folder read at load; null when the
// process traces nothing.
char const* TraceLevelText();
char const* TraceFolder();

// The rules this process runs under, as read at load (what a started
// program gets when no question is asked).
CommandRules OwnRules();

// The paths, null-ended, where the guard's fixed path
// (/opt/TOLXzel/$LIB/libgatewell.so) leads a program of `elfClass` (the
// folders the loader's $LIB names for that word size).
char const* const* GuardLibraries(int elfClass);

// The trace: one record per call, "HH:MM:SS " and the message, when `level`
// does not exceed PRELOAD_TRACE; the message's text shown as a log line
// shows it (ShownText: no control, line end or direction mark of a name in
// it stands), but for the line end that closes it.
void Log(int level, char const* format, ...) __attribute__((format(printf, 2, 3)));
// The error report convention.
void Report(char const* message, int error = 13);

bool DoesFileExist(char const* path);
// The canonical absolute path that `relpath` (null or empty: the descriptor
// itself) names relative to `fd` (AT_FDCWD: the current folder), into
// `out`; 0 on success. Only a missing last component is accepted (the path
// a create or rename makes), and such a path is given as the canonical
// folder that will hold it: any other failure to resolve (a missing folder
// on the way, a dangling symbolic link, a loop, no permission, too long) is
// kUnresolved, with errno ENOENT and a trace line only; a descriptor or
// current folder that cannot be read is kNoBase, after RUXPL008E or
// RUXPL007E.
constexpr int kUnresolved = -2;
// Whether `fd` is open on something with no path ("pipe:[...]",
// "socket:[...]", "anon_inode:..."); false for a file (also a deleted one)
// and for a descriptor that cannot be read.
bool IsPathlessDescriptor(int fd);
constexpr int kNoBase = -1;
int GetPathFromFD(int fd, char const* relpath, char (&out)[PATH_MAX]);

// The system library's next definition of `name` (null when it has none).
void* NextSymbol(char const* name);

// `fd` moved to the lowest free descriptor at or above `floor` (still
// close-on-exec; the old number closed), or `fd` itself when it lies there
// already or `floor` is 0; -1 (errno set) when it cannot be moved.
int DescriptorAbove(int fd, int floor);

// The kernel task (thread id) that runs the caller, by the system call.
long CurrentTask();

// A thread-local value that belongs to the kernel task that set it. A
// child made by vfork (or by clone with CLONE_VM and no thread area of its
// own) runs on its parent thread's memory, thread-local storage included,
// until it starts a program or ends; whatever it leaves there, started or
// ended in the midst of the guard's work, is not the thread's: read by
// another task, the value is its initial one. Plain storage, so that it
// can be thread_local in the initial-exec model.
template <class T>
struct TaskOwned {
    long task;
    T value;
    // The calling task's value.
    T& Get() { return Of(CurrentTask()); }
    // The value of task `self` (the caller's, found by CurrentTask).
    T& Of(long self) {
        if (task != self) {
            task = self;
            value = T{};
        }
        return value;
    }
};

// Marks the calling thread as running guard code for its lifetime, and
// holds its signals unless an outer mark holds them already.
class Inside {
public:
    Inside();
    ~Inside();
    Inside(Inside const&) = delete;
    Inside& operator=(Inside const&) = delete;

private:
    long m_task;  // the kernel task the mark is made in
    bool m_holds;
    sigset_t m_caller;  // the signal mask the thread had, when m_holds
};
// For its lifetime, the signals of a thread inside the guard as the code the
// guard serves had them (nothing changes where the guard holds none).
class CallerSignals {
public:
    CallerSignals();
    ~CallerSignals();
    CallerSignals(CallerSignals const&) = delete;
    CallerSignals& operator=(CallerSignals const&) = delete;

private:
    long m_task;  // the kernel task it is made in (one object, one task)
    sigset_t const* m_caller;
    sigset_t m_held;
};
// True when the calling thread is running guard code.
bool InsideGuard();
// True for a call that the guard's own code (return address `caller`)
// makes while inside.
bool PassThrough(void const* caller);
// Set by the library's constructor: entries act from then on.
extern bool g_loaded;

}  // namespace gatewell
