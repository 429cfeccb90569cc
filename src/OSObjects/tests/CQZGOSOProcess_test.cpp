// Process inspection of real child processes: executable, owner, parent
// (also under a hostile command name), lock holder, process groups and
// sessions.

#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/tests/OSOChildProcess.h"
#include "OSObjects/tests/OSOFaultInjection.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using P = CQZGOSOProcess;

using osotest::Child;
using osotest::CopyClosedOnExec;
using osotest::Exec;
using osotest::RealPath;

// A Child's exec closes its pipe before the kernel has laid out the new
// program's environment: waits until the kernel shows `entry` in it.
void WaitUntilTheEnvironmentHolds(pid_t pid, std::string const& entry) {
    std::string const environ = "/proc/" + std::to_string(pid) + "/environ";
    for (int i = 0; i < 500; ++i) {
        std::ifstream shown(environ);
        std::string const text((std::istreambuf_iterator<char>(shown)),
                               std::istreambuf_iterator<char>());
        if (text.find(entry) != std::string::npos)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string OwnName() {
    passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "";
}

// Sets its command name, says it is ready and waits to be killed.
Child NamedChild(char const* name) {
    return Child([name](int ready) {
        ::prctl(PR_SET_NAME, name, 0, 0, 0);
        (void)::write(ready, "r", 1);
        ::pause();
    });
}

// Takes a write lock on the lock file `path` as a client does, says it is
// ready and waits to be killed.
// A process that holds a write lock on the file at `path`, made when it is
// missing and taken as it is otherwise (the clients' own lock files are
// made new, never taken: an existing file stands for a planted one here).
// Its body, in the process that is to hold the lock (`ready` the pipe to
// its waiter).
void HoldLock(std::string const& path, int ready) {
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0)
        (void)::fcntl(fd, F_SETLK, &lock);
    (void)::write(ready, "r", 1);
    ::pause();
}

Child LockHolder(std::string const& path) {
    return Child([path](int ready) { HoldLock(path, ready); });
}

// The state and the parent that a process's stat line gives, read after the
// command name's closing parenthesis; a state of 0 and a parent of -1 when
// the line cannot be read.
struct StatFields {
    char state = 0;
    int parent = -1;
};
StatFields StatLine(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    size_t const close = line.rfind(')');
    StatFields fields;
    if (close == std::string::npos ||
        std::sscanf(line.c_str() + close + 1, " %c %d", &fields.state, &fields.parent) != 2)
        return StatFields{};
    return fields;
}

}  // namespace

// Where the pidfd's information gives the parent and where it cannot (a
// process that has ended and is not yet waited for, a thread's id), the
// parent is the stat line's.
TEST(CQZGOSOProcessTest, TheParentIsTheStatLinesWhereverItIsRead) {
    pid_t const ended = OSOSpawn([] { return 0; });
    for (int tries = 0; tries < 500 && StatLine(ended).state != 'Z'; ++tries)
        ::usleep(2000);
    std::atomic<pid_t> thread{-1};
    std::atomic<bool> done{false};
    std::thread other([&] {
        thread = static_cast<pid_t>(::gettid());
        while (!done)
            ::usleep(1000);
    });
    while (thread < 0 || StatLine(thread).parent < 0)
        ::usleep(1000);
    Child running([](int) { Exec({"/bin/sleep", "10"}); });
    struct Case {
        char const* what;
        int pid;
    } const cases[] = {
        {"a running child", running.Pid()}, {"a child that has ended", ended},
        {"a thread's id", thread},          {"this process", ::getpid()},
        {"the first process", 1},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(StatLine(c.pid).parent, P::GetProcessParentPid(c.pid)) << c.what;
        // The same through the pidfd a pin holds (an ended process is not
        // pinned).
        if (c.pid != ended) {
            EXPECT_EQ(StatLine(c.pid).parent, CQZGOSOProcessPin(c.pid).ParentPid()) << c.what;
        }
    }
    done = true;
    other.join();
    OSOWaitExit(ended);
}

TEST(CQZGOSOProcessTest, ExecutableOwnerAndParentOfARealChild) {
    Child child([](int) { Exec({"/bin/sleep", "10"}); });
    EXPECT_EQ(RealPath("/bin/sleep"), P::GetProcessFilename(child.Pid()).Cstr());
    EXPECT_EQ(OwnName(), P::GetProcessOwnerName(child.Pid()).Cstr());
    EXPECT_EQ(::getpid(), P::GetProcessParentPid(child.Pid()));
    EXPECT_EQ(0, P::GetProcessParentPid(1));
}

