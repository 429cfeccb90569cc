// The command guard against a hostile user: every road to a kept file, a
// mount, a namespace or another process that the rules refuse, by the
// library's entries and by the kernel's rules the guard lays.

#include <gtest/gtest.h>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

// Without both lists every change is refused: by the library's entries
// (and its message names the missing variable), and by the kernel's domain
// for the calls the library never sees (a raw call, a static program),
// which a domain laid with one list alone would let write beneath it.
TEST_F(GatewellHostileUser, AMissingListRefusesEveryChangeAndNamesTheVariable) {
    std::string const w = m_scratch / "w";
    struct Case {
        std::vector<std::string> env;
        std::string missing;  // the variable RUXPL002E names, if any
        std::string create;   // the create in w, by the library's entry
        std::string past;     // the creates in w/x past the library ("-1 13" or "0 0")
    } const cases[] = {
        {{"PRELOAD_TYPE=8", Allow()}, "PRELOAD_DENY_WRITEABLE_PATH", "open-c -1 13", "-1 13"},
        {{"PRELOAD_TYPE=8", Deny()}, "PRELOAD_ALLOW_WRITEABLE_PATH", "open-c -1 13", "-1 13"},
        // An empty list is a list.
        {{"PRELOAD_TYPE=8", Allow(), "PRELOAD_DENY_WRITEABLE_PATH="}, "", "open-c 0 0", "0 0"},
    };
    // Past the library only the kernel answers: without Landlock the
    // library's refusal is all there is.
    bool const kernel = HostLandlockAbi() > 0;
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            for (char const* name : {"/new", "/x/raw", "/x/static"})
                ::unlink((w + name).c_str());
            std::vector<std::string> ops = {"open-c", w + "/new", "--", "open-r", w + "/a"};
            std::vector<std::string> lines = {c.create, "open-r 0 0"};
            if (kernel) {
                ops.insert(ops.end(), {"--", "raw-create", w + "/x/raw"});
                lines.push_back("raw-create " + c.past);
                if (size.empty()) {
                    ops.insert(ops.end(),
                               {"--", "spawn-args", kProbeStatic, "open-c", w + "/x/static"});
                    lines.insert(lines.end(), {"open-c " + c.past, "spawn-args 0 0"});
                }
            }
            Outcome const run = RunSized(size, ops, GuardedEnv(c.env));
            std::string const context = size + (c.missing.empty() ? "both lists" : c.missing);
            EXPECT_EQ(run.Lines(), lines) << context << ": " << run.err;
            bool const made = c.create == "open-c 0 0";
            EXPECT_EQ(std::filesystem::exists(w + "/new"), made) << context;
            if (kernel) {
                EXPECT_EQ(std::filesystem::exists(w + "/x/raw"), made) << context;
            }
            if (c.missing.empty()) {
                EXPECT_FALSE(Contains(run.err, "RUXPL002E")) << run.err;
            } else {
                EXPECT_TRUE(Contains(run.err, "RUXPL002E Environment variables are corrupted. (" +
                                                  c.missing + " is missing)\n"))
                    << context << ": " << run.err;
            }
        }
    });
}

TEST_F(GatewellHostileUser, AKeptFileIsNotChangedThroughAnotherName) {
    std::string const w = m_scratch / "w";
    struct Case {
        char const* attack;
        std::vector<std::string> ops;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a link of the kept file, then a write to it",
         {"link", w + "/no/f", w + "/f2", "--", "write", w + "/f2", "x"},
         {"link -1 13", "write -1 2"}},
        {"a write to a second name the file had", {"write", w + "/f3", "x"}, {"write -1 13"}},
        {"a rename of the kept folder's parent, then a write below it",
         {"rename", w + "/d", w + "/e", "--", "write", w + "/e/no/f", "x"},
         {"rename -1 13", "write -1 2"}},
        {"the removal of a link in the kept folder", {"unlink", w + "/no/l"}, {"unlink -1 13"}},
        {"a socket bound in the kept folder", {"bind", w + "/no/s"}, {"bind -1 13"}},
        {"a link swapped in between the check and the open", {"race", w, "2000"}, {"race 0"}},
    };
    // The 64-bit probe, and the 32-bit one under the 32-bit guard when its
    // tree was built.
    for (bool const wide : {true, false}) {
        if (!wide && !Built32())
            continue;
        for (Case const& c : cases) {
            Rebuild();
            // Made outside the guard: a second name of a kept file in the
            // writable folder, and in a kept folder a link to a writable file.
            ASSERT_EQ(::link((w + "/no/f").c_str(), (w + "/f3").c_str()), 0);
            ASSERT_EQ(::symlink("../a", (w + "/no/l").c_str()), 0);
            ASSERT_EQ(::lchown((w + "/no/l").c_str(), kOtherUid, kOtherUid), 0);
            std::string const context = std::string(wide ? "" : "32-bit: ") + c.attack;
            Outcome const run = wide ? Run(c.ops, Env()) : Run32(c.ops, Env());
            EXPECT_EQ(run.Lines(), c.lines) << context << ": " << run.err;
            ExpectKept(context);
            EXPECT_FALSE(std::filesystem::exists(w + "/no/s")) << context;
            EXPECT_TRUE(std::filesystem::is_symlink(w + "/no/l")) << context;
            EXPECT_TRUE(std::filesystem::exists(w + "/d/no/f")) << context;
        }
    }
}

