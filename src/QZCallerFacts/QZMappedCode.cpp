#include "QZCallerFacts/QZMappedCode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "VQOSLib/xfileownerunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

using Mapping = CQZGOSOProcess::FileMapping;

constexpr unsigned long kFuseMagic = 0x65735546;  // FUSE_SUPER_MAGIC

// The owners whose files pass: root, the image's owner and, where given,
// the process's own user. An owner that cannot be counted (kXNobody) is
// none of them, whatever the image's is.
struct Owners {
    uid_t image;
    std::optional<uid_t> own;
    bool Hold(uid_t uid) const {
        return uid != kXNobody && (uid == 0 || uid == image || (own && uid == *own));
    }
};

// Empty when the file `status` tells of is a regular file of one of
// `owners` (as it counts: XCountedOwner, `onFuse` what fstatfs said of it)
// that no one else may write; else why not.
std::string NotOnlyTheirs(struct stat const& status, Owners const& owners, bool onFuse = false) {
    if (!S_ISREG(status.st_mode))
        return "no regular file";
    std::string why;
    uid_t const owner = XCountedOwner(status, onFuse, &why);
    if (owner == kXNobody)
        return "of an owner that cannot be counted: " + why;
    if (!owners.Hold(owner))
        return "owned by another user (uid " + std::to_string(owner) + ")";
    if (!XOnlyOwnerMayWrite(status))
        return "writable by others than its owner";
    return std::string();
}

// The folders of the files one look has judged, each with its verdict
// (XIsTrustedPath; empty: it passed): a process maps most of its libraries
// from a few folders, which are walked once a look.
class FolderVerdicts {
public:
    explicit FolderVerdicts(Owners const& owners) : m_owners(owners) {}
    std::string const& Of(std::string_view folderText) {
        if (auto const judged = m_verdicts.find(folderText); judged != m_verdicts.end())
            return judged->second;
        std::string const folder(folderText);
        // A folder passes for the image's owner beside root, or for the
        // process's own user beside root; the first reason is kept.
        std::string why;
        std::string other;
        if (XIsTrustedPath(folder, XTrustedPathKind::kFolder, m_owners.image, nullptr, &why) ||
            (m_owners.own && *m_owners.own != m_owners.image &&
             XIsTrustedPath(folder, XTrustedPathKind::kFolder, *m_owners.own, nullptr, &other)))
            why.clear();
        return m_verdicts.emplace(folder, why).first->second;
    }

private:
    // Looked up by the folder's part of a path, without a copy of it.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>()(text);
        }
    };
    Owners m_owners;
    // A table: a caller may map files of thousands of folders.
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_verdicts;
};

