#pragma once
// One provider-protocol element over a connected socket: sent wrapped in a
// message, or received as a message whose single element it is. The
// daemon's per-connection job reads and answers its requests itself (it
// keeps the request's decryptor for the answer and answers errors), but
// writes and sends its answer with the two helpers below, as this service
// does.
//
// Messages sent carry the current protocol version (9.80.0) and the AES
// and 128-bit information bits; the encryptor of every message, sent or
// received, is the one its header chooses for the socket
// (CreateEncDecForVersion) and is deleted before the operation returns.
// Texts read and sent are wiped after use: below version 501 a password
// travels in clear.
//
// Failure: the operation's exception (CKWDCommServicesInvalidRequest-
// MessageException for ReceiveRequest, ...InvalidResponseMessageException
// for ReceiveResponse and SendMessageElement) with 300E when no encryptor
// fits the header, 079E/196E when the message holds no element or more than
// one, 082E/197E when its element is not a request/response; socket,
// parse and decryption failures pass unchanged. The one instance holds no
// state: any number of threads may use it at once.

#include <memory>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CKWDEncDecBase;
class CKWDMessageElement;
class CKWDRequestBase;
class CKWDResponseBase;

class CKWDCommunicationServices {
public:
    static CKWDCommunicationServices* GetInstance();
    virtual ~CKWDCommunicationServices();

    // Sends `element` (taken over and destroyed before the call returns) in
    // a message within `timeout` seconds: 0 when the whole text and its NUL
    // were sent, -1 otherwise.
    virtual int SendMessageElement(CKWDMessageElement* element, int socket, int timeout);
    // Reads one message (up to its NUL, within `timeout` seconds); a new copy
    // of its request element, owned by the caller; `protocolVersion` is set
    // from the message's header.
    virtual CKWDRequestBase* ReceiveRequest(int socket, int timeout, int& protocolVersion);
    virtual CKWDResponseBase* ReceiveResponse(int socket, int timeout, int& protocolVersion);

private:
    CKWDCommunicationServices() = default;
};

// The text of a message of one element: `version` with the AES and 128-bit
// information bits, sealed with `encryptor` (the caller's).
destructablestring KWDWriteOneElementMessage(int version, CKWDEncDecBase* encryptor,
                                             std::unique_ptr<CKWDMessageElement> element);
// Sends the text and its NUL on `socket` (CQZGOSOSocket::SendString) from a
// copy that is wiped afterwards; the bytes sent.
int KWDSendMessageText(int socket, destructablestring const& text, int timeout);
