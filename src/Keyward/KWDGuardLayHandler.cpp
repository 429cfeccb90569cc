#include "Keyward/KWDGuardLayHandler.h"

#include <optional>
#include <string>

#include "Keyward/KWDCallerCheck.h"
#include "QZCallerFacts/QZGuardLay.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDGuardLayHandler";
using L = QZRegCompLoggerBase;

// A chain that cannot be read proves no lay: it is refused as one that is
// not laid.
KWDGuardLayRow::Answer::EVerdict VerdictOf(QZGuardLay::Verdict verdict) {
    return verdict == QZGuardLay::Verdict::kLaid ? KWDGuardLayRow::Answer::VERDICT_LAID
                                                 : KWDGuardLayRow::Answer::VERDICT_NOT_LAID;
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
    return CKWDGuardLayRequest::LevelNodeName();
}

IServiceHandler* KWDGuardLayHandler::CreateHandler(CKWDRequestBase* request, int) {
    return new KWDGuardLayHandler(request);
}

void KWDGuardLayHandler::PrepareRequest() {
    m_verdict = KWDGuardLayRow::Answer::VERDICT_NOT_LAID;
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
    KWDGuardLayRow::Question const& asked = request->Values();
    QZGuardLay::Judgement judged;
    if (peer->pin.HasPidfd())
        judged = QZGuardLay::Judge(peer->pin.Pidfd(), asked.threadId, asked.preloadType,
                                   static_cast<unsigned>(asked.filters));
    else
        judged.why = "the caller is pinned without a pidfd";
    // Last: what was read is the process's that still holds the connection,
    // and whether it is traced and under which seccomp mode, as the last
    // fact read.
    int tracer = 0;
    int seccompMode = -1;
    bool everyThread = false;
    try {
        QZSocketPeerProcess::ConfirmPeerProcess(*peer, &tracer, &seccompMode, nullptr,
                                                &everyThread);
    } catch (CQZGException const& e) {
        Unidentified(e.GetMessage());
    }
    // A lay that holds is no lay of the guard's where another process
    // steers the thread: a tracer, or a supervisor that answers its calls,
    // could have made the lay's calls seem made (Landlock's among them, which
    // the chain does not show) and reads and writes the approved program.
    if (judged.verdict == QZGuardLay::Verdict::kLaid)
        try {
            KWDRefuseSteered(peer->pin, tracer, everyThread, seccompMode);
        } catch (CQZGException const& e) {
            judged.verdict = QZGuardLay::Verdict::kNotLaid;
            judged.why = e.GetMessage();
        }
    m_verdict = VerdictOf(judged.verdict);
    if (judged.verdict != QZGuardLay::Verdict::kLaid)
        CKWDKeywardLogger::Write(
            L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS, kKWDStaticSource, kUnit, __LINE__,
            "386W The command guard's lay on thread [%d] of process [%d] is "
            "not the guard's (preload type [%d], [%d] filters): %s",
            asked.threadId, peer->Pid(), asked.preloadType, asked.filters, judged.why.c_str());
}

CKWDResponseBase* KWDGuardLayHandler::CreateResponse() {
    return new CKWDGuardLayResponse({.verdict = m_verdict});
}
