#pragma once
// Two things share this class:
//
// 1. The static text exchange that frames every provider-protocol message on
//    a connected stream socket: one text followed by one NUL byte each way.
//    These operations need no object, keep no state and may run at once on
//    different descriptors (one thread per descriptor).
//
// 2. A named Unix-domain datagram socket object through which one process
//    hands open descriptors to another (server: InitServer + RecvMessage;
//    client: InitClient + SendMessage). Owns its descriptor (closed on
//    destruction); only TermServer removes the socket file. One thread per
//    object. The server takes descriptors only from the user it allows (the
//    kernel names the sender of each datagram); every descriptor it opens or
//    receives is close-on-exec.
//
// Failure: every operation throws one exception class per failure kind
// (CQZGOSOExceptions.h), logged once when raised. Waits use poll, so any
// descriptor number works.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"
#include "OSObjects/CQZGOSOFD.h"
#include "OSObjects/CQZGOSOUID.h"

#include <sys/un.h>

class CQZGOSOSocket : public CQZGOSOFD {
public:
    static char const __class__[];
    // Folder of the system's socket files; the operations below use the name
    // exactly as set and do not add it.
    static Stringic const SOCKET_PREFIX;

    // Largest message RecieveString accepts by default. Requests and answers
    // of the provider protocol are far smaller; the bound keeps one peer from
    // exhausting the daemon's memory.
    static constexpr unsigned MAX_MESSAGE_LENGTH = 1024 * 1024;

    // --- text exchange (static) ---

    // Time-outs are whole seconds; a negative one is refused with
    // TcpSelectFailedException (EINVAL) before anything is sent or read.

    // Sends the text and its NUL (length + 1 bytes), resuming after partial
    // sends, within `timeout` seconds in all (at least 1); never raises
    // SIGPIPE. Returns length + 1. Time-out: TcpSelectTimeoutException; send
    // failure: TcpSendFailedException; a send that takes no byte:
    // TcpNotAllBytesSentException.
    static int SendString(int fd, MuscleString const& text, int timeout, int flags);
    // Sends a long text in passes of at most fraction - 1 bytes (fraction at
    // least 2, else TcpUsageException), each pass waiting at most its share
    // of the time-out (at least 1 second) and the whole text at most
    // `timeout` seconds (at least 1); a short pass is resumed by the next.
    // Failures as SendString's. Returns the bytes sent (length + 1).
    static int SendFractionString(int fd, MuscleString const& text, int timeout, int flags,
                                  int fraction);
    // Reads one message: the bytes up to the stream's first NUL, however TCP
    // splits them. Bytes after that NUL are left in the socket for the next
    // call (the arrived bytes are looked at before they are taken). Each wait
    // lasts at most `timeout` seconds and the whole message at most
    // `totalTimeout` seconds (-1: the same as `timeout`, at least 1); either
    // limit gives TcpSelectTimeoutException. A text longer than `maxLength`
    // gives TcpMessageTooLongException; a peer that closes before the NUL,
    // TcpConnectionGracefullyClosedException. On failure `text` holds what was
    // read before it. The working copy of the bytes is wiped. Returns the
    // text's length. `waitFirst`: the caller knows that nothing can have
    // arrived yet (an answer to what it has just sent), so the first look is
    // a wait, within the same limits as every later one. `lastOnConnection`:
    // the peer sends nothing after this message (an answer after which it
    // closes), so the bytes are taken as they come, one read each, and any
    // that follow the NUL are wiped and dropped.
    static int RecieveString(int fd, Stringic& text, int timeout, int flags,
                             unsigned maxLength = MAX_MESSAGE_LENGTH, int totalTimeout = -1,
                             bool waitFirst = false, bool lastOnConnection = false);
    // One recv into `buffer` (zeroed first), retried up to 10 times 10 ms
    // apart while it fails with EAGAIN. Returns the count (at least 1).
    static int RecieveNonBlocking(int fd, char* buffer, int size, int flags);
    // Waits for one direction (reading, else writing, else an exceptional
    // condition) for at most `timeout` seconds. True when ready; otherwise
    // TcpSelectTimeoutException, TcpSelectFailedException (also for a
    // descriptor that is not open) or, with no direction, TcpUsageException.
    static bool CheckSocketStatus(int fd, bool read, bool write, bool exception, int timeout);
    // Local and peer port of a TCP connection, host order (TcpSocketException).
    static int GetSocketPortNumber(int fd);
    static int GetSocketPeerNumber(int fd);

    // --- Unix-domain descriptor passing (object) ---

    CQZGOSOSocket() = default;
    explicit CQZGOSOSocket(MuscleString const& name);
    // The name inside the folder: Init composes "<folder>/<name>".
    CQZGOSOSocket(MuscleString const& name, MuscleString const& folder);
    ~CQZGOSOSocket() override;

    void SetSocketName(MuscleString const& name);
    // The folder of the socket file; Init joins it, "/" and the name into the
    // socket's path (without a folder the name is the path).
    void SetSocketFolder(MuscleString const& folder);
    // The user whose datagrams the server side accepts. By default the
    // socket file's owner given to InitServer; may be set before or after it.
    void SetAllowedSenderUid(uint32_t uid);
    Stringic GetInitSide() const;  // "server" after InitServer, else "client"
    void InitClient();
    void InitServer(CQZGOSOUID const& owner);
    // Creates the datagram socket. The name must not be empty and must fit the
    // address (at most 107 characters): SocketInitializationException.
    void Init();
    int AddSocketFilePermissions();
    // Sends `count` descriptors in one datagram to the named socket.
    void SendMessage(int* fds, int count);
    // Waits up to `seconds` for one datagram (a signal does not shorten the
    // wait) and copies up to `count` descriptors into `fds` in the order
    // sent; entries beyond those received become -1, and descriptors beyond
    // `count` are closed. A datagram whose sender is not the allowed user is
    // refused (SocketReceiveMessageException, EPERM) and every descriptor it
    // carried is closed. A datagram whose control data was cut (MSG_CTRUNC:
    // descriptors lost on the way) is refused the same way. Returns the
    // number copied.
    int RecvMessage(int count, int* fds, int seconds);
    void Term();
    void TermServer();
    void TermClient();

private:
    MuscleString m_socketName;
    MuscleString m_socketFolder;
    int m_initSide = 0;  // 1 client, 2 server
    CQZGOSOUID m_socketOwner;
    bool m_allowedSenderSet = false;
    uint32_t m_allowedSender = 0;
    sockaddr_un m_address{};
};
