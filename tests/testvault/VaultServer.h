#pragma once
// The test Vault's listeners and threads: the TCP listeners (control and
// data connections arrive on the same ports), the Unix control socket, one
// thread per accepted connection, and the orderly stop on SIGTERM or SIGINT.
//
// Run is called by main on the main thread with the signals blocked; it
// returns once a stop signal arrived and every connection thread has ended.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testvault/VaultConnection.h"
#include "testvault/VaultDispatcher.h"

namespace testvault {

class VaultServer {
public:
    explicit VaultServer(VaultContext& context) : m_Context(context) {}
    VaultServer(VaultServer const&) = delete;
    VaultServer& operator=(VaultServer const&) = delete;
    ~VaultServer();

    // Binds and listens on every ADDR:PORT; false with `error` set.
    bool Listen(std::vector<std::string> const& addresses, std::string& error);
    // Binds the control socket (an existing socket file is replaced).
    bool ListenControl(std::string const& path, std::string& error);
    // The bound address of each listener as "addr:port", in order.
    std::vector<std::string> const& Bound() const { return m_Bound; }
    // Serves until `signalFd` (a signalfd) reports a signal.
    void Run(int signalFd);

private:
    void Accept(int listener);
    void AcceptControl();
    // Starts `body` on a worker thread; joins the workers that have ended.
    template <class TBody>
    void Spawn(TBody body);
    void Stop();

    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    VaultContext& m_Context;
    std::vector<int> m_Listeners;
    std::vector<std::string> m_Bound;
    int m_iControl = -1;
    std::string m_strControlPath;
    std::mutex m_mutex;  // connections and threads
    std::vector<std::shared_ptr<Connection>> m_Connections;
    std::vector<int> m_ControlClients;
    std::vector<Worker> m_Workers;
    int m_iNextId = 0;
};

}  // namespace testvault
