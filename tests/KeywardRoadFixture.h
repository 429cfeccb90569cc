// The road's processes for end-to-end tests: a `testvault` seeded with the
// provider user Prov1, the application App1 and the Safe S1; `keyward`
// started in CONSOLE mode against it from a temporary configuration folder;
// the command-line client (run by a bash script, as App1's metadata names
// it) and the client library's C program asking for Root\o1 of S1.

#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

inline size_t Count(std::string const& text, std::string const& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A free port on 127.0.0.1 for the daemon.
inline int FreePort() {
    int const s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

// What a longer-lived test changes in the road: Prov1's seed keys, more
// application paths in App1's metadata, the cache level, and a test Vault
// that listens on one fixed port (so that a restarted Vault is found again)
// and keeps its password changes in a state file.
struct RoadExtras {
    std::string prov1Keys;                   // "Key = value" lines of [User.Prov1]
    std::vector<std::string> metadataPaths;  // added to App1's path list
    std::string cacheLevel = "Memory";       // Persistent: the cache is CacheFile()
    std::string cacheKeys;                   // more "Key=value" lines of [Cache]
    std::string seedObjects;                 // more seed sections (objects of S1)
    std::string debugLevels = "1,2";         // KeywardDebugLevels
    bool fixedVaultPort = false;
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
        m_vault.AddParameterFiles("Prov1",
                                  "[Main]\nProviderCacheFolder=" + m_folder.File("cache") +
                                      "\n[Cache]\nCacheLevel=" + extras.cacheLevel + "\n" +
                                      CacheFileKey(extras) + extras.cacheKeys +
                                      "CacheRefreshInterval="
                                      "0\nVaultAccessInterval=" +
                                      std::to_string(vaultAccessInterval) +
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
    bool Start(std::string* error) {
        if (!m_vault.Start(error))
            return false;
        std::string const conf = m_folder.File("conf");
        // The folders an administrator prepares for the daemon, private to it.
        for (char const* folder : {"conf", "cache", "temp", "local"}) {
            std::filesystem::create_directories(m_folder.File(folder));
            ::chmod(m_folder.File(folder).c_str(), 0700);
        }
        if (!MintCredentialFile(error))
            return false;
        m_folder.Write("conf/Vault.ini", "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" +
                                             std::to_string(m_vault.Port()) + "\n");
        m_folder.Write("conf/basic_keyward.conf",
                       "[Main]\nKeywardVaultFile=" + conf + "/Vault.ini\nKeywardCredFile=" + conf +
                           "/prov1.cred\nKeywardParmsSafe=KeywardConf\nKeywardVaultParmsFolder="
                           "Root\nKeywardVaultParmsFile=main_keyward.conf\nLogsFolder=" +
                           Logs() + "\nTempFolder=" + m_folder.File("temp") +
                           "\nLocalParmsFileFolder=" + m_folder.File("local") +
                           "\nDAXConfigurationSafe=DAXConf\nDAXConfigurationFolder=Root\n"
                           "DAXPVConfigurationFileName=pv.xml\n"
                           "DAXPoliciesConfigurationFileName=policies.xml\nInitialTraceLevels=2\n");
        return StartDaemon(error);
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
    // Forks and runs the daemon without waiting for it. Everything the child
    // needs is made before the fork (other threads may be running).
    void LaunchDaemon() {
        std::string const conf = m_folder.File("conf");
        std::string const out = m_folder.File("keyward.txt");
        std::string const program = Bin("keyward");
        m_consoleAtLaunch = Log("KWDConsole.log");
        m_pid = ::fork();
        if (m_pid == 0) {
            int const fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(program.c_str(), program.c_str(), "-mode", "CONSOLE", "-conffolder",
                    conf.c_str(), static_cast<char*>(nullptr));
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
        std::string const now = Log("KWDConsole.log");
        return now.compare(0, m_consoleAtLaunch.size(), m_consoleAtLaunch) == 0
                   ? now.substr(m_consoleAtLaunch.size())
                   : now;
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
        return Shell(script.empty() ? m_client : script);
    }
    // The C program's answer line ("password: ..." or "error: ..."); its first
    // line reports a refused port value set before any request.
    ShellRun Library() const {
        ShellRun run = Shell(CClient() + " " + std::to_string(m_port) + " PassProps.UserName");
        size_t const answer = run.out.find('\n');
        if (answer != std::string::npos)
            run.out.erase(0, answer + 1);
        return run;
    }
    std::string Logs() const { return m_folder.File("logs"); }
    // The password cache's file (CacheLevel Persistent) and the
    // configuration cache's file.
    std::string CacheFile() const { return m_folder.File("cache/passwords.dat"); }
    std::string ConfigurationCacheFile() const {
        return m_folder.File("cache/configuration_cache.dat");
    }
    // What the daemon wrote on its standard output and error.
    std::string Output() const { return SystemTempFolder::Read(m_folder.File("keyward.txt")); }
    std::string Log(char const* name) const { return SystemTempFolder::Read(Logs() + "/" + name); }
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
    static std::string Seed(RoadExtras const& extras) {
        return "[Vault]\nVersion = 9.80.0.0\nReplicated = 0\n"
               "[User.Prov1]\nPassword = \"Prov1Secret\"\nType = 33\n" +
               extras.prov1Keys +
               "[User.App1]\nPassword = \"App1Secret\"\nMetadataFile = app1.xml\n"
               "[Safe.S1]\nMember.Prov1 = list, retrieve\nMember.App1 = list, retrieve\n"
               "[Object.S1.1]\nFolder = Root\nName = o1\nKind = password\nContent = S3cr3t\n"
               "Category.UserName = alice\nCategory.Address = db1\n" +
               extras.seedObjects;
    }
    std::string CacheFileKey(RoadExtras const& extras) const {
        return extras.cacheLevel == "Persistent" ? "CacheFile=" + CacheFile() + "\n" : "";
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
};

}  // namespace keyward_road
