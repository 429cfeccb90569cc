#include "QZProviderEngine/CKWDAppJob.h"

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDEncDecBase.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "MultiPlatClient/SocketWait.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDCommunicationServices.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CKWDPoolShare.h"
#include "QZProviderEngine/KWDDaemonFigures.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZProviderEngine/QZServiceManager.h"

namespace {

constexpr char kUnit[] = "KWDAppJob";
constexpr char kClass[] = "CKWDAppJob";
constexpr char kMsg300E[] = "300E Failed to retrieve encryption and decryption information";
using L = QZRegCompLoggerBase;

std::atomic<CKWDAppJob::EncryptorFactory> g_factory{nullptr};
std::atomic<CKWDAppJob::RefusalNotice> g_notice{nullptr};

void LogHandlingFailure(std::string const& message) {
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                             "312E Failed to handle request. Error: [%s].", message.c_str());
}

}  // namespace

void CKWDAppJob::SetEncryptorFactory(EncryptorFactory factory) {
    g_factory = factory;
}

void CKWDAppJob::SetRefusalNotice(RefusalNotice notice) {
    g_notice = notice;
}

CKWDAppJob::CKWDAppJob(int socket, int timeout, int peerPort, unsigned maxRequestLength,
                       Clock::time_point accepted)
    : m_nSocket(socket),
      m_nTimeout(timeout),
      m_nPeerPort(peerPort),
      m_nMaxRequestLength(maxRequestLength),
      m_accepted(accepted) {}

QZSocketPeerProcess::Accepted CKWDAppJob::AcceptedRecord() const {
    // The port field is in network order, as accept gave it.
    int const peerPortNumber =
        m_nPeerPort >= 0 ? static_cast<int>(ntohs(static_cast<uint16_t>(m_nPeerPort))) : -1;
    return {m_nSocket, peerPortNumber, m_peerInode, m_peerUid,
            m_accepted + std::chrono::seconds(m_nTimeout)};
}

void CKWDAppJob::AskConnectorAhead() {
    QZSocketPeerProcess::AcceptedScope const accepted(AcceptedRecord());
    m_connectorQuestion = QZConnectorCode::Send();
}

void CKWDAppJob::SetAcceptedPeer(uint64_t inode, uid_t uid) {
    m_peerInode = inode;
    m_peerUid = uid;
}

void CKWDAppJob::SetRequest(Stringic& request) {
    m_request.SwapContents(request);
    request.SetCstr("");
    m_bRequestRead = true;
}

