// What the client's caller lock file and its connection cost a request, as
// real processes of several users see it from outside, against the running
// daemon and the test Vault of the benchmark road (BenchRoad.h):
//
//   planted    the median time of a cached request of root and of a second
//              user (each a process of its own that asks one request after
//              another; root's and the user's processes take turns), quiet,
//              then with every caller lock name of the ephemeral range taken
//              in the shared lock folder by a third user (folders, FIFOs,
//              links and files, as an attacker plants them), then with that
//              user's 3,254 more processes besides. Goal: every figure within
//              2x of its quiet one.
//   time-wait  one client process asking one request after another: its
//              processor time a request and its median, with the TIME_WAIT
//              entries the host has and with 20,000 more (loopback
//              connections this program makes from ports bound to port 0,
//              as the kernel chooses them, and closes first; the counts on
//              the host are printed). Goals: at most 100 us, and not
//              growing with the entries. Beside it, in rounds that take
//              turns with the client's, the same split into the processor's
//              time in the program and in the kernel for the floor: a bare
//              client of the floor server (BenchFloor.h) that makes what the
//              request cannot do without, each a system call as the library
//              makes it (the caller lock file made, locked, looked at and
//              removed in the same folder; a drawn port bound with address
//              reuse; connect, send, receive and close), its server
//              answering at once, and answering as late as the daemon
//              answered the client in the round before (the client's p50
//              less its processor time): a client that sleeps until its
//              answer comes pays for its return to a processor whose caches
//              others used, in the kernel and in the program alike.
//   sustained  8 client processes asking as fast as they can for 120 s:
//              the requests and the failures (goal: none), with the first
//              failure's text.
//
// Needs root (the users' processes); the figures are medians of rounds that
// alternate, so that a loaded machine loads each alike. It is a report, not
// a test: the program ends with 0 unless the road could not be set up.
//
//   caller_lock_bench [--sections planted,time-wait,sustained] [--seconds S]
//     --seconds  the sustained section's length (default 120)

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFloor.h"
#include "BenchRoad.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench_road::AskPassword;
using bench_road::Road;

constexpr uid_t kPlanter = 12345;
constexpr uid_t kOtherUser = 12346;
constexpr long kObjects = 10;
constexpr int kMoreProcesses = 3254;