// Whether the file of `mapping` is one that only `owners` can have changed
// (QZMappedCode.h): found at its whole path here, its folder passes and it
// is only theirs; elsewhere (removed, or at a path of another mount
// namespace), the file mapped is only theirs. False with `reason` otherwise.
bool MappedFilePasses(int pid, Mapping const& mapping, Owners const& owners,
                      FolderVerdicts& folders, std::string& reason) {
    constexpr char kRemoved[] = " (deleted)";
    constexpr size_t kRemovedLength = sizeof kRemoved - 1;
    std::string const& path = mapping.path;
    bool const removedText =
        path.size() > kRemovedLength &&
        path.compare(path.size() - kRemovedLength, kRemovedLength, kRemoved) == 0;
    // No path leads to a memory file.
    if (removedText && path.rfind("/memfd:", 0) == 0) {
        reason = "a memory file";
        return false;
    }
    // The file mapped, through map_files, read once and only where needed.
    std::optional<CQZGOSOProcess::MappedFile> mapped;
    auto const file = [&]() -> CQZGOSOProcess::MappedFile const& {
        if (!mapped)
            mapped = CQZGOSOProcess::ExamineMappedFile(pid, mapping, false);
        return *mapped;
    };
    // The whole text, " (deleted)" and all: a file may be named so, and only
    // where nothing with the mapping's device and inode is found there was
    // it removed. Not followed: a link put at the path since is not the file
    // mapped.
    struct stat here {};
    size_t const slash = path.rfind('/');
    bool const atPath = slash != std::string::npos && ::lstat(path.c_str(), &here) == 0 &&
                        static_cast<uint64_t>(here.st_ino) == mapping.inode &&
                        (static_cast<uint64_t>(here.st_dev) == mapping.device ||
                         (file().examined && file().status.st_dev == here.st_dev &&
                          file().status.st_ino == here.st_ino));
    if (atPath) {
        std::string const& folder = folders.Of(
            slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
        std::string const alone = NotOnlyTheirs(here, owners);
        if (folder.empty() && alone.empty())
            return true;
        reason = "which others than root and the image's owner may change: " +
                 (folder.empty() ? "[" + path + "] is " + alone : folder);
        return false;
    }
    if (!file().examined) {
        reason = "whose file cannot be examined";
        return false;
    }
    if (!NotOnlyTheirs(file().status, owners, file().fuse).empty()) {
        reason =
            "a file no longer at that path here that others than root and the image's owner "
            "may have written";
        return false;
    }
    return true;
}

// Whether two mappings are of one file: the same device, inode number and
// path the kernel shows. The number alone is not enough, as a FUSE server
// chooses it (two files of its may show one number).
bool SameFile(Mapping const& a, Mapping const& b) {
    return a.device == b.device && a.inode == b.inode && a.path == b.path;
}

// One file the process maps: where it is first mapped executable, or else
// first mapped at all (an index into the mappings).
struct MappedFileOf {
    size_t mapping = 0;
    bool executable = false;
};

// The files of `mappings` in the order they are first mapped, each found
// through a table keyed as SameFile compares: a process with many libraries
// maps a thousand areas of a few hundred files, and a search of the files
// for each area cost more than the kernel's maps text.
std::vector<MappedFileOf> FilesOf(std::vector<Mapping> const& mappings) {
    struct Hash {
        std::vector<Mapping> const* all;
        size_t operator()(size_t i) const {
            Mapping const& m = (*all)[i];
            return std::hash<std::string>()(m.path) ^
                   std::hash<uint64_t>()(m.inode * 0x9E3779B97F4A7C15ULL ^ m.device);
        }
    };
    struct Same {
        std::vector<Mapping> const* all;
        bool operator()(size_t a, size_t b) const { return SameFile((*all)[a], (*all)[b]); }
    };
    // The first mapping of each file, with its place among the files.
    std::unordered_map<size_t, size_t, Hash, Same> known(mappings.size(), Hash{&mappings},
                                                         Same{&mappings});
    std::vector<MappedFileOf> files;
    // The place among the files of the mapping before: a file's areas
    // mostly follow one another, and that one is compared first.
    size_t last = 0;
    for (size_t i = 0; i < mappings.size(); ++i) {
        if (i == 0 || !SameFile(mappings[i], mappings[i - 1])) {
            auto const [at, first] = known.try_emplace(i, files.size());
            last = at->second;
            if (first) {
                files.push_back({i, mappings[i].executable});
                continue;
            }
        }
        if (!files[last].executable && mappings[i].executable)
            files[last] = {i, true};
    }
    return files;
}

// What stat and statfs say of the image (/proc/<pid>/exe): one file, opened
// once without a file system's open (O_PATH); false where it cannot be
// examined.
bool ImageStatus(std::string const& exe, struct stat& image, bool& onFuse) {
    int const fd = ::open(exe.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statfs system {};
    bool const examined = ::fstat(fd, &image) == 0 && ::fstatfs(fd, &system) == 0;
    ::close(fd);
    onFuse = examined && static_cast<unsigned long>(system.f_type) == kFuseMagic;
    return examined;
}

}  // namespace

std::string QZForeignMappedCode(int pid, std::optional<uid_t> ownUser) {
    std::string const exe = "/proc/" + std::to_string(pid) + "/exe";
    struct stat image {};
    bool imageOnFuse = false;
    char imagePath[4096];
    ssize_t const imageLength = ::readlink(exe.c_str(), imagePath, sizeof imagePath);
    if (!ImageStatus(exe, image, imageOnFuse) || imageLength <= 0 ||
        static_cast<size_t>(imageLength) >= sizeof imagePath)
        return "the image of process " + std::to_string(pid) + " cannot be read";
    std::vector<Mapping> mappings;
    try {
        mappings = CQZGOSOProcess::GetFileMappings(pid);
    } catch (CQZGException const& e) {
        return "the mappings of process " + std::to_string(pid) +
               " cannot be read: " + e.GetMessage();
    }
    // The mounts of every file mapped existed when the maps were read.
    XMountTableLook const mounts;
    // Without its image's owner no file's can be judged: no other owner
    // stands in for it.
    std::string why;
    Owners const owners{XCountedOwner(image, imageOnFuse, &why), ownUser};
    if (owners.image == kXNobody)
        return "the owner of the image of process " + std::to_string(pid) +
               " cannot be counted: " + why;
    FolderVerdicts folders(owners);
    // Each file once: a library maps its code in one area or a few, and its
    // other parts beside them.
    for (MappedFileOf const& file : FilesOf(mappings)) {
        Mapping const& mapping = mappings[file.mapping];
        // The image's own mappings, by the path the kernel shows for both
        // beside the device and inode number.
        if (mapping.device == static_cast<uint64_t>(image.st_dev) &&
            mapping.inode == static_cast<uint64_t>(image.st_ino) &&
            mapping.path.compare(0, std::string::npos, imagePath,
                                 static_cast<size_t>(imageLength)) == 0)
            continue;
        std::string reason;
        if (MappedFilePasses(pid, mapping, owners, folders, reason))
            continue;
        // A file mapped without execute permission counts as code when it is
        // an ELF object, and when what it is cannot be seen (the mapping
        // moved or was replaced since the maps were read): the code it held
        // may have run before its pages were made unexecutable. Its first
        // bytes are read only here, where it would not pass as code: a file
        // that passes needs no look at what it holds.
        if (!file.executable) {
            CQZGOSOProcess::MappedFile const examined =
                CQZGOSOProcess::ExamineMappedFile(pid, mapping, true);
            if (examined.examined && !examined.elf)
                continue;
        }
        return "maps [" + mapping.path + "]" +
               (file.executable ? " executable, " : ", an ELF object not executable now, ") +
               reason;
    }
    return std::string();
}
