#pragma once
// Serves one client connection from start to end: reads one provider-protocol
// message ended by a NUL byte, parses its readable header, chooses the
// decryptor from it, decrypts and parses the elements, requires exactly one
// request element, has the service manager run the handler of its type,
// encrypts and sends the answer followed by a NUL byte and closes the
// connection. An error after the decryptor was chosen is answered with an
// error response under the same decryptor; before that (no readable header,
// no decryptor for it) nothing is sent.
//
// The read is bounded: at most the maximum request length, and the whole
// request within the time-out (not each piece of it), so a client that
// trickles bytes cannot hold a pool thread longer than TcpTimeout.
//
// The job owns the socket and closes it exactly once in every handled
// outcome; the pool runs it once and deletes it afterwards. It catches every
// CQZGException; only other exceptions leave Execute.
//
// The encryptor choice is not part of the engine: the program installs it
// once at start-up (SetEncryptorFactory) before connections are accepted.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"

class CKWDEncDecBase;

class CKWDAppJob : public CQZGJob {
public:
    // (protocol version, protocol information, socket) -> a new encryptor
    // owned by the caller, or null when the header allows none.
    using EncryptorFactory = CKWDEncDecBase* (*)(int, int, int);

    CKWDAppJob(int socket, int timeout, int peerPort, unsigned maxRequestLength);
    ~CKWDAppJob() override;

    void Execute() override;

    static void SetEncryptorFactory(EncryptorFactory factory);

private:
    void CloseSocket();

    int m_nSocket;
    int m_nTimeout;
    int m_nPeerPort;
    unsigned m_nMaxRequestLength;
};