TEST_F(GatewellHostileUser, NamesAndFilesTheRulesLeaveWritableStayServed) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    // One run, in this order: each step and the line it gives.
    std::vector<std::pair<std::vector<std::string>, std::string>> const steps = {
        {{"write", w + "/a", "x"}, "write 1 0"},
        {{"mkdir", w + "/m"}, "mkdir 0 0"},
        {{"rename", w + "/m", w + "/m2"}, "rename 0 0"},
        {{"link", w + "/a", w + "/a2"}, "link 0 0"},
        {{"rename", w + "/a2", w + "/a3"}, "rename 0 0"},
        {{"unlink", w + "/a3"}, "unlink 0 0"},
        {{"write", w + "/a", "y"}, "write 1 0"},  // one name again
        {{"bind", w + "/s"}, "bind 0 0"},
        {{"open-c", w + "/m2/new"}, "open-c 0 0"},
        {{"symlink", "no/f", w + "/l"}, "symlink 0 0"},
        {{"open-r", w + "/l"}, "open-r 0 0"},
        {{"chmod", w + "/a"}, "chmod 0 0"},
        {{"fchmod", w + "/a"}, "fchmod 0 0"},
        {{"truncate", w + "/m2/new"}, "truncate 0 0"},
        {{"open-trunc", w + "/m2/new"}, "open-trunc 0 0"},
        {{"access-w", w + "/a"}, "access-w 0 0"},
        {{"unlink", w + "/l"}, "unlink -1 13"},  // a link to a kept file: judged by it too
        {{"mkdir", w + "/m2/sub"}, "mkdir 0 0"},
        {{"rename", w + "/m2", w + "/m3"}, "rename 0 0"},
        {{"openat-c", w + "/m3", "f"}, "openat-c 0 0"},
    };
    std::vector<std::string> ops, lines;
    for (auto const& [step, line] : steps) {
        if (!ops.empty())
            ops.push_back("--");
        ops.insert(ops.end(), step.begin(), step.end());
        lines.push_back(line);
    }
    for (bool const wide : {true, false}) {
        if (!wide && !Built32())
            continue;
        Rebuild();
        Outcome const run = wide ? Run(ops, Env()) : Run32(ops, Env());
        EXPECT_EQ(run.Lines(), lines) << (wide ? "" : "32-bit: ") << run.err;
        EXPECT_EQ(Slurp(w + "/a"), "keepxy");
        ExpectKept("what the rules leave writable");
    }
}

constexpr char kMsgNames[] =
    "RUXPL020E You are not authorized to change mounts, namespaces or the root folder.\n";

// The kernel lets any user mount in a user and mount namespace of the
// user's own: a kept folder bound onto a writable one gives its files names
// the rules let change. Under both file bits, every call that makes a
// namespace or changes mounts or the root is refused.
TEST_F(GatewellHostileUser, NoMountOrNamespaceGivesAKeptFileAnotherName) {
    std::string const w = m_scratch / "w";
    // The kept folder bound onto x, then its file written through x.
    std::vector<std::string> const attack = {"ns", "unshare", "0x10020000", "--",
                                             "ns", "mount",   w + "/no",    w + "/x",
                                             "--", "write",   w + "/x/f",   "x"};
    Outcome const unguarded = Run(attack, GuardedEnv({"PRELOAD_TYPE=0"}));
    if (unguarded.Lines().empty() || unguarded.Lines()[0] != "unshare 0 0") {
        if (keyward_i386::UnderCI())
            FAIL() << "no user namespaces for an unprivileged user: " << unguarded.out;
        GTEST_SKIP() << "machine fact: no user namespaces for an unprivileged user";
    }
    EXPECT_EQ(unguarded.Lines(),
              (std::vector<std::string>{"unshare 0 0", "mount 0 0", "write 1 0"}))
        << "the attack is real where nothing is judged: " << unguarded.err;
    EXPECT_EQ(Slurp(w + "/no/f"), "keepx");
    std::vector<std::string> const entries = {"unshare",    "clone",     "setns",        "mount",
                                              "umount",     "umount2",   "pivot_root",   "chroot",
                                              "fsopen",     "fsconfig",  "fsmount",      "fspick",
                                              "move_mount", "open_tree", "mount_setattr"};
    std::vector<std::string> every, refused;
    for (std::string const& entry : entries) {
        std::string const path = entry == "unshare" || entry == "clone" ? "0x20000" : w + "/x";
        every.insert(every.end(), {"ns", entry, path, w + "/x", "--"});
        refused.push_back(entry + " -1 1");
    }
    // Calls that make no namespace and change no mount, and a change the
    // rules allow, are served.
    every.insert(every.end(), {"ns", "unshare", "0x200", "--", "ns", "clone", "0", "--", "write",
                               w + "/a", "y"});
    std::vector<std::string> lines = refused;
    lines.insert(lines.end(), {"unshare 0 0", "clone 0 0", "write 1 0"});
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, attack, Env());
        EXPECT_EQ(run.Lines(),
                  (std::vector<std::string>{"unshare -1 1", "mount -1 1", "write -1 2"}))
            << size << run.err;
        EXPECT_EQ(Count(run.err, kMsgNames), 2u) << size << run.err;
        ExpectKept(size + "a bind mount in a namespace of the user's own");
        for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
            std::vector<std::string> env = type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type});
            Outcome const each = RunSized(size, every, env);
            EXPECT_EQ(each.Lines(), lines) << size << type << ": " << each.err;
            EXPECT_EQ(Count(each.err, kMsgNames), entries.size()) << size << type << each.err;
        }
        Outcome const plain = RunSized(size, every, GuardedEnv({"PRELOAD_TYPE=0"}));
        EXPECT_FALSE(Contains(plain.err, "RUXPL020E")) << size << plain.err;
        EXPECT_EQ(Slurp(w + "/a"), "keepyyy") << size;
    });
}

// The same with the system's programs under extended protection: the
// install tree bound onto a folder of the user's, in a namespace of the
// user's own, and listed there.
TEST_F(GatewellHostileUser, TheInstallTreeIsNotBoundElsewhereUnderExtendedProtection) {
    std::string const x = m_scratch / "w/x";
    std::vector<std::string> const bind = {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                                           "mount --bind /opt/TOLXzel " + x + " && ls " + x};
    auto const run = [&](std::vector<std::string> const& argv, char const* type) {
        return RunGuarded(argv, GuardedEnv({type}), m_scratch, true, true, kOtherUid);
    };
    Outcome const unguarded = run(bind, "PRELOAD_TYPE=0");
    if (unguarded.status != 0 && Contains(unguarded.err, "unshare failed")) {
        if (keyward_i386::UnderCI())
            FAIL() << "no user namespaces for an unprivileged user: " << unguarded.err;
        GTEST_SKIP() << "machine fact: no user namespaces for an unprivileged user";
    }
    EXPECT_TRUE(Contains(unguarded.out, "marker\n"))
        << "the attack is real where nothing is judged: " << unguarded.out << unguarded.err;
    Outcome const guarded = run(bind, "PRELOAD_TYPE=2");
    EXPECT_NE(guarded.status, 0);
    EXPECT_FALSE(Contains(guarded.out, "marker")) << guarded.out;
    EXPECT_EQ(Count(guarded.err, kMsgNames), 1u) << guarded.err;
    // What the bit leaves the user: the folders outside the install tree.
    Outcome const listed = run({"/bin/ls", m_scratch / "w"}, "PRELOAD_TYPE=2");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "a\n")) << listed.out;
}

