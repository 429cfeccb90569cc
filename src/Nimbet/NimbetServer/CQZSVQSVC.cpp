#include "Nimbet/NimbetServer/CQZSVQSVC.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileSearch.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTLSData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetServer/CQZSErrorClassification.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSCommServerBlock.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSCommSocketsHolder.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGBundleParms.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSVQSVC";
constexpr char kComponent[] = "OWB";
constexpr std::size_t kCodeLength = 9;

// Log categories of the executor: start and end of a pass, diagnostics,
// reported errors, the missing logon.
constexpr unsigned long kRunCategory = 4;
constexpr unsigned long kTraceCategory = 8;
constexpr long kErrorCategory = 3;
constexpr long kLogonCategory = 1;

// The thread's current call and RADIUS buffer; their cells go with the
// thread.
CQZGTLSData<CQZSVQSVC*> g_CurrentCall;
CQZGTLSData<RADIUS_CHALLENGE*> g_RadiusMessage;

CQZGError& Errors() {
    return g_ThreadError.GetRef();
}

// The wire functions whose calls need no open Safe (the landed members of
// the list; the others join it with their wire functions).
CQZSVQSVC::WireFunction const kNoSafeOpenCalls[] = {
    &CQZSVQSVC::WireOf<VQSVCSafeOpenInfoNG, &VQSVCSafeOpen>,
    &CQZSVQSVC::WireOf<VqsvcSafeDetailsInfoNG, &VQSVCSafeDetails>,
    &CQZSVQSVC::WireOf<VqsvcFileFindListInfoNG, &VQSVCFileFindList>,
    &CQZSVQSVC::WireOf<VqsvcSafeOneListInfoNG, &VQSVCSafeOneList>,
    &CQZSVQSVC::WireOf<VqsvcSafeOwnersInfoNG, &VQSVCSafeOwners>,
    &CQZSVQSVC::WireOf<VqsvcReqListInfoNG, &VQSVCReqList>,
    &CQZSVQSVC::WireOf<VqsvcSafeLogInfoNG, &VQSVCSafeLog>,
    &CQZSVQSVC::WireOf<VqsvcFileListCategoriesInfoNG, &VQSVCFileListCategories>,
    &CQZSVQSVC::WireOf<VqsvcSafeGetNotesInfoNG, &VQSVCSafeGetNotes>,
};

// The four backup services whose result 1 carries the Vault's text.
constexpr char const* kBackupServices[] = {"VQSVCSafeBackup", "VQSVCSafeRestore",
                                           "VQSVCSafeBackupGet", "VQSVCSafeRestorePut"};

bool IsBackupService(MuscleString const& name) {
    for (char const* service : kBackupServices)
        if (std::strcmp(name.Cstr(), service) == 0)
            return true;
    return false;
}

// Sets one entry of the thread's callback table and puts it back on every
// way out (the item callback must never outlive the call it names).
class ItemCallbackScope {
public:
    ItemCallbackScope(CQZSVQSVC* call) {
        CQZSVQSVC::SetCurrentCall(call);
        UIGetCallbacks()->pfnOutputFinalizeOneItem = &CQZSVQSVC::StaticFinalizeOneItem;
    }
    ~ItemCallbackScope() {
        UIGetCallbacks()->pfnOutputFinalizeOneItem = &NullUIOutputFinalizeOneItem;
        CQZSVQSVC::SetCurrentCall(nullptr);
    }
    ItemCallbackScope(ItemCallbackScope const&) = delete;
    ItemCallbackScope& operator=(ItemCallbackScope const&) = delete;
};

}  // namespace

long ExtractMessageCode(char const* text, char* code) {
    if (code != nullptr)
        code[0] = '\0';
    if (text == nullptr || text[0] == '\0')
        return 0;
    char found[kCodeLength + 1] = {};
    if (std::strncmp(text, "OWB", 3) == 0 || std::strncmp(text, "GXFMT", 5) == 0)
        std::memcpy(found, text, strnlen(text, kCodeLength));
    else
        std::memcpy(found, "QZSTM000S", kCodeLength);
    if (code != nullptr)
        std::memcpy(code, found, kCodeLength + 1);
    // A text cut before its ninth character has no code the registry knows.
    if (std::strlen(found) < kCodeLength)
        return -1;
    return CQZGMessages::GetCode(MuscleString(found));
}

