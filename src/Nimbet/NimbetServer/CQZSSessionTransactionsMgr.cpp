#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "MultiPlatClient/MultiPlatClientInit.h"
#include "MultiPlatClient/UICallbacks.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"
#include "Nimbet/NimbetServer/CQZSServerCallbacks.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCGeneric.h"
#include "Nimbet/NimbetServer/CQZSVault.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultMgr.h"
#include "VQOSLib/xthreadsunix.h"

CQZGCriticalSection* CQZSSessionTransactionsMgr::m_pLockLogonsInDistributedVaults = nullptr;
bool CQZSSessionTransactionsMgr::m_bFuzzingMode = false;

namespace {

constexpr char kProduct[] = "OWB";
constexpr char kClassName[] = "CQZSSessionTransactionsMgr";
constexpr char kSourceFile[] = "Nimbet/NimbetServer/CQZSSessionTransactionsMgr";
std::int64_t g_TLSHandlerIndex = -1;

// The session manager of a started server half, or null.
CQZSSessionMgr* SessionMgr() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetSessionMgr();
}

CQZSVaultMgr* VaultMgr() {
    if (!CQZSVaultAgentMgr::IsInitialized())
        return nullptr;
    return CQZSVaultAgentMgr::GetInstance()->GetVaultMgr();
}

void StaticTrace(char const* text) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    logs->PrepareSource(kProduct, "static CQZSSessionTransactionsMgr", kSourceFile, __LINE__);
    logs->Write(8, "%s", text);
}

}  // namespace

// ---- Construction -----------------------------------------------------------

CQZSSessionTransactionsMgr::CQZSSessionTransactionsMgr(CQZSSessionInstance* instance)
    : m_pSessionInstance(instance) {
    ResetState();
}

CQZSSessionTransactionsMgr::CQZSSessionTransactionsMgr(CQZGDestructableBuffer const& tokenValue) {
    ResetState();
    if (CQZSSessionMgr* sessions = SessionMgr())
        m_pSessionInstance = sessions->FindInstanceByTokenValue(tokenValue);
}

CQZSSessionTransactionsMgr::CQZSSessionTransactionsMgr(CQZGSessionToken const& token) {
    ResetState();
    if (CQZSSessionMgr* sessions = SessionMgr())
        m_pSessionInstance = sessions->FindInstanceByToken(token);
    CQZGDestructableBuffer key;
    if (token.GetKey(key) == 0)
        m_pSessionKey = new CQZGCryptoKeyGen(key);
}

CQZSSessionTransactionsMgr::~CQZSSessionTransactionsMgr() {
    delete m_pSessionKey;
    m_pSessionKey = nullptr;
}

void CQZSSessionTransactionsMgr::ResetState() {
    m_nNestingLevel = 0;
    m_bCommError = false;
    m_bUserLocked = false;
    m_bSafeNotOpen = false;
    m_bFailBackLogon = false;
}

void CQZSSessionTransactionsMgr::SetMultiplatClient(IMultiplatClient* client) {
    m_pWire = client != nullptr ? client : &m_MultiplatClient;
}

CQZSSession* CQZSSessionTransactionsMgr::GetSession() const {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->GetSession() : nullptr;
}

// ---- Process-wide start and end ---------------------------------------------

long CQZSSessionTransactionsMgr::Initialize() {
    StaticTrace("Session Transactions Manager is starting...");
    char transportText[COMM_ERROR_TEXT_SIZE + 1000] = {};
    if (MultiPlatClientInit(transportText) != 0) {
        char reason[COMM_ERROR_TEXT_SIZE + 1100];
        std::snprintf(reason, sizeof reason,
                      "MultiPlatClient Init failed. Transactions will fail (%s)", transportText);
        throw CQZGExceptionAssertion(
            MuscleString(reason), 0, 0, MuscleString("static CQZSSessionTransactionsMgr"),
            MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile), __LINE__);
    }
    g_TLSHandlerIndex = XTlsAlloc();
    if (g_TLSHandlerIndex == -1)
        throw CQZGExceptionAssertion(MuscleString("Tls init failed. Transactions will fail"), 0, 0,
                                     MuscleString("static CQZSSessionTransactionsMgr"),
                                     MuscleString("Nimb"), CQZGUnixFSFileName(kSourceFile),
                                     __LINE__);
    UIEnablePerThreadCallbacks();
    UIInitDefaultCallbacks();
    UIGetDefaultCallbacks()->pfnGetAlternateSuffixes = &NIMBET_UIGetAlternateSuffixes;
    delete m_pLockLogonsInDistributedVaults;
    m_pLockLogonsInDistributedVaults = new CQZGCriticalSection();
    StaticTrace("Session Transactions Manager was started successfully.");
    return 0;
}

