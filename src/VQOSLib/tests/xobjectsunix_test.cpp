// Object model: names, reference counts, object files and the start-up
// removal of an earlier object tree.
#include "VQOSLib/xobjectsunix.h"
#include "VQOSLib/xsyncunix.h"
#include "VQOSLib/xthreadsunix.h"

#include "xobjectstestroot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

class XObjectsUnixTest : public ::testing::Test {
protected:
    void SetUp() override { XObjectsTestRoot(); }

    static bool exists(const std::string& path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }
    // The folder the layer gives a named event.
    static std::string eventFolder(const std::string& name) {
        return std::string(Get_UXOBJECT_OBJECTS_PATH()) + "Events/2-" + name + "/";
    }
};

TEST_F(XObjectsUnixTest, PathsAreBuiltFromRootUserAndProcess) {
    std::string upper = XObjectsTestRoot() + "MorvaneEx_" + std::to_string(getuid()) + "_" +
                        std::to_string(getpid());
    EXPECT_EQ(Get_UXOBJECT_UPPER_PATH(), upper);
    EXPECT_EQ(Get_UXOBJECT_OBJECTS_PATH(), upper + "/Objects/");
    EXPECT_EQ(Get_UXNAMESPACE_LOCK_FILENAME(), upper + "/~NameSpace");
    EXPECT_EQ(Get_UXNAMESPACE_SHARED_FILENAME(), upper + "/NameSpace");
}

TEST_F(XObjectsUnixTest, TypeNamesAndFolders) {
    struct Case {
        uint32_t type;
        const char* name;
        const char* folder;
    } cases[] = {
        {1, "EVENT", "Events"},
        {2, "MUTEX", "Mutexes"},
        {3, "CRITICALSECTION", "CSections"},
        {4, "THREAD", "Threads"},
        {5, "SEMPAHORE", "Semaphores"},
        {6, "PIPE", "Pipes"},
        {7, "USECOUNTEVENT", "UCEvents"},
        {8, "UNKNOWN", "Others"},
        {0, "UNKNOWN", "Others"},
        {9, "UNKNOWN", "Others"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(uxObjectTypeToString(c.type), c.name) << c.type;
        EXPECT_STREQ(uxGetObjectsPathFromType(c.type), c.folder) << c.type;
    }
}

TEST_F(XObjectsUnixTest, SameNameTwiceSharesOneObject) {
    XHANDLE first = nullptr;
    XHANDLE second = nullptr;
    int existed = -1;
    ASSERT_EQ(uxCreateObject(&first, UX_OBJECT_EVENT, "shared-one", &existed), 0);
    uxReleaseLock(static_cast<UXHandle*>(first)->data);
    EXPECT_EQ(existed, 0);
    ASSERT_EQ(uxCreateObject(&second, UX_OBJECT_EVENT, "shared-one", &existed), 0);
    uxReleaseLock(static_cast<UXHandle*>(second)->data);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(static_cast<UXHandle*>(first)->state, static_cast<UXHandle*>(second)->state);
    EXPECT_EQ(static_cast<UXHandle*>(first)->state->refCount, 2);
    EXPECT_STREQ(uxGetObjectName(first), "2-shared-one");

    // Closing one keeps the object: a change through the other is seen by a new opener.
    EXPECT_TRUE(XCloseObject(first));
    EXPECT_TRUE(XSetEvent(second));
    XHANDLE third = XCreateEvent(nullptr, true, false, "shared-one");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(XWaitForSingleObject(third, 0), 0u);
    EXPECT_TRUE(XCloseObject(third));
    EXPECT_TRUE(XCloseObject(second));
}

TEST_F(XObjectsUnixTest, NamesCompareWithoutCase) {
    XHANDLE a = XCreateEvent(nullptr, true, false, "CaseName");
    XHANDLE b = XCreateEvent(nullptr, true, false, "casename");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<UXHandle*>(a)->state, static_cast<UXHandle*>(b)->state);
    // The same name for another type is another object.
    XHANDLE m = XCreateMutex(nullptr, false, "CaseName");
    ASSERT_NE(m, nullptr);
    EXPECT_NE(static_cast<UXHandle*>(m)->state, static_cast<UXHandle*>(a)->state);
    XCloseObject(m);
    XCloseObject(b);
    XCloseObject(a);
}

