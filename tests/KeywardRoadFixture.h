// The road's processes for end-to-end tests: a `testvault` seeded with the
// provider user Prov1, the application App1 and the Safe S1; `keyward`
// started in CONSOLE mode against it from a temporary configuration folder;
// the command-line client (run by a bash script, as App1's metadata names
// it) and the client library's C program asking for Root\o1 of S1.

#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SystemTestSupport.h"
#include "testvault/TestVaultFixture.h"

namespace keyward_road {

inline std::string Bin(char const* program) {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/" + program;
}

inline std::string CClient() {
    return std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
}

struct ShellRun {
    int status = -1;
    std::string out;
};

// Runs `command` through /bin/bash and takes its standard output.
inline ShellRun Shell(std::string const& command) {
    ShellRun run;
    FILE* pipe = ::popen(("/bin/bash -c '" + command + "' 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.out.append(buffer, n);
    int const status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    while (!run.out.empty() && run.out.back() == '\n')
        run.out.pop_back();
    return run;
}

// Waits for `text` in the file; gives up early once `process` has ended.
inline bool WaitForText(std::string const& path, std::string const& text, int seconds,
                        pid_t process) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (SystemTempFolder::Read(path).find(text) != std::string::npos)
            return true;
        siginfo_t info{};
        // WNOWAIT leaves the ended process to Stop(), which reaps it.
        if (::waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == process)
            return SystemTempFolder::Read(path).find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The lines of `text` that hold `marker`.
inline std::vector<std::string> LinesWith(std::string const& text, std::string const& marker) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(marker) != std::string::npos)
            lines.push_back(line);
    return lines;
}

// Lets a stopped process (a hung test Vault) go on when the test ends, so that it can be stopped.
struct Resumer {
    pid_t pid;
    ~Resumer() {
        if (pid > 0)
            ::kill(pid, SIGCONT);
    }
};

inline size_t Count(std::string const& text, std::string const& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A free port on 127.0.0.1 for the daemon or a test Vault (below the
// ephemeral range, see TestVaultFreePort).
inline int FreePort() {
    return TestVaultFreePort("127.0.0.1");
}

// Runs the README's demo (scripts/demo) over the programs in `bin`, its
// steps' report on standard error into the file `steps`, with `env`
// ("NAME=VALUE ..." ) before it. Its daemon listens on a port this test
// holds, which no other test running beside it takes meanwhile.
inline ShellRun RunDemo(std::string const& bin, std::string const& steps,
                        std::string const& env = "") {
    return Shell(env + " KEYWARD_DEMO_BIN=" + bin +
                 " KEYWARD_DEMO_PORT=" + std::to_string(FreePort()) + " " + KEYWARD_SOURCE_DIR +
                 "/scripts/demo 2>" + steps);
}

// For a child process before it runs its program: a private mount namespace
// whose /dev is the machine's /dev under an overlay kept in `scratch` (a new
// folder of the test), with "/dev/log" a link to `socket`. The machine's own
// /dev is left as it is. Its names are made here, before the fork, so that
// Enter in the child makes system calls only. Needs root; Enter is false
// when it cannot be made.
struct PrivateSystemLog {
    PrivateSystemLog(std::string const& socket, std::string const& scratch)
        : socket(socket),
          scratch(scratch),
          upper(scratch + "/upper"),
          work(scratch + "/work"),
          options("lowerdir=/dev,upperdir=" + upper + ",workdir=" + work) {}
    bool Enter() const {
        for (std::string const* folder : {&scratch, &upper, &work})
            if (::mkdir(folder->c_str(), 0700) != 0)
                return false;
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("overlay", "/dev", "overlay", 0, options.c_str()) == 0 &&
               ::symlink(socket.c_str(), "/dev/log") == 0;
    }
    std::string socket, scratch, upper, work, options;
};

// For a child process before it runs its program: `folder` read-only in a
// mount namespace of its own (a read-only bind mount of the folder over
// itself); the machine's mounts stay as they are. Needs root.
inline bool EnterReadOnlyFolder(std::string const& folder) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
}

// Whether the kernel lets a test process have a mount namespace of its own
// (it needs CAP_SYS_ADMIN, which a container may withhold). The rest of the
// private system log is the test's own work: when that fails, the daemon's
// launch ends with kNoPrivateSystemLog and the test fails.
inline bool MountNamespacePossible() {
    pid_t const child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A datagram socket in place of the system log's: the records it received.
class SystemLogListener {
public:
    explicit SystemLogListener(std::string path) : m_path(std::move(path)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~SystemLogListener() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    SystemLogListener(SystemLogListener const&) = delete;
    SystemLogListener& operator=(SystemLogListener const&) = delete;

    std::string const& Path() const { return m_path; }
    // The first record that holds `text`, waiting up to `seconds` for it;
    // "" when none came.
    std::string Find(std::string const& text, int seconds = 10) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (size_t seen = 0;;) {
            for (; seen < m_records.size(); ++seen)
                if (m_records[seen].find(text) != std::string::npos)
                    return m_records[seen];
            if (std::chrono::steady_clock::now() >= end)
                return "";
            Receive(200);
        }
    }
    // Every record received so far.
    std::vector<std::string> const& Records() {
        while (Receive(0)) {
        }
        return m_records;
    }

private:
    bool Receive(int milliseconds) {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, milliseconds) != 1)
            return false;
        char buffer[8192];
        ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_records.emplace_back(buffer, static_cast<size_t>(n));
        return true;
    }

    std::string m_path;
    int m_fd = -1;
    std::vector<std::string> m_records;
};

// What a longer-lived test changes in the road: Prov1's seed keys, more
// application paths in App1's metadata, the cache level, and a test Vault
// that listens on one fixed port (so that a restarted Vault is found again)
// and keeps its password changes in a state file.
struct RoadExtras {
    std::string prov1Keys;                   // "Key = value" lines of [User.Prov1]
    std::string prov1Type = "33";            // Prov1's user type (33: serves passwords)
    std::vector<std::string> metadataPaths;  // added to App1's path list
    std::string cacheLevel = "Memory";       // Persistent: the cache is CacheFile()
    std::string cacheFile;                   // CacheFile's value (empty: CacheFile())
    std::string cacheFolder;                 // ProviderCacheFolder's (empty: the road's)
    std::string cacheKeys;                   // more "Key=value" lines of [Cache]
    std::string mainKeys;                    // more "Key=value" lines of [Main]
    std::string seedObjects;                 // more seed sections (objects of S1)
    std::string debugLevels = "1,2";         // KeywardDebugLevels
    std::string cacheRefreshInterval = "0";  // CacheRefreshInterval (0: no background job)
    // The word the Vault's replication check answers (0: not replicated,
    // which keeps the daemon from changing its own password).
    std::string replicated = "0";
    std::string vaultKeys;  // more "Key = value" lines of the Vault's [Vault] section
    bool fixedVaultPort = false;
    // More applications beside App1, each a Vault user "<name>" with the
    // password "<name>Secret", the given metadata text (its file
    // "<name>.xml") and list and retrieve rights on S1.
    std::vector<std::pair<std::string, std::string>> apps;
    // More "Key = value" lines of an application's [User.<name>] section.
    std::vector<std::pair<std::string, std::string>> appKeys;
};

// How Road::LaunchDaemon runs the daemon.
struct DaemonLaunch {
    // The arguments after the program name; none given: "-mode CONSOLE
    // -conffolder Conf()".
    std::optional<std::vector<std::string>> args = std::nullopt;
    // A user and group id to run it as; -1: the test's own.
    int runAs = -1;
    // A datagram socket that stands in for the system log: the daemon
    // runs in a private mount namespace where "/dev/log" leads to it
    // (MountNamespacePossible() says whether the kernel allows it).
    std::string systemLog = std::string();
    // The daemon's program; empty: this build's.
    std::string program = std::string();
    // Resource limits set in the child before the daemon runs (resource,
    // soft and hard value).
    std::vector<std::pair<int, rlim_t>> limits = {};
    // A folder the daemon sees read-only (a read-only bind mount over it in
    // a private mount namespace; MountNamespacePossible() says whether the
    // kernel allows it); empty: none.
    std::string readOnlyFolder = std::string();
    // The daemon sees a /run of its own, a new, empty tmpfs of 64 KB made
    // as `tmpfs` below makes one, where a SERVICE start writes its pid file
    // and the guard's marker in place of the host's. Not with `tmpfs`.
    bool ownRun = false;
    // A folder that the daemon sees as a new, empty tmpfs of `tmpfsKb` KB
    // (mode 0700), in a private mount namespace (needs root); the test
    // reaches it through /proc/<pid>/root.
    std::string tmpfs = std::string();
    int tmpfsKb = 0;
    // Called in the child last, right before the exec (after the limits and
    // the change of user), with `beforeExecArgument`; it may make system
    // calls only. Null: none.
    void (*beforeExec)(void* argument) = nullptr;
    void* beforeExecArgument = nullptr;
};

// The seeded Vault, the daemon's files and the daemon.
class Road {
public:
    // `vaultAccessInterval` is the main file's VaultAccessInterval;
    // `mainParms` is added to the main file as it stands (sections and keys).
    explicit Road(int vaultAccessInterval, std::string const& mainParms = "")
        : Road(vaultAccessInterval, mainParms, RoadExtras()) {}
    Road(int vaultAccessInterval, std::string const& mainParms, RoadExtras const& extras)
        : m_port(FreePort()),
          m_vault(Seed(extras), VaultOptions(extras)),
          m_client(m_folder.File("client.sh")) {
        std::vector<std::string> paths = {m_client, CClient()};
        paths.insert(paths.end(), extras.metadataPaths.begin(), extras.metadataPaths.end());
        m_vault.AddFile("app1.xml", Metadata(paths));
        for (auto const& [name, metadata] : extras.apps)
            m_vault.AddFile(name + ".xml", metadata);
        m_vault.AddParameterFiles(
            "Prov1",
            "[Main]\nProviderCacheFolder=" +
                (extras.cacheFolder.empty() ? m_folder.File("cache") : extras.cacheFolder) + "\n" +
                extras.mainKeys + "[Cache]\nCacheLevel=" + extras.cacheLevel + "\n" +
                CacheFileKey(extras) + extras.cacheKeys +
                "CacheRefreshInterval=" + extras.cacheRefreshInterval +
                "\nVaultAccessInterval=" + std::to_string(vaultAccessInterval) +
                "\n[Debug]\nKeywardDebugLevels=" + extras.debugLevels +
                "\n[TCP]\nPort=" + std::to_string(m_port) + "\n" + mainParms);
        m_folder.Write("client.sh", Client(m_client));
        ::chmod(m_client.c_str(), 0755);
        m_folder.Write("other.sh", Client(m_folder.File("other.sh")));
        ::chmod(m_folder.File("other.sh").c_str(), 0755);
    }
    ~Road() { Stop(); }

