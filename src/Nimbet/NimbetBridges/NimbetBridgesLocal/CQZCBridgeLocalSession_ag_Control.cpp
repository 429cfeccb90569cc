// The bridge session's control members that take an input and a result,
// one per control row of the operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

// GetSessionToken: on success the bridge moves to the new instance. The new
// manager is built and checked first; the one that took the busy lock stays
// alive until the lock is released and is deleted after that.
#define QZC_BRIDGE_CONTROL_Token(Operation)                                                     \
    CCall guard(m_pMgr.get(), true);                                                            \
    if (!guard.Taken())                                                                         \
        return RefuseBusy(__FILE__, __LINE__);                                                  \
    std::int64_t const status = m_pMgr->Operation(parms, result);                               \
    if (status >= 0) {                                                                          \
        auto fresh = std::make_unique<CQZSSessionTransactionsMgr>(                              \
            static_cast<CQZGDestructableBuffer const&>(result.Token));                          \
        if (fresh->GetSessionInstance() == nullptr)                                             \
            throw CQZGExceptionAssertion("CQZSSessionTransactionsMgr SessionInstance is null.", \
                                         -1, -1, "CQZCBridgeLocalSession", "Nimb", __FILE__,    \
                                         __LINE__);                                             \
        guard.Retire(std::exchange(m_pMgr, std::move(fresh)));                                  \
    }                                                                                           \
    return status;
#define QZC_BRIDGE_CONTROL_Plain(Operation) \
    return Guarded(__FILE__, __LINE__,      \
                   [&](CQZSSessionTransactionsMgr& m) { return m.Operation(parms, result); });
#define QZC_BRIDGE_CONTROL_DEFINE(Operation, Parms, Result, Bridge)                \
    std::int64_t CQZCBridgeLocalSession::Operation(Parms& parms, Result& result) { \
        QZC_BRIDGE_CONTROL_##Bridge(Operation)                                     \
    }

QZC_SESSION_CONTROL(QZC_BRIDGE_CONTROL_DEFINE)
