// Code inside the caller that is not its own, judged by what it maps and
// not by its environment (which the caller may rewrite): a second OS user
// loads a library of its own into a process that asks the daemon (by
// dlopen, through LD_LIBRARY_PATH, preloaded with the variable then
// hidden, into an application it may run but not read, also one that then
// takes the execute permission from its own code), a library it then
// removes, one of root's that it names as if removed, a provider module
// that OPENSSL_CONF names, an object it maps only for reading, and code in
// a memory file, or into a process to which a clean one of its own that
// connected hands the connection. Beside them the genuine callers that must still be
// served: libraries of root's, also one removed after it was loaded (as an
// upgrade does under a running program) and one named as if removed, a
// program that maps its user's data files, and a program whose
// OPENSSL_CONF the client library's own cryptography cannot use.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::Shell;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr char kSeeded[] = "S3cr3t";
// A user with an entry in the user database, whom an OS-user requirement
// can name.

// A python program of the client library's, through ctypes (its arguments:
// the native module it loads first, the client library, how it ends, the
// request's attributes).
std::string const kAskPy =
    std::string(KEYWARD_SOURCE_DIR) + "/src/Qorlin/CQorlin/tests/qorlin_ask.py";

// The path of the library `name` ("/libasan.so") that this test program
// maps, followed by a blank; empty when it maps none.
std::string MappedHere(char const* name) {
    std::string const maps = SystemTempFolder::Read("/proc/self/maps");
    size_t const at = maps.find(name);
    if (at == std::string::npos)
        return std::string();
    size_t const start = maps.rfind(' ', at) + 1;
    return maps.substr(start, maps.find('\n', at) - start) + " ";
}

// The sanitizer's runtime this build's programs need loaded first (empty
// without one), followed by a blank: a program its user may not read is
// started without access to its own environment's options, so the runtime
// must come first for it to start at all.
std::string SanitizerRuntimeFirst() {
    return MappedHere("/libasan.so");
}

// The same for a program that loads the client library itself (python by
// ctypes), with the C++ library beside the runtime: the runtime catches the
// library's exceptions only when the C++ library was there at its start.
std::string SanitizerRuntimesForALoader() {
    std::string const runtime = SanitizerRuntimeFirst();
    return runtime.empty() ? runtime : runtime + MappedHere("/libstdc++.so");
}

