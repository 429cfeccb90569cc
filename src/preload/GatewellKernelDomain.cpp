// The guard's Landlock domain (GatewellKernel.h). Landlock only grants, so
// a folder kept out of a granted tree is carved out by granting beneath
// each of its siblings on the way down from the granted folder; the names
// made later in the folders on that way are then refused, and so is
// listing them (bit 2: / and /opt). Every path is reached without following
// a symbolic link, so a rule lands where the lists' canonical names say.

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PathPatterns/PathPatterns.h"
#include "preload/GatewellKernel.h"
#include "preload/GatewellState.h"

namespace gatewell {
namespace {

using pathpatterns::KindOfPattern;
using pathpatterns::ListCovers;
using pathpatterns::ListPatterns;
using pathpatterns::ListTouches;
using pathpatterns::PatternKind;

// Rights, scopes and flags of later ABIs than the system headers may know.
constexpr uint64_t kTruncate = 1ULL << 14;          // ABI 3
constexpr uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
constexpr uint32_t kEveryThread = 1U << 3;          // ABI 8, LANDLOCK_RESTRICT_SELF_TSYNC

// landlock_create_ruleset's attributes as ABI 6 has them (a kernel of an
// earlier ABI takes them while what it does not know is 0).
struct RulesetAttributes {
    uint64_t handledAccessFs;
    uint64_t handledAccessNet;
    uint64_t scoped;
};

constexpr uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE |
                                 LANDLOCK_ACCESS_FS_WRITE_FILE | kTruncate;
// Bounds of the work a domain takes. A rule not added grants nothing: past
// them the domain is narrower than the lists, never wider.
constexpr int kMaxRules = 16384;
constexpr int kMaxDepth = 64;

constexpr char kInstallTreeDenied[] = "/opt/TOLXzel/*";

// The change rights of `abi`.
uint64_t ChangeRights(int abi) {
    uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                      LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                      LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                      LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= kTruncate;
    return rights;
}

// `path` (relative to `dirfd`) with `flags`, no symbolic link on the way,
// as a new descriptor of what the name leads to (`status` its fstat); -1
// for an answer that may not have opened it (a rule on another file would
// grant there).
int OpenNoLinks(int dirfd, char const* path, uint64_t flags, struct stat& status) {
    open_how how{};
    how.flags = flags | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return NewDescriptorOf(::syscall(SYS_openat2, dirfd, path, &how, sizeof how), dirfd, path,
                           AT_SYMLINK_NOFOLLOW, &status);
}

class Ruleset {
public:
    Ruleset(uint64_t handled, uint64_t scoped) : m_handled(handled) {
        RulesetAttributes attributes{handled, 0, scoped};
        long const fd = ::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
        // Under the lay's Witness a new descriptor is never 0: a ruleset
        // answered 0 was not made.
        m_fd = fd > 0 ? static_cast<int>(fd) : -1;
        m_error = fd > 0 ? 0 : fd == 0 ? EPERM : errno;
    }
    ~Ruleset() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Ruleset(Ruleset const&) = delete;
    Ruleset& operator=(Ruleset const&) = delete;

