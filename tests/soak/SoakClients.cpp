#include "soak/SoakClients.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Qorlin/CQorlin/QRLN.h"

namespace soak {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The first value of `name` in `response`, or "<missing>".
std::string FirstValue(QRLN_HANDLE response, char const* name) {
    char** values = QRLN_GetAttribute(response, name);
    if (values == nullptr || values[0] == nullptr) {
        QRLN_ReleaseAttributeData(&values);
        return "<missing>";
    }
    std::string value = values[0];
    QRLN_ReleaseAttributeData(&values);
    return value;
}

int Connect(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until the peer ends the stream (true) or `deadline` passes.
bool ReadUntilClosed(int fd, Clock::time_point deadline, size_t& bytes) {
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
        if (n > 0)
            bytes += static_cast<size_t>(n);
    }
    return false;
}

bool SendAll(int fd, std::string const& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t const n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One hostile client: connects, lets `act` do what this client does (it sets
// `ended` when it sees the daemon end the stream), then waits until the
// daemon ends it or `giveUp` seconds have passed, and times the whole.
template <typename Act>
HostileOutcome Hostile(std::string name, int port, int giveUp, Act act) {
    HostileOutcome outcome{std::move(name)};
    Clock::time_point const start = Clock::now();
    Clock::time_point const deadline = start + std::chrono::seconds(giveUp);
    int const fd = Connect(port);
    if (fd < 0) {
        outcome.note = "connect failed";
        return outcome;
    }
    act(fd, deadline, outcome);
    if (!outcome.ended)
        outcome.ended = ReadUntilClosed(fd, deadline, outcome.answerBytes);
    outcome.seconds = SecondsSince(start);
    ::close(fd);
    return outcome;
}

// Sends `text` and its NUL, then waits for the daemon to end the stream.
HostileOutcome SendAndWait(std::string name, int port, std::string text, int giveUp) {
    text.push_back('\0');
    return Hostile(std::move(name), port, giveUp,
                   [&](int fd, Clock::time_point, HostileOutcome& outcome) {
                       if (SendAll(fd, text))
                           outcome.sentBytes = text.size();
                       else
                           outcome.note = "the daemon closed while the request was sent";
                   });
}

HostileOutcome Silent(int port, int giveUp) {
    return Hostile("connects and sends nothing", port, giveUp,
                   [](int, Clock::time_point, HostileOutcome&) {});
}

HostileOutcome Trickle(int port, int giveUp) {
    return Hostile("trickles a byte a second", port, giveUp,
                   [](int fd, Clock::time_point deadline, HostileOutcome& outcome) {
                       std::string const request = "<PasswordRequest>";
                       while (Clock::now() < deadline && !outcome.ended) {
                           char const byte = request[outcome.sentBytes % request.size()];
                           if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) {
                               outcome.ended = true;
                               break;
                           }
                           ++outcome.sentBytes;
                           outcome.ended = ReadUntilClosed(
                               fd, Clock::now() + std::chrono::seconds(1), outcome.answerBytes);
                       }
                   });
}

HostileOutcome Flood(int port, int giveUp) {
    constexpr size_t kTotal = 100u * 1024 * 1024;
    return Hostile("sends 100 MB without a NUL", port, giveUp,
                   [](int fd, Clock::time_point deadline, HostileOutcome& outcome) {
                       std::string const chunk(64 * 1024, 'A');
                       while (outcome.sentBytes < kTotal && Clock::now() < deadline) {
                           pollfd p{fd, POLLOUT | POLLIN, 0};
                           if (::poll(&p, 1, 200) <= 0)
                               continue;
                           if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                               char buffer[4096];
                               ssize_t const n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                               if (n > 0)
                                   outcome.answerBytes += static_cast<size_t>(n);
                               else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                                   outcome.ended = true;
                                   return;
                               }
                           }
                           if ((p.revents & POLLOUT) == 0)
                               continue;
                           ssize_t const n =
                               ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                           if (n < 0 && errno != EAGAIN && errno != EINTR) {
                               outcome.ended = true;
                               return;
                           }
                           if (n > 0)
                               outcome.sentBytes += static_cast<size_t>(n);
                       }
                   });
}