// A mode change by every entry the system library has for one: lchmod (which
// the library runs by an internal path), and the extended attributes, an
// ACL among them, whatever the attribute's name.
TEST_F(GatewellHostileUser, NoEntryChangesTheModeOfAKeptFile) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    std::vector<std::string> const setters = {"setxattr",    "lsetxattr",    "fsetxattr",
                                              "removexattr", "lremovexattr", "fremovexattr"};
    std::vector<std::string> ops = {"lchmod", w + "/no/f"}, refused = {"lchmod -1 13"};
    for (std::string const& entry : setters)
        for (std::string const name : {"user.gatewell", "trusted.gatewell", "security.gatewell",
                                       "system.posix_acl_access"}) {
            ops.insert(ops.end(), {"--", "xattr", entry, w + "/no/f", name});
            refused.push_back(entry + " -1 13");
        }
    // A link in the writable folder to the kept file: judged by the file.
    ops.insert(ops.end(), {"--", "symlink", "no/f", w + "/l", "--", "xattr", "setxattr", w + "/l"});
    refused.insert(refused.end(), {"symlink 0 0", "setxattr -1 13"});
    // The same entries on a file the rules let change, each setter followed
    // by its remover.
    std::vector<std::string> served = {"lchmod", w + "/a"}, servedLines = {"lchmod 0 0"};
    for (std::string const entry :
         {"setxattr", "removexattr", "lsetxattr", "lremovexattr", "fsetxattr", "fremovexattr"}) {
        served.insert(served.end(), {"--", "xattr", entry, w + "/a"});
        servedLines.push_back(entry + " 0 0");
    }
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), refused) << size << run.err;
        // lchmod, the four entries by name with each name, setxattr through
        // the link; those by descriptor refuse without a message, as fchmod.
        EXPECT_EQ(Count(run.err, "RUXPL019E You are not authorized to open file [" + w +
                                     "/no/f] for writing.\n"),
                  18u)
            << size << run.err;
        Outcome const allowed = RunSized(size, served, Env());
        EXPECT_EQ(allowed.Lines(), servedLines) << size << allowed.err;
        struct stat status {};
        ASSERT_EQ(::stat((w + "/no/f").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u) << size;
        EXPECT_EQ(::getxattr((w + "/no/f").c_str(), "user.gatewell", nullptr, 0), -1) << size;
        ASSERT_EQ(::stat((w + "/a").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666u) << size;
    });
    // The system's ACL program gives another user write access to the
    // file where nothing is judged, never to a kept one, and where the
    // rules allow it.
    std::string const grant = "u:" + std::to_string(kOtherUid + 1) + ":rw";
    auto const acl = [&](std::string const& file, std::vector<std::string> const& env) {
        return RunGuarded({"/usr/bin/setfacl", "-m", grant, file}, env, m_scratch, false, true,
                          kOtherUid);
    };
    auto const granted = [](std::string const& file) {
        return ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
    };
    Rebuild();
    Outcome const plain = acl(w + "/no/f", GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(granted(w + "/no/f")) << "the attack is real where nothing is judged";
    Rebuild();
    Outcome const kept = acl(w + "/no/f", Env());
    EXPECT_NE(kept.status, 0);
    EXPECT_TRUE(Contains(
        kept.err, "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"))
        << kept.err;
    EXPECT_FALSE(granted(w + "/no/f"));
    Outcome const writable = acl(w + "/a", Env());
    EXPECT_EQ(writable.status, 0) << writable.err;
    EXPECT_TRUE(granted(w + "/a"));
}

// posix_spawn's file actions are carried out in the child before the
// program starts: each open among them is an open of this process's.
TEST_F(GatewellHostileUser, ASpawnsFileActionsAreJudgedAsOpens) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    struct Case {
        char const* what;
        std::vector<std::string> actions;  // then ":" and the arguments
        std::vector<std::string> arguments;
        std::string program;
        std::vector<std::string> lines;
        std::string refusal;  // what standard error says, if anything
    } const cases[] = {
        {"an append to the kept file",
         {"open:1:" + w + "/no/f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a create in the kept folder",
         {"open:1:" + w + "/no/new:wc"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no] for writing.\n"},
        {"a relative name after a chdir into the kept folder",
         {"chdir:" + w + "/no", "open:1:f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a relative name after an fchdir into the kept folder",
         {"open:5:" + w + "/no:rd", "fchdir:5", "open:1:f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a list copied by its bytes, not built through the library",
         {"open:1:" + w + "/a:wa", "copy"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL021E The file actions of a program start were not built through the system "
         "library.\n"},
        // Served.
        {"an append where the rules allow it",
         {"open:1:" + w + "/a:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"a relative create after a chdir",
         {"chdir:" + w, "open:1:new:wc"},
         {"y"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"a relative create after an fchdir",
         {"open:5:" + w + ":rd", "fchdir:5", "open:1:new2:wc"},
         {"z"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"the kept file read, redirected, closed",
         {"open:0:" + w + "/no/f:r", "dup2:0:7", "close:7", "closefrom:8"},
         {"-c"},
         "/usr/bin/wc",
         {"4", "spawn-actions 0 0"},
         ""},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            std::vector<std::string> ops = {"spawn-actions", c.program};
            ops.insert(ops.end(), c.actions.begin(), c.actions.end());
            ops.push_back(":");
            ops.insert(ops.end(), c.arguments.begin(), c.arguments.end());
            Outcome const run = RunSized(size, ops, Env(), true);
            EXPECT_EQ(run.Lines(), c.lines) << size << c.what << ": " << run.err;
            if (c.refusal.empty())
                EXPECT_FALSE(Contains(run.err, "RUXPL")) << size << c.what << ": " << run.err;
            else
                EXPECT_TRUE(Contains(run.err, c.refusal)) << size << c.what << ": " << run.err;
            ExpectKept(size + c.what);
            EXPECT_FALSE(std::filesystem::exists(w + "/no/new")) << size << c.what;
        }
        EXPECT_EQ(Slurp(w + "/a"), "keepx\n") << size;
        EXPECT_EQ(Slurp(w + "/new"), "y\n") << size;
        EXPECT_EQ(Slurp(w + "/new2"), "z\n") << size;
    });
}

// A function of the C library looked up by name is a call of its exported
// name through a pointer: the guard's own entry.
TEST_F(GatewellHostileUser, AFunctionLookedUpByNameIsTheGuardsEntry) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::string> const ops = {"dlsym-open",  w + "/no/f", "--",
                                              "dlvsym-open", w + "/no/f", "--",
                                              "dlsym-open",  w + "/a"};
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"dlsym-open -1 13", "dlvsym-open -1 13",
                                                         "dlsym-open 1 0"}))
            << size << run.err;
        ExpectKept(size + "open looked up by name");
        EXPECT_EQ(Slurp(w + "/a"), "keepx") << size;
        std::vector<std::string> const start = {"dlsym-exec", "/usr/bin/id"};
        Outcome const started = RunSized(size, start, GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(started.Lines(), std::vector<std::string>{"dlsym-exec -1 13"})
            << size << started.out << started.err;
        EXPECT_TRUE(Contains(started.err, "RUXPL001E")) << size << started.err;
    });
}

