#include "preload/GatewellState.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/pidfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

namespace gatewell {
namespace {

constexpr int kTraceMessageMax = 255;
constexpr int kPortMax = 65535;
// The process descriptor's look-up of the process's user namespace (the
// kernel's pidfs ioctl 9, from Linux 6.11 on).
constexpr unsigned long kPidfdGetUserNamespace = _IO(0xFF, 9);

// A user namespace as the kernel names it, and the way it was told.
struct UserNamespace {
    enum class Way { Unknown, Pidfd, Procfs };
    Way way = Way::Unknown;
    dev_t device = 0;
    ino_t inode = 0;
};

// Everything read from the environment at load. Plain storage only: the
// state is built before the library's C++ objects may be ready.
struct State {
    bool typeKnown = false;
    int shellType = -1;
    int commandType = 0;
    char* portText = nullptr;
    int port = -1;
    char* rsUuid = nullptr;
    char* allow = nullptr;
    char* deny = nullptr;
    char* mandatory = nullptr;
    // Under the restricted-shell bit: the restricted shell's temporary
    // folder ("" for none) and the filters it hands on (-1: none handed).
    char* shellTemp = nullptr;
    int handedFilters = -1;
    int traceLevel = 0;
    char* traceLevelText = nullptr;
    char* traceFolder = nullptr;
    char tracePath[PATH_MAX] = {};
    UserNamespace loadedIn;  // under the restricted-shell bit only
};

State g_state;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
// How deep the thread is inside the guard, and, while the guard holds the
// thread's signals, the mask the thread had.
struct InsideState {
    int depth;
    sigset_t const* callerMask;
};
__attribute__((tls_model("initial-exec"))) thread_local TaskOwned<InsideState> t_inside{};

// The addresses of the guard's own object (its code and data).
uintptr_t g_ownStart = 0;
uintptr_t g_ownEnd = 0;

int FindOwnObject(dl_phdr_info* object, size_t, void* data) {
    auto const inside = reinterpret_cast<uintptr_t>(data);
    uintptr_t start = UINTPTR_MAX, end = 0;
    for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
        ElfW(Phdr) const& segment = object->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        uintptr_t const from = object->dlpi_addr + segment.p_vaddr;
        start = from < start ? from : start;
        end = from + segment.p_memsz > end ? from + segment.p_memsz : end;
    }
    if (inside < start || inside >= end)
        return 0;
    g_ownStart = start;
    g_ownEnd = end;
    return 1;
}

// The signals the guard holds while inside: all but those a fault sends,
// which would end the process if held.
sigset_t HeldSignals() {
    sigset_t held;
    sigfillset(&held);
    int const faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
    for (int fault : faults)
        sigdelset(&held, fault);
    return held;
}

using OpenFunction = int (*)(char const*, int, ...);
OpenFunction g_traceOpen = nullptr;

char* Copy(char const* text) {
    return text != nullptr ? ::strdup(text) : nullptr;
}

// A whole decimal int, nothing else.
bool ParseInt(char const* text, long low, long high, int& out) {
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char* end = nullptr;
    long const value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

void InitTrace() {
    char const* level = std::getenv("PRELOAD_TRACE");
    char const* folder = std::getenv("PRELOAD_FILE_PATH");
    int parsed = 0;
    // No folder, no trace: a file in whatever folder the program runs in
    // would be a surprise.
    if (!ParseInt(level, 0, INT_MAX, parsed) || parsed == 0 || folder == nullptr || *folder == '\0')
        return;
    int const written = std::snprintf(g_state.tracePath, sizeof g_state.tracePath,
                                      "%s/preload.log.%d", folder, static_cast<int>(::getpid()));
    if (written <= 0 || written >= static_cast<int>(sizeof g_state.tracePath))
        return;
    g_traceOpen = reinterpret_cast<OpenFunction>(NextSymbol("open"));
    g_state.traceLevel = parsed;
    g_state.traceLevelText = Copy(std::to_string(parsed).c_str());
    g_state.traceFolder = Copy(folder);
}

// The restricted shell's temporary folder: the one its guard handed on, as
// it is, or, in the shell itself (nothing handed), the real path of its
// ZEL_TEMP_FOLDER. A started program's own ZEL_TEMP_FOLDER is its client's
// and no rule's.
void ReadShellTemp() {
    if (char const* handed = std::getenv("PRELOAD_SHELL_TEMP_FOLDER")) {
        g_state.shellTemp = Copy(handed);
        return;
    }
    char const* folder = std::getenv("ZEL_TEMP_FOLDER");
    char resolved[PATH_MAX] = {};
    g_state.shellTemp =
        Copy(folder != nullptr && ::realpath(folder, resolved) != nullptr ? resolved : "");
}

void ComputeMandatory() {
    if (!IsRestrictedShellRestrictionEnabled(g_state.commandType)) {
        g_state.mandatory = Copy("");
        return;
    }
    char const* folder = g_state.shellTemp != nullptr ? g_state.shellTemp : "";
    char text[2 * PATH_MAX + 16] = {};
    if (*folder == '/' && std::strncmp(folder, "/tmp", 4) != 0)
        std::snprintf(text, sizeof text, "%s/*,%s/*", "/tmp", folder);
    else
        std::snprintf(text, sizeof text, "%s/*", "/tmp");
    g_state.mandatory = Copy(text);
}

// The user namespace the process is in now, told the way `way` says (Unknown:
// the best way this kernel has). A descriptor of the process itself names
// it whatever is mounted where; the name /proc/self/ns/user is asked only on
// a kernel without that look-up (and none of a process descriptor), never
// because a descriptor could not be had.
UserNamespace CurrentUserNamespace(UserNamespace::Way way) {
    Inside inside;
    UserNamespace found;
    struct stat status {};
    if (way != UserNamespace::Way::Procfs) {
        int const self = ::pidfd_open(::getpid(), 0);
        int const openError = errno;
        int const ns = self >= 0 ? ::ioctl(self, kPidfdGetUserNamespace, 0) : -1;
        int const askError = errno;
        if (self >= 0)
            ::close(self);
        if (ns >= 0) {
            if (::fstat(ns, &status) == 0)
                found = {UserNamespace::Way::Pidfd, status.st_dev, status.st_ino};
            ::close(ns);
            return found;
        }
        bool const unknownToKernel =
            self < 0 ? openError == ENOSYS : askError == ENOTTY || askError == EINVAL;
        if (way == UserNamespace::Way::Pidfd || !unknownToKernel)
            return found;
    }
    if (::stat("/proc/self/ns/user", &status) == 0)
        found = {UserNamespace::Way::Procfs, status.st_dev, status.st_ino};
    return found;
}

void ReadEnvironment() {
    Inside inside;
    ::dl_iterate_phdr(FindOwnObject, reinterpret_cast<void*>(&FindOwnObject));
    InitTrace();
    Log(1, "Getting Preload Type.\n");
    int type = 0;
    if (!ParseInt(std::getenv("PRELOAD_TYPE"), INT_MIN, INT_MAX, type)) {
        g_state.shellType = -1;
        g_state.commandType = 0;
        g_state.mandatory = Copy("");
        return;
    }
    g_state.typeKnown = true;
    g_state.shellType = type;
    g_state.commandType = type;
    Log(1, "Preload Type is %d.\n", type);
    if (IsRestrictedShellRestrictionEnabled(type)) {
        Log(1, "Getting Provider Port.\n");
        char const* port = std::getenv("RS_PROV_PORT");
        int parsed = 0;
        if (port != nullptr && ParseInt(port, 0, kPortMax, parsed)) {
            g_state.portText = Copy(port);
            g_state.port = parsed;
            Log(1, "Provider Port is %d.\n", parsed);
        }
        Log(1, "Getting Restrcited Shell UUID.\n");
        if (char const* uuid = std::getenv("RS_UUID")) {
            g_state.rsUuid = Copy(uuid);
            Log(1, "Restricted Shell UUID is %s.\n", uuid);
        }
        g_state.loadedIn = CurrentUserNamespace(UserNamespace::Way::Unknown);
        ReadShellTemp();
        int filters = 0;
        if (ParseInt(std::getenv("PRELOAD_SHELL_FILTERS"), 0, INT_MAX, filters))
            g_state.handedFilters = filters;
    }
    if (IsWritablePathRestrictionEnabled(type)) {
        Log(1, "Getting Allow Writable Path.\n");
        if (char const* allow = std::getenv("PRELOAD_ALLOW_WRITEABLE_PATH")) {
            g_state.allow = Copy(allow);
            Log(1, "Allow Writable Path is %s.\n", allow);
        }
        Log(1, "Getting Deny Writable Path.\n");
        if (char const* deny = std::getenv("PRELOAD_DENY_WRITEABLE_PATH")) {
            g_state.deny = Copy(deny);
            Log(1, "Deny Writable Path is %s.\n", deny);
        }
    }
    ComputeMandatory();
    // What the bits need and the environment lacks is told once at load;
    // every call that needs it is refused and told again.
    bool const service = GetProviderPort(true) && GetRSUUID(true);
    bool const lists = GetAllowWritablePath(true) && GetDenyWritablePath(true);
    (void)service;
    (void)lists;
}

// RUXPL002E, naming the variable (and what is wrong with it).
bool Needed(bool needed, bool present, bool report, char const* name, char const* what) {
    if (!needed || present)
        return true;
    if (report) {
        char message[160] = {};
        std::snprintf(message, sizeof message, "%s (%s is %s)", kMsgCorrupted, name, what);
        Report(message);
    }
    return false;
}

// `path` canonical into `out`, accepting only a missing last component: a
// file that does not exist yet is judged by the folder that will hold it.
int Canonical(char const* path, char (&out)[PATH_MAX]) {
    if (::realpath(path, out) != nullptr)
        return 0;
    if (errno != ENOENT)
        return -1;
    char const* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return -1;
    char const* last = slash + 1;
    if (*last == '\0' || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0)
        return -1;
    struct stat status {};
    if (::lstat(path, &status) == 0 || errno != ENOENT)
        return -1;  // a dangling symbolic link: where it leads is not known
    char folder[PATH_MAX] = {};
    size_t const folderLength = slash == path ? 1 : static_cast<size_t>(slash - path);
    std::memcpy(folder, path, folderLength);
    return ::realpath(folder, out) != nullptr ? 0 : -1;
}

}  // namespace

bool g_loaded = false;

void EnsureState() {
    ::pthread_once(&g_once, ReadEnvironment);
}

int ShellPreloadType() {
    return g_state.shellType;
}

int CommandPreloadType() {
    return g_state.commandType;
}

bool IsNoExecRestrictionEnabled() {
    return (g_state.shellType & kNoExec) != 0;
}

bool IsExtendedProtectionRestrictionEnabled() {
    return (g_state.shellType & kExtendedProtection) != 0;
}

bool IsRestrictedShellRestrictionEnabled(int type) {
    return (type & kRestrictedShell) != 0;
}

bool IsWritablePathRestrictionEnabled(int type) {
    return (type & kWritablePath) != 0;
}

bool GetPreloadType(bool report) {
    return Needed(true, g_state.typeKnown, report, "PRELOAD_TYPE", "missing or no number");
}

bool GetProviderPort(bool report) {
    return Needed(IsRestrictedShellRestrictionEnabled(g_state.shellType),
                  g_state.portText != nullptr, report, "RS_PROV_PORT", "missing or no port");
}

bool GetRSUUID(bool report) {
    return Needed(IsRestrictedShellRestrictionEnabled(g_state.shellType), g_state.rsUuid != nullptr,
                  report, "RS_UUID", "missing");
}

bool GetAllowWritablePath(bool report) {
    return Needed(IsWritablePathRestrictionEnabled(g_state.commandType), g_state.allow != nullptr,
                  report, "PRELOAD_ALLOW_WRITEABLE_PATH", "missing");
}

bool GetDenyWritablePath(bool report) {
    return Needed(IsWritablePathRestrictionEnabled(g_state.commandType), g_state.deny != nullptr,
                  report, "PRELOAD_DENY_WRITEABLE_PATH", "missing");
}

char const* PortText() {
    return g_state.portText;
}

char const* RSUUIDText() {
    return g_state.rsUuid;
}

int ProviderPort() {
    return g_state.port;
}

char const* AllowWritablePath() {
    return g_state.allow;
}

char const* DenyWritablePath() {
    return g_state.deny;
}

bool InUserNamespaceOfLoad() {
    UserNamespace const& loaded = g_state.loadedIn;
    if (loaded.way == UserNamespace::Way::Unknown)
        return false;
    UserNamespace const now = CurrentUserNamespace(loaded.way);
    return now.way == loaded.way && now.device == loaded.device && now.inode == loaded.inode;
}

char const* MandatoryAllowedPath() {
    return g_state.mandatory != nullptr ? g_state.mandatory : "";
}

char const* ShellTempFolder() {
    return g_state.shellTemp;
}

int HandedFilters() {
    return g_state.handedFilters;
}

char const* TraceLevelText() {
    return g_state.traceLevelText;
}

char const* TraceFolder() {
    return g_state.traceFolder;
}

CommandRules OwnRules() {
    CommandRules rules;
    rules.preloadType = CommandPreloadType();
    rules.hasAllow = AllowWritablePath() != nullptr;
    rules.allow = rules.hasAllow ? AllowWritablePath() : "";
    rules.hasDeny = DenyWritablePath() != nullptr;
    rules.deny = rules.hasDeny ? DenyWritablePath() : "";
    return rules;
}

char const* const* GuardLibraries(int elfClass) {
    static char const* const kGuard64[] = {"/opt/TOLXzel/lib/x86_64-linux-gnu/libgatewell.so",
                                           nullptr};
    static char const* const kGuard32[] = {"/opt/TOLXzel/lib/i386-linux-gnu/libgatewell.so",
                                           "/opt/TOLXzel/lib32/libgatewell.so", nullptr};
    return elfClass == ELFCLASS64 ? kGuard64 : kGuard32;
}

void Log(int level, char const* format, ...) {
    if (level > g_state.traceLevel || g_traceOpen == nullptr)
        return;
    int const saved = errno;
    char prefix[32] = {};
    time_t const now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(prefix, sizeof prefix, "%T ", &local) == 0)
        std::snprintf(prefix, sizeof prefix, "unknown time ");
    char message[kTraceMessageMax + 1] = {};
    va_list args;
    va_start(args, format);
    int const length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length > 0) {
        // The names in a message are the guarded program's: shown as every
        // log line shows them, the line end of the message kept.
        std::size_t size = std::strlen(message);
        bool const ends = size > 0 && message[size - 1] == '\n';
        size = ShowTextInPlace(message, ends ? size - 1 : size);
        if (ends)
            message[size++] = '\n';
        message[size] = '\0';
        int const fd = g_traceOpen(g_state.tracePath,
                                   O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t ignored = ::write(fd, prefix, std::strlen(prefix));
            ignored = ::write(fd, message, size);
            (void)ignored;
            ::close(fd);
        }
    }
    errno = saved;
}

