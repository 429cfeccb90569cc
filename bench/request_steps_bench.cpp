// The steps of a cached request that the message benchmarks do not hold,
// each in a loop beside its raw counterpart, so that a regression shows in
// which step it lies (bench/run-benches prints them with the message steps,
// the pool's hand-off and the socket exchange as one table).
//
//   Step_CallerLock/threads:T   the client's caller lock file
//       (CQRLNCallerLock: create, lock, remove) in one folder shared by T
//       threads, as the clients of one host share it.
//   Raw_CallerLock/threads:T    the same file with open(O_CREAT|O_EXCL),
//       fcntl(F_SETLK), unlink and close only.
//   Step_PeerProcess/descriptors:N   the daemon's identification of the
//       caller of a loopback connection from a child process through its
//       lock file (QZSocketPeerProcess: the kernel's socket table, the lock
//       holder, its descriptors, the pin) and the confirmation after the
//       facts are read (descriptors again, close-on-exec), with a client
//       that holds about N descriptors (16: a small application; 1,000 and
//       10,000: application servers).
//   Raw_PeerProcess             one sock_diag query for the client end's
//       inode and one scan of the client's descriptors for it.
//   Step_MappedCode/libraries:L the look at the code the client maps
//       (QZForeignMappedCode: its maps, each file it maps executable walked
//       by the owner rule, and the first bytes of each other file it maps
//       that would not pass read through map_files), once a request for
//       the caller, with a client that maps L more root-owned system
//       libraries (0, 40, 120; the counter "mappings" is the client's file
//       mappings).
//   Raw_MappedCode              the client's maps read, and one stat of
//       each file it maps executable.
//   Step_CallerCode/libraries:L what the daemon reads of the caller in one
//       trip to a reader process (QZCallerReader::Code: its environment's
//       loader variables and the look at the code it maps), as each request
//       does, with L more libraries as above.
//   Raw_CallerCode              the same reads in this thread
//       (QZCallerReadOps::Run): the difference is the trip's cost.
//   Step_Script/shell:S         the look at the script a shell runs, as a
//       command-line request's reader makes it (CQZGOSOProcess::FindScript:
//       its command line, bash's environment, its descriptors and the file
//       on the one that holds its script), of a shell waiting inside its
//       script (0 bash, 1 dash, 2 ksh93, 3 zsh) with 16 descriptors more.
//
// The client is a child process with about as many descriptors as a small
// application, unless a figure says otherwise.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchLibraries.h"
#include "BenchSupport.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZCallerFacts/QZCallerReader.h"
#include "QZCallerFacts/QZMappedCode.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"

namespace {

// The lock files' folder, shared by every thread of a run.
BenchTempFolder& LockFolder() {
    static BenchTempFolder folder;
    return folder;
}

// A port number of its own for each thread of a run: no two threads take
// one name.
int ThreadPort(benchmark::State const& state) {
    return 20000 + state.thread_index() * 10;
}

void Step_CallerLock(benchmark::State& state) {
    ::setenv(CQRLNCallerLock::kVariable, LockFolder().Path().c_str(), 1);
    int const port = ThreadPort(state);
    for (auto _ : state) {
        CQRLNCallerLock lock;
        if (!lock.Lock(port)) {
            state.SkipWithError("the lock file's name is taken");
            break;
        }
    }
}
BENCHMARK(Step_CallerLock)->Threads(1)->Threads(8)->UseRealTime();

void Raw_CallerLock(benchmark::State& state) {
    std::string const path = LockFolder().Path() + "/RAW" + std::to_string(ThreadPort(state));
    for (auto _ : state) {
        int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            state.SkipWithError("the raw lock file's name is taken");
            break;
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &whole);
        ::unlink(path.c_str());
        ::close(fd);
    }
}
BENCHMARK(Raw_CallerLock)->Threads(1)->Threads(8)->UseRealTime();

