#include "OSObjects/CQZGOSOProcess.h"

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOTrace.h"
#include "OSObjects/CQZGOSOUserLookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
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

std::atomic<CQZGOSOProcess::LinkReader> g_linkReader{&::readlink};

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

unsigned int CQZGOSOProcess::GetProcessUid(int pid, UidField field) {
    std::string path = ProcPath(pid, "status");
    std::vector<char> bytes;
    {
        FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd == -1) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                      "The psinfo file couldn't be opened.", err);
        }
        if (!ReadUpTo(file.fd, bytes, kStatusLimit)) {
            int err = errno;
            OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                      "The psinfo file couldn't be accessed.", err);
        }
    }
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>" at the start of a
    // line. The only text there that the process chooses is its command name
    // on the first line, which the kernel writes with a newline escaped, so
    // it cannot start a line of its own.
    std::string text(bytes.begin(), bytes.end());
    size_t line = text.compare(0, 4, "Uid:") == 0 ? 0 : text.find("\nUid:");
    unsigned long ids[2] = {0, 0};
    bool found = false;
    if (line != std::string::npos) {
        char const* at = text.c_str() + line + (line == 0 ? 4 : 5);
        char* end = nullptr;
        found = true;
        for (unsigned long& id : ids) {
            errno = 0;
            id = std::strtoul(at, &end, 10);
            if (end == at || errno != 0 || id > UINT32_MAX || (*end != '\t' && *end != ' ')) {
                found = false;
                break;
            }
            at = end;
        }
    }
    if (!found) {
        OSO_THROW(CommonUtilsFailedToFindOSUser, kClass, -1, kSourceFile, "QZSCU084E",
                  "The psinfo file couldn't be accessed.", EINVAL);
    }
    return static_cast<unsigned int>(field == UidField::Real ? ids[0] : ids[1]);
}

MuscleString CQZGOSOProcess::GetProcessOwnerName(int pid, UidField field) {
    OSO_TRACE(kClass, kSourceFile, "Investigating username by pid.");
    uid_t const uid = GetProcessUid(pid, field);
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
    ssize_t const length = g_linkReader.load()(path.c_str(), target, PATH_MAX);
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

void CQZGOSOProcess::SetLinkReader(LinkReader reader) {
    g_linkReader = reader != nullptr ? reader : &::readlink;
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