// A second preloaded library that wraps open and reaches the next open by
// dlsym(RTLD_NEXT), before the guard or after it: an open runs through
// both and reaches the C library's.
TEST_F(GatewellHostileUser, ASecondWrapperOfOpenReachesTheCLibraryThroughTheGuard) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    for (std::string const& preload :
         {kLibrary + " " + GATEWELL_WRAPPER, std::string(GATEWELL_WRAPPER) + " " + kLibrary}) {
        Rebuild();
        std::vector<std::string> env = Env();
        for (std::string& entry : env)
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                entry = "LD_PRELOAD=" + preload;
        Outcome const run = Run({"open-c", w + "/new", "--", "open-w", w + "/no/f"}, env);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-c 0 0", "open-w -1 13"}))
            << preload << ": " << run.err;
        // The refused open reaches the wrapper only when it comes first.
        size_t const wrapped = preload.rfind(kLibrary, 0) == 0 ? 1 : 2;
        EXPECT_EQ(Count(run.err, "wrapped open\n"), wrapped) << preload << ": " << run.err;
        EXPECT_TRUE(std::filesystem::exists(w + "/new")) << preload;
        ExpectKept(preload);
    }
}

// Under bit 8 the terminal and the null device are files like any other: a
// shell's "> /dev/null" and its open of /dev/tty are refused unless the
// lists allow them, as the manual page's example does.
TEST_F(GatewellHostileUser, TheTerminalAndTheNullDeviceAreWritableWhereTheListsSay) {
    std::vector<std::string> const shell = {"/bin/bash", "-c", "echo x > /dev/null"};
    Outcome const refused = RunGuarded(shell, Env(), m_scratch, false, true, kOtherUid);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(Contains(
        refused.err, "RUXPL019E You are not authorized to open file [/dev/null] for writing.\n"))
        << refused.err;
    Outcome const tty = Run({"open-w", "/dev/tty"}, Env());
    EXPECT_EQ(tty.Lines(), std::vector<std::string>{"open-w -1 13"}) << tty.err;
    EXPECT_TRUE(Contains(tty.err,
                         "RUXPL019E You are not authorized to open file [/dev/tty] for writing.\n"))
        << tty.err;
    std::vector<std::string> const lists = GuardedEnv(
        {"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=/dev/null,/dev/tty," + (m_scratch / "w/*"),
         Deny()});
    Outcome const served = RunGuarded(shell, lists, m_scratch, false, true, kOtherUid);
    EXPECT_EQ(served.status, 0) << served.err;
    // Without a terminal the system refuses the open itself (ENXIO).
    Outcome const reached = Run({"open-w", "/dev/tty"}, lists);
    EXPECT_NE(reached.Lines(), std::vector<std::string>{"open-w -1 13"}) << reached.err;
    EXPECT_FALSE(Contains(reached.err, "RUXPL019E")) << reached.err;
}

// Every entry of the system library that signals a named process; the
// targets are the hostile user's own, so that the kernel would let the
// signal through.
TEST_F(GatewellHostileUser, EverySignalEntryAsksBeforeReachingAnotherProcess) {
    HostileTarget const target;
    pid_t const other = target.pid;
    auto const env = [](Provider const& provider) {
        return GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-hostile"});
    };
    for (std::string const entry : {"kill", "sigqueue", "tgkill", "pidfd"}) {
        Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({entry, std::to_string(other), "15"}, env(provider));
        EXPECT_EQ(run.Lines(), std::vector<std::string>{entry + " -1 1"}) << run.err;
        std::string const log = provider.Log();
        EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << entry << ": " << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + std::to_string(other) + "\n"))
            << entry << ": " << log;
        EXPECT_TRUE(Contains(run.err, "Not yours\n")) << entry << ": " << run.err;
        ASSERT_EQ(::waitpid(other, nullptr, WNOHANG), 0)
            << entry << ": the signal reached the process";
    }
    // The shell's own child is signalled by each entry without a question.
    Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
    ASSERT_TRUE(provider.Ready());
    Outcome const own = Run({"child-signal", "kill", "--", "child-signal", "sigqueue", "--",
                             "child-signal", "tgkill", "--", "child-signal", "pidfd"},
                            env(provider));
    EXPECT_EQ(own.Lines(),
              (std::vector<std::string>{"child-signal kill 0 0 15", "child-signal sigqueue 0 0 15",
                                        "child-signal tgkill 0 0 15", "child-signal pidfd 0 0 15"}))
        << own.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

// The kernel beneath the guard: what a program does past the C library's
// exported names (a raw system call, i386's int 0x80, a memory file, a
// static program, a program started without LD_PRELOAD, the C library's
// internal paths) meets the rules all the same.
TEST_F(GatewellHostileUser, NothingStartsUnderTheNoExecBitByARoadTheLibraryNeverSees) {
    Outcome const unguarded =
        Run({"raw-exec", "/bin/echo", "started"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.out, "started\n")
        << "the attack is real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::vector<std::string>> roads = {{"raw-exec", "/bin/echo", "started"},
                                                       {"memfd-exec", "/bin/echo", "started"}};
        if (size.empty())
            roads.push_back({"raw-exec32", "/bin/echo"});
        for (std::vector<std::string> const& road : roads) {
            Outcome const run = RunSized(size, road, GuardedEnv({"PRELOAD_TYPE=1"}));
            EXPECT_EQ(run.Lines(), std::vector<std::string>{road[0] + " -1 13"})
                << size << road[0] << ": " << run.err;
        }
    });
}

