// The code a process maps, where the owners of its files cannot be counted.

#include "QZCallerFacts/QZMappedCode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZKernelWalk.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"
#include "VQOSLib/xfileownerunix.h"

// Where the mount table cannot be read, the owner of no file is counted:
// not the image's, which then stands for no owner whose files pass, and the
// cause is named.
TEST(QZMappedCode, WithoutTheMountTableNoOwnerPassesAndTheCauseIsNamed) {
    XSetMountTableReadingForTest(XMountTableReading::kUnreadable);
    std::string const found = QZForeignMappedCode(::getpid());
    XSetMountTableReadingForTest(XMountTableReading::kAsTheKernelAllows);
    EXPECT_EQ("the owner of the image of process " + std::to_string(::getpid()) +
                  " cannot be counted: the mount table cannot be read (" + std::strerror(EMFILE) +
                  ")",
              found);
    EXPECT_EQ("", QZForeignMappedCode(::getpid()));
}

namespace {

// A folder of root's under /var/tmp with a library of root's in it, and
// processes that map that library executable (the loader run from a copy of
// its own as the image, preloading the library into /bin/sleep), each ended
// when it goes. Not /tmp: a notice of a change in a folder above drops what a
// look kept of the folders below it, and /tmp's entries change all the time
// on a shared host, which would hide a notice not heeded.
class KeptVerdictFixture {
public:
    KeptVerdictFixture() {
        std::string pattern = "/var/tmp/keyward-kept-XXXXXX";
        m_folder = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
        ::chmod(m_folder.c_str(), 0755);
        m_library = m_folder + "/lib.so";
        m_loader = m_folder + "/ld.so";
        Copy("/usr/lib/x86_64-linux-gnu/libm.so.6", m_library, 0644);
        Copy("/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", m_loader, 0755);
        // Made before any look, so that only the change a test makes
        // changes the folder: a second name of the library, the loader as
        // the image of another user's, a folder to mount on.
        (void)!::link(m_library.c_str(), (m_folder + "/linked.so").c_str());
        Copy(m_loader, m_folder + "/theirs.so", 0755);
        (void)!::chown((m_folder + "/theirs.so").c_str(), 12345, 12345);
        std::filesystem::create_directory(m_folder + "/mounted");
    }
    ~KeptVerdictFixture() {
        ::umount2((m_folder + "/mounted").c_str(), MNT_DETACH);
        std::filesystem::remove_all(m_folder);
    }
    static void Copy(std::string const& from, std::string const& to, mode_t mode) {
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
        ::chmod(to.c_str(), mode);
    }
    std::string const& Folder() const { return m_folder; }
    std::string const& Library() const { return m_library; }
    std::string const& Loader() const { return m_loader; }
    // A process of `image` that maps `library` executable; its pid once
    // it does (-1 when it did not within five seconds).
    struct Mapper {
        Mapper(std::string const& image, std::string const& library)
            : child({image, "--preload", library, "/bin/sleep", "60"}) {}
        peerkit::ChildProcess child;
        int pid = -1;
    };
    static std::unique_ptr<Mapper> Map(std::string const& image, std::string const& library) {
        auto mapper = std::make_unique<Mapper>(image, library);
        for (int i = 0; i < 500 && mapper->pid < 0; ++i) {
            std::ifstream maps("/proc/" + std::to_string(mapper->child.Pid()) + "/maps");
            std::string const text((std::istreambuf_iterator<char>(maps)),
                                   std::istreambuf_iterator<char>());
            if (text.find(library + "\n") != std::string::npos &&
                text.find("/sleep") != std::string::npos)
                mapper->pid = mapper->child.Pid();
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return mapper;
    }

private:
    std::string m_folder, m_library, m_loader;
};

// What one look found: the verdict and whether the file's verdict was
// found kept, judged again, or neither (another rule refused it first).
struct Look {
    std::string verdict;
    long used = 0, missed = 0;
};
Look LookAt(int pid, std::optional<uid_t> own = std::nullopt) {
    QZMappedVerdicts const before = QZMappedVerdictsForTest();
    Look look;
    look.verdict = QZForeignMappedCode(pid, own);
    QZMappedVerdicts const after = QZMappedVerdictsForTest();
    look.used = static_cast<long>(after.used - before.used);
    look.missed = static_cast<long>(after.missed - before.missed);
    return look;
}

// Whether a look at `pid` finds the file's verdict kept, within a few
// looks: a change of the mounts elsewhere on the host (other tests mount
// file systems) has the verdict judged again, and kept again, meanwhile.
bool KeptNow(int pid, std::optional<uid_t> own = std::nullopt) {
    for (int tries = 0; tries < 20; ++tries) {
        Look const look = LookAt(pid, own);
        if (look.verdict.empty() && look.used == 1 && look.missed == 0)
            return true;
    }
    return false;
}

// `place` renamed to `aside`, then `comer` renamed to `place`; true when both
// were. PutInPlace(place, comer, aside) undoes it.
bool PutInPlace(std::string const& place, std::string const& aside, std::string const& comer) {
    return ::rename(place.c_str(), aside.c_str()) == 0 &&
           ::rename(comer.c_str(), place.c_str()) == 0;
}

// Whether a look at `pid` passes and finds the verdict of the folder of the
// file watched (QZWatchMappedVerdictsForTest) kept, within a few looks, as
// KeptNow.
bool FolderKeptNow(int pid, std::optional<uid_t> own = std::nullopt) {
    for (int tries = 0; tries < 20; ++tries) {
        QZMappedVerdicts const before = QZMappedVerdictsForTest();
        bool const passed = QZForeignMappedCode(pid, own).empty();
        if (passed && QZMappedVerdictsForTest().foldersUsed > before.foldersUsed)
            return true;
    }
    return false;
}

// What a process of user `uid` (with no groups) does: true when `act`
// returned true there.
bool AsUser(uid_t uid, std::function<bool()> const& act) {
    pid_t const child = ::fork();
    if (child == 0) {
        bool const done = ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 &&
                          ::setresuid(uid, uid, uid) == 0 && act();
        ::_exit(done ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// A verdict kept for a file mapped holds while every fact it was judged on
// does: the second look finds it; then each part of what it was judged on is
// changed in turn and the next look judges the file again (a change of the
// file's change time, of the mount table, of the
// owners that pass, of the path, of the image's owner), and gives the
// verdict of the file as it is then (a file or folder others may write is
// refused, a file replaced at its path is judged as the file mapped).
TEST(QZMappedCode, AKeptVerdictHoldsOnlyWhileEveryFactItWasJudgedOnDoes) {
    NEEDS_THE_KERNELS_WALKS(true);
    QZSetMappedVerdictsSettleForTest(0);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    QZWatchMappedVerdictsForTest(fixture.Library());
    auto const mapper = KeptVerdictFixture::Map(fixture.Loader(), fixture.Library());
    ASSERT_GE(mapper->pid, 0);
    int const pid = mapper->pid;
    Look first = LookAt(pid);
    EXPECT_EQ("", first.verdict);
    EXPECT_GE(first.missed, 1);
    EXPECT_TRUE(KeptNow(pid)) << "the library's verdict, kept";

    struct Case {
        char const* what;
        std::function<void()> change;
        std::optional<uid_t> own;  // the process's own user, after the change
        char const* refusal;       // empty: passes
    };
    std::string const folder = fixture.Folder();
    std::string const library = fixture.Library();
    Case const cases[] = {
        {"the file's change time (its mode set again)", [&] { ::chmod(library.c_str(), 0644); },
         std::nullopt, ""},
        {"the mount table",
         [&] { ::mount("tmpfs", (folder + "/mounted").c_str(), "tmpfs", 0, "size=1m"); },
         std::nullopt, ""},
        {"the owners that pass (the process's own user beside them)", [] {}, 12345, ""},
        {"the file's mode", [&] { ::chmod(library.c_str(), 0666); }, std::nullopt,
         "writable by others than its owner"},
        {"the file's mode back", [&] { ::chmod(library.c_str(), 0644); }, std::nullopt, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept before the change, where it passed.
        if (LookAt(pid).verdict.empty()) {
            EXPECT_TRUE(KeptNow(pid));
        }
        c.change();
        Look const after = LookAt(pid, c.own);
        if (*c.refusal == '\0')
            EXPECT_EQ("", after.verdict);
        else
            EXPECT_NE(std::string::npos, after.verdict.find(c.refusal)) << after.verdict;
        EXPECT_EQ(0, after.used) << "a kept verdict outlived a change of " << c.what;
        EXPECT_GE(after.missed, 1);
    }
    // The folder's mode: its own verdict, given again at every look.
    ::chmod(folder.c_str(), 0777);
    Look const open = LookAt(pid);
    EXPECT_NE(std::string::npos, open.verdict.find("which others than root")) << open.verdict;
    EXPECT_EQ(0, open.used);
    ::chmod(folder.c_str(), 0755);
    // The file at the path replaced: the one mapped is no longer there.
    EXPECT_TRUE(KeptNow(pid));
    KeptVerdictFixture::Copy("/usr/lib/x86_64-linux-gnu/libm.so.6", folder + "/new.so", 0644);
    ASSERT_EQ(0, ::rename((folder + "/new.so").c_str(), library.c_str()));
    Look const replaced = LookAt(pid);
    EXPECT_EQ("", replaced.verdict);
    EXPECT_EQ(0, replaced.used);
    // Another path of the same file, and another image's owner.
    std::string const linked = folder + "/linked.so";
    ASSERT_EQ(0, ::link(library.c_str(), (folder + "/relinked.so").c_str()));
    ASSERT_EQ(0, ::rename((folder + "/relinked.so").c_str(), linked.c_str()));
    auto const atPath = KeptVerdictFixture::Map(fixture.Loader(), library);
    ASSERT_GE(atPath->pid, 0);
    EXPECT_TRUE(KeptNow(atPath->pid));
    auto const byLink = KeptVerdictFixture::Map(fixture.Loader(), linked);
    ASSERT_GE(byLink->pid, 0);
    QZWatchMappedVerdictsForTest(linked);
    Look const other = LookAt(byLink->pid);
    QZWatchMappedVerdictsForTest(library);
    EXPECT_EQ("", other.verdict);
    EXPECT_EQ(0, other.used) << "a verdict kept for another path";
    std::string const theirs = folder + "/theirs.so";
    auto const byOther = KeptVerdictFixture::Map(theirs, library);
    ASSERT_GE(byOther->pid, 0);
    Look const otherImage = LookAt(byOther->pid);
    EXPECT_EQ("", otherImage.verdict);
    EXPECT_EQ(0, otherImage.used) << "a verdict kept for another image's owner";
    QZSetMappedVerdictsSettleForTest(2);
    QZWatchMappedVerdictsForTest("");
}

// A folder's verdict kept holds only while every folder on its way is as
// it was: after a look that found it kept, a folder on the way made
// writable by all by its owner (another OS user's process), given to
// another user, replaced by one all may write (the folder below moved into
// it, so the path is the same), or the folder above them all made writable
// by all, and the next look refuses the file, finding no verdict kept.
TEST(QZMappedCode, AKeptFolderVerdictHoldsOnlyWhileEveryFolderOnTheWayIsAsItWas) {
    NEEDS_THE_KERNELS_WALKS(true);
    QZSetMappedVerdictsSettleForTest(0);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    // top (root's) / mid (the user's, who is the process's own) / inner
    // (root's) / lib.so (root's).
    constexpr uid_t kUser = 12345;
    std::string const top = fixture.Folder();
    std::string const mid = top + "/mid", inner = mid + "/inner", library = inner + "/lib.so";
    ASSERT_EQ(0, ::mkdir(mid.c_str(), 0755));
    ASSERT_EQ(0, ::chown(mid.c_str(), kUser, kUser));
    ASSERT_EQ(0, ::mkdir(inner.c_str(), 0755));
    KeptVerdictFixture::Copy(fixture.Library(), library, 0644);
    QZWatchMappedVerdictsForTest(library);
    auto const mapper = KeptVerdictFixture::Map(fixture.Loader(), library);
    ASSERT_GE(mapper->pid, 0);
    int const pid = mapper->pid;
    // What a process of the user's does, as that user.
    auto const asUser = [](std::function<bool()> const& act) { return AsUser(kUser, act); };
    std::string const old = top + "/mid.old";
    struct Case {
        char const* what;
        std::function<bool()> change, restore;
        std::string refusal;  // the folder named where the look refuses
    };
    std::string const midRefused = "may change: [" + mid + "]";
    Case const cases[] = {
        {"a folder on the way made writable by all by its owner",
         [&] { return asUser([&] { return ::chmod(mid.c_str(), 0777) == 0; }); },
         [&] { return asUser([&] { return ::chmod(mid.c_str(), 0755) == 0; }); }, midRefused},
        {"a folder on the way given to another user",
         [&] { return ::chown(mid.c_str(), 54321, 54321) == 0; },
         [&] { return ::chown(mid.c_str(), kUser, kUser) == 0; }, midRefused},
        {"a folder on the way replaced by one all may write",
         [&] {
             return ::rename(mid.c_str(), old.c_str()) == 0 && ::mkdir(mid.c_str(), 0755) == 0 &&
                    ::chmod(mid.c_str(), 0777) == 0 &&
                    ::rename((old + "/inner").c_str(), inner.c_str()) == 0;
         },
         [&] {
             return ::rename(inner.c_str(), (old + "/inner").c_str()) == 0 &&
                    ::rmdir(mid.c_str()) == 0 && ::rename(old.c_str(), mid.c_str()) == 0;
         },
         midRefused},
        {"the folder above them made writable by all",
         [&] { return ::chmod(top.c_str(), 0777) == 0; },
         [&] { return ::chmod(top.c_str(), 0755) == 0; },
         "may change: [" + top + "] is writable by other users"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(FolderKeptNow(pid, kUser)) << "the folder's verdict, kept before the change";
        ASSERT_TRUE(c.change());
        QZMappedVerdicts const before = QZMappedVerdictsForTest();
        std::string const verdict = QZForeignMappedCode(pid, kUser);
        EXPECT_NE(std::string::npos, verdict.find(c.refusal)) << verdict;
        EXPECT_EQ(before.foldersUsed, QZMappedVerdictsForTest().foldersUsed);
        ASSERT_TRUE(c.restore());
    }
    QZSetMappedVerdictsSettleForTest(2);
    QZWatchMappedVerdictsForTest("");
}

// A file changed a moment ago is judged at every look until it has been
// unchanged for two seconds: a coarse clock may stamp a later change with
// the same time.
TEST(QZMappedCode, AFileChangedAMomentAgoIsNotKept) {
    NEEDS_THE_KERNELS_WALKS(true);
    QZSetMappedVerdictsSettleForTest(2);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    QZWatchMappedVerdictsForTest(fixture.Library());
    auto const mapper = KeptVerdictFixture::Map(fixture.Loader(), fixture.Library());
    ASSERT_GE(mapper->pid, 0);
    ::chmod(fixture.Library().c_str(), 0644);
    LookAt(mapper->pid);
    EXPECT_EQ(0, LookAt(mapper->pid).used);
    QZWatchMappedVerdictsForTest("");
}

namespace {

// Whether a walk of the areas of `pid` names a file whose path ends with
// `name`, within `tries` walks 10 ms apart (a process may not have run its
// exec yet).
bool WalkNames(int pid, std::string const& name, int tries = 500) {
    for (int i = 0; i < tries; ++i) {
        if (auto const areas = QZKernelWalk::Mappings(pid))
            for (QZKernelWalk::Area const& area : *areas)
                if (area.mapping.path.size() >= name.size() &&
                    area.mapping.path.compare(area.mapping.path.size() - name.size(), name.size(),
                                              name) == 0)
                    return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A process of `argv` forked from here (its standard input a pipe that
// stays open), its pid; -1 when it cannot be forked.
pid_t Started(char const* const* argv) {
    pid_t const pid = ::fork();
    if (pid == 0) {
        int pipes[2];
        if (::pipe(pipes) == 0)
            ::dup2(pipes[0], 0);
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}

// In a pid namespace of this process's own making, as its first process:
// a walk of pid 2 while one process holds it, that process ended and
// another one given pid 2, a walk of pid 2 again (through the link the
// thread kept) and one of pid 1. 0 where each walk told the process that
// holds the pid then, else which did not.
int WalkAPidThatChangedHands() {
    char const* const sleeper[] = {"/bin/sleep", "60", nullptr};
    char const* const reader[] = {"/bin/cat", nullptr};
    pid_t const first = Started(sleeper);
    if (first != 2 || !WalkNames(first, "/sleep"))
        return 2;
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    // The next pid given is 2 again.
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    if (!(last << 1 << std::flush))
        return 3;
    pid_t const second = Started(reader);
    int const outcome = second != 2                  ? 4
                        : !WalkNames(second, "/cat") ? 5
                        : WalkNames(1, "/cat", 1)    ? 6
                                                     : 0;
    ::kill(second, SIGKILL);
    ::waitpid(second, nullptr, 0);
    return outcome;
}

}  // namespace

// The walk of the areas keeps its link to the pid it walked last (one
// iterator a walk, not a link): a walk of that pid tells the process that
// holds the pid now, not the one that held it at the walk before, and a walk
// of another pid tells that pid's process.
TEST(QZMappedCode, AWalkOfAPidTellsTheProcessThatHoldsItNow) {
    NEEDS_THE_KERNELS_WALKS(true);
    pid_t const outer = ::fork();
    ASSERT_NE(-1, outer);
    if (outer == 0) {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(10);
        pid_t const first = ::fork();
        if (first == 0)
            ::_exit(WalkAPidThatChangedHands());
        int status = 0;
        ::waitpid(first, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 11);
    }
    int status = 0;
    ASSERT_EQ(outer, ::waitpid(outer, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status))
        << "2: the first process not walked as pid 2, 3: no pid chosen, 4: the second not "
           "given pid 2, 5: the second not walked as pid 2, 6: pid 1 walked as the second, "
           "10: no pid namespace, 11: ended otherwise";
}

// A walk of the areas that takes several reads (a process of a thousand
// areas) is read to its end record, and tells every area the maps text
// shows: the read that ends the walk is the one that brings its end record.
// The next walk of the thread, of fewer areas, tells only its own.
TEST(QZMappedCode, AWalkLongerThanOneReadIsReadToItsEnd) {
    NEEDS_THE_KERNELS_WALKS(true);
    int const fd = ::open("/usr/lib/x86_64-linux-gnu/libm.so.6", O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, fd);
    // Every other page of a reserved span: areas the kernel cannot merge.
    constexpr size_t kAreas = 1000, kPage = 4096;
    char* const span = static_cast<char*>(
        ::mmap(nullptr, 2 * kAreas * kPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(span));
    for (size_t i = 0; i < kAreas; ++i)
        ASSERT_NE(MAP_FAILED,
                  ::mmap(span + 2 * i * kPage, kPage, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0));
    ::close(fd);
    std::string why;
    auto const areas = QZKernelWalk::Mappings(::getpid(), &why);
    size_t const shown = CQZGOSOProcess::GetFileMappings(::getpid()).size();
    ::munmap(span, 2 * kAreas * kPage);
    ASSERT_TRUE(areas) << why;
    EXPECT_GT(areas->size(), kAreas);
    EXPECT_EQ(shown, areas->size());
    auto const after = QZKernelWalk::Mappings(::getpid(), &why);
    std::vector<CQZGOSOProcess::FileMapping> const text =
        CQZGOSOProcess::GetFileMappings(::getpid());
    ASSERT_TRUE(after) << why;
    ASSERT_EQ(text.size(), after->size());
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_EQ(text[i].path, (*after)[i].mapping.path);
}

// What a look keeps of the folders on the way holds only while the kernel
// tells of no change that moves it: where another folder takes the place of
// one on the way, with folders of the same names below it (moved there, or
// mounted there), the folders below are looked at anew, the deepest too
// (whose own folder and parent tell of nothing), so that a change made
// afterwards in a folder below the new one is seen. The file looked at is
// mapped at top/mid/inner/deep/lib.so in the new folders (a second process
// maps the same file at the path the move gives it; the mount shows it
// there), and passes until its folder is made writable by all.
TEST(QZMappedCode, AFolderBelowOneThatAnotherTookThePlaceOfIsLookedAtAnew) {
    NEEDS_THE_KERNELS_WALKS(true);
    QZSetMappedVerdictsSettleForTest(0);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    std::string const top = fixture.Folder();
    std::string const mid = top + "/mid", other = top + "/other", old = top + "/mid.old";
    std::string const below = "/inner/deep", library = mid + below + "/lib.so";
    for (std::string const& folder : {mid, other})
        ASSERT_TRUE(std::filesystem::create_directories(folder + below));
    KeptVerdictFixture::Copy(fixture.Library(), library, 0644);
    ASSERT_EQ(0, ::link(library.c_str(), (other + below + "/lib.so").c_str()));
    auto const first = KeptVerdictFixture::Map(fixture.Loader(), library);
    auto const second = KeptVerdictFixture::Map(fixture.Loader(), other + below + "/lib.so");
    ASSERT_GE(first->pid, 0);
    ASSERT_GE(second->pid, 0);
    struct Case {
        char const* what;
        std::function<bool()> change, restore;
        int looked;  // the process whose file is at the path then
    } const cases[] = {
        {"moved there", [&] { return PutInPlace(mid, old, other); },
         [&] { return PutInPlace(mid, other, old); }, second->pid},
        {"mounted there",
         [&] { return ::mount(other.c_str(), mid.c_str(), nullptr, MS_BIND, nullptr) == 0; },
         [&] { return ::umount2(mid.c_str(), MNT_DETACH) == 0; }, first->pid},
    };
    std::string const deep = mid + below;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        QZWatchMappedVerdictsForTest(library);
        ASSERT_TRUE(FolderKeptNow(first->pid)) << "the folder's verdict, kept before the change";
        ASSERT_TRUE(c.change());
        EXPECT_TRUE(FolderKeptNow(c.looked)) << "the new folders' verdict, kept";
        ASSERT_EQ(0, ::chmod(deep.c_str(), 0777));
        std::string const verdict = QZForeignMappedCode(c.looked);
        EXPECT_NE(std::string::npos, verdict.find("may change: [" + deep + "]")) << verdict;
        ASSERT_EQ(0, ::chmod(deep.c_str(), 0755));
        ASSERT_TRUE(c.restore());
    }
    QZSetMappedVerdictsSettleForTest(2);
    QZWatchMappedVerdictsForTest("");
}

namespace {

// An access list on `path` that lets user `uid` write it beside its owner
// (the extended attribute's own layout: a version, then entries of a tag, a
// permission and an id, in the order of their tags). The kernel sets the
// mode's group bits from the list's mask.
bool LetUserWrite(std::string const& path, uint32_t uid) {
    struct Entry {
        uint16_t tag, permission;
        uint32_t id;
    };
    constexpr uint32_t kNone = 0xFFFFFFFF;
    struct {
        uint32_t version = 2;
        Entry entries[5];
    } const list{2,
                 {{0x01, 7, kNone},    // the owner: rwx
                  {0x02, 7, uid},      // the user: rwx
                  {0x04, 5, kNone},    // the group: r-x
                  {0x10, 7, kNone},    // the mask: rwx
                  {0x20, 5, kNone}}};  // others: r-x
    return ::setxattr(path.c_str(), "system.posix_acl_access", &list, sizeof list, 0) == 0;
}

}  // namespace

// What a look keeps of the folders on the way (what lstat found of them)
// is dropped at every notice the kernel gives of a change there, with what
// was kept below: a change of the attributes of a folder on the way (its
// mode, its owner, its access list; the file's own folder's mode), a folder
// on the way replaced through renames, and, where the notices overflowed the
// queue (those of a folder off the way
// filled it, the one of the change was lost), all of it. After each change
// the next look finds no folder verdict kept and gives the verdict of the
// folders as they are then. The file looked at is mapped at
// top/mid/inner/lib.so; a second process maps the same file in
// top/other/inner, writable by all, which the renames put at that path.
TEST(QZMappedCode, EveryNoticeOfAChangeOnTheWayDropsWhatWasKeptOfItsFolders) {
    NEEDS_THE_KERNELS_WALKS(true);
    long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued <= 0 || queued > (1 << 20))
        GTEST_SKIP() << "machine fact: the kernel's queue of notices holds " << queued
                     << " (read none, or too many to overflow here)";
    QZSetMappedVerdictsSettleForTest(0);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    std::string const top = fixture.Folder();
    std::string const mid = top + "/mid", inner = mid + "/inner", library = inner + "/lib.so";
    std::string const other = top + "/other", old = top + "/mid.old", noise = top + "/noise";
    for (std::string const& folder : {mid, inner, other, other + "/inner", noise}) {
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    }
    ASSERT_EQ(0, ::chmod((other + "/inner").c_str(), 0777));
    KeptVerdictFixture::Copy(fixture.Library(), library, 0644);
    ASSERT_EQ(0, ::link(library.c_str(), (other + "/inner/lib.so").c_str()));
    KeptVerdictFixture::Copy(fixture.Library(), noise + "/lib.so", 0644);
    QZWatchMappedVerdictsForTest(library);
    auto const onTheWay = KeptVerdictFixture::Map(fixture.Loader(), library);
    auto const moved = KeptVerdictFixture::Map(fixture.Loader(), other + "/inner/lib.so");
    auto const offTheWay = KeptVerdictFixture::Map(fixture.Loader(), noise + "/lib.so");
    ASSERT_GE(onTheWay->pid, 0);
    ASSERT_GE(moved->pid, 0);
    ASSERT_GE(offTheWay->pid, 0);
    // Notices of the folder off the way, more than the queue holds, then
    // the change: its notice is lost.
    auto const overflowed = [&](std::function<bool()> const& change) {
        return [&, change] {
            // Its folder kept (and watched) by a look at its process.
            QZForeignMappedCode(offTheWay->pid);
            std::string const name = noise + "/n";
            for (long i = 0; i < queued / 2 + 16; ++i)
                if (::mkdir(name.c_str(), 0755) != 0 || ::rmdir(name.c_str()) != 0)
                    return false;
            return change();
        };
    };
    // Notices of the folder off the way, more than one read of them takes
    // (a made and removed folder's two notices take 32 bytes), then the
    // change: its notice is read only by a read after the first.
    auto const pastOneRead = [&](std::function<bool()> const& change) {
        return [&, change] {
            QZForeignMappedCode(offTheWay->pid);
            std::string const name = noise + "/n";
            for (int i = 0; i < 200; ++i)
                if (::mkdir(name.c_str(), 0755) != 0 || ::rmdir(name.c_str()) != 0)
                    return false;
            return change();
        };
    };
    auto const mode = [](std::string const& path, mode_t to) {
        return [path, to] { return ::chmod(path.c_str(), to) == 0; };
    };
    struct Case {
        char const* what;
        std::function<bool()> change, restore;
        int looked;           // the process whose file is at the path then
        std::string refusal;  // the folder named where the look refuses; empty: it passes
    };
    std::string const midRefused = "may change: [" + mid + "]";
    std::string const innerRefused = "may change: [" + inner + "]";
    Case const cases[] = {
        {"the mode of a folder on the way", mode(mid, 0777), mode(mid, 0755), onTheWay->pid,
         midRefused},
        {"the owner of a folder on the way", [&] { return ::chown(mid.c_str(), 54321, 0) == 0; },
         [&] { return ::chown(mid.c_str(), 0, 0) == 0; }, onTheWay->pid, midRefused},
        {"the access list of a folder on the way", [&] { return LetUserWrite(mid, 54321); },
         [&] {
             return ::removexattr(mid.c_str(), "system.posix_acl_access") == 0 &&
                    ::chmod(mid.c_str(), 0755) == 0;
         },
         onTheWay->pid, midRefused},
        {"the mode of the file's own folder", mode(inner, 0777), mode(inner, 0755), onTheWay->pid,
         innerRefused},
        {"a folder on the way replaced through renames",
         [&] { return PutInPlace(mid, old, other); }, [&] { return PutInPlace(mid, other, old); },
         moved->pid, innerRefused},
        {"a change whose notice the queue lost", overflowed(mode(mid, 0777)), mode(mid, 0755),
         onTheWay->pid, midRefused},
        {"a change told after more notices than one read takes", pastOneRead(mode(mid, 0777)),
         mode(mid, 0755), onTheWay->pid, midRefused},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(FolderKeptNow(onTheWay->pid)) << "the folder's verdict, kept before the change";
        ASSERT_TRUE(c.change());
        QZMappedVerdicts const before = QZMappedVerdictsForTest();
        std::string const verdict = QZForeignMappedCode(c.looked);
        if (c.refusal.empty())
            EXPECT_EQ("", verdict);
        else
            EXPECT_NE(std::string::npos, verdict.find(c.refusal)) << verdict;
        EXPECT_EQ(before.foldersUsed, QZMappedVerdictsForTest().foldersUsed)
            << "a folder's verdict kept past the change";
        ASSERT_TRUE(c.restore());
    }
    QZSetMappedVerdictsSettleForTest(2);
    QZWatchMappedVerdictsForTest("");
}

// Entries beside a kept way move nothing kept: files and folders made and
// removed by a process of another OS user in the sticky folder above the
// file's folder (as /tmp is) and in the file's own sticky folder, and an
// entry made in and one removed from a folder of root's on the way, each
// followed by a look that finds the file's verdict and its folder's kept. A
// file's own entry (the file renamed aside and back) and the next folder on
// the way (renamed over by one all may write) are entries on the way: the
// look after each judges again and gives the verdict of what is there then.
TEST(QZMappedCode, EntriesBesideAKeptWayMoveNothingKept) {
    NEEDS_THE_KERNELS_WALKS(true);
    QZSetMappedVerdictsSettleForTest(0);
    QZForgetMappedVerdictsForTest();
    KeptVerdictFixture fixture;
    constexpr uid_t kOther = 54321;
    // top (root's) / shared (root's, sticky, all may write) / own (the
    // same) / lib.so, and root's folder top/mid beside the way.
    std::string const top = fixture.Folder(), shared = top + "/shared", own = shared + "/own";
    std::string const library = own + "/lib.so";
    for (std::string const& folder : {shared, own}) {
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 01777));
    }
    KeptVerdictFixture::Copy(fixture.Library(), library, 0644);
    std::string const entry = top + "/entry";
    std::ofstream(entry) << "x";
    QZWatchMappedVerdictsForTest(library);
    auto const mapper = KeptVerdictFixture::Map(fixture.Loader(), library);
    ASSERT_GE(mapper->pid, 0);
    int const pid = mapper->pid;
    auto const theirs = [&](std::string const& folder, bool asFolder) {
        return [&, folder, asFolder] {
            return AsUser(kOther, [&] {
                std::string const name = folder + "/theirs";
                if (asFolder)
                    return ::mkdir(name.c_str(), 0700) == 0 && ::rmdir(name.c_str()) == 0;
                int const fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                return fd >= 0 && ::close(fd) == 0 && ::unlink(name.c_str()) == 0;
            });
        };
    };
    struct Case {
        char const* what;
        std::function<bool()> change;
    } const beside[] = {
        {"another user's file in the folder above", theirs(shared, false)},
        {"another user's folder in the folder above", theirs(shared, true)},
        {"another user's file in the file's own folder", theirs(own, false)},
        {"another user's folder in the file's own folder", theirs(own, true)},
        {"an entry made in a folder on the way",
         [&] { return ::mkdir((top + "/made").c_str(), 0755) == 0; }},
        {"an entry removed from a folder on the way", [&] { return ::unlink(entry.c_str()) == 0; }},
    };
    for (Case const& c : beside) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(KeptNow(pid)) << "the file's verdict, kept before the change";
        // A look after the change, again where a mount elsewhere on the host
        // had everything judged again meanwhile (the change made anew each
        // time: what it made is removed first).
        bool kept = false;
        for (int tries = 0; tries < 10 && !kept; ++tries) {
            ::rmdir((top + "/made").c_str());
            std::ofstream(entry) << "x";
            ASSERT_TRUE(FolderKeptNow(pid));
            ASSERT_TRUE(c.change());
            QZMappedVerdicts const before = QZMappedVerdictsForTest();
            Look const look = LookAt(pid);
            EXPECT_EQ("", look.verdict);
            kept = look.used == 1 && look.missed == 0 &&
                   QZMappedVerdictsForTest().foldersUsed == before.foldersUsed + 1;
        }
        EXPECT_TRUE(kept) << "a verdict was judged again after " << c.what;
    }
    // The file's own entry: renamed aside and back, the kernel changes the
    // change time of the inode mapped, and the file is judged again.
    ASSERT_TRUE(KeptNow(pid));
    ASSERT_EQ(0, ::rename(library.c_str(), (library + ".aside").c_str()));
    ASSERT_EQ(0, ::rename((library + ".aside").c_str(), library.c_str()));
    Look const renamed = LookAt(pid);
    EXPECT_EQ("", renamed.verdict);
    EXPECT_EQ(0, renamed.used) << "a file's verdict kept past a rename of its own entry";
    // The file's own folder renamed over by one all may write that holds a
    // second name of the file, looked at in a process that maps it there.
    ASSERT_TRUE(FolderKeptNow(pid)) << "the folder's verdict, kept before the change";
    std::string const comer = shared + "/comer", old = shared + "/own.old";
    ASSERT_EQ(0, ::mkdir(comer.c_str(), 0755));
    ASSERT_EQ(0, ::chmod(comer.c_str(), 0777));
    ASSERT_EQ(0, ::link(library.c_str(), (comer + "/lib.so").c_str()));
    ASSERT_EQ(0, ::rename(own.c_str(), old.c_str()));
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0755));
    ASSERT_EQ(0, ::rename(comer.c_str(), own.c_str()));
    auto const there = KeptVerdictFixture::Map(fixture.Loader(), library);
    ASSERT_GE(there->pid, 0);
    QZMappedVerdicts const before = QZMappedVerdictsForTest();
    std::string const verdict = QZForeignMappedCode(there->pid);
    EXPECT_NE(std::string::npos, verdict.find("may change: [" + own + "]")) << verdict;
    EXPECT_EQ(before.foldersUsed, QZMappedVerdictsForTest().foldersUsed)
        << "a folder's verdict kept past the change";
    QZSetMappedVerdictsSettleForTest(2);
    QZWatchMappedVerdictsForTest("");
}

// A file is judged once, at its first executable mapping wherever its areas
// lie: one mapped again executable after another file's area, with its
// first area not executable, is named as mapped executable, not as an ELF
// object mapped only for reading (what the first area alone would tell).
// Here an ELF copy that another user owns, in a folder of root's, and a
// library of root's between its areas, all in this process.
TEST(QZMappedCode, EachFileIsJudgedAtItsFirstExecutableAreaWhereverItLies) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file to another user";
    std::string pattern = "/var/tmp/keyward-areas-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
    std::string const folder = pattern;
    struct Removed {
        std::string folder;
        ~Removed() { std::filesystem::remove_all(folder); }
    } const removed{folder};
    ::chmod(folder.c_str(), 0755);
    std::string const theirs = folder + "/theirs.so";
    std::filesystem::copy_file("/usr/lib/x86_64-linux-gnu/libm.so.6", theirs);
    ASSERT_EQ(0, ::chown(theirs.c_str(), 12345, 12345));
    int const foreign = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    int const rootOwn = ::open("/usr/lib/x86_64-linux-gnu/libm.so.6", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(foreign, 0);
    ASSERT_GE(rootOwn, 0);
    long const page = ::sysconf(_SC_PAGESIZE);
    struct Area {
        int fd;
        int protection;
    };
    struct Case {
        char const* what;
        Area areas[3];
    } const cases[] = {
        {"executable last",
         {{foreign, PROT_READ}, {rootOwn, PROT_READ}, {foreign, PROT_READ | PROT_EXEC}}},
        {"executable first",
         {{foreign, PROT_READ | PROT_EXEC}, {rootOwn, PROT_READ}, {foreign, PROT_READ}}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Three pages in a row, each a file's area: the two areas of the
        // file are not beside each other, so that none merges.
        char* const at = static_cast<char*>(
            ::mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(MAP_FAILED, at);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(MAP_FAILED, ::mmap(at + i * page, page, c.areas[i].protection,
                                         MAP_PRIVATE | MAP_FIXED, c.areas[i].fd, 0));
        std::string const verdict = QZForeignMappedCode(::getpid());
        ::munmap(at, 3 * page);
        EXPECT_EQ(0u, verdict.find("maps [" + theirs + "] executable, ")) << verdict;
    }
    ::close(foreign);
    ::close(rootOwn);
    EXPECT_EQ("", QZForeignMappedCode(::getpid()));
}
