#pragma once
// The test Vault's listeners and threads: the TCP listeners (control and
// data connections arrive on the same ports), the Unix control socket, one
// thread per accepted connection, and the orderly stop on SIGTERM or SIGINT.
//
// Run is called by main on the main thread with the signals blocked; it
// returns once a stop signal arrived and every connection thread has ended.
// The listeners are opened, closed and polled by that thread alone: Pause
// and Resume (from control threads) hand their work to it through a wake-up
// descriptor and wait until it is done.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testvault/VaultConnection.h"
#include "testvault/VaultControl.h"
#include "testvault/VaultDispatcher.h"

namespace testvault {

class VaultServer : public VaultSwitches {
public:
    explicit VaultServer(VaultContext& context);
    VaultServer(VaultServer const&) = delete;
    VaultServer& operator=(VaultServer const&) = delete;
    ~VaultServer() override;

    // Binds and listens on every ADDR:PORT (port 0: a free port); false with
    // `error` set.
    bool Listen(std::vector<std::string> const& addresses, std::string& error);
    // Binds the control socket (an existing socket file is replaced).
    bool ListenControl(std::string const& path, std::string& error);
    // The bound address of each listener as "addr:port", in order.
    std::vector<std::string> const& Bound() const { return m_Bound; }
    // Serves until `signalFd` (a signalfd) reports a signal.
    void Run(int signalFd);

    // VaultSwitches, from any thread while Run serves.
    std::string Pause() override;
    std::string Resume() override;

private:
    enum class Switch { None, Pause, Resume };

    void Accept(int listener);
    // Serves the connection on a worker of its own until it ends.
    void Serve(int fd, std::string const& peer);
    void AcceptControl();
    // Starts `body` on a worker thread; joins the workers that have ended.
    template <class TBody>
    void Spawn(TBody body);
    void Stop();
    // Asks the Run thread to switch and waits for its answer.
    std::string AskSwitch(Switch what);
    // On the Run thread: carries out the switch asked for, if any.
    void CarryOutSwitch();
    std::string ClosePorts();
    std::string OpenPorts();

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
    int m_iWorkersStarted = 0;
    int m_iNextId = 0;
    int m_iWake = -1;          // eventfd the Run thread polls for a switch
    std::mutex m_switchMutex;  // one switch at a time
    // The switch asked for, its answer and the stop, under m_mutex.
    std::condition_variable m_switchDone;
    Switch m_eAsked = Switch::None;
    bool m_bAnswered = false;
    std::string m_strAnswer;
    bool m_bStopped = false;
    bool m_bPaused = false;  // the Run thread's own
};

}  // namespace testvault
