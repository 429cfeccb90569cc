#include "VQOSLib/xfileownerunix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "VQOSLib/xtrustedpathunix.h"
#include "xtempfolder.h"

namespace {

// Another user, without a passwd entry.
constexpr uid_t kOther = 12345;

// The failures a check in a child process met, one a line.
struct Failures {
    std::string text;
    void Expect(bool held, std::string const& what) {
        if (!held)
            text += what + "\n";
    }
};

// What `body`, run in a child process, returned; with why it did not end
// well after it.
std::string InChild(std::function<std::string()> const& body) {
    int out[2];
    if (::pipe(out) != 0)
        return "no pipe";
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string const text = body();
        (void)!::write(out[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "the child ended with status " + std::to_string(status);
    return text;
}

// Runs `body` in a child process with a mount namespace of its own (its
// mounts seen by no one else, and gone with it), as each reading of the
// table; what it found wrong, or why it could not run.
std::string InOwnMounts(std::function<void(Failures&)> const& body) {
    return InChild([&] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("no mount namespace of its own");
        std::string failures;
        for (XMountTableReading reading :
             {XMountTableReading::kAsTheKernelAllows, XMountTableReading::kTextOnly}) {
            XSetMountTableReadingForTest(reading);
            Failures each;
            body(each);
            if (!each.text.empty())
                failures += (reading == XMountTableReading::kTextOnly
                                 ? std::string("read as text:\n")
                                 : std::string("read as the kernel allows:\n")) +
                            each.text;
        }
        return failures;
    });
}

// The tests that mount FUSE file systems: root's, where /dev/fuse is; each
// with a folder of its own.
class CountedOwner : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", F_OK) != 0)
            GTEST_SKIP() << "needs root and /dev/fuse";
        ASSERT_TRUE(folder.ok());
    }
    XTempFolder folder{"xowner"};
};

// A FUSE mount at `folder` of `user`'s (as fusermount3 mounts one for a
// user), on a descriptor closed again: the mount stays, answering nothing.
// Its device, from the table (1 where `find` is false); 0 when it cannot be
// made.
dev_t MountFuse(std::string const& folder, uid_t user, std::string const& source = "keyward",
                bool find = true) {
    int const fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::string const options = "fd=" + std::to_string(fd) +
                                ",rootmode=40000,user_id=" + std::to_string(user) +
                                ",group_id=" + std::to_string(user);
    bool const mounted = ::mount(source.c_str(), folder.c_str(), "fuse.keyward",
                                 MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    ::close(fd);
    if (!mounted || !find)
        return mounted ? 1 : 0;
    // "36 35 0:77 / /point ..." (a blank written "\040"); the last mount at
    // the point is this one.
    std::string point;
    for (char c : folder)
        point += c == ' ' ? std::string("\\040") : std::string(1, c);
    dev_t device = 0;
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string id, parent, number, root, at;
        fields >> id >> parent >> number >> root >> at;
        size_t const colon = number.find(':');
        if (at == point && colon != std::string::npos)
            device = makedev(static_cast<unsigned>(std::stoul(number.substr(0, colon))),
                             static_cast<unsigned>(std::stoul(number.substr(colon + 1))));
    }
    return device;
}

// A status of a file of `device` that says it is `owner`'s.
struct stat Status(dev_t device, uid_t owner) {
    struct stat status {};
    status.st_dev = device;
    status.st_uid = owner;
    status.st_mode = S_IFREG | 0755;
    return status;
}

}  // namespace

