#include "QZCallerFacts/QZMappedCode.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZKernelWalk.h"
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

// A folder's verdict of XIsTrustedPath ("[<path>] is ...", "[<path>]
// cannot be ...") with its path written as a field: the words after the
// path are the verdict's own and hold no "] ", so the path ends at the
// last one.
std::string FolderVerdictText(std::string const& verdict) {
    std::size_t const end = verdict.rfind("] ");
    if (verdict.empty() || verdict[0] != '[' || end == std::string::npos || end == 0)
        return verdict;
    return "[" + ShownField(std::string_view(verdict).substr(1, end - 1)) + verdict.substr(end);
}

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

// The file systems whose inodes' change times tell every change of what a
// verdict reads (the owner, the mode, the entries of a folder), and whose
// files no server of a user's answers for: where a verdict may be kept.
// FUSE and network file systems are none of them; neither is any file system
// not named here.
bool KeepsVerdicts(uint64_t magic) {
    switch (magic) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x01021994:  // tmpfs
        case 0x858458F6:  // ramfs
        case 0xF2F52010:  // f2fs
        case 0x73717368:  // squashfs
        case 0xE0F5E1E2:  // erofs
            return true;
        default:
            return false;
    }
}

// What a file's verdict, passed, was judged on (MappedFilePasses at its
// path): the file (its path as the kernel shows it, its device, inode,
// change time, mode and owner), the folder the path names it in as lstat
// found it then (its device, inode and change time: a change of its entries
// changes that time), the mount table's generation and the owners whose
// files pass (the image's, the process's own user; root's always). The
// folders from "/" down are examined again at every look (FolderVerdicts),
// and the file's facts are the kernel's of the file mapped now (the walk
// of the areas), so a verdict holds while every fact it was judged on does.
struct KeptFacts {
    uint64_t device = 0, inode = 0;
    int64_t changedSec = 0;
    uint32_t changedNsec = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    uint64_t folderDevice = 0, folderInode = 0;
    int64_t folderChangedSec = 0;
    uint32_t folderChangedNsec = 0;
    uint64_t mounts = 0;
    uid_t image = 0;
    bool hasOwn = false;
    uid_t own = 0;
    bool operator==(KeptFacts const&) const = default;
};
// Its path held (KeptKey) or seen in place, as a look asks (KeptKeyView):
// a look at a kept verdict copies no path.
template <class Path>
struct KeptKeyOf {
    Path path;
    KeptFacts facts;
};
using KeptKey = KeptKeyOf<std::string>;
using KeptKeyView = KeptKeyOf<std::string_view>;

// The hash of a kept key: its path's, with each of its other parts mixed
// in, in order.
class KeyMix {
public:
    explicit KeyMix(std::string_view path) : m_mixed(std::hash<std::string_view>()(path)) {}
    KeyMix& Add(std::initializer_list<uint64_t> parts) {
        for (uint64_t part : parts)
            m_mixed = (m_mixed ^ part) * 0x100000001B3ULL + (m_mixed >> 29);
        return *this;
    }
    size_t Hash() const { return static_cast<size_t>(m_mixed); }

private:
    uint64_t m_mixed;
};

struct KeptKeyHash {
    using is_transparent = void;
    template <class Path>
    size_t operator()(KeptKeyOf<Path> const& key) const {
        KeptFacts const& f = key.facts;
        return KeyMix(key.path)
            .Add({f.device, f.inode, static_cast<uint64_t>(f.changedSec), uint64_t{f.changedNsec},
                  uint64_t{f.mode}, uint64_t{f.owner}, f.folderDevice, f.folderInode,
                  static_cast<uint64_t>(f.folderChangedSec), uint64_t{f.folderChangedNsec},
                  f.mounts, uint64_t{f.image}, uint64_t{f.hasOwn}, uint64_t{f.own}})
            .Hash();
    }
};
struct KeptKeySame {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(KeptKeyOf<A> const& a, KeptKeyOf<B> const& b) const {
        return std::string_view(a.path) == std::string_view(b.path) && a.facts == b.facts;
    }
};