long ReportCommBlockErrorToStack(Comm_server_block* block, bool ignored) {
    CQZGError& errors = Errors();
    std::string text;
    if (block != nullptr) {
        if (!block->VaultErrorMessage.IsEmpty())
            text = block->VaultErrorMessage.GetUTF8();
        else
            text.assign(block->szErrorText, strnlen(block->szErrorText, COMM_ERROR_TEXT_SIZE));
    }
    long number = -1;
    if (!text.empty()) {
        char code[kCodeLength + 1] = {};
        number = ExtractMessageCode(text.c_str(), code);
        std::string message = text;
        if (std::strcmp(code, "QZSTM000S") == 0) {
            // A failure of the client side: the catalogue's text comes first.
            char* catalogue = nullptr;
            char const* product = nullptr;
            CQZGMessages::GetInstance()->GetQZError(MuscleString(code), catalogue, product);
            if (catalogue != nullptr && std::strlen(catalogue) > kCodeLength + 1)
                message = std::string(catalogue + kCodeLength + 1) + text;
        }
        errors.SetExternalError(code, number, message.c_str(), kComponent, ignored);
    }
    errors.SetErrorWithoutLogging("QZSTM003E", text.c_str());
    return number;
}

struct CQZSVQSVC::RunState {
    bool bFreshSocketsTaken = false;
    bool bCloseOnNextPass = false;
    bool bRecoveredAfterComm = false;
    bool bRecoveredAfterOther = false;
    bool bImpersonationRepeated = false;
    std::string strSafeSuffix;
};

CQZSVQSVC::CQZSVQSVC(IQZSServiceCallContext* manager, MuscleString const& safeName)
    : m_pSessionTransactionsMgr(manager), m_pCommBlock(manager->GetCommBlock()) {
    m_SafeName.SetCstr(safeName.Cstr());
    if (m_pSessionTransactionsMgr->GetBundleInProgress() == nullptr) {
        m_pSessionTransactionsMgr->CountServiceObject(1);
        m_bCounted = true;
    }
}

CQZSVQSVC::~CQZSVQSVC() {
    if (m_bCounted)
        m_pSessionTransactionsMgr->CountServiceObject(-1);
}

int CQZSVQSVC::FinalizeOneItem(unsigned /*index*/, int /*type*/, char const* /*record*/,
                               std::int64_t /*length*/) {
    return 1;
}

long CQZSVQSVC::UpdateMetaDataCache(int /*index*/) {
    return -1;
}

bool CQZSVQSVC::IsSafeOpenNotNeeded() const {
    for (WireFunction call : kNoSafeOpenCalls)
        if (m_pfnService == call)
            return true;
    return false;
}

void CQZSVQSVC::PrepareCallInfo(void* input, SQZGBundleParms const* bundle, bool kindOnly) {
    m_CallInfo = VQSVCInfoSTC{};
    m_CallInfo.lSize = sizeof m_CallInfo;
    m_CallInfo.pCommBlock = m_pCommBlock;
    m_CallInfo.pUIContext = &m_UIContext;
    m_CallInfo.pClientAppInfo = GetNimbetClientAppInfo();
    m_CallInfo.pCallRecord = input;
    if (bundle != nullptr) {
        // The transport's condition block carries the kind and the value; the
        // name of a bundle condition has no field in it.
        m_CallInfo.CondBlock.iValue = kindOnly
                                          ? bundle->GetCallConditionType()
                                          : static_cast<std::int16_t>(bundle->iBundleConditionType);
        if (!kindOnly)
            m_CallInfo.CondBlock.sValue = bundle->sBundleValue;
    }
}

BINVERSIONINFO const* CQZSVQSVC::VaultVersion() const {
    return GetCommBlockVaultVersion(m_pCommBlock);
}

long CQZSVQSVC::PushReadFailure(CQZGElaboratedComponentException const& failure) {
    long const number = failure.GetCode() != 0 ? failure.GetCode() : -1;
    Errors().SetExternalError(failure.GetMessageCode().c_str(), number,
                              failure.GetMessage().c_str(), "QZVO", false);
    return number;
}

