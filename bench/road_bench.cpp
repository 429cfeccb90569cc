// The daemon under load, each figure beside its floor in the same run:
//
//   floor        a minimal server made for this program (a process of its
//                own with as many threads as the daemon's applications pool,
//                each accepting, reading a request up to its NUL, writing a
//                1.5 KB answer and a NUL and closing) and clients that
//                connect, send, receive up to the server's close and close.
//   cached       password requests through libqorlin (one connection a
//                request, the encrypted message, the application's path and
//                hash checked by the daemon, the answer from the memory
//                cache) against the running daemon and the test Vault, at 1,
//                8 and 16 clients, with 10, 10,000 and 100,000 passwords in
//                the cache. The cache is filled by requests only, as real
//                applications fill it. Each larger size is measured in rounds
//                that alternate with a second daemon holding 10. Beside each
//                cached figure, the processor time a request of the daemon,
//                of its reader processes (the processes below it, read while
//                they run) and of the clients; at one client the p50 less
//                the three is the time that none of them ran. The three
//                together at one client and at 16 against one (goals: at
//                most 330 us and 1.25 times), beside the floor's own growth
//                from one client to 16 (the processor time of its server and
//                clients, also printed with each floor figure), and the
//                same two figures again with the daemon and its readers held
//                to two thirds of the processors and the clients to the rest
//                (SplitPlacement): what sharing processors costs them.
//   counted      a cached request counted by the kernel, figures the
//                host's load does not move: the system calls of the daemon
//                with its readers and of the client, and the voluntary
//                context switches of all three, over 2,000 requests of one
//                client (goals: at most 45, 16 and 4), the p50 and the
//                share of the floor at one client printed beside; and the
//                system calls again beside a churn of another user's files
//                in the client's folder (CountBesideAChurn; goal: at most
//                45 for the daemon and its readers).
//   miss         requests whose every read goes to the Vault (the daemon
//                configured to read the Vault each time), beside the test
//                Vault's own round trip: the same requests timed at the
//                Vault's side by its connections (see VaultRoundTrip),
//                and the same requests against a Vault whose records carry
//                version numbers: what the second search of a read costs a
//                Vault without them.
//   start-up     from the daemon's fork to its 035I line.
//   fill         the cache filled with 10,000 passwords by requests, with
//                the memory cache and with the persistent cache (its changes
//                written to the journal beside its file as they come, the
//                journal folded into the file now and then), each against a
//                Vault of 10,000 objects; and the persistent cache filled
//                with 20,000 (against 20,000), beside its fill of 10,000,
//                with the saves of each (the daemon's 345I at its stop: the
//                journal's saves and bytes, the file's whole saves, the folds
//                among them, and their bytes); and the resident memory of
//                each cache once filled with 10,000 and with 100,000, and
//                of the persistent cache of 100,000 started again.
//   memory       the daemon's resident memory with 10,000 passwords cached.
//   descriptors  a cached request of a client that holds 0, 1,000 and
//                10,000 more descriptors (as application servers do), the
//                median of 30 one after another, and 10,000 against none
//                (goal: at most 3 times): the daemon walks the caller's
//                descriptor table in the kernel, or compares each of its
//                descriptors with its socket where the kernel lends no walk;
//                beside it what a comparison costs, and what the daemon's
//                two looks cost a slot (PrintSlotComparison).
//   threads      a cached request of a client process with 500 more
//                threads (asleep), against one with none (median of 30).
//   libraries    a cached request of a client that maps 0, 40 and 120 more
//                root-owned system libraries (BenchMappedLibraries: their
//                segments mapped as the loader maps them), the median of 30
//                one after another, the counts taking turns round by round,
//                and the cost a mapping more: the daemon judges the code
//                the caller maps. Beside it what the kernel takes this hour
//                for a line of the maps text and a stat of a file mapped
//                (PrintMapsFloor), and the cost a mapping more against the
//                line (goal: at most 1.3 times).
//   caller       what each check of the calling process costs a request, in
//                this process against its own loopback connection, with 100,
//                1,000 and 3,000 more (sleeping) processes of another user on
//                the host (of its own user where it runs as no root): the
//                lock holder's look-up (the lock road), the search when no
//                lock holder is known by the road the daemon takes here for
//                a caller it identified before (the count at the remembered
//                process, where the kernel's walks are loaded) and for a
//                first search (the count at the process that connected, by
//                the kernel's record of connects; the kernel's walk of the tasks, and where the
//                process events are followed, its walk of the user's
//                processes they list), each against
//                the lock road (goal: at most 2 times), and by the scan of
//                /proc (its road where no walk is), the confirmation
//                (pinned process, close-on-exec socket), the four uids, the
//                tracer and loader variables, the code the caller maps.
//
// Each figure is measured three times (rounds interleave the floor and the
// daemon, so both see the same machine) and the median is printed with its
// goal; a missed goal is printed as MISSED. The program ends with 0 unless
// the road itself could not be set up: it is a report, not a test.
//
// Its options: kUsage below (road_bench --help prints it).

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/bpf.h>
#include <linux/kcmp.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchFloor.h"
#include "BenchLibraries.h"
#include "BenchRelay.h"
#include "BenchRoad.h"
#include "BenchTaskCounts.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOProcessRead.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZExecRecords.h"
#include "QZCallerFacts/QZMappedCode.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "Qorlin/CQorlin/QRLN.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace bench_road;

constexpr int kRounds = 3;
// Requests one after another in the counted figure (CountCachedRequests).
constexpr long kCountedRequests = 2000;
// Clients that fill the cache at once (--fill-clients): eight fill 100,000
// in about five minutes, where one takes twice as long.
int g_fillClients = 8;

// ---------------------------------------------------------------- load

struct Figure {
    long count = 0;  // requests answered
    double perSecond = 0;
    double meanUs = 0;
    double p50Us = 0;
    double p99Us = 0;
    long failures = 0;
    std::string firstFailure;
    // Processor time a request (of every thread, user and system), when
    // measured: the daemon's, its reader processes' and this process's (the
    // clients').
    double daemonCpuUs = 0;
    double readersCpuUs = 0;
    double clientCpuUs = 0;
};

// The processor time that process `pid` has used, in microseconds (its
// utime and stime, every thread); 0 when it cannot be read.
double ProcessCpuUs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string const text((std::istreambuf_iterator<char>(stat)),
                           std::istreambuf_iterator<char>());
    size_t const close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    // After the command: the state (field 3) ... utime (14) and stime (15).
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    unsigned long long ticks = 0;
    for (int at = 3; at <= 15 && fields >> field; ++at)
        if (at >= 14)
            ticks += std::strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The processes below `pid` (Descendants), each with the processor time it
// has used (ProcessCpuUs). The time of a child that has ended and been
// reaped is in no list, and the parent's cutime counts only those.
std::map<pid_t, double> DescendantsCpuUs(pid_t pid) {
    std::map<pid_t, double> found;
    for (pid_t const child : Descendants(pid))
        found.emplace(child, ProcessCpuUs(child));
    return found;
}

// The processor time the processes below `pid` used since `before` (their
// times then): one that started since counts from nothing.
double DescendantsCpuUsSince(pid_t pid, std::map<pid_t, double> const& before) {
    double used = 0;
    for (auto const& [child, now] : DescendantsCpuUs(pid)) {
        auto const then = before.find(child);
        used += now - (then == before.end() ? 0 : std::min(then->second, now));
    }
    return used;
}

// The processor time the calling thread has used, in microseconds.
double ThreadCpuUs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double OwnCpuUs() {
    rusage own{};
    ::getrusage(RUSAGE_SELF, &own);
    return (own.ru_utime.tv_sec + own.ru_stime.tv_sec) * 1e6 + own.ru_utime.tv_usec +
           own.ru_stime.tv_usec;
}

// One request of a client: true when it was answered right; `why` set
// otherwise. `index` counts the client's requests.
using Request = std::function<bool(int client, long index, std::string& why)>;

// `clients` threads doing requests back to back for `seconds`; the rate of
// answered requests and the latency percentiles, and with a `daemon` (or the
// floor's server) the processor time a request of it, of its readers (the
// processes below it) and of this process.
Figure Load(int clients, double seconds, Request const& request, pid_t daemon = -1) {
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<std::vector<uint32_t>> latencies(static_cast<size_t>(clients));
    std::vector<long> failures(static_cast<size_t>(clients), 0);
    std::vector<std::string> why(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<uint32_t>& mine = latencies[static_cast<size_t>(c)];
            mine.reserve(1 << 16);
            while (!go.load(std::memory_order_acquire)) {
            }
            for (long i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                auto const begin = Clock::now();
                std::string reason;
                if (!request(c, i, reason)) {
                    if (failures[static_cast<size_t>(c)]++ == 0)
                        why[static_cast<size_t>(c)] = reason;
                    continue;
                }
                auto const ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin)
                        .count();
                mine.push_back(static_cast<uint32_t>(std::min<int64_t>(ns, UINT32_MAX)));
            }
        });
    double const daemonBefore = daemon > 0 ? ProcessCpuUs(daemon) : 0;
    std::map<pid_t, double> const readersBefore =
        daemon > 0 ? DescendantsCpuUs(daemon) : std::map<pid_t, double>();
    double const ownBefore = OwnCpuUs();
    auto const begin = Clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    double const elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    double const daemonUsed = daemon > 0 ? ProcessCpuUs(daemon) - daemonBefore : 0;
    double const readersUsed = daemon > 0 ? DescendantsCpuUsSince(daemon, readersBefore) : 0;
    double const ownUsed = OwnCpuUs() - ownBefore;

    Figure figure;
    std::vector<uint32_t> all;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[static_cast<size_t>(c)].begin(),
                   latencies[static_cast<size_t>(c)].end());
        figure.failures += failures[static_cast<size_t>(c)];
        if (figure.firstFailure.empty())
            figure.firstFailure = why[static_cast<size_t>(c)];
    }
    figure.count = static_cast<long>(all.size());
    figure.perSecond = static_cast<double>(all.size()) / elapsed;
    if (daemon > 0 && !all.empty()) {
        figure.daemonCpuUs = daemonUsed / static_cast<double>(all.size());
        figure.readersCpuUs = readersUsed / static_cast<double>(all.size());
        figure.clientCpuUs = ownUsed / static_cast<double>(all.size());
    }
    if (!all.empty()) {
        double sum = 0;
        for (uint32_t ns : all)
            sum += ns;
        figure.meanUs = sum / static_cast<double>(all.size()) / 1000.0;
        auto percentile = [&](double p) {
            size_t const at = std::min(all.size() - 1, static_cast<size_t>(p * all.size()));
            std::nth_element(all.begin(), all.begin() + static_cast<long>(at), all.end());
            return all[at] / 1000.0;
        };
        figure.p50Us = percentile(0.50);
        figure.p99Us = percentile(0.99);
    }
    return figure;
}

