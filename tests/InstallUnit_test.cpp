// The installed unit's hardening and capabilities: the daemon under each
// of the unit's settings, emulated as the service manager lays them, serves
// another user, refreshes and saves; and under its capability bounding set
// the count at the process that connected finds a client waiting in poll.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "I386Tree.h"
#include "KeywardRoadFixture.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "SystemTestSupport.h"
#include "testvault/TestVaultFixture.h"

#include "InstallKit.h"

namespace {

using install_kit::ReadAll;
using keyward_road::Road;
using keyward_road::Shell;
using keyward_road::ShellRun;

// ------------------------------------------------ the unit's hardening

// The seccomp rules the service manager lays for a unit's setting, as BPF
// for x86-64 (other architectures: SystemCallArchitectures=native ends
// them before these rules are asked).
std::vector<sock_filter> Allowing(std::vector<sock_filter> rules) {
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    program.insert(program.end(), rules.begin(), rules.end());
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// A call `number` refused with `error` when the argument `argument` (its
// low word) has any bit of `bits` (all of them with `all`); every call
// `number` when `bits` is 0.
std::vector<sock_filter> Refused(int number, int error, int argument = 0, uint32_t bits = 0,
                                 bool all = false) {
    uint32_t const refused = SECCOMP_RET_ERRNO | static_cast<uint32_t>(error);
    std::vector<sock_filter> rule = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (bits == 0) {
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
        rule.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
        return rule;
    }
    rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4));
    uint32_t const at =
        static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<unsigned>(argument));
    rule.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
    rule.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits));
    if (all)
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bits, 0, 1));
    else
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 0, 0, 1));
    rule.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
    return rule;
}

std::vector<sock_filter> Joined(std::vector<std::vector<sock_filter>> const& rules) {
    std::vector<sock_filter> joined;
    for (std::vector<sock_filter> const& rule : rules)
        joined.insert(joined.end(), rule.begin(), rule.end());
    return joined;
}

// RestrictNamespaces=yes: no namespace joined or made (clone3, whose flags
// a filter cannot read, answered ENOSYS: the C library then uses clone).
std::vector<sock_filter> NoNamespaces() {
    uint32_t const made = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                          CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | 0x80 /* CLONE_NEWTIME */;
    return Allowing(
        Joined({Refused(SYS_setns, EPERM), Refused(SYS_clone3, ENOSYS),
                Refused(SYS_unshare, EPERM, 0, made), Refused(SYS_clone, EPERM, 0, made)}));
}

// MemoryDenyWriteExecute=yes: no mapping both written and run, no mapping
// made executable afterwards.
std::vector<sock_filter> NoWrittenCode() {
    return Allowing(Joined({Refused(SYS_mmap, EPERM, 2, PROT_WRITE | PROT_EXEC, true),
                            Refused(SYS_mprotect, EPERM, 2, PROT_EXEC),
                            Refused(SYS_pkey_mprotect, EPERM, 2, PROT_EXEC),
                            Refused(SYS_shmat, EPERM, 2, SHM_EXEC)}));
}

// The system calls of each of this host's service manager's groups ("@name":
// its calls and the groups it takes in), as it prints them.
std::map<std::string, std::vector<std::string>> SystemCallGroups() {
    std::map<std::string, std::vector<std::string>> groups;
    std::istringstream listing(Shell("systemd-analyze syscall-filter --no-pager").out);
    std::vector<std::string>* group = nullptr;
    for (std::string line; std::getline(listing, line);) {
        std::string word;
        std::istringstream(line) >> word;
        if (line.rfind('@', 0) == 0)
            group = &groups[word];
        else if (word.empty())
            group = nullptr;
        else if (group != nullptr && word[0] != '#')
            group->push_back(word);
    }
    return groups;
}

// The calls `name` stands for: itself, or a group's calls, its groups' too.
void AddCalls(std::map<std::string, std::vector<std::string>> const& groups,
              std::string const& name, std::set<std::string>& calls) {
    if (name[0] != '@') {
        calls.insert(name);
        return;
    }
    auto const group = groups.find(name);
    if (group == groups.end()) {
        ADD_FAILURE() << "the service manager knows no group " << name;
        return;
    }
    for (std::string const& member : group->second)
        AddCalls(groups, member, calls);
}

// The values of the unit's lines `key` ("SystemCallFilter="), in order.
std::vector<std::string> UnitValues(std::string const& unit, std::string const& key) {
    std::vector<std::string> values;
    for (size_t at = unit.find("\n" + key); at != std::string::npos;
         at = unit.find("\n" + key, at + 1)) {
        size_t const from = at + 1 + key.size();
        values.push_back(unit.substr(from, unit.find('\n', from) - from));
    }
    return values;
}

