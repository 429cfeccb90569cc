#include "OSObjects/CQZGOSOProcess.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"
#include "OSObjects/CQZGOSOUserLookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

char const CQZGOSOProcess::__class__[] = "CQZGOSOProcess";

namespace {

constexpr char kSourceFile[] = "../../OSObjects/OSObjects/CQZGOSOProcess";
constexpr char const* kClass = CQZGOSOProcess::__class__;
// /proc/<pid>/stat is one short line (the command name is at most 15
// characters); more than this is not a stat line.
constexpr size_t kStatLimit = 4096;
// /proc/<pid>/status is some 1.5 KB; its "Uid:" line comes within the first
// dozen lines.
constexpr size_t kStatusLimit = 16384;
constexpr size_t kCmdlineLimit = 1000;
constexpr size_t kReasonLimit = 355;

std::string ProcPath(int pid, char const* entry) {
    char path[100];
    std::snprintf(path, sizeof path, "/proc/%d/%s", pid, entry);
    return path;
}

// Closes a descriptor on every way out of a scope.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd != -1)
            ::close(fd);
    }
};

// Reads up to `limit` bytes; false on a read failure.
bool ReadUpTo(int fd, std::vector<char>& out, size_t limit) {
    out.assign(limit, '\0');
    size_t have = 0;
    while (have < limit) {
        ssize_t got = ::read(fd, out.data() + have, limit - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
    }
    out.resize(have);
    return true;
}

std::string Reason(char const* format, char const* value) {
    char text[kReasonLimit + 1];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

namespace {

// The whole of a small /proc file of the process; false when it cannot be
// opened or read (`err` says why).
// Read in pieces, so that a large limit costs nothing for a small file.
bool ReadProcFile(int pid, char const* entry, size_t limit, std::string& text, int& err) {
    std::string const path = ProcPath(pid, entry);
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd == -1) {
        err = errno;
        return false;
    }
    text.clear();
    char piece[4096];
    while (text.size() < limit) {
        ssize_t const got = ::read(file.fd, piece, std::min(sizeof piece, limit - text.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            err = errno;
            return false;
        }
        if (got == 0)
            break;
        text.append(piece, static_cast<size_t>(got));
    }
    return true;
}

// The text after "<key>" at the start of a line of a /proc status file,
// up to the line's end; npos when there is none. The only text there that
// the process chooses is its command name on the first line, which the
// kernel writes with a newline escaped, so it cannot start a line of its
// own.
size_t StatusField(std::string const& text, char const* key) {
    std::string const start = key;
    if (text.compare(0, start.size(), start) == 0)
        return start.size();
    size_t const line = text.find("\n" + start);
    return line == std::string::npos ? line : line + 1 + start.size();
}

// `count` unsigned decimal numbers, each followed by a blank or a tab.
bool ReadNumbers(char const* at, unsigned long* out, int count) {
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        errno = 0;
        out[i] = std::strtoul(at, &end, 10);
        if (end == at || errno != 0 || out[i] > UINT32_MAX ||
            (*end != '\t' && *end != ' ' && (i < count - 1 || *end != '\n')))
            return false;
        at = end;
    }
    return true;
}

}  // namespace

CQZGOSOProcess::Uids CQZGOSOProcess::GetProcessUids(int pid) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "status", kStatusLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be opened.", err);
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>\n"
    size_t const at = StatusField(text, "Uid:");
    unsigned long ids[4] = {};
    if (at == std::string::npos || !ReadNumbers(text.c_str() + at, ids, 4))
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    Uids uids;
    uids.real = static_cast<unsigned int>(ids[0]);
    uids.effective = static_cast<unsigned int>(ids[1]);
    uids.saved = static_cast<unsigned int>(ids[2]);
    uids.fileSystem = static_cast<unsigned int>(ids[3]);
    return uids;
}

unsigned int CQZGOSOProcess::GetProcessUid(int pid) {
    Uids const uids = GetProcessUids(pid);
    if (!uids.One()) {
        char reason[kReasonLimit + 1];
        std::snprintf(reason, sizeof reason,
                      "The process runs as no one user: real uid %u, effective uid %u (saved "
                      "uid %u, file system uid %u).",
                      uids.real, uids.effective, uids.saved, uids.fileSystem);
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E", reason,
                  EPERM);
    }
    return uids.real;
}

