#pragma once
// The clients of the soak, all in this process and all on 127.0.0.1:
// - GoodClients: threads asking the daemon through libqorlin for the seeded
//   passwords in turn and checking every answer against the seed; they count
//   what went wrong and the longest wait of a request.
// - the hostile clients (Hostile*): each plays one misbehaviour against the
//   daemon's port and reports how the daemon ended the connection.
// The daemon knows this program by its path (App1's metadata lists it).

#include <sys/types.h>
#include <atomic>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace soak {

// One seeded password object of S1: its name and its two values.
struct SeededPassword {
    std::string object;
    std::string password;
    std::string userName;
};

// The outcome of a client's requests.
struct LoadCounts {
    long ok = 0;
    long failed = 0;      // the library reported an error
    long wrong = 0;       // an answer that is not the seeded one
    long askedAgain = 0;  // requests made again after the library sent nothing (025E)
    double longestSeconds = 0;
    std::vector<std::string> firstFaults;  // a few of them, for the report

    void Add(LoadCounts const& other);
    std::string Describe() const;
};

// Asks for `password` once; `port` is the daemon's. A request the library
// sent nothing for, since the daemon's queue of connections was full when it
// connected (QRLTC025E: a hostile burst fills it for a moment, whatever the
// daemon does), is made once more, as an application told so does; the
// second one counts whatever its end.
LoadCounts AskOnce(int port, SeededPassword const& password);

class GoodClients {
public:
    GoodClients(int port, std::vector<SeededPassword> passwords)
        : m_port(port), m_passwords(std::move(passwords)) {}
    ~GoodClients() { Stop(); }

    // Starts `threads` clients asking in turn until Stop.
    void Start(int threads);
    // Stops and joins them; the counts of all of them.
    LoadCounts Stop();
    // The counts so far (while they run).
    LoadCounts Counts();

private:
    void Run(int index);

    int m_port;
    std::vector<SeededPassword> m_passwords;
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    LoadCounts m_counts;
};

// How the daemon ended a hostile connection.
struct HostileOutcome {
    explicit HostileOutcome(std::string what = "") : name(std::move(what)) {}

    std::string name;
    // The connection came to its end: the daemon ended the stream or reset it
    // (for the cut mid-answer: the daemon had begun to answer when it was cut).
    bool ended = false;
    double seconds = 0;      // from the connect to the end
    size_t answerBytes = 0;  // what the daemon wrote back
    size_t sentBytes = 0;
    std::string note;
};

// The misbehaviours, each run on its own thread by HostileClients against a
// daemon whose time limit per connection is `tcpTimeout`; every one gives up
// after three such limits (and says so in its outcome).
class HostileClients {
public:
    HostileClients(int port, int tcpTimeout)
        : m_port(port), m_tcpTimeout(tcpTimeout), m_giveUp(3 * tcpTimeout + 10) {}
    ~HostileClients() { Join(); }

    // Starts every misbehaviour; `connections` sockets for the burst.
    void Start(int connections, SeededPassword const& forMidAnswer);
    std::vector<HostileOutcome> Join();

private:
    void Add(std::string name, std::function<HostileOutcome()> play);

    int m_port;
    int m_tcpTimeout;
    int m_giveUp;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::vector<HostileOutcome> m_outcomes;
};

// The machine's count of handshakes the kernel dropped because a listen
// queue was full (TcpExt ListenOverflows), -1 when it cannot be read.
long ListenOverflows();

// The resident memory (kB) and open descriptors of a process; -1 when it
// cannot be read.
long ResidentKb(pid_t pid);
long OpenDescriptors(pid_t pid);

// The memory image of a running process: every readable page it holds in
// memory, read through /proc/<pid>/mem while the process is stopped. (A
// core file written by a debugger would also hold the untouched reserved
// ranges of a sanitized build: terabytes of zeros. Ranges of 64 GB and more
// are such reservations and the sanitizer's shadow, and are left out.)
struct MemoryScan {
    size_t scannedBytes = 0;
    size_t skippedRanges = 0;
    std::vector<std::string> found;  // the needles that occur
    bool read = false;               // false: the memory could not be read
};
MemoryScan ScanMemory(pid_t pid, std::vector<std::string> const& needles);

// Writes a core file of the running process `pid` into `folder` with the
// debugger's gcore (the process goes on afterwards) and gives its path; ""
// when none was written, with `error` set. Waits at most `seconds`.
std::string WriteCore(pid_t pid, std::string const& folder, int seconds, std::string* error);

// Waits (at most `seconds`) until a socket listens on 127.0.0.1:`port`, as
// /proc/net/tcp shows it, without connecting: the daemon writes its start
// line before its server listens.
bool WaitForListener(int port, int seconds);

// The path of this program (for App1's metadata).
std::string OwnPath();

}  // namespace soak
