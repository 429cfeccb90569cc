#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {
long NotBuilt(char const* operation) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", operation);
}
}  // namespace

std::int64_t CQZSVaultTransactionsMgr::CreateSession(SQZGCreateSessionParms&,
                                                     SQZGSessionFactoryResult&) {
    return NotBuilt("CreateSession");
}
std::int64_t CQZSVaultTransactionsMgr::CreateSessionFromFile(SQZGCreateSessionFromFileParms&,
                                                             SQZGSessionFactoryResult&) {
    return NotBuilt("CreateSessionFromFile");
}
std::int64_t CQZSVaultTransactionsMgr::CreateSessionFromFileShared(SQZGCreateAgentSessionParms&,
                                                                   SQZGSessionFactoryResult&) {
    return NotBuilt("CreateSessionFromFileShared");
}
std::int64_t CQZSVaultTransactionsMgr::CreateChildSession(SQZGCreateChildSessionParms&,
                                                          SQZGSessionFactoryResult&) {
    return NotBuilt("CreateChildSession");
}
std::int64_t CQZSVaultTransactionsMgr::AttachExistingSession(SQZGExistingSession&,
                                                             SQZGSessionFactoryResult&) {
    return NotBuilt("AttachExistingSession");
}
std::int64_t CQZSVaultTransactionsMgr::EndSession(SQZGExistingSession&, SQZGSessionFactoryResult&) {
    return NotBuilt("EndSession");
}
long CQZSVaultTransactionsMgr::GetUserNameFromCredFile(CQZGUnixFSFileName const&, CQZGI18NString&) {
    return NotBuilt("GetUserNameFromCredFile");
}