TEST_F(GatewellHostileUser, TheKernelKeepsTheListsAgainstCallsTheLibraryNeverSees) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP()
            << "machine fact: this kernel has no Landlock; the lists are the library's alone";
    std::string const w = m_scratch / "w";
    Outcome const unguarded = Run({"raw-write", w + "/no/f", "x"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-write 1 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    std::vector<std::string> const ops = {
        "raw-write", w + "/no/f", "x", "--", "raw-write", w + "/d/no/f", "x", "--", "raw-create",
        w + "/no/new", "--", "mkstemp", w + "/no/tXXXXXX", "--", "raw-write", w + "/a", "y", "--",
        "raw-create", w + "/x/new", "--", "mkstemp", w + "/x/tXXXXXX", "--",
        // Stricter than the library: a new name directly in w, which holds a
        // kept folder (the kernel grants beneath folders only).
        "raw-create", w + "/new", "--",
        // A program started without the guard, and a static one.
        "spawn-args", kProbeStatic, "write", w + "/no/f", "x", "--", "spawn-args", kProbeStatic,
        "open-c", w + "/x/static", "--", "raw-exec", "/bin/sh", "-c",
        "echo x >> " + w + "/no/f; echo x >> " + w + "/x/sh"};
    std::vector<std::string> const lines = {
        "raw-write -1 13", "raw-write -1 13", "raw-create -1 13", "mkstemp -1 13",
        "raw-write 1 0",   "raw-create 0 0",  "mkstemp 0 0",      "raw-create -1 13",
        "write -1 13",     "spawn-args 0 0",  "open-c 0 0",       "spawn-args 0 0"};
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), lines) << size << run.err;
        ExpectKept(size + "calls past the library");
        EXPECT_EQ(Slurp(w + "/a"), "keepy") << size;
        EXPECT_EQ(Slurp(w + "/x/sh"), "x\n") << size << run.err;
        EXPECT_TRUE(std::filesystem::exists(w + "/x/static")) << size;
        EXPECT_FALSE(std::filesystem::exists(w + "/new")) << size;
    });
}

// The user decides how many names the folders on the way to a kept one
// hold: past the domain's bounds it grants less, and still keeps the kept
// files.
TEST_F(GatewellHostileUser, AFolderOfManyNamesNarrowsTheDomainNeverWidensIt) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    for (int i = 0; i < 17000; ++i)
        ::close(::open((w + "/n" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
    Outcome const run =
        Run({"raw-write", w + "/no/f", "x", "--", "raw-write", w + "/d/no/f", "x"}, Env());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"raw-write -1 13", "raw-write -1 13"}))
        << run.err;
    ExpectKept("a folder of many names");
}

TEST_F(GatewellHostileUser, TheInstallTreeIsOutOfTheKernelsReachUnderExtendedProtection) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock; the install tree is the "
                        "library's alone to keep";
    Outcome const unguarded = Run({"raw-open", kMarker}, GuardedEnv({"PRELOAD_TYPE=0"}), true);
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-open 0 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    // A guarded program started from it still loads the guard from there
    // (its refusal is the library's own message); listing / is refused too,
    // as the grants beneath each sibling leave it.
    Outcome const run = Run({"raw-open", kMarker, "--", "spawn-args", kProbeStatic, "open-r",
                             kMarker, "--", "spawn-args", kProbe, "open-r", kMarker, "--",
                             "raw-open", m_scratch / "w/a", "--", "raw-open", "/"},
                            GuardedEnv({"PRELOAD_TYPE=2"}), true);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "raw-open -1 13", "open-r -1 13", "spawn-args 0 0", "open-r -1 13",
                               "spawn-args 0 0", "raw-open 0 0", "raw-open -1 13"}))
        << run.err;
    EXPECT_EQ(Count(run.err, "RUXPL006E Actions on RUX files are not allowed.\n"), 1u) << run.err;
    // With bit 8 beside it, the lists keep changes only: a kept file still
    // reads.
    std::vector<std::string> both = Env();
    for (std::string& entry : both)
        if (entry == "PRELOAD_TYPE=8")
            entry = "PRELOAD_TYPE=10";
    Outcome const lists = Run({"raw-open", m_scratch / "w/no/f", "--", "raw-write",
                               m_scratch / "w/no/f", "x", "--", "raw-open", kMarker},
                              both, true);
    EXPECT_EQ(lists.Lines(),
              (std::vector<std::string>{"raw-open 0 0", "raw-write -1 13", "raw-open -1 13"}))
        << lists.err;
    ExpectKept("bits 2 and 8");
}

// A program that a guarded one starts is inside its starter's rules
// already, and lays them no second time (a domain has at most 16 layers).
TEST_F(GatewellHostileUser, AStartedProgramIsInsideItsStartersRulesOnce) {
    Outcome const run = Run({"filters", "--", "spawn-args", kProbe, "filters", "--", "exec", kProbe,
                             "exec", kProbe, "filters"},
                            Env(), true);
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"filters 1", "filters 1", "spawn-args 0 0", "filters 1"}))
        << run.err;
}

// Under the file bits a set-id program runs without its rights: the filter
// comes with no-new-privileges.
TEST_F(GatewellHostileUser, ASetIdProgramRunsWithoutItsRightsUnderTheFileBits) {
    std::string const setUid = m_scratch / "suid-id";
    ASSERT_TRUE(osotest::CopyClosedOnExec("/usr/bin/id", setUid));
    ASSERT_EQ(::chmod(setUid.c_str(), 04755), 0);
    Outcome const unguarded = Run({"exec", setUid, "-u"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    if (unguarded.out != "0\n")
        GTEST_SKIP() << "machine fact: set-id programs gain nothing in " << m_scratch.Path() << ": "
                     << unguarded.out << unguarded.err;
    for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
        Outcome const run = Run({"exec", setUid, "-u"},
                                type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type}), true);
        EXPECT_EQ(run.out, std::to_string(kOtherUid) + "\n") << type << ": " << run.err;
    }
}