// Whether the peer closes next, with nothing more sent before.
bool ReceiveEnd(int fd) {
    char more;
    return ::recv(fd, &more, 1, 0) == 0;
}

// The client waits for the server's close before its own: the side that
// closes first keeps the connection in TIME_WAIT, and on the client's side
// that holds its port, so that each later connect hunts for a free one. A
// client that closed at once after the answer did so first in about half of
// the exchanges at 8 clients, which halved the floor's rate there and put
// its p99 in milliseconds.
Request FloorRequest(int port) {
    return [port](int, long, std::string& why) {
        static thread_local std::string const request = std::string(kFloorRequest, 'q') + '\0';
        static thread_local std::string answer;
        int const fd = BenchConnect(port);
        bool const ok = fd >= 0 && BenchSendAll(fd, request.data(), request.size()) &&
                        ReceiveToNul(fd, answer) && answer.size() == kFloorAnswer + 1 &&
                        ReceiveEnd(fd);
        if (!ok)
            why = std::string("floor exchange failed: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
}

// Requests spread over objects 1..`objects`, a different order per client.
Request CachedRequest(int port, long objects) {
    return [port, objects](int client, long index, std::string& why) {
        long const object = 1 + (index * 7919 + client * 104729) % objects;
        return AskPassword(port, object, why);
    };
}

// Asks once for every object in first..last, g_fillClients at once: what a set
// of applications asking for their passwords leaves in the cache. A request
// that fails is asked again alone, afterwards; the failures of the
// concurrent requests are reported (they are the daemon's, on the Vault
// road), and the fill fails only when a request asked alone fails.
bool Fill(int port, long first, long last) {
    std::atomic<long> next{first};
    std::mutex mutex;
    std::vector<long> failed;
    std::string firstWhy;
    std::vector<std::thread> threads;
    for (int c = 0; c < g_fillClients; ++c)
        threads.emplace_back([&] {
            std::string why;
            for (long object = next++; object <= last; object = next++)
                if (!AskPassword(port, object, why)) {
                    std::lock_guard<std::mutex> hold(mutex);
                    if (failed.empty())
                        firstWhy = why;
                    failed.push_back(object);
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    if (failed.empty())
        return true;
    std::printf(
        "  FAULT while filling the cache: %zu of %ld concurrent first requests failed, "
        "the first: %s\n",
        failed.size(), last - first + 1, firstWhy.c_str());
    for (long object : failed) {
        std::string why;
        if (!AskPassword(port, object, why)) {
            std::printf("  filling the cache: o%ld failed again alone: %s\n", object, why.c_str());
            return false;
        }
    }
    return true;
}

// The median time of `count` cached requests one after another, in ms,
// while this process holds `descriptors` more descriptors; -1 when one
// failed (`why` says why) or the descriptors could not be opened.
double MedianRequestMs(int port, int descriptors, int count, std::string& why) {
    std::vector<int> held;
    held.reserve(static_cast<size_t>(descriptors));
    for (int i = 0; i < descriptors; ++i) {
        int const fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why = std::string("descriptor ") + std::to_string(i) + ": " + std::strerror(errno);
            break;
        }
        held.push_back(fd);
    }
    std::vector<double> ms;
    for (int i = 0; held.size() == static_cast<size_t>(descriptors) && i < count; ++i) {
        auto const begin = Clock::now();
        if (!AskPassword(port, 1 + i % 10, why))
            break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    for (int fd : held)
        ::close(fd);
    if (ms.size() != static_cast<size_t>(count))
        return -1;
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// `count` more threads of this process for the object's life, each asleep
// in a read of a pipe until the write end is closed: a caller with many
// threads (each with its stack and guard areas).
class SleepingThreads {
public:
    explicit SleepingThreads(int count) {
        if (count <= 0 || ::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([fd = m_pipe[0]] {
                char ignored;
                while (::read(fd, &ignored, 1) < 0 && errno == EINTR) {
                }
            });
    }
    ~SleepingThreads() {
        if (m_pipe[1] != -1)
            ::close(m_pipe[1]);
        for (std::thread& thread : m_threads)
            thread.join();
        if (m_pipe[0] != -1)
            ::close(m_pipe[0]);
    }
    SleepingThreads(SleepingThreads const&) = delete;
    SleepingThreads& operator=(SleepingThreads const&) = delete;
    size_t Count() const { return m_threads.size(); }

private:
    int m_pipe[2] = {-1, -1};
    std::vector<std::thread> m_threads;
};

// This process's open files limit raised to `wanted` (as far as the hard
// limit lets it).
void RaiseDescriptorLimit(rlim_t wanted) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, wanted));
    ::setrlimit(RLIMIT_NOFILE, &files);
}

char const* Verdict(bool met);

// What the machine's kernel takes for the comparison of one descriptor slot
// as the daemon makes it where the kernel lends it no walk (kcmp of a slot
// with the socket's, in a child with 10,000 descriptors), beside a system
// call that does nothing (getppid); and what the daemon's two looks at that
// child's descriptors (it holds one end of a socket pair) cost a slot: the
// look from /proc, which compares every slot (SocketDescriptors; goal: at
// most 1.2 times a comparison), and the kernel's walk (QZCallerWalks), where
// it is loaded.
void PrintSlotComparison() {
    constexpr int kSlots = 10000;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return;
    pid_t const child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        for (int i = 0; i < kSlots; ++i)
            (void)::open("/dev/null", O_RDONLY | O_CLOEXEC);
        (void)!::write(ready[1], "R", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char got = 0;
    bool const started = child > 0 && ::read(ready[0], &got, 1) == 1;
    ::close(ready[0]);
    if (!started) {
        std::printf("  one slot compared: not measured\n");
        ::close(pair[0]);
        ::close(pair[1]);
        return;
    }
    auto const perCall = [](auto&& call, int calls) {
        std::vector<double> rounds;
        for (int r = 0; r < 5; ++r) {
            double const before = ThreadCpuUs();
            for (int i = 0; i < calls; ++i)
                call(i);
            rounds.push_back((ThreadCpuUs() - before) / calls);
        }
        std::sort(rounds.begin(), rounds.end());
        return rounds[rounds.size() / 2];
    };
    double const compare =
        perCall([&](int fd) { ::syscall(SYS_kcmp, child, child, KCMP_FILE, 3, fd); }, kSlots);
    double const nothing = perCall([](int) { ::syscall(SYS_getppid); }, kSlots);
    std::printf(
        "  one slot compared by this machine's kernel (kcmp): %.2f us of processor time; a "
        "system call that does nothing: %.2f us\n",
        compare, nothing);
    // The daemon's looks at the child's table, its end of the socket pair
    // the descriptor on the socket (the same number as here).
    struct stat socket {};
    ::fstat(pair[1], &socket);
    uint64_t const inode = socket.st_ino;
    int const slots = kSlots + 4;
    double const fromProc =
        perCall([&](int) { QZSocketPeerProcess::SocketDescriptors(child, inode, pair[1]); }, 3) /
        slots;
    std::printf(
        "  the look from /proc at a caller's descriptors (no walk of the kernel's): %.2f us a "
        "slot = %.2f times a comparison (goal <= 1.2) %s\n",
        fromProc, fromProc / compare, Verdict(fromProc <= 1.2 * compare));
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (std::string const why = QZCallerWalks::Unavailable(); why.empty() && pidfd >= 0) {
        double const walked =
            perCall([&](int) { QZCallerWalks::SocketHolders(pidfd, child, inode, pair[1]); }, 20) /
            slots;
        std::printf("  the kernel's walk of them: %.3f us a slot\n", walked);
    } else {
        std::printf("  the kernel's walk of them: not loaded (%s)\n", why.c_str());
    }
    if (pidfd >= 0)
        ::close(pidfd);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pair[0]);
    ::close(pair[1]);
}

// What this machine's kernel takes, this hour, for what the look at a
// caller's code cannot do without (QZMappedCode.h), in this process with
// `libraries` more libraries mapped: a line of its maps text (the whole
// text read by the reader's own ReadProcFile), and a stat of one of the
// files it maps (each once a round). Processor time, the median of 15
// rounds: the cost a mapping above is read against these.
// Its median cost of a line, -1 when not measured.
double PrintMapsFloor(int libraries) {
    BenchMappedLibraries more;
    if (!more.Map(libraries)) {
        std::printf("  the kernel's maps text: not measured (too few system libraries to map)\n");
        return -1;
    }
    std::vector<std::string> paths;
    for (CQZGOSOProcess::FileMapping const& mapping : CQZGOSOProcess::GetFileMappings(::getpid()))
        if (std::find(paths.begin(), paths.end(), mapping.path) == paths.end())
            paths.push_back(mapping.path);
    std::vector<double> line, stat;
    std::string text;
    size_t lines = 0;
    for (int r = 0; r < 15; ++r) {
        double const before = ThreadCpuUs();
        int err = 0;
        size_t length = 0;
        bool const read =
            osoprocess_detail::ReadProcFile(::getpid(), "maps", 64 * 1024 * 1024, text, err,
                                            osoprocess_detail::ProcText::Paged, &length);
        double const took = ThreadCpuUs() - before;
        lines =
            read ? static_cast<size_t>(std::count(text.begin(), text.begin() + length, '\n')) : 0;
        if (lines > 0)
            line.push_back(took / lines);
        double const statBefore = ThreadCpuUs();
        struct stat status {};
        for (std::string const& path : paths)
            (void)::lstat(path.c_str(), &status);
        if (!paths.empty())
            stat.push_back((ThreadCpuUs() - statBefore) / paths.size());
    }
    if (line.empty() || stat.empty()) {
        std::printf("  the kernel's maps text: not measured\n");
        return -1;
    }
    std::sort(line.begin(), line.end());
    std::sort(stat.begin(), stat.end());
    std::printf(
        "  this machine's kernel, with %d more libraries (%zu lines, %zu files): its maps text "
        "%.2f us of processor time a line, a stat of a file mapped %.2f us\n",
        libraries, lines, paths.size(), line[line.size() / 2], stat[stat.size() / 2]);
    return line[line.size() / 2];
}

// The highest resident memory (KB) of process `pid` over `seconds`, read
// every 100 ms: a save that the last changes started is part of the figure.
long HighestResidentKb(pid_t pid, double seconds) {
    long highest = ResidentKb(pid);
    for (auto const end = Clock::now() + std::chrono::duration<double>(seconds);
         Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        highest = std::max(highest, ResidentKb(pid));
    }
    return highest;
}

// Seconds to fill a new daemon's cache with `objects` passwords by
// requests (Fill), against a Vault of as many; the persistent cache writes
// its changes as they come. Negative with `error` when the road fails.
// `saves`, when given, gets what the daemon's 345I says of its saves;
// `residentKb` the daemon's resident memory once filled (the highest in the
// two seconds after the last answer); `restartedKb` its resident memory once
// started again after its stop, the cache loaded from its file.
double FillSeconds(long objects, bool persistent, std::string& error, std::string* saves = nullptr,
                   long* residentKb = nullptr, long* restartedKb = nullptr) {
    Road road(objects, -1, persistent);
    if (!road.Prepare(&error) || road.Start(&error).port < 0)
        return -1;
    auto const filling = Clock::now();
    if (!Fill(road.Port(), 1, objects)) {
        error = road.Diagnostics();
        return -1;
    }
    double const seconds = std::chrono::duration<double>(Clock::now() - filling).count();
    if (residentKb != nullptr)
        *residentKb = HighestResidentKb(road.Pid(), 2);
    road.Stop();
    if (saves != nullptr) {
        std::string const console = ReadFile(road.Logs() + "/KWDConsole.log");
        size_t const at = console.find("345I ");
        *saves = at == std::string::npos ? std::string("(no 345I)")
                                         : console.substr(at + 5, console.find('\n', at) - at - 5);
    }
    if (restartedKb != nullptr) {
        if (road.Start(&error).port < 0)
            return -1;
        *restartedKb = HighestResidentKb(road.Pid(), 2);
        road.Stop();
    }
    return seconds;
}

// ---------------------------------------------------------------- report

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Rounds {
    std::vector<Figure> figures;
    Figure Median() const {
        Figure m;
        std::vector<double> rate, mean, p50, p99;
        for (Figure const& f : figures) {
            rate.push_back(f.perSecond);
            mean.push_back(f.meanUs);
            p50.push_back(f.p50Us);
            p99.push_back(f.p99Us);
            m.failures += f.failures;
            if (m.firstFailure.empty())
                m.firstFailure = f.firstFailure;
        }
        m.perSecond = ::Median(rate);
        m.meanUs = ::Median(mean);
        m.p50Us = ::Median(p50);
        m.p99Us = ::Median(p99);
        std::vector<double> daemonCpu, readersCpu, clientCpu;
        for (Figure const& f : figures) {
            daemonCpu.push_back(f.daemonCpuUs);
            readersCpu.push_back(f.readersCpuUs);
            clientCpu.push_back(f.clientCpuUs);
        }
        m.daemonCpuUs = ::Median(daemonCpu);
        m.readersCpuUs = ::Median(readersCpu);
        m.clientCpuUs = ::Median(clientCpu);
        return m;
    }
};

char const* Verdict(bool met) {
    return met ? "met" : "MISSED";
}

// The processor time a request of the three together.
double Used(Figure const& f) {
    return f.daemonCpuUs + f.readersCpuUs + f.clientCpuUs;
}

// Where a request's time goes: the processor time of the daemon, of its
// readers and of the clients a request (means over the measurement); at one
// client the rest of the mean latency is the time that none of them ran
// (waits, wake-ups, the machine's other work), and the p50 less the three
// is beside it (a request at the p50 is one of the quicker half).
void PrintProcessorTime(Figure const& f, bool oneClient) {
    double const used = Used(f);
    std::printf("    processor time a request: daemon %.0f us, its readers %.0f us, client %.0f us",
                f.daemonCpuUs, f.readersCpuUs, f.clientCpuUs);
    if (oneClient)
        std::printf("; the mean (%.0f us) less the three: %.0f us, the p50 less them: %.0f us",
                    f.meanUs, f.meanUs - used, f.p50Us - used);
    std::printf("\n");
}

// The processor time goals of a cached request: the daemon's, its readers'
// and the client's together at one client, and at 16 clients against one.
// Beside it the floor's own growth from one client to 16 (its server's and
// client's processor time), what the machine alone adds where every
// processor is busy: a request that did no more work at 16 than at one
// would still grow so much.
void PrintProcessorGoals(Figure const& cachedOne, Figure const& cachedSixteen,
                         Figure const& floorOne, Figure const& floorSixteen) {
    double const one = Used(cachedOne);
    double const sixteen = Used(cachedSixteen);
    double const ratio = one > 0 ? sixteen / one : 0;
    double const floorRatio = Used(floorOne) > 0 ? Used(floorSixteen) / Used(floorOne) : 0;
    std::printf(
        "  processor time a cached request (daemon, readers, client): %.0f us at one client "
        "(goal <= 330 us) %s; %.0f us at 16 clients, %.2f times one (goal <= 1.25) %s; the "
        "floor's at 16 clients %.2f times its one\n",
        one, Verdict(one > 0 && one <= 330), sixteen, ratio, Verdict(ratio > 0 && ratio <= 1.25),
        floorRatio);
}

// Every thread of process `pid` held to the processors of `set`; a thread
// that ends meanwhile is passed over.
void HoldThreads(pid_t pid, cpu_set_t const& set) {
    std::string const tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = ::opendir(tasks.c_str());
    if (folder == nullptr)
        return;
    while (dirent const* task = ::readdir(folder))
        if (task->d_name[0] != '.')
            (void)::sched_setaffinity(std::atoi(task->d_name), sizeof set, &set);
    ::closedir(folder);
}

// While it lives: the daemon and its readers on the first two thirds of the
// processors this process may use, this process (the clients, whose threads
// inherit the set of the thread that starts them) on the others; after, all
// of them on every processor again. Readers started meanwhile inherit the
// set of the pool thread that started them. Where the scheduler may place
// them freely, a thread woken by the other side is put where the waker ran
// once no processor is idle, and the daemon's and the client's work then
// share each processor's caches: the two placements side by side show what
// that costs. Not placed (Placed() false) with fewer than three processors.
class SplitPlacement {
public:
    explicit SplitPlacement(pid_t daemon) : m_daemon(daemon) {
        CPU_ZERO(&m_every);
        CPU_ZERO(&m_daemonSet);
        CPU_ZERO(&m_clientSet);
        if (::sched_getaffinity(0, sizeof m_every, &m_every) != 0 || CPU_COUNT(&m_every) < 3)
            return;
        m_daemonCount = (2 * CPU_COUNT(&m_every) + 1) / 3;
        int seen = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_every))
                CPU_SET(cpu, seen++ < m_daemonCount ? &m_daemonSet : &m_clientSet);
        m_clientCount = seen - m_daemonCount;
        Place(m_daemonSet, m_clientSet);
        m_placed = true;
    }
    ~SplitPlacement() {
        if (m_placed)
            Place(m_every, m_every);
    }
    SplitPlacement(SplitPlacement const&) = delete;
    SplitPlacement& operator=(SplitPlacement const&) = delete;

    bool Placed() const { return m_placed; }
    int DaemonProcessors() const { return m_daemonCount; }
    int ClientProcessors() const { return m_clientCount; }

private:
    void Place(cpu_set_t const& daemon, cpu_set_t const& clients) const {
        HoldThreads(m_daemon, daemon);
        for (pid_t const reader : Descendants(m_daemon))
            HoldThreads(reader, daemon);
        HoldThreads(::getpid(), clients);
    }

    pid_t m_daemon;
    cpu_set_t m_every, m_daemonSet, m_clientSet;
    int m_daemonCount = 0, m_clientCount = 0;
    bool m_placed = false;
};

// The processor time a cached request at one client and at 16 (the goals'
// two figures), measured again with the daemon and the clients apart
// (SplitPlacement). A diagnostic beside the goals, which are judged as the
// scheduler places the processes.
void PrintProcessorTimeApart(pid_t daemon, double seconds, Request const& request) {
    SplitPlacement const apart(daemon);
    if (!apart.Placed()) {
        std::printf("    the same with the daemon and the clients apart: too few processors\n");
        return;
    }
    Rounds at[2];
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < 2; ++i)
            at[i].figures.push_back(Load(i == 0 ? 1 : 16, seconds, request, daemon));
    Figure const one = at[0].Median();
    Figure const sixteen = at[1].Median();
    std::printf(
        "    the same with the daemon and its readers on %d processors and the clients on the "
        "other %d: %.0f us at one client (%.0f + %.0f + %.0f); %.0f us at 16 clients (%.0f + %.0f "
        "+ %.0f), %.2f times one\n",
        apart.DaemonProcessors(), apart.ClientProcessors(), Used(one), one.daemonCpuUs,
        one.readersCpuUs, one.clientCpuUs, Used(sixteen), sixteen.daemonCpuUs, sixteen.readersCpuUs,
        sixteen.clientCpuUs, Used(one) > 0 ? Used(sixteen) / Used(one) : 0);
}

void PrintFailures(Figure const& f) {
    if (f.failures > 0)
        std::printf("    FAILED requests: %ld, the first: %s\n", f.failures,
                    f.firstFailure.c_str());
}

// A cached request counted by the kernel (BenchTaskCounts.h): one client
// thread asks for the 10 cached passwords one after another, `requests`
// times, while every task of the daemon and of its readers and the client's
// own thread are counted. The daemon's other threads (the record of the
// host's process events, the watchers) count with it: what they do beside
// the requests is in the figure, as it is in the daemon's processor time.
struct CountedRequest {
    std::string why;         // not counted, and why; empty when counted
    double daemonCalls = 0;  // the daemon with its readers
    double clientCalls = 0;
    double switches = 0;  // voluntary context switches, all three sides
    double p50Us = 0;
    bool tasksChanged = false;  // a task of the daemon's side started meanwhile
};

CountedRequest CountCachedRequests(int port, pid_t daemon, long requests) {
    CountedRequest out;
    std::vector<pid_t> sides{daemon};
    for (pid_t const reader : Descendants(daemon))
        sides.push_back(reader);
    auto tasksOfSides = [&sides] {
        size_t count = 0;
        for (pid_t const pid : sides)
            count += bench_counts::TasksOf(pid).size();
        return count;
    };
    bench_counts::TaskCounter daemonSide;
    if (!daemonSide.Open(sides, out.why))
        return out;
    // The client thread's stages: 1 counter open and warm, 2 go, 3 done,
    // -1 its counter could not be opened.
    std::atomic<int> stage{0};
    bench_counts::Counts client;
    std::vector<uint32_t> latencies;
    std::string clientWhy;
    std::thread asker([&] {
        bench_counts::TaskCounter self;
        if (!self.Open({0}, clientWhy)) {
            stage.store(-1);
            return;
        }
        std::string why;
        for (int i = 0; i < 30; ++i)
            AskPassword(port, 1 + i % 10, why);
        latencies.reserve(static_cast<size_t>(requests));
        stage.store(1);
        while (stage.load() == 1) {
        }
        self.Start();
        for (long i = 0; i < requests; ++i) {
            auto const begin = Clock::now();
            if (!AskPassword(port, 1 + i % 10, why)) {
                if (clientWhy.empty())
                    clientWhy = why;
                continue;
            }
            latencies.push_back(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - begin)
                    .count()));
        }
        client = self.Stop();
        stage.store(3);
    });
    while (stage.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (stage.load() < 0) {
        asker.join();
        out.why = clientWhy;
        return out;
    }
    size_t const tasksBefore = tasksOfSides();
    daemonSide.Start();
    stage.store(2);
    while (stage.load() != 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    bench_counts::Counts const daemonCounts = daemonSide.Stop();
    asker.join();
    out.tasksChanged = tasksOfSides() != tasksBefore || daemonSide.TaskCount() != tasksBefore;
    if (latencies.size() != static_cast<size_t>(requests)) {
        out.why =
            std::to_string(static_cast<long>(requests) - static_cast<long>(latencies.size())) +
            " requests failed, the first: " + clientWhy;
        return out;
    }
    double const n = static_cast<double>(requests);
    out.daemonCalls = static_cast<double>(daemonCounts.systemCalls) / n;
    out.clientCalls = static_cast<double>(client.systemCalls) / n;
    out.switches =
        static_cast<double>(daemonCounts.voluntarySwitches + client.voluntarySwitches) / n;
    std::nth_element(latencies.begin(), latencies.begin() + requests / 2, latencies.end());
    out.p50Us = latencies[static_cast<size_t>(requests / 2)] / 1000.0;
    return out;
}

// The counted request's line, and with `goals` each figure beside its goal;
// `floorShare` (the one-client share of the floor in this run) printed
// beside when it is known.
void PrintCountedRequest(CountedRequest const& c, bool goals, double floorShare) {
    if (!c.why.empty()) {
        std::printf("  counted a cached request: not counted (%s)\n", c.why.c_str());
        return;
    }
    std::printf(
        "  counted a cached request: system calls daemon and readers %.1f, client %.1f; "
        "voluntary context switches %.2f\n",
        c.daemonCalls, c.clientCalls, c.switches);
    if (goals) {
        std::printf("    system calls of the daemon and its readers (goal <= 45) %s\n",
                    Verdict(c.daemonCalls <= 45));
        std::printf("    system calls of the client (goal <= 16) %s\n",
                    Verdict(c.clientCalls <= 16));
        std::printf("    voluntary context switches at one client (goal <= 4) %s\n",
                    Verdict(c.switches <= 4));
    }
    // No wait for a processor is printed: the kernel counts each task's
    // waits, idle pool threads' and readers' after their answers among them,
    // and their sum is not the wait of the request's own path.
    std::printf("    p50 %.0f us", c.p50Us);
    if (floorShare > 0)
        std::printf("; the share of the floor at one client in this run %.0f%%", floorShare * 100);
    std::printf("\n");
    if (c.tasksChanged)
        std::printf("    (a task of the daemon's side started or ended during the count)\n");
}

// The counted request again beside a churn of another user's files in the
// client's folder, as on a host where other users' programs make and remove
// files in the temporary folder the client lives in: the client maps one
// library more, a copy of the C library in a folder of this run's that all
// may write and whose sticky bit keeps each entry its owner's (as /tmp is),
// and a child of another uid (one with no account, set with setresuid, so
// no user need exist) makes and removes a file there every millisecond
// while the requests are counted. The daemon's look at the client's code
// passes the library; a verdict it keeps while no entry on the library's
// way changes holds through the churn.
constexpr uid_t kChurnUid = 54321;

CountedRequest CountBesideAChurn(int port, pid_t daemon, long requests) {
    CountedRequest out;
    BenchTempFolder temp;
    std::string const folder = temp.Path() + "/shared";
    std::string const library = folder + "/lib.so";
    std::string const entry = folder + "/churn";
    Dl_info info{};
    std::error_code error;
    if (::dladdr(reinterpret_cast<void*>(&::getpid), &info) == 0 || info.dli_fname == nullptr ||
        ::chmod(temp.Path().c_str(), 0755) != 0 || ::mkdir(folder.c_str(), 0755) != 0 ||
        ::chmod(folder.c_str(), 01777) != 0 ||
        !std::filesystem::copy_file(info.dli_fname, library, error) ||
        ::chmod(library.c_str(), 0644) != 0) {
        out.why = "the churn's folder could not be made in " + temp.Path();
        return out;
    }
    BenchMappedLibraries more;
    if (!more.MapFile(library)) {
        out.why = "a copy of " + std::string(info.dli_fname) + " could not be mapped";
        return out;
    }
    // A verdict is kept only where the folders on the way and the file are
    // unchanged for two seconds, as the daemon's readers found them first;
    // the folder changes all through the churn, and /tmp may at any time:
    // the readers look at the library before it begins, and again two
    // seconds after, where what they found first has settled.
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        for (int i = 0; i < 30; ++i)
            AskPassword(port, 1 + i % 10, out.why);
    }
    out.why.clear();
    pid_t const churner = ::fork();
    if (churner == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kChurnUid, kChurnUid, kChurnUid) != 0 ||
            ::setresuid(kChurnUid, kChurnUid, kChurnUid) != 0)
            ::_exit(1);
        timespec const pause{0, 1000000};
        for (;;) {
            int const fd = ::open(entry.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd < 0)
                ::_exit(2);
            ::close(fd);
            ::unlink(entry.c_str());
            ::nanosleep(&pause, nullptr);
        }
    }
    if (churner < 0) {
        out.why = "no child for the churn";
        return out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int status = 0;
    if (::waitpid(churner, &status, WNOHANG) == churner) {
        out.why = "the churn could not run as uid " + std::to_string(kChurnUid);
        return out;
    }
    out = CountCachedRequests(port, daemon, requests);
    ::kill(churner, SIGKILL);
    ::waitpid(churner, &status, 0);
    return out;
}

