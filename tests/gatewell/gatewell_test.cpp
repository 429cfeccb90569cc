// The command guard on real processes: the probe (tests/gatewell/probe.c),
// a shell and system programs run with the guard under LD_PRELOAD, the
// started programs in a private mount namespace where the guard's fixed
// path /opt/TOLXzel/$LIB/libgatewell.so leads to this build's library, and
// the restricted-shell questions answered by the test provider as a real
// process (of root, or of another uid for the listener check).
//
// Here: the library's exports and client functions, the no-exec bit, the
// file rules and the restricted shell's questions.

#include <gtest/gtest.h>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

TEST(GatewellLibrary, ExportsExactlyTheNamesOfItsMap) {
    std::set<std::string> listed;
    std::vector<std::string> prefixes;
    std::istringstream map(Slurp(GATEWELL_MAP));
    bool global = false;
    for (std::string word; map >> word;) {
        if (word == "global:")
            global = true;
        else if (word == "local:")
            global = false;
        else if (global && word.back() == ';') {
            word.pop_back();
            if (word.back() == '*')
                prefixes.push_back(word.substr(0, word.size() - 1));
            else
                listed.insert(word);
        }
    }
    ASSERT_GT(listed.size(), 60u);
    std::set<std::string> exported;
    std::string const command = "nm -D --defined-only '" + kLibrary + "'";
    FILE* nm = ::popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        name = name.substr(0, name.find('@'));
        bool const byPrefix = std::any_of(prefixes.begin(), prefixes.end(), [&](auto const& p) {
            return name.compare(0, p.size(), p) == 0;
        });
        EXPECT_TRUE(listed.count(name) == 1 || byPrefix) << "exported beyond the map: " << name;
        exported.insert(name);
    }
    ::pclose(nm);
    for (std::string const& name : listed)
        EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
    // The flat client functions are there under their own prefix.
    EXPECT_EQ(exported.count("RUXCC_RunExecRSCmdRequest"), 1u);
}

// The names of the C library's families that change files (and start
// programs, or change what names lead to), read from its dynamic symbol
// table on this host: each is stood in for by the guard or named in the
// guard's manual page (what it does not judge, what it cannot
// stop), so that a C library with a new name of these families fails here.
TEST(GatewellLibrary, EveryFileChangingNameOfTheCLibraryIsStoodInForOrNamed) {
    // The families, as shell patterns.
    char const* const families[] = {
        "*chmod*", "*chown*", "*xattr",       "*link*",   "*rename*", "mk*",
        "*open*",  "creat*",  "*truncate*",   "*mount*",  "utime*",   "futime*",
        "lutime*", "remove",  "rmdir",        "tmpfile*", "unshare",  "setns",
        "*clone*", "chroot",  "pivot_root",   "fsopen",   "fsconfig", "fspick",
        "exec*",   "fexecve", "posix_spawn*", "system",   "dl*sym",   "bind",
    };
    // Names the patterns select that act on no file, no program and no name:
    // the streams' own lists and those in memory, the netlink reply check,
    // the clock, a kernel-module call, the spawn attributes, a process
    // descriptor.
    char const* const unrelated[] = {
        "_IO_link_in", "_IO_un_link",   "__libc_unwind_link_get", "__netlink_assert_response",
        "fmemopen",    "fopencookie",   "open_memstream",         "open_wmemstream",
        "mktime",      "create_module", "posix_spawnattr_*",      "pidfd_open",
    };
    Dl_info found{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::dl_iterate_phdr), &found), 0);
    // The functions a library defines, each with the versions it has them in.
    auto const functions = [](std::string const& library) {
        std::map<std::string, std::set<std::string>> out;
        FILE* nm = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
        char line[512];
        while (nm != nullptr && std::fgets(line, sizeof line, nm) != nullptr) {
            std::istringstream fields(line);
            std::string address, kind, name;
            fields >> address >> kind >> name;
            if (kind != "T" && kind != "t" && kind != "W" && kind != "i")
                continue;
            size_t const at = name.find('@');
            out[name.substr(0, at)].insert(
                at == std::string::npos ? "" : name.substr(name.find_first_not_of('@', at)));
        }
        if (nm != nullptr)
            ::pclose(nm);
        return out;
    };
    auto const library = functions(found.dli_fname);
    ASSERT_GT(library.size(), 1000u) << found.dli_fname;
    auto const guard = functions(kLibrary);
    // The names the guard's manual page writes as code.
    std::string const section = Slurp(GATEWELL_PAGE);
    ASSERT_NE(section.find("## DESCRIPTION"), std::string::npos);
    std::set<std::string> named;
    std::regex const code("`([A-Za-z_][A-Za-z0-9_]*)`");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), code);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    size_t selected = 0;
    for (auto const& [name, versions] : library) {
        auto const matches = [&](char const* pattern) {
            return ::fnmatch(pattern, name.c_str(), 0) == 0;
        };
        if (!std::any_of(std::begin(families), std::end(families), matches) ||
            std::any_of(std::begin(unrelated), std::end(unrelated), matches))
            continue;
        // A name of the library's private version only: programs do not
        // link against those (the page names them as a whole).
        if (std::all_of(versions.begin(), versions.end(), [](std::string const& version) {
                return version.size() > 8 &&
                       version.compare(version.size() - 8, 8, "_PRIVATE") == 0;
            }))
            continue;
        ++selected;
        EXPECT_TRUE(guard.count(name) == 1 || named.count(name) == 1)
            << name << ": neither stood in for by the guard nor named in its manual page";
    }
    EXPECT_GT(selected, 100u);
}