// An unnamed object is its creator's alone: it takes the first free entry of
// the name table and no later creation joins it, not even a named one whose
// name spells the unnamed object's label.
TEST_F(XObjectsUnixTest, UnnamedObjectsAreNeverJoined) {
    XHANDLE handles[3] = {};
    for (XHANDLE& h : handles) {
        int existed = -1;
        ASSERT_EQ(uxCreateObject(&h, UX_OBJECT_CRITICALSECTION, nullptr, &existed), 0);
        uxReleaseLock(static_cast<UXHandle*>(h)->data);
        EXPECT_EQ(existed, 0);
    }
    auto entry = [](XHANDLE h) { return static_cast<UXHandle*>(h)->state; };
    EXPECT_NE(entry(handles[0]), entry(handles[1]));
    EXPECT_NE(entry(handles[1]), entry(handles[2]));

    // The freed entry in the middle is the next one taken.
    UXNameSpaceEntry* const middle = entry(handles[1]);
    EXPECT_TRUE(XCloseObject(handles[1]));
    ASSERT_EQ(uxCreateObject(&handles[1], UX_OBJECT_CRITICALSECTION, nullptr, nullptr), 0);
    uxReleaseLock(static_cast<UXHandle*>(handles[1])->data);
    EXPECT_EQ(entry(handles[1]), middle);

    // "6-<pid>-<address>": a named critical section given "<pid>-<address>"
    // would carry the same text in the table.
    std::string const label = uxGetObjectName(handles[0]);
    ASSERT_EQ(label.rfind("6-", 0), 0u) << label;
    XHANDLE named = nullptr;
    int existed = -1;
    ASSERT_EQ(uxCreateObject(&named, UX_OBJECT_CRITICALSECTION, label.c_str() + 2, &existed), 0);
    uxReleaseLock(static_cast<UXHandle*>(named)->data);
    EXPECT_EQ(existed, 0);
    EXPECT_NE(entry(named), entry(handles[0]));
    EXPECT_EQ(entry(handles[0])->refCount, 1);
    // A second opener of that name does join the named one.
    XHANDLE again = nullptr;
    ASSERT_EQ(uxCreateObject(&again, UX_OBJECT_CRITICALSECTION, label.c_str() + 2, &existed), 0);
    uxReleaseLock(static_cast<UXHandle*>(again)->data);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(entry(again), entry(named));

    EXPECT_TRUE(XCloseObject(again));
    EXPECT_TRUE(XCloseObject(named));
    for (XHANDLE h : handles)
        EXPECT_TRUE(XCloseObject(h));
}

TEST_F(XObjectsUnixTest, NameRules) {
    struct Case {
        std::string name;
        int expected;
    } cases[] = {
        {std::string(255, 'n'), 0},
        {std::string(256, 'n'), EINVAL},
        {"", EINVAL},
        {"a/b", EINVAL},  // would lead the object's files out of its folder
        {"../escape", EINVAL},
        {"plain-name", 0},
    };
    for (const Case& c : cases) {
        XHANDLE h = nullptr;
        int r = uxCreateObject(&h, UX_OBJECT_EVENT, c.name.c_str(), nullptr);
        EXPECT_EQ(r, c.expected) << c.name;
        if (r == 0) {
            uxReleaseLock(static_cast<UXHandle*>(h)->data);
            XCloseObject(h);
        } else {
            EXPECT_EQ(h, nullptr);
        }
    }
    XHANDLE h = nullptr;
    EXPECT_EQ(uxCreateObject(nullptr, UX_OBJECT_EVENT, "x", nullptr), EINVAL);
    EXPECT_EQ(uxCreateObject(&h, 0, "x", nullptr), EINVAL);
    EXPECT_EQ(uxCreateObject(&h, 9, nullptr, nullptr), EINVAL);
}

