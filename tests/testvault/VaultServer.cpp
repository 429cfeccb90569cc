/*
 * Accepts TCP connections and control clients for the test Vault and gives each a worker thread.
 * Run polls the listeners, the control socket, a wake-up eventfd and the signal descriptor; Accept
 * and the adopt hook both lead to Serve, which registers the connection and starts its worker
 * through Spawn. Pause and Resume post a request under m_mutex, write to the eventfd and wait
 * while the Run thread closes or reopens the ports. Listen and ListenControl belong before Run, as
 * the listening descriptors are used without a lock.
 */
#include "testvault/VaultServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "testvault/FixedRandom.h"
#include "testvault/VaultControl.h"
#include "testvault/VaultOptions.h"

namespace testvault {

namespace {

std::string AddressText(sockaddr_in const& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// A listening socket on `address`:`port`; -1 with `error` set.
int BindListener(std::string const& address, int port, std::string& bound, std::string& error) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets OpenPorts bind a port again while connections dropped by ClosePorts still
    // linger in TIME_WAIT.
    int const on = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    socklen_t length = sizeof at;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    bound = AddressText(at);
    return fd;
}

// Reads control lines from `fd` and answers each until the client leaves.
void ServeControlClient(int fd, VaultContext& context, VaultSwitches& switches) {
    std::string pending;
    char buffer[1024];
    for (;;) {
        ssize_t const n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // A line may arrive in several reads and one read may hold several lines: after "a\nb" the
        // first line is answered and "b" waits in `pending` for its newline. Text without a
        // newline is dropped when the client leaves.
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string const answer = HandleControlLine(pending.substr(0, newline), context.faults,
                                                         context.log, &switches, &context.seed) +
                                       "\n";
            pending.erase(0, newline + 1);
            // MSG_NOSIGNAL turns a vanished client into a failed send; without it SIGPIPE could
            // end the whole process.
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0)
                return;
        }
        // Only an unfinished line is left here, so this bounds the memory one client can take by
        // never sending a newline.
        if (pending.size() > 65536)
            break;
    }
}

}  // namespace

VaultServer::VaultServer(VaultContext& context)
    : m_Context(context), m_iWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Code that holds only the context can hand over a connected descriptor, which then takes the
    // same path as an accepted one. The lambda keeps `this`, so the destructor has to clear it.
    m_Context.adopt = [this](int fd, std::string const& peer) { Serve(fd, peer); };
}

VaultServer::~VaultServer() {
    m_Context.adopt = nullptr;
    for (int fd : m_Listeners)
        ::close(fd);
    if (m_iControl >= 0) {
        ::close(m_iControl);
        ::unlink(m_strControlPath.c_str());
    }
    if (m_iWake >= 0)
        ::close(m_iWake);
}

bool VaultServer::Listen(std::vector<std::string> const& addresses, std::string& error) {
    for (std::string const& text : addresses) {
        std::string address, bound;
        int port = 0;
        if (!SplitListenAddress(text, address, port)) {
            error = "bad listen address " + text;
            return false;
        }
        // Listeners opened before a failure stay in m_Listeners, where the destructor closes them.
        int const fd = BindListener(address, port, bound, error);
        if (fd < 0)
            return false;
        m_Listeners.push_back(fd);
        m_Bound.push_back(bound);
    }
    return true;
}

std::string VaultServer::Pause() {
    return AskSwitch(Switch::Pause);
}

std::string VaultServer::Resume() {
    return AskSwitch(Switch::Resume);
}

// Must not be called on the Run thread, which would then wait for an answer only it can give. An
// empty string means success, any other text is the reason for the refusal.
std::string VaultServer::AskSwitch(Switch what) {
    // Held until the answer is read, so that a second caller cannot replace the request or take
    // this caller's answer. m_switchMutex comes before m_mutex.
    std::lock_guard<std::mutex> serial(m_switchMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bStopped || m_iWake < 0)
        return "the Vault is stopping";
    m_eAsked = what;
    m_bAnswered = false;
    std::uint64_t const increment = 1;
    if (::write(m_iWake, &increment, sizeof increment) != static_cast<ssize_t>(sizeof increment)) {
        m_eAsked = Switch::None;
        return std::string("cannot wake the listener thread: ") + std::strerror(errno);
    }
    // The wait releases m_mutex, which the Run thread needs to fetch the request and to store the
    // answer. Stop also sets m_bAnswered, so a caller is not left waiting at shutdown.
    m_switchDone.wait(lock, [this] { return m_bAnswered; });
    return m_strAnswer;
}

void VaultServer::CarryOutSwitch() {
    std::uint64_t count = 0;
    // The first read resets the eventfd counter to zero; the next one fails because the descriptor
    // is non-blocking, and that ends the loop. A counter left unread would make poll return at
    // once again and again.
    while (::read(m_iWake, &count, sizeof count) > 0) {
    }
    Switch what;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        what = m_eAsked;
        m_eAsked = Switch::None;
    }
    if (what == Switch::None)
        return;
    // Runs without m_mutex, because ClosePorts locks it itself and the mutex is not recursive.
    std::string const answer = what == Switch::Pause ? ClosePorts() : OpenPorts();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strAnswer = answer;
    m_bAnswered = true;
    m_switchDone.notify_all();
}

std::string VaultServer::ClosePorts() {
    if (m_bPaused)
        return "the Vault is already paused";
    for (int fd : m_Listeners)
        ::close(fd);
    m_Listeners.clear();
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutdown only ends the traffic: each worker then closes its own connection and removes
        // it from the list. Control clients are left alone, so one of them can still ask for
        // Resume.
        for (auto const& conn : m_Connections)
            conn->Shutdown();
        dropped = m_Connections.size();
    }
    m_bPaused = true;
    m_Context.log.Write(JsonLine()
                            .Text("event", "Vault stopped")
                            .Number("dropped", static_cast<std::int64_t>(dropped)));
    return "";
}

