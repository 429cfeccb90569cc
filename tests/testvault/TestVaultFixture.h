#pragma once
// TestVault: a real `testvault` process for a test. It writes the seed into
// a private temporary folder, starts the program on 127.0.0.1 with a free
// port, waits for its "READY" line, and stops it with SIGTERM (the
// destructor too). The log lines are read back parsed, and control commands
// go through the control socket.
//
//   TestVault vault(R"([User.alice]
//   Password = "Secret1"
//   [Safe.S1]
//   Member.alice = list, retrieve)");
//   std::string error;
//   ASSERT_TRUE(vault.Start(&error)) << error;
//   ... connect to 127.0.0.1:vault.Port() ...
//   EXPECT_EQ(vault.Control("fault Kind=Rc Service=SafeDetails Text=OWBTS093E locked"), "ok");
//   for (TestVaultLogLine const& line : vault.Log()) ...
//   EXPECT_EQ(vault.Stop(), 0);
//
// What else a test may ask of it:
// - Options::listen with several addresses ("127.0.0.1:0,127.0.0.3:0", each
//   ADDR:0 on a free port of its own); a Vault on "127.0.0.1:0" alone serves a
//   client whose definition lists 127.0.0.2 and 127.0.0.3 before it (nothing
//   listens on those).
// - Options::state: password changes outlive a restart (StatePath()).
// - Seed keys of the [Vault] section (VaultSeed.h): Replicated (the word the
//   replication check answers, 0: not replicated) and ClockOffset (seconds the
//   logon's time stamps are ahead of this host's clock); SecurityQuestions of
//   a user (the 78s a password change answers).
// - AddParameterFiles: the system's parameter files as file objects of the
//   Safe KeywardConf, which the member may also store into (a missing file
//   is answered with OWBTS053E).
// - Pause() and Resume(): the listeners close and every connection drops, as
//   in a network outage, and come back on the same addresses; the Vault's
//   sessions are kept.
// - Connections() and OpenConnections(): connections accepted so far and
//   open now, as the log counts them.
//
// The program is $TESTVAULT_PROGRAM, else KEYWARD_BINARY_DIR "/bin/testvault"
// (the define every test program of the build has). A test program that
// uses this header adds the tests folder to its include path and depends on
// the program (tests/testvault/CMakeLists.txt says how).
//
// Header only, standard library and POSIX; no test framework needed. One
// thread uses an object at a time.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifndef KEYWARD_BINARY_DIR
#define KEYWARD_BINARY_DIR "."
#endif

// One keyword of a logged request.
struct TestVaultKeyword {
    int id = 0;
    std::string name;
    std::string value;  // "*" for a masked secret
};

// One line of the test Vault's log: its scalar fields as text (numbers and
// booleans as written), the keywords of a request and the record types of
// an answer.
struct TestVaultLogLine {
    std::map<std::string, std::string> fields;
    std::vector<TestVaultKeyword> keywords;
    std::vector<int> records;
    std::string text;  // the line as it stands in the log

    std::string Get(std::string const& key) const {
        auto const found = fields.find(key);
        return found == fields.end() ? std::string() : found->second;
    }
    std::string const& Event() const {
        static std::string const none;
        auto const found = fields.find("event");
        return found == fields.end() ? none : found->second;
    }
};

// A program a test starts (the test Vault, the test proxy): the first line
// of its standard output, read for at most `timeoutMs`; false without one.
inline bool TestProgramReadLine(int fd, std::string& line, int timeoutMs) {
    line.clear();
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int const left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        char c = 0;
        ssize_t const n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

// Starts `args` (the program first) with its standard error appended to
// `errorPath` and waits for its first output line (`line`, empty when none
// came). The pid, or -1 when the program could not be started.
inline pid_t TestProgramStart(std::vector<std::string> args, std::string const& errorPath,
                              int readyTimeoutMs, std::string& line) {
    line.clear();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    // Everything the child needs is made before the fork (a child of a
    // threaded test program may not allocate).
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int const err = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (err >= 0)
        ::close(err);
    ::close(out[1]);
    if (pid > 0)
        TestProgramReadLine(out[0], line, readyTimeoutMs);
    ::close(out[0]);
    return pid;
}

// Sends SIGTERM and waits (at most 20 s, then SIGKILL). The exit status,
// 128 + the signal for a killed program, or -1 when it was not running.
inline int TestProgramStop(pid_t pid) {
    if (pid <= 0)
        return -1;
    ::kill(pid, SIGTERM);
    int status = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status)
                             : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1);
}

