#pragma once
// The client end of one TCP connection to the provider daemon on the
// loopback address: connect with a time-out, send one NUL-terminated text,
// receive one NUL-terminated text, close. Every provider-protocol message
// travels as one such text each way.
//
// The socket is IPv4 on 127.0.0.1 only, non-blocking from Connect on; waits
// use poll, so any descriptor number works. Connect counts the connection as
// made only when the socket is writable and its pending error (SO_ERROR) is
// 0: a refused connection fails in Connect, never later in a send.
// Sends never raise SIGPIPE (MSG_NOSIGNAL).
//
// Ownership: the object owns its socket from Connect until Disconnect; the
// destructor disconnects, so an owner that leaves by an exception leaks no
// descriptor. After a failed Connect the descriptor stays open (GetSocket
// reports it) until Disconnect. After Disconnect the object may Connect again.
//
// Failure: Connect raises CQRLNTcpException with "002E Failed to create
// socket (Rc=[errno])" or "006E Failed to connect to provider (Reason=[...],
// Rc=[...])". Send, Recieve and GetSourcePort pass the socket functions'
// exceptions (OSObjects/CQZGOSOExceptions.h) through unchanged; nothing
// retries. One object serves one thread at a time; objects are independent.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQRLNTcpClient {
public:
    // The only address the client ever connects to.
    static Stringic const IP_ADDRESS;  // "127.0.0.1"

    explicit CQRLNTcpClient(int port);
    ~CQRLNTcpClient();
    CQRLNTcpClient(CQRLNTcpClient const&) = delete;
    CQRLNTcpClient& operator=(CQRLNTcpClient const&) = delete;

    // Opens and connects a new socket within `timeout` whole seconds (0:
    // one look; a negative time-out counts as 0).
    void Connect(int timeout);
    // Sends the text and its NUL within `timeout` seconds; a text longer
    // than the socket's send buffer goes out in pieces of that size.
    void Send(Stringic const& text, int timeout);
    // Replaces `text` with the next NUL-terminated text received.
    void Recieve(Stringic& text, int timeout);
    // Closes the socket when one is open; never fails.
    void Disconnect();
    // The connection's local port: the daemon sees it as the peer port, and
    // the caller lock file and the message key are named after it.
    int GetSourcePort() const;
    int GetSocket() const { return m_iSocket; }
    int GetPort() const { return m_iPort; }

private:
    int m_iSocket = -1;
    int m_iPort;
};