// A file on a user's FUSE mount counts as that user's whatever owner its
// server reports, one on root's own FUSE mount and elsewhere as stat says;
// one that fstatfs finds on FUSE on no mount of this namespace is no one's.
TEST_F(CountedOwner, AUsersFuseMountIsThatUsersWhateverItsFilesSay) {
    ASSERT_EQ(0, ::mkdir((folder / "user").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((folder / "root").c_str(), 0755));
    std::string const failures = InOwnMounts([&](Failures& check) {
        static dev_t user = 0, root = 0;
        if (user == 0) {
            user = MountFuse(folder / "user", kOther);
            root = MountFuse(folder / "root", 0);
        }
        check.Expect(user != 0 && root != 0, "the mounts were made");
        struct stat here {};
        check.Expect(::stat(folder.path().c_str(), &here) == 0, "the folder is there");
        struct Case {
            char const* what;
            struct stat status;
            bool onFuse;
            uid_t counted;
            char const* why;
        } const cases[] = {
            {"a file the user's server says is root's", Status(user, 0), false, kOther, ""},
            {"the same, found on FUSE", Status(user, 0), true, kOther, ""},
            {"a file on root's FUSE mount", Status(root, 777), true, 777, ""},
            {"the folder, on no FUSE mount", here, false, here.st_uid, ""},
            {"a file on FUSE of no mount here", Status(makedev(0, 1048000), 0), true, kXNobody,
             "its FUSE file system is no mount of this mount namespace"},
            {"a file on no mount here, not on FUSE", Status(makedev(0, 1048000), 5), false, 5, ""},
        };
        for (Case const& c : cases) {
            std::string why;
            errno = 0;
            uid_t const counted = XCountedOwner(c.status, c.onFuse, &why);
            check.Expect(counted == c.counted, std::string(c.what) + ": counted as " +
                                                   std::to_string(counted) + " (" + why + ")");
            check.Expect(why == c.why, std::string(c.what) + ": why is \"" + why + "\"");
            if (counted == kXNobody)
                check.Expect(errno == ENOENT, std::string(c.what) + ": errno");
        }
    });
    EXPECT_EQ("", failures);
}

// A table some 23 MB long (720 mounts of a user's, their points and sources
// long runs of blanks, which the kernel writes as "\040") is read whole:
// the owner on the last mount and on a device of none is counted.
TEST_F(CountedOwner, ATableOfLongLinesIsReadWhole) {
    std::string chain = folder.path();
    for (int level = 0; level < 14; ++level) {
        chain += "/" + std::string(250, ' ');
        ASSERT_EQ(0, ::mkdir(chain.c_str(), 0755));
    }
    std::vector<std::string> points;
    for (int i = 0; i < 720; ++i) {
        points.push_back(chain + "/" + std::string(200, ' ') + std::to_string(i));
        ASSERT_EQ(0, ::mkdir(points.back().c_str(), 0755));
    }
    std::string const failures = InOwnMounts([&](Failures& check) {
        static dev_t last = 0;
        for (size_t i = 0; last == 0 && i < points.size(); ++i) {
            dev_t const device = MountFuse(points[i], kOther + static_cast<uid_t>(i),
                                           std::string(4000, ' '), i + 1 == points.size());
            if (device == 0) {
                check.Expect(false, "mount " + std::to_string(i) + " was made");
                return;
            }
            if (i + 1 == points.size())
                last = device;
        }
        size_t size = 0;
        int const table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        std::vector<char> buffer(1 << 20);
        for (ssize_t got; (got = ::read(table, buffer.data(), buffer.size())) > 0;)
            size += static_cast<size_t>(got);
        ::close(table);
        check.Expect(size > 20u * 1024 * 1024, "the table is " + std::to_string(size) + " bytes");
        std::string why;
        check.Expect(XCountedOwner(Status(last, 0), true, &why) == kOther + 719,
                     "the last mount's user (" + why + ")");
        check.Expect(XCountedOwner(Status(makedev(0, 1048000), 5), false, &why) == 5,
                     "a device of no mount (" + why + ")");
    });
    EXPECT_EQ("", failures);
}

// A device is looked up in the table once, and again only once the table
// changed; within a look (XMountTableLook) the table is the one it met.
TEST_F(CountedOwner, ADeviceIsLookedUpAgainOnlyOnceTheTableChanged) {
    for (char const* name : {"a1", "b1", "c1", "a2", "b2", "c2"})
        ASSERT_EQ(0, ::mkdir((folder / name).c_str(), 0755));
    std::string const failures = InOwnMounts([&](Failures& check) {
        static int round = 0;
        std::string const number = std::to_string(++round);
        dev_t const device = MountFuse(folder / ("a" + number), kOther);
        check.Expect(device != 0, "the mount was made");
        struct stat const status = Status(device, 0);
        size_t const start = XMountTableLookUpsForTest();
        check.Expect(XCountedOwner(status) == kOther, "counted");
        check.Expect(XCountedOwner(status) == kOther, "counted again");
        check.Expect(XMountTableLookUpsForTest() - start == 1, "looked up once");
        MountFuse(folder / ("b" + number), kOther);
        check.Expect(XCountedOwner(status) == kOther, "counted after a change");
        check.Expect(XMountTableLookUpsForTest() - start == 2, "looked up again after a change");
        XMountTableLook const look;
        MountFuse(folder / ("c" + number), kOther);
        check.Expect(XCountedOwner(status) == kOther, "counted in a look");
        check.Expect(XMountTableLookUpsForTest() - start == 2,
                     "not looked up again for a change after the look was made");
    });
    EXPECT_EQ("", failures);
}

// Without a descriptor left the table cannot be read as text: no owner is
// counted, the cause is named, and a path whose owners cannot be counted is
// not trusted, also where the owner trusted beside root is the one no one
// is.
TEST(CountedOwnerUnread, ATableThatCannotBeReadCountsNoOwnerAndSaysWhy) {
    XTempFolder folder("xowner");
    ASSERT_TRUE(folder.ok());
    std::string const text = InChild([&] {
        XSetMountTableReadingForTest(XMountTableReading::kTextOnly);
        struct stat here {};
        ::stat(folder.path().c_str(), &here);
        rlimit const few{64, 64};
        ::setrlimit(RLIMIT_NOFILE, &few);
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        std::string why, reason;
        errno = 0;
        uid_t const counted = XCountedOwner(here, false, &why);
        int const error = errno;
        bool const trusted =
            XIsTrustedPath(folder.path(), XTrustedPathKind::kFolder, kXNobody, nullptr, &reason);
        return std::to_string(counted) + "|" + std::to_string(error) + "|" + why + "|" +
               (trusted ? "trusted" : "refused") + "|" + reason;
    });
    std::string const cause =
        "the mount table cannot be read (" + std::string(std::strerror(EMFILE)) + ")";
    EXPECT_EQ(std::to_string(kXNobody) + "|" + std::to_string(EMFILE) + "|" + cause +
                  "|refused|[/] is of an owner that cannot be counted: " + cause,
              text);
}
