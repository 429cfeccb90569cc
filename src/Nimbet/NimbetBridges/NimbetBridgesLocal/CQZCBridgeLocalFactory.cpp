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

// The answer of an unknown token: nothing tells the caller that the token
// part was right.
std::int64_t RefuseAsUnknown(int line) {
    CQZGLogsMgr::GetInstance()->PrepareSource("Nimb", "CQZCBridgeLocalFactory", __FILE__, line);
    CQZGLogsMgr::GetInstance()->SetLogCategory(1);
    return g_ThreadError.GetRef().SetError("QZSSM005E");
}
}  // namespace

std::int64_t CQZCBridgeLocalFactory::ReservedCreate() {
    return Factory().ReservedCreate();
}

// The refusal of a token whose key cannot be its session's.
#define QZC_BRIDGE_FACTORY_CHECK_Plain(parms)
#define QZC_BRIDGE_FACTORY_CHECK_KeyCheck(parms) \
    if (!KeyFitsSession(parms.SessionToken))     \
        return RefuseAsUnknown(__LINE__);
// Each factory operation: the server half's factory, unchanged.
#define QZC_BRIDGE_FACTORY_FORWARD(Operation, Parms, Result, Bridge)                        \
    std::int64_t CQZCBridgeLocalFactory::Operation(Parms& parms, Result& result) {          \
        QZC_BRIDGE_FACTORY_CHECK_##Bridge(parms) return Factory().Operation(parms, result); \
    }
QZC_SESSION_FACTORY(QZC_BRIDGE_FACTORY_FORWARD)
#undef QZC_BRIDGE_FACTORY_FORWARD
#undef QZC_BRIDGE_FACTORY_CHECK_KeyCheck
#undef QZC_BRIDGE_FACTORY_CHECK_Plain

long CQZCBridgeLocalFactory::GetUserNameFromCredFile(CQZGUnixFSFileName const& path,
                                                     CQZGI18NString& user) {
    // The agent's instance check first: the read needs a started server half.
    CQZSVaultAgentMgr::GetInstance();
    return CQZSVaultTransactionsMgr::GetUserNameFromCredFile(path, user);
}