// A loopback connection from a child process that holds its caller lock
// file and `descriptors` more descriptors (16: as a small application
// does), all close-on-exec (the lock's holder must be another process: a
// process's own lock is no conflict to it, and so names no holder), and
// maps `libraries` more system libraries (BenchMappedLibraries).
class Connection {
public:
    explicit Connection(int descriptors = 16, int libraries = 0) {
        ::setenv(CQRLNCallerLock::kVariable, LockFolder().Path().c_str(), 1);
        m_listener = BenchListen(4);
        int told[2], hold[2];
        if (m_listener.fd < 0 || ::pipe2(told, O_CLOEXEC) != 0)
            return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(told[0]);
            ::close(told[1]);
            return;
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(told[0]);
            ::close(hold[1]);
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = std::max<rlim_t>(files.rlim_cur,
                                              std::min<rlim_t>(files.rlim_max, descriptors + 64));
            ::setrlimit(RLIMIT_NOFILE, &files);
            for (int i = 0; i < descriptors; ++i)
                (void)::open("/dev/null", O_RDONLY | O_CLOEXEC);
            BenchMappedLibraries more;
            bool const mapped = more.Map(libraries);
            int const client = BenchConnect(m_listener.port);
            sockaddr_in local{};
            socklen_t size = sizeof local;
            ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
            int port = ntohs(local.sin_port);
            CQRLNCallerLock lock;
            if (client < 0 || !mapped || !lock.Lock(port))
                port = 0;
            (void)!::write(told[1], &port, sizeof port);
            char byte;
            (void)!::read(hold[0], &byte, 1);  // until the parent closes its end
            lock.Release();
            ::_exit(0);
        }
        ::close(told[1]);
        ::close(hold[0]);
        m_hold = hold[1];
        int port = 0;
        if (m_child > 0 && ::read(told[0], &port, sizeof port) == sizeof port && port > 0) {
            m_clientPort = port;
            m_accepted = ::accept4(m_listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
            m_lockPath = CQRLNCallerLock::PathFor(port);
        }
        ::close(told[0]);
    }
    ~Connection() {
        for (int fd : {m_hold, m_accepted, m_listener.fd})
            if (fd >= 0)
                ::close(fd);
        if (m_child > 0)
            ::waitpid(m_child, nullptr, 0);
    }
    bool Ok() const { return m_accepted >= 0; }
    int Child() const { return m_child; }
    int Accepted() const { return m_accepted; }
    int ClientPort() const { return m_clientPort; }
    int ServerPort() const { return m_listener.port; }
    std::string const& LockPath() const { return m_lockPath; }

private:
    BenchListener m_listener;
    pid_t m_child = -1;
    int m_hold = -1;
    int m_accepted = -1;
    int m_clientPort = 0;
    std::string m_lockPath;
};

void Step_PeerProcess(benchmark::State& state) {
    Connection connection(static_cast<int>(state.range(0)));
    if (!connection.Ok()) {
        state.SkipWithError("no loopback connection with its lock file");
        return;
    }
    MuscleString const lockFile(connection.LockPath().c_str());
    for (auto _ : state) {
        QZSocketPeerProcess::Peer const peer =
            QZSocketPeerProcess::IdentifyPeerProcess(connection.Accepted(), lockFile);
        QZSocketPeerProcess::ConfirmPeerProcess(peer);
        benchmark::DoNotOptimize(peer.inode);
    }
}
BENCHMARK(Step_PeerProcess)->ArgName("descriptors")->Arg(16)->Arg(1000)->Arg(10000)->UseRealTime();

