#pragma once
// Real peers for the tests of the caller investigation: a loopback listener,
// client processes (python3) that connect to it and may lock a lock file or
// share their socket with a child or run many threads, a thread seized as
// its tracer, a holder of a lock file, a captured log and file hashes
// computed by the openssl tool.
//
// Every process a test starts is ended by the object that started it: its
// standard input is closed (the clients wait for that) and, when it does not
// exit within a second, it is killed by its pid.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZProcessEvents.h"

extern char** environ;

namespace peerkit {

// A TCP listener on 127.0.0.1 and a free port.
class LoopbackListener {
public:
    LoopbackListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "listener: errno " << errno;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() {
        for (int fd : m_accepted)
            ::close(fd);
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    // The next connection (closed with the listener).
    int Accept() {
        int const fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            ADD_FAILURE() << "accept: errno " << errno;
        m_accepted.push_back(fd);
        return fd;
    }
    // A client socket of this process, connected (closed by the caller).
    int Connect() const {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "connect: errno " << errno;
        return fd;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
};

inline int LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A child process with a pipe on its standard input and one from its
// standard output.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> const& argv, std::string const& cwd = "") {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!cwd.empty())
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<char*> args;
        for (std::string const& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
            ADD_FAILURE() << "spawn " << argv[0];
        posix_spawn_file_actions_destroy(&actions);
        // The fork, as the process events would report it, when the kernel
        // does not.
        if (pid > 0 && !QZProcessEvents::Daemon().ReadsConnector())
            QZProcessEvents::Daemon().Forked(::getpid(), pid);
        ::close(in[0]);
        ::close(out[1]);
        m_pid = pid;
        m_stdin = in[1];
        m_stdout = out[0];
    }
    ~ChildProcess() {
        ::close(m_stdin);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_stdout);
    }
    ChildProcess(ChildProcess const&) = delete;
    ChildProcess& operator=(ChildProcess const&) = delete;

