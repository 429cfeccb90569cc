#pragma once
// A stand-in for the daemon in the client kit's tests: a real TCP listener
// on 127.0.0.1 at a free port, served by one thread, one connection at a
// time. For each connection it reads the request up to its NUL, chooses the
// decryptor from the clear header as the daemon does (9.80.0 with both
// information bits: the key from the peer port), decrypts and parses the
// request with the protocol classes, and, while it still holds the request,
// looks at the caller lock file "ZEL" + peer port in the client's own folder
// of its lock folder (ZELusers/<uid>/), else in the lock folder: whether
// it exists, its mode, and which process holds a write lock on it (the
// kernel's lock list). Then it plays the next answer of its script (the last
// one again when the script runs out), encrypted under the same key and
// followed by NUL, and closes the connection.
//
// Everything it saw is kept per connection (Exchanges). The fake starts the
// XML and cryptography libraries when they are not running and leaves them
// running. Tests only: failures are recorded, never thrown.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KeywardProtocol/CKWDEncDecBase.h"
#include "KeywardProtocol/CKWDRequestBase.h"

struct FakeAnswer {
    enum class Kind {
        kPassword,        // a password response
        kError,           // an error response
        kTwoElements,     // two password responses in one message
        kRequestElement,  // a password request instead of a response
        kNoAnswer,        // the connection is closed without an answer
        kMaintenance,     // a maintenance response carrying `lines` and `ended`
    };
    Kind kind = Kind::kPassword;
    std::string password;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<std::string> lines;
    bool ended = true;  // the maintenance response's ended-successfully flag
    int errorCode = 0;
    std::string errorText;
    int delayMs = 0;  // waited after the request was read, before answering

    static FakeAnswer Password(std::string password,
                               std::vector<std::pair<std::string, std::string>> properties = {});
    static FakeAnswer Error(int code, std::string text);
    static FakeAnswer Of(Kind kind);
    static FakeAnswer Maintenance(std::vector<std::string> lines, bool ended = true);
    FakeAnswer& After(int ms) {
        delayMs = ms;
        return *this;
    }
};

struct FakeExchange {
    std::string failure;  // empty when the request was read and answered
    int protocolVersion = -1;
    int protocolInfo = 0;
    CKWDEncDecBase::EKind encryptor = CKWDEncDecBase::EKind::kNone;
    std::string elementType;                   // of the one element received
    std::shared_ptr<CKWDRequestBase> request;  // that element when it is a request
    int peerPort = 0;
    std::string lockPath;
    bool lockExists = false;
    bool lockRegular = false;
    unsigned lockMode = 0;  // permission bits
    long lockWriter = -1;   // process holding a write lock on the whole file, -1 none
    std::string lockText;   // what the file held (a regular file's first bytes)
};

// A loopback port where nothing listens and, while this object lives,
// nothing else can: a socket bound to it that never listens (a connect to
// it is refused). A client waits some seconds for a refused port to listen
// again, so a port only once free could meanwhile be another test's.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(ClosedPort const&) = delete;
    ClosedPort& operator=(ClosedPort const&) = delete;
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class FakeProvider {
public:
    explicit FakeProvider(std::vector<FakeAnswer> script, std::string lockFolder = "/tmp");
    ~FakeProvider();
    FakeProvider(FakeProvider const&) = delete;
    FakeProvider& operator=(FakeProvider const&) = delete;

    int Port() const { return m_port; }
    // Until a first connection is taken, the listener defers its accept
    // until data comes (TCP_DEFER_ACCEPT): a client that looks at the
    // listener's end before it sends finds it half made.
    void DeferFirstConnection();
    // The next connection waits in the listener's queue, not taken, until
    // ResetHeld: then it is taken and reset (closed with no linger), as a
    // daemon that stops resets the connections of its queue. Not recorded
    // as an exchange.
    void HoldNextConnection();
    // Resets the held connection and waits (at most 10 s) until it is.
    bool ResetHeld();
    // Whether a connection waits in the listener's queue.
    bool Queued() const;
    std::vector<FakeExchange> Exchanges() const;
    // Waits (at most 10 s) until `count` connections have been handled.
    bool WaitForExchanges(std::size_t count) const;
    // Waits (at most 10 s) until the fake has closed its end of `count`
    // connections: a client that read its answer may count descriptors
    // before the fake's thread let go of its own.
    bool WaitForClosedConnections(std::size_t count) const;

    // The process holding a write lock over all of `path` according to the
    // kernel's lock list, or -1.
    static long WriteLockHolder(std::string const& path);

private:
    void Serve();
    void Handle(int fd);
    void Record(FakeExchange const& seen);

    std::vector<FakeAnswer> m_script;
    std::string m_lockFolder;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_deferring{false};
    // The course of the connection HoldNextConnection holds: left in the
    // queue, then (ResetHeld) to be taken and reset, then reset.
    enum class Held { None, Holding, Resetting, Reset };
    std::atomic<Held> m_held{Held::None};
    std::atomic<std::size_t> m_closed{0};
    mutable std::mutex m_mutex;
    std::vector<FakeExchange> m_exchanges;
    std::thread m_thread;
};
