#include "TessalyCPP/ParametersManager/TessalyFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xreplacefileunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace tessaly_files {

std::string ErrorCode(int error) {
    return "[" + std::to_string(error) + "]" + XErrnoNote(error);
}

namespace {

char const kClass[] = "TessalyFiles";

[[noreturn]] void Raise(std::string const& message, int line) {
    throw CQZGException("Tessaly Exception", kClass, message, -1, -1, __FILE__, line);
}

[[noreturn]] void RaiseFolder(std::string const& folder, char const* why, int line) {
    Raise(StFormatMsg("Folder [%s] is not a private folder of this user: %s", folder.c_str(), why),
          line);
}

std::string FolderOf(std::string const& path) {
    size_t const slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void EnsurePrivateFolder(std::string const& folder) {
    std::string reason;
    struct stat status {};
    // The nearest folder above that exists must be one only root (or this
    // user) can change; the missing ones are then made in it, the parents
    // 0755, the folder itself owner-only.
    if (!XMakeFolderBelowTrusted(folder, 0700, 0755, ::geteuid(), &status, &reason))
        RaiseFolder(folder, reason.c_str(), __LINE__);
    if (status.st_uid != ::geteuid())
        RaiseFolder(folder, StFormatMsg("it belongs to uid %u", status.st_uid).c_str(), __LINE__);
    if (!XOnlyOwnerMayWrite(status))
        RaiseFolder(folder, "others may write into it", __LINE__);
    // And every folder above it, from "/".
    if (!XIsTrustedPath(folder, XTrustedPathKind::kFolder, ::geteuid(), nullptr, &reason))
        RaiseFolder(folder, reason.c_str(), __LINE__);
}

std::string PrivateFolderOrNew(std::string const& folder, std::string& refusal) {
    refusal.clear();
    try {
        EnsurePrivateFolder(folder);
        return folder;
    } catch (CQZGException const& e) {
        refusal = e.GetMessage();
    }
    // A new private folder beside it: made exclusively (mkdtemp), so no one
    // else can have placed it, in a folder above that passed the rule.
    std::string const parent = FolderOf(folder);
    std::string reason;
    if (!XIsTrustedPath(parent, XTrustedPathKind::kFolder, ::geteuid(), nullptr, &reason))
        Raise(StFormatMsg("%s. No private folder can be made in [%s]: %s", refusal.c_str(),
                          parent.c_str(), reason.c_str()),
              __LINE__);
    std::string made = folder + ".XXXXXX";
    if (::mkdtemp(made.data()) == nullptr)
        Raise(StFormatMsg("%s. No private folder can be made in [%s] (Error code: %s).",
                          refusal.c_str(), parent.c_str(), tessaly_files::ErrorCode(errno).c_str()),
              __LINE__);
    refusal += StFormatMsg(". The log is written to [%s] instead.", made.c_str());
    return made;
}

std::string TrustedFile(std::string const& path, char const* what) {
    std::string resolved;
    std::string reason;
    if (!XIsTrustedPath(path, XTrustedPathKind::kFile, ::geteuid(), &resolved, &reason))
        Raise(StFormatMsg("The %s [%s] is refused: %s", what, path.c_str(), reason.c_str()),
              __LINE__);
    return resolved;
}

TempFile::TempFile(std::string const& folder) {
    std::string pattern = folder + "/.tessaly.XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0)
        m_path = pattern;
}

TempFile::~TempFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
}

std::string TempFile::Release() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return m_path;
}

std::string ReadWholeFile(std::string const& path) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Raise(StFormatMsg("Failed to read file [%s] (Error code: %s).", path.c_str(),
                          tessaly_files::ErrorCode(errno).c_str()),
              __LINE__);
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t const n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int const error = errno;
            ::close(fd);
            Raise(StFormatMsg("Failed to read file [%s] (Error code: %s).", path.c_str(),
                              tessaly_files::ErrorCode(error).c_str()),
                  __LINE__);
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return content;
}

void ReplaceKeepingBackup(std::string const& target, std::string const& source) {
    std::string const content = ReadWholeFile(source);
    struct stat before {};
    if (::stat(target.c_str(), &before) == 0) {
        std::string const previous = ReadWholeFile(target);
        std::string const name = target + ".bak";
        // A link left under the backup's name goes: the backup is never
        // written through one.
        struct stat old {};
        if (::lstat(name.c_str(), &old) == 0 && S_ISLNK(old.st_mode) && ::unlink(name.c_str()) != 0)
            Raise(
                StFormatMsg("Failed to keep a backup of file [%s] as [%s] (Error code: %s).",
                            target.c_str(), name.c_str(), tessaly_files::ErrorCode(errno).c_str()),
                __LINE__);
        // The backup takes the file's own mode, owner and group, whatever
        // a backup left under that name had.
        XReplaceFileOptions options;
        options.newFileMode = before.st_mode & 07777;
        options.context = &before;
        options.beforeRename = [](int fd, struct stat const*, void* context) {
            auto const* file = static_cast<struct stat const*>(context);
            if ((file->st_uid != ::geteuid() || file->st_gid != ::getegid()) &&
                ::fchown(fd, file->st_uid, file->st_gid) != 0)
                return -1;
            return ::fchmod(fd, file->st_mode & 07777);
        };
        if (XReplaceFile(name.c_str(), previous.data(), previous.size(), options) != 0)
            Raise(
                StFormatMsg("Failed to keep a backup of file [%s] as [%s] (Error code: %s).",
                            target.c_str(), name.c_str(), tessaly_files::ErrorCode(errno).c_str()),
                __LINE__);
    }
    if (XReplaceFile(target.c_str(), content.data(), content.size()) != 0)
        Raise(StFormatMsg("Failed to replace file [%s] (Error code: %s).", target.c_str(),
                          tessaly_files::ErrorCode(errno).c_str()),
              __LINE__);
}

}  // namespace tessaly_files
