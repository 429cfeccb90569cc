#include "QZProviderEngine/QZMappedCode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// file than the one the maps line names.
bool MappedFileStatus(int pid, CQZGOSOProcess::ExecutableMapping const& mapping,
                      struct stat& status) {
    char name[96];
    std::snprintf(name, sizeof name, "/proc/%d/map_files/%llx-%llx", pid, mapping.start,
                  mapping.end);
    int const fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool const read = fd >= 0 && ::fstat(fd, &status) == 0;
    if (fd >= 0)
        ::close(fd);
    return read && S_ISREG(status.st_mode) &&
           static_cast<uint64_t>(status.st_dev) == mapping.device &&
           static_cast<uint64_t>(status.st_ino) == mapping.inode;
}

// Whether the file of `mapping`, whose process's image belongs to `owner`,
// is one that only root or that owner can have changed (QZMappedCode.h);
// false with `reason` otherwise.
bool MappedFilePasses(int pid, CQZGOSOProcess::ExecutableMapping const& mapping, uid_t owner,
                      std::string& reason) {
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
    struct stat here {};
    if (!removed && ::stat(path.c_str(), &here) == 0 &&
        static_cast<uint64_t>(here.st_dev) == mapping.device &&
        static_cast<uint64_t>(here.st_ino) == mapping.inode) {
        std::string why;
        if (XIsTrustedPath(path, XTrustedPathKind::kFile, owner, nullptr, &why))
            return true;
        reason = "which others than root and the image's owner may change: " + why;
        return false;
    }
    struct stat file {};
    if (!MappedFileStatus(pid, mapping, file)) {
        reason = "whose file cannot be examined";
        return false;
    }
    if ((file.st_uid != 0 && file.st_uid != owner) || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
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
    for (CQZGOSOProcess::ExecutableMapping const& mapping : mappings) {
        std::pair<uint64_t, uint64_t> const file{mapping.device, mapping.inode};
        if (file == std::pair<uint64_t, uint64_t>(static_cast<uint64_t>(image.st_dev),
                                                  static_cast<uint64_t>(image.st_ino)) ||
            std::find(judged.begin(), judged.end(), file) != judged.end())
            continue;
        judged.push_back(file);
        std::string reason;
        if (!MappedFilePasses(pid, mapping, image.st_uid, reason))
            return "maps [" + mapping.path + "] executable, " + reason;
    }
    return std::string();
}