std::string VaultServer::OpenPorts() {
    if (!m_bPaused)
        return "the Vault is not paused";
    std::vector<int> listeners;
    // Binds the addresses in m_Bound rather than those first asked for, so a listener that began
    // with port 0 comes back on the port its clients already know.
    for (std::string const& text : m_Bound) {
        std::string address, bound, error;
        int port = 0;
        SplitListenAddress(text, address, port);
        int const fd = BindListener(address, port, bound, error);
        if (fd < 0) {
            // All ports open or none: the new descriptors stay local until the last one succeeds,
            // and after a failure the server is still paused, so Resume can be tried again.
            for (int opened : listeners)
                ::close(opened);
            return error;
        }
        listeners.push_back(fd);
    }
    m_Listeners = std::move(listeners);
    m_bPaused = false;
    std::string all;
    for (std::string const& bound : m_Bound)
        all += (all.empty() ? "" : " ") + bound;
    m_Context.log.Write(JsonLine().Text("event", "Vault started").Text("listen", all));
    return "";
}

bool VaultServer::ListenControl(std::string const& path, std::string& error) {
    sockaddr_un address{};
    // Using >= keeps room for the terminating null that the memcpy takes along: with the 108 bytes
    // of Linux, a path may have at most 107 characters.
    if (path.size() >= sizeof address.sun_path) {
        error = "control socket path too long";
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Set only after success, so the destructor unlinks the socket file only if this server bound
    // it.
    m_iControl = fd;
    m_strControlPath = path;
    return true;
}

template <class TBody>
void VaultServer::Spawn(TBody body) {
    std::vector<Worker> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_Workers.begin(); it != m_Workers.end();) {
            // A running body has `done` still false, so a Spawn called from inside a worker never
            // picks that worker and joins itself.
            if (it->done->load()) {
                ended.push_back(std::move(*it));
                it = m_Workers.erase(it);
            } else {
                ++it;
            }
        }
        // A stopping server starts no worker: nobody would join it.
        if (!m_bStopped) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            // Workers start in the order the connections came: each draws
            // from a random lane of its own (FixedRandom.h, when installed).
            int const lane = ++m_iWorkersStarted;
            m_Workers.push_back(Worker{std::thread([body, done, lane]() mutable {
                                           fixedrandom::EnterLane(lane);
                                           body();
                                           *done = true;
                                       }),
                                       done});
        }
    }
    for (Worker& worker : ended)
        worker.thread.join();
}

void VaultServer::Accept(int listener) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int const fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    Serve(fd, AddressText(peer));
}

void VaultServer::Serve(int fd, std::string const& peer) {
    if (fd < 0)
        return;
    int const on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids start at 1. The lock also covers the counter, since Serve can be entered through the
        // adopt hook as well as from Accept. The connection is listed before its worker starts, so
        // ClosePorts and Stop can reach it and the worker finds an entry to erase.
        conn = std::make_shared<Connection>(fd, ++m_iNextId, peer);
        m_Connections.push_back(conn);
    }
    Spawn([this, conn] {
        VaultDispatcher(m_Context).Serve(*conn);
        conn->Close();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_Connections, conn);
    });
}

void VaultServer::AcceptControl() {
    int const fd = ::accept4(m_iControl, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ControlClients.push_back(fd);
    }
    Spawn([this, fd] {
        ServeControlClient(fd, m_Context, *this);
        // Removing and closing under one lock keeps Stop from shutting down a descriptor number
        // that has already been closed and given to something else.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_ControlClients, fd);
        ::close(fd);
    });
}

void VaultServer::Run(int signalFd) {
    for (;;) {
        // Rebuilt on every round because a switch may have closed or replaced the listeners.
        std::vector<pollfd> fds;
        fds.push_back({signalFd, POLLIN, 0});
        if (m_iWake >= 0)
            fds.push_back({m_iWake, POLLIN, 0});
        for (int fd : m_Listeners)
            fds.push_back({fd, POLLIN, 0});
        if (m_iControl >= 0)
            fds.push_back({m_iControl, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0)
            break;
        bool wake = false;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            if (fds[i].fd == m_iWake)
                wake = true;  // after the accepts: the switch may close these listeners
            else if (fds[i].fd == m_iControl)
                AcceptControl();
            else
                Accept(fds[i].fd);
        }
        if (wake)
            CarryOutSwitch();
    }
    Stop();
}

void VaultServer::Stop() {
    {
        // A switch still asked for is answered: nobody will carry it out.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Comes first: Spawn reads the flag under the same mutex, so no worker can be added after
        // the list is swapped out below.
        m_bStopped = true;
        if (m_eAsked != Switch::None) {
            m_eAsked = Switch::None;
            m_strAnswer = "the Vault is stopping";
            m_bAnswered = true;
            m_switchDone.notify_all();
        }
    }
    m_Context.stopping = true;
    for (int fd : m_Listeners)
        ::close(fd);
    m_Listeners.clear();
    m_Context.tickets.Stop();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The workers may be blocked in a read; shutting the sockets down wakes them, without
        // which the joins could wait forever.
        for (auto const& conn : m_Connections)
            conn->Shutdown();
        for (int fd : m_ControlClients)
            ::shutdown(fd, SHUT_RDWR);
        workers.swap(m_Workers);
    }
    // Joined without m_mutex, because each worker locks it to take itself off its list before it
    // ends.
    for (Worker& worker : workers)
        worker.thread.join();
}

}  // namespace testvault