// Verdicts kept across looks, in this process (a reader process keeps its
// own): at most kKept, all dropped when full, and all when the clock has
// gone back past the last one kept.
using Change = std::pair<int64_t, uint32_t>;  // a change time: seconds, nanoseconds
template <class Key, class KeyHash, class KeySame = std::equal_to<Key>>
class KeptVerdicts {
public:
    static constexpr size_t kKept = 16384;
    // A file or folder changed less than this before it is judged is not
    // kept: a file system that stamps changes by a coarse clock may give a
    // change made in the same tick the same time.
    std::atomic<int> settledSeconds{2};

    // `key` a Key, or what KeySame compares with one.
    template <class Probe>
    bool Holds(Probe const& key) {
        std::lock_guard<std::mutex> hold(m_lock);
        DropIfTheClockWentBack();
        bool const held = m_kept.count(key) != 0;
        if (m_watched.empty() || m_watched == key.path)
            (held ? m_used : m_missed) += 1;
        return held;
    }
    // `key` kept, unless one of the `changes` it was judged on is too new.
    void Keep(Key const& key, std::vector<Change> const& changes) {
        auto const now = std::chrono::system_clock::now();
        auto const before = now - std::chrono::seconds(settledSeconds.load());
        for (Change const& change : changes)
            if (Stamp(change.first, change.second) > before)
                return;
        std::lock_guard<std::mutex> hold(m_lock);
        DropIfTheClockWentBack();
        if (m_kept.size() >= kKept)
            m_kept.clear();
        m_kept.insert(key);
        m_newest = std::max(m_newest, now);
    }
    QZMappedVerdicts Counts() {
        std::lock_guard<std::mutex> hold(m_lock);
        return {m_kept.size(), m_used, m_missed};
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_kept.clear();
    }
    void Watch(std::string path) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_watched = std::move(path);
    }

private:
    static std::chrono::system_clock::time_point Stamp(int64_t sec, uint32_t nsec) {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
    }
    void DropIfTheClockWentBack() {
        if (std::chrono::system_clock::now() < m_newest) {
            m_kept.clear();
            m_newest = {};
        }
    }
    std::mutex m_lock;
    std::unordered_set<Key, KeyHash, KeySame> m_kept;
    std::chrono::system_clock::time_point m_newest{};
    size_t m_used = 0, m_missed = 0;
    std::string m_watched;  // counted alone when not empty
};

KeptVerdicts<KeptKey, KeptKeyHash, KeptKeySame>& Kept() {
    static KeptVerdicts<KeptKey, KeptKeyHash, KeptKeySame> kept;
    return kept;
}

// What one look knows for keeping verdicts: the mount table's generation
// when it began, where changes of the table are told.
struct KeepingLook {
    bool keeps = false;
    uint64_t mounts = 0;
};

// The facts of a folder on the way to a folder judged, as lstat found it:
// its device, inode, change time, mode and owner.
struct FolderFacts {
    uint64_t device = 0, inode = 0;
    int64_t changedSec = 0;
    uint32_t changedNsec = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    bool operator==(FolderFacts const&) const = default;
};

// What a folder's verdict, passed, was judged on: its path, the facts of
// each folder from "/" down to it (a rename, a replacement or a change of
// any of them changes its own), the mount table's generation and the
// owners whose folders pass.
struct FolderKey {
    std::string path;
    std::vector<FolderFacts> way;
    uint64_t mounts = 0;
    uid_t image = 0;
    bool hasOwn = false;
    uid_t own = 0;
    bool operator==(FolderKey const&) const = default;
};
struct FolderKeyHash {
    size_t operator()(FolderKey const& key) const {
        KeyMix mix(key.path);
        for (FolderFacts const& facts : key.way)
            mix.Add({facts.device, facts.inode, static_cast<uint64_t>(facts.changedSec),
                     uint64_t{facts.changedNsec}, uint64_t{facts.mode}, uint64_t{facts.owner}});
        return mix.Add({key.mounts, uint64_t{key.image}, uint64_t{key.hasOwn}, uint64_t{key.own}})
            .Hash();
    }
};

KeptVerdicts<FolderKey, FolderKeyHash>& KeptFolders() {
    static KeptVerdicts<FolderKey, FolderKeyHash> kept;
    return kept;
}

