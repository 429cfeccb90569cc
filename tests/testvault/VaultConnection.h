#pragma once
// One TCP connection of the test Vault: exact reads and whole writes with
// time-outs, and the three ways it ends (close, reset, shutdown by the Vault
// at stop).
//
// Ownership: the connection's thread owns it and is the only one that reads,
// writes or closes it, except while it lends it to the control thread of a
// request for a data transfer (DataTickets). Shutdown may be called from any
// thread at any time: it wakes a pending read, which then fails.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace testvault {

// A read in the middle of a frame waits at most this long.
inline constexpr int kFrameTimeoutMs = 60000;
// A read at the start of a frame waits for ever (an idle connection).
inline constexpr int kNoTimeout = -1;

class Connection {
public:
    Connection(int fd, int id, std::string peer);
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    ~Connection();

    int Id() const { return m_iId; }
    std::string const& Peer() const { return m_strPeer; }
    bool IsOpen() const;

    // Exactly `count` bytes; false on end of stream, error, time-out or after
    // a shutdown (nothing of a short read is reported).
    bool Read(void* out, std::size_t count, int timeoutMs = kFrameTimeoutMs);
    enum class Wait { Data, Left, Timeout };
    // Waits until the peer sends something or leaves, at most `timeoutMs`.
    Wait WaitForPeer(int timeoutMs);
    bool Write(void const* data, std::size_t count);
    // Closes with an abortive close (the peer sees a reset).
    void Reset();
    void Close();
    // Wakes every pending read and write (from another thread).
    void Shutdown();

private:
    void CloseLocked(bool abortive);

    mutable std::mutex m_mutex;  // the descriptor against a concurrent Shutdown
    int m_fd;
    int m_iId;
    std::string m_strPeer;
};

}  // namespace testvault