// The kernel makes /proc/<pid>/stat (and every /proc/<pid> file) root's
// once a process makes itself non-dumpable, so the owner of those files is
// not the owner of the process. The OS user is the one uid of a process
// whose real, effective, saved and file-system uids agree; a process whose
// uids differ (a set-uid program run by another user) has none, and the
// refusal names its real and its effective uid.
TEST(CQZGOSOProcessTest, OwnerOfAProcessIsItsOneUid) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nullptr, nobody);
    std::string const nobodyName = nobody->pw_name;
    struct Case {
        char const* what;
        uid_t real, effective, saved, fileSystem;
        char const* name;  // as the process names itself
    } cases[] = {
        {"one user", 65534, 65534, 65534, 65534, "plain"},
        {"name imitating a status line", 65534, 65534, 65534, 65534, "x\nUid:\t0\t0\t0\t0"},
        {"set-uid root run by another user", 65534, 0, 0, 0, "setuid-like"},
        {"real and effective differ", 1, 65534, 65534, 65534, "setuid-other"},
        {"only the saved uid differs", 65534, 65534, 0, 65534, "saved"},
        {"only the file-system uid differs", 65534, 65534, 0, 0, "fsuid"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Child child([&](int ready) {
            ::prctl(PR_SET_NAME, c.name, 0, 0, 0);
            if (::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(c.real, c.effective, c.saved) != 0)
                ::_exit(3);
            ::setfsuid(c.fileSystem);
            if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != c.fileSystem ||
                ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
                ::_exit(3);
            (void)::write(ready, "r", 1);
            ::pause();
        });
        struct stat status {};
        ASSERT_EQ(0, ::stat(("/proc/" + std::to_string(child.Pid()) + "/stat").c_str(), &status));
        EXPECT_EQ(0u, status.st_uid) << "the trap this test is about";
        P::Uids const uids = P::GetProcessUids(child.Pid());
        EXPECT_EQ(c.real, uids.real);
        EXPECT_EQ(c.effective, uids.effective);
        EXPECT_EQ(c.saved, uids.saved);
        EXPECT_EQ(c.fileSystem, uids.fileSystem);
        // The pinned process's uids as its pidfd tells them: the same four.
        P::Uids const pinned = CQZGOSOProcessPin(child.Pid()).Uids();
        EXPECT_EQ(c.real, pinned.real);
        EXPECT_EQ(c.effective, pinned.effective);
        EXPECT_EQ(c.saved, pinned.saved);
        EXPECT_EQ(c.fileSystem, pinned.fileSystem);
        bool const one = c.real == c.effective && c.real == c.saved && c.real == c.fileSystem;
        EXPECT_EQ(one, uids.One());
        if (one) {
            EXPECT_EQ(c.real, P::GetProcessUid(child.Pid()));
            EXPECT_EQ(nobodyName, P::GetProcessOwnerName(child.Pid()).Cstr());
            continue;
        }
        auto refused =
            OSOThrown<CommonUtilsFailedToFindOSUser>([&] { P::GetProcessOwnerName(child.Pid()); });
        EXPECT_EQ("QZSCU084E", refused.GetMessageCode());
        std::string const named =
            "real uid " + std::to_string(c.real) + ", effective uid " + std::to_string(c.effective);
        EXPECT_NE(std::string::npos, refused.GetMessage().find(named)) << refused.GetMessage();
        EXPECT_THROW(P::GetProcessUid(child.Pid()), CommonUtilsFailedToFindOSUser);
    }
}

