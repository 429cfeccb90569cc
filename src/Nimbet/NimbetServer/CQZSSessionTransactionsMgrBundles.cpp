// The bundles of CQZSSessionTransactionsMgr, the lock and unlock of the
// session's own user, and the look-up of one Safe the user sees.

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVCBundleExecute.h"
#include "Nimbet/NimbetServer/CQZSVQSVCBundleStart.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesEx.h"
#include "Nimbet/NimbetServer/CQZSVQSVCUserLock.h"
#include "Nimbet/NimbetServer/CQZSVQSVCwithFilesListOutput.h"

namespace {

constexpr unsigned long kLogComposite = 0x2;
constexpr unsigned long kLogTraceLine = 0x8;
constexpr unsigned long kLogMDC = 0x10;
constexpr long kNTAuthLogon = 7;
constexpr long kPasswordFile = 0;
constexpr long kTokenFile = 2;

// The session's logon lock for the length of a call.
class LogonHold {
public:
    explicit LogonHold(CQZSSession* session) : m_pSession(session) { m_pSession->LockLogon(); }
    ~LogonHold() { m_pSession->UnlockLogon(); }
    LogonHold(LogonHold const&) = delete;
    LogonHold& operator=(LogonHold const&) = delete;

private:
    CQZSSession* m_pSession;
};

}  // namespace

// ---- Lock and unlock of the session's user ---------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::UserLock(SQZGUserParms& parms,
                                                  SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("UserLock"))
        return refused;
    // The Vault locks the user logged on over the session whatever the
    // parameters name: another name is refused, never turned into a lock of
    // the caller itself. Letters outside ASCII must match exactly (a looser
    // match could take another user's name for the session's).
    CQZGI18NString const& named = parms.GetUserNameI18N();
    if (!named.IsEmpty()) {
        CQZSSession* const session = GetSession();
        CQZGI18NString const own = session != nullptr ? session->GetUserName() : CQZGI18NString();
        if (own.IsEmpty() || strcasecmp(named.GetUTF8(), own.GetUTF8()) != 0)
            return ReportError(__LINE__, "QZSVL012E", named.GetUTF8());
    }
    CQZSVQSVCUserLock call(this, parms);
    return ExecuteVQSVC(&call);
}

std::int64_t CQZSSessionTransactionsMgr::UserUnlock(SQZGUserUnlockParms& parms,
                                                    SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("UserUnlock"))
        return refused;
    CQZSSession* const session = GetSession();
    if (session == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    LogonHold hold(session);

    CQZGI18NDestructibleString password(parms.GetPasswordI18N());
    CQZGI18NDestructibleString newPassword;
    if (password.GetText().IsEmpty() && session->GetSessionID() != kNTAuthLogon) {
        long const read = ReadUnlockPasswords(*session, password, newPassword);
        if (read != 0)
            return read;
    }
    CQZGI18NString const userName = session->GetUserName();
    long rc = 0;
    if (!newPassword.GetText().IsEmpty()) {
        // A pending new password first: the Vault may already have taken it.
        CQZSVQSVCUserUnlock first(this, parms, userName, &newPassword);
        if (long const status = first.GetPreparationStatus())
            return status;
        rc = ExecuteVQSVC(&first);
        if (rc == 0)
            return 0;
        long const refused = CQZGMessages::GetCode(MuscleString("OWBTS004E"));
        if (g_ThreadError.GetRef().GetErrorFromLevel("OWB") != refused)
            return rc;
    }
    CQZSVQSVCUserUnlock second(this, parms, userName, &password);
    if (long const status = second.GetPreparationStatus())
        return status;
    return ExecuteVQSVC(&second);
}

