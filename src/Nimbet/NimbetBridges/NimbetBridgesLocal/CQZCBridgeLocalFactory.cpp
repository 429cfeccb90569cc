#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalFactory.h"

#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"

namespace {
CQZSVaultTransactionsMgr& Factory() {
    return *CQZSVaultAgentMgr::GetInstance()->GetVaultTransactionsMgr();
}
}  // namespace

std::int64_t CQZCBridgeLocalFactory::CreateSession(SQZGCreateSessionParms& parms,
                                                   SQZGSessionFactoryResult& result) {
    return Factory().CreateSession(parms, result);
}

std::int64_t CQZCBridgeLocalFactory::ReservedCreate() {
    return Factory().ReservedCreate();
}

std::int64_t CQZCBridgeLocalFactory::CreateSessionFromFile(SQZGCreateSessionFromFileParms& parms,
                                                           SQZGSessionFactoryResult& result) {
    return Factory().CreateSessionFromFile(parms, result);
}

std::int64_t CQZCBridgeLocalFactory::CreateSessionFromFileShared(SQZGCreateAgentSessionParms& parms,
                                                                 SQZGSessionFactoryResult& result) {
    return Factory().CreateSessionFromFileShared(parms, result);
}

std::int64_t CQZCBridgeLocalFactory::CreateChildSession(SQZGCreateChildSessionParms& parms,
                                                        SQZGSessionFactoryResult& result) {
    return Factory().CreateChildSession(parms, result);
}

std::int64_t CQZCBridgeLocalFactory::AttachExistingSession(SQZGExistingSession& parms,
                                                           SQZGSessionFactoryResult& result) {
    return Factory().AttachExistingSession(parms, result);
}

std::int64_t CQZCBridgeLocalFactory::EndSession(SQZGExistingSession& parms,
                                                SQZGSessionFactoryResult& result) {
    return Factory().EndSession(parms, result);
}

long CQZCBridgeLocalFactory::GetUserNameFromCredFile(CQZGUnixFSFileName const& path,
                                                     CQZGI18NString& user) {
    // The agent's instance check first: the read needs a started server half.
    CQZSVaultAgentMgr::GetInstance();
    return CQZSVaultTransactionsMgr::GetUserNameFromCredFile(path, user);
}