std::string EntityBomb() {
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE bomb [\n<!ENTITY e0 \"boom\">\n";
    for (int i = 1; i <= 10; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            text += "&e" + std::to_string(i - 1) + ";";
        text += "\">\n";
    }
    return text + "]>\n<PasswordRequest>&e10;</PasswordRequest>";
}

std::string DeepXml() {
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<a>";
    return text;
}

// A forwarder between libqorlin and the daemon that closes both ends as soon
// as the daemon starts to answer, after passing on half of what came.
HostileOutcome ClosesMidAnswer(int port, SeededPassword const& password, int giveUp) {
    HostileOutcome outcome{"closes mid-answer"};
    Clock::time_point const start = Clock::now();
    Clock::time_point const deadline = start + std::chrono::seconds(giveUp);
    int const listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        outcome.note = "no forwarder";
        return outcome;
    }
    int const front = ntohs(address.sin_port);
    LoadCounts asked;
    std::thread application([&] { asked = AskOnce(front, password); });
    pollfd accepting{listener, POLLIN, 0};
    int client =
        ::poll(&accepting, 1, giveUp * 1000) == 1 ? ::accept(listener, nullptr, nullptr) : -1;
    int const daemon = client >= 0 ? Connect(port) : -1;
    bool cut = false;
    while (client >= 0 && daemon >= 0 && !cut && Clock::now() < deadline) {
        pollfd p[2] = {{client, POLLIN, 0}, {daemon, POLLIN, 0}};
        if (::poll(p, 2, 200) <= 0)
            continue;
        char buffer[65536];
        if (p[0].revents != 0) {
            ssize_t const n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            outcome.sentBytes += static_cast<size_t>(n);
            if (!SendAll(daemon, std::string(buffer, static_cast<size_t>(n))))
                break;
        }
        if (p[1].revents != 0) {
            ssize_t const n = ::recv(daemon, buffer, sizeof buffer, 0);
            if (n <= 0) {
                outcome.ended = true;
                break;
            }
            outcome.answerBytes += static_cast<size_t>(n);
            SendAll(client, std::string(buffer, static_cast<size_t>(n) / 2));
            cut = true;
        }
    }
    if (daemon >= 0)
        ::close(daemon);
    if (client >= 0)
        ::close(client);
    ::close(listener);
    application.join();
    // The daemon did not end this one: the forwarder did, on purpose.
    outcome.ended = cut;
    outcome.seconds = SecondsSince(start);
    outcome.note = cut ? (asked.failed == 1 ? "cut; the library reported the failure"
                                            : "cut; the library did not fail")
                       : "the daemon never answered";
    return outcome;
}

// Connections beyond the listen queue whose last handshake packet the kernel
// dropped (SYN cookies) never reach the daemon, which therefore cannot cut
// them; the machine's count of such drops bounds how many may stay open.
HostileOutcome Burst(int port, int connections, int tcpTimeout, int giveUp) {
    HostileOutcome outcome{std::to_string(connections) + " connections opened at once"};
    Clock::time_point const start = Clock::now();
    long const overflowsBefore = ListenOverflows();
    Clock::time_point const deadline = start + std::chrono::seconds(giveUp);
    std::vector<int> sockets;
    int refused = 0;
    for (int i = 0; i < connections; ++i) {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0) {
            ++refused;
            continue;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            ++refused;
            continue;
        }
        sockets.push_back(fd);
    }
    // Every socket is held until the daemon ends it (or refuses it).
    std::vector<bool> open(sockets.size(), true);
    size_t left = sockets.size();
    auto dropped = [&] { return std::max(0L, ListenOverflows() - overflowsBefore); };
    Clock::time_point const settled = start + std::chrono::seconds(tcpTimeout + 5);
    while (left > 0 && Clock::now() < deadline &&
           (Clock::now() < settled || static_cast<long>(left) > dropped())) {
        std::vector<pollfd> waiting;
        std::vector<size_t> index;
        for (size_t i = 0; i < sockets.size(); ++i)
            if (open[i]) {
                waiting.push_back({sockets[i], POLLIN, 0});
                index.push_back(i);
            }
        if (::poll(waiting.data(), waiting.size(), 200) <= 0)
            continue;
        for (size_t k = 0; k < waiting.size(); ++k) {
            if (waiting[k].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const n = ::recv(waiting[k].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                outcome.answerBytes += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            open[index[k]] = false;
            --left;
        }
    }
    for (int fd : sockets)
        ::close(fd);
    long const lost = dropped();
    outcome.ended = static_cast<long>(left) <= lost;
    outcome.seconds = SecondsSince(start);
    outcome.note = std::to_string(sockets.size() - left) + " ended by the daemon, " +
                   std::to_string(left) + " still open, " + std::to_string(refused) +
                   " not connected, " + std::to_string(lost) +
                   " handshakes dropped by the kernel from full listen queues";
    return outcome;
}

}  // namespace

void LoadCounts::Add(LoadCounts const& other) {
    ok += other.ok;
    failed += other.failed;
    wrong += other.wrong;
    askedAgain += other.askedAgain;
    longestSeconds = std::max(longestSeconds, other.longestSeconds);
    for (std::string const& fault : other.firstFaults)
        if (firstFaults.size() < 5)
            firstFaults.push_back(fault);
}