MuscleString CQZGOSOProcess::GetProcessOwnerName(int pid) {
    OSO_TRACE(kClass, kSourceFile, "Investigating username by pid.");
    uid_t const uid = GetProcessUid(pid);
    passwd entry{};
    std::vector<char> scratch;
    int err = 0;
    if (!OSOLookUpUser(nullptr, uid, entry, scratch, err)) {
        if (err == ENOMEM)
            OSO_THROW(CommonUtilsInternalErrorException, kClass, -1, kSourceFile, "QZSCU085E",
                      "Failed to allocate memory", 32);
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The username couldn't be verified.", err);
    }
    OSO_TRACE(kClass, kSourceFile, "The user name of process that asked a password is %s",
              entry.pw_name);
    return MuscleString(entry.pw_name);
}

int CQZGOSOProcess::GetTracerPid(int pid) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "status", kStatusLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be opened.", err);
    size_t const at = StatusField(text, "TracerPid:");
    unsigned long tracer = 0;
    if (at == std::string::npos || !ReadNumbers(text.c_str() + at, &tracer, 1))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    return static_cast<int>(tracer);
}

std::vector<std::string> CQZGOSOProcess::GetEnvironmentValues(int pid, char const* name) {
    std::string text;
    int err = 0;
    // The environment of a process is at most a quarter of its stack limit;
    // past this the reading is refused rather than cut.
    constexpr size_t kEnvironmentLimit = 16 * 1024 * 1024;
    if (!ReadProcFile(pid, "environ", kEnvironmentLimit + 1, text, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The environ file couldn't be opened.", err);
    if (text.size() > kEnvironmentLimit)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The environ file couldn't be accessed.", E2BIG);
    std::string const prefix = std::string(name) + "=";
    std::vector<std::string> values;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            values.push_back(text.substr(at + prefix.size(), end - at - prefix.size()));
        at = end + 1;
    }
    return values;
}

unsigned long long CQZGOSOProcess::GetProcessStartTime(int pid) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, "stat", kStatLimit, text, err))
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be opened.", err);
    // The fields after the command name's last ")": state is field 3, the
    // start time field 22.
    size_t const close = text.rfind(')');
    unsigned long long start = 0;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1,
                    " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d "
                    "%*d %llu",
                    &start) != 1)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    return start;
}

long CQZGOSOProcess::GetDescriptorFlags(int pid, int fd) {
    std::string text;
    int err = 0;
    if (!ReadProcFile(pid, ("fdinfo/" + std::to_string(fd)).c_str(), 4096, text, err))
        return -1;
    // "pos:\t0\nflags:\t02000002\n...": octal.
    size_t const at = StatusField(text, "flags:");
    if (at == std::string::npos)
        return -1;
    char* end = nullptr;
    errno = 0;
    long const flags = std::strtol(text.c_str() + at, &end, 8);
    return end == text.c_str() + at || errno != 0 || flags < 0 ? -1 : flags;
}

namespace {

// Root's, and no group or other user may write it.
bool RootOnly(struct stat const& status) {
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Walks `path` from "/" one name at a time as the kernel resolves it: each
// folder passed must be root's only, and each link met must lie in such a
// folder (as every name does) and be followed in its turn; the last name
// must be a regular file of root's only. A link left to a folder that
// others may write would have let them choose the file at another moment.
bool RootTrustedWalk(std::string const& path, int links) {
    if (path.empty() || path[0] != '/' || links > 40)
        return false;
    struct stat status {};
    if (::lstat("/", &status) != 0 || !RootOnly(status))
        return false;
    std::string folder;  // resolved so far, "" for "/"
    size_t at = 1;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        std::string const name = path.substr(at, end - at);
        std::string const rest = end < path.size() ? path.substr(end) : "";
        at = end + 1;
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            folder = folder.substr(0, folder.rfind('/'));
            continue;
        }
        std::string const next = folder + "/" + name;
        if (::lstat(next.c_str(), &status) != 0 || status.st_uid != 0)
            return false;
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX + 1];
            ssize_t const length = ::readlink(next.c_str(), target, PATH_MAX);
            if (length <= 0)
                return false;
            target[length] = '\0';
            std::string const resolved =
                target[0] == '/' ? std::string(target) : folder + "/" + target;
            return RootTrustedWalk(resolved + rest, links + 1);
        }
        if (!RootOnly(status))
            return false;
        bool const last = rest.find_first_not_of('/') == std::string::npos;
        if (last)
            return S_ISREG(status.st_mode);
        if (!S_ISDIR(status.st_mode))
            return false;
        folder = next;
    }
    return false;  // names a folder
}

}  // namespace

bool CQZGOSOProcess::IsRootTrustedFile(std::string const& path) {
    return RootTrustedWalk(path, 0);
}