    // `rights` beneath the canonical `path`, less what the patterns of
    // `kept` match.
    void Grant(std::string const& path, uint64_t rights, char const* kept) {
        struct stat status {};
        int const fd = OpenNoLinks(AT_FDCWD, path.c_str(), O_PATH, status);
        if (fd >= 0) {
            Grant(fd, status, path, rights, kept, 0);
            ::close(fd);
        }
    }
    // `rights` on the file that `path` names, its links followed.
    void GrantFile(char const* path, uint64_t rights) {
        int const fd = NewDescriptorOf(::syscall(SYS_openat, AT_FDCWD, path, O_PATH | O_CLOEXEC),
                                       AT_FDCWD, path, 0, nullptr);
        if (fd >= 0) {
            Add(fd, rights & kFileRights);
            ::close(fd);
        }
    }
    // Laid on the calling thread (on every thread of the process, where
    // `everyThread`).
    int Restrict(bool everyThread) {
        if (m_error == 0 &&
            ::syscall(SYS_landlock_restrict_self, m_fd, everyThread ? kEveryThread : 0U) != 0)
            m_error = errno;
        return m_error;
    }

private:
    void Add(int fd, uint64_t rights) {
        if (m_error != 0 || (rights & m_handled) == 0)
            return;
        if (++m_rules > kMaxRules)
            return;
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = rights & m_handled;
        beneath.parent_fd = fd;
        // A rule the kernel refuses is left out.
        (void)::syscall(SYS_landlock_add_rule, m_fd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
    }
    void Grant(int fd, struct stat const& status, std::string const& path, uint64_t rights,
               char const* kept, int depth) {
        if (m_error != 0 || S_ISLNK(status.st_mode) || ListCovers(kept, path.c_str()))
            return;
        bool const folder = S_ISDIR(status.st_mode);
        if (!ListTouches(kept, path.c_str())) {
            Add(fd, folder ? rights : rights & kFileRights);
            return;
        }
        if (!folder)
            return;
        if (depth >= kMaxDepth)
            return;
        struct stat listed {};
        int const listing = OpenNoLinks(fd, ".", O_RDONLY | O_DIRECTORY, listed);
        DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (entries == nullptr) {
            if (listing >= 0)
                ::close(listing);
            return;
        }
        while (dirent const* entry = ::readdir(entries)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            struct stat found {};
            int const child = OpenNoLinks(fd, entry->d_name, O_PATH | O_NOFOLLOW, found);
            if (child < 0)
                continue;
            Grant(child, found, (path == "/" ? "" : path) + "/" + entry->d_name, rights, kept,
                  depth + 1);
            ::close(child);
        }
        ::closedir(entries);
    }

    uint64_t m_handled;
    int m_fd = -1;
    int m_error = 0;
    int m_rules = 0;
};

// Whether `path` is absolute and canonical as written: the lists' patterns
// match canonical paths only.
bool Canonical(std::string const& path) {
    char resolved[PATH_MAX] = {};
    return !path.empty() && path[0] == '/' && ::realpath(path.c_str(), resolved) != nullptr &&
           path == resolved;
}

// The change rights beneath what the allow list names, as the path rules
// read its patterns.
void GrantList(Ruleset& ruleset, char const* list, uint64_t rights, char const* kept) {
    for (std::string const& pattern : ListPatterns(list)) {
        std::string about;
        switch (KindOfPattern(pattern, about)) {
            case PatternKind::kEvery:
                ruleset.Grant("/", rights, kept);
                break;
            case PatternKind::kFolder:
                if (Canonical(about))
                    ruleset.Grant(about, rights, kept);
                break;
            case PatternKind::kPrefix: {
                // Each name there now that begins with the prefix.
                size_t const slash = about.rfind('/');
                std::string const folder =
                    slash == 0 || slash == std::string::npos ? "/" : about.substr(0, slash);
                std::string const start = slash == std::string::npos ? "" : about.substr(slash + 1);
                DIR* entries = slash != std::string::npos && Canonical(folder)
                                   ? ::opendir(folder.c_str())
                                   : nullptr;
                while (dirent const* entry = entries != nullptr ? ::readdir(entries) : nullptr)
                    if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0 &&
                        std::strcmp(entry->d_name, ".") != 0 &&
                        std::strcmp(entry->d_name, "..") != 0)
                        ruleset.Grant((folder == "/" ? "" : folder) + "/" + entry->d_name, rights,
                                      kept);
                if (entries != nullptr)
                    ::closedir(entries);
                break;
            }
            case PatternKind::kExact: {
                // Only the file itself: what lies in a folder so named is not.
                struct stat status {};
                if (Canonical(about) && ::lstat(about.c_str(), &status) == 0 &&
                    !S_ISDIR(status.st_mode))
                    ruleset.Grant(about, rights, kept);
                break;
            }
        }
    }
}

// Whether `path` lies at or beneath the canonical folder `folder`.
bool AtOrBeneath(std::string const& path, char const* folder) {
    size_t const length = std::strlen(folder);
    return path.compare(0, length, folder) == 0 &&
           (path.size() == length || path[length] == '/' || (length == 1 && folder[0] == '/'));
}

// Where a laid domain must refuse what the user may do, taken before it is
// laid: a file without a name (O_TMPFILE, so that no folder changes) in
// each folder the deny list names where the user may make one, or where
// there is none, in the first temporary folder that the lists keep (or do
// not let change) and the trace does not; and under bit 2 the install tree's folder. Once the
// domain is laid, an open for writing of each file (by its descriptor's
// name in procfs, which Landlock judges by the file's folder) and a listing
// of the install tree must be refused (EACCES): a domain that was not laid,
// or that a rule added by another widened over them, is seen. A domain
// widened elsewhere is not.
class Sentinels {
public:
    Sentinels(KernelRules const& rules, char const* traceFolder) {
        if (rules.writablePaths) {
            char const* allow = rules.allow != nullptr ? rules.allow : "";
            char const* deny = rules.deny != nullptr ? rules.deny : "";
            for (std::string const& pattern : ListPatterns(deny)) {
                std::string folder;
                if (KindOfPattern(pattern, folder) == PatternKind::kFolder && Canonical(folder))
                    Make(folder.c_str());
            }
            bool const traced = traceFolder != nullptr && Canonical(traceFolder);
            for (char const* folder : kTemporaryFolders)
                if (m_count == 0 && (!ListCovers(allow, folder) || ListCovers(deny, folder)) &&
                    !(traced && AtOrBeneath(folder, traceFolder)))
                    Make(folder);
        }
        struct stat status {};
        m_installTree =
            rules.installTree && ::lstat(kInstallTree, &status) == 0 && S_ISDIR(status.st_mode);
        if (m_count == 0 && !m_installTree)
            Log(1, "No sentinel of the domain could be made.\n");
    }
    ~Sentinels() {
        for (int i = 0; i < m_count; ++i)
            ::close(m_files[i]);
    }
    Sentinels(Sentinels const&) = delete;
    Sentinels& operator=(Sentinels const&) = delete;