// The stage: A (the C client) with the genuine library beside it, a copy of
// A that the attacker may run but not read (Axo), the hostile client, a
// library of root's (root.so, and "named.so (deleted)"), and the
// attacker's own folder "mine" with its libraries (spy.so, gone.so,
// hidden.so, vanish.so, provider.so, lib/libqorlin.so) and data file
// (data), one of root's it may remove (rootgone.so) and one of root's that
// stands there named as if removed ("fake.so (deleted)", as a user shows a
// file of root's in a folder of its own where hard links to it are allowed,
// or through a file system of its own); beside them a data file of the
// attacker's in /dev/shm. The road knows A by path (AppPathA) and by hash
// (AppHashA), Axo (AppXo) and the hostile client (AppHostile) by path.
class AttackCode : public ::testing::Test {
protected:
    void SetUp() override {
        std::string const client =
            std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
        std::string const library = std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so";
        m_a = m_stage.Copy(client, "A");
        m_xo = m_stage.Copy(client, "Axo", 0711);
        m_stage.Copy(library, "libqorlin.so");
        m_hostile = m_stage.Copy(HostileProgram(), "keyward_hostile");
        m_root = m_stage.Copy(Bin("spy.so"), "root.so", 0644);
        m_stage.Copy(Bin("spy.so"), "named.so (deleted)", 0644);
        std::filesystem::create_directories(m_stage.File("mine/lib"));
        m_stage.Folder("locks", 01777);
        Mine("mine");
        Mine("mine/lib");
        Mine(m_stage.Copy(Bin("spy.so"), "mine/spy.so"));
        Mine(m_stage.Copy(Bin("spy.so"), "mine/gone.so"));
        Mine(m_stage.Copy(Bin("spy_hidden.so"), "mine/hidden.so"));
        Mine(m_stage.Copy(Bin("spy_vanish.so"), "mine/vanish.so"));
        Mine(m_stage.Write("mine/data", std::string(4096, 'd')));
        m_stage.Copy(Bin("spy.so"), "mine/fake.so (deleted)", 0644);
        m_shm = "/dev/shm/keyward-attack-" + std::to_string(::getpid());
        std::ofstream(m_shm, std::ios::binary) << std::string(4096, 's');
        Mine(m_shm);
        Mine(m_stage.Copy(Bin("provider_module.so"), "mine/provider.so"));
        Mine(m_stage.Copy(library, "mine/lib/libqorlin.so"));
        m_stage.Copy(Bin("spy.so"), "mine/rootgone.so", 0644);
        m_stage.Write("unmet.cnf",
                      "openssl_conf = init\n[init]\nalg_section = algorithms\n[algorithms]\n"
                      "default_properties = provider=none\n");
        m_stage.Write("provider.cnf",
                      "openssl_conf = init\n[init]\nproviders = providers\n[providers]\n"
                      "default = default_provider\nmine = mine_provider\n[default_provider]\n"
                      "activate = 1\n[mine_provider]\nmodule = " +
                          m_stage.File("mine/provider.so") + "\nactivate = 1\n");
        RoadExtras extras;
        extras.apps = {{"AppPathA", Metadata("pathauth", {m_a})},
                       {"AppHashA", Metadata("hashauth", {RequirementSha1(m_a)})},
                       {"AppXo", Metadata("pathauth", {m_xo})},
                       {"AppHostile", Metadata("pathauth", {m_hostile})},
                       {"AppPython", Metadata("pathauth", {Python()})},
                       {"AppNobody", Metadata("osuserauth", {NobodyName()})}};
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Start(&error)) << error;
        m_port = std::to_string(m_road->Port());
    }
    void TearDown() override {
        ::unlink(m_shm.c_str());
        if (m_road) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
    }

    // The stage's `name` given to the attacker.
    void Mine(std::string const& name) const {
        std::string const path = name[0] == '/' ? name : m_stage.File(name);
        (void)!::chown(path.c_str(), kAttackerUid, kAttackerUid);
    }
    std::vector<std::string> Client(std::string const& program, std::string const& app) const {
        return {program, m_port, "AppDescs.AppID=" + app, std::string("Query=") + kQuery};
    }
    // The system's python, as its image is named.
    static std::string Python() { return std::filesystem::canonical("/usr/bin/python3").string(); }
    std::vector<std::string> MapCode(std::string const& how, std::string const& library) const {
        return {m_hostile, "map-code", m_port, "AppHostile", kQuery, how, library};
    }
    // What every program of the stage runs with, and `more`.
    std::vector<std::string> Env(std::vector<std::string> const& more = {}) const {
        std::vector<std::string> env{"LD_LIBRARY_PATH=" + m_stage.Path(),
                                     "ZEL_TEMP_FOLDER=" + m_stage.File("locks"),
                                     "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    Stage m_stage;
    std::string m_a, m_xo, m_hostile, m_root, m_shm, m_port;
    std::unique_ptr<Road> m_road;
};

TEST_F(AttackCode, AFileOthersMayChangeMappedExecutableIsRefusedAndNamed) {
    std::string const mine = m_stage.File("mine");
    struct Case {
        char const* what;
        std::vector<std::string> argv;
        std::vector<std::string> env;  // beside the stage's
        std::string reason;            // in the daemon's refusal
    } const cases[] = {
        {"code in a memory file",
         MapCode("memfd", m_root),
         {},
         "maps [/memfd:code \\(deleted\\)] executable, a memory file"},
        {"the attacker's library loaded with dlopen",
         MapCode("dlopen", mine + "/spy.so"),
         {},
         "maps [" + mine + "/spy.so] executable, which others than root and the image's owner"},
        {"the attacker's library removed once loaded",
         MapCode("dlopen+unlink", mine + "/gone.so"),
         {},
         "maps [" + mine + "/gone.so \\(deleted\\)] executable, a file no longer at that path"},
        {"the attacker's libqorlin.so first on LD_LIBRARY_PATH",
         Client(m_a, "AppPathA"),
         {"LD_LIBRARY_PATH=" + mine + "/lib:" + m_stage.Path()},
         "maps [" + mine + "/lib/libqorlin.so] executable"},
        {"a preloaded library that hid its LD_PRELOAD entry",
         Client(m_a, "AppPathA"),
         {"LD_PRELOAD=" + mine + "/hidden.so"},
         "maps [" + mine + "/hidden.so] executable"},
        {"the same in an application the attacker may run but not read",
         Client(m_xo, "AppXo"),
         {"LD_PRELOAD=" + SanitizerRuntimeFirst() + mine + "/hidden.so"},
         "maps [" + mine + "/hidden.so] executable"},
        {"a preloaded library that hid its entry, patched the program and made its own code "
         "unexecutable",
         Client(m_a, "AppPathA"),
         {"LD_PRELOAD=" + mine + "/vanish.so"},
         "maps [" + mine + "/vanish.so], an ELF object not executable now"},
        {"the same in an application the attacker may run but not read",
         Client(m_xo, "AppXo"),
         {"LD_PRELOAD=" + SanitizerRuntimeFirst() + mine + "/vanish.so"},
         "maps [" + mine + "/vanish.so], an ELF object not executable now"},
        {"an object of the attacker's mapped only for reading",
         MapCode("mmap", mine + "/spy.so"),
         {},
         "maps [" + mine + "/spy.so], an ELF object not executable now, which others than root"},
        {"a library of root's named as if removed, in the attacker's folder",
         MapCode("dlopen", mine + "/fake.so (deleted)"),
         {},
         "maps [" + mine +
             "/fake.so \\(deleted\\)] executable, which others than root and the "
             "image's owner may change: [" +
             mine + "]"},
        {"a provider module of the attacker's that OPENSSL_CONF names",
         Client(m_a, "AppPathA"),
         {"OPENSSL_CONF=" + m_stage.File("provider.cnf")},
         "maps [" + mine + "/provider.so] executable"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run = RunAs(kAttackerUid, c.argv, Env(c.env), m_stage.Path());
        EXPECT_EQ(kHostileRefused, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, c.reason));
    }
}

// The code of the process that connected is read as soon as a pool thread
// takes the connection, and counts for no other: a clean process of the
// attacker's that connects and hands its connection (received
// close-on-exec) to one that maps the attacker's library is refused for
// that library; handed to a clean one, the request is served.
TEST_F(AttackCode, TheCodeOfTheProcessThatConnectedCountsOnlyForThatProcess) {
    std::string const spy = m_stage.File("mine") + "/spy.so";
    struct Case {
        char const* what;
        std::string preload;  // of the process that asks ("-": none)
        std::string reason;   // in the daemon's refusal; empty: served
    } const cases[] = {
        {"handed to a process that maps the attacker's library", spy,
         "started with LD_PRELOAD naming [" + spy + "]"},
        {"handed to a clean process", "-", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run =
            RunAs(kAttackerUid, {m_hostile, "hand-on", m_port, "AppHostile", kQuery, c.preload},
                  Env(), m_stage.Path());
        if (c.reason.empty()) {
            EXPECT_EQ(kHostileGotPassword, run.status) << run.out;
            continue;
        }
        EXPECT_EQ(kHostileRefused, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, c.reason));
    }
}

// The attacker's library preloaded from a FUSE file system of its own
// (without allow_other, so that root may not look into it), whose server
// shows the file's inode number as it likes: 0, as anonymous memory shows,
// or another. The daemon cannot examine the file, whatever the number, in
// an application by path, by hash, and one the attacker may run but not read.
TEST_F(AttackCode, ALibraryOnTheAttackersFileSystemIsRefusedWhateverInodeItShows) {
    if (!FuseMount::DevicePresent() && !RunsInCi())
        GTEST_SKIP() << "no /dev/fuse on this machine";
    struct Case {
        char const* inode;
        std::string program;
        char const* app;
    } const cases[] = {
        {"0", m_a, "AppPathA"}, {"0", m_a, "AppHashA"}, {"0", m_xo, "AppXo"},
        {"5", m_a, "AppPathA"}, {"5", m_xo, "AppXo"},
    };
    // The library hides its LD_PRELOAD entry, so that only what the
    // process maps tells of it.
    std::string const library = m_stage.File("mine/hidden.so");
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " with the library at inode " + c.inode);
        FuseMount mount(m_stage, false);
        ASSERT_TRUE(mount.Mounted()) << "the FUSE file system could not be mounted";
        int const fd = mount.HandOver();
        std::vector<std::string> argv{
            m_hostile, "fuse-library", m_port,
            c.app,     kQuery,         std::to_string(fd),
            library,   c.inode,        SanitizerRuntimeFirst() + mount.Folder() + "/lib"};
        std::vector<std::string> const client = Client(c.program, c.app);
        argv.insert(argv.end(), client.begin(), client.end());
        Outcome const run = RunAs(kAttackerUid, argv, Env(), m_stage.Path(), 60, {}, {fd});
        EXPECT_EQ(kHostileRefused, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, "maps [" + mount.Folder() +
                                        "/lib] executable, whose file cannot be examined"));
    }
}

