#pragma once
// A TCP relay on 127.0.0.1 between a client and a server that take turns
// (the daemon asks, the Vault answers), timing the server's side of every
// exchange: from the first byte of a question that the relay passes on to
// the last byte of the answer before the next question. The time during
// which at least one exchange was open, over all connections, is the time
// the server took to answer, as a client next to it would see it, without
// the client's own work in between (exchanges that overlap on several
// connections count once).
//
//   VaultRelay relay(vault.Port());   // listens on relay.Port()
//   relay.Reset();  ... requests ...  double const busy = relay.BusySeconds();
//
// Reset and BusySeconds are meant for moments with no exchange under way.
// A connection is relayed by a thread of its own until either side closes
// or the relay ends.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "BenchSupport.h"

class VaultRelay {
public:
    explicit VaultRelay(int serverPort) : m_serverPort(serverPort) {
        BenchListener const listener = BenchListen(64);
        m_listener = listener.fd;
        m_port = listener.port;
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~VaultRelay() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        for (std::thread& pump : m_pumps)
            pump.join();
        ::close(m_listener);
    }
    VaultRelay(VaultRelay const&) = delete;
    VaultRelay& operator=(VaultRelay const&) = delete;

    // 0 when the relay could not listen.
    int Port() const { return m_port; }

    void Reset() {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (Turns& turns : m_connections)
            turns.asked = false;
        m_intervals.clear();
        m_exchanges = 0;
    }
    // The server's time since the last Reset, exchanges still open included.
    double BusySeconds() {
        std::lock_guard<std::mutex> hold(m_mutex);
        for (Turns& turns : m_connections)
            Close(turns);
        std::sort(m_intervals.begin(), m_intervals.end());
        Clock::duration busy{};
        Clock::time_point from{}, to{};
        bool open = false;
        for (auto const& [start, end] : m_intervals) {
            if (open && start <= to) {
                to = std::max(to, end);
                continue;
            }
            if (open)
                busy += to - from;
            from = start;
            to = end;
            open = true;
        }
        if (open)
            busy += to - from;
        return std::chrono::duration<double>(busy).count();
    }
    long Exchanges() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_exchanges;
    }

private:
    using Clock = std::chrono::steady_clock;

    // One connection's turn taking.
    struct Turns {
        bool asked = false;     // a question passed and its exchange is open
        bool answered = false;  // answer bytes passed since the question
        Clock::time_point since;
        Clock::time_point lastAnswer;
    };

    void Close(Turns& turns) {
        if (turns.asked && turns.answered) {
            m_intervals.emplace_back(turns.since, turns.lastAnswer);
            ++m_exchanges;
        }
        turns.asked = false;
    }

    void Accept() {
        while (!m_stop) {
            int const client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (m_stop)
                    return;
                continue;
            }
            int const server = BenchConnect(m_serverPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            // Passed on at once, as the two ends send them: no waiting for
            // more bytes to fill a segment.
            int const on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Turns* turns;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                turns = &m_connections.emplace_back();
            }
            m_pumps.emplace_back([this, client, server, turns] { Pump(client, server, *turns); });
        }
    }

    // Passes bytes both ways until a side closes; notes the turns.
    void Pump(int client, int server, Turns& turns) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            if (::poll(fds, 2, 200) <= 0)
                continue;
            bool ended = false;
            for (int side = 0; side < 2 && !ended; ++side) {
                if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                ssize_t const got = ::recv(fds[side].fd, buffer.data(), buffer.size(), 0);
                if (got <= 0) {
                    ended = true;
                    break;
                }
                if (side == 0)
                    Note(turns, true);
                if (!BenchSendAll(fds[1 - side].fd, buffer.data(), static_cast<size_t>(got)))
                    ended = true;
                if (side == 1)
                    Note(turns, false);  // the answer's bytes are out: the answer's end so far
            }
            if (ended)
                break;
        }
        ::close(client);
        ::close(server);
        std::lock_guard<std::mutex> hold(m_mutex);
        Close(turns);
    }

    void Note(Turns& turns, bool question) {
        auto const now = Clock::now();
        std::lock_guard<std::mutex> hold(m_mutex);
        if (question) {
            if (turns.asked && turns.answered)
                Close(turns);
            if (!turns.asked) {
                turns.asked = true;
                turns.answered = false;
                turns.since = now;
            }
        } else if (turns.asked) {
            turns.answered = true;
            turns.lastAnswer = now;
        }
    }

    int const m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps;  // only the acceptor adds to it
    std::mutex m_mutex;
    std::list<Turns> m_connections;  // stable addresses for the pumps
    std::vector<std::pair<Clock::time_point, Clock::time_point>> m_intervals;
    long m_exchanges = 0;
};