TEST_F(XObjectsUnixTest, NamedObjectFilesLiveAsLongAsTheObject) {
    XHANDLE h = XCreateEvent(nullptr, false, false, "with-files");
    ASSERT_NE(h, nullptr);
    std::string folder = eventFolder("with-files");
    struct stat st;
    ASSERT_EQ(lstat((folder + "SyncPipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(exists(folder + "~Lock"));
    XHANDLE dup = nullptr;
    ASSERT_TRUE(XDuplicateObject(h, &dup));
    EXPECT_EQ(dup, h);
    EXPECT_TRUE(XCloseObject(h));
    EXPECT_TRUE(exists(folder)) << "a duplicate still holds the object";
    EXPECT_TRUE(XCloseObject(dup));
    EXPECT_FALSE(exists(folder + "SyncPipe"));
    EXPECT_FALSE(exists(folder + "~Lock"));
    EXPECT_FALSE(exists(folder));
}

TEST_F(XObjectsUnixTest, BadHandlesAreRefused) {
    UXHandle fake{};
    EXPECT_FALSE(uxVerifyObject(nullptr));
    EXPECT_FALSE(uxVerifyObject(&fake));
    fake.magic = UX_HANDLE_MAGIC;
    fake.size = sizeof(UXHandle);
    fake.type = 99;
    EXPECT_FALSE(uxVerifyObject(&fake));
    EXPECT_FALSE(XCloseObject(&fake));
    EXPECT_FALSE(XSetEvent(&fake));
    XHANDLE mutex = XCreateMutex(nullptr, false, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_FALSE(XSetEvent(mutex)) << "a handle of another type";
    EXPECT_TRUE(uxVerifyObjectType(mutex, UX_OBJECT_MUTEX));
    XCloseObject(mutex);
}

TEST_F(XObjectsUnixTest, OwnerRecords) {
    UXProcessData owner;
    uxInitProcessData(&owner);
    EXPECT_TRUE(uxIsProcessDataCurrentProcess(&owner));
    uxInitProcessDataEx(&owner, getpid());
    EXPECT_FALSE(uxIsProcessDataCurrentProcess(&owner)) << "thread 0 is not the caller";
}

TEST_F(XObjectsUnixTest, RemoveFilesPatternNeverFollowsLinks) {
    char work[] = "/tmp/vqoslib-pattern-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::string dir = work;
    std::string victim = dir + "/victim";
    ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
    ASSERT_EQ(close(open((victim + "/keep.log").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::string area = dir + "/area";
    ASSERT_EQ(mkdir(area.c_str(), 0700), 0);
    ASSERT_EQ(close(open((area + "/a.LOG").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(close(open((area + "/b.txt").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    ASSERT_EQ(mkdir((area + "/sub.log").c_str(), 0700), 0);
    ASSERT_EQ(symlink(victim.c_str(), (area + "/link.log").c_str()), 0);

    EXPECT_EQ(uxRemoveFilesPattern(area.c_str(), "*.log", 0), 0);
    EXPECT_FALSE(exists(area + "/a.LOG")) << "patterns compare without case";
    EXPECT_TRUE(exists(area + "/b.txt"));
    EXPECT_TRUE(exists(area + "/sub.log")) << "folders only when recursive";
    EXPECT_FALSE(exists(area + "/link.log"));
    EXPECT_TRUE(exists(victim + "/keep.log"));
    EXPECT_EQ(uxRemoveFilesPattern(area.c_str(), "*.log", 1), 0);
    EXPECT_FALSE(exists(area + "/sub.log"));

    // A folder given as a link: the link goes, what it points at stays.
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/tree").c_str()), 0);
    EXPECT_EQ(uxRemovePath((dir + "/tree").c_str()), 0);
    EXPECT_TRUE(exists(victim + "/keep.log"));
    EXPECT_EQ(uxRemovePath(dir.c_str()), 0);
    EXPECT_FALSE(exists(dir));
    EXPECT_EQ(uxRemovePath(""), EINVAL);
    EXPECT_EQ(uxCreatePath(""), EINVAL);
    EXPECT_EQ(uxCreatePath(std::string(261, 'p').c_str()), EINVAL);
}

// Runs `body` in a child that starts its own name space under `root`; the
// child's exit code is returned.
template <typename Body>
int inFreshChild(const std::string& root, Body body) {
    pid_t pid = fork();
    if (pid == 0) {
        XTermGlobalNameSpace();  // the copy inherited from the test process
        XVQOSLibProperties properties{};
        snprintf(properties.rootPath, sizeof properties.rootPath, "%s", root.c_str());
        XInitVQOSLib(XINIT_NO_SIGNAL_HANDLING | XINIT_NO_TIME_BASE, nullptr, &properties);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

std::string upperFor(const std::string& root) {
    return root + "MorvaneEx_" + std::to_string(getuid()) + "_" + std::to_string(getpid());
}

TEST_F(XObjectsUnixTest, StartRemovesEarlierTreeWithoutFollowingLinks) {
    char work[] = "/tmp/vqoslib-start-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::string root = std::string(work) + "/";
    std::string victim = root + "victim";
    ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
    ASSERT_EQ(close(open((victim + "/precious").c_str(), O_CREAT | O_WRONLY, 0600)), 0);

    // The earlier tree of "this" process holds a link into the victim folder,
    // and a second case where the upper folder itself is a link.
    int code = inFreshChild(root, [&] {
        std::string upper = upperFor(root);
        if (mkdir(upper.c_str(), 0700) != 0)
            return 10;
        if (symlink(victim.c_str(), (upper + "/Objects").c_str()) != 0)
            return 11;
        XHANDLE h = XCreateEvent(nullptr, false, false, "after-restart");
        if (h == nullptr)
            return 12;
        XCloseObject(h);
        XCleanupVQOSLib();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(exists(victim + "/precious"));

    code = inFreshChild(root, [&] {
        std::string upper = upperFor(root);
        if (symlink(victim.c_str(), upper.c_str()) != 0)
            return 10;
        XHANDLE h = XCreateEvent(nullptr, false, false, "after-link");
        if (h == nullptr)
            return 12;
        struct stat st;
        if (lstat(upper.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return 13;
        XCloseObject(h);
        XCleanupVQOSLib();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(exists(victim + "/precious"));
    EXPECT_EQ(uxRemovePath(work), 0);
}

// A killed process never removes its tree: the next start under the same
// root removes the trees of ended processes of its user (their life lock is
// free), and leaves a live process's tree, a tree without a life lock, a
// tree of another uid's name and a link alone (nothing is followed).
TEST_F(XObjectsUnixTest, StartRemovesTheTreesOfEndedProcessesOnly) {
    char work[] = "/tmp/vqoslib-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::string root = std::string(work) + "/";
    // A child that starts its name space, tells its tree and waits for a
    // signal.
    auto startHolder = [&](std::string& upper) {
        int ready[2];
        if (pipe(ready) != 0)
            return pid_t(-1);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            XTermGlobalNameSpace();
            XVQOSLibProperties properties{};
            snprintf(properties.rootPath, sizeof properties.rootPath, "%s", root.c_str());
            XInitVQOSLib(XINIT_NO_SIGNAL_HANDLING | XINIT_NO_TIME_BASE, nullptr, &properties);
            if (XCreateEvent(nullptr, false, false, "holder") == nullptr)
                _exit(10);
            std::string const path = Get_UXOBJECT_UPPER_PATH();
            (void)!write(ready[1], path.c_str(), path.size());
            close(ready[1]);
            for (;;)
                pause();
        }
        close(ready[1]);
        char buffer[UX_MAX_PATH + 1] = {};
        ssize_t const n = read(ready[0], buffer, UX_MAX_PATH);
        close(ready[0]);
        upper.assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        return pid;
    };
    std::string killedTree;
    std::string liveTree;
    pid_t const killed = startHolder(killedTree);
    pid_t const live = startHolder(liveTree);
    ASSERT_GT(killed, 0);
    ASSERT_GT(live, 0);
    ASSERT_TRUE(exists(killedTree + "/~Alive")) << killedTree;
    kill(killed, SIGKILL);
    waitpid(killed, nullptr, 0);
    ASSERT_TRUE(exists(killedTree + "/Objects"));

    std::string const uid = std::to_string(getuid());
    std::string const unlocked = root + "MorvaneEx_" + uid + "_999999";
    ASSERT_EQ(mkdir(unlocked.c_str(), 0700), 0);
    ASSERT_EQ(close(open((unlocked + "/NameSpace").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::string const foreign = root + "MorvaneEx_" + std::to_string(getuid() + 1) + "_5";
    std::string const victim = root + "victim";
    for (std::string const& folder : {foreign, victim}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(close(open((folder + "/~Alive").c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    }
    std::string const link = root + "MorvaneEx_" + uid + "_999998";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);

    EXPECT_EQ(inFreshChild(root,
                           [] {
                               XHANDLE h = XCreateEvent(nullptr, false, false, "sweeper");
                               if (h == nullptr)
                                   return 12;
                               XCloseObject(h);
                               XCleanupVQOSLib();
                               return 0;
                           }),
              0);
    EXPECT_FALSE(exists(killedTree)) << "the ended process's tree is removed";
    EXPECT_TRUE(exists(liveTree + "/~Alive")) << "a live process's tree stays";
    EXPECT_TRUE(exists(unlocked + "/NameSpace"));
    EXPECT_TRUE(exists(foreign + "/~Alive"));
    EXPECT_TRUE(exists(link));
    EXPECT_TRUE(exists(victim + "/~Alive"));

    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);
    EXPECT_EQ(uxRemovePath(work), 0);
}

// Objects that outlive the layer's end: made before XCleanupVQOSLib and used
// or released after it (a seal's critical section, a per-thread object, a
// layer thread still running). Every handle of the ended name space is
// refused, also once a new name space runs, and nothing crashes; the new
// name space serves its own objects, a name of the old one included.
TEST_F(XObjectsUnixTest, ObjectsThatOutliveTheEndAreRefused) {
    char work[] = "/tmp/vqoslib-end-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::string root = std::string(work) + "/";
    static std::atomic<int> g_release{0};
    int code = inFreshChild(root, [] {
        XCRITICAL_SECTION section;
        if (XCreateCriticalSection(&section) == nullptr)
            return 10;
        XEnterCriticalSection(&section);
        XHANDLE named = XCreateEvent(nullptr, true, false, "outlives");
        XHANDLE mutex = XCreateMutex(nullptr, false, nullptr);
        XHANDLE duplicate = nullptr;
        if (named == nullptr || mutex == nullptr || !XDuplicateObject(named, &duplicate))
            return 11;
        // A layer thread that ends after the end.
        XHANDLE thread = XCreateThread(
            nullptr,
            [](void*) -> void* {
                while (g_release.load() == 0)
                    sched_yield();
                return nullptr;
            },
            nullptr, false, nullptr);
        if (thread == nullptr)
            return 12;
        pthread_t const system = static_cast<UXHandle*>(thread)->data->thread;

        XCleanupVQOSLib();

        struct Step {
            const char* what;
            bool refused;
        };
        errno = 0;
        XLeaveCriticalSection(&section);
        XEnterCriticalSection(&section);
        XHANDLE again = nullptr;
        Step const steps[] = {
            {"set", !XSetEvent(named) && errno == EINVAL},
            {"wait", XWaitForSingleObject(named, 0) == XWAIT_FAILED},
            {"release", !XReleaseMutex(mutex)},
            {"duplicate", !XDuplicateObject(mutex, &again) && again == nullptr},
            {"name", uxGetObjectName(named) == nullptr},
        };
        int failed = 0;
        for (const Step& step : steps)
            if (!step.refused) {
                fprintf(stderr, "not refused after the end: %s\n", step.what);
                ++failed;
            }
        // Releasing works: the records and data go (the sanitizer sees no
        // leak), the files of the ended tree are not touched.
        XDeleteCriticalSection(&section);
        if (!XCloseObject(mutex) || !XCloseObject(named))
            ++failed;
        g_release.store(1);
        pthread_join(system, nullptr);
        if (!XCloseObject(thread))
            ++failed;
        if (failed != 0)
            return 20 + failed;

        // A new name space: its own objects work, the old handle (its
        // second use, `duplicate`) stays refused until it is released.
        XHANDLE fresh = XCreateEvent(nullptr, true, false, "outlives");
        if (fresh == nullptr || fresh == duplicate)
            return 13;
        if (!XSetEvent(fresh) || XWaitForSingleObject(fresh, 0) != 0)
            return 14;
        if (XSetEvent(duplicate) || !XCloseObject(duplicate))
            return 15;
        // The old object's release left the new one's files in place.
        if (!XSetEvent(fresh) || XWaitForSingleObject(fresh, 0) != 0 || !XCloseObject(fresh))
            return 16;
        XCleanupVQOSLib();
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(uxRemovePath(work), 0);
}

TEST_F(XObjectsUnixTest, StartRefusesAnEarlierTreeOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    char work[] = "/tmp/vqoslib-foreign-XXXXXX";
    ASSERT_NE(mkdtemp(work), nullptr);
    std::string root = std::string(work) + "/";
    int code = inFreshChild(root, [&] {
        std::string upper = upperFor(root);
        if (mkdir(upper.c_str(), 0700) != 0)
            return 10;
        if (close(open((upper + "/theirs").c_str(), O_CREAT | O_WRONLY, 0600)) != 0)
            return 11;
        if (chown(upper.c_str(), 65534, 65534) != 0)
            return 12;
        XHANDLE h = nullptr;
        int r = uxCreateObject(&h, UX_OBJECT_EVENT, "refused", nullptr);
        if (r != EPERM || h != nullptr)
            return 13;
        struct stat st;
        if (lstat((upper + "/theirs").c_str(), &st) != 0)
            return 14;  // left alone
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(uxRemovePath(work), 0);
}

TEST_F(XObjectsUnixTest, TooLongRootIsRefused) {
    std::string root = "/tmp/" + std::string(250, 'r') + "/";
    int code = inFreshChild(root, [&] {
        XHANDLE h = nullptr;
        return uxCreateObject(&h, UX_OBJECT_EVENT, nullptr, nullptr) == ENAMETOOLONG && h == nullptr
                   ? 0
                   : 1;
    });
    EXPECT_EQ(code, 0);
}

// Entries of a /proc/self folder (threads or descriptors).
int countEntries(const char* folder) {
    int count = 0;
    if (DIR* dir = opendir(folder)) {
        while (struct dirent* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// A thread that ends when `go` turns 1, on the CPU it is given.
struct EndingThread {
    int cpu = 0;
    std::atomic<int> go{0};
};

void* endingBody(void* argument) {
    auto* ending = static_cast<EndingThread*>(argument);
    pinTo(ending->cpu);
    ending->go.wait(0);
    return nullptr;
}

// Closing the last handle of a thread while the thread ends: the handle
// record and the ending thread each hold the thread's object data, and the
// one that lets go last frees it. A closer that still used the data (its
// lock) after letting go is caught here by AddressSanitizer. To meet in that
// gap, the ending thread and the closer share one CPU with the closer at idle
// priority, so the ending thread runs the moment the closer wakes it, and a
// third thread keeps the name-space lock busy so that both wait there.
TEST_F(XObjectsUnixTest, ClosingThreadsWhileTheyEndFreesEachObjectOnce) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpus[2] = {-1, -1};
    for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &allowed))
            cpus[n++] = c;
    const int shared = cpus[0];
    const int other = cpus[1] >= 0 ? cpus[1] : cpus[0];
    XCloseObject(XCreateEvent(nullptr, true, false, nullptr));  // the name space's own files
    const int threadsBefore = countEntries("/proc/self/task");
    const int descriptorsBefore = countEntries("/proc/self/fd");

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        pinTo(other);
        while (!stop.load()) {
            XHANDLE event = XCreateEvent(nullptr, true, false, nullptr);
            XCloseObject(event);
        }
    });
    // The rounds end early on a machine so loaded that the idle-priority
    // closer is seldom run (each round then takes up to seconds): the gap is
    // met in the first rounds as often as in the last, and the test's
    // verdicts need no number of rounds. The rounds run are recorded.
    constexpr int kRounds = 2000;
    constexpr auto kRoundsTime = std::chrono::seconds(150);
    // Handed to the closer after the last round: no more to close.
    int doneMark = 0;
    XHANDLE const done = &doneMark;
    std::atomic<XHANDLE> toClose{nullptr};
    std::atomic<int> closed{0};
    std::atomic<int> closeFailures{0};
    std::thread closer([&] {
        pinTo(shared);
        struct sched_param idle {};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);  // best effort
        for (;;) {
            toClose.wait(nullptr);
            XHANDLE const handle = toClose.exchange(nullptr);
            if (handle == done)
                break;
            if (!XCloseObject(handle))
                ++closeFailures;
            ++closed;
            closed.notify_one();
        }
    });
    EndingThread ending;
    ending.cpu = shared;
    auto const roundsEnd = std::chrono::steady_clock::now() + kRoundsTime;
    for (int i = 0; i < kRounds && std::chrono::steady_clock::now() < roundsEnd; ++i) {
        ending.go = 0;
        XHANDLE thread = XCreateThread(nullptr, endingBody, &ending, false, nullptr);
        ASSERT_NE(thread, nullptr) << "round " << i;
        toClose = thread;
        toClose.notify_one();
        ending.go = 1;
        ending.go.notify_all();
        for (int seen = closed.load(); seen == i; seen = closed.load())
            closed.wait(seen);
    }
    RecordProperty("rounds", closed.load());
    toClose = done;
    toClose.notify_one();
    closer.join();
    stop = true;
    churn.join();
    EXPECT_EQ(closeFailures.load(), 0);

    // Every thread ends (joined or detached) and every object's descriptors
    // are closed: no hold is lost and none kept.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (countEntries("/proc/self/task") <= threadsBefore &&
            countEntries("/proc/self/fd") <= descriptorsBefore)
            break;
        usleep(10000);
    }
    EXPECT_EQ(countEntries("/proc/self/task"), threadsBefore);
    EXPECT_EQ(countEntries("/proc/self/fd"), descriptorsBefore);
}

}  // namespace
