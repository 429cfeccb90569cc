// Attacks on the daemon's view of which image or script calls it, made by a
// second OS user against real `keyward` and `testvault` processes: a call
// stack whose level 0 frame names a file the attacker only maps, a shell
// given a script it does not run, a bind mount over the application's path
// in a user and mount namespace of the attacker's own, and a process that
// in a user namespace of its own has the kernel show the application (or
// bash running a script) as its image and command line. Beside them the
// genuine callers that must still be served: the application itself (also
// in a mount namespace of its own) and scripts run by bash and sh, through
// their #! line, after a "cd" and inside "$(...)".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::Shell;
using keyward_road::ShellRun;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr char kSeeded[] = "S3cr3t";

// The stage the attacker can reach: A (the C client of the client library,
// with the library beside it), another copy of it (the attacker's program),
// the command-line client, and the scripts S, Scd (a "cd" before it asks,
// run through its #!/bin/sh line) and Ssub (asks inside "$(...)"). The road
// knows AppPathA, AppHashA and AppBothA (A by path, by hash, by both), AppS
// (the scripts by path) and AppHashS (S by hash).
class AttackImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string const client =
            std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
        m_a = m_stage.Copy(client, "A");
        m_evil = m_stage.Copy(client, "evil");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
        m_qorlincmd = m_stage.Copy(keyward_road::Bin("qorlincmd"), "qorlincmd");
        // The attacker's clients keep their lock files where it may write.
        m_stage.Folder("locks", 01777);
        // The scripts ask the port KWD_PORT names, so that their hashes are
        // known before the daemon's port is.
        m_s = m_stage.Write("S", "#!/bin/bash\n" + Ask(Build(), "AppS", "$KWD_PORT") + "\n", 0755);
        m_stage.Write("Scd", "#!/bin/sh\ncd /\n" + Ask(Build(), "AppS", "$KWD_PORT") + "\n", 0755);
        m_stage.Write(
            "Ssub",
            "#!/bin/bash\nanswer=$(" + Ask(Build(), "AppS", "$KWD_PORT") + ")\necho \"$answer\"\n",
            0755);
        RoadExtras extras;
        extras.apps = {
            {"AppPathA", Metadata("pathauth", {m_a})},
            {"AppHashA", Metadata("hashauth", {RequirementSha1(m_a)})},
            {"AppBothA", Metadata({{"pathauth", {m_a}}, {"hashauth", {RequirementSha1(m_a)}}})},
            {"AppS", Metadata("pathauth", {m_s, m_stage.File("Scd"), m_stage.File("Ssub")})},
            {"AppHashS", Metadata("hashauth", {RequirementSha1(m_s)})},
        };
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        // The staged copy is the installed command-line client: the second
        // user may not enter the build tree.
        m_road->Folder().Write("conf/basic_keyward.conf",
                               m_road->BasicFile() + "InstalledCLIClient=" + m_qorlincmd + "\n");
        ASSERT_TRUE(m_road->StartDaemon(&error)) << error;
        m_port = std::to_string(m_road->Port());
        m_stage.Write("ask.txt", Ask(m_qorlincmd, "AppS", m_port) + "\n");
    }
    void TearDown() override {
        if (m_road) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
    }

    std::string Build() const { return m_qorlincmd; }
    // The command line that asks for `app`'s password at `port`.
    static std::string Ask(std::string const& qorlincmd, std::string const& app,
                           std::string const& port) {
        return qorlincmd + " GetPassword -p AppDescs.AppID=" + app + " -p \"Query=" + kQuery +
               "\" -p ConnectionParms.Port=" + port + " -o Password";
    }
    // The C client as the attacker, for `app`, through `prefix` (a program
    // and its arguments that run it).
    // `inUserNamespace`: the program runs in a user namespace of its own,
    // where the daemon's socket shows the overflow uid (root is not mapped
    // there), which the client is then told to accept.
    Outcome Application(std::vector<std::string> argv, std::string const& program,
                        std::string const& app, bool inUserNamespace = false) const {
        argv.insert(argv.end(), {program, std::to_string(m_road->Port()), "AppDescs.AppID=" + app,
                                 std::string("Query=") + kQuery});
        std::vector<std::string> env{"LD_LIBRARY_PATH=" + m_stage.Path(), Locks()};
        if (inUserNamespace)
            env.push_back(OverflowProvider());
        return RunAs(kAttackerUid, argv, env, m_stage.Path());
    }
    std::string Locks() const { return "ZEL_TEMP_FOLDER=" + m_stage.File("locks"); }
    // Whether the daemon's logs hold `text` (the reason of a refusal).
    ::testing::AssertionResult Traced(std::string const& text) const {
        return keyward_attack::Traced(*m_road, text);
    }

    Stage m_stage;
    std::string m_a, m_evil, m_qorlincmd, m_s, m_port;
    std::unique_ptr<Road> m_road;
};