// The client end's inode through one sock_diag request on `diag`; 0 when
// there is no answer.
unsigned long long DiagInode(int diag, int clientPort, int serverPort) {
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(static_cast<uint16_t>(clientPort));
    message.request.id.idiag_dport = htons(static_cast<uint16_t>(serverPort));
    message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (::send(diag, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message))
        return 0;
    alignas(nlmsghdr) char answer[8192];
    ssize_t const got = ::recv(diag, answer, sizeof answer, 0);
    auto const* header = reinterpret_cast<nlmsghdr const*>(answer);
    if (got < static_cast<ssize_t>(sizeof(nlmsghdr) + sizeof(inet_diag_msg)) ||
        header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
        return 0;
    auto const* found = static_cast<inet_diag_msg const*>(NLMSG_DATA(header));
    return found->idiag_inode;
}

void Raw_PeerProcess(benchmark::State& state) {
    Connection connection;
    int const diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (!connection.Ok() || diag < 0) {
        state.SkipWithError("no loopback connection or no sock_diag socket");
        return;
    }
    std::string const folder = "/proc/" + std::to_string(connection.Child()) + "/fd";
    for (auto _ : state) {
        unsigned long long const inode =
            DiagInode(diag, connection.ClientPort(), connection.ServerPort());
        char wanted[64];
        int const length = std::snprintf(wanted, sizeof wanted, "socket:[%llu]", inode);
        DIR* fds = ::opendir(folder.c_str());
        int found = -1;
        while (dirent* entry = fds != nullptr ? ::readdir(fds) : nullptr) {
            char target[64];
            ssize_t const got = ::readlinkat(::dirfd(fds), entry->d_name, target, sizeof target);
            if (got == length && std::memcmp(target, wanted, static_cast<size_t>(got)) == 0)
                found = std::atoi(entry->d_name);
        }
        if (fds != nullptr)
            ::closedir(fds);
        benchmark::DoNotOptimize(found);
    }
    ::close(diag);
}
BENCHMARK(Raw_PeerProcess)->UseRealTime();

// The client's file mappings (as the daemon counts them), a counter of
// the figure: its time less that of the client with no more libraries,
// divided by the mappings more, is the cost of a mapping.
void CountMappings(benchmark::State& state, Connection const& connection) {
    state.counters["mappings"] =
        static_cast<double>(CQZGOSOProcess::GetFileMappings(connection.Child()).size());
}

void Step_MappedCode(benchmark::State& state) {
    Connection connection(16, static_cast<int>(state.range(0)));
    if (!connection.Ok()) {
        state.SkipWithError("no client process (or too few libraries to map)");
        return;
    }
    CountMappings(state, connection);
    for (auto _ : state) {
        std::string const foreign = QZForeignMappedCode(connection.Child());
        if (!foreign.empty()) {
            state.SkipWithError(foreign.c_str());
            break;
        }
    }
}
BENCHMARK(Step_MappedCode)->ArgName("libraries")->Arg(0)->Arg(40)->Arg(120)->UseRealTime();

void Raw_MappedCode(benchmark::State& state) {
    Connection connection;
    if (!connection.Ok()) {
        state.SkipWithError("no client process");
        return;
    }
    std::string const maps = "/proc/" + std::to_string(connection.Child()) + "/maps";
    for (auto _ : state) {
        FILE* const lines = std::fopen(maps.c_str(), "re");
        char line[4096];
        while (lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr) {
            char* const path = std::strchr(line, '/');
            if (path == nullptr || std::strstr(line, " r-xp ") == nullptr)
                continue;
            path[std::strcspn(path, "\n")] = '\0';
            struct stat status {};
            benchmark::DoNotOptimize(::stat(path, &status));
        }
        if (lines != nullptr)
            std::fclose(lines);
    }
}
BENCHMARK(Raw_MappedCode)->UseRealTime();

void Step_CallerCode(benchmark::State& state) {
    Connection connection(16, static_cast<int>(state.range(0)));
    std::string const reader =
        std::string(KEYWARD_BINARY_DIR) + "/bin/" + QZCallerReader::kProgramName;
    if (!connection.Ok() || !QZCallerReader::Start(reader).empty()) {
        state.SkipWithError("no client process (or too few libraries to map) or no reader");
        return;
    }
    CountMappings(state, connection);
    for (auto _ : state) {
        std::vector<QZCallerReadOps::CodeFacts> const facts =
            QZCallerReader::Code({{connection.Child()}}, nullptr);
        if (!facts.front().foreign.empty()) {
            state.SkipWithError(facts.front().foreign.c_str());
            break;
        }
    }
    QZCallerReader::Stop();
}
BENCHMARK(Step_CallerCode)->ArgName("libraries")->Arg(0)->Arg(40)->Arg(120)->UseRealTime();

void Raw_CallerCode(benchmark::State& state) {
    Connection connection;
    if (!connection.Ok()) {
        state.SkipWithError("no client process");
        return;
    }
    for (auto _ : state) {
        QZCallerReadOps::Result const result =
            QZCallerReadOps::Run({QZCallerReadOps::Kind::Code, connection.Child()});
        benchmark::DoNotOptimize(result.value.size());
    }
}
BENCHMARK(Raw_CallerCode)->UseRealTime();

// A shell of the kind `shell` (Step_Script) running a script that waits on
// its standard input, a pipe this object holds; it ends with the object.
class ScriptShell {
public:
    explicit ScriptShell(int shell) {
        static char const* const kShells[][2] = {{"/usr/bin/bash", ""},
                                                 {"/usr/bin/dash", ""},
                                                 {"/usr/bin/ksh93", ""},
                                                 {"/usr/bin/zsh", "-f"}};
        m_script = m_folder.Path() + "/script.sh";
        if (FILE* file = std::fopen(m_script.c_str(), "we")) {
            std::fputs("read line\n", file);
            std::fclose(file);
        }
        char const* const* chosen = kShells[shell];
        int input[2];
        if (::access(chosen[0], X_OK) != 0 || ::pipe2(input, O_CLOEXEC) != 0)
            return;
        m_input = input[1];
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(input[0], 0);
            int const null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            for (int fd = 3; fd < 19; ++fd)
                ::dup2(null, fd);
            std::vector<char const*> argv{chosen[0]};
            if (*chosen[1] != '\0')
                argv.push_back(chosen[1]);
            argv.push_back(m_script.c_str());
            argv.push_back(nullptr);
            ::execv(argv[0], const_cast<char* const*>(argv.data()));
            ::_exit(127);
        }
        ::close(input[0]);
        // Until the shell holds its script.
        for (int i = 0; i < 500 && m_pid > 0 && !Holds(); ++i)
            ::usleep(10000);
    }
    ~ScriptShell() {
        if (m_input >= 0)
            ::close(m_input);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    ScriptShell(ScriptShell const&) = delete;
    ScriptShell& operator=(ScriptShell const&) = delete;

    int Pid() const { return m_pid; }
    bool Holds() const {
        try {
            return CQZGOSOProcess::FindScript(m_pid).path.Length() > 0;
        } catch (CQZGException const&) {
            return false;
        }
    }

private:
    BenchTempFolder m_folder;
    std::string m_script;
    int m_input = -1;
    pid_t m_pid = -1;
};

void Step_Script(benchmark::State& state) {
    ScriptShell const shell(static_cast<int>(state.range(0)));
    if (!shell.Holds()) {
        state.SkipWithError("no shell of that kind holding its script");
        return;
    }
    for (auto _ : state) {
        CQZGOSOProcess::Script const script = CQZGOSOProcess::FindScript(shell.Pid());
        if (script.path.Length() == 0) {
            state.SkipWithError(script.reason.c_str());
            break;
        }
    }
}
BENCHMARK(Step_Script)->ArgName("shell")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->UseRealTime();

}  // namespace