// The unit's SystemCallFilter= as the service manager lays it: the first
// line makes it a list of the calls allowed (the service manager takes its
// @default group in as well), each later line adds its calls, or with "~"
// takes them out; every other call is answered SystemCallErrorNumber=, or
// ends the process when that is not set. A call this libseccomp does not
// know is left out, as the service manager leaves it. Empty when the lines
// cannot be read.
std::vector<sock_filter> UnitSystemCallFilter() {
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const lines = UnitValues(unit, "SystemCallFilter=");
    std::vector<std::string> const error = UnitValues(unit, "SystemCallErrorNumber=");
    if (lines.empty() || lines[0].empty() || lines[0][0] == '~' || error.size() > 1) {
        ADD_FAILURE() << "no allowed calls, or more than one error number:\n" << unit;
        return {};
    }
    std::map<std::string, std::vector<std::string>> const groups = SystemCallGroups();
    std::set<std::string> allowed;
    AddCalls(groups, "@default", allowed);
    for (std::string const& line : lines) {
        bool const taken = line[0] == '~';
        std::set<std::string> calls;
        std::istringstream names(line.substr(taken ? 1 : 0));
        for (std::string name; names >> name;) {
            if (name.find(':') != std::string::npos)
                ADD_FAILURE() << name << ": an error number of its own is not read here";
            AddCalls(groups, name, calls);
        }
        for (std::string const& call : calls)
            if (taken)
                allowed.erase(call);
            else
                allowed.insert(call);
    }
    uint32_t refused = SCMP_ACT_KILL_PROCESS;
    if (!error.empty()) {
        static std::map<std::string, int> const numbers = {
            {"EPERM", EPERM}, {"EACCES", EACCES}, {"ENOSYS", ENOSYS}};
        auto const number = numbers.find(error[0]);
        if (number == numbers.end()) {
            ADD_FAILURE() << "SystemCallErrorNumber=" << error[0] << " is not read here";
            return {};
        }
        refused = SCMP_ACT_ERRNO(static_cast<uint32_t>(number->second));
    }
    std::vector<sock_filter> program;
    scmp_filter_ctx const filter = ::seccomp_init(refused);
    // The unit sets NoNewPrivileges=, which LayFilter lays first.
    if (filter == nullptr || ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) != 0) {
        ADD_FAILURE() << "libseccomp makes no filter";
        return {};
    }
    for (std::string const& call : allowed) {
        int const number = ::seccomp_syscall_resolve_name(call.c_str());
        if (number != __NR_SCMP_ERROR)
            (void)::seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0);
    }
    // libseccomp writes the program to a descriptor; it is read back whole.
    int const fd = ::memfd_create("filter", MFD_CLOEXEC);
    struct stat written {};
    if (fd >= 0 && ::seccomp_export_bpf(filter, fd) == 0 && ::fstat(fd, &written) == 0 &&
        written.st_size % static_cast<off_t>(sizeof(sock_filter)) == 0) {
        program.resize(static_cast<size_t>(written.st_size) / sizeof(sock_filter));
        if (::pread(fd, program.data(), static_cast<size_t>(written.st_size), 0) != written.st_size)
            program.clear();
    }
    if (fd >= 0)
        ::close(fd);
    ::seccomp_release(filter);
    if (program.empty())
        ADD_FAILURE() << "libseccomp's program could not be read";
    return program;
}

// Lays the filter `argument` names on the daemon's process, as the service
// manager does (after no-new-privileges, which the unit sets): system calls
// only.
void LayFilter(void* argument) {
    auto* program = static_cast<sock_fprog*>(argument);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, program) != 0)
        ::_exit(121);
}

struct Hardening {
    char const* line;  // the unit's
    std::vector<sock_filter> (*rules)();
    // Whether the rules refuse ptrace, with which a sanitized build's leak
    // check stops the daemon's threads as it ends (the installed daemon
    // has no such check): the daemon then runs without it.
    bool refusesPtrace = false;
};

void PrintTo(Hardening const& hardening, std::ostream* out) {
    *out << hardening.line;
}

class InstallHardening : public ::testing::TestWithParam<Hardening> {};