// What the confirmation of a caller reads: its tracer, the variables it was
// started with, the close-on-exec flag of a descriptor, and its pin (pidfd
// and start time), which tells once it has ended.
TEST(CQZGOSOProcessTest, TracerEnvironmentDescriptorFlagsAndPin) {
    int pair[2];
    ASSERT_EQ(0, ::pipe(pair));
    ASSERT_EQ(0, ::fcntl(pair[1], F_SETFD, FD_CLOEXEC));
    Child plain([](int) {
        char const* env[] = {"LD_PRELOAD=/one.so", "X=1",       "LD_PRELOAD=/two.so /three.so",
                             "LD_PRELOADX=no",     "LD_AUDIT=", nullptr};
        char const* argv[] = {"/bin/sleep", "10", nullptr};
        ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
    });
    WaitUntilTheEnvironmentHolds(plain.Pid(), "LD_AUDIT=");
    EXPECT_EQ(0, P::GetTracerPid(plain.Pid()));
    EXPECT_EQ((std::vector<std::string>{"/one.so", "/two.so /three.so"}),
              P::GetEnvironmentValues(plain.Pid(), "LD_PRELOAD"));
    EXPECT_EQ((std::vector<std::string>{""}), P::GetEnvironmentValues(plain.Pid(), "LD_AUDIT"));
    EXPECT_TRUE(P::GetEnvironmentValues(plain.Pid(), "HOME").empty());
    // Several names from one read, each with its own list, in the order asked.
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{{""}, {}, {"/one.so", "/two.so /three.so"}, {"no"}}),
        P::GetEnvironmentValues(plain.Pid(), {"LD_AUDIT", "HOME", "LD_PRELOAD", "LD_PRELOADX"}));

    EXPECT_EQ(0, P::GetDescriptorFlags(::getpid(), pair[0]) & O_CLOEXEC);
    EXPECT_EQ(O_CLOEXEC, P::GetDescriptorFlags(::getpid(), pair[1]) & O_CLOEXEC);
    EXPECT_EQ(-1, P::GetDescriptorFlags(::getpid(), 100000));
    ::close(pair[0]);
    ::close(pair[1]);

    // A child that the test traces.
    Child traced([](int ready) {
        (void)::write(ready, "r", 1);
        ::pause();
    });
    ASSERT_EQ(0, ::ptrace(PTRACE_SEIZE, traced.Pid(), nullptr, nullptr));
    EXPECT_EQ(::getpid(), P::GetTracerPid(traced.Pid()));
    ::ptrace(PTRACE_DETACH, traced.Pid(), nullptr, nullptr);

    pid_t const gone = OSOSpawn([] {
        ::pause();
        return 0;
    });
    CQZGOSOProcessPin pin(gone);
    EXPECT_EQ(gone, pin.Pid());
    EXPECT_TRUE(pin.Same());
    CQZGOSOProcessPin moved(std::move(pin));
    EXPECT_TRUE(moved.Same());
    EXPECT_EQ(P::GetProcessStartTime(gone), P::GetProcessStartTime(gone));
    ::kill(gone, SIGKILL);
    // Ended, not yet reaped: the pid still opens a pidfd, which pins
    // nothing. A pin made for a later Same() is made and answers false.
    siginfo_t ended{};
    ASSERT_EQ(0, ::waitid(P_PID, static_cast<id_t>(gone), &ended, WEXITED | WNOWAIT));
    EXPECT_THROW(CQZGOSOProcessPin{gone}, CommonUtilsFailedToFindPid);
    EXPECT_FALSE(CQZGOSOProcessPin(gone, CQZGOSOProcessPin::SameAskedLater::Yes).Same());
    OSOWaitExit(gone);
    EXPECT_FALSE(moved.Same());
    EXPECT_THROW(CQZGOSOProcessPin{gone}, CommonUtilsFailedToFindPid);
    EXPECT_THROW(P::GetTracerPid(gone), CommonUtilsFailedToFindPid);
    EXPECT_THROW(P::GetEnvironmentValues(gone, "PATH"), CommonUtilsFailedToFindPid);
}

// /proc texts longer than one read are read whole: a status file whose
// "Groups:" line runs past the first read gives every group, and an
// environment of several pages gives the variable at its end.
TEST(CQZGOSOProcessTest, TextsLongerThanOneReadAreReadWhole) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a process a thousand groups";
    std::vector<gid_t> groups;
    for (gid_t gid = 1000000; groups.size() < 1000; ++gid)
        groups.push_back(gid);
    Child grouped([&](int ready) {
        if (::setgroups(groups.size(), groups.data()) != 0)
            ::_exit(1);
        (void)::write(ready, "r", 1);
        ::pause();
    });
    std::ifstream status("/proc/" + std::to_string(grouped.Pid()) + "/status");
    std::string const text((std::istreambuf_iterator<char>(status)),
                           std::istreambuf_iterator<char>());
    ASSERT_GT(text.size(), 4096u);
    std::vector<unsigned int> const expected(groups.begin(), groups.end());
    EXPECT_EQ(expected, P::GetProcessGids(grouped.Pid()).supplementary);

    std::string const padding = "PAD=" + std::string(3 * 4096, 'x');
    Child padded([&](int) {
        char const* const env[] = {padding.c_str(), "LAST=found", nullptr};
        char const* const argv[] = {"/bin/sleep", "10", nullptr};
        ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(env));
    });
    WaitUntilTheEnvironmentHolds(padded.Pid(), "LAST=found");
    EXPECT_EQ((std::vector<std::string>{"found"}), P::GetEnvironmentValues(padded.Pid(), "LAST"));
}

// A pinned process that has ended is no longer the pin's, also while it
// is a zombie that still holds its pid (not reaped yet) and the start time
// at the pid is still the one pinned; a zombie cannot be pinned.
TEST(CQZGOSOProcessTest, APinSeesItsProcessEndBeforeItIsReaped) {
    pid_t const child = OSOSpawn([] {
        ::pause();
        return 0;
    });
    CQZGOSOProcessPin pin(child);
    EXPECT_TRUE(pin.Same());
    ::kill(child, SIGKILL);
    siginfo_t info{};
    // Waits for the end without reaping: the pid stays the zombie's.
    ASSERT_EQ(0, ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT));
    EXPECT_FALSE(pin.Same());
    // Nor can the zombie be pinned anew.
    EXPECT_THROW(CQZGOSOProcessPin{child}, CommonUtilsFailedToFindPid);
    OSOWaitExit(child);
    EXPECT_FALSE(pin.Same());
}

