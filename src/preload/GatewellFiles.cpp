#include "preload/GatewellFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "preload/GatewellState.h"
#include "preload/Rules/GatewellPathRules.h"

namespace gatewell {
namespace {

constexpr size_t kRefusalMax = 576;

std::string Through(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The path the kernel gives what `fd` is open on; false for one that has no
// absolute path (a pipe, a socket, a file outside the process's root).
bool PathOf(int fd, std::string& out) {
    char target[PATH_MAX] = {};
    ssize_t const length = ::readlink(Through(fd).c_str(), target, sizeof target - 1);
    if (length <= 0 || target[0] != '/')
        return false;
    out.assign(target, static_cast<size_t>(length));
    return true;
}

WritableLists Lists() {
    return WritableLists{MandatoryAllowedPath(), AllowWritablePath(), DenyWritablePath()};
}

bool Known() {
    if (GetPreloadType(true))
        return true;
    errno = EACCES;
    return false;
}

bool Protecting() {
    return IsExtendedProtectionRestrictionEnabled();
}

bool Writable() {
    return IsWritablePathRestrictionEnabled(CommandPreloadType());
}

// Both lists are there (else RUXPL002E naming the one that is not, when
// `report`): a rule with a list missing allows no change.
bool ListsKnown(bool report) {
    if (GetAllowWritablePath(report) && GetDenyWritablePath(report))
        return true;
    errno = EACCES;
    return false;
}

void Refuse(std::string const& path, bool report) {
    if (report) {
        std::string message =
            "RUXPL019E You are not authorized to open file [" + path + "] for writing.";
        if (message.size() > kRefusalMax)
            message.resize(kRefusalMax);
        Report(message.c_str());
    }
    errno = EACCES;
}

// The protection rule for a canonical path.
bool Unprotected(std::string const& path) {
    if (!Protecting())
        return true;
    Log(1, "Full real path: %s.\n", path.c_str());
    if (path.find(kInstallTree) != std::string::npos) {
        Report(kMsgProtected);
        return false;
    }
    Log(1, "Path %s valid.\n", path.c_str());
    return true;
}

// The writable-path rule for a canonical path (`tree`: with everything below
// it).
bool MayWrite(std::string const& path, bool tree, bool report) {
    if (!Writable())
        return true;
    Log(1, "Checking if path [%s] is writeable.\n", path.c_str());
    if (!ListsKnown(report))
        return false;
    WritableLists const lists = Lists();
    if (tree ? MayChangeTree(path.c_str(), lists) : MayChange(path.c_str(), lists))
        return true;
    Refuse(path, report);
    return false;
}

bool SeveralNames(struct stat const& status) {
    return !S_ISDIR(status.st_mode) && status.st_nlink > 1;
}

// The rules for the file `fd` is open on: protection, and for a change the
// writable-path rule (`namesCount`: a file of several names is refused).
bool JudgeFile(int fd, struct stat const& status, bool change, bool namesCount, bool report) {
    std::string path;
    if (!PathOf(fd, path)) {
        errno = EACCES;
        return false;
    }
    if (!Unprotected(path) || (change && !MayWrite(path, false, report)))
        return false;
    if (change && namesCount && Writable() && SeveralNames(status)) {
        Log(1, "File %s has several names.\n", path.c_str());
        Refuse(path, report);
        return false;
    }
    return true;
}

// The file a symbolic link at `name` leads to, judged as a changed file
// (what the name's resolved form judges); nothing when it leads nowhere.
bool JudgeLinkTarget(Name const& name, bool report) {
    struct stat status {};
    if (!name.Status(status) || !S_ISLNK(status.st_mode))
        return true;
    Reached target;
    if (!target.Open(AT_FDCWD, name.Through().c_str(), true))
        return true;  // a link to nothing: only the name changes
    std::string path;
    return PathOf(target.Fd(), path) && Unprotected(path) && MayWrite(path, false, report);
}

bool IsSpecial(std::string const& last) {
    return last.empty() || last == "." || last == "..";
}

}  // namespace

bool IsChangeOpen(int flags) {
    return (flags & (O_CREAT | O_APPEND | O_WRONLY | O_RDWR | O_TRUNC)) != 0 ||
           (flags & O_TMPFILE) == O_TMPFILE;
}

int StreamModeFlags(char const* mode) {
    if (mode == nullptr)
        return O_RDONLY;
    int flags = O_RDONLY;
    switch (mode[0]) {
        case 'w':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            break;
    }
    if (std::strchr(mode, '+') != nullptr)
        flags = (flags & ~O_WRONLY) | O_RDWR;
    if (std::strchr(mode, 'x') != nullptr && (flags & O_CREAT) != 0)
        flags |= O_EXCL;
    return flags;
}

// --- OpenPlan ---------------------------------------------------------------

OpenPlan::~OpenPlan() {
    if (m_held >= 0)
        ::close(m_held);
}

void OpenPlan::Hold(int fd) {
    if (m_held >= 0)
        ::close(m_held);
    m_held = DescriptorAbove(fd, m_floor);
}

bool OpenPlan::Decide(int dirfd, char const* path, int flags) {
    m_given = path;
    m_path.clear();
    m_flags = flags;
    m_exclusiveAdded = false;
    if (!Known())
        return false;
    bool const change = IsChangeOpen(flags);
    if (path == nullptr || *path == '\0' || (!Protecting() && !(change && Writable())))
        return true;  // nothing to judge: the next definition decides
    bool const tmpfile = (flags & O_TMPFILE) == O_TMPFILE;
    bool const creates = (flags & O_CREAT) != 0;
    if (!(creates && (flags & O_EXCL) != 0)) {
        // An existing file (for O_TMPFILE, the folder): the one the open
        // reaches, judged and opened again through its descriptor.
        int const reach = O_PATH | O_CLOEXEC | (flags & (O_NOFOLLOW | O_DIRECTORY));
        if (int const reached = ::openat(dirfd, path, reach); reached >= 0) {
            Hold(reached);
            int const fd = m_held;
            if (fd < 0)
                return false;
            struct stat status {};
            if (::fstat(fd, &status) != 0)
                return false;
            if (S_ISLNK(status.st_mode)) {
                errno = ELOOP;  // what the open would say with O_NOFOLLOW
                return false;
            }
            if (!JudgeFile(fd, status, change, !tmpfile, true))
                return false;
            m_path = Through(fd);
            m_flags = tmpfile ? flags : flags & ~(O_CREAT | O_EXCL | O_NOFOLLOW);
            return true;
        }
        if (errno != ENOENT || !creates || tmpfile) {
            if (errno == ENOENT)
                Log(1, "Path [%s] does not exists.\n", path);
            return false;
        }
    }
    // A file to create: judged by the folder that will hold it, and made
    // there by its descriptor, never through a link put in its place.
    Name name;
    if (!name.Open(dirfd, path))
        return false;
    if (IsSpecial(name.Last())) {
        errno = EISDIR;
        return false;
    }
    struct stat status {};
    if ((flags & O_EXCL) == 0 && name.Status(status) && S_ISLNK(status.st_mode)) {
        // A link that leads nowhere: where a create would land is not
        // known (with O_EXCL the system call refuses any name there).
        Log(1, "Path [%s] does not exists.\n", path);
        errno = ENOENT;
        return false;
    }
    if (!MayCreate(name, true))
        return false;
    m_exclusiveAdded = (flags & O_EXCL) == 0;
    m_flags = flags | O_EXCL | O_NOFOLLOW;
    Hold(::fcntl(name.Folder(), F_DUPFD_CLOEXEC, 0));
    m_path = Through(m_held) + "/" + name.Last();
    return m_held >= 0;
}

// --- Name -------------------------------------------------------------------

Name::~Name() {
    if (m_folder >= 0)
        ::close(m_folder);
}

bool Name::Open(int dirfd, char const* path) {
    if (path == nullptr) {
        errno = EFAULT;
        return false;
    }
    // The last component, and the folder before it; trailing slashes stay
    // with the last component, as the system call reads them. "" and "/"
    // are refused by the system call itself.
    std::string const text = path;
    size_t end = text.size();
    while (end > 1 && text[end - 1] == '/')
        --end;
    std::string const trimmed = text.substr(0, end);
    size_t const slash = trimmed.rfind('/');
    std::string folder = ".";
    if (text.empty()) {
        m_last.clear();
    } else if (trimmed == "/") {
        folder = "/";
        m_last = ".";
    } else if (slash == std::string::npos) {
        m_last = text;
    } else {
        folder = slash == 0 ? "/" : trimmed.substr(0, slash);
        m_last = text.substr(slash + 1);
    }
    m_folder = ::openat(dirfd, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return false;
    if (!PathOf(m_folder, m_folderPath)) {
        errno = EACCES;
        return false;
    }
    return true;
}

std::string Name::Through() const {
    return gatewell::Through(m_folder) + "/" + m_last;
}

std::string Name::Path() const {
    std::string last = m_last;
    while (last.size() > 1 && last.back() == '/')
        last.pop_back();
    return m_folderPath == "/" ? "/" + last : m_folderPath + "/" + last;
}

bool Name::Status(struct stat& status) const {
    return ::fstatat(m_folder, m_last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// --- Reached ----------------------------------------------------------------

Reached::~Reached() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Reached::Open(int dirfd, char const* path, bool follow) {
    if (path == nullptr) {
        errno = EFAULT;
        return false;
    }
    m_fd = ::openat(dirfd, path, O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    return m_fd >= 0 && ::fstat(m_fd, &m_status) == 0;
}

std::string Reached::Through() const {
    return gatewell::Through(m_fd);
}

// --- the rules --------------------------------------------------------------

bool ChangesUnjudged() {
    return GetPreloadType(false) && !Protecting() && !Writable();
}

bool MayChangeFile(Reached const& file, bool report) {
    return Known() && JudgeFile(file.Fd(), file.Status(), true, true, report);
}

bool MayReadFile(Reached const& file) {
    return Known() && JudgeFile(file.Fd(), file.Status(), false, false, true);
}

bool MayLinkFrom(Reached const& file, bool report) {
    return Known() && JudgeFile(file.Fd(), file.Status(), true, false, report);
}

bool MayCreate(Name const& name, bool report) {
    return Known() && Unprotected(name.Path()) && MayWrite(name.FolderPath(), false, report);
}

bool MayRemove(Name const& name, bool report) {
    return Known() && Unprotected(name.Path()) && MayWrite(name.Path(), false, report) &&
           JudgeLinkTarget(name, report);
}

bool MayMove(Name const& name, bool tree, bool report) {
    if (!Known() || !Unprotected(name.Path()))
        return false;
    struct stat status {};
    if (!name.Status(status))
        // A new name: its folder, as for a create, and for a moved folder
        // everything that will lie below the name.
        return MayWrite(name.FolderPath(), false, report) &&
               (!tree || MayWrite(name.Path(), true, report));
    return MayWrite(name.Path(), tree || S_ISDIR(status.st_mode), report) &&
           JudgeLinkTarget(name, report);
}

bool CheckPathForExtendedProtection(char const* path) {
    if (!Known())
        return false;
    if (!Protecting() || path == nullptr || *path == '\0')
        return true;
    Log(1, "Checking if path [%s] is protected.\n", path);
    char resolved[PATH_MAX] = {};
    int const got = GetPathFromFD(AT_FDCWD, path, resolved);
    if (got == kUnresolved)
        Report(kMsgResolve);
    return got == 0 && Unprotected(resolved);
}

bool CheckFD(int fd) {
    if (!Known())
        return false;
    if ((!Protecting() && !Writable()) || IsPathlessDescriptor(fd))
        return true;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    return JudgeFile(fd, status, true, true, false);
}

bool CheckFDForWritablePath(int fd, char const* path, bool report) {
    if (!Known())
        return false;
    if (!Writable() || path == nullptr || *path == '\0')
        return true;
    Reached file;
    if (!file.Open(fd, path, true)) {
        if (errno != ENOENT)
            return false;
        // A file that does not exist yet: its folder.
        Name name;
        return name.Open(fd, path) && MayCreate(name, report);
    }
    std::string reachedPath;
    if (!PathOf(file.Fd(), reachedPath)) {
        errno = EACCES;
        return false;
    }
    if (!MayWrite(reachedPath, false, report))
        return false;
    if (SeveralNames(file.Status())) {
        Refuse(reachedPath, report);
        return false;
    }
    return true;
}

bool KeepsWriteBits(int fd, char const* path, bool severalNames) {
    if (!GetPreloadType(false))
        return false;
    if (!Writable())
        return true;
    bool const noPath = path == nullptr || *path == '\0';
    if (noPath && (fd == AT_FDCWD || IsPathlessDescriptor(fd)))
        return true;
    if (!ListsKnown(false) || severalNames)
        return false;
    char resolved[PATH_MAX] = {};
    if (GetPathFromFD(fd, path, resolved) != 0)
        return true;  // nothing the rule judges
    return MayChange(resolved, Lists());
}

}  // namespace gatewell