    // After the restriction, under the lay's Witness (a new descriptor is
    // never 0).
    bool Refused() const {
        bool refused = true;
        for (int i = 0; i < m_count && refused; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/proc/thread-self/fd/%d", m_files[i]);
            refused = Refuses(::syscall(SYS_openat, AT_FDCWD, name, O_WRONLY | O_CLOEXEC));
        }
        if (refused && m_installTree)
            refused = Refuses(
                ::syscall(SYS_openat, AT_FDCWD, kInstallTree, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!refused)
            Log(1, "The domain does not refuse its sentinels.\n");
        return refused;
    }

private:
    static constexpr int kMost = 8;
    static constexpr char const* kTemporaryFolders[] = {"/tmp", "/var/tmp", "/dev/shm"};
    static constexpr char kInstallTree[] = "/opt/TOLXzel";

    void Make(char const* folder) {
        if (m_count == kMost)
            return;
        long const fd =
            ::syscall(SYS_openat, AT_FDCWD, folder, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd > 0)
            m_files[m_count++] = static_cast<int>(fd);
    }
    static bool Refuses(long result) {
        int const error = errno;
        if (result > 0)
            ::close(static_cast<int>(result));
        return result == -1 && error == EACCES;
    }

    int m_files[kMost] = {};
    int m_count = 0;
    bool m_installTree = false;
};

}  // namespace

int LayDomain(KernelRules const& rules, int abi, char const* traceFolder, bool everyThread) {
    uint64_t const scoped = rules.scopes ? kScopeAbstractUnix | kScopeSignal : 0;
    if (!rules.Files()) {
        // Bit 1 alone: a domain for its ptrace scope, which keeps every
        // other process out of reach; the one right it handles, execution,
        // it grants nowhere, as the filter refuses every start. The scopes
        // alone handle no right.
        Ruleset ruleset(rules.noExec ? LANDLOCK_ACCESS_FS_EXECUTE : 0, scoped);
        return ruleset.Restrict(everyThread);
    }
    uint64_t const change = ChangeRights(abi);
    uint64_t const handled = (rules.installTree ? kReadRights : 0) | change;
    std::string deny = rules.writablePaths && rules.deny != nullptr ? rules.deny : "";
    if (rules.installTree)
        deny += deny.empty() ? kInstallTreeDenied : std::string(",") + kInstallTreeDenied;
    Sentinels const sentinels(rules, traceFolder);
    Ruleset ruleset(handled, scoped);
    if (rules.installTree) {
        // Reads are kept from the install tree alone.
        ruleset.Grant("/", rules.writablePaths ? kReadRights : handled, kInstallTreeDenied);
        for (int elfClass : {ELFCLASS64, ELFCLASS32})
            for (char const* const* path = GuardLibraries(elfClass); *path != nullptr; ++path)
                ruleset.GrantFile(*path, LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE);
    }
    if (rules.writablePaths) {
        GrantList(ruleset, rules.allow, change, deny.c_str());
        if (traceFolder != nullptr && Canonical(traceFolder))
            ruleset.Grant(traceFolder, change, deny.c_str());
    }
    if (int const failed = ruleset.Restrict(everyThread); failed != 0)
        return failed;
    return sentinels.Refused() ? 0 : kDomainUnseen;
}

}  // namespace gatewell