// A file that only root can have put or changed where it is: root's, in
// folders of root's that no group or other user may write, links resolved.
TEST(CQZGOSOProcessTest, RootTrustedFiles) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of root's";
    OSOTempDir dir;  // under a folder that every user may write
    std::string const inTemp = dir.File("lib.so");
    std::ofstream(inTemp) << "x";
    EXPECT_FALSE(P::IsRootTrustedFile(inTemp));
    EXPECT_TRUE(P::IsRootTrustedFile("/etc/passwd"));
    EXPECT_TRUE(P::IsRootTrustedFile("/etc/./../etc//passwd"));
    // The C library by the name the loader gave it (through root's links,
    // such as /lib on a merged /usr).
    Dl_info libc{};
    ASSERT_NE(0, ::dladdr(reinterpret_cast<void*>(&std::printf), &libc));
    EXPECT_TRUE(P::IsRootTrustedFile(libc.dli_fname)) << libc.dli_fname;
    // A link to a file of root's, but in a folder that others may write:
    // they could have pointed it elsewhere when the file was opened.
    std::string const link = dir.File("passwd-link");
    ASSERT_EQ(0, ::symlink("/etc/passwd", link.c_str()));
    EXPECT_FALSE(P::IsRootTrustedFile(link));
    std::string const relative = dir.File("relative-link");
    ASSERT_EQ(0, ::symlink("../../etc/passwd", relative.c_str()));
    EXPECT_FALSE(P::IsRootTrustedFile(relative));
    EXPECT_FALSE(P::IsRootTrustedFile("etc/passwd"));
    EXPECT_FALSE(P::IsRootTrustedFile("/etc"));
    EXPECT_FALSE(P::IsRootTrustedFile("/nonexistent/lib.so"));
    EXPECT_FALSE(P::IsRootTrustedFile(""));
}
TEST(CQZGOSOProcessTest, CommandNameCannotChooseTheReportedParent) {
    for (char const* name : {") S 1", "a b", "x) R 1 2 3", "((", ")"}) {
        Child child = NamedChild(name);
        EXPECT_EQ(::getpid(), P::GetProcessParentPid(child.Pid())) << name;
    }
}

// A stat line of `name` in `state` whose end of code (field 27) is
// `codeEnd`, its other fields as a running process shows them.
std::string StatLine(std::string const& name, char const* state, char const* codeEnd) {
    std::string line = "4242 (" + name + ") " + state;
    for (int field = 4; field <= 52; ++field)
        line += " " + (field == 27 ? std::string(codeEnd) : std::to_string(field * 1000 + 7));
    return line + "\n";
}

TEST(CQZGOSOProcessTest, AProgramIsInPlaceOnceItsCodeIsSetUpAndNoTracerHoldsIt) {
    using Start = P::ProgramStart;
    Child child([](int) { Exec({"/bin/sleep", "10"}); });
    // The exec closes the Child's pipe before the kernel has set up the new
    // program's code: until then the start reads as being set up.
    for (int i = 0; i < 500 && P::GetProgramStart(child.Pid()) == Start::BeingSetUp; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Start::SetUp, P::GetProgramStart(child.Pid()));
    EXPECT_EQ(Start::SetUp, P::GetProgramStart(::getpid()));
    struct Case {
        std::string text;
        std::optional<Start> start;
    } const cases[] = {
        {StatLine("bash", "S", "94826612345"), Start::SetUp},
        // Stopped by a signal: only ever after the exec has told of itself.
        {StatLine("bash", "T", "94826612345"), Start::SetUp},
        // Between an exec's new memory and its new program's code.
        {StatLine("passwd", "R", "0"), Start::BeingSetUp},
        // A tracing stop, where an exec may wait before it tells of itself.
        {StatLine("passwd", "t", "94826612345"), Start::HeldByTracer},
        // A reader that may not see the end of code.
        {StatLine("passwd", "S", "1"), Start::SetUp},
        // A command name that looks like fields cannot shift them.
        {StatLine(") S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 9", "D", "0"),
         Start::BeingSetUp},
        {StatLine("a) t (b", "S", "5"), Start::SetUp},
        {StatLine("x", "S", "0x10"), std::nullopt},
        {StatLine("x", "tt", "5"), std::nullopt},
        {"4242 (bash) S 1 2 3\n", std::nullopt},
        {"4242 bash S 1 2 3", std::nullopt},
        {"", std::nullopt},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.start, P::GetProgramStart(c.text)) << c.text;
}

TEST(CQZGOSOProcessTest, VanishedProcessIsReported) {
    pid_t gone = OSOSpawn([] { return 0; });
    OSOWaitExit(gone);
    auto owner = OSOThrown<CommonUtilsFailedToFindOSUser>([&] { P::GetProcessOwnerName(gone); });
    EXPECT_EQ("QZSCU084E", owner.GetMessageCode());
    EXPECT_NE(std::string::npos, owner.GetMessage().find("The psinfo file couldn't be opened."));
    EXPECT_EQ(-1, owner.GetCodeEx());
    EXPECT_EQ("CQZGOSOProcess", owner.GetClassName());
    EXPECT_THROW(P::GetProcessParentPid(gone), CommonUtilsFailedToFindPid);
    auto exe = OSOThrown<CommonUtilsFailedToFindExePath>([&] { P::GetProcessFilename(gone); });
    EXPECT_EQ("QZSCU087E", exe.GetMessageCode());
}