int CQZGOSOProcess::GetProcessParentPid(int pid) {
    std::string path = ProcPath(pid, "stat");
    std::vector<char> line;
    {
        FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd == -1) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                      "The psinfo file couldn't be opened.", err);
        }
        if (!ReadUpTo(file.fd, line, kStatLimit)) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                      "The psinfo file couldn't be accessed.", err);
        }
    }
    // "pid (command) state ppid ...": the command may hold blanks and ")",
    // so the fields are read after the LAST ")" of the line.
    std::string text(line.begin(), line.end());
    size_t close = text.rfind(')');
    char state = 0;
    int parent = -1;
    if (close == std::string::npos ||
        std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The psinfo file couldn't be accessed.", errno);
    }
    return parent;
}

MuscleString CQZGOSOProcess::GetProcessFilename(int pid) {
    std::string const path = ProcPath(pid, "exe");
    // The kernel names the image by its own path, which holds no link and no
    // "." or ".." (what a resolution of the whole path would give, without a
    // look at each folder on the way). It must still be there: an image
    // deleted since it started is named "<path> (deleted)", and a path that
    // names nothing is no fact about the process.
    char target[PATH_MAX + 1];
    ssize_t const length = ::readlink(path.c_str(), target, PATH_MAX);
    int err = errno;
    struct stat image {};
    if (length > 0 && static_cast<size_t>(length) < PATH_MAX) {
        target[length] = '\0';
        err = target[0] != '/' ? ENOENT : ::stat(target, &image) == 0 ? 0 : errno;
    } else if (length >= 0) {
        err = ENAMETOOLONG;
    }
    if (err != 0)
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU087E",
                  "Failed to get module name.", err);
    return MuscleString(target);
}

MuscleString CQZGOSOProcess::GetScriptFilename(int pid) {
    std::string path = ProcPath(pid, "cmdline");
    std::vector<char> bytes;
    {
        FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd == -1) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU095E",
                      "The cmdline file couldn't be opened", err);
        }
        bytes.assign(kCmdlineLimit, '\0');
        ssize_t got = ::read(file.fd, bytes.data(), kCmdlineLimit);
        if (got < 0) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU095E",
                      "The cmdline file couldn't be accessed", err);
        }
        bytes.resize(static_cast<size_t>(got));
    }
    // The NUL-terminated arguments within the bytes read; the last may be cut.
    std::vector<std::string> args;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = at;
        while (end < bytes.size() && bytes[end] != '\0')
            ++end;
        args.emplace_back(bytes.data() + at, end - at);
        at = end + 1;
    }
    if (args.size() < 2 || args[1].empty()) {
        std::string reason =
            Reason("Process has no arguments. (command: %s)", args.empty() ? "" : args[0].c_str());
        OSO_THROW(CommonUtilsProcessHasNoArgs, kClass, -1, kSourceFile, "QZSCU095E", reason.c_str(),
                  -3);
    }
    // A relative argument names a file in the inspected process's working
    // directory, not in ours: it is tested there, and returned as the
    // absolute path of that file (resolved through the process's own
    // /proc/<pid>/cwd link), since a relative answer would be resolved again
    // in the caller's folder by whoever opens it next.
    std::string cwd = ProcPath(pid, "cwd");
    for (size_t i = 1; i < args.size() && !args[i].empty(); ++i) {
        if (args[i][0] == '-')
            continue;
        struct stat status {};
        bool const relative = args[i][0] != '/';
        std::string where = relative ? cwd + "/" + args[i] : args[i];
        if (::stat(where.c_str(), &status) != 0)
            continue;
        std::string found = args[i];
        if (relative) {
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(where.c_str(), nullptr),
                                                             &std::free);
            if (!real)
                continue;  // gone since the test above
            found = real.get();
        }
        OSO_TRACE(kClass, kSourceFile,
                  "The script file full path of the application is %s (validated as path)",
                  found.c_str());
        return MuscleString(found.c_str());
    }
    return MuscleString();
}

