// The daemon's users' lock folders in a lock folder as a shared /tmp is:
// whatever stands at the name before the start, the daemon ends with a
// folder of its own that no one else writes, follows nothing planted there,
// and gives each uid a folder of that uid's, mending one left wrong, and
// trying again after a while where another user left no room for it.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "QZCallerFacts/QZUserLockFolders.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

constexpr uid_t kUser = 12345;

struct Entry {
    bool present = false;
    mode_t mode = 0;
    uid_t uid = 0;
};

Entry Look(std::string const& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {};
    return {true, status.st_mode, status.st_uid};
}

// Whether `body`, run in a child process of the uid kUser (a real process
// of another user), returned true.
bool AsOtherUser(std::function<bool()> const& body) {
    pid_t const child = ::fork();
    if (child == 0) {
        bool const done = ::setresgid(kUser, kUser, kUser) == 0 &&
                          ::setresuid(kUser, kUser, kUser) == 0 && body();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

QZUserLockFolders::Clock::time_point g_now{};
QZUserLockFolders::Clock::time_point Now() {
    return g_now;
}

// A clock that has passed kRetryAfter at each look: every Ensure tries.
std::atomic<int> g_looks{0};
QZUserLockFolders::Clock::time_point EachLookLater() {
    return QZUserLockFolders::Clock::time_point{QZUserLockFolders::kRetryAfter * ++g_looks};
}

size_t MovedAside(std::string const& folder) {
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().rfind("ZELusers.", 0) == 0 ? 1 : 0;
    return count;
}

class QZUserLockFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "gives folders to other uids: runs as root";
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), 01777), 0);
    }
    void TearDown() override {
        QZUserLockFolders::Reset();
        QZUserLockFolders::SetClock(nullptr);
        QZUserLockFolders::SetOneStepForTest(true);
    }
    std::string Users() const { return m_folder.Path() + "/ZELusers"; }

    peerkit::TempFolder m_folder;
    peerkit::TempFolder m_elsewhere;
};

// A client's lock file in its uid's folder is opened through the daemon's
// folder held since the start, whatever the name leads to later: where the
// folder was moved aside and another user put a folder of its own or a link
// at the name, the file opened is the client's, never the one planted;
// where the folder was removed, it is made again (the daemon's own, with the
// uid's folder in it) and the file is not there.
TEST_F(QZUserLockFoldersTest, ALockFileIsOpenedThroughTheHeldFolderWhateverTheNameLeadsToLater) {
    constexpr uid_t kClient = kUser + 1;
    enum class After { kMovedForAFolder, kMovedForALink, kRemoved, kUidFolderRemoved };
    struct Case {
        After after;
        char const* what;
    } const cases[] = {
        {After::kMovedForAFolder, "moved aside, another user's folder at the name"},
        {After::kMovedForALink, "moved aside, another user's link at the name"},
        {After::kRemoved, "removed"},
        {After::kUidFolderRemoved, "the uid's folder removed alone"},
    };
    std::string const planted = m_elsewhere.Path() + "/planted";
    ASSERT_EQ(::chmod(m_elsewhere.Path().c_str(), 01777), 0);
    // On either road to the file (one open beneath the daemon's folder, or
    // two), which also tells a missing uid's folder from a missing file.
    for (int run = 0; run < 2 * static_cast<int>(std::size(cases)); ++run) {
        bool const oneStep = run < static_cast<int>(std::size(cases));
        Case const& c = cases[static_cast<size_t>(run) % std::size(cases)];
        SCOPED_TRACE(std::string(oneStep ? "one step, " : "two steps, ") + c.what);
        QZUserLockFolders::SetOneStepForTest(oneStep);
        ASSERT_TRUE(QZUserLockFolders::Prepare(m_folder.Path()).ready);
        QZUserLockFolders::Ensure(kClient);
        std::string const own = Users() + "/" + std::to_string(kClient) + "/ZEL4242";
        int const made = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(made, 0);
        struct stat client {};
        ASSERT_EQ(0, ::fstat(made, &client));
        ::close(made);
        std::string const aside = m_folder.Path() + "/cleaned";
        if (c.after == After::kUidFolderRemoved) {
            std::filesystem::remove_all(Users() + "/" + std::to_string(kClient));
        } else if (c.after == After::kRemoved) {
            std::filesystem::remove_all(Users());
        } else {
            ASSERT_EQ(0, ::rename(Users().c_str(), aside.c_str()));
        }
        // Another user fills the name: a folder of its own (or one it links
        // to) holding a folder and file of the client's names.
        bool const link = c.after == After::kMovedForALink;
        ASSERT_TRUE(AsOtherUser([&] {
            std::string const top = link ? planted : Users();
            std::string const folder = top + "/" + std::to_string(kClient);
            return c.after == After::kRemoved || c.after == After::kUidFolderRemoved ||
                   (::mkdir(top.c_str(), 0711) == 0 && ::mkdir(folder.c_str(), 0755) == 0 &&
                    ::close(::open((folder + "/ZEL4242").c_str(), O_WRONLY | O_CREAT, 0644)) == 0 &&
                    (!link || ::symlink(top.c_str(), Users().c_str()) == 0));
        }));
        int const fd = QZUserLockFolders::OpenLockFile(kClient, "ZEL4242");
        if (c.after == After::kUidFolderRemoved) {
            // Counted as not made: the next request's Ensure makes it again.
            EXPECT_EQ(-1, fd);
            QZUserLockFolders::Ensure(kClient);
            Entry const folder = Look(Users() + "/" + std::to_string(kClient));
            EXPECT_TRUE(folder.present && folder.uid == kClient);
        } else if (c.after == After::kRemoved) {
            EXPECT_EQ(-1, fd);
            Entry const remade = Look(Users());
            EXPECT_TRUE(remade.present && S_ISDIR(remade.mode) && remade.uid == 0 &&
                        (remade.mode & 07777) == 0711);
            Entry const folder = Look(Users() + "/" + std::to_string(kClient));
            EXPECT_TRUE(folder.present && folder.uid == kClient);
        } else {
            ASSERT_GE(fd, 0);
            struct stat opened {};
            ASSERT_EQ(0, ::fstat(fd, &opened));
            EXPECT_EQ(client.st_ino, opened.st_ino) << "a file of the planted folder was opened";
            EXPECT_EQ(client.st_dev, opened.st_dev);
            ::close(fd);
        }
        QZUserLockFolders::Reset();
        std::filesystem::remove_all(aside);
        std::filesystem::remove_all(planted);
        ::unlink(Users().c_str());
        std::filesystem::remove_all(Users());
    }
}

