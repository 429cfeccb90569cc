#pragma once
// The daemon's road for the end-to-end benchmarks: a `testvault` seeded with
// the provider user Prov1, the application App1 and `objects` password
// objects ("o1" ... "oN", content "pw1" ... "pwN") in Safes of 1,000 each
// (o1 ... o1000 in S1, o1001 ... o2000 in S2, ...), as a large Vault spreads
// its objects over Safes, and
// `keyward` started in CONSOLE mode against it from a private configuration
// folder, the way an administrator sets it up (credential file written by
// Mintcard, basic configuration, parameter files in the Vault).
//
// App1's metadata names the running benchmark program by its path and its
// SHA-1, so that the daemon authenticates the benchmark's requests exactly
// as it does a real application's.
//
// The start sequence is the one of the end-to-end tests' fixture; here the
// seed, the metadata and the logging level are a benchmark's (no debug
// levels: what an installed daemon runs with), and the wait for the start-up
// line polls finely, since its time is one of the figures.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "Qorlin/CQorlin/QRLN.h"
#include "testvault/TestVaultFixture.h"

namespace bench_road {

// The daemon's applications pool: the floor server runs as many threads.
constexpr int kPoolThreads = 40;

inline std::string Bin(char const* program) {
    return std::string(KEYWARD_BINARY_DIR) + "/bin/" + program;
}

inline std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `command` through the shell; its exit status and output.
inline int Run(std::string const& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output->append(buffer, n);
    int const status = ::pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The running program's own path and its upper-case SHA-1, as the daemon's
// path and hash checks see it.
inline std::string SelfPath() {
    std::error_code ignored;
    return std::filesystem::canonical("/proc/self/exe", ignored).string();
}

inline std::string Sha1Upper(std::string const& path) {
    std::string output;
    Run("openssl dgst -sha1 -r '" + path + "'", &output);
    output = output.substr(0, output.find(' '));
    for (char& c : output)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return output;
}

// A port nothing listens on now, for the daemon: below the kernel's range of
// ephemeral ports, of which any program's outgoing connection may take one
// before the daemon binds it (TestVaultFreePort). Not claimed: the claim is
// a descriptor that the daemon would read at each request of the
// benchmark's clients.
inline int FreePort() {
    return TestVaultFreePort("127.0.0.1", false);
}

// Resident memory of a process in KB (VmRSS), 0 when unknown.
inline long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The processes below `pid` (its children, theirs, ...), from the children
// lists of its threads, in the order found. Read while they run: a child
// that has ended and been reaped is in no list.
inline std::vector<pid_t> Descendants(pid_t pid) {
    std::vector<pid_t> found;
    std::vector<pid_t> open{pid};
    while (!open.empty()) {
        std::string const tasks = "/proc/" + std::to_string(open.back()) + "/task";
        open.pop_back();
        DIR* folder = ::opendir(tasks.c_str());
        if (folder == nullptr)
            continue;
        while (dirent const* task = ::readdir(folder)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream children(tasks + "/" + task->d_name + "/children");
            for (pid_t child = 0; children >> child;)
                if (std::find(found.begin(), found.end(), child) == found.end()) {
                    found.push_back(child);
                    open.push_back(child);
                }
        }
        ::closedir(folder);
    }
    return found;
}

// `value` rounded, its thousands separated by commas ("12,345").
inline std::string Thousands(double value) {
    std::string const digits = std::to_string(static_cast<long long>(value + 0.5));
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

constexpr long kObjectsPerSafe = 1000;

// The Safe of object `object` (1-based): S1 holds the first 1,000.
inline std::string SafeOf(long object) {
    return "S" + std::to_string((object - 1) / kObjectsPerSafe + 1);
}

inline std::string Query(long object) {
    return "Safe=" + SafeOf(object) + ";Folder=Root;Object=o" + std::to_string(object);
}

inline std::string Content(long object) {
    return "pw" + std::to_string(object);
}

// One password request through libqorlin, checked against the seeded
// content.
inline bool AskPassword(int port, long object, std::string& why) {
    std::string const portText = std::to_string(port);
    std::string const query = Query(object);
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    if (request == nullptr) {
        why = "QRLN_CreateRequest failed";
        return false;
    }
    QRLN_SetAttribute(request, "ConnectionParms.Port", portText.c_str());
    QRLN_SetAttribute(request, "AppDescs.AppID", "App1");
    QRLN_SetAttribute(request, "Query", query.c_str());
    QRLN_HANDLE response = nullptr;
    bool ok = false;
    if (QRLN_GetPassword(request, &response) != 0) {
        why = std::to_string(QRLN_GetErrorCode(request)) + " " +
              (QRLN_GetErrorMsg(request) != nullptr ? QRLN_GetErrorMsg(request) : "");
    } else if (char** values = QRLN_GetAttribute(response, "Password")) {
        ok = values[0] != nullptr && Content(object) == values[0];
        if (!ok)
            why = "wrong password for " + query;
        QRLN_ReleaseAttributeData(&values);
    } else {
        why = "no Password attribute";
    }
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
    return ok;
}

class Road {
public:
    // `vaultAccessInterval` -1: cached passwords are served from the cache
    // alone; 0: every request reads the Vault. `persistent`: CacheLevel
    // Persistent, the cache file in the cache folder. `application`: the
    // program App1's metadata names by path and hash (this program when
    // empty), as the kernel shows the image of the clients' process.
    // `versionNumbers`: the objects' records carry a version number (else
    // none, as a Vault without them, whose reads a second search confirms).
    Road(long objects, int vaultAccessInterval, bool persistent = false,
         std::string const& application = std::string(), bool versionNumbers = false)
        : m_port(FreePort()), m_vault(Seed(objects, versionNumbers), VaultOptions()) {
        std::string const image = application.empty() ? SelfPath() : application;
        m_vault.AddFile("app1.xml", Metadata(image, Sha1Upper(image)));
        // The port stands in the provider's own file too, where a local
        // override can change it for good (Start).
        std::string const port = "[TCP]\nPort=" + std::to_string(m_port) + "\n";
        m_vault.AddParameterFiles(
            "Prov1",
            "[Main]\nProviderCacheFolder=" + File("cache") + "\nMaxConcurrentRequests=" +
                std::to_string(kPoolThreads) + "\n[Cache]\nCacheLevel=" +
                (persistent ? "Persistent\nCacheFile=" + File("cache") + "/passwords.dat"
                            : std::string("Memory")) +
                "\nCacheRefreshInterval=0\nVaultAccessInterval=" +
                std::to_string(vaultAccessInterval) + "\n" + port,
            &port);
    }
    ~Road() { Stop(); }
    Road(Road const&) = delete;
    Road& operator=(Road const&) = delete;

    // The daemon's program started through `wrapper` (its arguments before
    // the daemon's path: a tool that runs the daemon), and its start-up line
    // waited for up to `startSeconds` (a minute by default).
    void SetWrapper(std::vector<std::string> wrapper, int startSeconds) {
        m_wrapper = std::move(wrapper);
        m_startSeconds = startSeconds;
    }

    // Starts the Vault (once); false with `error`.
    bool StartVault(std::string* error) {
        if (!m_vaultStarted)
            m_vaultStarted = m_vault.Start(error);
        return m_vaultStarted;
    }
    // Starts the Vault if need be and prepares the daemon's files; false
    // with `error`. `vaultPort`, when not 0, is where the daemon is told the
    // Vault listens (a relay in front of it); else the Vault's own port.
    bool Prepare(std::string* error, int vaultPort = 0) {
        if (!StartVault(error))
            return false;
        for (char const* folder : {"conf", "cache", "temp", "local", "logs"}) {
            std::filesystem::create_directories(File(folder));
            ::chmod(File(folder).c_str(), 0700);
        }
        std::string const conf = File("conf");
        std::string mint;
        if (Run(Bin("Mintcard") + " " + conf +
                    "/prov1.cred Password -Username Prov1 -Password Prov1Secret",
                &mint) != 0) {
            *error = "Mintcard: " + mint;
            return false;
        }
        Write("conf/Vault.ini", "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" +
                                    std::to_string(vaultPort != 0 ? vaultPort : m_vault.Port()) +
                                    "\n");
        Write("conf/basic_keyward.conf",
              "[Main]\nKeywardVaultFile=" + conf + "/Vault.ini\nKeywardCredFile=" + conf +
                  "/prov1.cred\nKeywardParmsSafe=KeywardConf\nKeywardVaultParmsFolder="
                  "Root\nKeywardVaultParmsFile=main_keyward.conf\nLogsFolder=" +
                  Logs() + "\nTempFolder=" + File("temp") +
                  "\nLocalParmsFileFolder=" + File("local") +
                  "\nDAXConfigurationSafe=DAXConf\nDAXConfigurationFolder=Root\n"
                  "DAXPVConfigurationFileName=pv.xml\n"
                  "DAXPoliciesConfigurationFileName=policies.xml\n");
        return true;
    }

    // Seconds from the daemon's fork to its start-up line and to the first
    // connection its port accepts.
    struct Startup {
        double line = -1;
        double port = -1;
    };

    // Starts the daemon and waits for its start-up line (035I) in the
    // console log, then for its port to accept a connection; negative
    // figures with `error` set when either does not come within a minute
    // (or the wrapper's time).
    // Where another program took the port meanwhile (the daemon's bind
    // failed), the daemon is started again on another port, given in the
    // local overrides file (which it folds into the provider's own
    // parameter file in the Vault, so that later starts keep it), two times
    // at most.
    Startup Start(std::string* error) {
        for (int attempt = 0;; ++attempt) {
            Startup const startup = StartOnce(error);
            if (startup.port >= 0 || attempt == 2 || !BindFailed())
                return startup;
            m_port = FreePort();
            Write("conf/local_overrides.conf", "[TCP]\nPort=" + std::to_string(m_port) + "\n");
        }
    }

    // Whether the daemon's last start failed on its port: another program
    // holds it.
    bool BindFailed() const {
        return (ReadFile(Logs() + "/KWDConsole.log") + ReadFile(File("keyward.txt")))
                   .find("(Address already in use)") != std::string::npos;
    }

private:
    Startup StartOnce(std::string* error) {
        std::string const console = Logs() + "/KWDConsole.log";
        std::filesystem::remove(console);
        std::string const program = Bin("keyward");
        std::string const conf = File("conf");
        std::string const out = File("keyward.txt");
        auto const started = std::chrono::steady_clock::now();
        std::vector<std::string> words = m_wrapper;
        for (std::string const& word : {program, std::string("-mode"), std::string("CONSOLE"),
                                        std::string("-conffolder"), conf})
            words.push_back(word);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            int const fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        Startup startup;
        auto const end = started + std::chrono::seconds(m_startSeconds);
        while (std::chrono::steady_clock::now() < end && !Ended()) {
            if (startup.line < 0 && ReadFile(console).find("035I") != std::string::npos)
                startup.line = since();
            if (startup.line >= 0) {
                int const fd = BenchConnect(m_port);
                if (fd >= 0) {
                    ::close(fd);
                    startup.port = since();
                    return startup;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        *error = std::string(startup.line < 0 ? "no 035I line" : "the port accepts nothing") +
                 "; " + Diagnostics();
        Stop();
        return Startup();
    }

public:
    // Whether the daemon has ended (it is left for Stop to reap).
    bool Ended() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == m_pid;
    }

    // SIGTERM and wait; the exit status.
    int Stop() {
        if (m_pid <= 0)
            return -1;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The ends of the daemon's console log, trace and output, for a report
    // of what went wrong.
    std::string Diagnostics() const {
        return "console: " + Tail(Logs() + "/KWDConsole.log") +
               "\ntrace: " + Tail(Logs() + "/KWDTrace.log") +
               "\noutput: " + Tail(File("keyward.txt"));
    }
    int Port() const { return m_port; }
    pid_t Pid() const { return m_pid; }
    std::string Logs() const { return File("logs"); }
    TestVault& Vault() { return m_vault; }

private:
    // The test Vault reads a seed of 100,000 objects in minutes (its
    // parameter-file reader), not in the fixture's usual 20 s. Its port is
    // not claimed: the benchmark runs alone, and a claim is a descriptor
    // that the daemon would read at each request of the benchmark's
    // clients.
    static TestVault::Options VaultOptions() {
        TestVault::Options options;
        options.listen = "127.0.0.1:" + std::to_string(TestVaultFreePort("127.0.0.1", false));
        options.readyTimeoutMs = 15 * 60 * 1000;
        return options;
    }
    static std::string Seed(long objects, bool versionNumbers) {
        std::string seed =
            "[Vault]\nVersion = 9.80.0.0\nReplicated = 0\n"
            "[User.Prov1]\nPassword = \"Prov1Secret\"\nType = 33\n"
            "[User.App1]\nPassword = \"App1Secret\"\nMetadataFile = app1.xml\n";
        for (long first = 1; first <= std::max(objects, 1L); first += kObjectsPerSafe)
            seed += "[Safe." + SafeOf(first) +
                    "]\nMember.Prov1 = list, retrieve\nMember.App1 = list, retrieve\n";
        for (long i = 1; i <= objects; ++i)
            seed += "[Object." + SafeOf(i) + "." + std::to_string(i) +
                    "]\nFolder = Root\nName = o" + std::to_string(i) +
                    "\nKind = password\nContent = " + Content(i) + "\n" +
                    (versionNumbers ? "ObjectVersionId = 1\n" : "");
        return seed;
    }
    static std::string Metadata(std::string const& path, std::string const& hash) {
        return "<Metadata>\n  <ZEL>\n    <AuthMechanism Type=\"AppID\"/>\n    <AuthReq>\n"
               "      <pathauth>\n        <v ReqVal=\"" +
               path + "\"/>\n      </pathauth>\n      <hashauth>\n        <v ReqVal=\"" + hash +
               "\"/>\n      </hashauth>\n    </AuthReq>\n  </ZEL>\n</Metadata>\n";
    }
    std::string File(std::string const& name) const { return m_folder.Path() + "/" + name; }
    void Write(std::string const& name, std::string const& content) const {
        std::ofstream(File(name), std::ios::binary) << content;
    }
    static std::string Tail(std::string const& path) {
        std::string const text = ReadFile(path);
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    BenchTempFolder m_folder;
    int m_port;
    TestVault m_vault;
    pid_t m_pid = -1;
    bool m_vaultStarted = false;
    std::vector<std::string> m_wrapper;
    int m_startSeconds = 60;
};

}  // namespace bench_road