TEST(CQZGOSOProcessTest, DeletedExecutableIsNotReported) {
    OSOTempDir dir;
    std::string copy = dir.File("sleeper");
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/sleep"), copy));
    ::chmod(copy.c_str(), 0755);
    Child child([&](int) { Exec({copy.c_str(), "10"}); });
    ::unlink(copy.c_str());
    EXPECT_THROW(P::GetProcessFilename(child.Pid()), CommonUtilsFailedToFindExePath);
}

// An image started through a linked folder and a "." is named by its own
// path. Once deleted it is not named, even when another file now stands at
// that path (the kernel names the running image "<path> (deleted)").
TEST(CQZGOSOProcessTest, ExecutableIsNamedByItsRealPath) {
    OSOTempDir dir;
    std::filesystem::create_directory(dir.File("real"));
    std::string const image = dir.File("real/sleeper");
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/sleep"), image));
    ::chmod(image.c_str(), 0755);
    ASSERT_EQ(0, ::symlink(dir.File("real").c_str(), dir.File("link").c_str()));
    std::string const started = dir.File("link/./sleeper");
    Child child([&](int) { Exec({started.c_str(), "10"}); });
    EXPECT_EQ(RealPath(image.c_str()), P::GetProcessFilename(child.Pid()).Cstr());
    ::unlink(image.c_str());
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/sleep"), image));
    EXPECT_THROW(P::GetProcessFilename(child.Pid()), CommonUtilsFailedToFindExePath);
}

// A process of its own mount namespace is served where its image lies at
// the same path here, and refused where that path leads to another file
// (a bind mount over it in that namespace).
TEST(CQZGOSOProcessTest, ThePathOfAnImageCountsOnlyForTheFileFoundAtItHere) {
    OSOTempDir dir;
    std::string const sleeper = dir.File("sleeper");
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/sleep"), sleeper));
    ::chmod(sleeper.c_str(), 0755);
    std::string const other = dir.File("other");
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/sleep"), other));
    ::chmod(other.c_str(), 0755);
    for (bool const bound : {false, true}) {
        SCOPED_TRACE(bound ? "bind mount over the path" : "own namespace");
        Child child([&](int ready) {
            int const flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
            if (::unshare(flags) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                (bound &&
                 ::mount(other.c_str(), sleeper.c_str(), nullptr, MS_BIND, nullptr) != 0)) {
                (void)::write(ready, "n", 1);
                ::_exit(1);
            }
            Exec({sleeper.c_str(), "10"});
        });
        std::string exe;
        for (int i = 0; i < 300 && exe.find("sleep") == std::string::npos; ++i) {
            char target[PATH_MAX] = {};
            (void)!::readlink(("/proc/" + std::to_string(child.Pid()) + "/exe").c_str(), target,
                              sizeof target - 1);
            exe = target;
            ::usleep(10000);
        }
        ASSERT_EQ(sleeper, exe) << "no mount namespace of its own could be made here";
        if (!bound) {
            EXPECT_EQ(sleeper, P::GetProcessFilename(child.Pid()).Cstr());
            continue;
        }
        auto e =
            OSOThrown<CommonUtilsFailedToFindExePath>([&] { P::GetProcessFilename(child.Pid()); });
        EXPECT_EQ("QZSCU087E", e.GetMessageCode());
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("The file at the executable path (" + sleeper +
                                      ") is not the image the process runs"))
            << e.GetMessage();
    }
}

TEST(CQZGOSOProcessTest, LockFileHolderIsFoundThroughItsWriteLock) {
    OSOTempDir dir;
    std::string path = dir.File("client.lock");
    Child holder = LockHolder(path);
    EXPECT_EQ(holder.Pid(), P::GetProcessPid(MuscleString(path.c_str())));
}

// A lock file names its holder only when it belongs to one of the
// holder's uids: another user's file left writable may be locked by anyone.
TEST(CQZGOSOProcessTest, LockFileOfAnotherUserNamesNoHolder) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a file of another user";
    OSOTempDir dir;
    std::string const path = dir.File("client.lock");
    std::ofstream(path) << "";
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    ASSERT_EQ(0, ::chown(path.c_str(), 65534, 65534));
    {
        Child holder = LockHolder(path);  // root's process on nobody's file
        auto e = OSOThrown<CommonUtilsFailedToFindExePath>(
            [&] { P::GetProcessPid(MuscleString(path.c_str())); });
        EXPECT_NE(std::string::npos, e.GetMessage().find("does not belong to its lock holder"))
            << e.GetMessage();
    }
    ASSERT_EQ(0, ::chown(path.c_str(), 0, 0));
    Child holder = LockHolder(path);
    EXPECT_EQ(holder.Pid(), P::GetProcessPid(MuscleString(path.c_str())));
}

