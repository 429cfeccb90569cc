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

// One pass of a call as its steps hand it on: the session, the
// impersonator whose pooled connections carry an impersonation, the bundle
// in progress, and what the call's failure was.
struct CQZSVQSVC::Pass {
    Pass(CQZSVQSVC& call, RunState& runState, long& passResult)
        : self(call),
          state(runState),
          result(passResult),
          manager(call.m_pSessionTransactionsMgr),
          block(call.m_pCommBlock) {}

    // The session state opened for the call is sealed again on every way
    // out (after the impersonator's sockets went back).
    struct SaveScope {
        IQZSServiceCallContext* manager;
        bool flag = false;
        ~SaveScope() {
            if (flag)
                manager->SaveSessionState();
            flag = false;
        }
    };

    CQZSVQSVC& self;
    RunState& state;
    long& result;
    IQZSServiceCallContext* manager;
    Comm_server_block* block;
    CQZSCommServerBlock* impersonator = nullptr;
    BUNDLEINFO* bundle = nullptr;
    SaveScope save{manager, false};
    std::optional<CQZSCommSocketsHolder> impersonatorSockets;
    long readFailure = 0;
    bool commError = false;
    bool commSessionError = false;
    bool socketReset = false;
    bool sealBroken = false;
    // A failure's texts, kept for a recovery that does not repeat.
    char savedText[COMM_ERROR_TEXT_SIZE] = {};
    CQZGI18NString savedUnicode;
    char remembered[kCodeLength + 1] = {};

    bool Run();
    bool Start();
    bool TakeSockets();
    void PrepareCallbacks();
    void CallService();
    void ClassifyFailure();
    void GiveSocketsBack();
    void EndBundledPass();
    bool ReportFailure();
    bool Recover();
};

// The call runs only without an earlier error, and on a logged-on session
// or an impersonation (which logs the instance on: no logon of its own is
// asked for, and the impersonator's pooled connections carry it); the
// session's parameters copied in.
bool CQZSVQSVC::Pass::Start() {
    if (self.m_Rc != 0) {
        self.LogLine(kRunCategory,
                     "VQSVC [%s] exits before executing because of an earlier error (Rc = %ld).",
                     self.m_ServiceName.Cstr(), self.m_Rc);
        result = self.m_Rc;
        return false;
    }
    impersonator = self.GetImpersonatorServerBlock();
    if (impersonator == nullptr && !manager->IsLogonCalled()) {
        CQZGLogsMgr::GetInstance()->SetLogCategory(kLogonCategory);
        self.PrepareLog(__LINE__);
        result = Errors().SetError("QZSTM006E");
        return false;
    }
    if (impersonator == nullptr)
        manager->SyncWithSession();
    result = impersonator == nullptr ? manager->CopyInParmsFromSession(save.flag) : 0;
    return result == 0;
}

