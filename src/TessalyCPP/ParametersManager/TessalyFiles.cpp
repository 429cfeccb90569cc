#include "TessalyCPP/ParametersManager/TessalyFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "VQOSLib/xreplacefileunix.h"

namespace tessaly_files {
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

bool WriteAll(int fd, std::string const& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t const n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

void EnsurePrivateFolder(std::string const& folder) {
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno != ENOENT)
            RaiseFolder(folder, std::strerror(errno), __LINE__);
        // The missing parents first, then the folder itself, owner-only.
        for (size_t at = folder.find('/', 1); at != std::string::npos;
             at = folder.find('/', at + 1)) {
            std::string const parent = folder.substr(0, at);
            if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST)
                RaiseFolder(parent, std::strerror(errno), __LINE__);
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            RaiseFolder(folder, std::strerror(errno), __LINE__);
        if (::lstat(folder.c_str(), &status) != 0)
            RaiseFolder(folder, std::strerror(errno), __LINE__);
    }
    if (S_ISLNK(status.st_mode))
        RaiseFolder(folder, "it is a symbolic link", __LINE__);
    if (!S_ISDIR(status.st_mode))
        RaiseFolder(folder, "it is not a folder", __LINE__);
    if (status.st_uid != ::geteuid())
        RaiseFolder(folder, StFormatMsg("it belongs to uid %u", status.st_uid).c_str(), __LINE__);
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        RaiseFolder(folder, "others may write into it", __LINE__);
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
        Raise(StFormatMsg("Failed to read file [%s] (Error code: [%d]).", path.c_str(), errno),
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
            Raise(StFormatMsg("Failed to read file [%s] (Error code: [%d]).", path.c_str(), error),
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
        TempFile backup(FolderOf(target));
        std::string const name = target + ".bak";
        if (!backup.IsOpen() || ::fchmod(backup.Fd(), before.st_mode & 07777) != 0 ||
            !WriteAll(backup.Fd(), previous) || ::fsync(backup.Fd()) != 0 ||
            ::rename(backup.Path().c_str(), name.c_str()) != 0)
            Raise(StFormatMsg("Failed to keep a backup of file [%s] as [%s] (Error code: [%d]).",
                              target.c_str(), name.c_str(), errno),
                  __LINE__);
        backup.Release();
    }
    if (XReplaceFile(target.c_str(), content.data(), content.size()) != 0)
        Raise(StFormatMsg("Failed to replace file [%s] (Error code: [%d]).", target.c_str(), errno),
              __LINE__);
}

}  // namespace tessaly_files