// What lstat found of folders on the way to the folders of mapped files,
// kept from one look to the next while the kernel's notices of changes
// (inotify) tell of none that moves them: a watch on each folder kept tells
// of every change of its mode, owner, access list or other attributes, of
// its own rename or removal and of each entry made, removed, renamed or
// changed in it (what its change time tells), by whatever path or mount the
// change was made, a notice of an entry with the entry's name. A notice on
// the folder itself drops its facts and those of every folder below it,
// bound through its names (a name on the way leads to another folder only
// once the one it led to was renamed or removed, or an entry of the folder
// above changed, or something was mounted there). A notice of an entry
// drops only the folder kept at that entry, the next folder on a kept way
// (made anew, renamed over, swapped for a link), with those below it: any
// other entry (another user's file made and removed in /tmp, say) moves
// nothing a verdict stands on. The facts kept stay what the folder was when
// kept, its change time among them. A file's own entry needs no notice: its
// verdict's key holds the change time of the inode mapped, as the walk reads
// it at each look, and the kernel changes that time at every rename or
// removal of one of the inode's names (on the file systems kept, which
// change the inode's time with its links). A notice that cannot be told (the
// queue overflowed, the notices cannot be read) drops all, and so does a
// change of the mount table. A folder is kept only below one kept (or "/", which no
// one renames), and only on the file systems whose inodes the kernel itself
// holds (KeepsVerdicts, told by a file the walk found on the same device): a
// network file system's server may change one without a notice. The facts a
// look uses are those of its first read of the notices.
class WatchedFolders {
public:
    static constexpr size_t kKept = 4096;
    static constexpr uint32_t kWatched = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR |
                                         IN_DONT_FOLLOW;

    // The descriptor of the notices (below 0 while none is open), for the
    // poll that asks the mount table at the start of a look.
    int Notices() const { return m_fd; }
    // The start of a look whose mount table generation is `mounts`, with
    // `told` what that poll found on Notices(): the notices queued since
    // the last look read, none where the poll found none (a notice that
    // came after it is the next look's). A read that leaves room for the
    // longest notice emptied the queue.
    void Look(uint64_t mounts, short told) {
        if (mounts != m_mounts) {
            DropAll();
            m_mounts = mounts;
        }
        if (m_fd < 0 || told == 0)
            return;
        if ((told & (POLLERR | POLLNVAL)) != 0) {
            Reset();
            return;
        }
        alignas(inotify_event) char buffer[4096];
        constexpr ssize_t kLongest = sizeof(inotify_event) + NAME_MAX + 1;
        for (;;) {
            ssize_t const got = ::read(m_fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            if (got <= 0) {
                Reset();
                return;
            }
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                char const* const name = buffer + at + sizeof event;
                at += static_cast<ssize_t>(sizeof event + event.len);
                if ((event.mask & IN_Q_OVERFLOW) != 0 || event.wd < 0 || at > got)
                    DropAll();
                else if (event.len > 0 && name[0] != '\0')
                    EntryChanged(event.wd, std::string_view(name, ::strnlen(name, event.len)));
                else
                    Dropped(event.wd, (event.mask & IN_IGNORED) != 0);
            }
            if (got <= static_cast<ssize_t>(sizeof buffer) - kLongest)
                return;
        }
    }
    // The facts kept of folder `path`, or null.
    struct stat const* Of(std::string_view path) const {
        auto const found = m_kept.find(path);
        return found == m_kept.end() ? nullptr : &found->second.status;
    }
    // `status`, what lstat found at folder `path` this look, kept where its
    // device is one of `local`'s and the folder it is in is kept (or is
    // "/"), once a watch of its inode is in place (a watch made now is
    // followed by a second lstat, which must find the folder unchanged).
    void Keep(std::string const& path, struct stat const& status,
              std::unordered_set<uint64_t> const& local) {
        size_t const slash = path.rfind('/');
        if (!S_ISDIR(status.st_mode) || local.count(static_cast<uint64_t>(status.st_dev)) == 0 ||
            slash == std::string::npos || path.size() < 2 ||
            (slash > 0 && m_kept.count(path.substr(0, slash)) == 0))
            return;
        if (m_kept.size() >= kKept)
            Reset();
        if (m_fd < 0)
            m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        std::pair<uint64_t, uint64_t> const inode{static_cast<uint64_t>(status.st_dev),
                                                  static_cast<uint64_t>(status.st_ino)};
        auto watch = m_watches.find(inode);
        if (watch == m_watches.end()) {
            int const made = ::inotify_add_watch(m_fd, path.c_str(), kWatched);
            struct stat again {};
            if (made < 0 || ::lstat(path.c_str(), &again) != 0 || again.st_dev != status.st_dev ||
                again.st_ino != status.st_ino || again.st_mode != status.st_mode ||
                again.st_uid != status.st_uid || again.st_ctim.tv_sec != status.st_ctim.tv_sec ||
                again.st_ctim.tv_nsec != status.st_ctim.tv_nsec)
                return;
            watch = m_watches.emplace(inode, made).first;
        }
        // Kept anew: what was kept below it was bound through what it was.
        DropBelow(path);
        m_kept.emplace(path, Kept{status, watch->second});
        m_paths[watch->second].insert(path);
    }
    void Reset() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        DropAll();
        m_watches.clear();
    }