// The flat client functions, taken from the library opened into this test
// without letting it stand in for anything (its entries reach no caller
// here), over the test provider.
// The open-file map the library keeps for its other callers: the first
// path saved for a descriptor stays; the current directory for AT_FDCWD.
TEST(GatewellClientFunctions, TheOpenFileMapKeepsTheFirstPathOfADescriptor) {
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto const save =
        reinterpret_cast<int (*)(int, char const*)>(::dlsym(library, "RUXCC_SaveOpenFile"));
    auto const get = reinterpret_cast<char* (*)(int)>(::dlsym(library, "RUXCC_GetOpenFile"));
    auto const release =
        reinterpret_cast<void (*)(char**)>(::dlsym(library, "RUXCC_ReleaseString"));
    ASSERT_TRUE(save && get && release);
    EXPECT_EQ(get(900), nullptr);
    EXPECT_EQ(save(900, "/tmp/first"), 0);
    EXPECT_EQ(save(900, "/tmp/second"), 0);
    EXPECT_EQ(save(901, ""), 0);
    EXPECT_EQ(save(902, nullptr), -1);
    char const* first = get(900);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "/tmp/first");
    EXPECT_STREQ(get(901), "");
    EXPECT_EQ(get(902), nullptr);
    char* here = get(AT_FDCWD);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::string(here), std::filesystem::current_path().string());
    release(&here);
    EXPECT_EQ(here, nullptr);
}

TEST(GatewellClientFunctions, OneQuestionItsStoredAnswerAndItsEnd) {
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto const init = reinterpret_cast<int (*)(char const*, int)>(::dlsym(library, "RUXCC_Init"));
    auto const run =
        reinterpret_cast<int (*)(char const*, int, char**, char const*, int, char const* const*)>(
            ::dlsym(library, "RUXCC_RunExecRSCmdRequest"));
    auto const attribute =
        reinterpret_cast<char** (*)(char const*)>(::dlsym(library, "RUXCC_GetResponseAttribute"));
    auto const release =
        reinterpret_cast<void (*)(char***)>(::dlsym(library, "RUXCC_ReleaseAttributeData"));
    auto const terminate = reinterpret_cast<int (*)()>(::dlsym(library, "RUXCC_Terminate"));
    ASSERT_TRUE(init && run && attribute && release && terminate);
    // The values of a field: "(none)" for no array at all.
    auto const values = [&](char const* name) {
        char** array = attribute(name);
        if (array == nullptr)
            return std::vector<std::string>{"(none)"};
        std::vector<std::string> out;
        for (char** item = array; *item != nullptr; ++item)
            out.emplace_back(*item);
        release(&array);
        EXPECT_EQ(array, nullptr);
        return out;
    };
    Scratch scratch("/tmp");
    Provider provider(scratch, {"Rc=true\tPreloadType=12"});
    ASSERT_TRUE(provider.Ready());
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"}) << "no answer before a run";
    // A command that does not resolve: no question, no answer.
    ASSERT_EQ(init("q-1", provider.Port()), 0);
    EXPECT_EQ(run("/nowhere/command", 0, nullptr, "rs-9", 1, nullptr), -1);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"});
    EXPECT_EQ(terminate(), 0);
    // No arguments: an empty list; a field the answer lacks has no values, a
    // name the answer does not know gives none.
    ASSERT_EQ(init("q-2", provider.Port()), 0);
    ASSERT_EQ(run("/bin/true", 0, nullptr, "rs-9", 1, nullptr), 0);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"true"});
    EXPECT_EQ(values("PreloadType"), std::vector<std::string>{"12"});
    EXPECT_EQ(values("AllowWritablePath"), std::vector<std::string>{});
    EXPECT_EQ(values("NoSuchField"), std::vector<std::string>{"(none)"});
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"})
        << "the answer ends with the question";
    std::string const log = provider.Log();
    EXPECT_TRUE(Contains(log, "info DAXSU_UUID=q-2\n")) << log;
    EXPECT_TRUE(Contains(log, "info DAXSU_RS_UUID=rs-9\n")) << log;
    EXPECT_FALSE(Contains(log, "\narg ")) << log;
    // The library stays open: its objects live to the end of the process.
}