// The credentials of the session's credential file: 0 with the password
// (and the pending new password when the file holds one), -1 with a log
// line, or the code of a lock or read failure.
long CQZSSessionTransactionsMgr::ReadUnlockPasswords(CQZSSession& session,
                                                     CQZGI18NDestructibleString& password,
                                                     CQZGI18NDestructibleString& newPassword) {
    CQZGUnixFSFileName path;
    if (!session.CopyCredFileName(path)) {
        LogTrace(__LINE__, kLogTraceLine, "Cannot unlock user without credential file.");
        return -1;
    }
    std::unique_ptr<CQZGFileLock> lock;
    if (!m_bCredFileLocked) {
        // Shared: the file is only read here.
        lock = std::make_unique<CQZGFileLock>(MuscleString(path.Cstr()));
        if (long const locked = lock->LockForRead())
            return locked;
    }
    CQZGCredFile* raw = nullptr;
    CQZGCredFileFactory factory;
    // Read only: an old file is not converted (rewritten) on this path.
    long rc = factory.LoadCredFile(path, raw, lock != nullptr, nullptr, false);
    std::unique_ptr<CQZGCredFile> file(raw);
    if (rc == 0 && file != nullptr)
        rc = file->Deserialize();
    if (lock != nullptr) {
        long const unlocked = lock->Unlock();
        lock.reset();
        if (rc == 0)
            rc = unlocked;
    }
    if (rc != 0 || file == nullptr)
        return rc != 0 ? rc : -1;
    long const type = file->GetLogonType();
    if (type != kPasswordFile && type != kTokenFile) {
        LogTrace(__LINE__, kLogTraceLine,
                 "Cannot unlock user. Session Credential file missing password.");
        return -1;
    }
    if (file->GetLogonUserNameI18N().Compare(session.GetUserName(), true, -1, 0) != 0) {
        LogTrace(__LINE__, kLogTraceLine,
                 "Cannot unlock user. Session username differs than Credential file username.");
        return -1;
    }
    // The client application; the other attributes empty: this machine's.
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = session.GetClientApp();
    file->SetVerificationAttributes(attributes);
    file->LoadVerificationAttributes();
    auto* const secrets = dynamic_cast<CQZGCredFilePassword*>(file.get());
    if (secrets == nullptr || secrets->GetPassword(password) != 0) {
        LogTrace(__LINE__, kLogTraceLine, "Cannot decrypt password from Credential file.");
        return -1;
    }
    secrets->GetNewPassword(newPassword);
    return 0;
}

// ---- Bundles ------------------------------------------------------------------------------

std::int64_t CQZSSessionTransactionsMgr::BundleStart(SQZGBundleStartParms& parms,
                                                     SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (m_pBundleInfo != nullptr)
        return ReportError(__LINE__, "QZSTM611E");
    m_pBundleInfo = NewBundleInfo(GetCommBlock(), 2);
    if (m_pBundleInfo == nullptr)
        return -1;
    m_bBundleExecuted = false;
    if ((parms.BundleStartOptions & SQZGBundleStartParms::kTellVault) != 0) {
        auto call = std::make_unique<CQZSVQSVCBundleStart>(this, parms);
        long const rc = ExecuteVQSVC(call.get());
        QZSReleaseServiceCall(*this, std::move(call));
        if (rc != 0)
            return rc;  // the bundle stays open: BundleEnd ends it
    }
    LogTrace(__LINE__, kLogComposite, "Bundle Started.");
    return 0;
}

std::int64_t CQZSSessionTransactionsMgr::BundleExecute(SQZGSessionTransactionGenericParms&,
                                                       SQZGBundleResult& result) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (m_pBundleInfo == nullptr)
        return ReportError(__LINE__, "QZSTM612E");
    // A bundle is sent once: a second execution would send every request
    // (and every change) again.
    if (m_bBundleExecuted)
        return ReportError(__LINE__, "QZSTM613E");
    m_bBundleExecuted = true;
    CQZSVQSVCBundleExecute execution(this, &result);
    long const rc = execution.RunBundle();
    execution.ProcessOutput();
    if (ShouldUpdateMDC(true)) {
        for (std::int64_t i = 0; i < m_pBundleInfo->lTotalCount; ++i) {
            CQZSVQSVC* const call = GetBundleCall(static_cast<std::size_t>(i));
            if (call == nullptr)
                continue;
            long const status = m_pBundleInfo->Entry(i)->lStatus;
            if (status == 0 && call->UpdateMetaDataCache(static_cast<int>(i)) == 0)
                continue;
            UpdateMDCAfterBundledCall(*call, status);
        }
    }
    LogTrace(__LINE__, kLogComposite, "Bundle Executed.");
    // The execution's own failure (nothing or not all sent) is the result.
    return rc;
}

std::int64_t CQZSSessionTransactionsMgr::BundleEnd(SQZGSessionTransactionGenericParms&,
                                                   SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (m_pBundleInfo == nullptr)
        return ReportError(__LINE__, "QZSTM612E");
    if (m_pSessionInstance != nullptr) {
        for (CQZSVQSVC* call : m_pSessionInstance->GetBundleCalls())
            delete call;
        m_pSessionInstance->ClearOpenFileCalls();
    }
    DeleteBundleInfo(&m_pBundleInfo);
    m_pBundleInfo = nullptr;
    m_bBundleExecuted = false;
    LogTrace(__LINE__, kLogComposite, "Bundle Ended.");
    return 0;
}