// The churn's line, and with `goals` its figure beside its goal.
void PrintCountedBesideAChurn(CountedRequest const& c, bool goals) {
    if (!c.why.empty()) {
        std::printf("  counted beside a file churn: not counted (%s)\n", c.why.c_str());
        return;
    }
    std::printf(
        "  counted beside a file churn: system calls daemon and readers %.1f, client %.1f\n",
        c.daemonCalls, c.clientCalls);
    if (goals)
        std::printf(
            "    system calls of the daemon and its readers beside the churn (goal <= 45) %s\n",
            Verdict(c.daemonCalls <= 45));
}

char const kUsage[] =
    "usage: road_bench [--seconds S] [--sizes M,L] [--fill-clients C]\n"
    "                  [--profile C [--descriptors N] [--libraries N] [--threads N]]\n"
    "                  [--fills]\n"
    "  --seconds S        length of one measurement (default 1.5)\n"
    "  --sizes M,L        the cache sizes measured beside 10 (default 10000,100000,\n"
    "                     the goals' sizes). The cache fills by requests only, about\n"
    "                     300 first requests a second here, so 100,000 take about\n"
    "                     five minutes, after the test Vault has read its seed (about\n"
    "                     a minute). With a largest size other than 100,000 the cost a\n"
    "                     cached password adds to a request is printed, with what it\n"
    "                     makes of 100,000.\n"
    "  --fill-clients C   fill the cache with C clients at once (default 8)\n"
    "  --profile C        only C clients asking for 10 cached passwords for\n"
    "                     --seconds, the daemon's pid printed first (for a profiler),\n"
    "                     then the figures and the processor time a request, and\n"
    "                     the system calls and voluntary context switches a cached\n"
    "                     request costs, counted by the kernel over 2,000 requests\n"
    "                     of one client, and again beside a churn of another\n"
    "                     user's files in the client's folder\n"
    "  --descriptors N    with --profile: the clients' process holds N more\n"
    "                     descriptors (as the descriptors figure's client does)\n"
    "  --libraries N      with --profile: the clients' process maps N more system\n"
    "                     libraries (as the libraries figure's client does)\n"
    "  --threads N        with --profile: the clients' process runs N more\n"
    "                     threads, each asleep in a read\n"
    "  --fills            only the fill figures\n"
    "  --help             this text\n";