void CQZSSessionTransactionsMgr::Terminate() {
    StaticTrace("Session Transactions Manager is ending...");
    if (g_TLSHandlerIndex != -1)
        XTlsFree(g_TLSHandlerIndex);
    g_TLSHandlerIndex = -1;
    MultiPlatClientTerminate();
    delete m_pLockLogonsInDistributedVaults;
    m_pLockLogonsInDistributedVaults = nullptr;
    StaticTrace("Session Transactions Manager was ended successfully.");
}

std::int64_t CQZSSessionTransactionsMgr::GetTLSHandlerIndex() {
    return g_TLSHandlerIndex;
}

// ---- The operation frame ------------------------------------------------------

void CQZSSessionTransactionsMgr::BeginOperation(MuscleString const& safeName) {
    m_sSafeName = Stringic(safeName.Cstr());
}

long CQZSSessionTransactionsMgr::RefuseInBundle(char const* operation) {
    if (m_pBundleInfo == nullptr)
        return 0;
    return ReportError(__LINE__, "QZSTM601E", operation);
}

void CQZSSessionTransactionsMgr::PrepareLog(int line, bool withInstanceName) {
    MuscleString request;
    if (withInstanceName && m_pSessionInstance != nullptr)
        request = m_pSessionInstance->GetLogName();
    CQZGLogsMgr::GetInstance()->PrepareWriter(MuscleString(kProduct), MuscleString(kClassName),
                                              MuscleString(kSourceFile), line, GetLogUserName(),
                                              GetLogVaultName(), m_sSafeName, request);
}

void CQZSSessionTransactionsMgr::LogTrace(int line, unsigned long categories, char const* format,
                                          ...) {
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    if (!logs->WouldWrite(categories))
        return;
    PrepareLog(line);
    va_list args;
    va_start(args, format);
    logs->Write(categories, 0, format, args);
    va_end(args);
}

// ---- Session controls of the characteristics ---------------------------------