bool BecomeUser(uid_t uid) {
    if (uid == 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

// What one client process reports: its requests' times, its processor time,
// its failures and the first one's text.
struct Run {
    std::vector<double> us;
    double cpuUs = 0;
    double userUs = 0;  // the part of cpuUs spent in the program, not the kernel
    long failures = 0;
    std::string why;
};

double UserUsOf(rusage const& usage) {
    return usage.ru_utime.tv_sec * 1e6 + usage.ru_utime.tv_usec;
}

double CpuUsOf(rusage const& usage) {
    return UserUsOf(usage) + usage.ru_stime.tv_sec * 1e6 + usage.ru_stime.tv_usec;
}

// The processor time of the process since `before`, as the lines "C" (all)
// and "U" (in the program) of a child's report.
std::string CpuReport(rusage const& before, long asked) {
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    return "C " + std::to_string(CpuUsOf(after) - CpuUsOf(before)) + " " + std::to_string(asked) +
           "\nU " + std::to_string(UserUsOf(after) - UserUsOf(before)) + "\n";
}

// One request of a client process: true when it was answered right, `why`
// set otherwise; `index` counts the process's requests.
using Ask = std::function<bool(long index, std::string& why)>;

// A client process started by Launch: its pid and the read end of its
// report; -1 when it could not be started.
struct Client {
    pid_t pid = -1;
    int report = -1;
};

// Starts a process of `uid`'s that makes `requests` requests one after
// another (or, with `until` set, as many as it can until then); Report
// reads what it reports. The child allocates as it asks: a child of a
// process with threads that allocates can wait forever on a lock that one
// of them held at the fork, so clients are started while this program has
// no other thread.
Client Launch(uid_t uid, long requests, Clock::time_point until, Ask const& ask) {
    int out[2];
    if (::pipe(out) != 0)
        return Client{};
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string report;
        if (!BecomeUser(uid)) {
            report = "F cannot become uid " + std::to_string(uid) + "\n";
        } else {
            rusage before{};
            ::getrusage(RUSAGE_SELF, &before);
            std::string firstWhy;
            long failures = 0;
            for (long i = 0; until != Clock::time_point{} ? Clock::now() < until : i < requests;
                 ++i) {
                std::string why;
                auto const begin = Clock::now();
                bool const ok = ask(i, why);
                double const us =
                    std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
                if (!ok && failures++ == 0)
                    firstWhy = why;
                if (ok && until == Clock::time_point{})
                    report += "T " + std::to_string(us) + "\n";
            }
            report += CpuReport(before, until != Clock::time_point{} ? -1 : requests);
            report += "N " + std::to_string(failures) + "\n";
            if (!firstWhy.empty())
                report += "F " + firstWhy + "\n";
        }
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    if (child < 0) {
        ::close(out[0]);
        return Client{};
    }
    return Client{child, out[0]};
}

// What the client `client` reports, once it has ended.
Run Report(Client const& client) {
    Run run;
    if (client.pid < 0)
        return run;
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(client.report, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    ::close(client.report);
    ::waitpid(client.pid, nullptr, 0);
    size_t at = 0;
    while (at < text.size()) {
        size_t const end = text.find('\n', at);
        std::string const line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (line.size() < 2)
            continue;
        char const* value = line.c_str() + 2;
        switch (line[0]) {
            case 'T':
                run.us.push_back(std::strtod(value, nullptr));
                break;
            case 'C':
                run.cpuUs = std::strtod(value, nullptr);
                break;
            case 'U':
                run.userUs = std::strtod(value, nullptr);
                break;
            case 'N':
                run.failures = std::strtol(value, nullptr, 10);
                break;
            case 'F':
                run.why = value;
                break;
        }
    }
    return run;
}

// A process of `uid`'s makes `requests` requests one after another (or, with
// `until` set, as many as it can until then); what it reports.
Run RunAs(uid_t uid, long requests, Clock::time_point until, Ask const& ask) {
    return Report(Launch(uid, requests, until, ask));
}

// A request for one of the cached passwords at `port`.
Ask Asking(int port) {
    return [port](long index, std::string& why) {
        return AskPassword(port, 1 + index % kObjects, why);
    };
}

// A process of `uid`'s asks for cached passwords, as RunAs counts them.
Run AskAs(uid_t uid, int port, long requests, Clock::time_point until = {}) {
    return RunAs(uid, requests, until, Asking(port));
}

// One exchange of the floor's bare client with the floor server at `port`,
// which answers `waitUs` microseconds after the request has arrived, the
// caller lock file of its port held in `locks` from before the connect until
// the answer has been read: each system call the library cannot do without,
// made as the library makes it.
bool FloorExchange(int port, long waitUs, std::string const& locks, std::string& why) {
    std::string request = std::to_string(waitUs);
    request.resize(kFloorRequest, 'q');
    request += '\0';
    thread_local std::string answer;
    thread_local std::mt19937 draw(static_cast<unsigned>(::getpid()));
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int const reuse = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) {
        why = std::string("floor socket: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::string path;
    int lock = -1;
    for (int tries = 0; lock < 0 && tries < 32; ++tries) {
        int const local = 32768 + static_cast<int>(draw() % 28000);
        sockaddr_in const own = BenchLoopback(local);
        if (::bind(fd, reinterpret_cast<sockaddr const*>(&own), sizeof own) != 0)
            continue;
        path = locks + "/ZEL" + std::to_string(local);
        lock = ::open(path.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (lock < 0)
            break;  // the socket is bound now: a taken name ends the exchange
    }
    struct stat made {};
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool ok = lock >= 0 && ::fstat(lock, &made) == 0 && ::fcntl(lock, F_SETLK, &whole) == 0;
    sockaddr_in const to = BenchLoopback(port);
    if (ok && ::connect(fd, reinterpret_cast<sockaddr const*>(&to), sizeof to) != 0) {
        pollfd wait{fd, POLLOUT, 0};
        ok = errno == EINPROGRESS && ::poll(&wait, 1, 5000) == 1 && (wait.revents & POLLERR) == 0;
    }
    ok = ok && BenchSendAll(fd, request.data(), request.size());
    answer.clear();
    for (char chunk[4096]; ok;) {
        pollfd wait{fd, POLLIN, 0};
        ssize_t got = 0;
        ok = ::poll(&wait, 1, 5000) == 1 && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;
        if (ok)
            answer.append(chunk, static_cast<size_t>(got));
        if (ok && std::memchr(chunk, '\0', static_cast<size_t>(got)) != nullptr)
            break;
    }
    ok = ok && answer.size() == kFloorAnswer + 1;
    if (!ok)
        why = std::string("floor exchange failed: ") + std::strerror(errno);
    ::close(fd);
    if (lock >= 0) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) == 0 && named.st_ino == made.st_ino)
            ::unlink(path.c_str());
        ::close(lock);
    }
    return ok;
}

double Median(std::vector<double> values) {
    if (values.empty())
        return -1;
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

// A process of `uid`'s that runs `body` and then waits for SIGTERM; its pid
// once `body` has reported on the pipe that it is done.
pid_t Hold(uid_t uid, void (*body)(std::string const&), std::string const& argument) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::setpgid(0, 0);
        if (BecomeUser(uid))
            body(argument);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return child;
}

void Release(pid_t group) {
    if (group <= 0)
        return;
    ::kill(-group, SIGKILL);
    while (::waitpid(-group, nullptr, 0) > 0) {
    }
}

std::pair<long, long> EphemeralRange() {
    long first = 32768, last = 60999;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
    return {first, last};
}

// Every ZEL<port> of the ephemeral range in `folder`, as the attacker of
// the attack tests plants them.
void Plant(std::string const& folder) {
    auto const [first, last] = EphemeralRange();
    std::string const victim = folder + "/victim";
    for (long port = first; port <= last; ++port) {
        std::string const name = folder + "/ZEL" + std::to_string(port);
        switch (port % 4) {
            case 0:
                ::mkdir(name.c_str(), 0755);
                break;
            case 1:
                ::mkfifo(name.c_str(), 0644);
                break;
            case 2:
                (void)!::symlink(victim.c_str(), name.c_str());
                break;
            default:
                ::close(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        }
    }
}

// Takes away every ZEL<port> the planter left in `folder`, so that the
// sections after the planted one (the floor's client makes its lock files
// there, as the library does) meet a quiet folder.
void Unplant(std::string const& folder) {
    auto const [first, last] = EphemeralRange();
    for (long port = first; port <= last; ++port) {
        std::string const name = folder + "/ZEL" + std::to_string(port);
        if (::unlink(name.c_str()) != 0)
            ::rmdir(name.c_str());
    }
}

void Crowd(std::string const&) {
    for (int i = 0; i < kMoreProcesses; ++i)
        if (::fork() == 0)
            for (;;)
                ::pause();
}

void Planted(int port, std::string const& locks) {
    constexpr int kRounds = 5;
    constexpr long kRequests = 40;
    struct Phase {
        char const* name;
        double root = -1, user = -1;
    } phases[] = {{"quiet"}, {"every name planted"}, {"and 3,254 more processes"}};
    pid_t planter = -1, crowd = -1;
    for (int p = 0; p < 3; ++p) {
        if (p == 1)
            planter = Hold(kPlanter, Plant, locks);
        if (p == 2)
            crowd = Hold(kPlanter, Crowd, "");
        std::vector<double> root, user;
        std::string why;
        for (int round = 0; round < kRounds; ++round) {
            for (uid_t uid : {uid_t{0}, kOtherUser}) {
                Run const run = AskAs(uid, port, kRequests);
                if (run.failures > 0 && why.empty())
                    why = run.why;
                (uid == 0 ? root : user).push_back(Median(run.us));
            }
        }
        phases[p].root = Median(root);
        phases[p].user = Median(user);
        std::printf("  %-26s root %8.0f us   uid %u %8.0f us%s%s\n", phases[p].name, phases[p].root,
                    static_cast<unsigned>(kOtherUser), phases[p].user,
                    why.empty() ? "" : "   failed: ", why.c_str());
        std::fflush(stdout);
    }
    Release(crowd);
    Release(planter);
    Unplant(locks);
    for (int p = 1; p < 3; ++p) {
        double const worst =
            std::max(phases[p].root / phases[0].root, phases[p].user / phases[0].user);
        std::printf("  %-26s %.2fx of quiet at most (goal 2x)%s\n", phases[p].name, worst,
                    worst > 2 ? "  MISSED" : "");
    }
}

// Makes `count` loopback connections to a listener of its own, each from a
// port of the kernel's choice for a bind (as clients that bind port 0 leave
// them), and closes each first, so that each stays in TIME_WAIT on this host
// for a minute.
long MakeTimeWait(int count) {
    BenchListener const listener = BenchListen(1024);
    if (listener.fd < 0)
        return 0;
    std::thread server([&] {
        for (int i = 0; i < count; ++i) {
            int const fd = ::accept(listener.fd, nullptr, nullptr);
            if (fd < 0)
                break;
            char byte;
            (void)!::recv(fd, &byte, 1, 0);  // until the client's close
            ::close(fd);
        }
    });
    long made = 0;
    for (int i = 0; i < count; ++i) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in const any = BenchLoopback(0);
        sockaddr_in const to = BenchLoopback(listener.port);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr const*>(&any), sizeof any) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr const*>(&to), sizeof to) != 0) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        ::close(fd);
        ++made;
    }
    ::shutdown(listener.fd, SHUT_RDWR);
    server.join();
    ::close(listener.fd);
    return made;
}