std::string LoadCounts::Describe() const {
    std::ostringstream text;
    text << ok << " right, " << failed << " failed, " << wrong << " wrong, " << askedAgain
         << " asked again after 025E; longest wait " << longestSeconds << " s";
    for (std::string const& fault : firstFaults)
        text << "\n  " << fault;
    return text.str();
}

LoadCounts AskOnce(int port, SeededPassword const& password) {
    LoadCounts counts;
    Clock::time_point const start = Clock::now();
    QRLN_HANDLE request = QRLN_CreateRequest("Password");
    std::string const portText = std::to_string(port);
    std::string const query = "Safe=S1;Folder=Root;Object=" + password.object;
    QRLN_SetAttribute(request, "ConnectionParms.Port", portText.c_str());
    QRLN_SetAttribute(request, "AppDescs.AppID", "App1");
    QRLN_SetAttribute(request, "Query", query.c_str());
    QRLN_HANDLE response = nullptr;
    int failed = QRLN_GetPassword(request, &response);
    char const* said = failed != 0 ? QRLN_GetErrorMsg(request) : nullptr;
    if (said != nullptr && std::strstr(said, "QRLTC025E") != nullptr) {
        ++counts.askedAgain;
        QRLN_ReleaseHandle(&response);
        failed = QRLN_GetPassword(request, &response);
    }
    if (failed != 0) {
        ++counts.failed;
        counts.firstFaults.push_back(password.object + ": " +
                                     std::to_string(QRLN_GetErrorCode(request)) + " " +
                                     (QRLN_GetErrorMsg(request) ? QRLN_GetErrorMsg(request) : ""));
    } else if (FirstValue(response, "Password") != password.password ||
               FirstValue(response, "PassProps.UserName") != password.userName) {
        ++counts.wrong;
        counts.firstFaults.push_back(password.object + ": another object's answer");
    } else {
        ++counts.ok;
    }
    QRLN_ReleaseHandle(&response);
    QRLN_ReleaseHandle(&request);
    counts.longestSeconds = SecondsSince(start);
    return counts;
}

void GoodClients::Start(int threads) {
    m_bStop = false;
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, i] { Run(i); });
}

void GoodClients::Run(int index) {
    LoadCounts mine;
    for (size_t turn = static_cast<size_t>(index); !m_bStop; ++turn) {
        mine.Add(AskOnce(m_port, m_passwords[turn % m_passwords.size()]));
        if (turn % 16 == 0) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_counts.Add(mine);
            mine = LoadCounts();
        }
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_counts.Add(mine);
}

LoadCounts GoodClients::Stop() {
    m_bStop = true;
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    return Counts();
}

LoadCounts GoodClients::Counts() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_counts;
}

void HostileClients::Add(std::string name, std::function<HostileOutcome()> play) {
    m_threads.emplace_back([this, name = std::move(name), play = std::move(play)] {
        HostileOutcome outcome = play();
        std::lock_guard<std::mutex> hold(m_lock);
        m_outcomes.push_back(std::move(outcome));
    });
}

void HostileClients::Start(int connections, SeededPassword const& forMidAnswer) {
    int const port = m_port;
    int const giveUp = m_giveUp;
    Add("silent", [=] { return Silent(port, giveUp); });
    Add("trickle", [=] { return Trickle(port, giveUp); });
    Add("flood", [=] { return Flood(port, giveUp); });
    Add("garbage",
        [=] { return SendAndWait("sends garbage XML", port, "<<PasswordRequest <&&>/<", giveUp); });
    Add("deep", [=] { return SendAndWait("sends deep XML", port, DeepXml(), giveUp); });
    Add("bomb", [=] { return SendAndWait("sends an entity bomb", port, EntityBomb(), giveUp); });
    Add("mid-answer", [=] { return ClosesMidAnswer(port, forMidAnswer, giveUp); });
    int const tcpTimeout = m_tcpTimeout;
    Add("burst", [=] { return Burst(port, connections, tcpTimeout, giveUp); });
}

std::vector<HostileOutcome> HostileClients::Join() {
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    std::lock_guard<std::mutex> hold(m_lock);
    return m_outcomes;
}

long ListenOverflows() {
    std::ifstream netstat("/proc/net/netstat");
    for (std::string names, values;
         std::getline(netstat, names) && std::getline(netstat, values);) {
        if (names.rfind("TcpExt:", 0) != 0)
            continue;
        std::istringstream name(names), value(values);
        for (std::string key, number; name >> key && value >> number;)
            if (key == "ListenOverflows")
                return std::atol(number.c_str());
    }
    return -1;
}

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