private:
    struct Kept {
        struct stat status;
        int watch;
    };
    // A notice of the entry `name` of the folders of watch `wd`: the folder
    // kept at that entry is dropped, with the folders below it.
    void EntryChanged(int wd, std::string_view name) {
        auto const paths = m_paths.find(wd);
        if (paths == m_paths.end())
            return;
        std::vector<std::string> moved;
        for (std::string const& path : paths->second) {
            std::string entry = path + "/";
            entry.append(name);
            if (m_kept.count(entry) != 0)
                moved.push_back(std::move(entry));
        }
        // Dropped once found: each drop changes the watches' paths.
        for (std::string const& entry : moved)
            DropBelow(entry);
    }
    // A notice on watch `wd`: the folders it stood for are dropped, with
    // the folders below them; `gone`, the watch itself is (its inode
    // removed, or its file system unmounted).
    void Dropped(int wd, bool gone) {
        if (auto const paths = m_paths.find(wd); paths != m_paths.end()) {
            // Copied: each drop takes its path out of the watch's paths.
            std::vector<std::string> const dropped(paths->second.begin(), paths->second.end());
            for (std::string const& path : dropped)
                DropBelow(path);
        }
        if (gone)
            for (auto at = m_watches.begin(); at != m_watches.end();)
                at = at->second == wd ? m_watches.erase(at) : std::next(at);
    }
    // `path` and every folder kept below it.
    void DropBelow(std::string const& path) {
        auto const end = m_kept.lower_bound(path + "0");
        for (auto at = m_kept.lower_bound(path + "/"); at != end;)
            at = Drop(at);
        if (auto const at = m_kept.find(path); at != m_kept.end())
            Drop(at);
    }
    // The folder kept at `at`, taken out of its watch's paths too; the
    // next one kept.
    using KeptAt = std::map<std::string, Kept, std::less<>>::iterator;
    KeptAt Drop(KeptAt at) {
        if (auto const paths = m_paths.find(at->second.watch); paths != m_paths.end()) {
            paths->second.erase(at->first);
            if (paths->second.empty())
                m_paths.erase(paths);
        }
        return m_kept.erase(at);
    }
    void DropAll() {
        m_kept.clear();
        m_paths.clear();
    }
    int m_fd = -1;
    uint64_t m_mounts = 0;
    std::map<std::string, Kept, std::less<>> m_kept;
    // The paths kept through each watch: a notice touches only its own.
    std::unordered_map<int, std::set<std::string>> m_paths;
    std::map<std::pair<uint64_t, uint64_t>, int> m_watches;
};

// This process's watched folders, each call under the lock.
struct WatchedFoldersHeld {
    std::mutex lock;
    WatchedFolders folders;
};
WatchedFoldersHeld& Watched() {
    static WatchedFoldersHeld* const held = new WatchedFoldersHeld;
    return *held;
}

// What one look keeps of the folders on the way: the devices of the file
// systems it may keep them on.
struct FolderKeeping {
    std::unordered_set<uint64_t> local;
};

