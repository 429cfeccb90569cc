#pragma once
// The encryptor of one message of a connection, chosen by the protocol
// version and protocol information of its header:
//   version 500 or lower              CKWDEncDecPlain (information ignored)
//   above 500, AES or 128-bit bit off none
//   501 to 720                        CKWDEncDecConstKey
//   721 to 72020                      CKWDEncDecVarKey over CKWDMaterialHostSocket
//   above 72020                       CKWDEncDecVarKey over CKWDMaterialSocket
// The key rule is the wire format that every client speaks; what keeps the
// answer from other local users is that the daemon verifies the peer
// process, not the key.
//
// The caller owns the result. Failure: TcpSocketException (010E) when the
// peer port of the socket cannot be read; null (nothing logged) when no
// encryptor fits. Any thread.

#include <memory>

#include "KeywardProtocol/CKWDEncDecBase.h"
#include "QZProviderEngine/CKWDMaterialSocket.h"

std::unique_ptr<CKWDEncDecBase> CreateEncDecForVersion(int protocolVersion, int protocolInfo,
                                                       int socket);
std::unique_ptr<CKWDMaterialHostSocket> NewMaterialHostSocket(int socket);
std::unique_ptr<CKWDMaterialSocket> NewMaterialSocket(int socket);