struct Options {
    double seconds = 1.5;
    int profileClients = 0;      // --profile: only this load, for a profiler
    int profileDescriptors = 0;  // --descriptors: held during that load
    int profileLibraries = 0;    // --libraries: mapped during that load
    int profileThreads = 0;      // --threads: asleep during that load and its counts
    bool fillsOnly = false;      // --fills: only the fill figures
    long sizes[2] = {10000, 100000};
};

// The processes on the host now.
int ProcessCount() {
    int count = 0;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(proc))
            count += entry->d_name[0] >= '0' && entry->d_name[0] <= '9';
        ::closedir(proc);
    }
    return count;
}

// A uid no process runs as.
constexpr uid_t kNoOnesUid = 64999;

// Mean microseconds of `check` over `seconds`.
double CheckCostUs(double seconds, std::function<void()> const& check) {
    auto const start = Clock::now();
    long count = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        check();
        ++count;
    }
    return std::chrono::duration<double>(Clock::now() - start).count() * 1e6 /
           static_cast<double>(count);
}

// The checks of the calling process, each timed with `extra` sleeping
// processes more on the host (another user's, where this program may make
// them so, as a user who fills the lock folder would start them), against a
// loopback connection of this process whose client is a child holding the
// connection's lock file in `locks`.
// Called before any thread is started (it forks).
void PrintCallerChecks(std::string const& locks, double seconds) {
    bool const others = ::geteuid() == 0;
    std::printf(
        "\ncaller checks of a request (this process as the client; the sleeping "
        "processes %s):\n",
        others ? "of another user" : "of this program's user");
    for (int const extra : {100, 1000, 3000}) {
        std::vector<pid_t> sleepers;
        for (int i = 0; i < extra; ++i) {
            pid_t const child = ::fork();
            if (child == 0) {
                if (others &&
                    (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0))
                    ::_exit(1);
                ::pause();
                ::_exit(0);
            }
            if (child > 0)
                sleepers.push_back(child);
        }
        BenchListener const listener = BenchListen(4);
        int const client = BenchConnect(listener.port);
        int const accepted = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        sockaddr_in local{};
        socklen_t size = sizeof local;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &size);
        std::string const lockPath = locks + "/ZEL" + std::to_string(ntohs(local.sin_port));
        int const lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock held {};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        // The client is a child that keeps the connection and its lock
        // file (a process's own lock does not show in its own F_GETLK).
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_t const keeper = ::fork();
        if (keeper == 0) {
            ::fcntl(lock, F_SETLK, &held);
            (void)!::write(ready[1], "L", 1);
            ::pause();
            ::_exit(0);
        }
        char got = 0;
        (void)!::read(ready[0], &got, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(client);
        MuscleString const lockFile(lockPath.c_str());
        // A client that connects by itself, to a port whose connects the
        // kernel records (the daemon's road for a first search where it
        // records them): a child that connects and waits. The other figures
        // are of the search without that record.
        static BenchListener const hinted = BenchListen(4);
        static std::string const hints = QZConnectHints::Start(hinted.port);
        int connected[2];
        if (::pipe2(connected, O_CLOEXEC) != 0)
            return;
        pid_t const connector = ::fork();
        if (connector == 0) {
            int const own = BenchConnect(hinted.port);
            (void)!::write(connected[1], own >= 0 ? "C" : "N", 1);
            ::pause();
            ::_exit(0);
        }
        (void)!::read(connected[0], &got, 1);
        ::close(connected[0]);
        ::close(connected[1]);
        int const acceptedHinted = ::accept4(hinted.fd, nullptr, nullptr, SOCK_CLOEXEC);
        QZConnectHints::HeedForTest(false);
        int const processes = ProcessCount();
        try {
            QZSocketPeerProcess::Peer const peer =
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
            // With no lock holder known: the road the daemon takes here, and
            // the scan of /proc, its road where the kernel lends no walk;
            // beside them each road's search alone for a user with no
            // process, what the host's process count costs any request.
            uint64_t const inode = QZSocketPeerProcess::FindPeerSocketInode(accepted);
            auto const noLockHolder = [&](QZCallerWalks::Mode mode,
                                          QZSocketPeerProcess::HolderSearch& search,
                                          double& searchAlone) {
                QZCallerWalks::SetModeForTest(mode);
                QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid(), {}, &search);
                double const cost = CheckCostUs(seconds, [&] {
                    QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
                });
                searchAlone = CheckCostUs(seconds, [&] {
                    QZSocketPeerProcess::ProcessesHoldingSocket(inode, kNoOnesUid);
                });
                QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows);
                return cost;
            };
            QZSocketPeerProcess::HolderSearch search, scanned, first;
            double searchAlone = 0, scanAlone = 0;
            // The daemon's road for a caller it identified before (the
            // process remembered, as a client that asks again is), and for
            // a first search, with nothing remembered.
            double const bySearch =
                noLockHolder(QZCallerWalks::Mode::kAsTheKernelAllows, search, searchAlone);
            QZCandidateNumbers::ForgetForTest();
            QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid(), {}, &first);
            double const byFirst = CheckCostUs(seconds, [&] {
                QZCandidateNumbers::ForgetForTest();
                QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
            });
            double const byScan = noLockHolder(QZCallerWalks::Mode::kRefused, scanned, scanAlone);
            // The road between them, where the process events are followed
            // (root): the list of the user's processes they keep, made at
            // their start, the walk refused. Stopped again before the next
            // round forks.
            QZSocketPeerProcess::HolderSearch listed, listedFirst;
            double listAlone = 0, byList = 0, byListedFirst = 0, listedFirstAlone = 0;
            std::string eventsReason;
            if (QZProcessEvents::Daemon().Start(eventsReason)) {
                byList = noLockHolder(QZCallerWalks::Mode::kRefused, listed, listAlone);
                QZProcessEvents::Daemon().Stop();
            }
            // The daemon's road for a first search where it follows the
            // events (root): the walk handed the user's processes that the
            // events list, the list made (and its uids learnt) by a search
            // before.
            if (eventsReason.empty() && QZProcessEvents::Daemon().Start(eventsReason)) {
                QZCandidateNumbers::ForgetForTest();
                QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid());
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                QZSocketPeerProcess::ProcessesHoldingSocket(inode, ::geteuid(), {}, &listedFirst);
                byListedFirst = CheckCostUs(seconds, [&] {
                    QZCandidateNumbers::ForgetForTest();
                    QZSocketPeerProcess::IdentifyPeerProcess(accepted, MuscleString());
                });
                listedFirstAlone = CheckCostUs(seconds, [&] {
                    QZSocketPeerProcess::ProcessesHoldingSocket(inode, kNoOnesUid);
                });
                QZProcessEvents::Daemon().Stop();
            }
            // The first search by the record of connects: the count at the
            // process that connected, nothing remembered.
            QZSocketPeerProcess::HolderSearch byConnector;
            double byHint = 0;
            if (hints.empty() && acceptedHinted >= 0) {
                QZConnectHints::HeedForTest(true);
                QZCandidateNumbers::ForgetForTest();
                QZSocketPeerProcess::ProcessesHoldingSocket(
                    QZSocketPeerProcess::FindPeerSocketInode(acceptedHinted), ::geteuid(), {},
                    &byConnector);
                byHint = CheckCostUs(seconds, [&] {
                    QZCandidateNumbers::ForgetForTest();
                    QZSocketPeerProcess::IdentifyPeerProcess(acceptedHinted, MuscleString());
                });
                QZConnectHints::HeedForTest(false);
            }
            double const lockHolder = CheckCostUs(
                seconds, [&] { QZSocketPeerProcess::IdentifyPeerProcess(accepted, lockFile); });
            double const confirm =
                CheckCostUs(seconds, [&] { QZSocketPeerProcess::ConfirmPeerProcess(peer); });
            double const uids =
                CheckCostUs(seconds, [&] { CQZGOSOProcess::GetProcessUid(::getpid()); });
            double const injected = CheckCostUs(seconds, [&] {
                CQZGOSOProcess::GetTracerPid(keeper);
                CQZGOSOProcess::GetEnvironmentValues(keeper, "LD_PRELOAD");
                CQZGOSOProcess::GetEnvironmentValues(keeper, "LD_AUDIT");
            });
            // The code the caller maps, as this program maps it (the client
            // of the cached figures below).
            double const mapped = CheckCostUs(seconds, [&] { QZForeignMappedCode(keeper); });
            std::printf(
                "  %d processes on the host:\n"
                "    identification through the lock holder (the lock road): %.1f us\n"
                "    identification with no lock holder known, the caller remembered, by %s "
                "(the road taken here, %zu processes examined): %.1f us; the search for a "
                "user with no process: %.1f us\n"
                "    identification with no lock holder known, a first search (nothing "
                "remembered), by %s (%zu processes examined): %.1f us\n"
                "    identification with no lock holder known, a first search, the process "
                "events followed, by %s (%zu processes examined): %.1f us; the search for a "
                "user with no process: %.1f us\n"
                "    identification with no lock holder known, by %s (%zu processes "
                "examined): %.1f us; its search for a user with no process: %.1f us\n"
                "    identification with no lock holder known, by %s (%zu processes "
                "examined): %.1f us; its search for a user with no process: %.1f us\n"
                "    confirmation (pinned process, close-on-exec socket): %.1f us\n"
                "    the OS user (four uids): %.1f us\n"
                "    tracer and loader variables: %.1f us\n"
                "    the code the caller maps (this program's): %.1f us\n",
                processes, lockHolder, QZSocketPeerProcess::RoadName(search.road), search.examined,
                bySearch, searchAlone, QZSocketPeerProcess::RoadName(first.road), first.examined,
                byFirst, QZSocketPeerProcess::RoadName(listedFirst.road), listedFirst.examined,
                byListedFirst, listedFirstAlone, QZSocketPeerProcess::RoadName(scanned.road),
                scanned.examined, byScan, scanAlone,
                eventsReason.empty() ? QZSocketPeerProcess::RoadName(listed.road)
                                     : eventsReason.c_str(),
                listed.examined, byList, listAlone, confirm, uids, injected, mapped);
            // A user who fills the lock folder puts every request on the
            // search: where the kernel's walk is the road, it should cost
            // no more than twice the lock road, whatever the host holds.
            using Road = QZSocketPeerProcess::HolderRoad;
            if (search.road == Road::kRememberedAlone || search.road == Road::kTaskWalk)
                std::printf(
                    "    the caller remembered (%s) against the lock road: %.2f times (goal "
                    "<= 2) %s\n",
                    QZSocketPeerProcess::RoadName(search.road), bySearch / lockHolder,
                    Verdict(bySearch <= 2 * lockHolder));
            if (hints.empty())
                std::printf(
                    "    identification with no lock holder known, a first search by the "
                    "kernel's record of connects, by %s (%zu processes examined): %.1f us, "
                    "%.2f times the lock road (goal <= 2) %s\n",
                    QZSocketPeerProcess::RoadName(byConnector.road), byConnector.examined, byHint,
                    byHint / lockHolder,
                    Verdict(byConnector.road == Road::kConnectorAlone && byHint <= 2 * lockHolder));
            else
                std::printf("    no first search by the kernel's record of connects (%s)\n",
                            hints.c_str());
            for (auto const& [road, cost] :
                 {std::pair{first.road, byFirst}, {listedFirst.road, byListedFirst}})
                if (road == Road::kTaskWalk || road == Road::kListedWalk)
                    std::printf(
                        "    a first search (%s) against the lock road: %.2f times (goal <= 2) "
                        "%s\n",
                        QZSocketPeerProcess::RoadName(road), cost / lockHolder,
                        Verdict(cost <= 2 * lockHolder));
        } catch (CQZGException const& e) {
            std::printf("  %d processes on the host: %s\n", processes, e.GetMessage().c_str());
        }
        std::fflush(stdout);
        QZConnectHints::HeedForTest(true);
        ::kill(keeper, SIGKILL);
        ::waitpid(keeper, nullptr, 0);
        ::kill(connector, SIGKILL);
        ::waitpid(connector, nullptr, 0);
        if (acceptedHinted >= 0)
            ::close(acceptedHinted);
        ::close(lock);
        ::unlink(lockPath.c_str());
        ::close(accepted);
        ::close(listener.fd);
        for (pid_t const sleeper : sleepers)
            ::kill(sleeper, SIGKILL);
        for (pid_t const sleeper : sleepers)
            ::waitpid(sleeper, nullptr, 0);
    }
}