// Whether this test process may have `port`. A port that binds when it is
// chosen can be another test's a moment later, when that test's server
// starts, since the tests run side by side; so each port handed out is
// claimed for the rest of the process's life, by a lock on a file of one
// folder that every test process shares. A port this process or another one
// holds is refused. Where the folder cannot be used, the bind check alone
// decides, as before.
inline bool TestVaultClaimPort(int port) {
    static std::mutex guard;
    static std::set<int> claimed;
    std::lock_guard<std::mutex> const hold(guard);
    if (claimed.count(port) != 0)
        return false;
    char const* const folder = "/tmp/keyward-test-ports";
    if (::mkdir(folder, 01777) == 0)
        ::chmod(folder, 01777);
    std::string const path = std::string(folder) + "/" + std::to_string(port);
    int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    claimed.insert(port);  // the descriptor stays open: the lock lasts as long as the process
    return true;
}

// A free TCP port on `address`, below the ephemeral range: the clients of
// this system bind their local port from that range before they connect, so
// a port of the range that a server gives up for a while (a paused or
// restarted Vault or daemon) may meanwhile be some client's. Tried at random
// until one binds and no other test holds it (unless `claim` is false: a
// program that runs alone, which keeps no claim open); a port the kernel
// chooses when none does.
inline int TestVaultFreePort(std::string const& address = "127.0.0.1", bool claim = true) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        if (std::fscanf(range, "%d", &low) != 1)
            low = 32768;
        std::fclose(range);
    }
    int const first = low - 12000 > 1024 ? low - 12000 : 1024;
    static unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u;
    auto bindable = [&](int port) {
        int const s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = where;
        at.sin_port = htons(static_cast<uint16_t>(port));
        socklen_t length = sizeof at;
        bool const bound = ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                           ::getsockname(s, reinterpret_cast<sockaddr*>(&at), &length) == 0;
        ::close(s);
        return bound ? static_cast<int>(ntohs(at.sin_port)) : -1;
    };
    for (int attempt = 0; attempt < 1000 && low > first; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        int const port =
            bindable(first + static_cast<int>((seed >> 8) % static_cast<unsigned>(low - first)));
        if (port > 0 && (!claim || TestVaultClaimPort(port)))
            return port;
    }
    return bindable(0);
}

class TestVault {
public:
    struct Options {
        std::string listen = "127.0.0.1:0";  // ADDR:PORT[,...]
        bool control = true;                 // start a control socket
        bool state = false;                  // keep a state file in the folder
        int readyTimeoutMs = 20000;
    };

    explicit TestVault(std::string seed) : TestVault(std::move(seed), Options()) {}
    TestVault(std::string seed, Options options)
        : m_strSeed(std::move(seed)), m_Options(std::move(options)) {
        char folder[] = "/tmp/testvault_XXXXXX";
        if (::mkdtemp(folder) != nullptr)
            m_strFolder = folder;
    }
    TestVault(TestVault const&) = delete;
    TestVault& operator=(TestVault const&) = delete;
    ~TestVault() {
        Stop();
        std::error_code ignored;
        if (!m_strFolder.empty())
            std::filesystem::remove_all(m_strFolder, ignored);
    }

    static std::string Program() {
        char const* program = std::getenv("TESTVAULT_PROGRAM");
        return program != nullptr ? program : std::string(KEYWARD_BINARY_DIR) + "/bin/testvault";
    }

    std::string const& Folder() const { return m_strFolder; }
    std::string SeedPath() const { return m_strFolder + "/seed.ini"; }
    std::string LogPath() const { return m_strFolder + "/log.json"; }
    std::string StatePath() const { return m_strFolder + "/state.ini"; }
    std::string ControlPath() const { return m_strFolder + "/control.sock"; }
    std::string ErrorPath() const { return m_strFolder + "/stderr.txt"; }
    // Rewrites the seed (takes effect at the next Start).
    void SetSeed(std::string seed) { m_strSeed = std::move(seed); }
    // A file written beside the seed at Start (a ContentFile or MetadataFile).
    void AddFile(std::string name, std::string content) {
        m_Files.emplace_back(std::move(name), std::move(content));
    }