// The folders of the files one look has judged, each with its verdict
// (XIsTrustedPath; empty: it passed) and what lstat finds at its path (for
// a verdict kept across looks, KeptVerdicts): a process maps most of its
// libraries from a few folders, which are walked once a look. Each folder
// on the way is examined once a look; where every one of them is a folder
// (no link on the way) a folder's passing verdict is kept across looks on
// their facts (FolderKey), taken before it is judged.
class FolderVerdicts {
public:
    struct Folder {
        std::string verdict;
        bool found = false;  // `status`: a folder found at the path now
        struct stat status {};
    };
    // `keeping`: where the look keeps what lstat finds of the folders on
    // the way (WatchedFolders), null where not.
    FolderVerdicts(Owners const& owners, KeepingLook const& look,
                   FolderKeeping const* keeping = nullptr)
        : m_owners(owners), m_look(look), m_keeping(keeping) {}
    // `folderText` lives as long as this (a part of a mapping's path, or
    // "/"): the folders are told by it, and by parts of it, uncopied.
    Folder const& Of(std::string_view folderText) {
        if (auto const judged = m_verdicts.find(folderText); judged != m_verdicts.end())
            return judged->second;
        std::optional<FolderKey> const key = KeyOf(folderText);
        Folder judged;
        if (struct stat const* status = Examined(folderText)) {
            judged.status = *status;
            judged.found = S_ISDIR(status->st_mode);
        }
        if (key && KeptFolders().Holds(*key))
            return m_verdicts.emplace(folderText, std::move(judged)).first->second;
        std::string const folder(folderText);
        // A folder passes for the image's owner beside root, or for the
        // process's own user beside root; the first reason is kept.
        std::string other;
        if (XIsTrustedPath(folder, XTrustedPathKind::kFolder, m_owners.image, nullptr,
                           &judged.verdict) ||
            (m_owners.own && *m_owners.own != m_owners.image &&
             XIsTrustedPath(folder, XTrustedPathKind::kFolder, *m_owners.own, nullptr, &other)))
            judged.verdict.clear();
        if (key && judged.verdict.empty()) {
            std::vector<Change> changes;
            for (FolderFacts const& facts : key->way)
                changes.push_back({facts.changedSec, facts.changedNsec});
            KeptFolders().Keep(*key, changes);
        }
        return m_verdicts.emplace(folderText, std::move(judged)).first->second;
    }

private:
    // What lstat finds at `path` this look, asked once; null where nothing
    // can be examined there.
    struct stat const* Examined(std::string_view path) {
        auto [at, first] = m_examined.try_emplace(path);
        if (first && m_keeping != nullptr) {
            WatchedFoldersHeld& watched = Watched();
            std::lock_guard<std::mutex> hold(watched.lock);
            if (struct stat const* kept = watched.folders.Of(path)) {
                at->second = *kept;
                return &*at->second;
            }
        }
        if (first) {
            struct stat status {};
            std::string const text(path);
            if (::lstat(text.c_str(), &status) == 0) {
                at->second = status;
                if (m_keeping != nullptr) {
                    WatchedFoldersHeld& watched = Watched();
                    std::lock_guard<std::mutex> hold(watched.lock);
                    watched.folders.Keep(text, status, m_keeping->local);
                }
            }
        }
        return at->second ? &*at->second : nullptr;
    }
    // The key of the folder `folder` as this look finds each folder on its
    // way, or none where the look keeps nothing or one of them is no folder.
    std::optional<FolderKey> KeyOf(std::string_view folder) {
        if (!m_look.keeps || folder.empty() || folder[0] != '/')
            return std::nullopt;
        FolderKey key;
        key.path = std::string(folder);
        // One fact for "/" and one for each folder below it, room made once.
        key.way.reserve(static_cast<size_t>(std::count(folder.begin(), folder.end(), '/')) + 1);
        key.mounts = m_look.mounts;
        key.image = m_owners.image;
        key.hasOwn = m_owners.own.has_value();
        key.own = m_owners.own.value_or(0);
        for (size_t end = 1;; ++end) {
            end = std::min(folder.find('/', end), folder.size());
            std::string_view const element =
                end == 1 ? std::string_view("/") : folder.substr(0, end);
            struct stat const* status = Examined(element);
            if (status == nullptr || !S_ISDIR(status->st_mode))
                return std::nullopt;
            key.way.push_back(
                {static_cast<uint64_t>(status->st_dev), static_cast<uint64_t>(status->st_ino),
                 static_cast<int64_t>(status->st_ctim.tv_sec),
                 static_cast<uint32_t>(status->st_ctim.tv_nsec), status->st_mode, status->st_uid});
            if (end >= folder.size())
                return key;
        }
    }
    Owners m_owners;
    KeepingLook m_look;
    FolderKeeping const* m_keeping;
    // Tables, keyed by the texts Of was given and their parts: a caller may
    // map files of thousands of folders.
    std::unordered_map<std::string_view, Folder> m_verdicts;
    std::unordered_map<std::string_view, std::optional<struct stat>> m_examined;
};