long CQZSVQSVC::ReportCommBlockError(bool ignored) {
    return ReportCommBlockErrorToStack(m_pCommBlock, ignored);
}

void CQZSVQSVC::SetCurrentCall(CQZSVQSVC* call) {
    *g_CurrentCall.GetValue() = call;
}

CQZSVQSVC* CQZSVQSVC::GetCurrentCall() {
    CQZSVQSVC** cell = g_CurrentCall.Clean();
    return cell != nullptr ? *cell : nullptr;
}

void CQZSVQSVC::SetRadiusChallengeBuffer(RADIUS_CHALLENGE* buffer) {
    *g_RadiusMessage.GetValue() = buffer;
}

RADIUS_CHALLENGE* CQZSVQSVC::GetRadiusChallengeBuffer() {
    RADIUS_CHALLENGE** cell = g_RadiusMessage.Clean();
    return cell != nullptr ? *cell : nullptr;
}

void CQZSVQSVC::ReleaseThreadData() {
    UIFreeThreadCallbacks();
}

CQZSFileEncryptionTable& CQZSVQSVC::GetFilesEncryptionInfo() {
    // Never destroyed while the process runs: sessions end after static
    // destruction may have begun.
    static CQZSFileEncryptionTable* const table = new CQZSFileEncryptionTable();
    return *table;
}

int CQZSVQSVC::StaticFinalizeOneItem(unsigned index, int type, char const* record, long length,
                                     UIContext* /*context*/) {
    CQZSVQSVC* call = GetCurrentCall();
    if (call == nullptr)
        return 1;
    IQZSServiceCallContext* manager = call->m_pSessionTransactionsMgr;
    if (manager->GetBundleInProgress() != nullptr) {
        call = manager->GetBundleCall(index);
        if (call == nullptr)
            return 1;
    }
    if ((manager->GetSessionInstanceOptions() & QZS_OPTION_ITEM_BY_ITEM) == 0)
        return 1;
    return call->FinalizeOneItem(index, type, record, length);
}

Stringic const& CQZSVQSVC::GetLogSessionTextI18N() const {
    return m_pSessionTransactionsMgr->GetLogUserName();
}

Stringic const& CQZSVQSVC::GetLogSessionText() const {
    return m_pSessionTransactionsMgr->GetLogVaultName();
}

Stringic const& CQZSVQSVC::GetLogInstanceText() const {
    return m_pSessionTransactionsMgr->GetLogRequestId();
}

long CQZSVQSVC::SaveSessionStateIfFlagged(bool& flag) {
    if (!flag)
        return 0;
    flag = false;
    return m_pSessionTransactionsMgr->SaveSessionState();
}

void CQZSVQSVC::PrepareLog(int line) const {
    CQZGLogsMgr::GetInstance()->PrepareWriter(
        MuscleString(kComponent), MuscleString("CQZSVQSVC"), MuscleString(kSourceFile), line,
        GetLogSessionTextI18N(), GetLogSessionText(), GetSafeName(), GetLogInstanceText());
}

void CQZSVQSVC::LogLine(unsigned long category, char const* format, ...) const {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(category))
        return;
    PrepareLog(__LINE__);
    va_list args;
    va_start(args, format);
    logs->Write(category, 0, format, args);
    va_end(args);
}

void CQZSVQSVC::LogCatalogue(unsigned long category, char const* code, ...) const {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(category))
        return;
    char* catalogue = nullptr;
    char const* product = nullptr;
    CQZGMessages::GetInstance()->GetQZError(MuscleString(code), catalogue, product);
    if (catalogue == nullptr)
        return;
    char line[1024];
    va_list args;
    va_start(args, code);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(line, sizeof line, catalogue, args);
#pragma GCC diagnostic pop
    va_end(args);
    LogLine(category, "%s", line);
}