long TimeWaitEntries() {
    std::ifstream table("/proc/net/tcp");
    long count = 0;
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        count += state == "06" ? 1 : 0;
    }
    return count;
}

// The medians, a request, of the rounds' processor time (all, and the part
// in the program) and of their p50s.
struct Share {
    std::vector<double> cpu, user, p50;
    std::string why;
    void Add(Run const& run, long requests) {
        if (run.failures > 0 && why.empty())
            why = run.why;
        cpu.push_back(run.cpuUs / static_cast<double>(requests));
        user.push_back(run.userUs / static_cast<double>(requests));
        p50.push_back(Median(run.us));
    }
};

void TimeWait(int port, int floorPort, std::string const& locks) {
    constexpr int kRounds = 5;
    constexpr long kRequests = 400;
    struct Phase {
        char const* name;
        double cpu = -1;
        long entries = 0;
    } phases[] = {{"as the host has"}, {"20,000 more"}};
    for (int p = 0; p < 2; ++p) {
        if (p == 1)
            MakeTimeWait(20000);
        phases[p].entries = TimeWaitEntries();
        // The floor twice: answered at once, and after as long as the daemon
        // left the client waiting in the round before (its p50 less its own
        // processor time).
        Share client, floor, waited;
        for (int round = 0; round < kRounds; ++round) {
            client.Add(AskAs(0, port, kRequests), kRequests);
            long const waitUs =
                std::max(0L, static_cast<long>(client.p50.back() - client.cpu.back()));
            auto const bare = [&](long wait) {
                return RunAs(0, kRequests, {}, [&, wait](long, std::string& why) {
                    return FloorExchange(floorPort, wait, locks, why);
                });
            };
            floor.Add(bare(0), kRequests);
            waited.Add(bare(waitUs), kRequests);
        }
        phases[p].cpu = Median(client.cpu);
        double const user = Median(client.user);
        std::printf(
            "  TIME_WAIT %-15s (%6ld on the host)  client %6.1f us a request%s (program %.1f, "
            "kernel %.1f)   p50 %6.0f us%s%s\n",
            phases[p].name, phases[p].entries, phases[p].cpu,
            phases[p].cpu > 100 ? " MISSED (goal 100)" : "", user, phases[p].cpu - user,
            Median(client.p50), client.why.empty() ? "" : "   failed: ", client.why.c_str());
        struct {
            char const* name;
            Share const& share;
        } const floors[] = {{"answered at once", floor}, {"answered as late", waited}};
        for (auto const& f : floors) {
            double const cpu = Median(f.share.cpu);
            double const inProgram = Median(f.share.user);
            std::printf(
                "    the floor, %-18s %6.1f us a request (program %.1f, kernel %.1f)   p50 "
                "%6.0f us%s%s\n",
                f.name, cpu, inProgram, cpu - inProgram, Median(f.share.p50),
                f.share.why.empty() ? "" : "   failed: ", f.share.why.c_str());
        }
        std::fflush(stdout);
    }
    double const growth = phases[1].cpu / phases[0].cpu;
    std::printf(
        "  the client's processor time with the entries: %.2fx of without (goal: not "
        "growing)%s\n",
        growth, growth > 1.25 ? "  MISSED" : "");
}

