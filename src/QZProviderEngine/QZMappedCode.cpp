#include "QZProviderEngine/QZMappedCode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

// What fstat says of the file mapped at `mapping` in process `pid`,
// opened through map_files; false when it cannot be opened or is another
// mapping than the one the maps line names (its link names another path).
// Its device may differ from the maps line's: a stacking file system (an
// overlay) shows the backing file's device there and its own in fstat.
bool MappedFileStatus(int pid, CQZGOSOProcess::ExecutableMapping const& mapping,
                      struct stat& status) {
    char name[96];
    std::snprintf(name, sizeof name, "/proc/%d/map_files/%llx-%llx", pid, mapping.start,
                  mapping.end);
    int const fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool const read = fd >= 0 && ::fstat(fd, &status) == 0;
    if (fd >= 0)
        ::close(fd);
    char link[4096];
    ssize_t const length = read ? ::readlink(name, link, sizeof link) : -1;
    return read && S_ISREG(status.st_mode) && length > 0 &&
           static_cast<size_t>(length) < sizeof link &&
           mapping.path.compare(0, std::string::npos, link, static_cast<size_t>(length)) == 0 &&
           static_cast<uint64_t>(status.st_ino) == mapping.inode;
}

// Empty when the file `status` tells of is a regular file of root's or of
// `owner`'s that no one else may write; else why not.
std::string NotOnlyTheirs(struct stat const& status, uid_t owner) {
    if (!S_ISREG(status.st_mode))
        return "no regular file";
    if (status.st_uid != 0 && status.st_uid != owner)
        return "owned by another user (uid " + std::to_string(status.st_uid) + ")";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "writable by others than its owner";
    return std::string();
}

// The folders of the files one look has judged, each with its verdict
// (XIsTrustedPath; empty: it passed): a process maps most of its libraries
// from a few folders, which are walked once a look.
class FolderVerdicts {
public:
    explicit FolderVerdicts(uid_t owner) : m_owner(owner) {}
    std::string const& Of(std::string const& folder) {
        for (auto const& [judged, verdict] : m_verdicts)
            if (judged == folder)
                return verdict;
        std::string why;
        if (XIsTrustedPath(folder, XTrustedPathKind::kFolder, m_owner, nullptr, &why))
            why.clear();
        m_verdicts.emplace_back(folder, why);
        return m_verdicts.back().second;
    }

private:
    uid_t m_owner;
    std::vector<std::pair<std::string, std::string>> m_verdicts;
};

// Whether the file of `mapping`, whose process's image belongs to `owner`,
// is one that only root or that owner can have changed (QZMappedCode.h):
// at its path here, its folder passes and it is only theirs; elsewhere, the
// file mapped is only theirs. False with `reason` otherwise.
bool MappedFilePasses(int pid, CQZGOSOProcess::ExecutableMapping const& mapping, uid_t owner,
                      FolderVerdicts& folders, std::string& reason) {
    constexpr char kRemoved[] = " (deleted)";
    constexpr size_t kRemovedLength = sizeof kRemoved - 1;
    std::string path = mapping.path;
    bool const removed = path.size() > kRemovedLength &&
                         path.compare(path.size() - kRemovedLength, kRemovedLength, kRemoved) == 0;
    if (removed)
        path.resize(path.size() - kRemovedLength);
    if (removed && path.rfind("/memfd:", 0) == 0) {
        reason = "a memory file";
        return false;
    }
    // Not followed: a link put at the path since is not the file mapped.
    struct stat here {};
    size_t const slash = path.rfind('/');
    bool const atPath = !removed && slash != std::string::npos && ::lstat(path.c_str(), &here) == 0;
    struct stat mapped {};
    bool const samePlace = atPath && static_cast<uint64_t>(here.st_ino) == mapping.inode &&
                           (static_cast<uint64_t>(here.st_dev) == mapping.device ||
                            (MappedFileStatus(pid, mapping, mapped) &&
                             mapped.st_dev == here.st_dev && mapped.st_ino == here.st_ino));
    if (samePlace) {
        std::string const& folder = folders.Of(slash == 0 ? "/" : path.substr(0, slash));
        std::string const file = NotOnlyTheirs(here, owner);
        if (folder.empty() && file.empty())
            return true;
        reason = "which others than root and the image's owner may change: " +
                 (folder.empty() ? "[" + path + "] is " + file : folder);
        return false;
    }
    if (!MappedFileStatus(pid, mapping, mapped)) {
        reason = "whose file cannot be examined";
        return false;
    }
    if (!NotOnlyTheirs(mapped, owner).empty()) {
        reason =
            "a file no longer at that path here that others than root and the image's owner "
            "may have written";
        return false;
    }
    return true;
}

}  // namespace

std::string QZForeignMappedCode(int pid) {
    struct stat image {};
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &image) != 0)
        return "the image of process " + std::to_string(pid) + " cannot be read";
    std::vector<CQZGOSOProcess::ExecutableMapping> mappings;
    try {
        mappings = CQZGOSOProcess::GetExecutableMappings(pid);
    } catch (CQZGException const& e) {
        return "the mappings of process " + std::to_string(pid) +
               " cannot be read: " + e.GetMessage();
    }
    // Each file once: a library maps its code in one area or a few.
    std::vector<std::pair<uint64_t, uint64_t>> judged;
    FolderVerdicts folders(image.st_uid);
    for (CQZGOSOProcess::ExecutableMapping const& mapping : mappings) {
        std::pair<uint64_t, uint64_t> const file{mapping.device, mapping.inode};
        if (file == std::pair<uint64_t, uint64_t>(static_cast<uint64_t>(image.st_dev),
                                                  static_cast<uint64_t>(image.st_ino)) ||
            std::find(judged.begin(), judged.end(), file) != judged.end())
            continue;
        judged.push_back(file);
        std::string reason;
        if (!MappedFilePasses(pid, mapping, image.st_uid, folders, reason))
            return "maps [" + mapping.path + "] executable, " + reason;
    }
    return std::string();
}