long CQZSVQSVC::Run() {
    RunState state;
    state.strSafeSuffix =
        m_SafeName.Length() == 0 ? ". " : std::string(" on Safe [") + m_SafeName.Cstr() + "]. ";
    if (m_pCommBlock != nullptr)
        m_pCommBlock->ClearError();
    long result = 0;
    {
        // The thread's handler belongs to this call only: it goes on every
        // exit, an exception from a callback included, so that no later
        // callback on this thread reaches a handler its owner has freed.
        struct SHandlerScope {
            ~SHandlerScope() {
                if (GlobalCallbacksHandler::GetThreadHandler() != nullptr) {
                    UIFillNullCallbacks(UIGetCallbacks());
                    GlobalCallbacksHandler::SetThreadHandler(nullptr);
                }
            }
        } const handlerScope;
        while (RunPass(state, result)) {
        }
    }
    m_Rc = result;
    return result;
}

// One pass; true when another pass follows.
bool CQZSVQSVC::RunPass(RunState& state, long& result) {
    IQZSServiceCallContext* manager = m_pSessionTransactionsMgr;
    if (m_Rc != 0) {
        LogLine(kRunCategory,
                "VQSVC [%s] exits before executing because of an earlier error (Rc = %ld).",
                m_ServiceName.Cstr(), m_Rc);
        result = m_Rc;
        return false;
    }
    // An impersonation logs the instance on: no logon of its own is asked
    // for, and the impersonator's pooled connections carry it.
    CQZSCommServerBlock* const impersonator = GetImpersonatorServerBlock();
    if (impersonator == nullptr && !manager->IsLogonCalled()) {
        CQZGLogsMgr::GetInstance()->SetLogCategory(kLogonCategory);
        PrepareLog(__LINE__);
        result = Errors().SetError("QZSTM006E");
        return false;
    }
    if (impersonator == nullptr)
        manager->SyncWithSession();
    bool saveState = false;
    // The session state opened for the call is sealed again on every way out.
    struct SaveScope {
        IQZSServiceCallContext* manager;
        bool& flag;
        ~SaveScope() {
            if (flag)
                manager->SaveSessionState();
            flag = false;
        }
    } saveScope{manager, saveState};
    result = impersonator == nullptr ? manager->CopyInParmsFromSession(saveState) : 0;
    if (result != 0)
        return false;

    BUNDLEINFO* bundle = manager->GetBundleInProgress();
    m_CallInfo.pBundle = bundle;
    std::optional<CQZSCommSocketsHolder> impersonatorSockets;
    if (impersonator != nullptr && bundle == nullptr) {
        impersonatorSockets.emplace(*impersonator);
        long const acquired = impersonatorSockets->AcquireSockets();
        if (acquired != 0) {
            result = acquired;
            return false;
        }
        if (state.bCloseOnNextPass) {
            LogLine(kTraceCategory,
                    "previous run we failed on comm error so now we try to run with zeroed "
                    "sockets (we close sockects we got from pool)");
            impersonator->CloseSocket();
            state.bCloseOnNextPass = false;
        }
    } else if (bundle == nullptr) {
        long const acquired = manager->AcquireSockets();
        if (acquired != 0) {
            result = acquired;
            return false;
        }
        if (state.bCloseOnNextPass) {
            LogLine(kTraceCategory,
                    "previous run failed on comm error so now we try to run with zeroed sockets "
                    "(we close sockects we got from pool)");
            manager->CloseSockets();
            state.bCloseOnNextPass = false;
        }
    }

    UICallbacks* table = UIGetCallbacks();
    table->pfnGetAlternateSuffixes = &NIMBET_UIGetAlternateSuffixes;
    ICallbacksHandler* handler = manager->GetCallbacksHandler();
    GlobalCallbacksHandler::SetThreadHandler(handler);
    if (handler != nullptr) {
        table->pfnProgressUpdate = &GlobalCallbacksHandler::UIProgressUpdate;
        table->pfnIsProgressStopped = &GlobalCallbacksHandler::UIIsProcessStopped;
    }
    MuscleString const extra = GetRunLogText();
    if (extra.Length() != 0 && CQZGLogsMgr::GetInstance()->WouldWrite(kRunCategory)) {
        PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(kRunCategory, extra);
    }

    LogLine(kRunCategory, "Running VQSVC [%s] (control socket [%d]) data socket [%d], IP [%s]",
            m_ServiceName.Cstr(), m_pCommBlock->iControlSocket, m_pCommBlock->iDataSocket,
            m_pCommBlock->szServerAddress);
    CQZGTimeStamp start;
    start.Now();
    BeginPass();
    {
        ItemCallbackScope scope(this);
        try {
            result = m_pfnService != nullptr ? m_pfnService(&m_CallInfo, m_pInputRecord)
                                             : RunOwnRequest();
        } catch (CQZGI18NBaseException const& e) {
            result = e.GetCode() != 0 ? e.GetCode() : -1;
        } catch (...) {
            EndPass(false);
            throw;
        }
    }
    long const readFailure = EndPass(result == 0 && bundle == nullptr);
    CQZGTimeStamp end;
    end.Now();
    SaveSessionStateIfFlagged(saveState);
    long const duration = static_cast<long>((end.uSeconds() - start.uSeconds()) / 1000);
    LogLine(kRunCategory, "Done VQSVC [%s]%s Rc = %ld (Duration=%ld ms).", m_ServiceName.Cstr(),
            state.strSafeSuffix.c_str(), result, duration);

    manager->TouchLastActivity();
    bool commError = false;
    bool commSessionError = false;
    bool socketReset = false;
    bool sealBroken = false;
    if (result != 0) {
        result = manager->ConvertRoutingCommError(result);
        long const code = ExtractMessageCode(m_pCommBlock->szErrorText, nullptr);
        commError = manager->IsCommError(code);
        commSessionError = manager->IsCommSessionError(code);
        socketReset = manager->IsSocketResetError(code);
        sealBroken = CQZSErrorClassification::IsUnsealFailure(m_pCommBlock->szErrorText);
    }
    if (!manager->SetVaultConnectionStatus(commError || commSessionError))
        LogLine(9, "Could not find Vault [%s]. Cannot update if there was a communication error.",
                manager->GetLogVaultName().Cstr());

    if (bundle == nullptr) {
        if (result != 0 && (commError || socketReset)) {
            LogLine(kTraceCategory,
                    "close and zero sockets before SaveSocketsIntoPool because failed on comm "
                    "error");
            if (impersonator != nullptr)
                impersonator->CloseSocket();
            else
                manager->CloseSockets();
        }
        if (impersonator != nullptr) {
            impersonatorSockets->ReleaseSockets();
            // The new logon's own connections are opened afresh by its
            // first call.
            manager->CloseSockets();
        } else {
            // A tunnel keeps the control socket it was made over.
            manager->ReleaseSockets(result == 0 && KeepsControlSocket());
        }
    } else {
        if (result == 0)
            throw CQZGExceptionAssertion(MuscleString("Bundle VQSVC should not return 0"), -1, -1,
                                         MuscleString("CQZSVQSVC"), MuscleString(kComponent),
                                         CQZGUnixFSFileName(kSourceFile), __LINE__);
        CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
        if (ExtractMessageCode(m_pCommBlock->szErrorText, nullptr) ==
            CQZGMessages::GetCode(MuscleString("OWBCM061W"))) {
            // The transport chained the request into the bundle.
            result = 0;
            manager->AddBundleCall(this);
        } else {
            PrepareLog(__LINE__);
            result = ReportCommBlockError(false);
        }
        return false;
    }
    if (result == 0) {
        // A record of the answer that could not be read ends the run.
        result = readFailure;
        return false;
    }

    // Outside a bundle, a failure: keep the texts for a recovery that does
    // not repeat, and put the error on the thread's stack.
    char savedText[COMM_ERROR_TEXT_SIZE];
    std::memcpy(savedText, m_pCommBlock->szErrorText, sizeof savedText);
    CQZGI18NString const savedUnicode = m_pCommBlock->VaultErrorMessage;
    char remembered[kCodeLength + 1] = {};
    CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
    PrepareLog(__LINE__);
    bool const hasText = m_pCommBlock->szErrorText[0] != '\0';
    if (result == 1 && IsBackupService(m_ServiceName)) {
        bool ignored = false;
        if (hasText) {
            std::memcpy(remembered, m_pCommBlock->szErrorText,
                        strnlen(m_pCommBlock->szErrorText, kCodeLength));
            ignored = manager->IsMessageIgnored(remembered);
            if (ignored)
                LogLine(kTraceCategory, "Message [%s] is ignored", m_pCommBlock->szErrorText);
        }
        result = ReportCommBlockError(ignored);
    } else if (std::strcmp(m_ServiceName.Cstr(), "VQSVCFileStore") == 0 && hasText &&
               IsTransferErrorPE278Code1(m_pCommBlock->szErrorText) != 0) {
        LogLine(kTraceCategory, "Got FileExistsInStagingArea from VQSVC [%s]",
                m_pCommBlock->szErrorText);
        char code[kCodeLength + 1] = {};
        long const number = ExtractMessageCode(m_pCommBlock->szErrorText, code);
        Errors().SetExternalError(code, number, m_pCommBlock->szErrorText, kComponent, false);
    } else if (result == 1) {
        // A call that found nothing (the details of a file that is not
        // there): no failure, and nothing to recover; the caller reads the 1.
        LogLine(kTraceCategory, "Got Rc = 1 from VQSVC [%s]", m_ServiceName.Cstr());
        return false;
    } else {
        if (hasText) {
            std::memcpy(remembered, m_pCommBlock->szErrorText,
                        strnlen(m_pCommBlock->szErrorText, kCodeLength));
            bool const ignored = manager->IsMessageIgnored(remembered);
            if (ignored)
                LogLine(kTraceCategory, "Message [%s] is ignored", m_pCommBlock->szErrorText);
            result = ReportCommBlockError(ignored);
        } else if ((manager->GetSessionInstanceOptions() & QZS_OPTION_ROUTED_TO_MASTER) == 0) {
            result = ReportCommBlockError(false);
        }
    }

    if (manager->IsRecovering())
        return false;
    // An answer that did not unseal leaves the session with a seal the
    // Vault's answers no longer open, on any sockets: the session is logged
    // on again (a recovery of its own kind, never a repeat on fresh sockets).
    if (sealBroken)
        LogLine(kTraceCategory,
                "Answer of VQSVC [%s] did not unseal: the session is logged on again.",
                m_ServiceName.Cstr());
    if (!manager->IsRecoverableError(Errors().GetErrorFromLevel(kComponent)) && !sealBroken)
        return false;
    if (commError && !commSessionError && !state.bFreshSocketsTaken &&
        !manager->IsVaultDistributed() &&
        (manager->GetSessionInstanceOptions() & QZS_OPTION_NO_FRESH_SOCKETS) == 0) {
        state.bFreshSocketsTaken = true;
        state.bCloseOnNextPass = true;
        return true;
    }
    bool& tried = commError || sealBroken ? state.bRecoveredAfterComm : state.bRecoveredAfterOther;
    if (tried)
        return false;
    bool loggedOnAgain = false;
    manager->SetRecovering(true);
    bool repeat = false;
    try {
        repeat = manager->RecoverAfterTransFailure(
            m_SafeName.Length() != 0 ? m_SafeName.Cstr() : nullptr, this, loggedOnAgain);
    } catch (...) {
        manager->SetRecovering(false);
        throw;
    }
    // After the impersonator was logged on again, an impersonation is
    // repeated once whatever the recovery decided, with the new seal.
    if (loggedOnAgain && impersonator != nullptr && !state.bImpersonationRepeated) {
        state.bImpersonationRepeated = true;
        RefreshImpersonatorSeal();
        repeat = true;
    }
    if (!repeat) {
        std::memcpy(m_pCommBlock->szErrorText, savedText, sizeof savedText);
        m_pCommBlock->VaultErrorMessage = savedUnicode;
        CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
        bool const ignored = remembered[0] != '\0' && manager->IsMessageIgnored(remembered);
        if (ignored)
            LogLine(kTraceCategory, "Message [%s] is ignored", m_pCommBlock->szErrorText);
        PrepareLog(__LINE__);
        result = ReportCommBlockError(ignored);
    }
    manager->SetRecovering(false);
    if (!repeat)
        return false;
    tried = true;
    return true;
}