// The holder's uids that own the file: the effective one (seen at once),
// or only the real and saved ones (the holder changed its effective uid
// after it took the lock), also once the holder is no longer dumpable (its
// /proc files are then root's); a holder none of whose uids owns the file
// names no holder, also a holder that is not dumpable of a file of root's
// (whose /proc folder is root's as the file is). Told by the holder's pidfd
// (the holder pinned, its pin handed out), and where the kernel tells no
// pidfd's credentials by its /proc folder and status file: the same
// verdicts.
TEST(CQZGOSOProcessTest, ALockHolderIsTheFilesOwnerThroughAnyOfItsUids) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to change a holder's uids";
    OSOTempDir dir;
    std::string const path = dir.File("client.lock");
    std::ofstream(path) << "";
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    struct Case {
        char const* what;
        uid_t owner;  // of the file
        uid_t real, effective, saved;
        bool dumpable;
        bool holds;
    } const cases[] = {
        {"effective uid the owner's", 12345, 0, 12345, 0, true, true},
        {"effective uid the owner's, not dumpable", 12345, 0, 12345, 0, false, true},
        {"real and saved uids the owner's", 12345, 12345, 23456, 12345, true, true},
        {"real and saved uids the owner's, not dumpable", 12345, 12345, 23456, 12345, false, true},
        {"no uid the owner's", 12345, 23456, 23456, 23456, true, false},
        {"no uid the owner's (root), not dumpable", 0, 23456, 23456, 23456, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, ::chown(path.c_str(), c.owner, c.owner));
        Child holder([&](int ready) {
            int const fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0 ||
                ::setresuid(c.real, c.effective, c.saved) != 0)
                ::_exit(1);
            ::prctl(PR_SET_DUMPABLE, c.dumpable ? 1 : 0);
            (void)::write(ready, "r", 1);
            ::pause();
        });
        for (bool const refused : {false, true}) {
            SCOPED_TRACE(refused ? "no pidfd's credentials told" : "the pidfd's credentials");
            OSOFault::PidfdInfoRefused(refused);
            std::optional<CQZGOSOProcessPin> pin;
            if (c.holds) {
                EXPECT_EQ(holder.Pid(),
                          P::GetProcessPid(MuscleString(path.c_str()), c.owner, &pin));
                ASSERT_TRUE(pin.has_value());
                EXPECT_EQ(holder.Pid(), pin->Pid());
                EXPECT_TRUE(pin->Same());
            } else {
                auto e = OSOThrown<CommonUtilsFailedToFindExePath>(
                    [&] { P::GetProcessPid(MuscleString(path.c_str()), c.owner, &pin); });
                EXPECT_NE(std::string::npos,
                          e.GetMessage().find("does not belong to its lock holder"))
                    << e.GetMessage();
                EXPECT_FALSE(pin.has_value());
            }
            OSOFault::Clear();
        }
    }
}

// A lock holder whose pid a pin made already pins is pinned by that pin
// (lent, on its pidfd), whose pidfd stays open when the lent pin ends; a
// pin of another pid lends nothing.
TEST(CQZGOSOProcessTest, ALockHolderPinnedAlreadyIsLentThatPin) {
    OSOTempDir dir;
    std::string const path = dir.File("client.lock");
    std::ofstream(path) << "";
    Child holder([&](int ready) {
        int const fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0)
            ::_exit(1);
        (void)::write(ready, "r", 1);
        ::pause();
    });
    CQZGOSOProcessPin const owner(holder.Pid());
    CQZGOSOProcessPin const other(::getpid());
    for (CQZGOSOProcessPin const* lent : {&owner, &other}) {
        bool const same = lent == &owner;
        SCOPED_TRACE(same ? "a pin of the holder" : "a pin of another process");
        std::optional<CQZGOSOProcessPin> pin;
        EXPECT_EQ(holder.Pid(), P::GetProcessPid(MuscleString(path.c_str()), -1, &pin, lent));
        ASSERT_TRUE(pin.has_value());
        EXPECT_EQ(same, pin->LentBy(*lent));
        EXPECT_EQ(same, pin->Pidfd() == lent->Pidfd());
        EXPECT_TRUE(pin->Same());
        pin.reset();
        if (lent->HasPidfd()) {
            EXPECT_NE(-1, ::fcntl(lent->Pidfd(), F_GETFD));
        }
        EXPECT_TRUE(owner.Same());
    }
}