// The options; the usage on standard output and the end of the program
// for --help, on standard error and the end with 2 for anything else it
// does not know (an option without its value among them).
Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--seconds" && i + 1 < argc)
            options.seconds = std::strtod(argv[++i], nullptr);
        else if (arg == "--sizes" && i + 1 < argc) {
            char* end = nullptr;
            options.sizes[0] = std::max(11L, std::strtol(argv[++i], &end, 10));
            options.sizes[1] = std::max(options.sizes[0] + 1,
                                        *end == ',' ? std::strtol(end + 1, nullptr, 10) : 0L);
        } else if (arg == "--fill-clients" && i + 1 < argc)
            g_fillClients = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--profile" && i + 1 < argc)
            options.profileClients = std::atoi(argv[++i]);
        else if (arg == "--descriptors" && i + 1 < argc)
            options.profileDescriptors = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--libraries" && i + 1 < argc)
            options.profileLibraries = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--threads" && i + 1 < argc)
            options.profileThreads = std::max(0, std::atoi(argv[++i]));
        else if (arg == "--fills")
            options.fillsOnly = true;
        else {
            char const* const valued[] = {"--seconds", "--sizes",       "--fill-clients",
                                          "--profile", "--descriptors", "--libraries",
                                          "--threads"};
            bool const known =
                std::find(std::begin(valued), std::end(valued), arg) != std::end(valued);
            std::fprintf(stderr, "road_bench: %s [%s]\n%s",
                         known ? "no value for" : "unknown option", arg.c_str(), kUsage);
            std::exit(2);
        }
    }
    return options;
}