    // The parameter files as file objects in Root of the Safe KeywardConf,
    // where `member` may list and retrieve them: "main_keyward.conf" and,
    // when `providerConf` is not null, "main_keyward.conf.Prov1". Appended
    // to the seed (call before Start).
    static constexpr char kParmsSafe[] = "KeywardConf";
    static constexpr char kMainParmsFile[] = "main_keyward.conf";
    static constexpr char kProviderParmsFile[] = "main_keyward.conf.Prov1";
    void AddParameterFiles(std::string const& member, std::string mainConf,
                           std::string const* providerConf = nullptr) {
        std::string seed = std::string("\n[Safe.") + kParmsSafe + "]\nMember." + member +
                           " = list, retrieve, store\n";
        int number = 0;
        auto add = [&](char const* name, std::string content) {
            seed += std::string("[Object.") + kParmsSafe + "." + std::to_string(++number) +
                    "]\nName = " + name + "\nKind = file\nContentFile = " + name + "\n";
            AddFile(name, std::move(content));
        };
        add(kMainParmsFile, std::move(mainConf));
        if (providerConf != nullptr)
            add(kProviderParmsFile, *providerConf);
        m_strSeed += seed;
    }

    // Starts the program and waits for READY; false with `error` set.
    bool Start(std::string* error = nullptr) {
        std::string ignored;
        std::string& why = error != nullptr ? *error : ignored;
        if (m_Pid > 0) {
            why = "already running";
            return false;
        }
        if (m_strFolder.empty()) {
            why = "no temporary folder";
            return false;
        }
        std::ofstream(SeedPath(), std::ios::binary) << m_strSeed;
        for (auto const& [name, content] : m_Files)
            std::ofstream(m_strFolder + "/" + name, std::ios::binary) << content;
        // "ADDR:0" becomes a free port of its own below the ephemeral range,
        // kept for later starts: a pause or a restart finds it free again.
        std::string listen;
        std::stringstream addresses(m_Options.listen);
        for (std::string one; std::getline(addresses, one, ',');) {
            size_t const colon = one.rfind(':');
            if (colon != std::string::npos && one.substr(colon + 1) == "0")
                one = one.substr(0, colon + 1) +
                      std::to_string(TestVaultFreePort(one.substr(0, colon)));
            listen += (listen.empty() ? "" : ",") + one;
        }
        m_Options.listen = listen;
        std::vector<std::string> args = {Program(),        "--seed", SeedPath(), "--listen",
                                         m_Options.listen, "--log",  LogPath()};
        if (m_Options.control) {
            args.push_back("--control");
            args.push_back(ControlPath());
        }
        if (m_Options.state) {
            args.push_back("--state");
            args.push_back(StatePath());
        }
        std::string line;
        m_Pid = TestProgramStart(args, ErrorPath(), m_Options.readyTimeoutMs, line);
        if (m_Pid <= 0 || line.rfind("READY ", 0) != 0) {
            why = m_Pid <= 0 ? "fork failed"
                             : "no READY line (got \"" + line + "\"): " + ReadFile(ErrorPath());
            Stop();
            return false;
        }
        m_Bound.clear();
        std::istringstream words(line.substr(6));
        for (std::string word; words >> word;)
            m_Bound.push_back(word);
        return true;
    }

    bool Running() const { return m_Pid > 0; }
    // The Vault's process id (-1 when it does not run): a test stops it with
    // SIGSTOP to play a Vault that hangs with its connections open.
    pid_t Pid() const { return m_Pid; }
    // The bound "addr:port" of listener `i`, and its port.
    std::string Address(std::size_t i = 0) const { return i < m_Bound.size() ? m_Bound[i] : ""; }
    int Port(std::size_t i = 0) const {
        std::string const address = Address(i);
        std::size_t const colon = address.rfind(':');
        return colon == std::string::npos ? 0 : std::atoi(address.c_str() + colon + 1);
    }

    // Sends SIGTERM and waits (at most 20 s, then SIGKILL). The exit status,
    // 128 + the signal for a killed program, or -1 when it was not running.
    int Stop() {
        int const status = TestProgramStop(m_Pid);
        m_Pid = -1;
        return status;
    }

