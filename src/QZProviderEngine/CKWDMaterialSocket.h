#pragma once
// The daemon's key material of one connection, for the variable-key
// encryptor: the texts from which both ends derive the message key, never
// the key itself.
//
// CKWDMaterialSocket (protocol versions above 72020): one text, the peer
// port of the accepted socket in decimal, which is the client's own local
// port, the text its client builds; the retry set is the same.
// CKWDMaterialHostSocket (versions 721 to 72020): this machine's host name,
// then the peer port; where the host name cannot be read, and always in the
// retry set, FAILED_TO_GET_HOSTNAME stands in its place.
//
// Neither owns the socket. Failure: TcpSocketException (010E) when the peer
// port cannot be read; 508E when the array cannot grow. One connection, one
// thread.

#include "KeywardProtocol/IKWDMaterial.h"

class CKWDMaterialSocket : public IKWDMaterial {
public:
    explicit CKWDMaterialSocket(int socket) : m_socket(socket) {}
    ~CKWDMaterialSocket() override;

    void generateFromMaterial() override;
    void ErrorRebuild() override;
    virtual int getSocketPortNumber();

protected:
    // Clears the array, then adds `host` (unless null) and the peer port.
    void Fill(MuscleString const* host);

private:
    int m_socket;
};

class CKWDMaterialHostSocket : public CKWDMaterialSocket {
public:
    // The fixed 19-character text in the place of a host name.
    static MuscleString const FAILED_TO_GET_HOSTNAME;

    explicit CKWDMaterialHostSocket(int socket) : CKWDMaterialSocket(socket) {}
    ~CKWDMaterialHostSocket() override;

    void generateFromMaterial() override;
    void ErrorRebuild() override;
    virtual MuscleString getHostName();
};