// What the kernel's records of execs (QZExecRecords, which the daemon
// attaches at its start) cost every exec on the host: the program's run
// time at the exec's tracepoint as the kernel counts it (its statistics on
// for the measure alone), over spawns and waits of /bin/true, beside what a
// spawn and wait takes.
void PrintExecRecords() {
    std::printf("\nrecords of execs (every exec on the host, while a daemon keeps them):\n");
    if (std::string const why = QZExecRecords::Start(); !why.empty()) {
        std::printf("  not measured: %s\n", why.c_str());
        return;
    }
    bpf_attr attributes{};
    attributes.enable_stats.type = BPF_STATS_RUN_TIME;
    int const counting =
        static_cast<int>(::syscall(SYS_bpf, BPF_ENABLE_STATS, &attributes, sizeof attributes));
    char program[] = "/bin/true";
    char* args[] = {program, nullptr};
    constexpr int kExecs = 1000;
    auto const start = std::chrono::steady_clock::now();
    for (int i = 0; i < kExecs; ++i) {
        pid_t child = -1;
        if (::posix_spawn(&child, args[0], nullptr, nullptr, args, environ) == 0)
            ::waitpid(child, nullptr, 0);
    }
    double const spawn =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        kExecs;
    std::optional<double> const ns = QZExecRecords::NanosecondsAnExec();
    if (counting >= 0)
        ::close(counting);
    if (!ns)
        std::printf("  not measured: the kernel counted no run of the program\n");
    else
        std::printf(
            "  the program at each exec: %.2f us (a spawn and wait of /bin/true: %.0f us)\n",
            *ns / 1000.0, spawn);
}

// What the kernel's record of connects to the daemon's port (QZConnectHints,
// which the daemon attaches at its start) costs the host: the program's run
// time at the tracepoint of a socket's change of state as the kernel counts
// it (its statistics on for the measure alone), over loopback connects,
// accepts and closes to a port it does not watch and to one it watches (each
// connect's sockets change state some times, each a run), beside what one
// such connect takes.
void PrintConnectHints() {
    std::printf(
        "\nrecord of connects (every change of state of a TCP socket on the host, while "
        "a daemon keeps it):\n");
    static BenchListener const watched = BenchListen(64);
    BenchListener const other = BenchListen(64);
    if (std::string const why = QZConnectHints::Start(watched.port); !why.empty()) {
        std::printf("  not measured: %s\n", why.c_str());
        ::close(other.fd);
        return;
    }
    bpf_attr attributes{};
    attributes.enable_stats.type = BPF_STATS_RUN_TIME;
    int const counting =
        static_cast<int>(::syscall(SYS_bpf, BPF_ENABLE_STATS, &attributes, sizeof attributes));
    constexpr int kConnects = 2000;
    for (auto const& [listener, what] :
         {std::pair{&other, "another port"}, {&watched, "the daemon's port"}}) {
        std::optional<QZConnectHints::Runs> const before = QZConnectHints::ProgramRuns();
        auto const start = std::chrono::steady_clock::now();
        for (int i = 0; i < kConnects; ++i) {
            int const client = BenchConnect(listener->port);
            int const accepted = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
            // The accepted end closes first: its TIME_WAIT holds the
            // listener's port, not a port of the range, which the counted
            // request's client draws its ports from afterwards.
            if (accepted >= 0)
                ::close(accepted);
            ::close(client);
        }
        double const connect =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            kConnects;
        std::optional<QZConnectHints::Runs> const after = QZConnectHints::ProgramRuns();
        if (!before || !after || after->runs <= before->runs) {
            std::printf("  not measured: the kernel counted no run of the program\n");
            continue;
        }
        uint64_t const runs = after->runs - before->runs;
        double const ns = static_cast<double>(after->nanoseconds - before->nanoseconds);
        std::printf(
            "  a connect to %s: %.2f us of the program in %.1f runs (%.0f ns a run; a "
            "connect, accept and close on loopback: %.0f us)\n",
            what, ns / kConnects / 1000.0, static_cast<double>(runs) / kConnects,
            ns / static_cast<double>(runs), connect);
    }
    if (counting >= 0)
        ::close(counting);
    ::close(other.fd);
}

// The parent rule as the daemon applies it to each level above the caller
// (twice a level: before the parent's facts are read and after): the
// parent's stat line read and the look-up in a record of process events fed
// by the kernel, for a child forked after the record started.
void PrintParentRule() {
    std::printf("\nparent rule (each level above the caller, twice a request):\n");
    QZProcessEvents events;
    std::string reason;
    if (!events.Start(reason)) {
        std::printf("  not measured: %s\n", reason.c_str());
        return;
    }
    // This program is older than the record: entered as started now, so
    // that the child's parent counts as a script's shell would.
    events.Executed(::getpid());
    char sleepProgram[] = "/bin/sleep";
    char seconds[] = "60";
    char* args[] = {sleepProgram, seconds, nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, args[0], nullptr, nullptr, args, environ) != 0) {
        std::printf("  not measured: no child process\n");
        return;
    }
    long steps = 0;
    bool counted = true;
    auto const start = std::chrono::steady_clock::now();
    auto const end = start + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < end) {
        for (int i = 0; i < 100; ++i) {
            int const parent = CQZGOSOProcess::GetProcessParentPid(child);
            counted = events.ParentCounts(child, parent, reason) && counted;
        }
        steps += 100;
    }
    double const us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count() /
        static_cast<double>(steps);
    std::printf(
        "  parent's stat read and process-events look-up: %.2f us a step (%zu processes "
        "followed)%s\n",
        us, events.Tracked(), counted ? "" : " (the parent did not count)");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    events.Stop();
}

}  // namespace

// The fills of the persistent cache beside the memory cache's (the fill
// figures); false when a road failed.
bool PrintFills() {
    // The fill of 10,000 passwords with the memory cache and with the
    // persistent cache, one after the other on the same machine, then the
    // persistent cache's fill of 20,000; each figure printed as it is made.
    constexpr long kFillObjects = 10000;
    std::string error;
    std::printf("\nfilling the cache with 10,000 passwords by requests (%d clients):\n",
                g_fillClients);
    std::fflush(stdout);
    long memoryKb[2] = {0, 0};
    long persistentKb[2] = {0, 0};
    double const memoryFill = FillSeconds(kFillObjects, false, error, nullptr, &memoryKb[0]);
    std::string saves;
    double const persistentFill =
        memoryFill < 0 ? -1 : FillSeconds(kFillObjects, true, error, &saves, &persistentKb[0]);
    if (persistentFill < 0) {
        std::printf("road_bench: %s\n", error.c_str());
        return false;
    }
    double const fillRatio = memoryFill > 0 ? persistentFill / memoryFill : 0;
    std::printf(
        "  memory cache: %.1f s; persistent cache: %.1f s = %.2fx the memory cache's fill "
        "(goal <= 2x) %s\n  its saves: %s\n",
        memoryFill, persistentFill, fillRatio, Verdict(fillRatio > 0 && fillRatio <= 2.0),
        saves.c_str());
    std::fflush(stdout);
    std::string savesTwice;
    double const persistentTwice = FillSeconds(2 * kFillObjects, true, error, &savesTwice);
    if (persistentTwice < 0) {
        std::printf("road_bench: %s\n", error.c_str());
        return false;
    }
    double const growth = persistentTwice / persistentFill;
    std::printf(
        "  persistent cache with 20,000: %.1f s = %.2fx its fill of 10,000 (goal <= 2.2x) %s\n"
        "  its saves: %s\n",
        persistentTwice, growth, Verdict(growth <= 2.2), savesTwice.c_str());
    std::fflush(stdout);
    // The resident memory of each cache once filled: the fills of 10,000
    // above, and new fills of 100,000 (against a Vault of as many).
    constexpr long kLargeFill = 100000;
    long restartedKb = 0;
    if (FillSeconds(kLargeFill, false, error, nullptr, &memoryKb[1]) < 0 ||
        FillSeconds(kLargeFill, true, error, nullptr, &persistentKb[1], &restartedKb) < 0) {
        std::printf("road_bench: %s\n", error.c_str());
        return false;
    }
    long const filled[2] = {kFillObjects, kLargeFill};
    for (int k = 0; k < 2; ++k) {
        double const ratio =
            memoryKb[k] > 0 ? static_cast<double>(persistentKb[k]) / memoryKb[k] : 0;
        std::printf(
            "  persistent cache, %s passwords: resident memory %.1f MB (memory cache %.1f MB) = "
            "%.2fx (goal <= 1.3x) %s\n",
            Thousands(static_cast<double>(filled[k])).c_str(), persistentKb[k] / 1024.0,
            memoryKb[k] / 1024.0, ratio, Verdict(ratio > 0 && ratio <= 1.3));
    }
    std::printf(
        "  persistent cache, %s passwords, started again from its file: resident memory %.1f MB\n",
        Thousands(static_cast<double>(kLargeFill)).c_str(), restartedKb / 1024.0);
    std::fflush(stdout);
    return true;
}

