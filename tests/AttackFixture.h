// What the attack tests share: a 0755 folder under /tmp that a second OS
// user can enter (the build tree may lie in a folder only root can), the
// attacker's uid, and running a program as that user with its output.
//
// Each attack test seeds the road with the applications it attacks
// (RoadExtras::apps), copies the programs the attacker runs into a Stage,
// and runs them through RunAs. The hostile client (tests/hostile, the
// program `keyward_hostile`) holds one mode per attack; its exit status is
// kHostileGotPassword when the daemon answered with a password.

#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KeywardRoadFixture.h"
#include "OSObjects/tests/OSOChildProcess.h"

namespace keyward_attack {

// A uid (and gid) with no passwd entry: the hostile local user.
constexpr int kAttackerUid = 12345;
// The base system's unprivileged user, for the attacks that a user of the
// host's (an OS-user requirement can name) makes.
constexpr int kNobody = 65534;

// Its name on this host.
inline std::string NobodyName() {
    passwd const* entry = ::getpwuid(kNobody);
    return entry != nullptr ? entry->pw_name : "nobody";
}

// Exit statuses of keyward_hostile.
constexpr int kHostileGotPassword = 0;
constexpr int kHostileUsage = 2;
constexpr int kHostileRefused = 3;
constexpr int kHostileFailed = 4;

inline std::string HostileProgram() {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/keyward_hostile";
}

// A folder under /tmp, 0755, removed with its content; files copied into it
// keep the mode given.
class Stage {
public:
    Stage() {
        std::string pattern = "/tmp/keyward-attack-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
        ::chmod(m_path.c_str(), 0755);
    }
    ~Stage() {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    Stage(Stage const&) = delete;
    Stage& operator=(Stage const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string File(std::string const& name) const { return m_path + "/" + name; }
    // A copy of `source` as `name` (replacing one there), with `mode`; its
    // path. Written through descriptors closed on exec, as the tests run
    // their copies while other threads start processes; a failed copy is a
    // test failure.
    std::string Copy(std::string const& source, std::string const& name, mode_t mode = 0755) const {
        osotest::CopyClosedOnExec(source, File(name));
        ::chmod(File(name).c_str(), mode);
        return File(name);
    }
    // A folder `name` with `mode` (whatever the umask); its path.
    std::string Folder(std::string const& name, mode_t mode = 0755) const {
        ::mkdir(File(name).c_str(), mode);
        ::chmod(File(name).c_str(), mode);
        return File(name);
    }
    std::string Write(std::string const& name, std::string const& content,
                      mode_t mode = 0644) const {
        int const fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        if (fd >= 0) {
            (void)!::write(fd, content.data(), content.size());
            ::close(fd);
        }
        ::chmod(File(name).c_str(), mode);
        return File(name);
    }

private:
    std::string m_path;
};

struct Outcome {
    int status = -1;  // the exit status; 128 + signal; -1 when it could not run
    std::string out;  // standard output and error together
};

// What `child` writes to `out` (the read end of its output, closed here)
// until it closes it, and how it ended; ends it with SIGKILL after
// `seconds`.
inline Outcome Collected(pid_t child, int out, int seconds) {
    Outcome run;
    int const status = osotest::CollectOutput(child, out, seconds, run.out);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Runs `argv` as `uid` (gid the same, supplementary groups `groups`) with
// the test's environment plus `env` ("NAME=value"; of a name given twice
// the last), in `folder` when given; ends it with SIGKILL after `seconds`.
// The descriptors `handOver` (open close-on-exec here) go to the program,
// which keeps them across its exec, and this process closes them once it
// has started. Everything the child uses is made before the fork, so that
// the child makes system calls only: tests run programs from threads of
// their own (Background) beside others.
inline Outcome RunAs(int uid, std::vector<std::string> const& argv,
                     std::vector<std::string> const& env = {}, std::string const& folder = "",
                     int seconds = 60, std::vector<gid_t> const& groups = {},
                     std::vector<int> const& handOver = {}) {
    Outcome run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    std::vector<char const*> args;
    for (std::string const& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    std::vector<char const*> const environment = osotest::EnvironmentWith(env);
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        for (int fd : handOver)
            ::fcntl(fd, F_SETFD, 0);
        if (uid >= 0) {
            gid_t const gid = static_cast<gid_t>(uid);
            if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                ::setresuid(static_cast<uid_t>(uid), static_cast<uid_t>(uid),
                            static_cast<uid_t>(uid)) != 0)
                ::_exit(126);
        }
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], const_cast<char* const*>(args.data()),
                 const_cast<char* const*>(environment.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    for (int fd : handOver)
        ::close(fd);
    return Collected(child, out[0], seconds);
}

// What a client in a user namespace of its own is told to accept as the
// daemon's uid: the overflow uid that root, not mapped there, shows as.
inline std::string OverflowProvider() {
    std::string overflow = SystemTempFolder::Read("/proc/sys/kernel/overflowuid");
    while (!overflow.empty() && overflow.back() == '\n')
        overflow.pop_back();
    return "ZEL_PROVIDER_UID=" + overflow;
}

// Whether the attacker may make a user and mount namespace here.
inline bool NamespacesPossible() {
    return RunAs(kAttackerUid, {"/usr/bin/unshare", "-Urm", "/bin/true"}).status == 0;
}

// Sets an environment variable for one scope and puts back what was there
// (the system tests' own lock folder, for one).
class ScopedVariable {
public:
    ScopedVariable(char const* name, std::string const& value) : m_name(name) {
        if (char const* before = std::getenv(name))
            m_before = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_before)
            ::setenv(m_name, m_before->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(ScopedVariable const&) = delete;
    ScopedVariable& operator=(ScopedVariable const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_before;
};

// A program run through RunAs on a thread of its own, for as long as the
// object lives; its outcome once it ended.
class Background {
public:
    Background(int uid, std::vector<std::string> argv, std::vector<std::string> env = {},
               std::string folder = "", int seconds = 60, std::vector<int> handOver = {}) {
        m_thread = std::thread([=, this] {
            m_outcome = RunAs(uid, argv, env, folder, seconds, {}, handOver);
            m_done = true;
        });
    }
    ~Background() { Join(); }
    Background(Background const&) = delete;
    Background& operator=(Background const&) = delete;
    bool Done() const { return m_done; }
    Outcome const& Join() {
        if (m_thread.joinable())
            m_thread.join();
        return m_outcome;
    }

private:
    std::atomic<bool> m_done{false};
    Outcome m_outcome;
    std::thread m_thread;
};

// Starts `road`'s daemon, prepared, and holds that the start stops (exit
// status 99) saying each of `texts`, the daemon's end (037E), and nothing
// of a start that went on (035I).
inline ::testing::AssertionResult StopsTheStart(keyward_road::Road& road,
                                                std::vector<std::string> const& texts) {
    std::string error;
    road.LaunchDaemon();
    if (road.WaitForDaemon(&error)) {
        road.Stop();
        return ::testing::AssertionFailure() << "the daemon started";
    }
    int const status = road.Wait();
    std::string const told = road.Output() + road.Log("KWDConsole.log");
    std::vector<std::string> wanted = texts;
    wanted.push_back("KWDKW037E Keyward has been terminated.");
    for (std::string const& text : wanted)
        if (told.find(text) == std::string::npos)
            return ::testing::AssertionFailure() << "not told: " << text << "\ntold:\n" << told;
    if (status != 99 || told.find("035I") != std::string::npos)
        return ::testing::AssertionFailure() << "exit status " << status << ", told:\n" << told;
    return ::testing::AssertionSuccess();
}

// Whether the tests run where every facility they need must be there.
inline bool RunsInCi() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The SHA-1 of a file as a requirement states it (upper-case hex), as
// openssl computes it.
inline std::string RequirementSha1(std::string const& path) {
    keyward_road::ShellRun const run = keyward_road::Shell("openssl dgst -sha1 -r '" + path + "'");
    std::string hash = run.out.substr(0, run.out.find(' '));
    for (char& c : hash)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hash;
}

// An application's metadata (for RoadExtras::apps) whose AuthReq holds
// `requirements` as written.
inline std::string MetadataOf(std::string const& requirements) {
    return "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq>" + requirements +
           "</AuthReq></ZEL></Metadata>";
}

// An application's metadata: requirement types, each with its values.
struct Requirement {
    char const* type;
    std::vector<std::string> values;
};
inline std::string Metadata(std::vector<Requirement> const& requirements) {
    std::string text;
    for (Requirement const& requirement : requirements) {
        text += "<" + std::string(requirement.type) + ">";
        for (std::string const& value : requirement.values)
            text += "<v ReqVal=\"" + value + "\"/>";
        text += "</" + std::string(requirement.type) + ">";
    }
    return MetadataOf(text);
}
inline std::string Metadata(char const* type, std::vector<std::string> const& values) {
    return Metadata({{type, values}});
}

// Prepares the road and starts its daemon with `client` named as the
// installed command-line client (the build tree may lie in a folder the
// attacker cannot enter, so the tests run a copy in their stage).
inline bool StartWithInstalledClient(keyward_road::Road& road, std::string const& client,
                                     std::string* error) {
    if (!road.Prepare(error))
        return false;
    road.Folder().Write("conf/basic_keyward.conf",
                        road.BasicFile() + "InstalledCLIClient=" + client + "\n");
    return road.StartDaemon(error);
}

// Whether the daemon follows the kernel's process events (its start says so).
inline bool FollowsProcessEvents(keyward_road::Road const& road) {
    return road.Log("KWDTrace.log").find("Process events are followed") != std::string::npos;
}

// Whether the logs of `road`'s daemon hold `text` (the reason of a
// refusal, a line of its trace); else the refusal lines they hold and the
// trace's last lines.
inline ::testing::AssertionResult Traced(keyward_road::Road const& road, std::string const& text) {
    std::string logs;
    for (auto const& entry : std::filesystem::directory_iterator(road.Logs()))
        logs += road.Log(entry.path().filename().c_str());
    if (logs.find(text) != std::string::npos)
        return ::testing::AssertionSuccess();
    std::string refusals;
    for (size_t at = logs.find("087E"); at != std::string::npos; at = logs.find("087E", at + 1))
        refusals += logs.substr(at, logs.find('\n', at) - at) + "\n";
    std::string const trace = road.Log("KWDTrace.log");
    return ::testing::AssertionFailure()
           << "not traced: " << text << "\nrefusals traced:\n"
           << refusals << "the trace's end:\n"
           << trace.substr(trace.size() > 3000 ? trace.size() - 3000 : 0);
}

// The road and the count of processes the holder search examined one by one
// for the last request of user `uid` whose caller no lock file named, as the
// daemon's trace tells them; an empty road where none is traced.
inline std::pair<std::string, long> LastHolderSearch(keyward_road::Road const& road, int uid) {
    std::string const trace = road.Log("KWDTrace.log");
    std::string const wanted = " processes for user [" + std::to_string(uid) + "]";
    std::pair<std::string, long> last{"", -1};
    for (size_t at = trace.find(wanted); at != std::string::npos; at = trace.find(wanted, at + 1)) {
        size_t const line = trace.rfind('\n', at) + 1;
        std::string const text = trace.substr(line, at - line);
        size_t const by = text.find(" were sought by ");
        size_t const examined = text.rfind(", which examined ");
        if (by == std::string::npos || examined == std::string::npos || examined < by)
            continue;
        last = {text.substr(by + 16, examined - by - 16), std::atol(text.c_str() + examined + 17)};
    }
    return last;
}

// The road of a search that ends at the process that connected the socket
// (the kernel's record of connects to the daemon's port).
constexpr char kConnectorRoad[] =
    "the count of the socket's references at the process that connected it";

// The hostile client as the attacker: `mode` and its arguments.
inline Outcome Hostile(Stage const& stage, std::string const& mode,
                       std::vector<std::string> const& args,
                       std::vector<std::string> const& env = {}) {
    std::vector<std::string> argv{stage.Copy(HostileProgram(), "keyward_hostile"), mode};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunAs(kAttackerUid, argv, env, stage.Path());
}

// A FUSE file system of the attacker's, mounted as fusermount3 mounts one
// for a user (here by the test, as root: the machine's /dev/fuse may be
// root's alone, and root needs no user_allow_other in /etc/fuse.conf for
// allow_other), served by the attacker from the descriptor handed to it;
// with `user` 0 one of root's own.
class FuseMount {
public:
    FuseMount(Stage const& stage, bool allowOther, int user = kAttackerUid)
        : m_folder(stage.Folder("mnt", 0755)) {
        ::chown(m_folder.c_str(), user, user);
        m_fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (m_fd < 0)
            return;
        std::string const options =
            "fd=" + std::to_string(m_fd) + ",rootmode=40000,user_id=" + std::to_string(user) +
            ",group_id=" + std::to_string(user) + (allowOther ? ",allow_other" : "");
        if (::mount("keyward-attack", m_folder.c_str(), "fuse.keyward-attack", MS_NOSUID | MS_NODEV,
                    options.c_str()) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_mounted = true;
        // Its device, from the mount table: a stat of the folder would be
        // the file system's first request, which waits for its server.
        std::ifstream table("/proc/self/mountinfo");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, point;
            fields >> id >> parent >> device >> root >> point;
            if (point == m_folder)
                m_connection =
                    static_cast<unsigned>(std::stoul(device.substr(device.find(':') + 1)));
        }
    }
    // Whatever the attacker's processes left waiting on the file system
    // ends with it: the connection is aborted (through the control file
    // system, mounted where the kernel offers it), then unmounted.
    ~FuseMount() {
        if (m_mounted) {
            std::string const connections = "/sys/fs/fuse/connections";
            std::string const abort = connections + "/" + std::to_string(m_connection) + "/abort";
            if (::access(abort.c_str(), F_OK) != 0)
                ::mount("fusectl", connections.c_str(), "fusectl", 0, nullptr);
            int const fd = ::open(abort.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd >= 0) {
                (void)!::write(fd, "1", 1);
                ::close(fd);
            }
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }
    static bool DevicePresent() { return ::access("/dev/fuse", F_OK) == 0; }
    bool Mounted() const { return m_mounted; }
    std::string const& Folder() const { return m_folder; }
    // The descriptor for the attacker's server; this object no longer
    // holds it, so that the file system ends with that server.
    int HandOver() {
        int const fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    std::string m_folder;
    int m_fd = -1;
    bool m_mounted = false;
    unsigned m_connection = 0;
};

}  // namespace keyward_attack