void Sustained(int port, int seconds) {
    constexpr int kClients = 8;
    Clock::time_point const until = Clock::now() + std::chrono::seconds(seconds);
    // All started from this thread before any report is read: they ask at
    // once, and no thread of this program runs beside a fork.
    std::vector<Client> clients;
    for (int c = 0; c < kClients; ++c)
        clients.push_back(Launch(0, 0, until, Asking(port)));
    std::vector<Run> runs;
    for (Client const& client : clients)
        runs.push_back(Report(client));
    long failures = 0;
    std::string why;
    for (Run const& run : runs) {
        failures += run.failures;
        if (why.empty())
            why = run.why;
    }
    std::printf("  8 clients for %d s: %ld failed requests (goal 0)%s%s\n", seconds, failures,
                failures > 0 ? "  MISSED; first: " : "", why.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string sections = "planted,time-wait,sustained";
    int seconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sections") == 0)
            sections = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1, std::atoi(argv[i + 1]));
    }
    std::printf("caller_lock_bench: the caller lock file and the client's connection\n");
    if (::geteuid() != 0) {
        std::printf("  skipped: needs root (processes of other users)\n");
        return 0;
    }
    // First: the floor server's fork comes before any thread of this program.
    int const floorPort = StartFloor(4).port;
    if (floorPort == 0) {
        std::printf("  FAILED: the floor server could not start\n");
        return 1;
    }
    // The shared lock folder, as /tmp is, reachable by every user.
    BenchTempFolder folder;
    ::chmod(folder.Path().c_str(), 0755);
    std::string const locks = folder.Path() + "/locks";
    ::mkdir(locks.c_str(), 01777);
    ::chmod(locks.c_str(), 01777);
    ::setenv("ZEL_TEMP_FOLDER", locks.c_str(), 1);
    Road road(kObjects, -1);
    std::string error;
    if (!road.Prepare(&error) || road.Start(&error).port < 0) {
        std::printf("  FAILED: %s\n", error.c_str());
        return 1;
    }
    // Each object once, so that every later request is a cached one.
    for (long object = 1; object <= kObjects; ++object)
        if (!AskPassword(road.Port(), object, error)) {
            std::printf("  FAILED: the first requests: %s\n", error.c_str());
            return 1;
        }
    std::fflush(stdout);
    if (sections.find("planted") != std::string::npos)
        Planted(road.Port(), locks);
    if (sections.find("time-wait") != std::string::npos)
        TimeWait(road.Port(), floorPort, locks);
    if (sections.find("sustained") != std::string::npos)
        Sustained(road.Port(), seconds);
    return 0;
}
