// The Vault handler's sessions, application definitions, logon checks and
// password look-up. The parts that need no session are in
// CKWDVaultHandlerSearch.cpp.

#include "Keyward/CKWDVaultHandler.h"

#include "Keyward/CKWDVaultHandlerCommon.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"

using namespace kwdvaulthandler;

Stringic const CKWDVaultHandler::DEFAULT_OPERATION_REASON("ZEL password request");
Stringic const CKWDVaultHandler::APPLICATION_CLIENT_ID("ZELApp");

namespace {

[[noreturn]] void NoSession(int diagnostic) {
    KWD_THROW(CKWDKeywardSessionNotValid, kHandlerClass, -1, KWD_MSG_001E,
              CKWDKeyward::GetEngineName().c_str(), "Vault session is not valid", diagnostic);
}

}  // namespace

CKWDVaultHandler::CKWDVaultHandler() = default;

CKWDVaultHandler::CKWDVaultHandler(IQZSessionTransactions* session) : m_pSession(session) {
    if (m_pSession == nullptr)
        NoSession(16);
    m_bBorrowed = true;
}

CKWDVaultHandler::~CKWDVaultHandler() = default;

IQZSessionTransactions* CKWDVaultHandler::GetSession() {
    if (m_pSession == nullptr)
        NoSession(16);
    return m_pSession;
}

void CKWDVaultHandler::SetSession(IQZSessionTransactions* session) {
    m_pSession = session;
    m_bBorrowed = session != nullptr;
    if (session == nullptr)
        NoSession(17);
}

Stringic CKWDVaultHandler::GetSessionUserName() {
    GetSession();
    return Stringic();
}

CKWDOMObjectApp* CKWDVaultHandler::GetAppFromVault(Stringic const&, int, Stringic const&,
                                                   Stringic const&) {
    NoSession(16);
}

CKWDOMObjectApp* CKWDVaultHandler::GetAppFromVault(MuscleString const&, int, Stringic const&) {
    NoSession(16);
}

Stringic CKWDVaultHandler::GetApplicationMetadata(MuscleString const&) {
    NoSession(16);
}

void CKWDVaultHandler::VerifyApplicationUserCanLogon(MuscleString const&) {
    NoSession(16);
}

CKWDOMObjectPass* CKWDVaultHandler::GetPassFromVault(CKWDPasswordQuery const&, Stringic const&,
                                                     CKWDOMObjectApp const*, Stringic&) {
    NoSession(16);
}

Stringic CKWDVaultHandler::FindPasswordLocation(CKWDPasswordQuery const&, Stringic const&,
                                                SQZGFileCategoriesList&, std::int64_t&) {
    NoSession(16);
}
