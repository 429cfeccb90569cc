#pragma once
// The key material of one connection on the client side: a single text, the
// decimal form of the connection's local port. The daemon builds the same
// text from the peer port of the connection it accepted, so both ends derive
// the same message key (CKWDEncDecVarKey) and no key is stored anywhere.
// The alternate set is the same text (ErrorRebuild leaves the array as it is).
//
// Does not own the socket. Failure: the socket functions' TcpSocketException
// when the port cannot be read. One exchange on one thread.

#include "KeywardProtocol/IKWDMaterial.h"

class CQRLNMaterial : public IKWDMaterial {
public:
    // A local port that the caller read from the socket already.
    struct KnownPort {
        int port;
    };

    explicit CQRLNMaterial(int socket) : m_iSocket(socket) {}
    explicit CQRLNMaterial(KnownPort known) : m_iPort(known.port) {}
    ~CQRLNMaterial() override;

    void generateFromMaterial() override;
    void ErrorRebuild() override {}
    virtual int getSocketPortNumber();

private:
    int m_iSocket = -1;
    int m_iPort = -1;  // -1: read from m_iSocket
};