void Report(char const* message, int error) {
    size_t const length = std::strlen(message);
    ssize_t ignored = ::write(STDERR_FILENO, message, length);
    ignored = ::write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    Log(1, "Error: %s (errno:%d)\n", message, error);
    errno = error;
}

bool DoesFileExist(char const* path) {
    struct stat status {};
    return ::stat(path, &status) == 0 || errno != ENOENT;
}

int GetPathFromFD(int fd, char const* relpath, char (&out)[PATH_MAX]) {
    Log(1, "Getting path from fd %d.\n", fd);
    char absolute[PATH_MAX] = {};
    int written = 0;
    if (relpath != nullptr && relpath[0] == '/') {
        written = std::snprintf(absolute, sizeof absolute, "%s", relpath);
    } else {
        char base[PATH_MAX] = {};
        if (fd == AT_FDCWD) {
            if (::getcwd(base, sizeof base) == nullptr) {
                Report(kMsgNoCwd);
                return kNoBase;
            }
        } else {
            Log(1, "Pid is %d.\n", static_cast<int>(::getpid()));
            char link[64] = {};
            std::snprintf(link, sizeof link, "/proc/%d/fd/%d", static_cast<int>(::getpid()), fd);
            ssize_t const length = ::readlink(link, base, sizeof base - 1);
            if (length <= 0 || length >= static_cast<ssize_t>(sizeof base - 1)) {
                Report(kMsgNoFd);
                return kNoBase;
            }
            base[length] = '\0';
            Log(1, "Relative path is %s.\n", base);
        }
        // An empty relative path names the descriptor itself (a file's
        // path followed by "/" would not resolve).
        written = relpath != nullptr && *relpath != '\0'
                      ? std::snprintf(absolute, sizeof absolute, "%s/%s", base, relpath)
                      : std::snprintf(absolute, sizeof absolute, "%s", base);
    }
    bool const whole = written > 0 && written < static_cast<int>(sizeof absolute);
    if (whole)
        Log(1, "Absolute path is %s.\n", absolute);
    if (!whole || Canonical(absolute, out) != 0) {
        Log(1, "%s\n", kMsgResolve);
        errno = ENOENT;
        return kUnresolved;
    }
    Log(1, "Resolved path is %s.\n", out);
    return 0;
}