// The key of a file judged at its path: the walk's `area` of it, the
// folder's facts as this look found them; its path the area's own.
KeptKeyView KeyOf(QZKernelWalk::Area const& area, FolderVerdicts::Folder const& folder,
                  KeepingLook const& look, Owners const& owners) {
    KeptKeyView key;
    key.path = area.mapping.path;
    KeptFacts& f = key.facts;
    f.device = area.mapping.device;
    f.inode = area.mapping.inode;
    f.changedSec = area.changedSec;
    f.changedNsec = area.changedNsec;
    f.mode = area.mode;
    f.owner = area.owner;
    f.folderDevice = static_cast<uint64_t>(folder.status.st_dev);
    f.folderInode = static_cast<uint64_t>(folder.status.st_ino);
    f.folderChangedSec = static_cast<int64_t>(folder.status.st_ctim.tv_sec);
    f.folderChangedNsec = static_cast<uint32_t>(folder.status.st_ctim.tv_nsec);
    f.mounts = look.mounts;
    f.image = owners.image;
    f.hasOwn = owners.own.has_value();
    f.own = owners.own.value_or(0);
    return key;
}

// Whether the file of `mapping` is one that only `owners` can have changed
// (QZMappedCode.h): found at its whole path here, its folder passes and it
// is only theirs; elsewhere (removed, or at a path of another mount
// namespace), the file mapped is only theirs. False with `reason` otherwise.
bool MappedFilePasses(int pid, Mapping const& mapping, QZKernelWalk::Area const* area,
                      KeepingLook const& look, Owners const& owners, FolderVerdicts& folders,
                      std::string& reason) {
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
    size_t const slash = path.rfind('/');
    std::string_view const folderText =
        slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    // A verdict kept for the file the walk shows, in the folder as it is
    // now, whose verdict this look gave again.
    bool const keeping = look.keeps && area != nullptr && slash != std::string::npos &&
                         !removedText && KeepsVerdicts(area->magic);
    if (keeping) {
        FolderVerdicts::Folder const& folder = folders.Of(folderText);
        if (folder.found && folder.verdict.empty() &&
            Kept().Holds(KeyOf(*area, folder, look, owners)))
            return true;
    }
    // The whole text, " (deleted)" and all: a file may be named so, and only
    // where nothing with the mapping's device and inode is found there was
    // it removed. Not followed: a link put at the path since is not the file
    // mapped.
    struct stat here {};
    bool const atPath = slash != std::string::npos && ::lstat(path.c_str(), &here) == 0 &&
                        static_cast<uint64_t>(here.st_ino) == mapping.inode &&
                        (static_cast<uint64_t>(here.st_dev) == mapping.device ||
                         (file().examined && file().status.st_dev == here.st_dev &&
                          file().status.st_ino == here.st_ino));
    if (atPath) {
        FolderVerdicts::Folder const& folder = folders.Of(folderText);
        std::string const alone = NotOnlyTheirs(here, owners);
        if (folder.verdict.empty() && alone.empty()) {
            // Kept where the file at the path is the one the walk told
            // (the same device, inode, change time, mode and owner).
            if (keeping && folder.found && static_cast<uint64_t>(here.st_dev) == mapping.device &&
                here.st_ctim.tv_sec == area->changedSec &&
                static_cast<uint32_t>(here.st_ctim.tv_nsec) == area->changedNsec &&
                here.st_mode == area->mode && here.st_uid == area->owner)
                Kept().Keep(
                    {std::string(area->mapping.path), KeyOf(*area, folder, look, owners).facts},
                    {{area->changedSec, area->changedNsec},
                     {static_cast<int64_t>(folder.status.st_ctim.tv_sec),
                      static_cast<uint32_t>(folder.status.st_ctim.tv_nsec)}});
            return true;
        }
        reason = "which others than root and the image's owner may change: " +
                 (folder.verdict.empty() ? "[" + ShownField(path) + "] is " + alone
                                         : FolderVerdictText(folder.verdict));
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

// The files of the `count` mappings (`mappingAt(i)` the i-th, read in
// place) in the order they are first mapped, each found through a table
// keyed as SameFile compares: a process with many libraries maps a
// thousand areas of a few hundred files, and a search of the files for
// each area cost more than the kernel's maps text. The table is one array
// of slots, at least twice as many as the mappings, probed in turn from a
// file's hash: a slot holds the file's place among the files plus one (0:
// empty), so that a look costs no allocation of its own.
template <class MappingAt>
std::vector<MappedFileOf> FilesOf(size_t count, MappingAt const& mappingAt) {
    size_t slots = 2;
    while (slots < 2 * count)
        slots *= 2;
    std::vector<size_t> places(slots, 0);
    std::vector<MappedFileOf> files;
    files.reserve(count);
    // The place among the files of the mapping before: a file's areas
    // mostly follow one another, and that one is compared first.
    size_t last = 0;
    for (size_t i = 0; i < count; ++i) {
        Mapping const& mapping = mappingAt(i);
        if (i == 0 || !SameFile(mapping, mappingAt(i - 1))) {
            size_t slot = (std::hash<std::string>()(mapping.path) ^
                           (mapping.inode * 0x9E3779B97F4A7C15ULL ^ mapping.device)) &
                          (slots - 1);
            while (places[slot] != 0 &&
                   !SameFile(mappingAt(files[places[slot] - 1].mapping), mapping))
                slot = (slot + 1) & (slots - 1);
            if (places[slot] == 0) {
                places[slot] = files.size() + 1;
                last = files.size();
                files.push_back({i, mapping.executable});
                continue;
            }
            last = places[slot] - 1;
        }
        if (!files[last].executable && mapping.executable)
            files[last] = {i, true};
    }
    return files;
}

// What stat and statfs say of the image (/proc/<pid>/exe): one file, opened
// once without a file system's open (O_PATH); false where it cannot be
// examined.
bool ImageStatus(char const* exe, struct stat& image, bool& onFuse) {
    int const fd = ::open(exe, O_PATH | O_CLOEXEC);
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
    // Put together without the formatter, in a buffer of its own.
    QZGShortText<32> exePath;
    exePath << "/proc/" << pid << "/exe";
    char const* const exe = exePath.Cstr();
    struct stat image {};
    bool imageOnFuse = false;
    char imagePath[4096];
    ssize_t imageLength = -1;
    auto const unread = [pid] {
        return "the image of process " + std::to_string(pid) + " cannot be read";
    };
    // The kernel's walk of the areas where it is loaded and ends whole,
    // else the maps text. Where the walk is taken, the image's file system
    // is told by an area of a file of the image's device (one device number
    // is one mounted file system, whose type the walk tells), and the image
    // is examined by one stat; else by its own look (ImageStatus). On a file
    // system whose inodes the kernel holds, the image's own areas are those
    // of its device and inode; elsewhere (a FUSE server chooses its inode
    // numbers) also of the path the kernel shows for it, read here.
    // The maps text's mappings where the walk is not taken; else the walk's
    // own, read in place.
    std::vector<Mapping> mappings;
    std::vector<QZKernelWalk::Area> const* areas = nullptr;
    bool const walks = QZKernelWalk::HasMappings();
    bool imageSeen = walks && ::stat(exe, &image) == 0;
    if (walks && !imageSeen)
        return unread();
    if (walks)
        areas = QZKernelWalk::Mappings(pid);
    bool byInode = false;
    if (areas) {
        auto const onDevice = std::find_if(areas->begin(), areas->end(), [&](auto const& area) {
            return area.mapping.device == static_cast<uint64_t>(image.st_dev);
        });
        imageSeen = onDevice != areas->end();
        if (imageSeen) {
            imageOnFuse = static_cast<unsigned long>(onDevice->magic) == kFuseMagic;
            byInode = KeepsVerdicts(onDevice->magic);
        }
    } else {
        imageSeen = false;
    }
    if (!byInode) {
        imageLength = ::readlink(exe, imagePath, sizeof imagePath);
        if (imageLength <= 0 || static_cast<size_t>(imageLength) >= sizeof imagePath)
            return unread();
    }
    if (!imageSeen && !ImageStatus(exe, image, imageOnFuse))
        return unread();
    try {
        if (!areas)
            mappings = CQZGOSOProcess::GetFileMappings(pid);
    } catch (CQZGException const& e) {
        return "the mappings of process " + std::to_string(pid) +
               " cannot be read: " + e.GetMessage();
    }
    // The mounts of every file mapped existed when the maps were read. The
    // folders' notices are asked in the same poll as the mount table's, and
    // read (under their lock, held from that poll) only where it found one.
    WatchedFoldersHeld& watched = Watched();
    std::unique_lock<std::mutex> holdWatched(watched.lock);
    pollfd notices{watched.folders.Notices(), POLLIN, 0};
    XMountTableLook const mounts(notices);
    KeepingLook look;
    look.keeps = areas != nullptr && XMountTableGeneration(look.mounts);
    // Without its image's owner no file's can be judged: no other owner
    // stands in for it.
    std::string why;
    Owners const owners{XCountedOwner(image, imageOnFuse, &why), ownUser};
    if (owners.image == kXNobody)
        return "the owner of the image of process " + std::to_string(pid) +
               " cannot be counted: " + why;
    // The folders on the way as kept since the last look, where nothing
    // told of a change meanwhile.
    FolderKeeping keeping;
    if (look.keeps) {
        // A run of areas of one device (most are) is put in once.
        std::optional<uint64_t> put;
        for (QZKernelWalk::Area const& area : *areas)
            if (KeepsVerdicts(area.magic) && put != area.mapping.device) {
                keeping.local.insert(area.mapping.device);
                put = area.mapping.device;
            }
        watched.folders.Look(look.mounts, notices.revents);
    }
    holdWatched.unlock();
    FolderVerdicts folders(owners, look, look.keeps ? &keeping : nullptr);
    // Each file once: a library maps its code in one area or a few, and its
    // other parts beside them.
    auto const mappingAt = [&](size_t i) -> Mapping const& {
        return areas ? (*areas)[i].mapping : mappings[i];
    };
    for (MappedFileOf const& file : FilesOf(areas ? areas->size() : mappings.size(), mappingAt)) {
        Mapping const& mapping = mappingAt(file.mapping);
        // The image's own mappings, by the path the kernel shows for both
        // beside the device and inode number.
        if (mapping.device == static_cast<uint64_t>(image.st_dev) &&
            mapping.inode == static_cast<uint64_t>(image.st_ino) &&
            (byInode || mapping.path.compare(0, std::string::npos, imagePath,
                                             static_cast<size_t>(imageLength)) == 0))
            continue;
        std::string reason;
        if (MappedFilePasses(pid, mapping, areas ? &(*areas)[file.mapping] : nullptr, look, owners,
                             folders, reason))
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
        return "maps [" + ShownField(mapping.path) + "]" +
               (file.executable ? " executable, " : ", an ELF object not executable now, ") +
               reason;
    }
    return std::string();
}

QZMappedVerdicts QZMappedVerdictsForTest() {
    QZMappedVerdicts counts = Kept().Counts();
    counts.foldersUsed = KeptFolders().Counts().used;
    return counts;
}

void QZForgetMappedVerdictsForTest() {
    Kept().Clear();
    KeptFolders().Clear();
}

void QZSetMappedVerdictsSettleForTest(int seconds) {
    Kept().settledSeconds.store(seconds);
    KeptFolders().settledSeconds.store(seconds);
}

void QZWatchMappedVerdictsForTest(std::string path) {
    size_t const slash = path.rfind('/');
    KeptFolders().Watch(slash == std::string::npos ? std::string()
                        : slash == 0               ? std::string("/")
                                                   : path.substr(0, slash));
    Kept().Watch(std::move(path));
}