int CQZGOSOProcess::GetProcessPid(MuscleString lockFile) {
    errno = 0;
    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = 0;
    query.l_len = 0;
    // The path comes from a client. O_NONBLOCK: a FIFO put there would
    // otherwise block this thread until a writer comes, that is for ever.
    // O_NOFOLLOW: a link must not point the query at another process's lock.
    // Only a regular file is asked about.
    FdCloser file{::open(lockFile.Cstr(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    struct stat status {};
    int err = 0;
    if (file.fd == -1 || ::fstat(file.fd, &status) != 0)
        err = errno;
    else if (!S_ISREG(status.st_mode))
        err = EINVAL;
    if (err != 0) {
        std::string reason = Reason("The lock file (%s) couldn't be opened", lockFile.Cstr());
        OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                  reason.c_str(), err);
    }
    OSO_TRACE(kClass, kSourceFile, "Using temporary lock file: %s", lockFile.Cstr());
    if (::fcntl(file.fd, F_GETLK, &query) == 0 && query.l_type == F_WRLCK) {
        OSO_TRACE(kClass, kSourceFile, "The pid of the process that asking a password is %d",
                  static_cast<int>(query.l_pid));
        // Anyone may open and lock a file that another user left writable:
        // only a holder's own file names it.
        if (query.l_pid > 0) {
            bool owned = false;
            try {
                owned = GetProcessUids(query.l_pid).Holds(status.st_uid);
            } catch (CommonUtilsFailedToFindOSUser const&) {
            }
            if (!owned) {
                std::string reason = Reason("The lock file (%s) does not belong to its lock holder",
                                            lockFile.Cstr());
                OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E",
                          reason.c_str(), EPERM);
            }
        }
        return query.l_pid;
    }
    err = errno;
    std::string reason =
        Reason("The lock details couldn't be retrieved. (File: %s)", lockFile.Cstr());
    OSO_THROW(CommonUtilsFailedToFindExePath, kClass, -1, kSourceFile, "QZSCU086E", reason.c_str(),
              err);
}

bool CQZGOSOProcess::IsOnlyPGInSession(int pid) {
    pid_t session = ::getsid(pid);
    pid_t group = ::getpgid(pid);
    struct DirCloser {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) {
        int err = errno;
        OSO_THROW(UnixCommonUtilsFailedToListProc, kClass, -1, kSourceFile, "QZSCU083E", err);
    }
    while (dirent* entry = ::readdir(proc.get())) {
        char const* name = entry->d_name;
        if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name))
            continue;
        pid_t other = static_cast<pid_t>(std::atoi(name));
        pid_t otherSession = ::getsid(other);
        if (otherSession == -1 || otherSession != session)
            continue;  // gone meanwhile, or in another session
        pid_t otherGroup = ::getpgid(other);
        if (otherGroup != -1 && otherGroup != group)
            return false;
    }
    return true;
}

int CQZGOSOProcess::SendSignalToPG(int pid, int signal) {
    return ::killpg(::getpgid(pid), signal);
}

int CQZGOSOProcess::GetPGID(int pid) {
    return ::getpgid(pid);
}

int CQZGOSOProcess::GetSID(int pid) {
    return ::getsid(pid);
}

uint64_t CQZGOSOProcess::GetFileInode(MuscleString path) {
    struct stat status {};
    if (::stat(path.Cstr(), &status) != 0)
        OSO_THROW(UnixCommonUtilsFailedToReadAOut, kClass, -1, kSourceFile, "QZSCU091E");
    return static_cast<uint64_t>(status.st_ino);
}

CQZGOSOProcessPin::CQZGOSOProcessPin(int pid) : m_pid(pid) {
#ifdef SYS_pidfd_open
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (m_pidfd < 0 && errno == ESRCH)
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The process is gone.", ESRCH);
        // Kernels without pidfds (ENOSYS) or a filter that refuses them: the
        // start time alone tells the process.
#endif
    try {
        m_start = CQZGOSOProcess::GetProcessStartTime(pid);
    } catch (...) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        throw;
    }
    // The start time read after the pidfd was taken is the pidfd's
    // process's while that process has not ended.
    if (m_pidfd >= 0 && !Same()) {
        ::close(m_pidfd);
        OSO_THROW(CommonUtilsFailedToFindPid, kClass, -1, kSourceFile, "QZSCU086E",
                  "The process is gone.", ESRCH);
    }
}

CQZGOSOProcessPin::~CQZGOSOProcessPin() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

CQZGOSOProcessPin::CQZGOSOProcessPin(CQZGOSOProcessPin&& other) noexcept
    : m_pid(other.m_pid), m_pidfd(other.m_pidfd), m_start(other.m_start) {
    other.m_pidfd = -1;
}

CQZGOSOProcessPin& CQZGOSOProcessPin::operator=(CQZGOSOProcessPin&& other) noexcept {
    if (this != &other) {
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pid = other.m_pid;
        m_pidfd = other.m_pidfd;
        m_start = other.m_start;
        other.m_pidfd = -1;
    }
    return *this;
}

bool CQZGOSOProcessPin::Same() const {
    if (m_pidfd >= 0) {
        // A pidfd becomes readable once its process has ended.
        pollfd ended{m_pidfd, POLLIN, 0};
        int got;
        do {
            got = ::poll(&ended, 1, 0);
        } while (got < 0 && errno == EINTR);
        if (got != 0)
            return false;
    }
    try {
        return CQZGOSOProcess::GetProcessStartTime(m_pid) == m_start;
    } catch (CommonUtilsFailedToFindPid const&) {
        return false;
    }
}