TEST(GatewellNoExec, EveryWayOfStartingAProgramIsRefused) {
    Scratch scratch("/tmp");
    struct Case {
        std::vector<std::string> ops;
        std::string line;
    } const cases[] = {
        {{"exec", "/bin/true"}, "exec -1 13"},
        {{"execvp", "true"}, "execvp -1 13"},
        {{"fexecve", "/bin/true"}, "fexecve -1 13"},
        {{"spawn", "/bin/true"}, "spawn 13 -1"},
        {{"system", "true"}, "system 127"},
        {{"popen", "echo started"}, "popen -1 13 [] -1"},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), GuardedEnv({"PRELOAD_TYPE=1"}), scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[0];
        EXPECT_TRUE(
            Contains(run.err, "RUXPL001E You are not authorized to execute external commands.\n"))
            << c.ops[0] << ": " << run.err;
    }
    // A shell starts nothing either.
    Outcome const shell =
        RunGuarded({"/bin/sh", "-c", "/bin/echo started"}, GuardedEnv({"PRELOAD_TYPE=1"}), scratch);
    EXPECT_EQ(shell.out, "");
    EXPECT_TRUE(Contains(shell.err, "RUXPL001E")) << shell.err;
    EXPECT_NE(shell.status, 0);
}

class GatewellPaths : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* folder : {"w", "w/no", "ro"})
            ASSERT_EQ(::mkdir((m_scratch / folder).c_str(), 0755), 0);
        WriteFile(m_scratch / "w/a", "a");
        WriteFile(m_scratch / "ro/f", "keep");
    }
    std::vector<std::string> Env() const {
        return GuardedEnv({"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_scratch / "w/*"),
                           "PRELOAD_DENY_WRITEABLE_PATH=" + (m_scratch / "w/no/*")});
    }
    std::string Refusal(std::string const& path) const {
        return "RUXPL019E You are not authorized to open file [" + path + "] for writing.\n";
    }
    Scratch m_scratch{"/tmp"};
};

TEST_F(GatewellPaths, ChangesOutsideTheAllowedFoldersAreRefusedAndReadsPass) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const ro = m_scratch / "ro";
    std::string const w = m_scratch / "w";
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        std::string refusal;  // the folder or file RUXPL019E names, if any
    } const cases[] = {
        {{"open-c", ro + "/new"}, "open-c -1 13", ro},
        {{"open-c", "/etc/gatewell-probe-never"}, "open-c -1 13", "/etc"},
        {{"open-w", ro + "/f"}, "open-w -1 13", ro + "/f"},
        {{"open-trunc", ro + "/f"}, "open-trunc -1 13", ro + "/f"},
        {{"open2-w", ro + "/f"}, "open2-w -1 13", ro + "/f"},
        {{"__open-w", ro + "/f"}, "__open-w -1 13", ro + "/f"},
        {{"_IO_fopen-w", ro + "/f"}, "_IO_fopen-w -1 13", ro + "/f"},
        {{"fopen-w", ro + "/f"}, "fopen-w -1 13", ro + "/f"},
        {{"renameat2", w + "/a", ro + "/a"}, "renameat2 -1 13", ""},
        {{"rename", ro + "/f", w + "/f"}, "rename -1 13", ro + "/f"},
        {{"unlink", ro + "/f"}, "unlink -1 13", ro + "/f"},
        {{"open-c", w + "/no/x"}, "open-c -1 13", w + "/no"},
        {{"mkdir", ro + "/d"}, "mkdir -1 13", ro},
        {{"chmod", ro + "/f"}, "chmod -1 13", ro + "/f"},
        {{"truncate", ro + "/f"}, "truncate -1 13", ro + "/f"},
        {{"link", w + "/a", ro + "/a2"}, "link -1 13", ro},
        {{"openat-c", ro, "new2"}, "openat-c -1 13", ro},
        {{"access-w", ro + "/f"}, "access-w -1 13", ""},
        {{"access-w", w + "/a"}, "access-w 0 0", ""},
        {{"statx", ro + "/f"}, "statx 0 0 444", ""},
        {{"openat-c", w, "new2"}, "openat-c 0 0", ""},
        {{"fchmod", ro + "/f"}, "fchmod -1 13", ""},
        {{"fchmod", "pipe"}, "fchmod 0 0", ""},
        {{"open-r", ro + "/f"}, "open-r 0 0", ""},
        {{"fopen-r", ro + "/f"}, "fopen-r 0 0", ""},
        {{"open-c", w + "/new"}, "open-c 0 0", ""},
        {{"stat", ro + "/f"}, "stat 0 0 444", ""},
        {{"stat", w + "/a"}, "stat 0 0 644", ""},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), Env(), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line})
            << c.ops[0] << " " << c.ops[1] << " status " << run.status << run.err;
        if (!c.refusal.empty())
            EXPECT_TRUE(Contains(run.err, Refusal(c.refusal))) << c.ops[1] << ": " << run.err;
        else
            EXPECT_FALSE(Contains(run.err, "RUXPL019E")) << c.ops[1] << ": " << run.err;
    }
    // A link in an allowed folder to a file that does not exist elsewhere:
    // where a create through it would land is not known, so it is refused.
    Outcome const link = RunGuarded(
        Probe({"symlink", "/etc/gatewell-probe-never", w + "/l", "--", "open-c", w + "/l"}), Env(),
        m_scratch);
    EXPECT_EQ(link.Lines(), (std::vector<std::string>{"symlink 0 0", "open-c -1 2"})) << link.err;
    EXPECT_FALSE(std::filesystem::exists("/etc/gatewell-probe-never"));
    ::unlink("/etc/gatewell-probe-never");
    EXPECT_EQ(Slurp(ro + "/f"), "keep");
    EXPECT_FALSE(std::filesystem::exists(ro + "/new"));
    EXPECT_TRUE(std::filesystem::exists(w + "/a"));
    EXPECT_TRUE(std::filesystem::exists(w + "/new"));
}

TEST_F(GatewellPaths, ASystemProgramIsHeldToTheSameRules) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    Outcome const refused = RunGuarded({"/usr/bin/touch", m_scratch / "ro/t"}, Env(), m_scratch);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(Contains(refused.err, Refusal(m_scratch / "ro"))) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "ro/t"));
    Outcome const allowed = RunGuarded({"/usr/bin/touch", m_scratch / "w/t"}, Env(), m_scratch);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "w/t"));
}

TEST_F(GatewellPaths, AStartedProgramGetsTheGuardAndTheRulesOnceEach) {
    // A second entry of the name (the loader takes the last one, the
    // guard's here), a guard name inside another variable's value.
    std::vector<std::string> env = {"LD_PRELOAD=/nowhere/second.so",
                                    "PATH=/usr/bin:/bin:/PRELOAD_TYPE",
                                    "LD_AOUT_PRELOAD=/nowhere/aout.so"};
    for (std::string const& entry : Env())
        env.push_back(entry);
    Outcome const run = RunGuarded(Probe({"exec", kProbe, "env"}), env, m_scratch, true);
    std::vector<std::string> lines = run.Lines();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "env LD_AOUT_PRELOAD=",
        "env LD_ELF_PRELOAD=",
        "env LD_PRELOAD=/opt/TOLXzel/$LIB/libgatewell.so",
        "env PATH=/usr/bin:/bin",
        "env PATH=/usr/bin:/bin:/PRELOAD_TYPE",
        "env PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_scratch / "w/*"),
        "env PRELOAD_DENY_WRITEABLE_PATH=" + (m_scratch / "w/no/*"),
        "env PRELOAD_TYPE=8",
    };
    EXPECT_EQ(lines, expected) << run.err;
    // The started program runs under the guard, found by its fixed path.
    Outcome const guarded =
        RunGuarded(Probe({"exec", kProbe, "open-w", m_scratch / "ro/f"}), Env(), m_scratch, true);
    EXPECT_EQ(guarded.Lines(), std::vector<std::string>{"open-w -1 13"}) << guarded.err;
    EXPECT_FALSE(Contains(guarded.err, "cannot be preloaded")) << guarded.err;
}

TEST_F(GatewellPaths, AScriptGetsTheArgumentsTheKernelWouldGiveIt) {
    // The guard starts a script's interpreter itself (through the descriptor
    // it judged): the interpreter, its one argument, the script as named,
    // then the caller's arguments.
    std::string const script = m_scratch / "show.sh";
    WriteFile(script, "#!/bin/sh -u\necho \"$0|$*|$-\"\n", 0755);
    std::string const nested = m_scratch / "nested";
    WriteFile(nested, "#!" + script + " inner\n", 0755);
    struct Case {
        std::vector<std::string> ops;
        std::string line;  // a pattern: the descriptor's number is the probe's
    } const cases[] = {
        {{"exec", script, "a", "b c"}, script + "\\|a b c\\|u"},
        {{"spawn", script}, script + "\\|\\|u"},
        {{"exec", nested, "x"}, script + "\\|inner " + nested + " x\\|u"},
        {{"fexecve", script, "a"}, "/dev/fd/[0-9]+\\|a\\|u"},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), Env(), m_scratch, true);
        ASSERT_FALSE(run.Lines().empty()) << c.ops[1] << ": " << run.err;
        EXPECT_TRUE(std::regex_match(run.Lines()[0], std::regex(c.line)))
            << c.ops[0] << " " << c.ops[1] << ": " << run.Lines()[0] << run.err;
    }
}

TEST_F(GatewellPaths, NoProgramStartsWhereTheGuardWouldNotFollowIt) {
    // The fixed path leads nowhere for this word size: the program would
    // run unguarded, so it does not start; with preload type 0 it needs none.
    Outcome const refused =
        RunGuarded(Probe({"exec", kProbe, "env"}), Env(), m_scratch, true, false);
    EXPECT_EQ(refused.Lines(), std::vector<std::string>{"exec -1 13"}) << refused.err;
    Outcome const unguarded = RunGuarded(Probe({"exec", "/bin/true"}),
                                         GuardedEnv({"PRELOAD_TYPE=0"}), m_scratch, true, false);
    EXPECT_EQ(unguarded.out, "");
    EXPECT_EQ(unguarded.status, 0) << unguarded.err;
}

TEST_F(GatewellPaths, ALongEnvironmentIsCutToItsLimitNeverLosingTheGuard) {
    // 300 variables of the program's own after the guard's: the started
    // program gets 255 entries, the guard's among them.
    std::vector<std::string> env = Env();
    for (int i = 0; i < 300; ++i)
        env.push_back("V" + std::to_string(i) + "=x");
    Outcome const count = RunGuarded(Probe({"exec", kProbe, "envcount"}), env, m_scratch, true);
    EXPECT_EQ(count.Lines(), std::vector<std::string>{"envcount 255"}) << count.err;
    Outcome const guard = RunGuarded(Probe({"exec", kProbe, "env"}), env, m_scratch, true);
    for (std::string const entry :
         {"env LD_PRELOAD=/opt/TOLXzel/$LIB/libgatewell.so", "env PRELOAD_TYPE=8",
          "env LD_AOUT_PRELOAD=", "env LD_ELF_PRELOAD="})
        EXPECT_TRUE(Contains(guard.out, entry + "\n")) << entry << guard.out;
    EXPECT_TRUE(Contains(guard.out, "env PRELOAD_DENY_WRITEABLE_PATH=")) << guard.out;
}

TEST_F(GatewellPaths, AMissingOrUnreadableTypeRefusesEveryGuardedCall) {
    std::string const noType = "(PRELOAD_TYPE is missing or no number)";
    struct Case {
        std::vector<std::string> env;
        std::string open;
        std::string unlink;
        std::string named;  // what RUXPL002E says after its text
    } const cases[] = {
        {{}, "open-r -1 13", "unlink -1 13", noType},
        {{"PRELOAD_TYPE=abc"}, "open-r -1 13", "unlink -1 13", noType},
        {{"PRELOAD_TYPE=8x"}, "open-r -1 13", "unlink -1 13", noType},
        // The restricted-shell bit without the service's port: files are
        // not its business, but nothing starts.
        {{"PRELOAD_TYPE=4", "RS_UUID=rs"},
         "open-r 0 0",
         "unlink 0 0",
         "(RS_PROV_PORT is missing or no port)"},
    };
    for (Case const& c : cases) {
        WriteFile(m_scratch / "w/a", "a");
        Outcome const run = RunGuarded(Probe({"open-r", m_scratch / "ro/f", "--", "unlink",
                                              m_scratch / "w/a", "--", "exec", "/bin/true"}),
                                       GuardedEnv(c.env), m_scratch);
        std::string const type = c.env.empty() ? "(none)" : c.env[0];
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{c.open, c.unlink, "exec -1 13"})) << type;
        EXPECT_EQ(std::filesystem::exists(m_scratch / "w/a"), c.unlink != "unlink 0 0") << type;
        EXPECT_TRUE(
            Contains(run.err, "RUXPL002E Environment variables are corrupted. " + c.named + "\n"))
            << type << ": " << run.err;
    }
}

// Each trace line is one line: a program name with a newline, the line and
// paragraph separators U+2028 and U+2029 or an escape sequence in it shows
// each as "?" (the log layer's rule), so the name starts no line of its own.
TEST_F(GatewellPaths, TheTraceGoesToAPrivateFileOfTheProcess) {
    std::string const folder = m_scratch / "trace";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string const program = "nope\n12:00:00 forged\xE2\x80\xA8x\xE2\x80\xA9\x1B[2J";
    for (char const* level : {"0", "1"}) {
        Outcome const run =
            RunGuarded(Probe({"open-r", m_scratch / "ro/f", "--", "execvp", program}),
                       GuardedEnv({"PRELOAD_TYPE=0", std::string("PRELOAD_TRACE=") + level,
                                   "PRELOAD_FILE_PATH=" + folder}),
                       m_scratch);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-r 0 0", "execvp -1 2"}));
    }
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << "level 0 writes no trace, level 1 one file";
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex("preload\\.log\\.[0-9]+")))
        << files[0];
    struct stat status {};
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::istringstream lines(Slurp(files[0]));
    int count = 0;
    bool named = false;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2} "))) << line;
        EXPECT_FALSE(Contains(line, "\xE2\x80\xA8") || Contains(line, "\xE2\x80\xA9") ||
                     Contains(line, "\x1B"))
            << line;
        named = named || Contains(line, "nope?12:00:00 forged?x??[2J");
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(named) << Slurp(files[0]);
}

TEST_F(GatewellPaths, TheShellOfSystemAndPopenRunsAndIsGuardedItself) {
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> ops;
        std::string line;
    } const cases[] = {
        {{"PRELOAD_TYPE=0"}, {"system", "exit 3"}, "system 3"},
        {{"PRELOAD_TYPE=0"}, {"popen", "echo started"}, "popen 0 0 [started] 0"},
        // The shell started by system() runs under the same rules.
        {Env(), {"system", "echo changed > " + (m_scratch / "ro/f")}, "system 2"},
        {Env(), {"popen", "cat " + (m_scratch / "ro/f")}, "popen 0 0 [keep] 0"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> env = c.env.size() == 1 ? GuardedEnv(c.env) : c.env;
        Outcome const run = RunGuarded(Probe(c.ops), env, m_scratch, true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[1] << ": " << run.err;
    }
    EXPECT_EQ(Slurp(m_scratch / "ro/f"), "keep");
}

TEST_F(GatewellPaths, TheInstallTreeIsOutOfReachUnderExtendedProtection) {
    std::string const library = kMarker;
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        bool refused;
    } const cases[] = {
        {{"open-r", library}, "open-r -1 13", true},
        {{"open-r", m_scratch / "ro/f"}, "open-r 0 0", false},
        {{"unlink", library}, "unlink -1 13", true},
        {{"lchmod", library}, "lchmod -1 13", true},
        {{"xattr", "setxattr", library, "trusted.gatewell"}, "setxattr -1 13", true},
        {{"xattr", "lsetxattr", library}, "lsetxattr -1 13", true},
    };
    for (Case const& c : cases) {
        Outcome const run =
            RunGuarded(Probe(c.ops), GuardedEnv({"PRELOAD_TYPE=2"}), m_scratch, true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[1];
        EXPECT_EQ(Contains(run.err, "RUXPL006E Actions on RUX files are not allowed.\n"), c.refused)
            << c.ops[1] << ": " << run.err;
    }
    // A stat of it is no change: it passes.
    Outcome const stat =
        RunGuarded(Probe({"stat", library}), GuardedEnv({"PRELOAD_TYPE=2"}), m_scratch, true);
    EXPECT_EQ(stat.Lines().size(), 1u);
    EXPECT_EQ(stat.Lines().at(0).rfind("stat 0 0 ", 0), 0u) << stat.out;
}

// A path the guard cannot put together is said in its own words: under
// bit 2 a link whose target is a link that leads nowhere (RUXPL003E, the
// link refused: where it would lead is not known); and from a current
// folder deeper than a path may be long, a name relative to it (RUXPL007E:
// the folder's path cannot be read) and one relative to a descriptor of it
// (RUXPL008E: the descriptor's path cannot be read), each under bit 8 by a
// stat, whose bits are then left as they are (nothing the rule judges).
// Both word sizes, where the 32-bit tree is built.
TEST_F(GatewellPaths, APathThatCannotBeResolvedIsSaidInItsOwnWords) {
    std::string const w = m_scratch / "w";
    ASSERT_EQ(::symlink((m_scratch / "nowhere").c_str(), (w + "/dangling").c_str()), 0);
    // 22 folders of 200 bytes' names: 4,422 bytes below the scratch folder,
    // entered in two steps each shorter than a path may be.
    std::string const step(200, 'd');
    std::string first = m_scratch.Path();
    std::string second;
    int folder = ::open(first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 22; ++level) {
        ASSERT_EQ(::mkdirat(folder, step.c_str(), 0755), 0) << level;
        int const below = ::openat(folder, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(folder);
        folder = below;
        (level < 11 ? first : second) += (level < 11 || level > 11 ? "/" : "") + step;
    }
    int const file = ::openat(folder, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ::close(folder);
    struct Case {
        std::vector<std::string> ops;
        std::vector<std::string> env;
        std::vector<std::string> lines;
        char const* message;
    } const cases[] = {
        {{"symlink", w + "/dangling", w + "/l"},
         GuardedEnv({"PRELOAD_TYPE=2"}),
         {"symlink -1 13"},
         "RUXPL003E Error while resolving path.\n"},
        {{"chdir", first, "--", "chdir", second, "--", "stat", "f"},
         Env(),
         {"chdir 0 0", "chdir 0 0", "stat 0 0 644"},
         "RUXPL007E Error while resolving path. (Failed to get current directory)\n"},
        {{"chdir", first, "--", "chdir", second, "--", "fstatat", ".", "f"},
         Env(),
         {"chdir 0 0", "chdir 0 0", "fstatat 0 0 644"},
         "RUXPL008E Error while resolving path. (Failed to read file descriptor)\n"},
    };
    bool const built32 = std::filesystem::exists(kProbe32) && std::filesystem::exists(kLibrary32);
    for (bool const sized32 : {false, true}) {
        if (sized32 && !built32)
            continue;
        for (Case const& c : cases) {
            std::vector<std::string> ops = c.ops;
            ops.insert(ops.begin(), sized32 ? kProbe32 : kProbe);
            std::vector<std::string> env = c.env;
            for (std::string& entry : env)
                if (sized32 && entry.rfind("LD_PRELOAD=", 0) == 0)
                    entry = "LD_PRELOAD=" + kLibrary32;
            Outcome const run = RunGuarded(ops, env, m_scratch, true);
            EXPECT_EQ(run.Lines(), c.lines) << sized32 << c.message << run.err;
            EXPECT_TRUE(Contains(run.err, c.message)) << sized32 << c.message << run.err;
        }
    }
    struct stat made {};
    EXPECT_NE(::lstat((w + "/l").c_str(), &made), 0);
    // The deep folders taken away from the bottom up, which no path reaches.
    for (int depth = 22; depth > 0; --depth) {
        int at = ::open(m_scratch.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int level = 1; level < depth && at >= 0; ++level) {
            int const below = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(at);
            at = below;
        }
        ASSERT_GE(at, 0);
        if (depth == 22)
            ::unlinkat(at, (step + "/f").c_str(), 0);
        EXPECT_EQ(::unlinkat(at, step.c_str(), AT_REMOVEDIR), 0) << depth;
        ::close(at);
    }
}

// A restricted shell: PRELOAD_TYPE 12 (restricted shell and writable paths)
// whose own writable folder is w; its protected folder lies outside /tmp,
// which the mandatory list opens to every restricted shell.
class GatewellRestrictedShell : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* folder : {"w", "ro"})
            ASSERT_EQ(::mkdir((m_outside / folder).c_str(), 0755), 0);
        WriteFile(m_outside / "ro/f", "keep");
    }
    std::vector<std::string> Env(Provider const& provider) const {
        return GuardedEnv({"PRELOAD_TYPE=12", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-test-1",
                           "PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_outside / "w/*"),
                           "PRELOAD_DENY_WRITEABLE_PATH="});
    }
    Scratch m_scratch{"/tmp"};
    Scratch m_outside{"/var/tmp"};
};

TEST_F(GatewellRestrictedShell, TheTemporaryFoldersAreAlwaysWritable) {
    // /tmp and the product's temporary folder (here one outside /tmp) are
    // writable in every restricted shell, whatever its lists say.
    std::string const temp = m_outside / "zeltemp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
    std::vector<std::string> env = GuardedEnv(
        {"PRELOAD_TYPE=12", "RS_PROV_PORT=1", "RS_UUID=rs-test-1", "PRELOAD_ALLOW_WRITEABLE_PATH=",
         "PRELOAD_DENY_WRITEABLE_PATH=" + (m_outside / "*") + ",/tmp/*",
         "ZEL_TEMP_FOLDER=" + temp});
    Outcome const run =
        RunGuarded(Probe({"open-c", temp + "/x", "--", "open-c", m_scratch / "x", "--", "open-c",
                          m_outside / "ro/x", "--", "open-c", m_outside / "zeltempx"}),
                   env, m_scratch);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-c 0 0", "open-c 0 0", "open-c -1 13",
                                                     "open-c -1 13"}))
        << run.err;
}

TEST_F(GatewellRestrictedShell, AnApprovedChildsRulesNeverBecomeTheShells) {
    Provider provider(m_scratch, {"Rc=true\tCmdBitLevel=64\tPreloadType=0\tAllowWritablePath=*\t"
                                  "DenyWritablePath="});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        RunGuarded(Probe({"spawn", "/bin/true", "--", "open-w", m_outside / "ro/f"}), Env(provider),
                   m_scratch);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"spawn 0 0", "open-w -1 13"})) << run.err;
    std::string const log = provider.Log();
    char resolved[PATH_MAX] = {};
    ASSERT_NE(::realpath("/bin/true", resolved), nullptr);
    EXPECT_TRUE(Contains(log, std::string("request type=2 command=") + resolved + "\n")) << log;
    EXPECT_TRUE(Contains(log, "info DAXSU_RS_UUID=rs-test-1\n")) << log;
    EXPECT_EQ(Slurp(m_outside / "ro/f"), "keep");
}

TEST_F(GatewellRestrictedShell, ARefusedOrPartialAnswerStartsNothing) {
    struct Case {
        std::string answer;
        std::string message;
    } const cases[] = {
        {"Rc=false\tErrorMessage=Not on your list", "Not on your list\n"},
        {"Rc=true\tAllowWritablePath=*\tDenyWritablePath=",
         "RUXPL011E Failed to get Preload Type for command\n"},
        {"Rc=true\tPreloadType=0\tDenyWritablePath=",
         "RUXPL011E Failed to get Allow Writable Path restriction for command\n"},
        {"Rc=true\tPreloadType=0\tAllowWritablePath=*",
         "RUXPL011E Failed to get Deny Writable Path restriction for command\n"},
        {"ErrorMessage=No decision", "No decision\n"},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch, {c.answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const run =
            RunGuarded(Probe({"spawn", "/bin/true", "--", "open-w", m_outside / "ro/f"}),
                       Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"spawn 13 -1", "open-w -1 13"}))
            << c.answer;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.answer << ": " << run.err;
    }
}

TEST_F(GatewellRestrictedShell, AnApprovedProgramRunsUnderTheAnswersRules) {
    Provider provider(m_scratch, {"Rc=true\tPreloadType=8\tAllowWritablePath=/a/*\t"
                                  "DenyWritablePath=/b/*"});
    ASSERT_TRUE(provider.Ready());
    Outcome const run = RunGuarded(Probe({"exec", kProbe, "env"}), Env(provider), m_scratch, true);
    std::vector<std::string> const expected = StartedEnvLines({
        "env PRELOAD_ALLOW_WRITEABLE_PATH=/a/*",
        "env PRELOAD_DENY_WRITEABLE_PATH=/b/*",
        "env PRELOAD_TYPE=8",
        "env RS_PROV_PORT=" + std::to_string(provider.Port()),
        "env RS_UUID=rs-test-1",
    });
    EXPECT_EQ(run.SortedLines(), expected) << run.err;
}

TEST_F(GatewellRestrictedShell, ASignalBeyondTheShellsOwnProcessesIsAsked) {
    pid_t const other = ::fork();
    if (other == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(other, other);
    for (std::string const& target : {std::to_string(other), "-" + std::to_string(other)}) {
        Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe({"kill", target, "15"}), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{"kill -1 1"}) << target << run.err;
        std::string const log = provider.Log();
        EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + target + "\n")) << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_SIGNAL=15\n")) << log;
        EXPECT_EQ(::kill(other, 0), 0) << "the signal must not have been sent";
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST_F(GatewellRestrictedShell, ASignalToTheShellsOwnChildIsNotAsked) {
    // Two questions: the shell that system() starts, and the sleep that this
    // shell (a restricted shell too, by the answer) starts; its kill of the
    // sleep, its own child, asks nothing.
    std::string const approval = "Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath=";
    Provider provider(m_scratch, {approval, approval, approval});
    ASSERT_TRUE(provider.Ready());
    // The shell waits with builtins until the sleep runs, then signals it.
    Outcome const run =
        RunGuarded(Probe({"system",
                          "/bin/sleep 30 & while read c < /proc/$!/comm && [ \"$c\" != sleep ]; "
                          "do :; done; kill $!"}),
                   Env(provider), m_scratch, true);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"system 0"}) << run.err;
    std::string const log = provider.Log();
    size_t requests = 0;
    for (size_t at = log.find("request type=2 "); at != std::string::npos;
         at = log.find("request type=2 ", at + 1))
        ++requests;
    EXPECT_EQ(requests, 2u) << log;
    EXPECT_FALSE(Contains(log, "command=kill")) << log;
}

TEST_F(GatewellRestrictedShell, NothingIsAskedOfAListenerThatIsNotRoots) {
    Provider provider(m_scratch, {"Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath="},
                      kOtherUid);
    ASSERT_TRUE(provider.Ready());
    // The guarded user chooses the environment: naming the listener's uid
    // there changes nothing.
    std::vector<std::string> env = Env(provider);
    env.push_back("ZEL_PROVIDER_UID=" + std::to_string(kOtherUid));
    Outcome const run = RunGuarded(Probe({"spawn", "/bin/true"}), env, m_scratch);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 13 -1"}) << run.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    EXPECT_TRUE(Contains(run.err, "024E Refused to send to the listener on port [" +
                                      std::to_string(provider.Port()) + "]"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "uid " + std::to_string(kOtherUid))) << run.err;
}

// What the guard asks about reaches the service as the program will get it,
// or the start is refused: the program's path and its arguments travel as
// their bytes, so one that is not UTF-8, or holds a character XML text
// cannot carry, asks nothing and starts nothing, and the refusal names it;
// never does the service judge a text with U+FFFD in its place.
TEST_F(GatewellRestrictedShell, AStartWhoseTextCannotTravelAsksNothingAndStartsNothing) {
    std::string const latin1 = m_scratch / "caf\xE9";
    WriteFile(latin1, "#!/bin/sh\n", 0755);
    std::string const approval = "Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath=";
    std::string const bytes =
        " cannot be sent to the privileged-command provider: it travels as its bytes, and they "
        "are not UTF-8 text";
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        std::string refused;
    } const cases[] = {
        {{"spawn-args", "/bin/true", "caf\xE9"},
         "spawn-args 13 -1",
         "077E The command's argument 1" + bytes},
        {{"spawn-args", "/bin/true", "ok",
          "a\xF5"
          "b"},
         "spawn-args 13 -1",
         "077E The command's argument 2" + bytes},
        {{"spawn-args", "/bin/true", "x\xC0\xAFy"},
         "spawn-args 13 -1",
         "077E The command's argument 1" + bytes},
        {{"spawn-args", "/bin/true", "x\xEF\xBF\xBEy"},
         "spawn-args 13 -1",
         "077E The command's argument 1 cannot be sent to the privileged-command provider: it "
         "holds a character that XML text cannot carry"},
        {{"spawn", latin1}, "spawn 13 -1", "077E The command's path" + bytes},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.refused);
        Provider provider(m_scratch, {approval});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe(c.ops), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << run.err;
        EXPECT_TRUE(Contains(run.err, c.refused)) << run.err;
        EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    }
    // UTF-8 is asked about as it stands.
    Provider provider(m_scratch, {approval});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        RunGuarded(Probe({"spawn-args", "/bin/true", "caf\xC3\xA9"}), Env(provider), m_scratch);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn-args 0 0"}) << run.err;
    EXPECT_TRUE(Contains(provider.Log(), "\narg caf\xC3\xA9\n")) << provider.Log();
}

TEST_F(GatewellRestrictedShell, AProgramTheLoaderWouldStartWithoutTheGuardIsRefused) {
    // ldconfig is a static program: no interpreter, so no guard in it. A
    // script is judged by its interpreter.
    WriteFile(m_scratch / "static.sh", "#!/sbin/ldconfig\n", 0755);
    for (std::string const& program : {std::string("/sbin/ldconfig"), m_scratch / "static.sh"}) {
        Provider provider(m_scratch,
                          {"Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath="});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe({"spawn", program}), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 13 -1"}) << program << run.err;
        EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    }
}

}  // namespace
