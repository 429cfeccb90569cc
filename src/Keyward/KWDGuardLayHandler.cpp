#include "Keyward/KWDGuardLayHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "Keyward/KWDCallerCheck.h"
#include "QZCallerFacts/QZFilterChain.h"
#include "QZCallerFacts/QZGuardLay.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "VQOSLib/xreplacefileunix.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDGuardLayHandler";
using L = QZRegCompLoggerBase;

CKWDGuardLayResponse::EVerdict VerdictOf(QZGuardLay::Verdict verdict) {
    switch (verdict) {
        case QZGuardLay::Verdict::kLaid:
            return CKWDGuardLayResponse::VERDICT_LAID;
        case QZGuardLay::Verdict::kNotLaid:
            return CKWDGuardLayResponse::VERDICT_NOT_LAID;
        case QZGuardLay::Verdict::kUnread:
            break;
    }
    return CKWDGuardLayResponse::VERDICT_UNREAD;
}

[[noreturn]] void Unidentified(std::string const& why) {
    KWD_THROW(CKWDKeywardRequestNotValidException, kKWDStaticSource, -1,
              "385E The command guard's question cannot be answered: its caller is not "
              "identified (%s)",
              why.c_str());
}

}  // namespace

KWDGuardLayHandler::KWDGuardLayHandler(CKWDRequestBase* request)
    : CKWDBaseRequestHandler(request) {}

KWDGuardLayHandler::~KWDGuardLayHandler() = default;

Stringic KWDGuardLayHandler::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_GUARD_LAY_REQUEST;
}

IServiceHandler* KWDGuardLayHandler::CreateHandler(CKWDRequestBase* request, int) {
    return new KWDGuardLayHandler(request);
}

void KWDGuardLayHandler::PrepareRequest() {
    m_verdict = CKWDGuardLayResponse::VERDICT_UNREAD;
}

void KWDGuardLayHandler::ProcessRequest() {
    auto const* request = dynamic_cast<CKWDGuardLayRequest const*>(m_pRequest);
    if (request == nullptr)
        Unidentified("no guard's question");
    int const socket = m_pRequest->GetSocket();
    std::optional<QZSocketPeerProcess::Peer> peer;
    try {
        peer.emplace(
            QZSocketPeerProcess::IdentifyPeerProcess(socket, GetRequestingLockFile(socket)));
    } catch (CQZGException const& e) {
        Unidentified(e.GetMessage());
    }
    // The pinned process's threads alone are read: a thread the request
    // names that is not one of them is no lay of this caller's.
    QZGuardLay::Judgement judged;
    if (peer->pin.HasPidfd())
        judged =
            QZGuardLay::Judge(peer->pin.Pidfd(), request->GetThreadId(), request->GetPreloadType(),
                              static_cast<unsigned>(request->GetFilters()));
    else
        judged.why = "the caller is pinned without a pidfd";
    // Last: what was read is the process's that still holds the connection.
    try {
        QZSocketPeerProcess::ConfirmPeerProcess(*peer);
    } catch (CQZGException const& e) {
        Unidentified(e.GetMessage());
    }
    m_verdict = VerdictOf(judged.verdict);
    if (judged.verdict == QZGuardLay::Verdict::kNotLaid)
        CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource,
                                 kUnit, __LINE__,
                                 "386W The command guard's lay on thread [%d] of process [%d] is "
                                 "not the guard's (preload type [%d], [%d] filters): %s",
                                 request->GetThreadId(), peer->Pid(), request->GetPreloadType(),
                                 request->GetFilters(), judged.why.c_str());
    else if (judged.verdict == QZGuardLay::Verdict::kUnread)
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__,
                                     "The command guard's lay on thread [%d] of process [%d] is "
                                     "not read: %s",
                                     request->GetThreadId(), peer->Pid(), judged.why.c_str());
}

CKWDResponseBase* KWDGuardLayHandler::CreateResponse() {
    return new CKWDGuardLayResponse(m_verdict);
}

void KWDWriteGuardLayMarker(char const* path, int port) {
    std::string const why = QZFilterChain::Unavailable();
    if (!why.empty()) {
        // A marker of an earlier start on a kernel that could: the guard
        // would refuse every approved start for want of an answer.
        ::unlink(path);
        CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, kKWDStaticSource, kUnit, __LINE__,
                                     "Filter chains are not read (%s): no guard lay marker",
                                     why.c_str());
        return;
    }
    std::string const text = std::to_string(port) + "\n";
    XReplaceFileOptions options;
    options.newFileMode = 0644;
    XReplaceStage stage = XReplaceStage::kPrepare;
    if (XReplaceFile(path, text.data(), text.size(), options, nullptr, &stage) == 0 ||
        stage == XReplaceStage::kSync)
        return;
    int const error = errno;
    CKWDKeywardLogger::Write(L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource,
                             kUnit, __LINE__,
                             "387W Guard lay marker [%s] cannot be written (%s); the command "
                             "guard then lays approved programs' rules unconfirmed",
                             path, std::strerror(error));
}

void KWDRemoveGuardLayMarker(char const* path, int port) {
    char held[32] = {};
    int const fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t const got = ::read(fd, held, sizeof held - 1);
    ::close(fd);
    if (got > 0 && std::string(held, static_cast<size_t>(got)) == std::to_string(port) + "\n")
        ::unlink(path);
}
