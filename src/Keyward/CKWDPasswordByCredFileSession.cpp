// The application's own Vault session for a request by credential file:
// the logon from its credential file, the change of an expired password and
// the sorting of logon failures.

#include "Keyward/CKWDPasswordByCredFileHandler.h"
#include "Nimbet/NimbetServer/IQZSessionTransactions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZProviderVaultAccess.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDPasswordByCredFileHandler";
using L = QZRegCompLoggerBase;

// Shared by the three connection failures below, which differ in error text and diagnostic number.
constexpr char kMsg007E[] =
    "007E Connection to the Vault has failed (Error: %s, Diagnostic Info: %d)";

#define CFS_TRACE(...)                                                                    \
    CKWDKeywardLogger::WriteFree(L::LOG_CATEGORY_TRACE, ClassName(this), kUnit, __LINE__, \
                                 __VA_ARGS__)

}  // namespace

// Ends either with the application's session handed to m_pVaultHandler or with an exception. The
// exception's type matters to the shared handler: a connection failure lets a stale cached copy
// answer, while a problem with the application user does not.
void CKWDPasswordByCredFileHandler::GetAppSessionByCredFile() {
    CFS_TRACE("%s", "Running function GetAppSessionByCredFile");
    CQZProviderSessionSupplier* supplier = CQZProviderSessionSupplier::GetInstance();
    // No logon while the supplier keeps away from a Vault that failed.
    int const avoidance = supplier->GetRetryIntervalSeconds();
    CQZGTimeStamp const lastFailure = supplier->GetLastComErrorTime();
    // All three conditions must hold: no connection now, an avoidance time configured, and the
    // last failure still inside it. With 30 seconds and a failure 10 seconds ago, 10000 is below
    // 30000 and the logon is skipped. The cast comes before the multiplication so that the product
    // is made in 64 bits.
    if (!supplier->IsVaultConnected() && avoidance > 0 &&
        CQZGTimeStamp::MiliSecsDiff(CQZGTimeStamp(true), lastFailure) <
            static_cast<int64_t>(avoidance) * 1000) {
        CFS_TRACE(
            "Skipping logon of user because of a previous timeout (Cred file = [%s], Last timeout "
            "= [%s])",
            m_strCredFilePath.Cstr(), lastFailure.Time2String().Cstr());
        KWD_THROW(CKWDKeywardErrorConnectionToVaultException, ClassName(this), -1, kMsg007E,
                  "a previous timeout has occurred", 7);
    }
    // What the identity check changed in the cached object is kept first.
    if (m_pApplication)
        m_pApplication->Update();
    // The user name goes along as owner only for a file checked by user name; otherwise the owner
    // is empty.
    bool const byUser = m_uAppAuthType == CKWDOMObjectApp::AUTH_USER_NAME;
    std::pair<MuscleString, MuscleString> const owner(
        MuscleString(byUser ? m_strOSUserName.Cstr() : ""), MuscleString());
    CQZGUnixFSFileName const credFile(m_strCredFilePath.Cstr());
    IQZSessionTransactions* session = nullptr;
    int status = supplier->CreateSession(CKWDKeyward::KEYWARD_VAULT_NAME, credFile, owner, session);
    if (status < 0 && QZIsVaultExistingSessionError()) {
        CFS_TRACE("%s", "Password has expired. Trying to update password");
        // One change, in a session of its own that always ends.
        status = supplier->LogonChangingPassword(
            credFile, Stringic(CQZProviderSessionSupplier::KEYWARD_CLIENT_APP_NAME), owner.first,
            MuscleString(CQZProviderSessionSupplier::KEYWARD_CLIENT_APP_NAME));
        // If the change itself failed, status stays negative and the sorting below deals with that
        // failure, not with the first logon's.
        if (status >= 0) {
            CFS_TRACE("%s", "Password changed. trying to logon again");
            status =
                supplier->CreateSession(CKWDKeyward::KEYWARD_VAULT_NAME, credFile, owner, session);
        }
    }
    if (status >= 0) {
        m_pVaultHandler->UseApplicationSession(session);
        return;
    }
    // The text and the tests below all describe the failure of the last supplier call, so no other
    // Vault call belongs between them.
    std::string const text = QZConfVaultErrorText();
    if (QZIsVaultCommunicationError())
        KWD_THROW(CKWDKeywardErrorConnectionToVaultException, ClassName(this), -1, kMsg007E,
                  text.c_str(), 14);
    if (QZIsVaultUserError())
        KWD_THROW(CKWDKeywardProblemWithApplicationUser, ClassName(this), -1,
                  "008E Problem occurred while trying to use user in the Vault (Error: %s "
                  "Diagnostic Info: %d)",
                  text.c_str(), 5);
    if (QZIsVaultCredFileError())
        KWD_THROW(CKWDKeywardProblemWithApplicationUser, ClassName(this), -1,
                  "006E Failed to create Vault session from cred file <%s> (Error: %s Diagnostic "
                  "Info: %d)",
                  m_strCredFilePath.Cstr(), text.c_str(), 4);
    // Whatever none of the tests recognised counts as a connection failure, so a stale cached copy
    // may still answer.
    KWD_THROW(CKWDKeywardErrorConnectionToVaultException, ClassName(this), -1, kMsg007E,
              text.c_str(), 9);
}
