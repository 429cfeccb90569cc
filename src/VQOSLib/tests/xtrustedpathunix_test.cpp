#include "VQOSLib/xtrustedpathunix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "xtempfolder.h"

namespace {

// Another user, without a passwd entry.
constexpr uid_t kOther = 12345;

// A tree under a private folder in /tmp (root's and sticky): a good folder
// "ok" holding the file "f" and the folder "d"; each case makes its own and
// changes it. Run by another user than root, the tree is that user's, and
// the user is the trusted owner beside root.
struct Tree {
    Tree() {
        ok = folder.ok() && ::chmod(folder.path().c_str(), 0755) == 0 &&
             ::mkdir(Path("ok").c_str(), 0755) == 0 && ::mkdir(Path("ok/d").c_str(), 0755) == 0 &&
             folder.Write("ok/f", "x") && ::chmod(Path("ok/f").c_str(), 0644) == 0;
    }
    std::string Path(const std::string& name) const { return folder / name; }
    // Makes a folder open to all below the tree.
    void Open(const std::string& name, mode_t mode) const {
        ::mkdir(Path(name).c_str(), 0755);
        ::chmod(Path(name).c_str(), mode);
    }

    XTempFolder folder{"xtrusted"};
    bool ok = false;
};

TEST(TrustedPath, EveryFolderFromTheRootAndTheLastElementPassOrTheFirstThatFailsIsNamed) {
    bool const root = ::geteuid() == 0;
    struct Case {
        const char* what;
        std::function<void(Tree&)> arrange;
        std::string path;  // below the test's folder
        XTrustedPathKind kind;
        std::string failing;  // the element named; empty: the path passes
        std::string why;
        bool needsRoot = false;
        std::string resolved = std::string();  // when it passes; empty: the path itself
    } const cases[] = {
        {"a good file", nullptr, "ok/f", XTrustedPathKind::kFile, "", ""},
        {"a good folder", nullptr, "ok/d", XTrustedPathKind::kFolder, "", ""},
        {"a group-writable folder", [](Tree& t) { ::chmod(t.Path("ok").c_str(), 0775); }, "ok/f",
         XTrustedPathKind::kFile, "ok", "is writable by its group"},
        {"an other-writable folder", [](Tree& t) { ::chmod(t.Path("ok").c_str(), 0757); }, "ok/d",
         XTrustedPathKind::kFolder, "ok", "is writable by other users"},
        {"an other-writable file", [](Tree& t) { ::chmod(t.Path("ok/f").c_str(), 0666); }, "ok/f",
         XTrustedPathKind::kFile, "ok/f", "is writable by other users"},
        {"a folder of another user",
         [](Tree& t) { (void)::chown(t.Path("ok").c_str(), kOther, kOther); }, "ok/f",
         XTrustedPathKind::kFile, "ok", "is owned by another user (uid 12345)", true},
        {"a file of another user, 0644",
         [](Tree& t) { (void)::chown(t.Path("ok/f").c_str(), kOther, kOther); }, "ok/f",
         XTrustedPathKind::kFile, "ok/f", "is owned by another user (uid 12345)", true},
        {"a sticky folder open to all, owned by the trusted owner",
         [](Tree& t) { ::chmod(t.Path("ok").c_str(), 01777); }, "ok/f", XTrustedPathKind::kFile, "",
         ""},
        {"a sticky folder open to all, owned by another user",
         [](Tree& t) {
             ::chmod(t.Path("ok").c_str(), 01777);
             (void)::chown(t.Path("ok").c_str(), kOther, kOther);
         },
         "ok/f", XTrustedPathKind::kFile, "ok", "is owned by another user (uid 12345)", true},
        {"a link of the trusted owner in a good folder is followed",
         [](Tree& t) { (void)::symlink(t.Path("ok/f").c_str(), t.Path("ok/l").c_str()); }, "ok/l",
         XTrustedPathKind::kFile, "", "", false, "ok/f"},
        {"a relative link to a folder, then a name below it",
         [](Tree& t) { (void)::symlink("../ok/./d", t.Path("ok/dl").c_str()); }, "ok/dl/../f",
         XTrustedPathKind::kFile, "", "", false, "ok/f"},
        {"a link of another user is refused",
         [](Tree& t) {
             (void)::symlink(t.Path("ok/f").c_str(), t.Path("ok/l").c_str());
             (void)::lchown(t.Path("ok/l").c_str(), kOther, kOther);
         },
         "ok/l", XTrustedPathKind::kFile, "ok/l",
         "is a symbolic link owned by another user (uid 12345)", true},
        {"a good link in a bad folder is refused",
         [](Tree& t) {
             t.Open("open", 0777);
             (void)::symlink(t.Path("ok/f").c_str(), t.Path("open/l").c_str());
         },
         "open/l", XTrustedPathKind::kFile, "open", "is writable by other users"},
        {"a good link to a file in a bad folder is refused",
         [](Tree& t) {
             t.Open("open", 0777);
             t.folder.Write("open/f", "x");
             (void)::symlink(t.Path("open/f").c_str(), t.Path("ok/l").c_str());
         },
         "ok/l", XTrustedPathKind::kFile, "open", "is writable by other users"},
        {"a link as a folder on the way, to a bad folder",
         [](Tree& t) {
             t.Open("open", 0770);
             t.folder.Write("open/f", "x");
             (void)::symlink("../open", t.Path("ok/dl").c_str());
         },
         "ok/dl/f", XTrustedPathKind::kFile, "open", "is writable by its group"},
        {"a link that leads to itself",
         [](Tree& t) { (void)::symlink("loop", t.Path("ok/loop").c_str()); }, "ok/loop",
         XTrustedPathKind::kFile, "ok/loop", "leads through too many symbolic links"},
        {"a missing file", nullptr, "ok/none", XTrustedPathKind::kFile, "ok/none",
         "cannot be examined (No such file or directory)"},
        {"a folder where a file is wanted", nullptr, "ok/d", XTrustedPathKind::kFile, "ok/d",
         "is not a regular file"},
        {"a file where a folder is wanted", nullptr, "ok/f", XTrustedPathKind::kFolder, "ok/f",
         "is not a folder"},
        {"a file used as a folder", nullptr, "ok/f/x", XTrustedPathKind::kFile, "ok/f",
         "is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) {
            // Only root can hand a file to another user.
            EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
            continue;
        }
        Tree tree;
        ASSERT_TRUE(tree.ok);
        if (c.arrange)
            c.arrange(tree);
        std::string resolved = "unchanged";
        std::string reason = "unchanged";
        errno = 0;
        bool const trusted =
            XIsTrustedPath(tree.Path(c.path), c.kind, ::geteuid(), &resolved, &reason);
        if (c.failing.empty()) {
            EXPECT_TRUE(trusted) << reason;
            EXPECT_EQ(tree.Path(c.resolved.empty() ? c.path : c.resolved), resolved);
            EXPECT_EQ("unchanged", reason);
        } else {
            EXPECT_FALSE(trusted);
            EXPECT_EQ("[" + tree.Path(c.failing) + "] " + c.why, reason);
            EXPECT_EQ("unchanged", resolved);
            EXPECT_NE(0, errno);
        }
    }
}

// Sticky folders open to all (/tmp, where the tree lives, and the tree's
// "ok") pass where sticky folders are allowed; where they are refused the
// first is named, and a path without one passes.
TEST(TrustedPathRules, AStickyFolderOpenToAllPassesOnlyWhereStickyFoldersAreAllowed) {
    struct stat tmp {};
    ASSERT_EQ(0, ::lstat("/tmp", &tmp));
    if (tmp.st_uid != 0 || (tmp.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        GTEST_SKIP() << "/tmp is not root's sticky folder open to all";
    Tree tree;
    ASSERT_TRUE(tree.ok);
    ASSERT_EQ(0, ::chmod(tree.Path("ok").c_str(), 01777));
    struct Case {
        const char* what;
        std::string path;
        XStickyFolders sticky;
        std::string reason;  // empty: the path passes
    } const cases[] = {
        {"allowed", tree.Path("ok/f"), XStickyFolders::kAllowed, ""},
        {"refused", tree.Path("ok/f"), XStickyFolders::kRefused,
         "[/tmp] is writable by other users"},
        {"refused, a path without one", "/etc/passwd", XStickyFolders::kRefused, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        bool const trusted = XIsTrustedPath(c.path, XTrustedPathKind::kFile, ::geteuid(), nullptr,
                                            &reason, c.sticky);
        EXPECT_EQ(c.reason.empty(), trusted) << reason;
        EXPECT_EQ(c.reason, reason);
    }
}

TEST(TrustedPathRules, ARelativePathIsRefusedAndAMissingElementSaysSo) {
    std::string reason;
    EXPECT_FALSE(XIsTrustedPath("etc/passwd", XTrustedPathKind::kFile, 0, nullptr, &reason));
    EXPECT_EQ("it is not an absolute path", reason);
    errno = 0;
    EXPECT_FALSE(
        XIsTrustedPath("/nonexistent-xtrusted/f", XTrustedPathKind::kFile, 0, nullptr, &reason));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ("[/nonexistent-xtrusted] cannot be examined (No such file or directory)", reason);
    // The root folder itself is root's on any machine this runs on.
    EXPECT_TRUE(XIsTrustedPath("/", XTrustedPathKind::kFolder, 0, nullptr, nullptr));
}

// Root trusts nothing of another user's: a folder of the caller's own is
// refused when the only owner besides root is root.
TEST(TrustedPathRules, WithRootAloneTrustedAFolderOfAnotherUserIsRefused) {
    XTempFolder folder("xtrusted");
    ASSERT_TRUE(folder.ok());
    if (::geteuid() == 0) {
        ASSERT_EQ(0, ::chown(folder.path().c_str(), kOther, kOther));
    }
    std::string reason;
    EXPECT_FALSE(XIsTrustedPath(folder.path(), XTrustedPathKind::kFolder,
                                ::geteuid() == 0 ? 0 : ::geteuid() + 1, nullptr, &reason));
    EXPECT_NE(std::string::npos, reason.find("[" + folder.path() + "] is owned by another user"))
        << reason;
}

// A folder a program writes into: made only below a folder above that
// passes (with its missing parents, or with none, as asked), and then a
// folder reached without a link; nothing is made below one that fails.
TEST(TrustedFolderMaking, AMissingFolderIsMadeOnlyBelowAFolderThatPasses) {
    Tree tree;
    ASSERT_TRUE(tree.ok);
    tree.Open("open", 0777);
    ASSERT_EQ(0, ::symlink(tree.Path("ok/d").c_str(), tree.Path("ok/link").c_str()));
    struct Case {
        const char* what;
        std::string path;     // below the test's folder
        mode_t parentMode;    // 0: parents are not made
        std::string reason;   // empty: made (or found) and accepted
        std::string notMade;  // a folder that must not be there afterwards
    } const cases[] = {
        {"a new folder", "ok/new", 0, "", ""},
        {"a folder that is there", "ok/d", 0, "", ""},
        {"with its missing parents", "ok/a/b/c", 0755, "", ""},
        {"parents not made", "ok/x/y", 0, "[" + tree.Path("ok/x") + "] cannot be examined", "ok/x"},
        {"below a folder open to all", "open/new", 0755,
         "[" + tree.Path("open") + "] is writable by other users", "open/new"},
        {"a link", "ok/link", 0, "it is a symbolic link", ""},
        {"a file", "ok/f", 0, "it is not a folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        struct stat status {};
        bool const made = XMakeFolderBelowTrusted(tree.Path(c.path), 0700, c.parentMode,
                                                  ::geteuid(), &status, &reason);
        EXPECT_EQ(c.reason.empty(), made) << reason;
        EXPECT_EQ(0u, reason.find(c.reason)) << reason;
        if (made) {
            EXPECT_TRUE(S_ISDIR(status.st_mode));
        }
        if (!c.notMade.empty()) {
            struct stat there {};
            EXPECT_NE(0, ::lstat(tree.Path(c.notMade).c_str(), &there)) << c.notMade;
        }
    }
    // The folder at its mode, the parents made at theirs (less the umask).
    mode_t const mask = ::umask(0);
    ::umask(mask);
    struct stat made {};
    ASSERT_EQ(0, ::lstat(tree.Path("ok/a/b/c").c_str(), &made));
    EXPECT_EQ(0700u & ~mask, made.st_mode & 0777);
    ASSERT_EQ(0, ::lstat(tree.Path("ok/a").c_str(), &made));
    EXPECT_EQ(0755u & ~mask, made.st_mode & 0777);
}

// A folder named with a slash at its end is the same folder: made at its
// own mode, not at the mode of the parents made above it.
TEST(TrustedFolderMaking, AFolderNamedWithATrailingSlashIsMadeAtItsOwnMode) {
    Tree tree;
    ASSERT_TRUE(tree.ok);
    mode_t const mask = ::umask(0);
    ::umask(mask);
    for (std::string const name : {"ok/p/q/", "ok/r//"}) {
        SCOPED_TRACE(name);
        std::string reason;
        struct stat status {};
        ASSERT_TRUE(
            XMakeFolderBelowTrusted(tree.Path(name), 0700, 0755, ::geteuid(), &status, &reason))
            << reason;
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        std::string folder = name;
        while (folder.back() == '/')
            folder.pop_back();
        struct stat made {};
        ASSERT_EQ(0, ::lstat(tree.Path(folder).c_str(), &made));
        EXPECT_EQ(0700u & ~mask, made.st_mode & 0777);
    }
}

}  // namespace