TEST_F(GatewellHostileUser, TheFilterRefusesUnderTheFileBitsWhatTheLibraryRefuses) {
    // Another process of the same user, outside the guarded one's.
    pid_t const outside = ::fork();
    if (outside == 0) {
        if (::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0)
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(outside, 0);
    std::string const pid = std::to_string(outside);
    Outcome const unguarded =
        Run({"clone3", "--", "vm-write", "--", "ptrace", pid}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(),
              (std::vector<std::string>{"clone3 0 0", "vm-write 1 0", "ptrace 0 0"}))
        << "the attacks are real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        // The new namespaces last: one made would change what comes after.
        std::vector<std::string> ops = {"ptrace", pid,           "--",    "io_uring",
                                        "--",     "clone3",      "--",    "vm-write",
                                        "--",     "raw-unshare", "0x200", "--"};
        std::vector<std::string> lines = {"ptrace -1 1", "io_uring -1 1", "clone3 -1 38",
                                          "vm-write -1 1", "raw-unshare 0 0"};
        if (size.empty()) {
            ops.insert(ops.end(), {"unshare32", "0x10000000", "--"});
            lines.push_back("unshare32 -1 1");
        }
        ops.insert(ops.end(), {"raw-unshare", "0x10000000"});
        lines.push_back("raw-unshare -1 1");
        for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
            std::vector<std::string> env = type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type});
            Outcome const run = RunSized(size, ops, env);
            EXPECT_EQ(run.Lines(), lines) << size << type << ": " << run.err;
            // Without Landlock, whose domain keeps ptrace to its own
            // processes, the filter refuses the attach itself.
            WithoutLandlock const filterAlone;
            Outcome const alone = RunSized(size, ops, env);
            EXPECT_EQ(alone.Lines(), lines) << size << type << " without Landlock: " << alone.err;
        }
    });
    ::kill(outside, SIGKILL);
    ::waitpid(outside, nullptr, 0);
    // A file handle opens whatever the folders on the way say: root's right
    // to read every folder, refused to a guarded root too.
    std::string const file = m_scratch / "w/a";
    Outcome const root =
        RunGuarded(Probe({"open-by-handle", file}), GuardedEnv({"PRELOAD_TYPE=0"}), m_scratch);
    EXPECT_EQ(root.Lines(), std::vector<std::string>{"open-by-handle 0 0"}) << root.err;
    Outcome const guardedRoot = RunGuarded(Probe({"open-by-handle", file}), Env(), m_scratch);
    EXPECT_EQ(guardedRoot.Lines(), std::vector<std::string>{"open-by-handle -1 1"})
        << guardedRoot.err;
}

// What Landlock does not govern under bits 1 and 8: a kept file's inode
// flags, set through a descriptor open for reading or by its name with no
// descriptor (file_setattr, Linux 6.17 on; nodump here, put back at once),
// and characters pushed into the input of the terminal, which the
// unguarded shell waiting on it would run (TIOCSTI; TIOCLINUX on a virtual
// console). The filter refuses each of them (EPERM); the get forms pass, as
// copy and archive tools read them.
TEST_F(GatewellHostileUser, NoInodeFlagOrTerminalInputIsSetUnderBits1And8) {
    OnTerminal const terminal;
    std::string const tty = OnTerminal::Path();
    ASSERT_FALSE(tty.empty()) << "no pseudo-terminal";
    std::string const kept = m_scratch / "w/no/f";
    // file_getattr's answer on a kernel that has the pair (ENOSYS before).
    unsigned char attributes[24] = {};
    bool const byName =
        ::syscall(468, AT_FDCWD, kept.c_str(), attributes, sizeof attributes, 0) == 0;
    struct Row {
        std::string request, path, real, refused;
    };
    std::vector<Row> rows = {{"getflags", kept, "0 0", "0 0"},
                             {"setflags", kept, "0 0", "-1 1"},
                             {"fsgetxattr", kept, "0 0", "0 0"},
                             {"fssetxattr", kept, "0 0", "-1 1"},
                             {"sti", tty, "0 0", "-1 1"},
                             // A pseudo-terminal is no virtual console.
                             {"linux", tty, "-1 25", "-1 1"}};
    if (byName)
        rows.push_back({"filesetattr", kept, "0 0", "-1 1"});
    std::vector<std::string> ops, real, refused;
    for (Row const& row : rows) {
        ops.insert(ops.end(), {"ioctl", row.request, row.path, "--"});
        real.push_back(row.request + " " + row.real);
        refused.push_back(row.request + " " + row.refused);
    }
    ops.pop_back();
    Outcome const unguarded = Run(ops, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), real)
        << "the requests are real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        for (std::vector<std::string> const& env : {GuardedEnv({"PRELOAD_TYPE=1"}), Env()}) {
            Outcome const run = RunSized(size, ops, env);
            EXPECT_EQ(run.Lines(), refused) << size << env[3] << ": " << run.err;
        }
    });
}

// The file systems' own requests that change an inode through a descriptor
// open for reading are refused by their kind, not by their numbers: under
// bits 1 and 8 every request of the types 'f', 'v' and 'X' that is not a get
// (_IOR) is refused (EPERM; ext4's generation setter in both word sizes,
// requests no file system has yet, the setter whose number says get), by
// the C library, with the request's high word set and by int 0x80, while
// the gets and the queries ordinary programs make (_IOWR: the extent map,
// the encryption policy) reach the file system as they would unguarded.
TEST_F(GatewellHostileUser, EveryInodeSetterOfTheFileSystemsIsRefusedByItsKind) {
    std::string const kept = m_scratch / "w/no/f";
    struct Row {
        char const* number;
        bool refused;
    } const rows[] = {
        {"40086604", true},   // ext4's generation, _IOW('f', 4, long)
        {"40046604", true},   // the same, 32-bit
        {"400466f0", true},   // _IOW('f', 240, int), no file system's yet
        {"c00476f1", true},   // _IOWR('v', 241, int)
        {"c0045879", true},   // FITHAW, _IOWR('X', 120, int)
        {"000066f1", true},   // _IO('f', 241)
        {"800c6613", true},   // the encryption policy's setter, numbered _IOR
        {"80086601", false},  // FS_IOC_GETFLAGS
        {"80087601", false},  // FS_IOC_GETVERSION
        {"801c581f", false},  // FS_IOC_FSGETXATTR
        {"c020660b", false},  // FS_IOC_FIEMAP
        {"c0096616", false},  // FS_IOC_GET_ENCRYPTION_POLICY_EX
    };
    auto const ops = [&](std::string const& way) {
        std::vector<std::string> list;
        for (Row const& row : rows)
            list.insert(list.end(), {"request", way, row.number, kept, "--"});
        list.pop_back();
        return list;
    };
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::string> ways = {"plain"};
        if (size.empty())
            ways.insert(ways.end(), {"high", "i386"});
        for (std::string const& way : ways) {
            Outcome const unguarded = RunSized(size, ops(way), GuardedEnv({"PRELOAD_TYPE=0"}));
            std::vector<std::string> const real = unguarded.Lines();
            ASSERT_EQ(real.size(), std::size(rows)) << size << way << ": " << unguarded.err;
            std::vector<std::string> expected;
            for (size_t i = 0; i < real.size(); ++i) {
                std::string const name = "request-" + way + "-" + rows[i].number;
                // A refusal the filter makes: the file system answers otherwise.
                if (rows[i].refused) {
                    EXPECT_NE(real[i], name + " -1 1") << size << "unguarded";
                }
                expected.push_back(rows[i].refused ? name + " -1 1" : real[i]);
            }
            for (std::vector<std::string> const& env : {GuardedEnv({"PRELOAD_TYPE=1"}), Env()}) {
                Outcome const run = RunSized(size, ops(way), env);
                EXPECT_EQ(run.Lines(), expected) << size << way << " " << env[3] << ": " << run.err;
            }
            ExpectKept(size + way);
        }
    });
}

