// The session supplier's Vault calls: the start-up and shut-down steps, the
// hand-out of sessions and the provider count asked of the Vault.

#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CQZProviderSessionSupplier.h"
#include "QZProviderEngine/QZConfVaultSession.h"
#include "QZProviderEngine/QZProviderSupplierCommon.h"

using namespace qzsupplier;

namespace {

[[noreturn]] void NotYet() {
    KWD_THROW(CKWDKeywardInitializationErrorException, kClass, -1,
              "043E Failed to initiate NIMBET infrastructure (Error: %s)",
              "the client layer is not available");
}

}  // namespace

void CQZProviderSessionSupplier::StartInfrastructure() {
    NotYet();
}
void CQZProviderSessionSupplier::TerminateInfrastructure() {}
Stringic CQZProviderSessionSupplier::GetUserIdFromCredFile(CQZGUnixFSFileName const&) {
    NotYet();
}
void CQZProviderSessionSupplier::LoadVault(CQZGUnixFSFileName const&, Stringic const&) {
    NotYet();
}
void CQZProviderSessionSupplier::OpenMainSession() {
    NotYet();
}
int CQZProviderSessionSupplier::RetrieveProviderUserType() {
    NotYet();
}
Stringic CQZProviderSessionSupplier::GetVaultActiveAddress() {
    return Stringic();
}
SKWDPasswordRenewal CQZProviderSessionSupplier::RenewProviderPassword() {
    return SKWDPasswordRenewal();
}
IQZSessionTransactions* CQZProviderSessionSupplier::GetSession(int, bool) {
    NotYet();
}
int CQZProviderSessionSupplier::ReleaseSession(IQZSessionTransactions*& session) {
    session = nullptr;
    return -1;
}
int CQZProviderSessionSupplier::CreateSession(Stringic const&, CQZGUnixFSFileName const&,
                                              std::pair<MuscleString, MuscleString> const&,
                                              IQZSessionTransactions*& session) {
    session = nullptr;
    return -1;
}
long CQZProviderSessionSupplier::DisableSessionMDCOnce(IQZSessionTransactions*) {
    return -1;
}
Stringic CQZProviderSessionSupplier::GetSessionUserName(IQZSessionTransactions*) {
    return Stringic();
}
bool CQZProviderSessionSupplier::IsSessionLoggedOn(IQZSessionTransactions*) {
    return false;
}
SQZGLogonInfo const* CQZProviderSessionSupplier::GetSessionLogonInfo(IQZSessionTransactions*) {
    return nullptr;
}
void CQZProviderSessionSupplier::DeleteMainSession() {}
IQZConfSessionSupplier* CQZProviderSessionSupplier::GetConfSessions() {
    return nullptr;
}
void CQZProviderSessionSupplier::OnSessionError(IQZSessionTransactions*) {}
bool CQZProviderSessionSupplier::CountProvidersOnVault() {
    return false;
}