    int Pid() const { return m_pid; }
    // Ends the child and reaps it: its pid names no process from here on.
    void End() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // Writes `text` to the child's standard input.
    void Write(std::string const& text) {
        if (::write(m_stdin, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "child " << m_pid << " took no input";
    }
    // One line of the child's output (without the line feed), waiting at
    // most twenty seconds.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (true) {
            pollfd ready{m_stdout, POLLIN, 0};
            if (::poll(&ready, 1, 20000) != 1 || ::read(m_stdout, &c, 1) != 1) {
                ADD_FAILURE() << "child " << m_pid << " wrote no line";
                return line;
            }
            if (c == '\n')
                return line;
            line += c;
        }
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// Whether the tests run under CI, where a kernel facility this host must
// give is a failure when missing, not a skip.
inline bool UnderCI() {
    char const* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// The python3 interpreter the clients run under (its canonical path is what
// the kernel shows as their executable).
inline std::string Python() {
    return "/usr/bin/python3";
}

// A client process: connects to 127.0.0.1:port; with `lockFolder` not empty
// creates <lockFolder>/ZEL<its local port> (0600) and holds a write lock on
// it; with `share` forks a child that holds the socket as well; then prints
// its local port and waits for its standard input to close.
class PeerClient {
public:
    PeerClient(int port, std::string const& lockFolder, bool share = false)
        : m_child({Python(), "-c", kScript, std::to_string(port), lockFolder,
                   share ? "share" : "alone"}) {
        m_localPort = std::atoi(m_child.ReadLine().c_str());
    }
    int Pid() const { return m_child.Pid(); }
    int LocalPort() const { return m_localPort; }

    // The client's program: arguments port, lock folder, "share" or "alone".
    static constexpr char kScript[] = R"(
import fcntl, os, socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
if sys.argv[2]:
    fd = os.open("%s/ZEL%d" % (sys.argv[2], s.getsockname()[1]), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.lockf(fd, fcntl.LOCK_EX)
if sys.argv[3] == "share" and os.fork() == 0:
    sys.stdin.read()
    os._exit(0)
print(s.getsockname()[1], flush=True)
sys.stdin.read()
)";

private:
    ChildProcess m_child;
    int m_localPort = 0;
};

// A process that holds a write lock on `path` (created 0600) until its
// standard input closes.
class LockHolder {
public:
    explicit LockHolder(std::string const& path) : m_child({Python(), "-c", kScript, path}) {
        m_child.ReadLine();
    }
    int Pid() const { return m_child.Pid(); }

private:
    static constexpr char kScript[] = R"(
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
)";
    ChildProcess m_child;
};

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/peerkit-XXXXXX";
        m_path = ::mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TempFolder() {
        std::string const command = "rm -rf '" + m_path + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << command;
    }
    std::string const& Path() const { return m_path; }
    // Writes a file below the folder and returns its path.
    std::string Write(std::string const& name, std::string const& text, mode_t mode = 0644) const {
        std::string const path = m_path + "/" + name;
        FILE* file = std::fopen(path.c_str(), "w");
        std::fputs(text.c_str(), file);
        std::fclose(file);
        ::chmod(path.c_str(), mode);
        return path;
    }

private:
    std::string m_path;
};

// The upper-case SHA-1 of a file, from the openssl tool.
inline std::string OpensslSha1(std::string const& path) {
    std::string output;
    std::string const command = "openssl dgst -sha1 -r '" + path + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        ::pclose(pipe);
    }
    output = output.substr(0, output.find(' '));
    for (char& c : output)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return output;
}

inline std::string RealPath(std::string const& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : "";
    std::free(real);
    return result;
}

// Every line written through QZAuthLog while it lives, with its categories.
class AuthLogCapture {
public:
    struct Line {
        unsigned int category;
        std::string text;
    };
    AuthLogCapture() {
        std::map<unsigned int, unsigned int> identity{{1, 1}, {2, 2}, {4, 4}, {8, 8}};
        s_lines.clear();
        m_logger.InitLogger(&Keep, identity, "KWD", "AP");
        QZAuthLog::SetLogger(&m_logger);
    }
    ~AuthLogCapture() { QZAuthLog::SetLogger(nullptr); }
    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> hold(s_lock);
        return s_lines;
    }
    // Whether a line of the category (any when 0) contains `text`.
    bool Has(std::string const& text, unsigned int category = 0) const {
        for (Line const& line : Lines())
            if ((category == 0 || (line.category & category) != 0) &&
                line.text.find(text) != std::string::npos)
                return true;
        return false;
    }

private:
    class Logger : public CQZGComponentLoggerBase {};
    static void Keep(CQZGLogMessageInfo& record) {
        std::lock_guard<std::mutex> hold(s_lock);
        s_lines.push_back({record.GetRequestedLogCategoryMask(), record.GetLogMessage()});
    }
    static inline std::mutex s_lock;
    static inline std::vector<Line> s_lines;
    Logger m_logger;
};

// The argv of a client of `threads` threads beside its first, connected
// to 127.0.0.1:port, which prints its
// socket's descriptor and inode, then waits for its standard input to close.
inline std::vector<std::string> ThreadedClient(int port, int threads) {
    return {Python(), "-c",
            "import os, socket, sys, threading\n"
            "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
            "stop = threading.Event()\n"
            "for _ in range(int(sys.argv[2])):\n"
            "    threading.Thread(target=stop.wait, daemon=True).start()\n"
            "print(s.fileno(), os.fstat(s.fileno()).st_ino, flush=True)\n"
            "sys.stdin.read()\n",
            std::to_string(port), std::to_string(threads)};
}

// The threads of `pid` in the order its task folder lists them (the
// kernel's list of them).
inline std::vector<pid_t> ListedThreads(pid_t pid) {
    std::vector<pid_t> threads;
    for (auto const& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task"))
        threads.push_back(std::stoi(entry.path().filename().string()));
    return threads;
}

// Thread `tid` seized by this thread as its tracer, and let go again: held
// in a stop first, since a tracee that runs cannot be detached.
struct Seized {
    explicit Seized(pid_t thread) : tid(thread) {
        seized = ::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) == 0;
    }
    ~Seized() {
        int status = 0;
        if (seized && ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) == 0 &&
            ::waitpid(tid, &status, __WALL) == tid)
            ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    }
    pid_t tid;
    bool seized = false;
};

}  // namespace peerkit