// The pin of a lock holder keeps the parent the kernel told with its uids
// (where it told them): the parent of that moment, which a read of the
// parent afterwards does not take for its own. Here the holder's parent
// ends after the look, and the holder goes to this process (a child
// subreaper for the test): the told parent stays the one that ended, the
// parent read anew is this process. Without the pidfd's information no
// parent is told.
TEST(CQZGOSOProcessTest, ALockHoldersPinKeepsTheParentToldWithItsUids) {
    OSOTempDir dir;
    std::string const path = dir.File("client.lock");
    std::ofstream(path) << "";
    ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
    for (bool const refused : {false, true}) {
        SCOPED_TRACE(refused ? "no pidfd's information" : "the pidfd's information");
        // The middle process forks the holder, which locks the file and
        // tells the test it is ready.
        Child middle([&](int ready) {
            if (::fork() == 0)
                HoldLock(path, ready);
            ::pause();
        });
        OSOFault::PidfdInfoRefused(refused);
        std::optional<CQZGOSOProcessPin> pin;
        int const holder = P::GetProcessPid(MuscleString(path.c_str()), -1, &pin);
        OSOFault::Clear();
        ASSERT_GT(holder, 0);
        ASSERT_TRUE(pin.has_value());
        int const told = refused ? -1 : middle.Pid();
        EXPECT_EQ(told, pin->ToldParentPid());
        ::kill(middle.Pid(), SIGKILL);
        ::waitpid(middle.Pid(), nullptr, 0);
        EXPECT_EQ(told, pin->ToldParentPid());
        EXPECT_EQ(::getpid(), pin->ParentPid());
        ::kill(holder, SIGKILL);
        ::waitpid(holder, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(CQZGOSOProcessTest, LockFileWithoutWriteLockIsRefused) {
    OSOTempDir dir;
    std::string path = dir.File("plain.lock");
    std::ofstream(path) << "";
    auto e = OSOThrown<CommonUtilsFailedToFindExePath>(
        [&] { P::GetProcessPid(MuscleString(path.c_str())); });
    EXPECT_EQ("QZSCU086E", e.GetMessageCode());
    EXPECT_NE(std::string::npos,
              e.GetMessage().find("The lock details couldn't be retrieved. (File: " + path + ")"));

    Child reader([&](int ready) {
        int fd = ::open(path.c_str(), O_RDONLY);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &lock);
        (void)::write(ready, "r", 1);
        ::pause();
    });
    EXPECT_THROW(P::GetProcessPid(MuscleString(path.c_str())), CommonUtilsFailedToFindExePath);

    auto missing = OSOThrown<CommonUtilsFailedToFindExePath>(
        [&] { P::GetProcessPid(MuscleString(dir.File("missing").c_str())); });
    EXPECT_NE(std::string::npos, missing.GetMessage().find("couldn't be opened"));
}

// What a client names as its lock file is only ever inspected: a FIFO in
// its place must not block the caller, a link must not lead to another
// process's lock, and nothing but a regular file is taken.
TEST(CQZGOSOProcessTest, LockFileThatIsNoRegularFileIsRefusedAtOnce) {
    OSOTempDir dir;
    std::string const held = dir.File("held.lock");
    Child holder = LockHolder(held);
    ASSERT_EQ(holder.Pid(), P::GetProcessPid(MuscleString(held.c_str())));
    ASSERT_EQ(0, ::mkfifo(dir.File("fifo").c_str(), 0600));
    ASSERT_EQ(0, ::symlink(held.c_str(), dir.File("link").c_str()));
    ASSERT_EQ(0, ::mkdir(dir.File("folder").c_str(), 0700));
    for (char const* name : {"fifo", "link", "folder"}) {
        std::string const path = dir.File(name);
        // In a child with an alarm: a call that blocks ends the child
        // instead of the test run.
        pid_t child = OSOSpawn([&] {
            ::alarm(5);
            try {
                P::GetProcessPid(MuscleString(path.c_str()));
            } catch (CommonUtilsFailedToFindExePath const& e) {
                return e.GetMessageCode() == "QZSCU086E" &&
                               e.GetMessage().find(path) != std::string::npos
                           ? 0
                           : 2;
            }
            return 1;
        });
        EXPECT_EQ(0, OSOWaitExit(child)) << name;
    }
}

TEST(CQZGOSOProcessTest, ProcessGroupsAndSessions) {
    Child alone([](int ready) {
        ::setsid();
        (void)::write(ready, "r", 1);
        ::pause();
    });
    EXPECT_EQ(alone.Pid(), P::GetSID(alone.Pid()));
    EXPECT_EQ(alone.Pid(), P::GetPGID(alone.Pid()));
    EXPECT_TRUE(P::IsOnlyPGInSession(alone.Pid()));

    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    Child leader([&](int ready) {
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setpgid(0, 0);  // a second group in the same session
            ::pause();
            ::_exit(0);
        }
        ::setpgid(grandchild, grandchild);  // settled before the parent looks
        (void)::write(report[1], &grandchild, sizeof grandchild);
        (void)::write(ready, "r", 1);
        ::pause();
    });
    pid_t grandchild = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof grandchild),
              ::read(report[0], &grandchild, sizeof grandchild));
    ::close(report[0]);
    ::close(report[1]);
    ASSERT_GT(grandchild, 1);
    EXPECT_FALSE(P::IsOnlyPGInSession(leader.Pid()));
    EXPECT_EQ(0, P::SendSignalToPG(leader.Pid(), SIGKILL));  // the leader's own group
    int status = 0;
    EXPECT_EQ(leader.Pid(), ::waitpid(leader.Pid(), &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status));
    ::kill(grandchild, SIGKILL);  // its own group was not signalled
}