long OpenDescriptors(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/fd", error);
    if (error)
        return -1;
    long count = 0;
    for (auto const& entry : entries) {
        (void)entry;
        ++count;
    }
    return count;
}

MemoryScan ScanMemory(pid_t pid, std::vector<std::string> const& needles) {
    constexpr uint64_t kReservation = 64ull << 30;
    constexpr size_t kPage = 4096;
    constexpr size_t kPagesPerRead = 256;
    MemoryScan scan;
    std::string const proc = "/proc/" + std::to_string(pid);
    if (::kill(pid, SIGSTOP) != 0)
        return scan;
    int const memory = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    int const pagemap = ::open((proc + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    std::ifstream maps(proc + "/maps");
    size_t longest = 0;
    for (std::string const& needle : needles)
        longest = std::max(longest, needle.size());
    std::vector<bool> seen(needles.size(), false);
    std::string tail;  // the end of the last block, for a needle across two
    std::vector<char> block(kPage * kPagesPerRead);
    std::vector<uint64_t> present(kPagesPerRead);
    for (std::string line; memory >= 0 && pagemap >= 0 && std::getline(maps, line);) {
        uint64_t begin = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %4s", &begin, &end, permissions) !=
                3 ||
            permissions[0] != 'r' || line.find("[vvar]") != std::string::npos)
            continue;
        if (end - begin >= kReservation) {
            ++scan.skippedRanges;
            continue;
        }
        for (uint64_t at = begin; at < end; at += kPage * kPagesPerRead) {
            size_t const pages = std::min<uint64_t>(kPagesPerRead, (end - at) / kPage);
            if (::pread(pagemap, present.data(), pages * sizeof(uint64_t),
                        static_cast<off_t>(at / kPage * sizeof(uint64_t))) !=
                static_cast<ssize_t>(pages * sizeof(uint64_t)))
                break;
            for (size_t page = 0; page < pages; ++page) {
                // Bit 63: in memory; bit 62: swapped (there is no swap here).
                if ((present[page] >> 63) == 0) {
                    tail.clear();
                    continue;
                }
                ssize_t const n =
                    ::pread(memory, block.data(), kPage, static_cast<off_t>(at + page * kPage));
                if (n <= 0) {
                    tail.clear();
                    continue;
                }
                scan.scannedBytes += static_cast<size_t>(n);
                std::string window = tail;
                window.append(block.data(), static_cast<size_t>(n));
                for (size_t i = 0; i < needles.size(); ++i)
                    if (!seen[i] && window.find(needles[i]) != std::string::npos)
                        seen[i] = true;
                tail = window.substr(window.size() - std::min(window.size(), longest));
            }
        }
        tail.clear();
    }
    scan.read = memory >= 0 && pagemap >= 0 && scan.scannedBytes > 0;
    if (memory >= 0)
        ::close(memory);
    if (pagemap >= 0)
        ::close(pagemap);
    ::kill(pid, SIGCONT);
    for (size_t i = 0; i < needles.size(); ++i)
        if (seen[i])
            scan.found.push_back(needles[i]);
    return scan;
}

std::string WriteCore(pid_t pid, std::string const& folder, int seconds, std::string* error) {
    std::string const prefix = folder + "/core";
    std::string const pidText = std::to_string(pid);
    std::string const out = folder + "/gcore.txt";
    char const* const argv[] = {"gcore", "-o", prefix.c_str(), pidText.c_str(), nullptr};
    pid_t const child = ::fork();
    if (child == 0) {
        int const fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (child < 0) {
        *error = "no process for gcore";
        return "";
    }
    int status = 0;
    Clock::time_point const deadline = Clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            *error = "gcore did not end within " + std::to_string(seconds) + " s";
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string const core = prefix + "." + pidText;
    std::error_code ignored;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(core, ignored))
        return core;
    std::ifstream said(out);
    std::string const text((std::istreambuf_iterator<char>(said)),
                           std::istreambuf_iterator<char>());
    *error =
        WIFEXITED(status) && WEXITSTATUS(status) == 127
            ? "gcore is not installed (the gdb package)"
            : "gcore wrote no core: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
    std::filesystem::remove(core, ignored);
    return "";
}

bool WaitForListener(int port, int seconds) {
    // "  0: 0100007F:1F90 00000000:0000 0A ...": local address, remote, state 0A (LISTEN).
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    Clock::time_point const end = Clock::now() + std::chrono::seconds(seconds);
    do {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string slot, address, remote, state;
            fields >> slot >> address >> remote >> state;
            if (address == local && state == "0A")
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < end);
    return false;
}

std::string OwnPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

}  // namespace soak
