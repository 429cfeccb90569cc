#include "Nimbet/NimbetServer/CQZSVQSVCBundleExecute.h"

#include <cstring>
#include <memory>

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetServer/CQZSVQSVCBundleStart.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

namespace {

constexpr std::size_t kCodeLength = 9;

// The thread's item callback names this call while the bundle executes, on
// every way out restored.
class BundleCallScope {
public:
    explicit BundleCallScope(CQZSVQSVC* call) {
        CQZSVQSVC::SetCurrentCall(call);
        UIGetCallbacks()->pfnOutputFinalizeOneItem = &CQZSVQSVC::StaticFinalizeOneItem;
    }
    ~BundleCallScope() {
        UIGetCallbacks()->pfnOutputFinalizeOneItem = &NullUIOutputFinalizeOneItem;
        CQZSVQSVC::SetCurrentCall(nullptr);
    }
    BundleCallScope(BundleCallScope const&) = delete;
    BundleCallScope& operator=(BundleCallScope const&) = delete;
};

}  // namespace

CQZSVQSVCBundleExecute::CQZSVQSVCBundleExecute(IQZSServiceCallContext* manager,
                                               SQZGBundleResult* result)
    : CQZSVQSVC(manager, MuscleString()),
      m_pBundle(manager->GetBundleInProgress()),
      m_pResult(result) {
    m_ServiceName = "BundledTransactionsExecute";
}

long CQZSVQSVCBundleExecute::RunBundle() {
    if (m_bRan)
        return m_Rc;
    m_bRan = true;
    IQZSServiceCallContext* manager = m_pSessionTransactionsMgr;
    if (!manager->IsLogonCalled()) {
        m_Rc = g_ThreadError.GetRef().SetError("QZSTM006E");
        return m_Rc;
    }
    manager->SyncWithSession();
    bool saveState = false;
    long result = manager->CopyInParmsFromSession(saveState);
    if (result == 0)
        result = manager->AcquireSockets();
    if (result == 0) {
        {
            BundleCallScope scope(this);
            try {
                result = BundledTransactionsExecute(m_pBundle, &m_UIContext);
            } catch (CQZGI18NBaseException const& e) {
                result = e.GetCode() != 0 ? e.GetCode() : -1;
            }
        }
        if (result != 0) {
            char code[kCodeLength + 1] = {};
            std::memcpy(code, m_pCommBlock->szErrorText,
                        strnlen(m_pCommBlock->szErrorText, kCodeLength));
            result = ReportCommBlockError(manager->IsMessageIgnored(code));
        }
        manager->ReleaseSockets(false);
        if (m_pBundle != nullptr && m_pResult != nullptr) {
            m_pResult->VQSVCsNumber = m_pBundle->lTotalCount;
            m_pResult->VQSVCsSuccessfullyProcessedNumber = m_pBundle->lAnsweredCount;
        }
    }
    if (saveState)
        manager->SaveSessionState();
    m_Rc = result;
    return result;
}

long CQZSVQSVCBundleExecute::ProcessOutput() {
    if (m_pBundle == nullptr || m_pResult == nullptr)
        return 0;
    IQZSServiceCallContext* manager = m_pSessionTransactionsMgr;
    std::int64_t const count = m_pBundle->lTotalCount;
    CQZSVQSVC const* first = count > 0 ? manager->GetBundleCall(0) : nullptr;
    bool const started = first != nullptr && std::strcmp(first->GetServiceName().Cstr(),
                                                         CQZSVQSVCBundleStart::kServiceName) == 0;
    bool failed = false;
    for (std::int64_t i = 0; i < count; ++i) {
        BUNDLEVECENTRY const* entry = m_pBundle->Entry(i);
        auto outcome = std::make_unique<SQZGError>();
        if (entry->lStatus == 0) {
            CQZSVQSVC* call = manager->GetBundleCall(static_cast<std::size_t>(i));
            if (call != nullptr) {
                bool const perItem =
                    (manager->GetSessionInstanceOptions() & QZS_OPTION_ITEM_BY_ITEM) != 0;
                if (!perItem || call->FinalizeOneItem(0, -1, nullptr, 0) == 1)
                    call->ProcessOutput();
            }
        } else {
            if (started && failed)
                continue;
            // The request's own text: the connection's last error belongs to
            // whichever request failed last.
            std::string const text = entry->ErrorText.GetUTF8();
            outcome->Rc = ExtractMessageCode(text.c_str(), nullptr);
            outcome->Msg.SetCstr(entry->ErrorText.GetAscii());
            failed = true;
        }
        m_pResult->VQSVCResults.Append(std::move(outcome));
    }
    return 0;
}