    // One control command; the answer line without its line end ("" when
    // the control socket cannot be reached).
    std::string Control(std::string const& command) const {
        int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, ControlPath().c_str(), sizeof address.sun_path - 1);
        std::string answer;
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string const line = command + "\n";
            if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(line.size()))
                TestProgramReadLine(fd, answer, 10000);
        }
        if (fd >= 0)
            ::close(fd);
        return answer;
    }

    // Closes the listeners and drops every connection; Resume listens again
    // on the same addresses. True when the Vault did so.
    bool Pause() const { return Control("pause") == "ok"; }
    bool Resume() const { return Control("resume") == "ok"; }

    // Connections accepted so far, and open now (after the last connect or
    // close line).
    std::size_t Connections() const { return Log("connect").size(); }
    long OpenConnections() const {
        long open = 0;
        for (TestVaultLogLine const& line : Log())
            if (line.Event() == "connect" || line.Event() == "close")
                open = std::atol(line.Get("open").c_str());
        return open;
    }

    std::vector<std::string> LogText() const {
        std::vector<std::string> lines;
        std::ifstream in(LogPath());
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                lines.push_back(line);
        return lines;
    }
    std::vector<TestVaultLogLine> Log() const {
        std::vector<TestVaultLogLine> lines;
        for (std::string const& text : LogText())
            lines.push_back(ParseLine(text));
        return lines;
    }
    // The log lines of one event ("request", "answer", "refused", ...).
    std::vector<TestVaultLogLine> Log(std::string const& event) const {
        std::vector<TestVaultLogLine> lines;
        for (TestVaultLogLine& line : Log())
            if (line.Event() == event)
                lines.push_back(std::move(line));
        return lines;
    }
    // Waits until a line of `event` appears (at most `timeoutMs`).
    bool WaitForLog(std::string const& event, int timeoutMs = 5000) const {
        auto const deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (!Log(event).empty())
                return true;
            ::usleep(20000);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Parses one log line: a flat JSON object whose values are texts,
    // numbers, booleans, the "keywords" array of objects and the "records"
    // array of numbers.
    static TestVaultLogLine ParseLine(std::string const& text) {
        TestVaultLogLine line;
        line.text = text;
        std::size_t pos = 0;
        Parser p{text, pos};
        if (!p.Eat('{'))
            return line;
        while (!p.Eat('}') && pos < text.size()) {
            std::string const key = p.String();
            p.Eat(':');
            if (key == "keywords" && p.Eat('[')) {
                while (!p.Eat(']') && pos < text.size()) {
                    p.Eat('{');
                    TestVaultKeyword keyword;
                    while (!p.Eat('}') && pos < text.size()) {
                        std::string const k = p.String();
                        p.Eat(':');
                        std::string const v = p.Scalar();
                        if (k == "id")
                            keyword.id = std::atoi(v.c_str());
                        else if (k == "name")
                            keyword.name = v;
                        else if (k == "value")
                            keyword.value = v;
                        p.Eat(',');
                    }
                    line.keywords.push_back(keyword);
                    p.Eat(',');
                }
            } else if (key == "records" && p.Eat('[')) {
                while (!p.Eat(']') && pos < text.size()) {
                    line.records.push_back(std::atoi(p.Scalar().c_str()));
                    p.Eat(',');
                }
            } else {
                line.fields[key] = p.Scalar();
            }
            p.Eat(',');
        }
        return line;
    }

private:
    struct Parser {
        std::string const& text;
        std::size_t& pos;

        bool Eat(char c) {
            while (pos < text.size() && text[pos] == ' ')
                ++pos;
            if (pos < text.size() && text[pos] == c) {
                ++pos;
                return true;
            }
            return false;
        }
        std::string String() {
            std::string out;
            if (!Eat('"'))
                return out;
            while (pos < text.size() && text[pos] != '"') {
                char c = text[pos++];
                if (c == '\\' && pos < text.size()) {
                    c = text[pos++];
                    if (c == 'u' && pos + 4 <= text.size()) {
                        out += static_cast<char>(
                            std::strtol(text.substr(pos, 4).c_str(), nullptr, 16));
                        pos += 4;
                        continue;
                    }
                }
                out += c;
            }
            ++pos;
            return out;
        }
        std::string Scalar() {
            while (pos < text.size() && text[pos] == ' ')
                ++pos;
            if (pos < text.size() && text[pos] == '"')
                return String();
            std::size_t const begin = pos;
            while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']')
                ++pos;
            return text.substr(begin, pos - begin);
        }
    };

    static std::string ReadFile(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_strSeed;
    std::vector<std::pair<std::string, std::string>> m_Files;
    Options m_Options;
    std::string m_strFolder;
    pid_t m_Pid = -1;
    std::vector<std::string> m_Bound;
};