int main(int argc, char** argv) {
    Options const options = Parse(argc, argv);
    Floor const floor = StartFloor(kPoolThreads);  // first: the fork must come before any thread
    int const floorPort = floor.port;
    if (floorPort == 0) {
        std::printf("road_bench: the floor server could not start\n");
        return 1;
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The callers' lock files (named by the connection's local port) in a
    // folder of this run's own, for the daemons it starts too: on a machine
    // where other daemons' clients run, a port number seen by two of them
    // at once would otherwise name one file in /tmp.
    BenchTempFolder locks;
    ::setenv("ZEL_TEMP_FOLDER", locks.Path().c_str(), 1);
    // The daemons run as this program's user: its clients send to them.
    if (::geteuid() != 0)
        ::setenv("ZEL_PROVIDER_UID", std::to_string(::geteuid()).c_str(), 0);
    if (options.fillsOnly)
        return PrintFills() ? 0 : 1;
    PrintExecRecords();
    PrintConnectHints();
    PrintCallerChecks(locks.Path(), std::min(options.seconds, 0.5));
    long const sizes[3] = {10, options.sizes[0], options.sizes[1]};
    double const s = options.seconds;
    std::printf(
        "road_bench: %d rounds of %.1f s per figure, medians; floor and daemon with %d "
        "threads\n",
        kRounds, s, kPoolThreads);

    // Start-up: the daemon started three times against a Vault of its own.
    std::vector<double> startups, listening;
    {
        Road road(10, -1);
        std::string error;
        if (!road.Prepare(&error)) {
            std::printf("road_bench: %s\n", error.c_str());
            return 1;
        }
        for (int r = 0; r < kRounds; ++r) {
            Road::Startup const startup = road.Start(&error);
            if (startup.port < 0) {
                std::printf("road_bench: %s\n", error.c_str());
                return 1;
            }
            startups.push_back(startup.line);
            listening.push_back(startup.port);
            road.Stop();
        }
    }

    // The cached road: one daemon whose cache grows from 10 to the largest
    // size, in a Vault that holds them all.
    Road road(sizes[2], -1);
    std::string error;
    if (!road.Prepare(&error) || road.Start(&error).port < 0) {
        std::printf("road_bench: %s\n", error.c_str());
        return 1;
    }
    int const port = road.Port();
    if (!Fill(port, 1, sizes[0])) {
        std::printf("%s\n", road.Diagnostics().c_str());
        return 1;
    }

    if (options.profileClients > 0) {
        std::vector<int> held;
        RaiseDescriptorLimit(options.profileDescriptors + 1000);
        for (int i = 0; i < options.profileDescriptors; ++i)
            held.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        BenchMappedLibraries more;
        if (!more.Map(options.profileLibraries))
            std::printf("too few system libraries to map %d\n", options.profileLibraries);
        SleepingThreads const asleep(options.profileThreads);
        std::printf("daemon pid %d, client pid %d\n", static_cast<int>(road.Pid()),
                    static_cast<int>(::getpid()));
        std::fflush(stdout);
        Figure const f = Load(options.profileClients, s, CachedRequest(port, sizes[0]), road.Pid());
        for (int fd : held)
            ::close(fd);
        std::printf("%s req/s, p50 %.0f us, p99 %.0f us\n", Thousands(f.perSecond).c_str(), f.p50Us,
                    f.p99Us);
        PrintProcessorTime(f, options.profileClients == 1);
        PrintFailures(f);
        PrintCountedRequest(CountCachedRequests(port, road.Pid(), kCountedRequests), false, 0);
        PrintCountedBesideAChurn(CountBesideAChurn(port, road.Pid(), kCountedRequests), false);
        return 0;
    }

    int const concurrency[3] = {1, 8, 16};
    Rounds floorAt[3], cachedAt[3], bySize[3];
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < 3; ++i) {
            floorAt[i].figures.push_back(
                Load(concurrency[i], s, FloorRequest(floorPort), floor.pid));
            cachedAt[i].figures.push_back(
                Load(concurrency[i], s, CachedRequest(port, sizes[0]), road.Pid()));
        }
    bySize[0] = cachedAt[1];  // 8 clients, 10 passwords

    std::printf("\nfloor and cached requests (10 passwords cached):\n");
    for (int i = 0; i < 3; ++i) {
        Figure const f = floorAt[i].Median();
        Figure const c = cachedAt[i].Median();
        double const share = f.perSecond > 0 ? c.perSecond / f.perSecond : 0;
        std::printf("  floor, %2d clients: %s req/s, p50 %.0f us, p99 %.0f us\n", concurrency[i],
                    Thousands(f.perSecond).c_str(), f.p50Us, f.p99Us);
        std::printf("    processor time a request: server %.0f us, client %.0f us\n", f.daemonCpuUs,
                    f.clientCpuUs);
        PrintFailures(f);
        std::printf(
            "  cached request, %2d clients: %s req/s = %.0f%% of the floor (goal >= 25%%) "
            "%s; p50 %.0f us, p99 %.0f us",
            concurrency[i], Thousands(c.perSecond).c_str(), share * 100, Verdict(share >= 0.25),
            c.p50Us, c.p99Us);
        if (concurrency[i] == 1)
            std::printf(" (goal p50 <= 400 us) %s", Verdict(c.p50Us <= 400));
        if (concurrency[i] == 8)
            std::printf(" (goal p99 <= 1000 us) %s", Verdict(c.p99Us <= 1000));
        std::printf("\n");
        PrintProcessorTime(c, concurrency[i] == 1);
        PrintFailures(c);
    }
    PrintProcessorGoals(cachedAt[0].Median(), cachedAt[2].Median(), floorAt[0].Median(),
                        floorAt[2].Median());
    PrintProcessorTimeApart(road.Pid(), s, CachedRequest(port, sizes[0]));
    {
        Figure const f = floorAt[0].Median();
        Figure const c = cachedAt[0].Median();
        PrintCountedRequest(CountCachedRequests(port, road.Pid(), kCountedRequests), true,
                            f.perSecond > 0 ? c.perSecond / f.perSecond : 0);
        PrintCountedBesideAChurn(CountBesideAChurn(port, road.Pid(), kCountedRequests), true);
    }
    std::fflush(stdout);

    // A client with many descriptors: this process, its descriptor limit
    // raised for them.
    std::printf("\ncached request of a client with many descriptors (median of 30):\n");
    RaiseDescriptorLimit(11000);
    double noneMs = -1;
    for (int const descriptors : {0, 1000, 10000}) {
        std::string why;
        double const ms = MedianRequestMs(port, descriptors, 30, why);
        if (ms < 0) {
            std::printf("  %6s more descriptors: FAILED (%s)\n", Thousands(descriptors).c_str(),
                        why.c_str());
            continue;
        }
        if (descriptors == 0)
            noneMs = ms;
        std::printf("  %6s more descriptors: %.2f ms", Thousands(descriptors).c_str(), ms);
        if (descriptors > 0 && noneMs >= 0)
            std::printf(", %.2f us a descriptor", (ms - noneMs) * 1000 / descriptors);
        if (descriptors == 10000 && noneMs > 0)
            std::printf(", %.2f times none (goal <= 3) %s", ms / noneMs, Verdict(ms <= 3 * noneMs));
        std::printf("\n");
    }
    PrintSlotComparison();
    std::fflush(stdout);

    // A client with more threads: this process, the threads asleep while
    // they are counted. The walks of the caller are over its first thread;
    // what grows is the walk of its areas (each thread's stack and guard).
    std::printf("\ncached request of a client with more threads (median of 30):\n");
    {
        double none = -1;
        for (int const threads : {0, 500}) {
            SleepingThreads const asleep(threads);
            std::string why;
            double const ms = static_cast<int>(asleep.Count()) == threads
                                  ? MedianRequestMs(port, 0, 30, why)
                                  : -1;
            if (ms < 0) {
                std::printf("  %3d more threads: FAILED (%s)\n", threads,
                            why.empty() ? "too few threads" : why.c_str());
                continue;
            }
            if (threads == 0)
                none = ms;
            std::printf("  %3d more threads: %.2f ms", threads, ms);
            if (threads > 0 && none > 0)
                std::printf(", %.2f us a thread, %.2f times none", (ms - none) * 1000 / threads,
                            ms / none);
            std::printf("\n");
        }
    }
    std::fflush(stdout);

    // A client that maps more libraries: this process, the libraries
    // unmapped again before the figures below. The counts take turns, a
    // round each (0, 40, 120, then all unmapped again): the host's speed
    // drifts over minutes, and a difference of figures taken minutes apart
    // measured the drift as much as the mappings.
    std::printf(
        "\ncached request of a client that maps more libraries (median of 30, the median of "
        "%d rounds):\n",
        kRounds);
    {
        int const counts[] = {0, 40, 120};
        constexpr size_t kCounts = sizeof counts / sizeof counts[0];
        std::vector<double> ms[kCounts];
        int mappings[kCounts] = {};
        std::string failure;
        for (int r = 0; r < kRounds && failure.empty(); ++r) {
            BenchMappedLibraries more;
            int mapped = 0;
            for (size_t c = 0; c < kCounts && failure.empty(); ++c) {
                if (!more.Map(counts[c] - mapped)) {
                    failure = std::to_string(counts[c]) +
                              " more libraries: FAILED (too few system libraries to map)";
                    break;
                }
                mapped = counts[c];
                mappings[c] = BenchMappedLibraries::FileMappings();
                std::string why;
                double const one = MedianRequestMs(port, 0, 30, why);
                if (one < 0)
                    failure = std::to_string(counts[c]) + " more libraries: FAILED (" + why + ")";
                else
                    ms[c].push_back(one);
            }
        }
        if (!failure.empty())
            std::printf("  %s\n", failure.c_str());
        double lastPerMapping = -1;
        for (size_t c = 0; failure.empty() && c < kCounts; ++c) {
            double const median = ::Median(ms[c]);
            std::printf("  %3d more libraries, %d file mappings: %.2f ms", counts[c], mappings[c],
                        median);
            if (c > 0 && mappings[c] > mappings[0]) {
                lastPerMapping = (median - ::Median(ms[0])) * 1000 / (mappings[c] - mappings[0]);
                std::printf(", %.2f us a mapping more", lastPerMapping);
            }
            std::printf("\n");
        }
        // The goal: a mapping more at most 1.3 times what the kernel takes
        // for a line of the maps text, measured in the same minute.
        double const line = failure.empty() ? PrintMapsFloor(counts[kCounts - 1]) : -1;
        if (line > 0 && lastPerMapping >= 0)
            std::printf(
                "  a mapping more, %d more libraries: %.2f times the kernel's maps text a line "
                "(goal <= 1.3) %s\n",
                counts[kCounts - 1], lastPerMapping / line, Verdict(lastPerMapping <= 1.3 * line));
    }
    std::fflush(stdout);

    // A second daemon keeps 10 passwords cached: each larger size is
    // measured in rounds that alternate with it, so that both see the same
    // machine (a fill takes minutes, and the load of a shared machine moves).
    Road small(sizes[0], -1);
    if (!small.Prepare(&error) || small.Start(&error).port < 0) {
        std::printf("road_bench: %s\n", error.c_str());
        return 1;
    }
    if (!Fill(small.Port(), 1, sizes[0])) {
        std::printf("%s\n", small.Diagnostics().c_str());
        return 1;
    }
    Rounds tenBeside[3];
    // Resident memory after each fill (the loads in between change it little).
    long residentKb[3] = {ResidentKb(road.Pid()), 0, 0};
    for (int k = 1; k < 3; ++k) {
        auto const filling = Clock::now();
        if (!Fill(port, sizes[k - 1] + 1, sizes[k]))
            return 1;
        std::printf("  (cache filled to %s passwords by requests in %.1f s)\n",
                    Thousands(static_cast<double>(sizes[k])).c_str(),
                    std::chrono::duration<double>(Clock::now() - filling).count());
        std::fflush(stdout);
        residentKb[k] = ResidentKb(road.Pid());
        for (int r = 0; r < kRounds; ++r) {
            tenBeside[k].figures.push_back(Load(8, s, CachedRequest(small.Port(), sizes[0])));
            bySize[k].figures.push_back(Load(8, s, CachedRequest(port, sizes[k])));
        }
    }
    small.Stop();
    std::printf("\ncached request by cache size, 8 clients (each beside a daemon with 10):\n");
    for (int k = 0; k < 3; ++k) {
        Figure const f = bySize[k].Median();
        std::printf("  %7s passwords cached: %s req/s, p50 %.0f us, p99 %.0f us",
                    Thousands(static_cast<double>(sizes[k])).c_str(),
                    Thousands(f.perSecond).c_str(), f.p50Us, f.p99Us);
        if (k > 0) {
            Figure const beside = tenBeside[k].Median();
            double const slower = f.perSecond > 0 ? beside.perSecond / f.perSecond : 0;
            std::printf("; 10 cached in the same rounds: %s req/s; %.2fx the time of 10",
                        Thousands(beside.perSecond).c_str(), slower);
            if (sizes[k] == 100000)
                std::printf(" (goal <= 1.3x) %s", Verdict(slower <= 1.3));
        }
        std::printf("\n");
        PrintFailures(f);
    }
    if (sizes[2] != 100000) {
        // Time per request at 8 clients: 1 / throughput. What each cached
        // password adds, and the 100,000 figure that makes.
        Figure const large = bySize[2].Median();
        Figure const ten = tenBeside[2].Median();
        double const tenUs = ten.perSecond > 0 ? 1e6 / ten.perSecond : 0;
        double const largeUs = large.perSecond > 0 ? 1e6 / large.perSecond : 0;
        double const perEntryUs = (largeUs - tenUs) / static_cast<double>(sizes[2] - 10);
        double const ratio = tenUs > 0 ? (tenUs + perEntryUs * 99990) / tenUs : 0;
        std::printf(
            "  each cached password adds %.3f us to a request (8 clients); 100,000 "
            "cached would make a request %.2fx the time of 10 (goal <= 1.3x) %s\n",
            perEntryUs, ratio, Verdict(ratio > 0 && ratio <= 1.3));
    }
    std::printf("\nmemory:\n");
    for (int k = 0; k < 3; ++k)
        std::printf("  resident memory with %s passwords cached: %.1f MB\n",
                    Thousands(static_cast<double>(sizes[k])).c_str(), residentKb[k] / 1024.0);
    int const measured = sizes[1] == 10000 ? 1 : sizes[2] == 10000 ? 2 : 0;
    if (measured != 0) {
        std::printf("  resident memory with 10,000 passwords cached: %.1f MB (goal <= 50 MB) %s\n",
                    residentKb[measured] / 1024.0,
                    Verdict(residentKb[measured] > 0 && residentKb[measured] <= 50 * 1024));
        if (sizes[2] == 100000)
            std::printf(
                "  resident memory with 100,000 passwords cached: %.1f MB (goal <= 130 MB) %s\n",
                residentKb[2] / 1024.0, Verdict(residentKb[2] > 0 && residentKb[2] <= 130 * 1024));
    } else {
        // What a cached password adds, and the 10,000 figure that makes.
        double const perEntryKb = static_cast<double>(residentKb[2] - residentKb[0]) /
                                  static_cast<double>(sizes[2] - sizes[0]);
        double const at10000 = (residentKb[0] + perEntryKb * (10000 - sizes[0])) / 1024.0;
        std::printf(
            "  each cached password adds %.2f KB; 10,000 cached would make %.1f MB "
            "(goal <= 50 MB) %s\n",
            perEntryKb, at10000, Verdict(residentKb[0] > 0 && at10000 <= 50));
    }
    road.Stop();

    // The Vault road: a daemon that reads the Vault for every request,
    // through a relay that times the Vault's own answers to those reads.
    std::vector<double> missUs, vaultUs;
    Figure missFigure;
    {
        Road miss(sizes[0], 0);
        std::unique_ptr<VaultRelay> relay;
        if (!miss.StartVault(&error)) {
            std::printf("road_bench: %s\n", error.c_str());
            return 1;
        }
        relay = std::make_unique<VaultRelay>(miss.Vault().Port());
        if (relay->Port() == 0 || !miss.Prepare(&error, relay->Port()) ||
            miss.Start(&error).port < 0) {
            std::printf("road_bench: %s\n", error.c_str());
            return 1;
        }
        if (!Fill(miss.Port(), 1, sizes[0]))
            return 1;
        Rounds rounds;
        for (int r = 0; r < kRounds; ++r) {
            relay->Reset();
            Figure const f = Load(1, s, CachedRequest(miss.Port(), sizes[0]));
            double const busy = relay->BusySeconds();
            rounds.figures.push_back(f);
            missUs.push_back(f.meanUs);
            vaultUs.push_back(f.count > 0 ? busy * 1e6 / static_cast<double>(f.count) : 0);
        }
        missFigure = rounds.Median();
        miss.Stop();
    }
    double const missMean = Median(missUs);
    double const vaultMean = Median(vaultUs);
    double const missRatio = vaultMean > 0 ? missMean / vaultMean : 0;
    std::printf(
        "\ncache miss (every read from the Vault), 1 client:\n"
        "  request through the daemon: mean %.0f us, p50 %.0f us, p99 %.0f us\n"
        "  the test Vault's own round trips for the same reads: %.0f us a request\n"
        "  cache miss: %.2fx the Vault's own round trip (goal <= 2x) %s\n",
        missMean, missFigure.p50Us, missFigure.p99Us, vaultMean, missRatio,
        Verdict(missRatio > 0 && missRatio <= 2.0));
    PrintFailures(missFigure);

    // What the second search costs a read of a Vault whose records carry no
    // version number (the reads above): the same requests against a Vault
    // whose records carry one, where the fetch's number alone says it is of
    // the searched version (through a relay too, as the reads above).
    std::vector<double> numberedUs;
    {
        Road numbered(sizes[0], 0, false, std::string(), true);
        if (!numbered.StartVault(&error)) {
            std::printf("road_bench: %s\n", error.c_str());
            return 1;
        }
        VaultRelay const relay(numbered.Vault().Port());
        if (relay.Port() == 0 || !numbered.Prepare(&error, relay.Port()) ||
            numbered.Start(&error).port < 0) {
            std::printf("road_bench: %s\n", error.c_str());
            return 1;
        }
        if (!Fill(numbered.Port(), 1, sizes[0]))
            return 1;
        for (int r = 0; r < kRounds; ++r)
            numberedUs.push_back(Load(1, s, CachedRequest(numbered.Port(), sizes[0])).meanUs);
        numbered.Stop();
    }
    double const numberedMean = Median(numberedUs);
    std::printf(
        "  a read of a Vault with version numbers: mean %.0f us; the second search of one "
        "without them: %+.0f us a read (%+.0f%%)\n",
        numberedMean, missMean - numberedMean,
        numberedMean > 0 ? (missMean - numberedMean) * 100 / numberedMean : 0);

    if (!PrintFills())
        return 1;

    double const startup = Median(startups);
    std::printf(
        "\nstart-up:\n  start-up to the 035I line: %.0f ms (goal <= 1000 ms) %s\n"
        "  start-up to the first connection accepted: %.0f ms\n",
        startup * 1000, Verdict(startup <= 1.0), Median(listening) * 1000);
    PrintParentRule();
    std::fflush(stdout);
    return 0;
}