// Outside a bundle, the pooled sockets (the impersonator's for an
// impersonation), closed first when the previous pass failed on a
// communication error.
bool CQZSVQSVC::Pass::TakeSockets() {
    bundle = manager->GetBundleInProgress();
    self.m_CallInfo.pBundle = bundle;
    if (impersonator != nullptr && bundle == nullptr) {
        impersonatorSockets.emplace(*impersonator);
        long const acquired = impersonatorSockets->AcquireSockets();
        if (acquired != 0) {
            result = acquired;
            return false;
        }
        if (state.bCloseOnNextPass) {
            self.LogLine(kTraceCategory,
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
            self.LogLine(kTraceCategory,
                         "previous run failed on comm error so now we try to run with zeroed "
                         "sockets (we close sockects we got from pool)");
            manager->CloseSockets();
            state.bCloseOnNextPass = false;
        }
    }
    return true;
}

// The thread's user-interface callbacks: the alternate suffixes, and the
// session's handler with its progress callbacks.
void CQZSVQSVC::Pass::PrepareCallbacks() {
    UICallbacks* table = UIGetCallbacks();
    table->pfnGetAlternateSuffixes = &NIMBET_UIGetAlternateSuffixes;
    ICallbacksHandler* handler = manager->GetCallbacksHandler();
    GlobalCallbacksHandler::SetThreadHandler(handler);
    if (handler != nullptr) {
        table->pfnProgressUpdate = &GlobalCallbacksHandler::UIProgressUpdate;
        table->pfnIsProgressStopped = &GlobalCallbacksHandler::UIIsProcessStopped;
    }
}

// The call itself between BeginPass and EndPass (a Unicode exception of the
// wire function becomes its result), logged with its duration; the session
// state saved; the session's last activity.
void CQZSVQSVC::Pass::CallService() {
    MuscleString const extra = self.GetRunLogText();
    if (extra.Length() != 0 && CQZGLogsMgr::GetInstance()->WouldWrite(kRunCategory)) {
        self.PrepareLog(__LINE__);
        CQZGLogsMgr::GetInstance()->Write(kRunCategory, extra);
    }
    self.LogLine(kRunCategory, "Running VQSVC [%s] (control socket [%d]) data socket [%d], IP [%s]",
                 self.m_ServiceName.Cstr(), block->iControlSocket, block->iDataSocket,
                 block->szServerAddress);
    CQZGTimeStamp start;
    start.Now();
    self.BeginPass();
    {
        ItemCallbackScope scope(&self);
        try {
            result = self.m_pfnService != nullptr
                         ? self.m_pfnService(&self.m_CallInfo, self.m_pInputRecord)
                         : self.RunOwnRequest();
        } catch (CQZGI18NBaseException const& e) {
            result = e.GetCode() != 0 ? e.GetCode() : -1;
        } catch (...) {
            self.EndPass(false);
            throw;
        }
    }
    readFailure = self.EndPass(result == 0 && bundle == nullptr);
    CQZGTimeStamp end;
    end.Now();
    self.SaveSessionStateIfFlagged(save.flag);
    long const duration = static_cast<long>((end.uSeconds() - start.uSeconds()) / 1000);
    self.LogLine(kRunCategory, "Done VQSVC [%s]%s Rc = %ld (Duration=%ld ms).",
                 self.m_ServiceName.Cstr(), state.strSafeSuffix.c_str(), result, duration);
    manager->TouchLastActivity();
}

// What kind of failure the call's is (communication, of the session, a
// reset socket, an answer that did not unseal), and the Vault's connection
// status from it.
void CQZSVQSVC::Pass::ClassifyFailure() {
    if (result != 0) {
        result = manager->ConvertRoutingCommError(result);
        long const code = ExtractMessageCode(block->szErrorText, nullptr);
        commError = manager->IsCommError(code);
        commSessionError = manager->IsCommSessionError(code);
        socketReset = manager->IsSocketResetError(code);
        sealBroken = CQZSErrorClassification::IsUnsealFailure(block->szErrorText);
    }
    if (!manager->SetVaultConnectionStatus(commError || commSessionError))
        self.LogLine(9,
                     "Could not find Vault [%s]. Cannot update if there was a communication error.",
                     manager->GetLogVaultName().Cstr());
}

// Outside a bundle the sockets go back to the pool, closed after a
// communication error; an impersonation's to the impersonator (the new
// logon's own connections are opened afresh by its first call); a tunnel
// keeps the control socket it was made over.
void CQZSVQSVC::Pass::GiveSocketsBack() {
    if (result != 0 && (commError || socketReset)) {
        self.LogLine(kTraceCategory,
                     "close and zero sockets before SaveSocketsIntoPool because failed on comm "
                     "error");
        if (impersonator != nullptr)
            impersonator->CloseSocket();
        else
            manager->CloseSockets();
    }
    if (impersonator != nullptr) {
        impersonatorSockets->ReleaseSockets();
        manager->CloseSockets();
    } else {
        manager->ReleaseSockets(result == 0 && self.KeepsControlSocket());
    }
}

// Inside a bundle a call never succeeds: the transport chained the request
// into the bundle (OWBCM061W, the call joins it), or it failed and its text
// goes on the error stack.
void CQZSVQSVC::Pass::EndBundledPass() {
    if (result == 0)
        throw CQZGExceptionAssertion(MuscleString("Bundle VQSVC should not return 0"), -1, -1,
                                     MuscleString("CQZSVQSVC"), MuscleString(kComponent),
                                     CQZGUnixFSFileName(kSourceFile), __LINE__);
    CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
    if (ExtractMessageCode(block->szErrorText, nullptr) ==
        CQZGMessages::GetCode(MuscleString("OWBCM061W"))) {
        // The transport chained the request into the bundle.
        result = 0;
        manager->AddBundleCall(&self);
    } else {
        self.PrepareLog(__LINE__);
        result = self.ReportCommBlockError(false);
    }
}

// Outside a bundle, a failure: its texts kept for a recovery that does not
// repeat, and the error on the thread's stack (a message the manager ignores
// logged as such); a backup service's 1 is a failure, any other call's 1
// found nothing and ends the run (false), and a file store's text of a file
// left in the staging area goes on the stack as it is.
bool CQZSVQSVC::Pass::ReportFailure() {
    std::memcpy(savedText, block->szErrorText, sizeof savedText);
    savedUnicode = block->VaultErrorMessage;
    CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
    self.PrepareLog(__LINE__);
    bool const hasText = block->szErrorText[0] != '\0';
    if (result == 1 && IsBackupService(self.m_ServiceName)) {
        bool ignored = false;
        if (hasText) {
            std::memcpy(remembered, block->szErrorText, strnlen(block->szErrorText, kCodeLength));
            ignored = manager->IsMessageIgnored(remembered);
            if (ignored)
                self.LogLine(kTraceCategory, "Message [%s] is ignored", block->szErrorText);
        }
        result = self.ReportCommBlockError(ignored);
    } else if (std::strcmp(self.m_ServiceName.Cstr(), "VQSVCFileStore") == 0 && hasText &&
               IsTransferErrorPE278Code1(block->szErrorText) != 0) {
        self.LogLine(kTraceCategory, "Got FileExistsInStagingArea from VQSVC [%s]",
                     block->szErrorText);
        char code[kCodeLength + 1] = {};
        long const number = ExtractMessageCode(block->szErrorText, code);
        Errors().SetExternalError(code, number, block->szErrorText, kComponent, false);
    } else if (result == 1) {
        // A call that found nothing (the details of a file that is not
        // there): no failure, and nothing to recover; the caller reads the 1.
        self.LogLine(kTraceCategory, "Got Rc = 1 from VQSVC [%s]", self.m_ServiceName.Cstr());
        return false;
    } else if (hasText) {
        std::memcpy(remembered, block->szErrorText, strnlen(block->szErrorText, kCodeLength));
        bool const ignored = manager->IsMessageIgnored(remembered);
        if (ignored)
            self.LogLine(kTraceCategory, "Message [%s] is ignored", block->szErrorText);
        result = self.ReportCommBlockError(ignored);
    } else if ((manager->GetSessionInstanceOptions() & QZS_OPTION_ROUTED_TO_MASTER) == 0) {
        result = self.ReportCommBlockError(false);
    }
    return true;
}

// The retry after a recoverable failure: once on fresh sockets after a
// communication error (not of the session, not on a distributed Vault, not
// where the session forbids it); else once per kind of failure (an answer
// that did not unseal counts as a communication error, and leaves the
// session with a seal the Vault's answers no longer open: it is logged on
// again, never repeated on fresh sockets alone) after the manager recovered;
// an impersonation is repeated once, with the new seal, after its
// impersonator was logged on again. True when another pass follows; without
// a repeat the failure's texts go back on the stack.
bool CQZSVQSVC::Pass::Recover() {
    if (manager->IsRecovering())
        return false;
    if (sealBroken)
        self.LogLine(kTraceCategory,
                     "Answer of VQSVC [%s] did not unseal: the session is logged on again.",
                     self.m_ServiceName.Cstr());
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
            self.m_SafeName.Length() != 0 ? self.m_SafeName.Cstr() : nullptr, &self, loggedOnAgain);
    } catch (...) {
        manager->SetRecovering(false);
        throw;
    }
    if (loggedOnAgain && impersonator != nullptr && !state.bImpersonationRepeated) {
        state.bImpersonationRepeated = true;
        self.RefreshImpersonatorSeal();
        repeat = true;
    }
    if (!repeat) {
        std::memcpy(block->szErrorText, savedText, sizeof savedText);
        block->VaultErrorMessage = savedUnicode;
        CQZGLogsMgr::GetInstance()->SetLogCategory(kErrorCategory);
        bool const ignored = remembered[0] != '\0' && manager->IsMessageIgnored(remembered);
        if (ignored)
            self.LogLine(kTraceCategory, "Message [%s] is ignored", block->szErrorText);
        self.PrepareLog(__LINE__);
        result = self.ReportCommBlockError(ignored);
    }
    manager->SetRecovering(false);
    if (!repeat)
        return false;
    tried = true;
    return true;
}

bool CQZSVQSVC::Pass::Run() {
    if (!Start() || !TakeSockets())
        return false;
    PrepareCallbacks();
    CallService();
    ClassifyFailure();
    if (bundle != nullptr) {
        EndBundledPass();
        return false;
    }
    GiveSocketsBack();
    if (result == 0) {
        // A record of the answer that could not be read ends the run.
        result = readFailure;
        return false;
    }
    return ReportFailure() && Recover();
}

// One pass; true when another pass follows.
bool CQZSVQSVC::RunPass(RunState& state, long& result) {
    Pass pass(*this, state, result);
    return pass.Run();
}