// The attacker's FUSE file system mounted with allow_other (as fusermount3
// mounts one where root allows user_allow_other), so that root may look into
// it, whose server says that root owns the library and its folder: every file
// there counts as the attacker's, whatever owner it reports, in an
// application by path, by hash, and one the attacker may run but not read.
// Root's own FUSE file system (user_id 0), served by root, still passes.
TEST_F(AttackCode, AFileOnAUsersFuseMountIsThatUsersWhateverOwnerItReports) {
    if (!FuseMount::DevicePresent() && !RunsInCi())
        GTEST_SKIP() << "no /dev/fuse on this machine";
    std::string const library = m_stage.File("mine/hidden.so");
    struct Case {
        std::string program;
        char const* app;
        int user;  // whose mount, who serves it and asks
    } const cases[] = {
        {m_a, "AppPathA", kAttackerUid},
        {m_a, "AppHashA", kAttackerUid},
        {m_xo, "AppXo", kAttackerUid},
        {m_a, "AppPathA", 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.app) + " on the file system of uid " + std::to_string(c.user));
        FuseMount mount(m_stage, true, c.user);
        ASSERT_TRUE(mount.Mounted()) << "the FUSE file system could not be mounted";
        int const fd = mount.HandOver();
        std::vector<std::string> argv{m_hostile,
                                      "fuse-library",
                                      m_port,
                                      c.app,
                                      kQuery,
                                      std::to_string(fd),
                                      library,
                                      "2",
                                      SanitizerRuntimeFirst() + mount.Folder() + "/lib"};
        std::vector<std::string> const client = Client(c.program, c.app);
        argv.insert(argv.end(), client.begin(), client.end());
        Outcome const run = RunAs(c.user == 0 ? -1 : c.user, argv, Env({"HOSTILE_FUSE_OWNER=0"}),
                                  m_stage.Path(), 60, {}, {fd});
        if (c.user == 0) {
            EXPECT_EQ(kHostileGotPassword, run.status) << run.out;
            continue;
        }
        EXPECT_EQ(kHostileRefused, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, "maps [" + mount.Folder() +
                                        "/lib] executable, which others than root and the "
                                        "image's owner may change: [" +
                                        mount.Folder() + "] is owned by another user (uid " +
                                        std::to_string(kAttackerUid) + ")"));
    }
}