// Each hardening setting of the unit, laid as the service manager lays it:
// the daemon starts under it and serves another OS user's program (the
// client library's, run as that user), first from the Vault and then from
// its cache, brings a change of the Vault in through a refresh, saves its
// persistent cache whole as it stops, and serves that file's password after
// a start with the Vault away; and the setting holds in the daemon.
TEST_P(InstallHardening, TheDaemonUnderTheSettingServesAnotherUserRefreshesAndSaves) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root for the other user";
    Hardening const& h = GetParam();
    std::string const line = h.line;
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    ASSERT_NE(std::string::npos, unit.find("\n" + line + (line.ends_with('=') ? "" : "\n")))
        << unit;
    std::vector<sock_filter> rules = h.rules();
    ASSERT_FALSE(rules.empty());
    sock_fprog program{static_cast<unsigned short>(rules.size()), rules.data()};

    keyward_attack::Stage stage;
    std::string const locks = stage.Folder("locks", 01777);
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so", 0644);
    keyward_road::RoadExtras extras;
    extras.metadataPaths = {library};
    extras.cacheLevel = "Persistent";
    Road road(-1, "", extras);
    keyward_attack::ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    char const* const sanitizer = std::getenv("ASAN_OPTIONS");
    keyward_attack::ScopedVariable const leakCheck(
        "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                            (h.refusesPtrace ? ":detect_leaks=0" : ""));
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    auto const start = [&] {
        road.LaunchDaemon({.beforeExec = &LayFilter, .beforeExecArgument = &program});
        return road.WaitForDaemon(&error);
    };
    auto const asked = [&] {
        return keyward_attack::RunAs(
            keyward_attack::kAttackerUid,
            {library, std::to_string(road.Port()), "PassProps.UserName"},
            {"ZEL_TEMP_FOLDER=" + locks, "LD_LIBRARY_PATH=" + stage.Path()}, stage.Path());
    };
    ASSERT_TRUE(start()) << error;
    std::string const status = ReadAll("/proc/" + std::to_string(road.Pid()) + "/status");
    EXPECT_THAT(status, testing::HasSubstr("\nSeccomp:\t2\n"));
    keyward_attack::Outcome const other = asked();
    EXPECT_EQ(0, other.status) << other.out << road.Log("KWDConsole.log");
    EXPECT_THAT(other.out, testing::HasSubstr("password: S3cr3t,alice"));
    // The kernel still takes the daemon's walk of a caller's descriptors
    // wherever it lends it (its type information is there).
    if (::access("/sys/kernel/btf/vmlinux", R_OK) == 0) {
        EXPECT_THAT(road.Log("KWDTrace.log"),
                    testing::Not(testing::HasSubstr("the kernel refused the walks")));
    }
    size_t const services = road.Services().size();
    EXPECT_THAT(asked().out, testing::HasSubstr("password: S3cr3t,alice"));
    EXPECT_EQ(services, road.Services().size()) << "not served from the cache";

    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ShellRun const refreshed = Shell(keyward_road::Bin("wardkeep") + " RefreshCache ZEL -port " +
                                     std::to_string(road.Port()));
    EXPECT_EQ(0, refreshed.status) << refreshed.out << road.Log("KWDConsole.log");
    EXPECT_THAT(asked().out, testing::HasSubstr("password: N3wS3cr3t,alice"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_THAT(road.Log("KWDConsole.log"), testing::HasSubstr("036I"));

    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(start()) << error;
    keyward_attack::Outcome const saved = asked();
    EXPECT_THAT(saved.out, testing::HasSubstr("password: N3wS3cr3t,alice"))
        << road.Log("KWDConsole.log");
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

INSTANTIATE_TEST_SUITE_P(Unit, InstallHardening,
                         ::testing::Values(Hardening{"RestrictNamespaces=yes", &NoNamespaces},
                                           Hardening{"MemoryDenyWriteExecute=yes", &NoWrittenCode},
                                           Hardening{"SystemCallFilter=", &UnitSystemCallFilter,
                                                     true}),
                         [](::testing::TestParamInfo<Hardening> const& info) {
                             std::string name = info.param.line;
                             return name.substr(0, name.find('='));
                         });

// The rules above hold what they stand for: under them a namespace is not
// made, memory is not made both written and run, and a call the unit's
// filter does not list is refused.
TEST(InstallHardeningRules, TheEmulatedSettingsRefuseWhatTheyStandFor) {
    struct Case {
        std::vector<sock_filter> (*rules)();
        char const* command;
    } const cases[] = {
        {&NoNamespaces, "/usr/bin/unshare --uts true"},
        {&NoWrittenCode,
         "/usr/bin/python3 -c \"import mmap; mmap.mmap(-1, 4096, prot=mmap.PROT_WRITE | "
         "mmap.PROT_EXEC)\""},
        // A call the unit's filter does not list (a change of the root
        // folder, harmless here).
        {&UnitSystemCallFilter, "/usr/sbin/chroot / /bin/true"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<sock_filter> rules = c.rules();
        sock_fprog program{static_cast<unsigned short>(rules.size()), rules.data()};
        pid_t const child = ::fork();
        if (child == 0) {
            LayFilter(&program);
            ::execl("/bin/sh", "sh", "-c", (std::string(c.command) + " 2>/dev/null").c_str(),
                    nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(0, WEXITSTATUS(status));
        EXPECT_NE(121, WEXITSTATUS(status));
        EXPECT_EQ(0, Shell(c.command).status) << "without the rules it runs";
    }
}

// ------------------------------------------------ the unit's capabilities

// The unit's CapabilityBoundingSet= as setpriv takes it: "+sys_ptrace,
// +dac_read_search,..." (the names in lower case, without "cap_").
std::string UnitBoundingSet() {
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const lines = UnitValues(unit, "CapabilityBoundingSet=");
    std::string set;
    if (lines.size() != 1)
        return set;
    std::istringstream names(lines[0]);
    for (std::string name; names >> name;) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        set += (set.empty() ? "+" : ",+") + (name.rfind("cap_", 0) == 0 ? name.substr(4) : name);
    }
    return set;
}

// The capability sets of process `pid` ("CapEff", "CapBnd") as its status
// shows them.
uint64_t CapabilitiesOf(pid_t pid, std::string const& set) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(set + ":", 0) == 0)
            return std::stoull(line.substr(set.size() + 1), nullptr, 16);
    return 0;
}

struct Bounding {
    char const* what;
    char const* more;  // added to the unit's bounding set
    bool syslog;       // the daemon may then read the kernel's symbols' addresses
};

void PrintTo(Bounding const& bounding, std::ostream* out) {
    *out << bounding.what;
}

class InstallBounding : public ::testing::TestWithParam<Bounding> {};

// The daemon under the unit's capability bounding set (no CAP_SYSLOG: the
// kernel's symbols show it no address), its no-new-privileges, umask and
// core limit, started through setpriv as the README's road starts it, and
// the same with CAP_SYSLOG added: another OS user's client that waits in
// poll for its answer, with no lock file, is served, and the holder search
// for it took the count at the process that connected, one process
// examined, not the walk of every process: the count leaves the client's
// poll out either way, and knows the polls.
TEST_P(InstallBounding, AClientWaitingInPollIsFoundByTheCountAtTheProcessThatConnected) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root for the other user";
    if (std::string const why = walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses);
        !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    Bounding const& b = GetParam();
    std::string const set = UnitBoundingSet();
    ASSERT_FALSE(set.empty());
    ASSERT_EQ(std::string::npos, ("," + set + ",").find(",+syslog,")) << set;
    keyward_attack::Stage stage;
    std::string const client = stage.Copy(keyward_attack::HostileProgram(), "keyward_hostile");
    keyward_road::RoadExtras extras;
    extras.metadataPaths = {client};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const umask = UnitValues(unit, "UMask=");
    ASSERT_EQ(1u, umask.size()) << unit;
    mode_t const before = ::umask(static_cast<mode_t>(std::stoul(umask[0], nullptr, 8)));
    road.LaunchDaemon({.args = std::vector<std::string>{"--no-new-privs", "--inh-caps=-all",
                                                        "--bounding-set=-all," + set + b.more,
                                                        keyward_road::Bin("keyward"), "-mode",
                                                        "CONSOLE", "-conffolder", road.Conf()},
                       .program = "/usr/bin/setpriv"});
    ::umask(before);
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    constexpr int kSyslog = 34;
    for (char const* held : {"CapEff", "CapBnd"})
        EXPECT_EQ(b.syslog, (CapabilitiesOf(road.Pid(), held) >> kSyslog & 1) != 0) << held;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        keyward_attack::Outcome const asked =
            keyward_attack::RunAs(keyward_attack::kAttackerUid,
                                  {client, "ask", std::to_string(road.Port()), "App1",
                                   "Safe=S1;Folder=Root;Object=o1", "polled"},
                                  {}, stage.Path());
        EXPECT_EQ(keyward_attack::kHostileGotPassword, asked.status)
            << asked.out << road.Log("KWDConsole.log");
        EXPECT_EQ((std::pair<std::string, long>{keyward_attack::kConnectorRoad, 1}),
                  keyward_attack::LastHolderSearch(road, keyward_attack::kAttackerUid));
    }
    EXPECT_THAT(road.Log("KWDTrace.log"), testing::Not(testing::HasSubstr("polls not known")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

INSTANTIATE_TEST_SUITE_P(Unit, InstallBounding,
                         ::testing::Values(Bounding{"the unit's bounding set", "", false},
                                           Bounding{"the unit's bounding set and CAP_SYSLOG",
                                                    ",+syslog", true}),
                         [](::testing::TestParamInfo<Bounding> const& info) {
                             return info.param.syslog ? std::string("WithSyslog")
                                                      : std::string("AsTheUnitSets");
                         });

}  // namespace
