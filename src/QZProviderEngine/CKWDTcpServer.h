#pragma once
// The daemon's listening socket on 127.0.0.1 and the configured port, and the
// long-running job that accepts connections and queues one CKWDAppJob per
// connection on the daemon's applications pool. It never reads from a client
// socket itself.
//
// Life: Init() on the main thread during start-up binds the socket (it does
// not listen yet, so connections are refused) -> Listen(), which the daemon
// calls once start-up is complete, just before its "is up" line (035I), so
// that a client that starts on that line is queued, never refused ->
// Execute() on a provider-pool thread listens unless Listen() did and
// accepts until Stop() or the daemon's stop flag -> the socket is closed and
// "075I Tcp server is down" logged.
//
// The loop waits with poll (any descriptor number), one second at a time, so
// a stop takes effect within about a second. An accepted connection waits
// in the loop's own poll set until it has bytes to read (or has ended), and
// only then becomes a job: idle connections never hold a pool thread. One
// that sends nothing within TcpTimeout of its accept is closed there; the
// job's time-out also counts from the accept. A failing accept (EMFILE ...)
// is not retried in a tight loop: the loop goes back to its one-second wait
// and logs 071E at most once per kAcceptErrorLogSeconds. A job the pool
// refuses closes that connection and is logged (073E); the server goes on.
// Failures of Init() throw CKWDTcpServerInitializationException (064E);
// failures of the loop are logged, set the daemon's stop flag and end it.
//
// The parameters (port, backlog, time-out, maximum request size) and the pool
// are given to the constructor, so the server also serves without a daemon
// object (tests). Stop() may be called from any thread.

#include <atomic>
#include <chrono>
#include <cstddef>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CQZGThreadPool;

class CKWDTcpServer : public CQZGJob {
public:
    static constexpr char kIPAddress[] = "127.0.0.1";
    // Seconds between two 071E lines of a failing accept.
    static constexpr int kAcceptErrorLogSeconds = 60;

    struct Settings {
        int m_nPort = 0;
        int m_nBacklog = 100;
        int m_nTcpTimeout = 30;  // seconds, for each connection in all
        unsigned m_nMaxRequestLength = 1024 * 1024;
    };

    // `pool` null: the daemon object's applications pool at accept time.
    CKWDTcpServer(Settings const& settings, CQZGThreadPool* pool = nullptr);
    ~CKWDTcpServer() override;

    void Init();
    void InitTcp();
    // Starts listening once; later calls do nothing. Throws
    // CKWDTcpServerTcpException (068E) when listen fails.
    void Listen();
    void Execute() override;
    void AcceptConnections();
    void Stop();
    void Terminate();

    // The bound port (useful with port 0 in tests).
    int GetBoundPort() const;
    size_t GetAcceptedCount() const { return m_nAccepted.load(); }
    // Accept calls that failed with an error other than "nothing pending".
    size_t GetAcceptFailures() const { return m_nAcceptFailures.load(); }

private:
    // Hands one accepted connection to a job; closes it when the pool refuses.
    void Dispatch(int socket, int peerPort, std::chrono::steady_clock::time_point accepted);

    Settings m_settings;
    CQZGThreadPool* m_pPool;
    int m_nSocket = -1;
    std::atomic<bool> m_bInitialized{false};
    std::atomic<bool> m_bListening{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<size_t> m_nAccepted{0};
    std::atomic<size_t> m_nAcceptFailures{0};
};
