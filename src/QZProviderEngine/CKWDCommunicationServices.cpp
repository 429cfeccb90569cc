/*
 * Sends and receives messages of one element over a socket. Both directions get their encryptor
 * from Encryptor, which either delivers one or throws. On receipt, ReceiveOne parses the text,
 * lets the header choose the decryptor while parsing is under way, and hands back a clone of the
 * element; a Direction supplies the texts and the exception, so requests and responses share this
 * path. Sending seals the element into a text with KWDWriteOneElementMessage and passes it to
 * KWDSendMessageText, whose byte count decides the result.
 */
#include "QZProviderEngine/CKWDCommunicationServices.h"

#include <string.h>

#include <mutex>

#include "KeywardProtocol/CKWDEncDecBase.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/KWDEncDecChoice.h"

namespace {

constexpr char kUnit[] = "KWDCommunicationServices";
constexpr char kClass[] = "CKWDCommunicationServices";
constexpr char kMsg300E[] = "300E Failed to retrieve encryption and decryption information";

// A text that is wiped when it goes.
struct WipedText {
    Stringic text;
    // The body runs before the member is destroyed, so the buffer still exists here.
    // explicit_bzero is needed because a plain memset on a dying object may be optimised away.
    ~WipedText() { explicit_bzero(const_cast<char*>(text.Cstr()), text.Length()); }
};

// `raise` has to throw: if it returned, a null pointer would go back to callers that use it
// without a test.
std::unique_ptr<CKWDEncDecBase> Encryptor(int version, int info, int socket, char const* name,
                                          void (*raise)(char const*, char const*)) {
    std::unique_ptr<CKWDEncDecBase> encryptor = CreateEncDecForVersion(version, info, socket);
    if (!encryptor)
        raise(name, kMsg300E);
    return encryptor;
}

template <class E>
[[noreturn]] void Raise(char const* name, char const* message) {
    KWDThrowDaemon<E>(name, kClass, message, -1, kUnit, __LINE__);
}

// The texts and exception of one receiving direction.
struct Direction {
    char const* exceptionName;
    void (*raise)(char const*, char const*);
    char const* notOne;
    char const* notThatKind;
};

template <class Element>
Element* ReceiveOne(int socket, int timeout, int& protocolVersion, Direction const& direction) {
    WipedText received;
    CQZGOSOSocket::RecieveString(socket, received.text, timeout, 0);
    // Declared before the message and so destroyed after it: the message is given a raw pointer to
    // this object.
    std::unique_ptr<CKWDEncDecBase> decryptor;
    CKWDMessage message;
    message.LoadMessageFromXmlStr(received.text, [&](CKWDMessage const& header) {
        // Set as soon as the header is known, so the caller's variable may have changed even when
        // a later check throws.
        protocolVersion = header.GetProtocolVersion();
        decryptor = Encryptor(protocolVersion, header.GetProtocolInfo(), socket,
                              direction.exceptionName, direction.raise);
        return decryptor.get();
    });
    CKWDMessage::ElementList const& elements = message.GetMessageElementsList();
    // An empty list fails here too, which is what makes front() below valid.
    if (elements.size() != 1)
        direction.raise(direction.exceptionName, direction.notOne);
    auto const* element = dynamic_cast<Element const*>(elements.front().get());
    if (element == nullptr)
        direction.raise(direction.exceptionName, direction.notThatKind);
    // The copy outlives the message and its elements.
    return element->Clone();
}

using RequestError = CKWDCommServicesInvalidRequestMessageException;
using ResponseError = CKWDCommServicesInvalidResponseMessageException;

// The name text and the class given to Raise travel separately and have to name the same
// exception.
Direction const kRequests{"CKWDCommServicesInvalidRequestMessageException", &Raise<RequestError>,
                          "079E Request Message contains more than one message element",
                          "082E Request Message does not contain a valid request element"};
Direction const kResponses{"CKWDCommServicesInvalidResponseMessageException", &Raise<ResponseError>,
                           "196E Response Message contains more than one message element",
                           "197E Response Message does not contain a valid response element"};

}  // namespace

destructablestring KWDWriteOneElementMessage(int version, CKWDEncDecBase* encryptor,
                                             std::unique_ptr<CKWDMessageElement> element) {
    CKWDMessage message;
    // These bits must equal the ones SendMessageElement chooses its encryptor with, since the
    // receiver picks its decryptor from this header.
    message.SetHeader(
        CKWDHeader(version, CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128));
    message.AddMessageElement(std::move(element));
    message.SetEncryptorDecryptor(encryptor);
    return message.WriteMessageToXmlStr();
}

int KWDSendMessageText(int socket, destructablestring const& text, int timeout) {
    WipedText sending{Stringic(text.Cstr())};
    return CQZGOSOSocket::SendString(socket, sending.text, timeout, 0);
}

CKWDCommunicationServices* CKWDCommunicationServices::GetInstance() {
    static std::once_flag once;
    // A plain pointer, so the object is not destroyed with the statics at process exit and late
    // callers can still use it.
    static CKWDCommunicationServices* instance = nullptr;
    std::call_once(once, [] { instance = new CKWDCommunicationServices(); });
    return instance;
}

CKWDCommunicationServices::~CKWDCommunicationServices() = default;

int CKWDCommunicationServices::SendMessageElement(CKWDMessageElement* element, int socket,
                                                  int timeout) {
    // Owned from the first line on, so the element is deleted even when Encryptor throws.
    std::unique_ptr<CKWDMessageElement> owned(element);
    int const version = CKWDHeader::GetCurrentVersionNumber();
    std::unique_ptr<CKWDEncDecBase> const encryptor =
        Encryptor(version, CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128, socket,
                  kResponses.exceptionName, kResponses.raise);
    destructablestring const text =
        KWDWriteOneElementMessage(version, encryptor.get(), std::move(owned));
    int const sent = KWDSendMessageText(socket, text, timeout);
    // A text of 200 characters has to give 201, its NUL included; any other count gives -1.
    return sent == static_cast<int>(text.Length()) + 1 ? 0 : -1;
}

CKWDRequestBase* CKWDCommunicationServices::ReceiveRequest(int socket, int timeout,
                                                           int& protocolVersion) {
    return ReceiveOne<CKWDRequestBase>(socket, timeout, protocolVersion, kRequests);
}

CKWDResponseBase* CKWDCommunicationServices::ReceiveResponse(int socket, int timeout,
                                                             int& protocolVersion) {
    return ReceiveOne<CKWDResponseBase>(socket, timeout, protocolVersion, kResponses);
}