    // Starts the Vault, writes the credential file and the configuration and
    // starts the daemon; false with `error` set.
    bool Start(std::string* error) { return Prepare(error) && StartDaemon(error); }
    // Start without the daemon: the Vault runs and Conf() holds the
    // credential file, Vault.ini and BasicFile(); false with `error` set.
    bool Prepare(std::string* error) {
        if (!m_vault.Start(error))
            return false;
        // The folders an administrator prepares for the daemon, private to it.
        for (char const* folder : {"conf", "cache", "temp", "local"}) {
            std::filesystem::create_directories(m_folder.File(folder));
            ::chmod(m_folder.File(folder).c_str(), 0700);
        }
        if (!MintCredentialFile(error))
            return false;
        m_folder.Write("conf/Vault.ini", "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" +
                                             std::to_string(m_vault.Port()) + "\n");
        m_folder.Write("conf/basic_keyward.conf", BasicFile());
        return true;
    }
    // The basic file that Prepare writes: every key it must hold, trace
    // level 2.
    std::string BasicFile() const {
        std::string const conf = Conf();
        return "[Main]\nKeywardVaultFile=" + conf + "/Vault.ini\nKeywardCredFile=" + conf +
               "/prov1.cred\nKeywardParmsSafe=KeywardConf\nKeywardVaultParmsFolder="
               "Root\nKeywardVaultParmsFile=main_keyward.conf\nLogsFolder=" +
               Logs() + "\nTempFolder=" + m_folder.File("temp") +
               "\nLocalParmsFileFolder=" + m_folder.File("local") +
               "\nDAXConfigurationSafe=DAXConf\nDAXConfigurationFolder=Root\n"
               "DAXPVConfigurationFileName=pv.xml\n"
               "DAXPoliciesConfigurationFileName=policies.xml\nInitialTraceLevels=2\n";
    }
    // Writes Prov1's credential file with the seeded password.
    bool MintCredentialFile(std::string* error) {
        ShellRun const mint = Shell(Bin("Mintcard") + " " + m_folder.File("conf") +
                                    "/prov1.cred Password -Username Prov1 -Password Prov1Secret");
        if (mint.status != 0)
            *error = "Mintcard: " + mint.out;
        return mint.status == 0;
    }
    // Starts the daemon over the files as they are (after Start, Stop or
    // Kill) and waits for its 035I line; false with `error` set.
    bool StartDaemon(std::string* error) {
        LaunchDaemon();
        return WaitForDaemon(error);
    }
    // Exit statuses of a child that could not be set up as asked.
    static constexpr int kNoPrivateSystemLog = 124;
    static constexpr int kNoUserChange = 125;
    static constexpr int kNoReadOnlyFolder = 123;
    static constexpr int kNoPrivateTmpfs = 122;
    // Forks and runs the daemon without waiting for it. Everything the child
    // needs is made before the fork (other threads may be running).
    void LaunchDaemon(DaemonLaunch const& how = DaemonLaunch()) {
        std::string const out = m_folder.File("keyward.txt");
        std::string const program = how.program.empty() ? Bin("keyward") : how.program;
        std::vector<std::string> const args =
            how.args ? *how.args
                     : std::vector<std::string>{"-mode", "CONSOLE", "-conffolder", Conf()};
        std::vector<char const*> argv{program.c_str()};
        for (std::string const& arg : args)
            argv.push_back(arg.c_str());
        argv.push_back(nullptr);
        PrivateSystemLog const systemLog(how.systemLog,
                                         m_folder.File("dev" + std::to_string(++m_launches)));
        std::string const tmpfs = how.ownRun ? "/run" : how.tmpfs;
        std::string const tmpfsOptions =
            "size=" + std::to_string(how.ownRun ? 64 : how.tmpfsKb) + "k,mode=0700";
        ConsoleFile const atLaunch = ReadConsole();
        m_consoleAtLaunch = atLaunch.text;
        m_consoleInode = atLaunch.inode;
        m_pid = ::fork();
        if (m_pid == 0) {
            int const fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            // No core files: a sanitized daemon's core is tens of gigabytes.
            rlimit const noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (!how.systemLog.empty() && !systemLog.Enter())
                ::_exit(kNoPrivateSystemLog);
            if (!how.readOnlyFolder.empty() && !EnterReadOnlyFolder(how.readOnlyFolder))
                ::_exit(kNoReadOnlyFolder);
            if (!tmpfs.empty() &&
                (::unshare(CLONE_NEWNS) != 0 ||
                 ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                 ::mount("tmpfs", tmpfs.c_str(), "tmpfs", 0, tmpfsOptions.c_str()) != 0))
                ::_exit(kNoPrivateTmpfs);
            for (auto const& [resource, value] : how.limits) {
                rlimit const limit{value, value};
                ::setrlimit(resource, &limit);
            }
            if (how.runAs >= 0 && (::setgid(static_cast<gid_t>(how.runAs)) != 0 ||
                                   ::setuid(static_cast<uid_t>(how.runAs)) != 0))
                ::_exit(kNoUserChange);
            if (how.beforeExec != nullptr)
                how.beforeExec(how.beforeExecArgument);
            ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
    }
    // Waits for the launched daemon's own 035I line; false once it has ended
    // or after a minute.
    bool WaitForDaemon(std::string* error) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (Count(ConsoleSinceLaunch(), "035I") > 0)
                return true;
            siginfo_t info{};
            // WNOWAIT leaves the ended process to Stop(), which reaps it.
            bool const ended = ::waitid(P_PID, static_cast<id_t>(m_pid), &info,
                                        WEXITED | WNOHANG | WNOWAIT) == 0 &&
                               info.si_pid == m_pid;
            if (ended || std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (Count(ConsoleSinceLaunch(), "035I") > 0)
            return true;
        *error = "no 035I: " + SystemTestSupportTail(Logs() + "/KWDConsole.log") +
                 "\nkeyward's trace: " + SystemTestSupportTail(Logs() + "/KWDTrace.log") +
                 "\nkeyward's output: " + SystemTestSupportTail(m_folder.File("keyward.txt"));
        return false;
    }
    // The console lines of the daemon launched last: the log goes on from
    // the earlier runs' lines, or starts again when the daemon began a new
    // file.
    std::string ConsoleSinceLaunch() const {
        ConsoleFile const now = ReadConsole();
        bool const sameFile = now.inode == m_consoleInode;
        return sameFile && now.text.compare(0, m_consoleAtLaunch.size(), m_consoleAtLaunch) == 0
                   ? now.text.substr(m_consoleAtLaunch.size())
                   : now.text;
    }
    // The console log as one file holds it: its inode (0 when there is
    // none; a new file has another) and its text, both through one
    // descriptor. Looked up twice by name, the two could be of two files:
    // the daemon moves the log to the old logs as it starts, and the old
    // file's text taken for a new file's would hold an earlier run's 035I.
    struct ConsoleFile {
        ino_t inode = 0;
        std::string text;
    };
    ConsoleFile ReadConsole() const {
        ConsoleFile file;
        int const fd = ::open((Logs() + "/KWDConsole.log").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return file;
        struct stat status {};
        if (::fstat(fd, &status) == 0)
            file.inode = status.st_ino;
        char buffer[65536];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            file.text.append(buffer, static_cast<size_t>(got));
        ::close(fd);
        return file;
    }
    // The exit status of a daemon that ends by itself (128 + the signal
    // that ended it); -1 when it still runs after `seconds`.
    int Wait(int seconds = 60) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void Signal(int signal) const {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    // Whether the daemon process has not ended.
    bool Running() const {
        siginfo_t info{};
        return m_pid > 0 &&
               ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // SIGKILL, then reaps the daemon.
    void Kill() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // SIGTERM; the daemon's exit status.
    int Stop() {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ShellRun Command(std::string const& script = "") const {
        return AskedAgainAfterLostEvents(script.empty() ? m_client : script);
    }
    // The C program's answer line ("password: ..." or "error: ..."); its first
    // line reports a refused port value set before any request.
    ShellRun Library() const {
        ShellRun run = AskedAgainAfterLostEvents(CClient() + " " + std::to_string(m_port) +
                                                 " PassProps.UserName");
        size_t const answer = run.out.find('\n');
        if (answer != std::string::npos)
            run.out.erase(0, answer + 1);
        return run;
    }
    std::string Logs() const { return m_folder.File("logs"); }
    // The configuration folder (-conffolder).
    std::string Conf() const { return m_folder.File("conf"); }
    // The password cache's file (CacheLevel Persistent) and the
    // configuration cache's file.
    std::string CacheFile() const { return m_folder.File("cache/passwords.dat"); }
    std::string ConfigurationCacheFile() const {
        return m_folder.File("cache/configuration_cache.dat");
    }
    // What the daemon wrote on its standard output and error.
    std::string Output() const { return SystemTempFolder::Read(m_folder.File("keyward.txt")); }
    std::string Log(char const* name) const { return SystemTempFolder::Read(Logs() + "/" + name); }
    // The log with the pieces a rotation moved to the logs' "old" folder
    // (named after it: "<name>.<time>[_n].log"), those first: a long run's
    // trace may have passed its size limit after the line a test looks for.
    std::string LogWithRotated(char const* name) const {
        std::vector<std::string> pieces;
        std::error_code error;
        for (auto const& entry : std::filesystem::directory_iterator(Logs() + "/old", error))
            if (entry.path().filename().string().starts_with(std::string(name) + "."))
                pieces.push_back(entry.path().string());
        std::sort(pieces.begin(), pieces.end());
        std::string text;
        for (std::string const& piece : pieces)
            text += SystemTempFolder::Read(piece);
        return text + Log(name);
    }
    TestVault& Vault() { return m_vault; }
    // The services the Vault was asked for, in order.
    std::vector<std::string> Services() const {
        std::vector<std::string> services;
        for (TestVaultLogLine const& line : m_vault.Log())
            if (!line.Get("service").empty())
                services.push_back(line.Get("service"));
        return services;
    }
    std::string OtherScript() const { return m_folder.File("other.sh"); }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    SystemTempFolder& Folder() { return m_folder; }

private:
    // A request refused because the daemon's queue lost process events
    // while its caller ran (335E, which says to ask again: a loaded host
    // may keep the queue's reader from running) is asked again, as a
    // genuine caller does, at most twice.
    static ShellRun AskedAgainAfterLostEvents(std::string const& command) {
        ShellRun run = Shell(command);
        for (int again = 0; again < 2 && run.out.find("335E") != std::string::npos; ++again)
            run = Shell(command);
        return run;
    }

    static std::string Seed(RoadExtras const& extras) {
        std::string users, members;
        for (auto const& [name, metadata] : extras.apps) {
            users += "[User." + name + "]\nPassword = \"" + name +
                     "Secret\"\nMetadataFile = " + name + ".xml\n";
            for (auto const& [user, keys] : extras.appKeys)
                if (user == name)
                    users += keys;
            members += "Member." + name + " = list, retrieve\n";
        }
        return "[Vault]\nVersion = 9.80.0.0\nReplicated = " + extras.replicated + "\n" +
               extras.vaultKeys +
               "[User.Prov1]\nPassword = \"Prov1Secret\"\nType = " + extras.prov1Type + "\n" +
               extras.prov1Keys +
               "[User.App1]\nPassword = \"App1Secret\"\nMetadataFile = app1.xml\n" + users +
               "[Safe.S1]\nMember.Prov1 = list, retrieve\nMember.App1 = list, retrieve\n" +
               members +
               "[Object.S1.1]\nFolder = Root\nName = o1\nKind = password\nContent = S3cr3t\n"
               "Category.UserName = alice\nCategory.Address = db1\n" +
               extras.seedObjects;
    }
    std::string CacheFileKey(RoadExtras const& extras) const {
        if (extras.cacheLevel != "Persistent")
            return "";
        return "CacheFile=" + (extras.cacheFile.empty() ? CacheFile() : extras.cacheFile) + "\n";
    }
    static TestVault::Options VaultOptions(RoadExtras const& extras) {
        TestVault::Options options;
        if (extras.fixedVaultPort) {
            options.listen = "127.0.0.1:" + std::to_string(FreePort());
            options.state = true;
        }
        return options;
    }
    // Indented, as administrators write it.
    static std::string Metadata(std::vector<std::string> const& paths) {
        std::string text =
            "<Metadata>\n  <ZEL>\n    <AuthMechanism Type=\"AppID\"/>\n"
            "    <AuthReq>\n      <pathauth>\n";
        for (std::string const& path : paths)
            text += "        <v ReqVal=\"" + path + "\"/>\n";
        return text + "      </pathauth>\n    </AuthReq>\n  </ZEL>\n</Metadata>\n";
    }
    std::string Client(std::string const&) const {
        return "#!/bin/bash\n" + Bin("qorlincmd") +
               " GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
               "-p ConnectionParms.Port=" +
               std::to_string(m_port) + " -o Password,PassProps.UserName\n";
    }
    static std::string SystemTestSupportTail(std::string const& path) {
        std::string const text = SystemTempFolder::Read(path);
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    SystemTempFolder m_folder;
    int m_port;
    TestVault m_vault;
    std::string m_client;
    pid_t m_pid = -1;
    std::string m_consoleAtLaunch;
    ino_t m_consoleInode = 0;
    int m_launches = 0;
};

// Prepares `road` and starts its daemon, its system-log records going to
// `log` where the test may have a mount namespace of its own (else to the
// host's system log); whether they go to `log`.
inline bool StartWithSystemLog(Road& road, SystemLogListener& log, bool* toLog,
                               std::string* error) {
    *toLog = MountNamespacePossible();
    if (!road.Prepare(error))
        return false;
    road.LaunchDaemon(*toLog ? DaemonLaunch{.systemLog = log.Path()} : DaemonLaunch{});
    return road.WaitForDaemon(error);
}

}  // namespace keyward_road