bool IsPathlessDescriptor(int fd) {
    char link[64] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX] = {};
    ssize_t const length = ::readlink(link, target, sizeof target - 1);
    return length > 0 && target[0] != '/';
}

void* NextSymbol(char const* name) {
    return ::dlsym(RTLD_NEXT, name);
}

int DescriptorAbove(int fd, int floor) {
    if (fd < 0 || floor <= 0 || fd >= floor)
        return fd;
    int const moved = ::fcntl(fd, F_DUPFD_CLOEXEC, floor);
    int const saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

long CurrentTask() {
    return ::syscall(SYS_gettid);
}

Inside::Inside() : m_task(CurrentTask()) {
    InsideState& state = t_inside.Of(m_task);
    ++state.depth;
    m_holds = state.callerMask == nullptr;
    if (!m_holds)
        return;
    sigset_t const held = HeldSignals();
    ::pthread_sigmask(SIG_BLOCK, &held, &m_caller);
    state.callerMask = &m_caller;
}

Inside::~Inside() {
    // The same task as the mark's (a child on this memory that set it since
    // left it to be read as unset).
    InsideState& state = t_inside.Of(m_task);
    if (state.depth > 0)
        --state.depth;
    if (!m_holds)
        return;
    state.callerMask = nullptr;
    ::pthread_sigmask(SIG_SETMASK, &m_caller, nullptr);
}

CallerSignals::CallerSignals() : m_task(CurrentTask()), m_caller(t_inside.Of(m_task).callerMask) {
    if (m_caller == nullptr)
        return;
    t_inside.Of(m_task).callerMask = nullptr;
    ::pthread_sigmask(SIG_SETMASK, m_caller, &m_held);
}

CallerSignals::~CallerSignals() {
    if (m_caller == nullptr)
        return;
    ::pthread_sigmask(SIG_SETMASK, &m_held, nullptr);
    t_inside.Of(m_task).callerMask = m_caller;
}

bool InsideGuard() {
    // A depth of 0 as stored is 0 for every task: only a depth above it
    // asks whose it is.
    return t_inside.value.depth > 0 && t_inside.Get().depth > 0;
}

// A call from the guard's own code: its depth as stored, unowned (the next
// mark in the thread reads it as the task's), so that the guard's own
// calls cost no system call.
bool PassThrough(void const* caller) {
    auto const at = reinterpret_cast<uintptr_t>(caller);
    return at >= g_ownStart && at < g_ownEnd && t_inside.value.depth > 0;
}

}  // namespace gatewell
