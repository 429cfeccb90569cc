// The logons, the logoff, the keep-alive, the error classification and
// recovery, the session controls and queries, address switching and the
// password change from a credential file of CQZSSessionTransactionsMgr.
// Operations not built yet push QZSGN999E with their name and return it.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

namespace {

long NotBuilt(char const* operation) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", operation);
}

}  // namespace

std::int64_t CQZSSessionTransactionsMgr::Logon(SQZGLogonParms&, SQZGLogonInfo&) {
    BeginOperation();
    return NotBuilt("Logon");
}

std::int64_t CQZSSessionTransactionsMgr::LogonFromCredFile(SQZGLogonFromCredFileParms&,
                                                           SQZGLogonInfo&) {
    BeginOperation();
    return NotBuilt("LogonFromCredFile");
}

std::int64_t CQZSSessionTransactionsMgr::Logoff(SQZGLogoffParms&,
                                                SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    return NotBuilt("Logoff");
}

std::int64_t CQZSSessionTransactionsMgr::IAmAlive(SQZGSessionTransactionGenericParms&,
                                                  SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    return NotBuilt("IAmAlive");
}

std::int64_t CQZSSessionTransactionsMgr::ChangeToRandomPasswordFromFile(
    SQZGChangeToRandomPasswordFromFileParms&, SQZGSessionTransactionGenericResult&) {
    BeginOperation();
    return NotBuilt("ChangeToRandomPasswordFromFile");
}

std::int64_t CQZSSessionTransactionsMgr::GetVaultId(SQZGSessionTransactionGenericParms&,
                                                    SQZGVaultIdResult&) {
    BeginOperation();
    return NotBuilt("GetVaultId");
}

std::int64_t CQZSSessionTransactionsMgr::IsDisconnected(SQZGSessionTransactionGenericParms&,
                                                        SQZGIsDisconnectedResult&) {
    BeginOperation();
    return NotBuilt("IsDisconnected");
}

std::int64_t CQZSSessionTransactionsMgr::GetErrorType(SQZGSessionTransactionGenericParms&,
                                                      SQZGGetErrorTypeResult&) {
    BeginOperation();
    return NotBuilt("GetErrorType");
}

void CQZSSessionTransactionsMgr::AddIgnoredMessage(char const*) {}
void CQZSSessionTransactionsMgr::DisableMDCFilesOnce() {}
void CQZSSessionTransactionsMgr::DisableMDCOnce() {}
std::int64_t CQZSSessionTransactionsMgr::GetSessionID() {
    return 0;
}

long CQZSSessionTransactionsMgr::TryLockInstance() {
    return NotBuilt("TryLockInstance");
}
void CQZSSessionTransactionsMgr::UnlockInstance() {}
void CQZSSessionTransactionsMgr::ResetInstanceOptions() {}
long CQZSSessionTransactionsMgr::GetLogonInfo(SQZGLogonInfo&) {
    return NotBuilt("GetLogonInfo");
}
void CQZSSessionTransactionsMgr::GetClientApp(MuscleString&) {}
bool CQZSSessionTransactionsMgr::IsDistributedVault() {
    return false;
}
void CQZSSessionTransactionsMgr::ForceStopTransaction() {}
long CQZSSessionTransactionsMgr::AcquireSessionSockets() {
    return NotBuilt("AcquireSessionSockets");
}
long CQZSSessionTransactionsMgr::ReleaseSessionSockets() {
    return NotBuilt("ReleaseSessionSockets");
}
long CQZSSessionTransactionsMgr::SetAdditionalVerificationValue(MuscleString const&) {
    return NotBuilt("SetAdditionalVerificationValue");
}
long CQZSSessionTransactionsMgr::SetAlternateClientApp(MuscleString const&) {
    return NotBuilt("SetAlternateClientApp");
}
long CQZSSessionTransactionsMgr::GetCredFileVerificationsFlag() {
    return 0;
}

long CQZSSessionTransactionsMgr::RecoveryRelogon() {
    return NotBuilt("RecoveryRelogon");
}
long CQZSSessionTransactionsMgr::FailbackToFirstVaultAddress() {
    return NotBuilt("FailbackToFirstVaultAddress");
}
void CQZSSessionTransactionsMgr::UpdateVaultConnectionStatus(long, long, Stringic const&) {}
long CQZSSessionTransactionsMgr::ReportConnectionError(Comm_server_block* block, bool ignored) {
    return ReportCommBlockErrorToStack(block, ignored);
}

long CQZSSessionTransactionsMgr::CopyInParmsFromSession(bool& saveState) {
    saveState = false;
    return 0;
}
long CQZSSessionTransactionsMgr::SaveSessionState() {
    return 0;
}
long CQZSSessionTransactionsMgr::ConvertRoutingCommError(long result) {
    return result;
}
bool CQZSSessionTransactionsMgr::IsCommError(long) {
    return false;
}
bool CQZSSessionTransactionsMgr::IsCommSessionError(long) {
    return false;
}
bool CQZSSessionTransactionsMgr::IsSocketResetError(long) {
    return false;
}
bool CQZSSessionTransactionsMgr::IsRecoverableError(long) {
    return false;
}
bool CQZSSessionTransactionsMgr::RecoverAfterTransFailure(char const*, CQZSVQSVC*,
                                                          bool& loggedOnAgain) {
    loggedOnAgain = false;
    return false;
}
