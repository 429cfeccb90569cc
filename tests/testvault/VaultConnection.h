#pragma once
// One TCP connection of the test Vault: exact reads and whole writes with
// time-outs, and the three ways it ends (close, reset, shutdown by the Vault
// at stop).
//
// Ownership: the connection's thread owns it and is the only one that reads,
// writes or closes it, except while it lends it to the control thread of a
// request for a data transfer (DataTickets). Shutdown may be called from any
// thread at any time: it wakes a pending read, which then fails.
//
// HTTP wrapping: a connection whose first bytes are "POST" is an
// HTTP-wrapped one (StartHttp, called by the reader of those bytes). Its reads take the bodies of
// the POST envelopes (each header up to its empty line, its Content-Length bytes after it; a body
// that is the step marker "***" and a NUL is dropped), and each
// write goes out as the body of an "HTTP/1.1 200 OK" reply (after a
// "HTTP/1.1 100 Continue" when one was asked for), or as a bare reply of
// another status that ends the connection. The front end's 4-byte tags
// between the steps of an exchange are read and written like any bytes
// (ReadTag, WriteTag).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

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
    // Hands the descriptor over (the connection no longer closes it); -1
    // when it is closed.
    int Release();
    bool Write(void const* data, std::size_t count);
    // Makes the connection HTTP-wrapped: `read` are the envelope's first
    // bytes, already read; the rest of the envelope is read here. False when
    // it is no envelope.
    bool StartHttp(std::string const& read);
    // True once the connection showed itself HTTP-wrapped.
    bool IsHttp() const { return m_Wrapping == Wrapping::Http; }
    // The client's tag of a step: true when the next 4 bytes are `tag`;
    // otherwise false with `why` naming what came.
    bool ReadTag(char const (&tag)[5], std::string& why);
    // The Vault's tag closing a step (its content does not matter) on an
    // HTTP-wrapped connection; true at once on a plain one.
    bool WriteTag(std::string& why);
    // The POST envelopes read so far, and the last one's header.
    int Envelopes() const { return m_iEnvelopes; }
    std::string const& LastEnvelope() const { return m_LastEnvelope; }
    // The next `count` replies go out behind a 100 Continue.
    void AddContinues(int count) { m_iContinues += count; }
    // The next write goes out as a bare reply of `status`; the connection
    // then closes.
    void FailReplies(int status) { m_iFailStatus = status; }
    // Closes with an abortive close (the peer sees a reset).
    void Reset();
    void Close();
    // Wakes every pending read and write (from another thread).
    void Shutdown();

private:
    static constexpr std::size_t kMaxEnvelope = 8192;
    static constexpr std::size_t kMaxBody = 64u << 20;
    enum class Wrapping { Plain, Http };
    void CloseLocked(bool abortive);
    bool ReadEnvelope(int timeoutMs);
    bool ReadOneEnvelope(int timeoutMs);
    bool ReadRaw(void* out, std::size_t count, int timeoutMs);
    bool WriteRaw(void const* data, std::size_t count);

    Wrapping m_Wrapping = Wrapping::Plain;
    std::string m_strPrefix;              // the first bytes of the next envelope, already read
    std::vector<unsigned char> m_InBody;  // what is left of the last POST body
    int m_iEnvelopes = 0;
    std::string m_LastEnvelope;
    int m_iContinues = 0;
    int m_iFailStatus = 0;

    mutable std::mutex m_mutex;  // the descriptor against a concurrent Shutdown
    int m_fd;
    int m_iId;
    std::string m_strPeer;
};

}  // namespace testvault