// A bundled call whose object has no cache step of its own: a search's
// found files, or the one file record of a file call (set, or removed when
// the Vault did not find the file).
void CQZSSessionTransactionsMgr::UpdateMDCAfterBundledCall(CQZSVQSVC const& call, long status) {
    if (auto const* search = dynamic_cast<CQZSVQSVCFindFilesEx const*>(&call)) {
        if (search->GetResultEX() != nullptr)
            UpdateMDCAfterFindFilesEx(status, call, *search->GetResultEX());
        return;
    }
    auto const* one = dynamic_cast<CQZSVQSVCwithFilesListOutput const*>(&call);
    if (one != nullptr && one->GetResultFile() != nullptr && one->GetFullPath().Length() > 0)
        UpdateMDCFilesAfterTransaction(*one->GetResultFile(), call.GetSafeName(),
                                       one->GetFullPath(), status, call);
}

long CQZSSessionTransactionsMgr::ReportFirstBundleError() {
    if (m_pBundleInfo == nullptr)
        return 0;
    for (std::int64_t i = 0; i < m_pBundleInfo->lTotalCount; ++i) {
        BUNDLEVECENTRY const* entry = m_pBundleInfo->Entry(i);
        if (entry->lStatus == 0)
            continue;
        std::string const text = entry->ErrorText.GetAscii();
        char code[12] = {};
        long const number = ExtractMessageCode(text.c_str(), code);
        PrepareLog(__LINE__);
        return g_ThreadError.GetRef().SetExternalError(code, number, text.c_str(), "OWB",
                                                       IsMessageIgnored(code));
    }
    return 0;
}

// ---- One Safe the user sees -----------------------------------------------------------

namespace {

// The Vault codes of a Safe the user does not see.
constexpr char const* kSafeMissingCodes[] = {"OWBTS373E", "OWBTS040E"};

// Codes the instance ignores for one inner call only: a code it did not
// ignore before is taken off its list again afterwards, so a later call of
// the same client is not affected.
class ScopedIgnoredMessages {
public:
    ScopedIgnoredMessages(CQZSSessionInstance* instance, std::initializer_list<char const*> codes)
        : m_pInstance(instance) {
        if (m_pInstance == nullptr)
            return;
        for (char const* code : codes) {
            if (m_pInstance->IsMessageIgnored(code))
                continue;
            m_pInstance->AddIgnoredMessage(code);
            m_Added.push_back(code);
        }
    }
    ~ScopedIgnoredMessages() {
        for (char const* code : m_Added)
            m_pInstance->RemoveIgnoredMessage(code);
    }
    ScopedIgnoredMessages(ScopedIgnoredMessages const&) = delete;
    ScopedIgnoredMessages& operator=(ScopedIgnoredMessages const&) = delete;

private:
    CQZSSessionInstance* m_pInstance;
    std::vector<char const*> m_Added;
};

}  // namespace

// The removal of an ignored code (declared with the instance's per-call
// switches).
void CQZSSessionInstance::RemoveIgnoredMessage(char const* code) {
    MuscleString const unwanted(code != nullptr ? code : "");
    m_IgnoredMessages.remove_if(
        [&](MuscleString const& entry) { return std::strcmp(entry.Cstr(), unwanted.Cstr()) == 0; });
}

std::int64_t CQZSSessionTransactionsMgr::DoesSafeExist(SQZGSafeOneListParms& parms,
                                                       SQZGSafe& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("DoesSafeExist"))
        return refused;
    if (ShouldUseMDCSafes(false)) {
        if (m_pSessionInstance->GetSafeFromMDC(this, parms.SafeName, result) == 0) {
            LogTrace(__LINE__, kLogMDC, "DoesSafeExist: Data retrieved from MDC.");
            return 0;
        }
        if (m_pSessionInstance->IsMDCSafesUserPersonalValid()) {
            LogTrace(__LINE__, kLogMDC,
                     "DoesSafeExist: MDCSafes is updated, but safe does not exist.");
            return -1;
        }
        LogTrace(__LINE__, kLogMDC,
                 "DoesSafeExist: MDCSafes is not enabled nor updated. Generate SafesList.");
    }
    if (m_pSessionInstance != nullptr && m_pSessionInstance->HasMDCSafes()) {
        SQZGSafesListParms listParms;
        SQZGSafesList list;
        if (long const rc = SafesList(listParms, list))
            return rc;
        return FindSafeInList(list, parms.SafeName, result);
    }
    SQZGSafeOneListParms one;
    one.SafeName = parms.SafeName;
    long rc = 0;
    {
        ScopedIgnoredMessages ignored(m_pSessionInstance,
                                      {kSafeMissingCodes[0], kSafeMissingCodes[1]});
        rc = SafeOneList(one, result);
    }
    CQZGError& errors = g_ThreadError.GetRef();
    // The code points into the stack that a clear frees: decided first,
    // cleared once.
    char const* const newest = errors.GetErrorStrCodeFromLevel("OWB");
    bool missing = false;
    for (char const* code : kSafeMissingCodes)
        missing = missing || (newest != nullptr && strcasecmp(newest, code) == 0);
    if (missing)
        errors.ClearError();
    return rc;
}