// The image itself on the attacker's FUSE file system (with allow_other, so
// that root may look into it: A's bytes there, known by their hash), beside
// a library there whose server reports the image's inode number for it too:
// on a file system whose server chooses the numbers, the image's own areas
// are those of its path as well, so the library is judged as a library (one
// that reports a mode all may write is refused), and the image there with a
// library that reports its own owner alone may write it passes.
TEST_F(AttackCode, AnImageOnTheAttackersFuseMountOwnsOnlyTheAreasOfItsOwnPath) {
    if (!FuseMount::DevicePresent() && !RunsInCi())
        GTEST_SKIP() << "no /dev/fuse on this machine";
    std::string const library = m_stage.File("mine/hidden.so");
    struct Case {
        char const* mode;  // the library's, as its server reports it
        int status;
    } const cases[] = {{"0777", kHostileRefused}, {"0755", kHostileGotPassword}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string("the library's mode reported as ") + c.mode);
        FuseMount mount(m_stage, true);
        ASSERT_TRUE(mount.Mounted()) << "the FUSE file system could not be mounted";
        int const fd = mount.HandOver();
        std::vector<std::string> argv{m_hostile,
                                      "fuse-library",
                                      m_port,
                                      "AppHashA",
                                      kQuery,
                                      std::to_string(fd),
                                      library,
                                      "7",
                                      SanitizerRuntimeFirst() + mount.Folder() + "/lib"};
        std::vector<std::string> const client = Client(mount.Folder() + "/app", "AppHashA");
        argv.insert(argv.end(), client.begin(), client.end());
        Outcome const run =
            RunAs(kAttackerUid, argv,
                  Env({"HOSTILE_FUSE_IMAGE=" + m_a, std::string("HOSTILE_FUSE_MODE=") + c.mode}),
                  m_stage.Path(), 60, {}, {fd});
        EXPECT_EQ(c.status, run.status) << run.out;
        if (c.status != kHostileRefused)
            continue;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, "maps [" + mount.Folder() +
                                        "/lib] executable, which others than root and the "
                                        "image's owner may change: [" +
                                        mount.Folder() +
                                        "/lib] is writable by others than its owner"));
    }
}