int CKWDAppJob::SecondsLeft() const {
    auto const left = std::chrono::seconds(m_nTimeout) - (Clock::now() - m_accepted);
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void CKWDAppJob::SetShare(std::shared_ptr<CKWDPoolShare> share) {
    m_share = std::move(share);
}

// The socket belongs to Execute, which closes it; a job destroyed without
// having run (refused by the pool) is closed by its creator.
CKWDAppJob::~CKWDAppJob() {
    if (m_share)
        m_share->End(m_peerUid);
}

void CKWDAppJob::CloseSocket() {
    if (m_nSocket == -1)
        return;
    int const fd = m_nSocket;
    m_nSocket = -1;
    if (::close(fd) != 0) {
        int const error = errno;
        LogHandlingFailure("Failed to close socket (errno " + std::to_string(error) + ": " +
                           strerror(error) + ")");
    }
}

void CKWDAppJob::Execute() {
    // Its waits on the Vault are a request's, which the watchdog counts as
    // slow, not stuck; a background job's waits are not counted.
    BoundedWaitsCounted const counted;
    destructablestring answerText;
    QZSocketPeerProcess::Accepted const record = AcceptedRecord();
    Clock::time_point const deadline = record.deadline;
    QZSocketPeerProcess::AcceptedScope const accepted(record);
    // Past its time-out nobody waits for the request's answer: a file read
    // for it (a credential file's hash, a caller's image) is given up.
    CKWDHashStop const stop([deadline] {
        return Clock::now() >= deadline ? std::string("the request's time-out has passed")
                                        : std::string();
    });
    // The cache's changes this request makes or answers from.
    QZCacheSeenChanges const seen;
    // The code of the process that connected, read by a reader while this
    // thread reads the request (the caller check takes it where that
    // process is its caller).
    QZConnectorCode::Scope connectorCode;
    try {
        int localPort = -1;
        int peerPort = -1;
        // Only the trace lines below need them: two system calls a request
        // are spent on them only when those lines are written.
        if (CKWDKeywardLogger::Instance()->WouldLog(L::LOG_CATEGORY_TRACE)) {
            try {
                localPort = CQZGOSOSocket::GetSocketPortNumber(m_nSocket);
                peerPort = QZSocketPeerProcess::PeerPort(m_nSocket);
            } catch (CQZGException const&) {
            }
        }
        int const secondsLeft = SecondsLeft();
        if (secondsLeft == 0) {
            CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "Connection [%d,%d] waited its whole time-out of %d seconds "
                                     "for a thread; closed unread.",
                                     localPort, peerPort, m_nTimeout);
            CloseSocket();
            return;
        }
        if (CKWDKeywardLogger::Instance()->WouldLog(L::LOG_CATEGORY_TRACE))
            CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__,
                                     "311I Start handling request. Connection data [%d,%d].",
                                     localPort, peerPort);
        connectorCode.Adopt(std::move(m_connectorQuestion));
        connectorCode.Ask();
        Stringic requestText;
        if (m_bRequestRead) {
            requestText.SwapContents(m_request);
        } else {
            // The whole request within what is left of the time-out since
            // the accept, and within the size bound.
            CQZGOSOSocket::RecieveString(m_nSocket, requestText, secondsLeft, 0,
                                         m_nMaxRequestLength, secondsLeft);
        }

        std::unique_ptr<CKWDEncDecBase> decryptor;
        int version = -1;
        try {
            CKWDMessage received;
            // The header, read first, chooses the decryptor of the rest: the
            // text is parsed once.
            received.LoadMessageFromXmlStr(requestText, [&](CKWDMessage const& header) {
                version = header.GetProtocolVersion();
                EncryptorFactory const factory = g_factory.load();
                if (factory != nullptr)
                    decryptor.reset(factory(version, header.GetProtocolInfo(), m_nSocket));
                if (!decryptor)
                    KWDRaise<CKWDProtocolFailEncryptDecrypt>("CKWDProtocolFailEncryptDecrypt",
                                                             kClass, kMsg300E, -1, kUnit, __LINE__);
                return decryptor.get();
            });
            auto const& elements = received.GetMessageElementsList();
            if (elements.size() != 1)
                KWD_THROW(CKWDAppJobInvalidRequestMessageException, kClass, -1,
                          "079E Request Message contains more than one message element");
            auto* request = dynamic_cast<CKWDRequestBase*>(elements.front().get());
            if (request == nullptr)
                KWD_THROW(CKWDAppJobInvalidRequestMessageException, kClass, -1,
                          "082E Request Message does not contain a valid request element");
            request->SetSocket(m_nSocket);
            request->SetSocketPort(m_nPeerPort);
            std::unique_ptr<CKWDResponseBase> response(
                QZServiceManager::GetInstance()->HandleRequest(request, version));
            if (response) {
                answerText =
                    KWDWriteOneElementMessage(version, decryptor.get(), std::move(response));
                KWDDaemonFigures::Daemon().NoteServed();
            }
        } catch (CQZGException const& e) {
            MuscleString text(e.GetMessage().c_str());
            text.Replace(MuscleString("\n"), MuscleString(" "));
            KWDDaemonFigures::Daemon().NoteRefused(text.Cstr());
            if (!decryptor) {
                // Not read far enough to choose the decryptor: the answer
                // goes under the current version's, as every client of this
                // system writes its requests and reads its answers.
                CKWDKeywardLogger::Write(L::LOG_CATEGORY_TRACE, kClass, kUnit, __LINE__, "%s",
                                         kMsg300E);
                version = CKWDHeader::GetCurrentVersionNumber();
                EncryptorFactory const factory = g_factory.load();
                if (factory != nullptr)
                    decryptor.reset(
                        factory(version, CKWDHeader::ENCRYPTION_ALGO_AES | CKWDHeader::KEY_SIZE_128,
                                m_nSocket));
                if (RefusalNotice const notice = g_notice.load())
                    notice(m_peerInode != 0 ? std::optional<uid_t>(m_peerUid) : std::nullopt,
                           record.peerPort, text.Cstr());
            }
            if (decryptor)
                answerText = KWDWriteOneElementMessage(
                    version, decryptor.get(),
                    std::make_unique<CKWDErrorResponse>(1, e.GetCodeEx(), Stringic(text.Cstr())));
        }
        // The sending copy is wiped like the answer itself: below version
        // 501 the answer carries the password in clear. An answer made of
        // changes not yet saved leaves from the saver once they are, and
        // this thread goes back to the pool meanwhile.
        if (answerText.Length() > 0) {
            if (CKWDCacheSaver::HoldAnswer(seen, m_nSocket, answerText, deadline, m_nTimeout))
                m_nSocket = -1;
            else
                KWDSendMessageText(m_nSocket, answerText, m_nTimeout);
        }
    } catch (CQZGException const& e) {
        LogHandlingFailure(e.GetMessage());
    }
    CloseSocket();
}