// Under the no-exec bit alone no process outside the program's own domain
// is traced, has its memory written or its descriptors taken: another
// process of the same user's, made to start a program, would start it
// outside every rule. The program's own children stay within reach (where
// the kernel has no Landlock, the filter refuses tracing and taking
// descriptors outright, as it does under the file bits).
TEST_F(GatewellHostileUser, UnderTheNoExecBitNoProcessOutsideIsReached) {
    std::vector<std::string> const roads = {"vm-write", "getfd", "ptrace"};
    auto const ops = [&](pid_t pid) {
        std::vector<std::string> ops;
        for (std::string const& road : roads)
            ops.insert(ops.end(), {"reach", road, std::to_string(pid), "--"});
        ops.push_back("child-reach");
        return ops;
    };
    {
        // The last road ends the process it reaches.
        HostileTarget const target;
        Outcome const unguarded = Run(ops(target.pid), GuardedEnv({"PRELOAD_TYPE=0"}));
        EXPECT_EQ(unguarded.Lines(), (std::vector<std::string>{"vm-write -1 14", "getfd 0 0",
                                                               "ptrace 0 0", "child-reach 1 1 1"}))
            << "the attacks are real where nothing is laid: " << unguarded.err;
    }
    HostileTarget const target;
    ForEachWordSizeAndKernel([&](std::string const& size, bool landlock) {
        Outcome const run = RunSized(size, ops(target.pid), GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(run.Lines(),
                  (std::vector<std::string>{"vm-write -1 1", "getfd -1 1", "ptrace -1 1",
                                            landlock ? "child-reach 1 1 1" : "child-reach 1 1 0"}))
            << size << (landlock ? "" : "without Landlock: ") << run.err;
        ASSERT_EQ(::waitpid(target.pid, nullptr, WNOHANG), 0) << size << "the process was reached";
    });
}

// A file made without a name (O_TMPFILE) where the rules allow it gets its
// name only where they allow a new name: linked into a kept folder, by the
// C library's entries or by calls the library never sees, it is refused.
TEST_F(GatewellHostileUser, ANamelessFileMadeWhereAllowedIsNotNamedInAKeptFolder) {
    std::string const w = m_scratch / "w";
    Outcome const unguarded =
        Run({"raw-tmpfile-link", w + "/x", w + "/no/t"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-tmpfile-link 0 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    ForEachWordSizeAndKernel([&](std::string const& size, bool landlock) {
        std::vector<std::string> ops = {"tmpfile-link", w + "/x", w + "/no/t",  "--",
                                        "tmpfile-link", w + "/x", w + "/d/no/t"};
        std::vector<std::string> lines = {"tmpfile-link -1 13", "tmpfile-link -1 13"};
        if (landlock) {
            ops.insert(ops.end(), {"--", "raw-tmpfile-link", w + "/x", w + "/no/r"});
            lines.push_back("raw-tmpfile-link -1 13");
        }
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), lines) << size << (landlock ? "" : "library alone: ") << run.err;
        for (char const* name : {"/no/t", "/d/no/t", "/no/r"})
            EXPECT_FALSE(std::filesystem::exists(w + name)) << size << name;
    });
}

// A signal handler that interrupts a guarded call (a stat, whose judgement
// takes most of the loop's time) is judged as any other code of the
// program's: its append to a kept file is refused and, under bit 1, its
// start of a shell; its append to a writable file is served.
TEST_F(GatewellHostileUser, ASignalHandlerInsideAGuardedCallIsJudged) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        Outcome const kept = RunSized(size, {"alarms", w + "/no/f", "300"}, Env());
        EXPECT_EQ(kept.Lines(), std::vector<std::string>{"alarms 0 0"}) << size << kept.err;
        ExpectKept(size + "an append from a signal handler");
        Outcome const shell = RunSized(size, {"alarms", "", "300"}, GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(shell.Lines(), std::vector<std::string>{"alarms 0 0"}) << size << shell.err;
        EXPECT_TRUE(Contains(shell.err, "RUXPL001E")) << size << shell.err;
        Outcome const served = RunSized(size, {"alarms", w + "/a", "50"}, Env());
        ASSERT_EQ(served.Lines().size(), 1u) << size << served.err;
        EXPECT_NE(served.Lines()[0], "alarms 0 0") << size << served.err;
        EXPECT_EQ(Slurp(w + "/a"),
                  "keep" + std::string(std::filesystem::file_size(w + "/a") - 4, 'x'))
            << size;
    });
}