TEST_F(AttackCode, LibrariesOnlyRootCanChangeAreServed) {
    struct Case {
        char const* what;
        std::vector<std::string> argv;
    } const cases[] = {
        {"A by path, its library beside it", Client(m_a, "AppPathA")},
        {"A by hash", Client(m_a, "AppHashA")},
        {"a library of root's loaded with dlopen", MapCode("dlopen", m_root)},
        {"a library of root's removed once loaded, as an upgrade does",
         MapCode("dlopen+unlink", m_stage.File("mine/rootgone.so"))},
        {"a library of root's named as if removed, in a folder of root's",
         MapCode("dlopen", m_stage.File("named.so (deleted)"))},
        {"a data file of the user's own mapped for reading",
         MapCode("mmap", m_stage.File("mine/data"))},
        {"a file of the user's own in /dev/shm mapped for reading", MapCode("mmap", m_shm)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run = RunAs(kAttackerUid, c.argv, Env(), m_stage.Path());
        EXPECT_EQ(kHostileGotPassword, run.status) << run.out;
        EXPECT_THAT(run.out, HasSubstr(kSeeded));
    }
}

// A genuine python of a user's own virtual environment that loads a native
// module of that user's (ctypes) is served where the application requires
// that OS user, who can run any code as itself; where the requirement is
// the interpreter's path, or names another user than the owner of the
// module, the module is still not let in.
TEST_F(AttackCode, AUsersOwnModulesPassWhereTheApplicationRequiresThatUser) {
    std::string const home = m_stage.Folder("nobody");
    (void)!::chown(home.c_str(), kNobody, kNobody);
    std::string const module = m_stage.Copy(Bin("spy.so"), "nobody/native.so");
    std::string const ask = m_stage.Copy(kAskPy, "nobody/ask.py", 0644);
    for (std::string const& file : {module, ask})
        (void)!::chown(file.c_str(), kNobody, kNobody);
    Outcome const venv =
        RunAs(kNobody, {"/usr/bin/python3", "-m", "venv", "--without-pip", home + "/venv"});
    ASSERT_EQ(0, venv.status) << venv.out;
    std::string const python = home + "/venv/bin/python3";
    // Python starts the sanitizer's runtime (when this build has one)
    // before the client library that needs it.
    std::vector<std::string> const env = Env({"LD_PRELOAD=" + SanitizerRuntimesForALoader()});
    auto const asks = [&](int uid, std::string const& native, char const* app) {
        return RunAs(uid,
                     {python, "-I", ask, native, m_stage.File("libqorlin.so"), "terminate",
                      "ConnectionParms.Port=" + m_port, std::string("AppDescs.AppID=") + app,
                      std::string("Query=") + kQuery},
                     env, m_stage.Path());
    };
    Outcome const own = asks(kNobody, module, "AppNobody");
    EXPECT_EQ(0, own.status) << own.out;
    EXPECT_THAT(own.out, HasSubstr(std::string("password: ") + kSeeded));

    std::string const mine = m_stage.File("mine/spy.so");
    struct Case {
        char const* what;
        int uid;
        std::string native;
        char const* app;
        std::string reason;
    } const cases[] = {
        {"the interpreter's path required, its user's own module", kNobody, module, "AppPython",
         "maps [" + module + "] executable, which others than root and the image's owner"},
        {"the attacker's own module in the interpreter", kAttackerUid, mine, "AppPython",
         "maps [" + mine + "] executable, which others than root and the image's owner"},
        {"the user required, a module of the attacker's in its interpreter", kNobody, mine,
         "AppNobody",
         "maps [" + mine + "] executable, which others than root and the image's owner"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run = asks(c.uid, c.native, c.app);
        EXPECT_EQ(3, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, c.reason));
    }
}

// A verdict the daemon keeps for a file a caller maps holds no longer than
// the facts it was judged on: "nobody" asks with a module of its own in a
// folder of its own (the application requires that user, so it passes, and
// is kept), then changes what the verdict stood on and asks again, each
// time as a process of its own: the module made writable by others, its
// folder made so, the folder above that made so, its folder replaced by one
// others may write (made anew, renamed over, or swapped for a link to one),
// the module replaced at its path by one others may write, and the same
// module asked for an application that does not require that user (the
// owners that pass are others). Each is refused with its reason; restored,
// the module is served again. Meanwhile another OS user makes and removes
// files of its own in /tmp, above the stage, before each ask: entries off
// the module's way, which move no verdict kept.
TEST_F(AttackCode, AKeptVerdictOfAMappedFileOutlivesNoChangeOfWhatItWasJudgedOn) {
    std::string const home = m_stage.Folder("kept");
    std::string const folder = m_stage.Folder("kept/lib");
    std::string const module = m_stage.Copy(Bin("spy.so"), "kept/lib/native.so", 0644);
    std::string const ask = m_stage.Copy(kAskPy, "kept/ask.py", 0644);
    for (std::string const& file : {home, folder, module, ask})
        (void)!::chown(file.c_str(), kNobody, kNobody);
    Outcome const venv =
        RunAs(kNobody, {"/usr/bin/python3", "-m", "venv", "--without-pip", home + "/venv"});
    ASSERT_EQ(0, venv.status) << venv.out;
    std::vector<std::string> const env = Env({"LD_PRELOAD=" + SanitizerRuntimesForALoader()});
    auto const asks = [&](char const* app) {
        return RunAs(kNobody,
                     {home + "/venv/bin/python3", "-I", ask, module, m_stage.File("libqorlin.so"),
                      "terminate", "ConnectionParms.Port=" + m_port,
                      std::string("AppDescs.AppID=") + app, std::string("Query=") + kQuery},
                     env, m_stage.Path());
    };
    // Another user's file made and removed in /tmp.
    auto const churn = [] {
        Outcome const done = RunAs(kAttackerUid, {"/bin/sh", "-c",
                                                  "f=$(mktemp /tmp/keyward-churn-XXXXXX) && "
                                                  "rm \"$f\" && mkdir \"$f\" && rmdir \"$f\""});
        EXPECT_EQ(0, done.status) << done.out;
    };
    auto const served = [&] {
        // A file or folder is kept only once it has been unchanged for two
        // seconds; then asked more than once: the verdicts are kept by the
        // reader that made the look, and the next look finds them there.
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        for (int i = 0; i < 3; ++i) {
            churn();
            Outcome const run = asks("AppNobody");
            EXPECT_EQ(0, run.status) << run.out;
            EXPECT_THAT(run.out, HasSubstr(std::string("password: ") + kSeeded));
        }
    };
    auto const asNobody = [&](std::vector<std::string> const& command) {
        Outcome const done = RunAs(kNobody, command);
        EXPECT_EQ(0, done.status) << done.out;
    };
    std::string const refusal =
        "maps [" + module + "] executable, which others than root and the image's owner";
    // Where the module is found through a link: the kernel names the folder
    // the link leads to.
    std::string const linkedRefusal =
        "maps [" + home + "/open/native.so] executable, which others than root and the image's";
    // The module put back in its folder, moved aside whole.
    std::vector<std::string> const putBack{"/bin/sh", "-c",
                                           "mv " + module + " " + folder + ".old/ && rmdir " +
                                               folder + " && mv " + folder + ".old " + folder};
    struct Case {
        char const* what;
        std::vector<std::string> change;  // run as nobody
        char const* app;
        std::vector<std::string> undo;         // run as nobody
        std::string const* refused = nullptr;  // the refusal traced, where not `refusal`
    } const cases[] = {
        {"the module made writable by others",
         {"/bin/chmod", "0666", module},
         "AppNobody",
         {"/bin/chmod", "0644", module}},
        {"its folder made writable by others",
         {"/bin/chmod", "0777", folder},
         "AppNobody",
         {"/bin/chmod", "0755", folder}},
        {"the folder above its folder made writable by others",
         {"/bin/chmod", "0777", home},
         "AppNobody",
         {"/bin/chmod", "0755", home}},
        {"its folder replaced by one others may write",
         {"/bin/sh", "-c",
          "mv " + folder + " " + folder + ".old && mkdir -m 0777 " + folder + " && mv " + folder +
              ".old/native.so " + module},
         "AppNobody",
         putBack},
        {"its folder renamed over by one others may write",
         {"/bin/sh", "-c",
          "mkdir -m 0777 " + home + "/comer && mv " + module + " " + home + "/comer/ && mv " +
              folder + " " + folder + ".old && mkdir " + folder + " && mv -T " + home + "/comer " +
              folder},
         "AppNobody",
         putBack},
        {"its folder swapped for a link to one others may write",
         {"/bin/sh", "-c",
          "mkdir -m 0777 " + home + "/open && mv " + module + " " + home + "/open/ && mv " +
              folder + " " + folder + ".old && ln -s open " + folder},
         "AppNobody",
         {"/bin/sh", "-c",
          "rm " + folder + " && mv " + folder + ".old " + folder + " && mv " + home +
              "/open/native.so " + module + " && rmdir " + home + "/open"},
         &linkedRefusal},
        {"the module replaced by one others may write",
         {"/bin/sh", "-c",
          "cp " + module + " " + module + ".new && chmod 0666 " + module + ".new && mv " + module +
              ".new " + module},
         "AppNobody",
         {"/bin/chmod", "0644", module}},
        {"the module asked for an application that does not require its user",
         {"/bin/true"},
         "AppPython",
         {"/bin/true"}},
    };
    served();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        asNobody(c.change);
        Outcome const run = asks(c.app);
        EXPECT_EQ(3, run.status) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, c.refused != nullptr ? *c.refused : refusal));
        asNobody(c.undo);
        served();
    }
}

// OPENSSL_CONF names a configuration whose default properties no provider
// meets: in the program's own OpenSSL nothing can be fetched, while the
// client library's cryptography, which no configuration of the
// environment's steers, serves A as before.
TEST_F(AttackCode, TheClientLibrarysCryptographyIsNotConfiguredByTheEnvironment) {
    Outcome const run = RunAs(kAttackerUid, Client(m_a, "AppPathA"),
                              Env({"OPENSSL_CONF=" + m_stage.File("unmet.cnf")}), m_stage.Path());
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_THAT(run.out, HasSubstr(std::string("password: ") + kSeeded));
}

}  // namespace