TEST(CQZGOSOProcessTest, FileInode) {
    struct stat status {};
    ASSERT_EQ(0, ::stat("/etc/passwd", &status));
    EXPECT_EQ(static_cast<uint64_t>(status.st_ino), P::GetFileInode(MuscleString("/etc/passwd")));
    auto e = OSOThrown<UnixCommonUtilsFailedToReadAOut>(
        [] { P::GetFileInode(MuscleString("/nonexistent/file")); });
    EXPECT_EQ("QZSCU091E", e.GetMessageCode());
}

// Files mapped by this process as the cases say, and what the list of its
// file mappings shows of each: the path as the kernel shows it (with its
// blanks, " (deleted)" once removed), whether it is executable now, the
// file's inode; and what the file behind each mapping is, as map_files
// leads to it (also once removed): examined, an ELF object by its first
// bytes or not.
TEST(CQZGOSOProcessTest, FileMappingsNameEachFileAsTheKernelShowsIt) {
    OSOTempDir dir;
    std::string const elf = std::string(
        "\x7F"
        "ELF",
        4);
    struct Case {
        char const* name;
        int prot;
        bool removed;
        std::string head;  // the file's first bytes
    } const cases[] = {
        {"plain.so", PROT_READ | PROT_EXEC, false, elf},
        {"with  two blanks.so", PROT_READ | PROT_EXEC, false, elf},
        {"removed.so", PROT_READ | PROT_EXEC, true, elf},
        {"data only", PROT_READ, false, "data"},
        {"an object not executable now", PROT_READ, false, elf},
        {"a removed object not executable now", PROT_NONE, true, elf},
        {"a head shorter than an ELF object's", PROT_READ, false, std::string("\x7F", 1)},
    };
    struct Mapped {
        void* at;
        size_t size;
        std::string shown;
        ino_t inode;
    };
    std::vector<Mapped> mapped;
    long const page = ::sysconf(_SC_PAGESIZE);
    for (Case const& c : cases) {
        std::string const path = dir.File(c.name);
        std::ofstream(path) << c.head << std::string(c.head.size() > 1 ? page : 0, 'x');
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        struct stat status {};
        ASSERT_EQ(0, ::fstat(fd, &status));
        void* const at = ::mmap(nullptr, static_cast<size_t>(page), c.prot, MAP_PRIVATE, fd, 0);
        ::close(fd);
        ASSERT_NE(MAP_FAILED, at) << path;
        if (c.removed) {
            ASSERT_EQ(0, ::unlink(path.c_str()));
        }
        mapped.push_back(
            {at, static_cast<size_t>(page), path + (c.removed ? " (deleted)" : ""), status.st_ino});
    }
    std::vector<P::FileMapping> const listed = P::GetFileMappings(::getpid());
    for (size_t i = 0; i < mapped.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto const found = std::find_if(listed.begin(), listed.end(), [&](auto const& mapping) {
            return mapping.start == reinterpret_cast<uintptr_t>(mapped[i].at);
        });
        ASSERT_NE(listed.end(), found);
        EXPECT_EQ(mapped[i].shown, found->path);
        EXPECT_EQ((cases[i].prot & PROT_EXEC) != 0, found->executable);
        EXPECT_EQ(static_cast<uint64_t>(mapped[i].inode), found->inode);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mapped[i].at) + mapped[i].size, found->end);
        P::MappedFile const file = P::ExamineMappedFile(::getpid(), *found, true);
        EXPECT_TRUE(file.examined);
        EXPECT_EQ(mapped[i].inode, file.status.st_ino);
        EXPECT_EQ(cases[i].head == elf, file.elf);
        EXPECT_FALSE(P::ExamineMappedFile(::getpid(), *found, false).elf);
    }
    // A mapping replaced since its line was read is not the file the line
    // names; a device is examined without being opened, and is no object.
    int const zero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(zero, 0);
    ASSERT_NE(MAP_FAILED,
              ::mmap(mapped[0].at, mapped[0].size, PROT_READ, MAP_PRIVATE | MAP_FIXED, zero, 0));
    ::close(zero);
    auto const before = std::find_if(listed.begin(), listed.end(), [&](auto const& mapping) {
        return mapping.start == reinterpret_cast<uintptr_t>(mapped[0].at);
    });
    EXPECT_FALSE(P::ExamineMappedFile(::getpid(), *before, true).examined);
    std::vector<P::FileMapping> const now = P::GetFileMappings(::getpid());
    auto const device = std::find_if(now.begin(), now.end(), [&](auto const& mapping) {
        return mapping.start == reinterpret_cast<uintptr_t>(mapped[0].at);
    });
    ASSERT_NE(now.end(), device);
    EXPECT_EQ("/dev/zero", device->path);
    P::MappedFile const file = P::ExamineMappedFile(::getpid(), *device, true);
    EXPECT_TRUE(file.examined);
    EXPECT_TRUE(S_ISCHR(file.status.st_mode));
    EXPECT_FALSE(file.elf);
    for (Mapped const& m : mapped)
        ::munmap(m.at, m.size);
}
