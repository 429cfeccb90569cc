#pragma once
// The client end of one TCP connection to the provider daemon on the
// loopback address: connect with a time-out, send one NUL-terminated text,
// receive one NUL-terminated text, close. Every provider-protocol message
// travels as one such text each way.
//
// The socket is IPv4 on 127.0.0.1 only, bound before it connects (Open) to a
// local port drawn at random from the kernel's ephemeral range (less its
// reserved ports) with address reuse, so that the port, and with it the
// caller lock file's name, is known before the daemon can see the
// connection. A drawn port costs one bind whatever the host's sockets, and
// one that an earlier connection of this kind left in TIME_WAIT is taken as
// the kernel's own connect takes one; a port in use is drawn again, and
// after 32 draws the kernel chooses (bind to port 0). Where no port of the
// range can be bound at all (every one holds a socket that a bind may not
// share, as other programs' connections in TIME_WAIT are), the socket stays
// unbound and its connect chooses the port, as a connect may take a port
// whose connections lead elsewhere; the port is then known once the
// connection is made, still before anything is sent. Two sockets may so be
// bound to one port at once: the kernel lets only one of them connect to the
// daemon, and the other's Connect (given what belongs to the port, `hold`)
// draws a new port. Non-blocking from Open on; waits use poll, so any
// descriptor number works. Connect counts the connection as made only when the socket
// is writable and has no error pending (poll reports none, or SO_ERROR, read
// where poll reports an error or a hang-up, is 0): a refused connection
// fails in Connect, never later in a send. Then, before anything can be
// sent, it checks who listens (CQRLNProviderListener): a listener of any
// user but root or ZEL_PROVIDER_UID fails Connect with 024E.
// Sends never raise SIGPIPE (MSG_NOSIGNAL).
//
// Ownership: the object owns its socket (and the connection's encryptor)
// from Open (or Connect) until Disconnect, and the sockets that a later Open set aside until
// Connect or Disconnect; the destructor disconnects, so an owner that leaves by an exception leaks
// no descriptor. After a failed Connect the descriptor stays open (GetSocket reports it) until
// Disconnect. After Disconnect the object may Open and Connect again.
//
// Failure: Open and Connect raise CQRLNTcpException with "002E Failed to
// create socket (Rc=[errno])" or "006E Failed to connect to provider
// (Reason=[...], Rc=[...])" (the connect refused: CQRLNProviderNotListening;
// the connection reset before anything was sent: CQRLNResetBeforeSent), and
// Connect the listener check's
// CQRLNListenerRefused and CQRLNEnvVarInvalid. Send, Recieve and
// GetSourcePort pass the socket functions' exceptions
// (OSObjects/CQZGOSOExceptions.h) through unchanged; nothing retries. One
// object serves one thread at a time; objects are independent.

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <vector>

#include "KeywardProtocol/CKWDEncDecVarKey.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQRLNTcpClient {
public:
    // The only address the client ever connects to.
    static Stringic const IP_ADDRESS;  // "127.0.0.1"

    explicit CQRLNTcpClient(int port);
    ~CQRLNTcpClient();
    CQRLNTcpClient(CQRLNTcpClient const&) = delete;
    CQRLNTcpClient& operator=(CQRLNTcpClient const&) = delete;

    // Opens a new socket bound to a free local port of 127.0.0.1, not yet
    // connected. A socket opened before is set aside, still bound, so that
    // the new one has another port; when no new one can be had, the one
    // before stays in place.
    void Open();
    // Connects the socket that Open made last (or a new one when none waits)
    // within `timeout` whole seconds (0: one look; a negative time-out
    // counts as 0), closes the sockets set aside and checks the listener.
    void Connect(int timeout);
    // What belongs to the socket's local port (the caller lock file of its
    // name): takes it for the port GetSourcePort gives now, and may Open
    // again for another port unless the socket IsConnected.
    using Hold = std::function<void()>;
    // Connect for a caller that holds such a thing: `hold` runs after each
    // Open that Connect makes itself (none waits; or the drawn port's
    // connection to the daemon is another socket's, EADDRNOTAVAIL, up to
    // kConnectDraws ports in all) once that Open has bound a port, and
    // after the connection is made when the connect chose the port (then
    // IsConnected, and what it holds stays with that port).
    void Connect(int timeout, Hold const& hold);
    static constexpr int kConnectDraws = 8;
    // Sends the text and its NUL within `timeout` seconds, from the text's
    // own buffer (a sealed request goes from its wiped string, never through
    // a copy); a text longer than the socket's send buffer goes out in
    // pieces of that size.
    void Send(MuscleString const& text, int timeout);
    // Replaces `text` with the next NUL-terminated text received.
    void Recieve(Stringic& text, int timeout);
    // Closes the socket when one is open; never fails.
    void Disconnect();
    // Disconnect, and closes `alongside` too (a descriptor the caller hands
    // over; -1: none): in one call where its number and the socket's are
    // neighbours (the kernel's close of a range), else one after the other.
    void Disconnect(int alongside);
    // The socket's local port (from Open on, as read once after the bind;
    // 0 from an Open that could bind none until Connect has made the
    // connection): the daemon sees it as the peer port, and the caller lock
    // file and the message key are named after it. Raises as the socket
    // functions do when no socket is open.
    int GetSourcePort() const;
    // Connect has made its connect on the socket: its port can no longer be
    // changed by an Open.
    bool IsConnected() const { return m_iSocket != -1 && !m_bOpened; }
    int GetSocket() const { return m_iSocket; }
    int GetPort() const { return m_iPort; }
    // The encryptor and decryptor of the connection's messages (key from its
    // local port, CQRLNMaterial): made at the first call once the port is
    // known and kept, its key derived once, until the socket closes or an Open
    // replaces it (then wiped). Raises as GetSourcePort when no socket is open.
    CKWDEncDecVarKey& GetEncryptorDecryptor();

private:
    void CloseSetAside();
    // Whether the socket or one set aside is bound to `port`.
    bool Taken(int port) const;

    int m_iSocket = -1;
    int m_iPort;
    // m_iSocket's bound address and port, read once at Open.
    sockaddr_in m_local{};
    // Open made m_iSocket and Connect has not used it yet.
    bool m_bOpened = false;
    // The sockets set aside and their local ports (host order), which a
    // new draw passes over.
    struct SetAside {
        int socket;
        int port;
    };
    std::vector<SetAside> m_setAside;
    // The connection's encryptor, of the port m_local names.
    std::unique_ptr<CKWDEncDecVarKey> m_encryptor;
};
