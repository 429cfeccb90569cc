#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalFactory.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultAgentMgr.h"
#include "Nimbet/NimbetServer/CQZSVaultTransactionsMgr.h"

namespace {
CQZSVaultTransactionsMgr& Factory() {
    return *CQZSVaultAgentMgr::GetInstance()->GetVaultTransactionsMgr();
}

// Whether the key half of a token may be the key of the session it names.
// A session that seals its state (caller managed) checks the key itself
// when the sealed state is opened; any other session has no key, so a
// token that carries one (not all zero) was not made for it. An unknown
// token is left to the factory, which reports it.
bool KeyFitsSession(CQZGSessionToken const& token) {
    CQZSSessionInstance* instance =
        CQZSVaultAgentMgr::GetInstance()->GetSessionMgr()->FindInstanceByToken(token);
    if (instance == nullptr || instance->GetSession() == nullptr)
        return true;
    if ((instance->GetSession()->GetSessionOptions() &
         SQZGSessionCharacters::SessionCallerManaged) != 0)
        return true;
    CQZGDestructableBuffer key;
    return token.GetKey(key) != 0 || key.IsAllZero();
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
    if (!KeyFitsSession(parms.SessionToken)) {
        // The answer of an unknown token: nothing tells the caller that the
        // token part was right.
        CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZCBridgeLocalFactory", __FILE__,
                                                  __LINE__);
        CQZGLogsMgr::GetInstance()->SetLogCategory(1);
        return g_ThreadError.GetRef().SetError("QZSSM005E");
    }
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