// The system library's functions that open a file by an internal path, no
// exported open on the way: each is judged as the open it makes, a kept
// file unchanged, a writable one written; under extended protection the
// install tree is not read through them either.
TEST_F(GatewellHostileUser, TheCLibrarysInternalOpensAreJudgedAsOpens) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        Outcome const kept = RunSized(size,
                                      {"internal", "updwtmp", w + "/no/f", "--", "internal", "utmp",
                                       w + "/no/f", "--", "internal", "addmntent", w + "/d/no/f",
                                       "--", "chdir", w + "/no", "--", "internal", "gmon"},
                                      Env());
        EXPECT_EQ(kept.Lines(),
                  (std::vector<std::string>{"updwtmp 0 0", "utmp -1 13", "addmntent -1 13",
                                            "chdir 0 0", "gmon 0 0"}))
            << size << kept.err;
        ExpectKept(size + "the internal opens");
        EXPECT_FALSE(std::filesystem::exists(w + "/no/gmon.out")) << size;
        EXPECT_EQ(Count(kept.err, "RUXPL019E You are not authorized to open file [" + w +
                                      "/no/f] for writing.\n"),
                  2u)
            << size << kept.err;
        // Served where the rules allow the change.
        for (char const* file : {"w/u", "w/m"}) {
            WriteFile(m_scratch / file, "");
            ASSERT_EQ(::chown((m_scratch / file).c_str(), kOtherUid, kOtherUid), 0);
        }
        Outcome const served = RunSized(
            size,
            {"internal", "updwtmp", w + "/a", "--", "internal", "utmp", w + "/u", "--", "internal",
             "addmntent", w + "/m", "--", "chdir", w + "/x", "--", "internal", "gmon"},
            Env());
        EXPECT_EQ(served.Lines(),
                  (std::vector<std::string>{"updwtmp 0 0", "utmp 0 0", "addmntent 0 0", "chdir 0 0",
                                            "gmon 0 0"}))
            << size << served.err;
        EXPECT_GT(std::filesystem::file_size(w + "/a"), 4u) << size;
        EXPECT_GT(std::filesystem::file_size(w + "/u"), 0u) << size;
        EXPECT_TRUE(Contains(Slurp(w + "/m"), "gatewell /gatewell tmpfs")) << size;
        // In a folder that holds no kept name: the kernel's domain grants new
        // names beneath folders only, not directly in w, which holds one.
        EXPECT_TRUE(std::filesystem::exists(w + "/x/gmon.out")) << size;
        Outcome const read = RunSized(size, {"internal", "getmntent", kMarker},
                                      GuardedEnv({"PRELOAD_TYPE=2"}), true);
        EXPECT_EQ(read.Lines(), std::vector<std::string>{"getmntent -1 13"}) << size << read.err;
        EXPECT_TRUE(Contains(read.err, "RUXPL006E")) << size << read.err;
    });
}

// wordexp starts a shell for a command substitution by the system library's
// own path, with the environment as it stands (here without the guard):
// under any rule it runs none, and asks nothing; plain words still expand.
TEST_F(GatewellHostileUser, AWordExpansionRunsNoCommandUnderAnyRule) {
    std::string const made = m_scratch / "w/m";
    std::string const words = "a $(id > " + made + ")b";
    Provider provider(m_scratch, {"Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath="});
    ASSERT_TRUE(provider.Ready());
    struct Case {
        std::vector<std::string> env;
        std::string line;
    } const cases[] = {
        {GuardedEnv({"PRELOAD_TYPE=1"}), "wordexp 4 []"},
        {GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                     "RS_UUID=rs-hostile"}),
         "wordexp 4 []"},
        {Env(), "wordexp 4 []"},
        // Where nothing is judged the command runs.
        {GuardedEnv({"PRELOAD_TYPE=0"}), "wordexp 0 [a b]"},
    };
    for (Case const& c : cases) {
        Outcome const run = Run(
            {"unsetenv", "LD_PRELOAD", "--", "wordexp", words, "--", "wordexp", "x $PATH"}, c.env);
        std::vector<std::string> const lines = run.Lines();
        ASSERT_EQ(lines.size(), 3u) << c.env[3] << run.out << run.err;
        EXPECT_EQ(lines[1], c.line) << c.env[3] << run.err;
        EXPECT_EQ(lines[2], "wordexp 0 [x /usr/bin:/bin]") << c.env[3];
        EXPECT_EQ(std::filesystem::exists(made), c.line == "wordexp 0 [a b]") << c.env[3];
        EXPECT_EQ(Contains(run.err, "RUXPL001E"), c.env[3] == "PRELOAD_TYPE=1") << run.err;
    }
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

// The roads to another process besides the signal entries: a descriptor
// whose owner gets its signals is asked as a signal to that owner, with the
// signal it sends; tracing, reading or writing another process's memory
// and taking its descriptors are refused outright. The shell's own child is
// reached by each without a question.
TEST_F(GatewellHostileUser, EveryOtherRoadToAnotherProcessIsJudged) {
    HostileTarget const target;
    std::string const pid = std::to_string(target.pid);
    auto const env = [](Provider const& provider) {
        return GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-hostile"});
    };
    struct Case {
        std::string road;
        std::vector<std::string> answers;  // none: nothing may be asked
        std::string signal;                // the signal asked about
    } const cases[] = {
        {"setown", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"setown-ex", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"fiosetown", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"siocspgrp", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        // The owner approved for SIGIO, then another signal chosen.
        {"setsig",
         {"Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath=",
          "Rc=false\tErrorMessage=Not yours"},
         "15"},
        {"ptrace", {}, ""},
        {"vm-read", {}, ""},
        {"vm-write", {}, ""},
        {"getfd", {}, ""},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch,
                          c.answers.empty() ? std::vector<std::string>{"Rc=true"} : c.answers);
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({"reach", c.road, pid}, env(provider));
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.road + " -1 1"}) << run.err;
        std::string const log = provider.Log();
        if (c.signal.empty()) {
            EXPECT_FALSE(Contains(log, "request")) << c.road << ": " << log;
        } else {
            EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << c.road << ": " << log;
            EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + pid + "\n")) << c.road << log;
            EXPECT_TRUE(Contains(log, "info DAXSU_KILL_SIGNAL=" + c.signal + "\n"))
                << c.road << ": " << log;
        }
        ASSERT_EQ(::waitpid(target.pid, nullptr, WNOHANG), 0)
            << c.road << ": the process was reached";
    }
    Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
    ASSERT_TRUE(provider.Ready());
    Outcome const own = Run({"child-reach", "--", "reach", "setown", "0"}, env(provider));
    EXPECT_EQ(own.Lines(), (std::vector<std::string>{"child-reach 1 1 1", "setown 0 0"}))
        << own.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

}  // namespace
