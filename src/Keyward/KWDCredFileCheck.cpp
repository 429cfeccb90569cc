/*
 * Turns a path chosen by a client into a canonical one, then opens the file once and judges the
 * open descriptor instead of the name. CanonicalCredFilePath comes first and its result feeds
 * CKWDCheckedCredFile, whose constructor does not repeat the walk over the folders. Failed checks
 * in both end in Refuse, which throws, so a returned path or a constructed object has passed them.
 * The hash comparison shares no state with either.
 */
#include "Keyward/KWDCredFileCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QZProviderEngine/CKWDExceptions.h"
#include "VQOSLib/xfileownerunix.h"
#include "VQOSLib/xtrustedpathunix.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDCredFileCheck";
constexpr char kMsg006E[] =
    "006E Failed to create Vault session from cred file <%s> (Error: %s Diagnostic Info: %d)";

// Never returns, so callers write it as a bare statement after a failed test and carry on as if
// the test had passed.
[[noreturn]] void Refuse(std::string const& path, char const* reason, int diagnostic) {
    KWD_THROW(CKWDKeywardCredFileIncorrect, kKWDStaticSource, -1, kMsg006E, path.c_str(), reason,
              diagnostic);
}

}  // namespace

std::string CanonicalCredFilePath(std::string const& named) {
    if (named.empty() || named.front() != '/')
        Refuse(named, "the path is not absolute", 20);
    struct stat status {};
    if (::lstat(named.c_str(), &status) != 0)
        Refuse(named, "the file does not exist", 22);
    // lstat sees the link itself, and this must precede realpath, whose result no longer shows
    // that the last name was a link.
    if (S_ISLNK(status.st_mode))
        Refuse(named, "the path names a link", 21);
    char resolved[PATH_MAX];
    if (::realpath(named.c_str(), resolved) == nullptr)
        Refuse(named, "the file does not exist", 22);
    std::string const canonical = resolved;
    // Only root may change what the path leads to: every folder on it is
    // root's, and one that its group or others may write is sticky with the
    // entry below it root's (as /tmp with a folder of root's in it).
    // Otherwise whoever may write a folder could put another file, or a
    // link to one, in place of the checked file between the check and the
    // daemon's later reads of the path.
    std::string folder = "/";
    // Walks folder and entry pairs: "/etc/app/x" gives "/" with "/etc", "/etc" with "/etc/app",
    // then "/etc/app" with the whole path. Entry is a full prefix, so it serves as the next
    // folder; at the last name find returns npos and substr takes everything.
    for (size_t start = 1;;) {
        size_t const slash = canonical.find('/', start);
        std::string const entry = canonical.substr(0, slash);
        struct stat parent {};
        struct stat below {};
        if (::lstat(folder.c_str(), &parent) != 0 || ::lstat(entry.c_str(), &below) != 0)
            Refuse(named, "the file does not exist", 22);
        bool const othersWrite = !XOnlyOwnerMayWrite(parent);
        bool const sticky = (parent.st_mode & S_ISVTX) != 0;
        std::string why;
        uid_t const folderOwner = XCountedOwner(parent, false, &why);
        // The entry's owner matters only in root's folder that others may write. Elsewhere 0
        // stands in, so an uncountable entry owner does not refuse the path there.
        uid_t const entryOwner =
            othersWrite && folderOwner == 0 ? XCountedOwner(below, false, &why) : 0;
        if (folderOwner == kXNobody || entryOwner == kXNobody) {
            std::string const reason =
                "the owner of " +
                (folderOwner == kXNobody ? "the folder " + folder
                                         : std::string("the entry ") + entry) +
                " cannot be counted: " + why;
            Refuse(canonical, reason.c_str(), 25);
        }
        // A sticky root folder with mode 1777 passes when the entry is root's and is refused when
        // the entry belongs to uid 1000.
        if (folderOwner != 0 || (othersWrite && !(sticky && entryOwner == 0))) {
            std::string const reason =
                "the folder " + folder + " lets a user other than root change the path";
            Refuse(canonical, reason.c_str(), 25);
        }
        if (slash == std::string::npos)
            break;
        folder = entry;
        start = slash + 1;
    }
    return canonical;
}

CKWDCheckedCredFile::CKWDCheckedCredFile(std::string const& canonicalPath, unsigned callerUid) {
    m_fd = ::open(canonicalPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_fd < 0)
        Refuse(canonicalPath,
               errno == ELOOP ? "the path names a link" : "the file cannot be opened",
               errno == ELOOP ? 21 : 22);
    struct stat status {};
    char const* reason = nullptr;
    std::string why;
    int diagnostic = 0;
    // fstat describes the file already open, whatever the path names by now. The first failing
    // test sets the diagnostic: another user's file that is also group-writable gives 23, not 24.
    if (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "the file is not a regular file";
        diagnostic = 22;
    } else if (uid_t const owner = XCountedOwner(status, false, &why); owner == kXNobody) {
        why = "the owner of the file cannot be counted: " + why;
        // reason borrows the buffer of why, which therefore lives outside the branches and must
        // stay unchanged until Refuse has used it.
        reason = why.c_str();
        diagnostic = 23;
    } else if (owner != 0 && owner != callerUid) {
        reason = "the file belongs neither to root nor to the calling user";
        diagnostic = 23;
    } else if (!XOnlyOwnerMayWrite(status)) {
        reason = "the file may be written by its group or by other users";
        diagnostic = 24;
    }
    // A constructor that throws gets no destructor call, so the descriptor is closed here first.
    if (reason != nullptr) {
        ::close(m_fd);
        m_fd = -1;
        Refuse(canonicalPath, reason, diagnostic);
    }
}

CKWDCheckedCredFile::~CKWDCheckedCredFile() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::string CKWDCheckedCredFile::Link() const {
    // The name is good only inside this process and while this object keeps the descriptor open.
    return "/proc/self/fd/" + std::to_string(m_fd);
}

bool KWDCredFileHashesMatch(std::string const& presented, std::string const& computed) {
    // The lengths are no secret (a hash has one length); the digits are.
    if (presented.size() != computed.size() || computed.empty())
        return false;
    // Gathers the differing bits of every pair without leaving early: 'a' against 'A' adds 0, 'a'
    // against 'b' adds 0x41 ^ 0x42 = 0x03, which later pairs cannot clear.
    unsigned char difference = 0;
    for (size_t i = 0; i < computed.size(); ++i)
        difference |=
            static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(presented[i])) ^
                                       std::toupper(static_cast<unsigned char>(computed[i])));
    return difference == 0;
}