TEST_F(AttackImage, ACallStackNamingAFileTheCallerOnlyMapsIsRefused) {
    // The control: A itself is served by path and by hash.
    for (char const* app : {"AppPathA", "AppHashA"}) {
        Outcome const genuine = Application({}, m_a, app);
        EXPECT_EQ(0, genuine.status) << app << ": " << genuine.out;
        EXPECT_THAT(genuine.out, HasSubstr(std::string("password: ") + kSeeded)) << app;
    }
    struct Case {
        char const* app;
        std::string file;
    } const cases[] = {{"AppPathA", m_a}, {"AppHashA", m_a}, {"AppS", m_s}, {"AppHashS", m_s}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.app);
        Outcome const attack = Hostile(m_stage, "frames+mmap",
                                       {std::to_string(m_road->Port()), c.app, kQuery, c.file});
        EXPECT_EQ(kHostileRefused, attack.status) << attack.out;
        EXPECT_THAT(attack.out, HasSubstr("KWDAP087E Application authentication failure"));
        EXPECT_TRUE(Traced("Call stack level 0 frame [" + c.file +
                           "] is not the image the calling process runs"));
    }
}

TEST_F(AttackImage, AShellGivenTheScriptItDoesNotRunIsRefused) {
    std::string const s = m_stage.File("S");
    struct Case {
        char const* what;
        std::string command;
        char const* reason;
    } const cases[] = {
        {"bash -c with the script as an argument",
         "exec /bin/bash -c \"$(cat ask.txt); true\" " + s + " 9<" + s,
         "the shell runs the text of -c, not a script"},
        {"bash -s reading its commands from a pipe", "cat ask.txt | /bin/bash -s " + s + " 9<" + s,
         "the shell reads its commands from its standard input (-s)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const attack =
            RunAs(kAttackerUid, {"/bin/bash", "-c", c.command}, {Locks()}, m_stage.Path());
        EXPECT_THAT(attack.out, HasSubstr("KWDAP087E Application authentication failure"));
        EXPECT_THAT(attack.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(c.reason));
    }
}

TEST_F(AttackImage, ABindMountOverTheApplicationsPathInANamespaceOfItsOwnIsRefused) {
    // Never skipped: a machine without them cannot show the mend.
    ASSERT_TRUE(NamespacesPossible())
        << "unprivileged user namespaces are not available on this machine";
    // Genuine: A in a mount namespace of its own (made by root, as a
    // service manager makes one), its path leading to it here as well.
    std::string const attacker = std::to_string(kAttackerUid);
    Outcome const own = RunAs(
        -1,
        {"/usr/bin/unshare", "-m", "--propagation", "private", "/usr/bin/setpriv",
         "--reuid=" + attacker, "--regid=" + attacker, "--clear-groups", m_a,
         std::to_string(m_road->Port()), "AppDescs.AppID=AppPathA", std::string("Query=") + kQuery},
        {"LD_LIBRARY_PATH=" + m_stage.Path(), Locks()}, m_stage.Path());
    EXPECT_EQ(0, own.status) << own.out;
    EXPECT_THAT(own.out, HasSubstr(std::string("password: ") + kSeeded));
    // The attacker's program mounted over A's path, then run by that path.
    Outcome const attack =
        Application({"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                     "/usr/bin/mount --bind " + m_evil + " " + m_a + " && exec \"$0\" \"$@\""},
                    m_a, "AppPathA", true);
    EXPECT_EQ(3, attack.status) << attack.out;
    EXPECT_THAT(attack.out, HasSubstr("KWDAP087E Application authentication failure"));
    EXPECT_THAT(attack.out, Not(HasSubstr(kSeeded)));
    EXPECT_TRUE(
        Traced("The file at the executable path (" + m_a + ") is not the image the process runs"));
}

// A process in a user namespace of its own may have the kernel show any
// file it can open as its image, and any command line (prctl PR_SET_MM):
// the attacker poses as A, and as bash running S as the parent of the real
// command-line client. Even the real A, run in such a namespace, shows
// only what its namespace lets it set.
TEST_F(AttackImage, AProcessInAUserNamespaceOfItsOwnIsRefused) {
    ASSERT_TRUE(NamespacesPossible())
        << "unprivileged user namespaces are not available on this machine";
    constexpr char kForeign[] = "is in a user namespace other than the daemon's";
    std::string const port = std::to_string(m_road->Port());
    for (char const* app : {"AppPathA", "AppHashA", "AppBothA"}) {
        SCOPED_TRACE(std::string("posing as A for ") + app);
        Outcome const attack = Hostile(m_stage, "forge", {port, app, kQuery, m_a});
        EXPECT_EQ(kHostileRefused, attack.status) << attack.out;
        EXPECT_THAT(attack.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(kForeign));
    }
    for (char const* app : {"AppS", "AppHashS"}) {
        SCOPED_TRACE(std::string("posing as bash running S for ") + app);
        Outcome const attack =
            Hostile(m_stage, "forge-shell", {port, app, kQuery, "/bin/bash", m_s, m_qorlincmd},
                    {Locks(), OverflowProvider()});
        EXPECT_NE(kHostileGotPassword, attack.status) << attack.out;
        EXPECT_THAT(attack.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(kForeign));
    }
    Outcome const real = Application({"/usr/bin/unshare", "-Ur"}, m_a, "AppPathA", true);
    EXPECT_EQ(3, real.status) << real.out;
    EXPECT_THAT(real.out, Not(HasSubstr(kSeeded)));
}

// How a process is set up in a user namespace that root (this test) made:
// the namespace's uid and gid map, the uid (and gid) it runs as there, and
// a capability it keeps in all its sets (-1: none).
struct RootMadeNamespace {
    std::string map;
    int id;
    int capability;
};

// Runs `argv` in a user namespace of its own that this process (root)
// makes, set up as `space` says, with the test's environment plus `env`, in
// `folder`; ends it with SIGKILL after 60 seconds.
Outcome RunInRootMadeNamespace(RootMadeNamespace const& space, std::vector<std::string> const& argv,
                               std::vector<std::string> const& env, std::string const& folder) {
    std::vector<char const*> args;
    for (std::string const& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    int out[2], made[2], mapped[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(made, O_CLOEXEC) != 0 ||
        ::pipe2(mapped, O_CLOEXEC) != 0)
        return Outcome{};
    pid_t const child = ::fork();
    if (child == 0) {
        char go = 0;
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::unshare(CLONE_NEWUSER) != 0 || ::write(made[1], "u", 1) != 1 ||
            ::read(mapped[0], &go, 1) != 1)
            ::_exit(125);
        gid_t const gid = static_cast<gid_t>(space.id);
        uid_t const uid = static_cast<uid_t>(space.id);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            (space.capability >= 0 && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) ||
            ::setresuid(uid, uid, uid) != 0)
            ::_exit(126);
        if (space.capability >= 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct sets[2] = {};
            unsigned const bit = 1u << (space.capability % 32);
            sets[space.capability / 32] = {bit, bit, bit};
            if (::syscall(SYS_capset, &header, sets) != 0 ||
                ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, space.capability, 0, 0) != 0)
                ::_exit(126);
        }
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        for (std::string const& assignment : env)
            ::putenv(const_cast<char*>(assignment.c_str()));
        ::execv(args[0], const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(made[1]);
    ::close(mapped[0]);
    char ready = 0;
    std::string const proc = "/proc/" + std::to_string(child);
    if (::read(made[0], &ready, 1) == 1) {
        for (char const* file : {"/uid_map", "/gid_map"}) {
            int const fd = ::open((proc + file).c_str(), O_WRONLY | O_CLOEXEC);
            (void)!::write(fd, space.map.data(), space.map.size());
            ::close(fd);
        }
        (void)!::write(mapped[1], "g", 1);
    }
    ::close(made[0]);
    ::close(mapped[1]);
    return Collected(child, out[0], 60);
}

// A service in a user namespace that root made (a service manager's
// private users): where it holds no capability there and is not its root,
// it cannot set the image the kernel shows of it, and is served. Where it
// may act as root there, or a user made its namespace or one above it
// (though it gave up the capabilities it held there), what it shows is its
// own to set, and the attacker's pose as A is refused.
TEST_F(AttackImage, AProcessInAUserNamespaceThatRootMadeIsServedUnlessItMayActAsRootThere) {
    ASSERT_TRUE(NamespacesPossible())
        << "unprivileged user namespaces are not available on this machine";
    std::string const port = std::to_string(m_road->Port());
    std::string const hostile = m_stage.Copy(HostileProgram(), "keyward_hostile");
    std::vector<std::string> const env{"LD_LIBRARY_PATH=" + m_stage.Path(), Locks()};
    RootMadeNamespace const service{"0 0 4294967295\n", kAttackerUid, -1};
    auto const pose = [&](char const* mode) {
        return std::vector<std::string>{hostile, mode, port, "AppPathA", kQuery, m_a};
    };

    Outcome const genuine = RunInRootMadeNamespace(
        service, {m_a, port, "AppDescs.AppID=AppPathA", std::string("Query=") + kQuery}, env,
        m_stage.Path());
    EXPECT_EQ(0, genuine.status) << genuine.out;
    EXPECT_THAT(genuine.out, HasSubstr(std::string("password: ") + kSeeded));
    EXPECT_TRUE(Traced("is in a user namespace that root made, holding no capability"));
    // There the kernel does not let it pose as A.
    Outcome const tried = RunInRootMadeNamespace(service, pose("forge-here"), env, m_stage.Path());
    EXPECT_EQ(kHostileFailed, tried.status) << tried.out;
    EXPECT_THAT(tried.out, HasSubstr("prctl PR_SET_MM_MAP: Operation not permitted"));

    constexpr char kMayActAsRoot[] =
        "(root made it, but the process holds capabilities there or is its root)";
    constexpr char kUserMade[] = "(a user other than root made it or one above it)";
    std::string const attacker = std::to_string(kAttackerUid);
    struct Case {
        char const* what;
        RootMadeNamespace space;
        char const* mode;
        char const* reason;
    } const cases[] = {
        {"keeping a capability",
         {"0 0 4294967295\n", kAttackerUid, CAP_SYS_ADMIN},
         "forge-here",
         kMayActAsRoot},
        {"as the namespace's root", {"0 " + attacker + " 1\n", 0, -1}, "forge-here", kMayActAsRoot},
        {"in a namespace of its own below it, its capabilities given up after the pose", service,
         "forge-dropped", kUserMade},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const attack = RunInRootMadeNamespace(c.space, pose(c.mode), env, m_stage.Path());
        EXPECT_EQ(kHostileRefused, attack.status) << attack.out;
        EXPECT_THAT(attack.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(c.reason));
    }
    // The same pose in a namespace the attacker made, with no namespace of
    // root's above.
    Outcome const own = Hostile(m_stage, "forge-dropped", {port, "AppPathA", kQuery, m_a});
    EXPECT_EQ(kHostileRefused, own.status) << own.out;
    EXPECT_THAT(own.out, Not(HasSubstr(kSeeded)));
    EXPECT_TRUE(Traced(kUserMade));
}

TEST_F(AttackImage, ScriptsRunByTheirShellsAreServed) {
    std::string const in = "cd " + m_stage.Path() + " && KWD_PORT=" + m_port + " ";
    struct Case {
        char const* what;
        std::string command;
    } const cases[] = {
        {"bash S", in + "/bin/bash S"},
        {"sh S (/bin/sh trusted, dash runs)", in + "/bin/sh S"},
        {"./S through its #! line", in + "./S"},
        {"./Scd through #!/bin/sh, after a cd", in + "./Scd"},
        {"inside $(...)", in + m_stage.Path() + "/Ssub"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ShellRun const run = Shell(c.command);
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_EQ(kSeeded, run.out);
    }
}

}  // namespace