std::int64_t CQZSSessionTransactionsMgr::GetSessionToken(SQZGSessionParms&,
                                                         SQZGSessionFactoryResult& result) {
    BeginOperation();
    CQZSSessionMgr* sessions = SessionMgr();
    if (sessions == nullptr || m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    return sessions->GetSessionToken(m_pSessionInstance, result);
}

std::int64_t CQZSSessionTransactionsMgr::SetSessionCharacters(SQZGSetSessionCharactersParms& parms,
                                                              SQZGSessionCharactersResult& result) {
    BeginOperation();
    CQZSSession* session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    result.SessionCharacters = session->SetCharacteristics(parms.SessionCharacters);
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::SetSessionInstanceCharacters(
    SQZGSetSessionInstanceCharactersParms& parms, SQZGSessionInstanceCharactersResult& result) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    m_pSessionInstance->SetSessionInstanceCharacters(parms.SessionInstanceCharacters);
    result.SessionInstanceCharacters = m_pSessionInstance->GetSessionInstanceCharacters();
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::GetSessionCharacters(SQZGSessionParms&,
                                                              SQZGSessionCharactersResult& result) {
    CQZSSession* session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    result.SessionCharacters = session->GetCharacteristics();
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::GetSessionInstanceCharacters(
    SQZGSessionParms&, SQZGSessionInstanceCharactersResult& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    result.SessionInstanceCharacters = m_pSessionInstance->GetSessionInstanceCharacters();
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::SetCallbacksHandler(ICallbacksHandler* handler) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    m_pSessionInstance->SetCallbacksHandler(handler);
    return 0;
}

// ---- Service execution ---------------------------------------------------------

long CQZSSessionTransactionsMgr::ExecuteVQSVC(CQZSVQSVC* call) {
    // An object that failed in one of its output callbacks is not run.
    if (call->GetRc() != 0) {
        LogTrace(__LINE__, 4,
                 "Exit STM before executing VQSVC due to previous error in VQSVC CallBack.");
        return call->GetRc();
    }
    // Routing to the master Vault: the service objects read the instance's
    // option 0x400 themselves (IQZSServiceCallContext).
    std::uint32_t options = GetSessionInstanceOptions();
    bool const itemByItem = (options & QZS_OPTION_ITEM_BY_ITEM) != 0;
    if (itemByItem && m_pBundleInfo != nullptr) {
        bool const delivers = call->FinalizeOneItem(0, -1, nullptr, 0) == 0;
        if (m_pSessionInstance == nullptr || m_pSessionInstance->GetBundleCalls().empty()) {
            m_bBundleFinalizeOneItem = delivers;
        } else if (delivers != m_bBundleFinalizeOneItem) {
            return ReportError(__LINE__, "QZSTM056E");
        }
    }
    Stringic const safeName = call->GetSafeName();
    options = GetSessionInstanceOptions();
    if (!call->IsSafeOpenNotNeeded() && !(safeName == "System") && m_pBundleInfo == nullptr &&
        (options & SQZGSessionInstanceCharacters::InstanceAutoSafeOpen) != 0 && !m_bInRecovery &&
        safeName.Length() != 0 && ShouldUseMDCSafes(false) &&
        !m_pSessionInstance->IsSafeOpenInMDC(safeName)) {
        LogTrace(__LINE__, 16, "Data retrieved from MDC: Safe is closed.");
        SQZGSafeOpenParms openParms;
        openParms.SafeName = safeName;
        openParms.nConfirmationHandling = 5;
        SQZGSafe opened;
        MuscleString const transaction = GetTransactionName(*call);
        LogTrace(__LINE__, 2, "Transaction [%s] - SessionAutoSafeOpen: Generate SafeOpen.",
                 transaction.Cstr());
        Stringic const keptSafe = m_sSafeName;
        std::int64_t const opened_rc = SafeOpen(openParms, opened);
        m_sSafeName = keptSafe;
        if (opened_rc == 0) {
            LogTrace(__LINE__, 8, "Safe [%s] opened automatically", safeName.Cstr());
        } else if (!IsCommError(g_ThreadError.GetRef().GetErrorFromLevel("OWB"))) {
            MuscleString text("OWBTS023E Safe ");
            text += MuscleString(safeName.Cstr());
            text += MuscleString(" is closed.\n");
            char code[12] = {};
            long const number = ExtractMessageCode(text.Cstr(), code);
            PrepareLog(__LINE__);
            return g_ThreadError.GetRef().SetExternalError(code, number, text.Cstr(), "OWB", false);
        }
    }
    long const runResult = call->Run();
    if (runResult == 0)
        call->OnRunSucceeded();
    if (m_pBundleInfo != nullptr)
        return runResult;
    long outputResult = 0;
    options = GetSessionInstanceOptions();
    if ((options & QZS_OPTION_ITEM_BY_ITEM) == 0 || call->FinalizeOneItem(0, -1, nullptr, 0) == 1)
        outputResult = call->ProcessOutput();
    return runResult != 0 ? runResult : outputResult;
}

long CQZSSessionTransactionsMgr::FireGenericVQSVC(CQZSVQSVC::WireFunction wire, void* input,
                                                  MuscleString const& safeName,
                                                  MuscleString const& serviceName) {
    BeginOperation();
    if (long const refused = RefuseInBundle("FireGenericVQSVC"))
        return refused;
    auto call = std::make_unique<CQZSVQSVCGeneric>(this, wire, input, safeName, serviceName);
    long const result = ExecuteVQSVC(call.get());
    if (m_pBundleInfo != nullptr)
        call.release();  // the bundle keeps it
    return result;
}

// ---- IQZSServiceCallContext: the session instance ---------------------------------

Comm_server_block* CQZSSessionTransactionsMgr::GetCommBlock() {
    return m_pSessionInstance->GetCommServerBlock().GetCommBlock();
}

bool CQZSSessionTransactionsMgr::IsLogonCalled() {
    return m_pSessionInstance != nullptr && m_pSessionInstance->IsLogonCalled();
}

void CQZSSessionTransactionsMgr::SyncWithSession() {
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->SyncWithSession(false);
}

std::uint32_t CQZSSessionTransactionsMgr::GetSessionInstanceOptions() {
    if (m_pSessionInstance == nullptr)
        return 0;
    return static_cast<std::uint32_t>(
        m_pSessionInstance->GetSessionInstanceCharacters().SessionInstanceOptions);
}

bool CQZSSessionTransactionsMgr::IsMessageIgnored(char const* code) {
    return m_pSessionInstance != nullptr && m_pSessionInstance->IsMessageIgnored(code);
}

ICallbacksHandler* CQZSSessionTransactionsMgr::GetCallbacksHandler() {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->GetCallbacksHandler() : nullptr;
}

QZSOutputCallback CQZSSessionTransactionsMgr::TakeOutputCallback() {
    if (m_pSessionInstance == nullptr)
        return nullptr;
    QZSOutputCallback const callback = m_pSessionInstance->GetOutputCallback();
    m_pSessionInstance->SetOutputCallback(nullptr);
    return callback;
}

long CQZSSessionTransactionsMgr::AcquireSockets() {
    long const result = m_pSessionInstance->GetCommServerBlock().AcquireSockets();
    m_bSocketsAcquired = result == 0;
    return result;
}

void CQZSSessionTransactionsMgr::ReleaseSockets(bool keepControl) {
    CQZSCommServerBlock& block = m_pSessionInstance->GetCommServerBlock();
    if (keepControl)
        block.SaveSocketsIntoPoolKeepControl();
    else
        block.SaveSocketsIntoPool();
    m_bSocketsAcquired = false;
}

void CQZSSessionTransactionsMgr::CloseSockets() {
    m_pSessionInstance->GetCommServerBlock().CloseSocket();
}

void CQZSSessionTransactionsMgr::TouchLastActivity() {
    if (CQZSSession* session = GetSession())
        session->SetLastTransactionTime();
}

bool CQZSSessionTransactionsMgr::SetVaultConnectionStatus(bool communicationError) {
    CQZSSession* session = GetSession();
    CQZSVaultMgr* vaults = VaultMgr();
    if (session == nullptr || vaults == nullptr)
        return false;
    CQZSVault* vault = vaults->FindVault(session->GetVaultNameText());
    if (vault == nullptr)
        return false;
    if (!m_bFailBackLogon)
        vault->SetConnectionStatus(communicationError ? 1 : 0);
    return true;
}

bool CQZSSessionTransactionsMgr::IsVaultDistributed() {
    CQZSSession* session = GetSession();
    CQZSVaultMgr* vaults = VaultMgr();
    if (session == nullptr || vaults == nullptr)
        return false;
    CQZSVault* vault = vaults->FindVault(session->GetVaultNameText());
    return vault != nullptr && vault->IsDistributed();
}

long CQZSSessionTransactionsMgr::GetVaultDetails(SQZGVaultDetails& details) {
    CQZSSession* session = GetSession();
    CQZSVaultMgr* vaults = VaultMgr();
    if (session == nullptr || vaults == nullptr)
        return ReportError(__LINE__, "QZSVM006E", "");
    return vaults->GetVaultDetailsByName(session->GetVaultNameText(), details);
}

void CQZSSessionTransactionsMgr::AddBundleCall(CQZSVQSVC* call) {
    m_pSessionInstance->AddBundleCall(call);
}

CQZSVQSVC* CQZSSessionTransactionsMgr::GetBundleCall(std::size_t index) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->GetBundleCall(index) : nullptr;
}

Stringic const& CQZSSessionTransactionsMgr::GetLogUserName() {
    CQZSSession* session = GetSession();
    m_LogUser = session != nullptr ? Stringic(session->GetUserName().GetUTF8()) : Stringic();
    return m_LogUser;
}

Stringic const& CQZSSessionTransactionsMgr::GetLogVaultName() {
    CQZSSession* session = GetSession();
    m_LogVault = session != nullptr ? session->GetVaultNameText() : Stringic();
    return m_LogVault;
}

Stringic const& CQZSSessionTransactionsMgr::GetLogInstanceName() {
    m_LogInstance = m_pSessionInstance != nullptr
                        ? Stringic(m_pSessionInstance->GetLogName().Cstr())
                        : Stringic();
    return m_LogInstance;
}

std::int32_t CQZSSessionTransactionsMgr::GetSessionType() {
    CQZSSession* session = GetSession();
    return session != nullptr ? session->GetSessionType() : 0;
}

void CQZSSessionTransactionsMgr::GetRelogonPassword(destructablestring& state) {
    if (m_pSessionInstance != nullptr)
        state = m_pSessionInstance->GetRelogonPassword();
}

void CQZSSessionTransactionsMgr::UpdateSession() {
    if (m_pSessionInstance != nullptr)
        m_pSessionInstance->PublishToSession();
}