// On either road to a lock file (one open beneath the daemon's folder, or
// the two opens of kernels without openat2) no link on the way is followed:
// the client's file is opened; its link at the name to a file elsewhere, or
// a link in the place of its uid's folder to a folder that holds a file of
// that name (elsewhere, or another uid's beside it), opens nothing, and the errno tells why, as the
// two opens tell it; no file opens nothing, ENOENT. The same at the name's
// sub-folder of the uid's folder, where a link in the sub-folder's place
// opens nothing too.
TEST_F(QZUserLockFoldersTest, NoLinkOnTheWayToALockFileIsFollowedOnEitherRoad) {
    constexpr uid_t kClient = kUser + 2;
    enum class At {
        kFile,
        kLinkAtTheName,
        kLinkForTheUidFolder,
        kLinkToAnotherUidsFolder,
        kLinkForTheSubFolder,
        kNoFile
    };
    struct Case {
        At at;
        int error;
        char const* what;
    } const cases[] = {
        {At::kFile, 0, "the client's file"},
        {At::kLinkAtTheName, ELOOP, "a link at the name to a file elsewhere"},
        {At::kLinkForTheUidFolder, ENOTDIR,
         "a link in the uid folder's place to a folder elsewhere"},
        {At::kLinkToAnotherUidsFolder, ENOTDIR,
         "a link in the uid folder's place to root's folder beside it"},
        {At::kLinkForTheSubFolder, 0, "a link in the sub-folder's place to a folder elsewhere"},
        {At::kNoFile, ENOENT, "no file at the name"},
    };
    char sub[4];
    CQZGOSOUserLockFolder::SpreadFolder("ZEL4242", sub);
    std::string const elsewhere = m_elsewhere.Path() + "/ZEL4242";
    ASSERT_EQ(0, ::close(::open(elsewhere.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
    ASSERT_EQ(0, ::chown(elsewhere.c_str(), kClient, kClient));
    for (bool const spread : {false, true})
        for (bool const oneStep : {true, false}) {
            QZUserLockFolders::SetOneStepForTest(oneStep);
            for (Case const& c : cases) {
                if (!spread && c.at == At::kLinkForTheSubFolder)
                    continue;
                SCOPED_TRACE(std::string(spread ? "sub-folder, " : "") +
                             (oneStep ? "one step, " : "two steps, ") + c.what);
                ASSERT_TRUE(QZUserLockFolders::Prepare(m_folder.Path()).ready);
                QZUserLockFolders::Ensure(kClient);
                std::string const folder = Users() + "/" + std::to_string(kClient);
                std::string const subFolder = folder + "/" + sub;
                std::string const own = (spread ? subFolder : folder) + "/ZEL4242";
                if (spread) {
                    ASSERT_EQ(0, ::mkdir(subFolder.c_str(), 0700));
                    ASSERT_EQ(0, ::chown(subFolder.c_str(), kClient, kClient));
                }
                if (c.at == At::kFile) {
                    ASSERT_EQ(0,
                              ::close(::open(own.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
                } else if (c.at == At::kLinkAtTheName) {
                    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), own.c_str()));
                } else if (c.at == At::kLinkForTheUidFolder) {
                    std::filesystem::remove_all(folder);
                    ASSERT_EQ(0, ::symlink(m_elsewhere.Path().c_str(), folder.c_str()));
                } else if (c.at == At::kLinkToAnotherUidsFolder) {
                    std::filesystem::remove_all(folder);
                    ASSERT_EQ(0, ::symlink("0", folder.c_str()));
                    std::string const roots =
                        Users() + "/0/" + (spread ? sub + std::string("/") : "") + "ZEL4242";
                    std::filesystem::create_directories(std::filesystem::path(roots).parent_path());
                    ASSERT_EQ(0,
                              ::close(::open(roots.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
                } else if (c.at == At::kLinkForTheSubFolder) {
                    ASSERT_EQ(0, ::rmdir(subFolder.c_str()));
                    ASSERT_EQ(0, ::symlink(m_elsewhere.Path().c_str(), subFolder.c_str()));
                }
                errno = 0;
                int const fd = QZUserLockFolders::OpenLockFile(kClient, "ZEL4242", spread);
                int const error = errno;
                if (spread && c.at != At::kFile) {
                    EXPECT_EQ(-1, fd) << "a link was followed";
                    if (fd >= 0)
                        ::close(fd);
                } else if (c.error == 0) {
                    ASSERT_GE(fd, 0) << "errno " << error;
                    struct stat opened {};
                    struct stat made {};
                    EXPECT_EQ(0, ::fstat(fd, &opened));
                    EXPECT_EQ(0, ::lstat(own.c_str(), &made));
                    EXPECT_EQ(made.st_ino, opened.st_ino);
                    ::close(fd);
                } else {
                    EXPECT_EQ(-1, fd) << "a link was followed";
                    EXPECT_EQ(c.error, error);
                    if (fd >= 0)
                        ::close(fd);
                }
                QZUserLockFolders::Reset();
                ::unlink(folder.c_str());
                std::filesystem::remove_all(Users());
            }
        }
}

// Requests open a lock file while a cleaner of the lock folder removes the
// daemon's folder again and again, and the daemon makes it anew: each open
// opens the client's file or, while it is not there, nothing (ENOENT);
// none uses the descriptor of a folder let go meanwhile (EBADF, or a file
// that is no regular file of the client's), and after each removal the
// folder held is the one at the name again (the file put there is opened).
TEST_F(QZUserLockFoldersTest, AFolderMadeAnewMeanwhileLeavesEveryOpenItsOwn) {
    constexpr uid_t kClient = kUser + 3;
    constexpr int kRemovals = 200;
    // A uid's folder that could not be made while the daemon's went is
    // tried again at once.
    QZUserLockFolders::SetClock(&EachLookLater);
    ASSERT_TRUE(QZUserLockFolders::Prepare(m_folder.Path()).ready);
    std::string const own = Users() + "/" + std::to_string(kClient) + "/ZEL4242";
    // The client's file, put at its name whole, in the uid's folder the
    // daemon made (where the folder went while it was made, a request finds
    // it gone, and the next Ensure makes it again).
    auto const makeFile = [&] {
        std::string const made = own + ".new";
        for (int tries = 0; tries < 100; ++tries) {
            QZUserLockFolders::Ensure(kClient);
            int const fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0 && ::fchown(fd, kClient, kClient) == 0 && ::close(fd) == 0 &&
                ::rename(made.c_str(), own.c_str()) == 0)
                return true;
            (void)::close(QZUserLockFolders::OpenLockFile(kClient, "ZEL4242"));
        }
        return false;
    };
    ASSERT_TRUE(makeFile());
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> requests;
    for (int i = 0; i < 3; ++i)
        requests.emplace_back([&] {
            while (!done.load()) {
                int const fd = QZUserLockFolders::OpenLockFile(kClient, "ZEL4242");
                int const error = errno;
                struct stat status {};
                if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                    status.st_uid == kClient)
                    ++opened;
                else if (fd >= 0 || error != ENOENT)
                    wrong = fd >= 0 ? -1 : error;
                if (fd >= 0)
                    ::close(fd);
            }
        });
    // The removal after which no request opened the file (the folder held
    // is not the one at the name), -1: none.
    int stuck = -1;
    for (int removal = 0; removal < kRemovals && stuck == -1; ++removal) {
        // Once a request has opened the file in the folder as it stands.
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int const before = opened.load(); opened.load() == before && stuck == -1;) {
            std::this_thread::yield();
            if (std::chrono::steady_clock::now() >= until)
                stuck = removal;
        }
        // A request may make the folder again while it goes.
        std::error_code racing;
        std::filesystem::remove_all(Users(), racing);
        // The daemon finds its folder removed at the next open, and makes it
        // again; descriptors are opened and closed meanwhile, so that a
        // number let go is soon another file's.
        (void)::close(QZUserLockFolders::OpenLockFile(kClient, "ZEL4242"));
        ::close(::open(m_elsewhere.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_TRUE(makeFile());
    }
    done.store(true);
    for (std::thread& request : requests)
        request.join();
    EXPECT_EQ(0, wrong.load()) << "an open gave errno " << wrong.load() << " (-1: a wrong file)";
    EXPECT_EQ(-1, stuck) << "no request opened the file after that removal";
}

// Each thing another user (or an earlier run) can leave at the name: the
// daemon's folder is a new one or the earlier run's own, 0711, root's; what
// was planted is moved aside unchanged, and nothing is made where a link
// pointed.
TEST_F(QZUserLockFoldersTest, WhateverStandsAtTheNameTheDaemonsFolderIsItsOwn) {
    enum class Planted { Nothing, EarlierRun, OthersFolder, OthersOpenFolder, File, Link };
    struct Case {
        Planted planted;
        bool movedAside;
    } const cases[] = {
        {Planted::Nothing, false},     {Planted::EarlierRun, false},
        {Planted::OthersFolder, true}, {Planted::OthersOpenFolder, true},
        {Planted::File, true},         {Planted::Link, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.planted));
        std::filesystem::remove_all(m_folder.Path());
        ASSERT_EQ(::mkdir(m_folder.Path().c_str(), 01777), 0);
        ASSERT_EQ(::chmod(m_folder.Path().c_str(), 01777), 0);
        std::string const users = Users();
        switch (c.planted) {
            case Planted::Nothing:
                break;
            case Planted::EarlierRun:
                ASSERT_EQ(::mkdir(users.c_str(), 0755), 0);
                break;
            case Planted::OthersFolder:
            case Planted::OthersOpenFolder: {
                // Each with one of the two wrong: another user's at a mode
                // that would pass, or root's that all may write.
                mode_t const mode = c.planted == Planted::OthersFolder ? 0755 : 0777;
                ASSERT_EQ(::mkdir(users.c_str(), mode), 0);
                ASSERT_EQ(::chmod(users.c_str(), mode), 0);
                ASSERT_EQ(::chown(users.c_str(), c.planted == Planted::OthersFolder ? kUser : 0, 0),
                          0);
                break;
            }
            case Planted::File:
                m_folder.Write("ZELusers", "x");
                break;
            case Planted::Link:
                ASSERT_EQ(::symlink(m_elsewhere.Path().c_str(), users.c_str()), 0);
                break;
        }
        QZUserLockFolders::Prepared const prepared = QZUserLockFolders::Prepare(m_folder.Path());
        EXPECT_TRUE(prepared.ready) << prepared.note;
        EXPECT_EQ(!prepared.note.empty(), c.movedAside) << prepared.note;
        EXPECT_EQ(MovedAside(m_folder.Path()), c.movedAside ? 1u : 0u);
        Entry const root = Look(users);
        EXPECT_EQ(root.mode, S_IFDIR | 0711);
        EXPECT_EQ(root.uid, 0u);
        Entry const own = Look(users + "/0");
        EXPECT_EQ(own.mode, S_IFDIR | 0700);
        EXPECT_EQ(own.uid, 0u);
        EXPECT_TRUE(std::filesystem::is_empty(m_elsewhere.Path()));
        QZUserLockFolders::Reset();
    }
}

// A uid's folder is made at that uid's first Ensure, and one an earlier run
// or the uid itself left wrong is mended then: a file in its place, another
// owner, a mode that lets others write.
TEST_F(QZUserLockFoldersTest, EachUidGetsAFolderOfItsOwnThatNoOneElseWrites) {
    enum class Left { Nothing, File, WrongOwner, OpenMode };
    Left const cases[] = {Left::Nothing, Left::File, Left::WrongOwner, Left::OpenMode};
    uid_t uid = kUser;
    ASSERT_TRUE(QZUserLockFolders::Prepare(m_folder.Path()).ready);
    for (Left const left : cases) {
        SCOPED_TRACE(static_cast<int>(left));
        std::string const folder = Users() + "/" + std::to_string(uid);
        switch (left) {
            case Left::Nothing:
                break;
            case Left::File:
                ::close(::open(folder.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
                break;
            case Left::WrongOwner:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                break;
            case Left::OpenMode:
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                ASSERT_EQ(::chown(folder.c_str(), uid, uid), 0);
                ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
                break;
        }
        QZUserLockFolders::Ensure(uid);
        Entry const made = Look(folder);
        EXPECT_EQ(made.mode, S_IFDIR | 0700);
        EXPECT_EQ(made.uid, uid);
        ++uid;
    }
    // Before Prepare (or after Reset) nothing is made.
    QZUserLockFolders::Reset();
    QZUserLockFolders::Ensure(uid);
    EXPECT_FALSE(Look(Users() + "/" + std::to_string(uid)).present);
}

// Another user takes the last inode of a lock folder (a tmpfs with an
// inode limit) before a uid's first connection: that uid's folder cannot
// be made then. Once there is room again it is made at a later Ensure, but
// no sooner than kRetryAfter after the last try (the clock driven here);
// once it stands the uid is done.
TEST_F(QZUserLockFoldersTest, AUidWhoseFolderCouldNotBeMadeGetsItOnceThereIsRoom) {
    std::string const small = m_folder.Path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
    // Its root, ZELusers and root's folder take three of the four inodes.
    if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777,nr_inodes=4") !=
        0)
        GTEST_SKIP() << "machine fact: no tmpfs can be mounted here";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } const unmount{small};
    QZUserLockFolders::SetClock(&Now);
    ASSERT_TRUE(QZUserLockFolders::Prepare(small).ready);
    std::string const fill = small + "/fill";
    auto const create = [](std::string const& path) {
        return [path] {
            int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            return fd >= 0 && ::close(fd) == 0;
        };
    };
    ASSERT_TRUE(AsOtherUser(create(fill)));
    ASSERT_FALSE(AsOtherUser(create(small + "/more"))) << "the folder has room left";

    uid_t const uid = kUser + 1;
    std::string const folder = small + "/ZELusers/" + std::to_string(uid);
    QZUserLockFolders::Ensure(uid);
    EXPECT_FALSE(Look(folder).present);
    ASSERT_TRUE(AsOtherUser([&] { return ::unlink(fill.c_str()) == 0; }));
    g_now += QZUserLockFolders::kRetryAfter - std::chrono::milliseconds(1);
    QZUserLockFolders::Ensure(uid);
    EXPECT_FALSE(Look(folder).present) << "tried again sooner than kRetryAfter";
    g_now += std::chrono::milliseconds(1);
    QZUserLockFolders::Ensure(uid);
    Entry const made = Look(folder);
    EXPECT_EQ(made.mode, S_IFDIR | 0700);
    EXPECT_EQ(made.uid, uid);
    // Done: a folder gone since is not looked for again.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    g_now += std::chrono::hours(1);
    QZUserLockFolders::Ensure(uid);
    EXPECT_FALSE(Look(folder).present);
}

}  // namespace
